#!/usr/bin/env bash
# kelvaro convert of small DOS files onto an 800K ProDOS image against the
# same conversion into a folder, in the same run: FILES text files of under
# 512 bytes in folders of ten (about 1,400 fill the disk), each way ROUNDS
# times in turn. Prints the median of each and how much more the image costs
# (aim: under 10%).
#
#   bench/diskout_bench.sh [BUILD_DIR] [FILES] [ROUNDS]
set -euo pipefail
build=${1:-build}
files=${2:-1400}
rounds=${3:-5}
k=$(cd "$build/bin" && pwd)/kelvaro
work=$(mktemp -d /tmp/kvdisk.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

python3 - "$files" <<'PY'
import os, sys
n = int(sys.argv[1])
for i in range(n):
    d = "in/notes/d%03d" % (i // 10)
    os.makedirs(d, exist_ok=True)
    body = "".join("Note %d, line %d: a few words.\r\n" % (i, j) for j in range(1 + i % 12))
    open("%s/note %d.txt" % (d, i), "w", newline="").write(body)
PY

now() { date +%s.%N; }
folder=() image=()
for ((r = 0; r < rounds; r++)); do
  rm -rf out.d disk.po
  t0=$(now)
  "$k" convert -q -o out.d in
  t1=$(now)
  "$k" convert -q --size 800k -o disk.po in
  t2=$(now)
  folder+=("$(echo "$t1 - $t0" | bc)")
  image+=("$(echo "$t2 - $t1" | bc)")
done
on_disk=$("$k" list disk.po | grep -c ' TXT ')
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
mf=$(median "${folder[@]}") mi=$(median "${image[@]}")
awk -v n="$files" -v d="$on_disk" -v f="$mf" -v i="$mi" -v r="$rounds" 'BEGIN {
  printf "files: %d small DOS text files, %d on the 800K disk; medians of %d rounds\n", n, d, r
  printf "into a folder:     %.3f s\n", f
  printf "onto an 800K .po:  %.3f s\n", i
  printf "the image costs %+.1f%% (aim: under 10%%)\n", (i / f - 1) * 100
}'
