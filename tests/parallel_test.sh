#!/usr/bin/env bash
# A folder of disk images converted by GNU parallel, one `kelvaro convert
# --json` per image, its reports merged: the same rows, totals and files as
# one run over all the images. `-S 2/:` runs two jobs on this machine
# (parallel's ":" needs no ssh); each run writes only under the folder of
# its own image and its own report.
#   tests/parallel_test.sh KELVARO
set -euo pipefail
kelvaro=$1
here=$(cd "$(dirname "$0")/.." && pwd)
command -v parallel >/dev/null || { echo "GNU parallel (Debian package parallel) is absent: not checked"; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/kvpar-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "parallel test: $*" >&2; exit 1; }

# Twelve images of one to four DOS texts, names with a blank, and one image
# cut short (its rows fail).
mkdir images
for i in $(seq 1 12); do
  mkdir -p "texts/$i"
  for j in $(seq 1 $((i % 4 + 1))); do printf 'disk %s, note %s\r\nsecond line\r\n' "$i" "$j" >"texts/$i/note$j.txt"; done
  "$kelvaro" convert -q -o "images/disk $i.po" "texts/$i" >/dev/null
done
head -c 1200 "images/disk 12.po" >"images/cut.po"

# One run over every image.
set +e
"$kelvaro" convert --json -o out images/*.po >single.jsonl
single_rc=$?
set -e
[ "$single_rc" = 1 ] || fail "one run: exit $single_rc, not 1 for the cut image"
mv out single

# The same images, one run each, two at a time.
mkdir reports
set +e
parallel -S 2/: --halt never "$(printf %q "$kelvaro") convert --json -o out {} >reports/{#}.jsonl" ::: images/*.po
parallel_rc=$?
set -e
[ "$parallel_rc" = 1 ] || fail "parallel: $parallel_rc failed runs, not 1"
[ "$(ls reports | wc -l)" = 13 ] || fail "not one report per image"
bash "$here/scripts/merge_reports.sh" reports/*.jsonl >merged.jsonl

# Rows alike (in any order), the totals of the one run, the same files, and
# nothing else in the output folder.
diff <(grep -v '^{"totals"' single.jsonl | sort) <(grep -v '^{"totals"' merged.jsonl | sort) ||
  fail "the merged rows differ from one run's"
[ "$(tail -1 merged.jsonl)" = "$(tail -1 single.jsonl)" ] ||
  fail "totals $(tail -1 merged.jsonl), one run: $(tail -1 single.jsonl)"
grep -q '"converted":30,"failed":1,' merged.jsonl || fail "unexpected totals: $(tail -1 merged.jsonl)"
diff -r single out || fail "the outputs differ from one run's"
[ -z "$(find out -name '.kelvaro-*')" ] || fail "temporaries left in the output folder"
[ -z "$(find out -maxdepth 1 -type f)" ] || fail "a run wrote beside the images' folders"
echo "parallel test: 13 images, 2 jobs at a time: $(tail -1 merged.jsonl)"
