#!/usr/bin/env bash
# The largest data base the AppleWorks format allows (65534 records of 30
# categories: text, numbers, dates and times) through rowsout and rowsin and
# through baseout and basein, by way of the kelvaro host (no log), next to
# python3-dbfread and ssconvert reading the same dBase file in the same run.
# A program or peer that is absent is named and left out.
#
#   bench/base_bench.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=${1:-build}
runs=${2:-3}
bin=$(cd "$build/bin" && pwd)
work=$(mktemp -d /tmp/kvbase.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

python3 - <<'PY'
import struct
n_cat, n_rec = 30, 65534
names = [b"Name", b"City", b"Amount", b"Born", b"At"] * 6
names = [nm + b" %d" % (i + 1) for i, nm in enumerate(names)]
head = bytearray(357 + 22 * n_cat)
struct.pack_into("<H", head, 0, len(head) - 2)
head[35] = n_cat
struct.pack_into("<H", head, 36, n_rec)
for i, nm in enumerate(names):
    head[42 + i] = 16
    head[357 + 22 * i] = len(nm)
    head[358 + 22 * i:358 + 22 * i + len(nm)] = nm
def entry(b): return bytes([len(b)]) + b
out = bytearray(head) + b"\x01\x00\xff"
for r in range(n_rec):
    items = bytearray()
    for c in range(n_cat):
        k = c % 5
        if k == 0:
            items += entry(b"Person %05d of %d" % (r, c))
        elif k == 1:
            items += entry(b"Town %d" % ((r * 7 + c) % 997))
        elif k == 2:
            items += entry(b"%d.%02d" % (r % 100000, (r + c) % 100))
        elif k == 3:
            items += entry(b"\xc0%02d%c%2d" % (r % 100, 65 + r % 12, 1 + r % 28))
        else:
            items += entry(b"\xd4%c%02d" % (65 + r % 24, r % 60))
    items += b"\xff"
    out += struct.pack("<H", len(items)) + items
out += b"\xff\xff"
open("big.adb", "wb").write(out)
PY

now() { date +%s%N; }
# Fastest of $runs runs of the command, in milliseconds.
fastest() {
  local best="" t0 t
  for ((k = 0; k < runs; k++)); do
    t0=$(now)
    "$@" >/dev/null 2>&1 || true
    t=$(( $(now) - t0 ))
    if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
  done
  awk -v n="$best" 'BEGIN { printf "%9.1f ms", n / 1e6 }'
}
have() { [ -x "$bin/$1" ]; }
line() { printf '%-36s %s\n' "$1" "$2"; }

for p in rowsout rowsin baseout basein; do have "$p" || echo "$p absent from $build/bin: left out"; done
have baseout && "$bin/kelvaro" baseout big.adb big.dbf >/dev/null
have rowsout && "$bin/kelvaro" rowsout big.adb big.csv >/dev/null
printf 'input  %s bytes AppleWorks, 65534 records of 30 categories' "$(stat -c %s big.adb)"
[ -f big.dbf ] && printf ', %s bytes dBase' "$(stat -c %s big.dbf)"
printf '\n'

have rowsout && line "rowsout (AppleWorks -> delimited)" "$(fastest "$bin/kelvaro" rowsout big.adb out.csv)"
have rowsin && [ -f big.csv ] && line "rowsin  (delimited -> AppleWorks)" "$(fastest "$bin/kelvaro" rowsin big.csv out1.adb)"
have baseout && line "baseout (AppleWorks -> dBase)" "$(fastest "$bin/kelvaro" baseout big.adb out.dbf)"
if [ -f big.dbf ]; then
  have basein && line "basein  (dBase -> AppleWorks)" "$(fastest "$bin/kelvaro" basein big.dbf out2.adb)"
  if /usr/bin/python3 -c 'import dbfread' 2>/dev/null; then
    line "dbfread (dBase, every record, raw)" \
      "$(fastest /usr/bin/python3 -c 'import dbfread, sys; sum(1 for _ in dbfread.DBF(sys.argv[1], raw=True))' big.dbf)"
  else
    echo "python3-dbfread absent: no comparison"
  fi
  if command -v ssconvert >/dev/null; then
    line "ssconvert (dBase -> CSV)" "$(fastest ssconvert -T Gnumeric_stf:stf_csv big.dbf gnumeric.csv)"
  else
    echo "ssconvert absent (Debian package gnumeric): no comparison"
  fi
fi
