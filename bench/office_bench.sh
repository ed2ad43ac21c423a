#!/usr/bin/env bash
# The OpenDocument writers beside the DOS ones, side by side in one
# hyperfine run each, by way of the kelvaro host (no log):
#   the 1 MB document of words_bench.sh: wordsodt, wordsout, LibreOffice
#     converting wordsout's WordPerfect file to ODT, and odtgen_floor (what
#     libodfgen alone takes for a document of that size, when built);
#   the 999 x 127 sheet of sheet_bench.sh: sheetods, sheetout, and
#     odsgen_floor (libodfgen alone for a sheet of that size, when built).
#
#   bench/office_bench.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=${1:-build}
runs=${2:-5}
bin=$(cd "$build/bin" && pwd)
bench=$(cd "$build" && pwd)/bench
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/kvodf.XXXXXX)
trap 'rm -rf "$work"' EXIT
KELVARO_BENCH_INPUT_TO="$work/big.awp" bash "$here/words_bench.sh" "$build"
KELVARO_BENCH_INPUT_TO="$work/big.aws" bash "$here/sheet_bench.sh" "$build"
cd "$work"
"$bin/kelvaro" wordsout big.awp big.wp
printf 'inputs: %s bytes of AppleWorks words, %s of WordPerfect, %s of AppleWorks sheet\n' \
  "$(stat -c %s big.awp)" "$(stat -c %s big.wp)" "$(stat -c %s big.aws)"
if ! command -v hyperfine >/dev/null; then
  echo "hyperfine absent (Debian package hyperfine): no figures"
  exit 0
fi
words=("$bin/kelvaro wordsodt big.awp out.odt" "$bin/kelvaro wordsout big.awp out.wp")
[ -x "$bench/odtgen_floor" ] && words+=("$bench/odtgen_floor")
if command -v soffice >/dev/null; then
  mkdir -p lo
  # A private profile, made by a first run outside the timing.
  profile="file://$work/profile"
  soffice -env:UserInstallation="$profile" --headless --convert-to odt --outdir lo big.wp >/dev/null 2>&1 || true
  words+=("soffice -env:UserInstallation=$profile --headless --convert-to odt --outdir lo big.wp")
fi
hyperfine -N -w 1 -r "$runs" --export-markdown words.md "${words[@]}" >/dev/null
sheet=("$bin/kelvaro sheetods big.aws out.ods" "$bin/kelvaro sheetout big.aws out.wk1")
[ -x "$bench/odsgen_floor" ] && sheet+=("$bench/odsgen_floor")
hyperfine -N -w 1 -r "$runs" --export-markdown sheet.md "${sheet[@]}" >/dev/null
cat words.md
echo
cat sheet.md
