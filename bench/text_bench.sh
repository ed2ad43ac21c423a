#!/usr/bin/env bash
# Throughput of textin and textout against cat on the same large file, in
# the same run, and the number of write calls for a 16 MiB conversion.
#
#   bench/text_bench.sh [BUILD_DIR] [SIZE_MIB]
set -euo pipefail
build=${1:-build}
size_mib=${2:-512}
bin=$(cd "$build/bin" && pwd)
work=$(mktemp -d /tmp/kvbench.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

# One MiB of DOS text (CR LF lines, some bytes with the top bit set), then
# the big file made of it.
python3 - <<'PY'
import random
random.seed(7)
words = [b"the", b"Apple", b"disk", b"letter", b"budget", b"\xe9t\xe9", b"1989", b"AppleWorks"]
out = bytearray()
while len(out) < 1 << 20:
    line = b" ".join(random.choice(words) for _ in range(random.randint(3, 14)))
    out += line + b"\r\n"
open("chunk", "wb").write(out[: 1 << 20])
PY
for _ in $(seq "$size_mib"); do cat chunk; done > dos.txt
"$bin/textin" dos.txt apple.txt /DN >/dev/null
head -c $((16 << 20)) dos.txt > small.txt

secs() {  # wall time of one run of "$@", in seconds
  local t0 t1
  t0=$(date +%s%N); "$@" >/dev/null; t1=$(date +%s%N)
  echo $(( t1 - t0 ))
}
cat_to() { cat "$1" > "$2"; }
# cat copies inside the kernel (copy_file_range) and never sees a byte; dd
# reads and writes through user space the way a converter must.
dd_to() { dd if="$1" of="$2" bs=128K status=none; }
min() { if [ "$1" -lt "$2" ]; then echo "$1"; else echo "$2"; fi; }

# Rounds alternate the four commands so that a busy moment hits them alike;
# each keeps its best round.
mib=$size_mib
t_cat_dos=999999999999; t_in=$t_cat_dos; t_cat_apple=$t_cat_dos; t_out=$t_cat_dos; t_dd=$t_cat_dos
for _ in 1 2 3 4 5; do
  t_cat_dos=$(min "$t_cat_dos" "$(secs cat_to dos.txt out.cat)")
  t_in=$(min "$t_in" "$(secs "$bin/textin" dos.txt out.in /DN)")
  t_cat_apple=$(min "$t_cat_apple" "$(secs cat_to apple.txt out.cat2)")
  t_out=$(min "$t_out" "$(secs "$bin/textout" apple.txt out.out /DN)")
  t_dd=$(min "$t_dd" "$(secs dd_to dos.txt out.dd)")
  rm -f out.cat out.in out.cat2 out.out out.dd
done

python3 - "$mib" "$t_cat_dos" "$t_in" "$t_cat_apple" "$t_out" "$t_dd" <<'PY'
import sys
mib = float(sys.argv[1])
cd, ti, ca, to, dd = (int(v) / 1e9 for v in sys.argv[2:])
print(f"input: {mib:.0f} MiB")
print(f"cat     {mib/cd:8.0f} MiB/s")
print(f"textin  {mib/ti:8.0f} MiB/s   ratio to cat {cd/ti:.2f}")
print(f"cat     {mib/ca:8.0f} MiB/s   (on the Apple text)")
print(f"textout {mib/to:8.0f} MiB/s   ratio to cat {ca/to:.2f}")
print(f"dd bs=128K {mib/dd:5.0f} MiB/s   (read/write copy) textin/dd {dd/ti:.2f} textout/dd {dd/to:.2f}")
PY

if command -v strace >/dev/null; then
  for p in textin textout; do
    n=$(strace -f -e trace=write -o trace.$p "$bin/$p" small.txt small.$p /DN >/dev/null 2>&1; grep -c '^[0-9]* *write(' trace.$p || true)
    echo "$p: $n write calls for 16 MiB"
  done
else
  echo "strace not found: write calls not counted"
fi
