#!/usr/bin/env bash
# The data-base part of the demo: an address book made here goes out to
# delimited text and to dBase III and comes back to AppleWorks, all through
# kelvaro. Run by scripts/demo.sh from the project folder, after the build.
set -euo pipefail
k=build/bin/kelvaro
mkdir -p out
step() { echo; echo "\$ kelvaro $*"; "$k" "$@" && echo "  (exit 0)" || echo "  (exit $?)"; }
text() { tr -d '\r' < "$1" | sed 's/^/    /'; }
# A data base as a person reads it: rowsout of it, one line per record.
records() { "$k" rowsout "$1" "$2" >/dev/null && text "$2"; }
dbf() {  # what a peer reader finds in a dBase file
  if /usr/bin/python3 -c 'import dbfread' 2>/dev/null; then
    echo "  as dbfread reads it:"
    /usr/bin/python3 - "$1" <<'PY'
import sys, dbfread
t = dbfread.DBF(sys.argv[1], raw=True)
print("    fields: " + ", ".join(f"{f.name} {f.type}{f.length}" + (f".{f.decimal_count}" if f.decimal_count else "") for f in t.fields))
for r in t:
    print("    " + " | ".join(v.decode("ascii").rstrip() for v in r.values()))
PY
  elif command -v ssconvert >/dev/null; then
    echo "  as Gnumeric reads it:"
    ssconvert -T Gnumeric_stf:stf_assistant -O 'separator=,' "$1" out/address_dbf.csv >/dev/null 2>&1 && text out/address_dbf.csv
  fi
}

python3 demo/make_addressbook.py out/ADDRESS.ADB
echo; echo "An address book of $(stat -c %s out/ADDRESS.ADB) bytes, made by demo/make_addressbook.py."
step rowsout out/ADDRESS.ADB out/ADDRESS.CSV --log out/rowsout.log
text out/ADDRESS.CSV
step rowsin out/ADDRESS.CSV out/ADDRESS2.ADB
echo "  its records, through rowsout again:"
records out/ADDRESS2.ADB out/ADDRESS2.CSV
if [ -x build/bin/baseout ]; then
  step baseout out/ADDRESS.ADB out/ADDRESS.DBF --log out/baseout.log
  dbf out/ADDRESS.DBF
fi
if [ -x build/bin/basein ] && [ -f out/ADDRESS.DBF ]; then
  step basein out/ADDRESS.DBF out/ADDRESS3.ADB
  echo "  its records, through rowsout:"
  records out/ADDRESS3.ADB out/ADDRESS3.CSV
fi
