#!/usr/bin/env bash
# The largest sheet the formats allow (999 rows of 127 cells: numbers, labels
# and formulas) through sheetout and back through sheetin, by way of the
# kelvaro host (no log), next to ssconvert reading the same worksheet to CSV
# in the same run.
#
#   bench/sheet_bench.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=${1:-build}
runs=${2:-5}
bin=$(cd "$build/bin" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/kvsheet.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

python3 - <<'PY'
import struct
h = bytearray(300)
for i in range(4, 131):
    h[i] = 9
h[131], h[132], h[138], h[139] = ord("C"), ord("A"), 2, 6
def entry(c): return bytes([len(c)]) + c
def num(v): return b"\xfd" + struct.pack("<d", v)
def ref(c, r): return bytes([0xfe, c & 0xff]) + struct.pack("<H", r & 0xffff)
out = bytearray(h)
for row in range(1, 1000):
    cells = bytearray()
    for col in range(1, 128):
        k = col % 3
        if k == 1:
            cells += entry(bytes([0xa6, 0]) + struct.pack("<d", row * 1000 + col + 0.25))
        elif k == 2:
            cells += entry(b"\x02" + ("R%dC%d" % (row, col)).encode()[:9])
        else:  # the number two columns left, times 2, plus the one above
            t = ref(-2, 0) + b"\xf8" + num(2.0) + b"\xf6" + ref(0, -1)
            cells += entry(bytes([0x86, 0x80]) + struct.pack("<d", 0.0) + t)
    out += struct.pack("<HH", len(cells) + 3, row) + cells + b"\xff"
out += b"\xff\xff"
open("big.aws", "wb").write(out)
PY
# bench/office_bench.sh takes the document and runs its own figures.
if [ -n "${KELVARO_BENCH_INPUT_TO:-}" ]; then
  cp big.aws "$KELVARO_BENCH_INPUT_TO"
  exit 0
fi

source "$here/timing.sh"

"$bin/kelvaro" sheetout big.aws big.wk1
"$bin/kelvaro" sheetin big.wk1 back.aws
printf 'input  %s bytes AppleWorks, %s bytes Lotus, 126873 cells\n' "$(stat -c %s big.aws)" "$(stat -c %s big.wk1)"
printf 'sheetout (AppleWorks -> Lotus)   %s\n' "$(ms "$(best "$bin/kelvaro" sheetout big.aws out.wk1)")"
printf 'sheetin  (Lotus -> AppleWorks)   %s\n' "$(ms "$(best "$bin/kelvaro" sheetin big.wk1 out.aws)")"
if command -v ssconvert >/dev/null; then
  printf 'ssconvert (Lotus -> CSV)         %s\n' \
    "$(ms "$(best ssconvert -T Gnumeric_stf:stf_csv big.wk1 big.csv)")"
else
  echo "ssconvert absent (Debian package gnumeric): no comparison"
fi
