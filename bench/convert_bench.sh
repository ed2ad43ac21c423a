#!/usr/bin/env bash
# kelvaro convert against a shell loop running `kelvaro PROGRAM` once per
# file, on the same small files of mixed kinds in the same run, and convert
# of a whole 800K disk image made for the purpose. Prints files per second,
# the ratio, and the aim (0.7 x the cores).
#
#   bench/convert_bench.sh [BUILD_DIR] [FILES]
set -euo pipefail
build=${1:-build}
files=${2:-1000}
src=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "$build/bin" && pwd)
k=$bin/kelvaro
work=$(mktemp -d /tmp/kvconv.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

# One small file of each kind whose converter is built: its name, the
# program a loop would run, the output extension.
mkdir kinds in loop
python3 - <<'PY'
lines = "".join("Line %d of a short letter, with some words in it.\n" % i for i in range(20))
open("kinds/letter.txt", "w", newline="").write(lines.replace("\n", "\r\n"))
open("kinds/NOTE#040000", "w", newline="").write(lines.replace("\n", "\r"))
PY
kinds=("letter.txt textin" "NOTE#040000 textout")
if [ -x "$bin/sheetin" ] && [ -x "$bin/sheetout" ]; then
  python3 "$src/demo/make_budget.py" kinds/budget.wks >/dev/null
  "$k" sheetin kinds/budget.wks 'kinds/BUDGET#1b0000' >/dev/null
  kinds+=("budget.wks sheetin" "BUDGET#1b0000 sheetout")
fi
if [ -x "$bin/wordsout" ]; then
  python3 "$src/demo/make_letter.py" 'kinds/LETTER#1a0000' >/dev/null
  kinds+=("LETTER#1a0000 wordsout")
fi
if [ -x "$bin/baseout" ]; then
  python3 "$src/demo/make_addressbook.py" 'kinds/ADDRESS#190000' >/dev/null
  kinds+=("ADDRESS#190000 baseout")
fi

# FILES inputs cycling through the kinds, ten to a folder.
list=()
for ((i = 0; i < files; i++)); do
  set -- ${kinds[i % ${#kinds[@]}]}
  d=in/d$((i / 10))
  mkdir -p "$d"
  cp "kinds/$1" "$d/f$i-$1"
  list+=("$d/f$i-$1 $2")
done

now() { date +%s.%N; }
load0=$(cut -d' ' -f1-3 /proc/loadavg)
t0=$(now)
for e in "${list[@]}"; do
  set -- $e
  "$k" "$2" "$1" "loop/$(basename "$1").out" >/dev/null
done
t1=$(now)
"$k" convert -q -o batch in
t2=$(now)

# An 800K image of the same files, 40 folders of ten.
args=()
n=0
for e in "${list[@]:0:400}"; do
  set -- $e
  case $2 in
    textin|sheetin|wordsin|basein|rowsin) continue ;;  # DOS files do not go on the Apple disk
  esac
  t=${1##*#}; [ "$t" = "$1" ] && t=040000
  args+=("$1=D$((n / 10))/F$n#$t")
  n=$((n + 1))
done
python3 "$src/demo/make_disk.py" disk.po --blocks 1600 --volume BENCH "${args[@]}"
t3=$(now)
"$k" convert -q -o image disk.po >/dev/null
t4=$(now)

converted=$(find batch -type f | wc -l)
from_image=$(find image -type f | wc -l)
cores=$(nproc)
echo "load average before: $load0 (other work on the machine takes cores from the batch)"
awk -v n="$files" -v c="$converted" -v m="$from_image" -v cores="$cores" \
    -v loop="$(echo "$t1 - $t0" | bc)" -v batch="$(echo "$t2 - $t1" | bc)" -v img="$(echo "$t4 - $t3" | bc)" 'BEGIN {
  printf "files: %d small files of %s kinds, %d cores\n", n, "mixed", cores
  printf "shell loop of kelvaro PROGRAM: %8.1f files/s (%.2f s)\n", n / loop, loop
  printf "kelvaro convert:               %8.1f files/s (%.2f s, %d outputs)\n", n / batch, batch, c
  printf "ratio: %.1f (aim: at least %.1f)\n", loop / batch, 0.7 * cores
  printf "800K image, %d files: %.2f s, %.1f files/s\n", m, img, m / img
}'
