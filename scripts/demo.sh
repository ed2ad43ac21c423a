#!/usr/bin/env bash
# Builds the converters and runs a few conversions of the bundled files
# through the kelvaro host, showing what each did.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target programs >/dev/null
k=build/bin/kelvaro
mkdir -p out

show() {  # file: size and its first bytes (^M is CR, M- a top bit)
  printf '  %-16s %6d bytes  ' "$1" "$(stat -c %s "$1")"
  head -c 56 "$1" | cat -v | tr '\n' '|'
  echo
}
hex() {  # binary file: size and its first bytes in hexadecimal
  printf '  %-16s %6d bytes  ' "$1" "$(stat -c %s "$1")"
  od -An -tx1 -N 20 "$1" | tr -s ' \n' ' '
  echo "..."
}
step() { echo; echo "\$ kelvaro $*"; "$k" "$@" && echo "  (exit 0)" || echo "  (exit $?)"; }

step textin demo/letter.txt out/LETTER.APL
show demo/letter.txt
show out/LETTER.APL
step textout out/LETTER.APL out/LETTER.TXT --log out/textout.log
show out/LETTER.TXT
echo "  log:"; tr -d '\r' < out/textout.log | sed 's/^/    /'
step textin demo/letter.txt demo/letter.txt
if [ -x build/bin/sheetin ]; then
  python3 demo/make_budget.py out/budget.wks
  hex out/budget.wks
  step sheetin out/budget.wks out/BUDGET.AWS
  hex out/BUDGET.AWS
  step sheetout out/BUDGET.AWS out/BUDGET.WKS --log out/sheetout.log
  hex out/BUDGET.WKS
  if command -v ssconvert >/dev/null; then
    echo "  as Gnumeric reads it back:"
    ssconvert -T Gnumeric_stf:stf_assistant -O 'separator=, format=preserve' out/BUDGET.WKS out/budget.csv >/dev/null 2>&1 && sed 's/^/    /' out/budget.csv
  fi
fi
[ -x build/bin/plainout ] && [ -x build/bin/wordsout ] && bash demo/words_demo.sh build
[ -x build/bin/rowsout ] && [ -x build/bin/rowsin ] && bash demo/base_demo.sh
# The letter, the budget and the address book to OpenDocument, as today's
# office programs (LibreOffice, Word, Excel) open them.
if [ -x build/bin/wordsodt ] && [ -x build/bin/sheetods ] && [ -x build/bin/baseods ]; then
  odf_in=()
  for f in out/LETTER.AWP out/BUDGET.AWS out/ADDRESS.ADB; do [ -f "$f" ] && odf_in+=("$f"); done
  rm -rf out/odf
  step convert --to odf -o out/odf "${odf_in[@]}"
  for f in out/odf/*; do hex "$f"; done
  if /usr/bin/python3 -c 'import odf' 2>/dev/null; then
    echo "  as odfpy reads them:"
    /usr/bin/python3 demo/show_odf.py out/odf/* | sed 's/^/    | /'
  fi
fi
# The DOS files above onto a new Apple II disk in one call, its catalog, and
# the disk back towards DOS.
dos=(demo/letter.txt)
for f in out/budget.wks out/LETTER.WP out/ADDRESS.DBF; do [ -f "$f" ] && dos+=("$f"); done
rm -rf out/demo.po out/disk
step convert --volume DEMO --size 140k -o out/demo.po "${dos[@]}"
step list out/demo.po
step convert -o out/disk out/demo.po
echo; echo "Converted files are in out/."
