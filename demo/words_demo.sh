#!/usr/bin/env bash
# The word-processor part of the demo: a letter made here (bold, underline,
# a centred title, tabs) through plainout and wordsout, and back through
# wordsin when it is built, all by way of kelvaro.
#   demo/words_demo.sh [BUILD_DIR]     (run from the project folder)
set -euo pipefail
build=${1:-build}
k=$build/bin/kelvaro
mkdir -p out

step() { echo; echo "\$ kelvaro $*"; "$k" "$@" && echo "  (exit 0)" || echo "  (exit $?)"; }
text() { tr -d '\r' < "$1" | sed 's/^/    | /'; }
hex() {
  printf '  %-16s %6d bytes  ' "$1" "$(stat -c %s "$1")"
  od -An -tx1 -N 20 "$1" | tr -s ' \n' ' '
  echo "..."
}
# What libwpd finds in a WordPerfect file: its text, then the words it
# shows bold or underlined.
libwpd() {
  if ! command -v wpd2text >/dev/null; then
    echo "  (wpd2text, Debian package libwpd-tools, absent: not shown)"
    return
  fi
  echo "  as libwpd reads it (wpd2text):"
  wpd2text "$1" 2>/dev/null | sed 's/^/    | /'
  wpd2html "$1" 2>/dev/null | python3 -c '
import re, sys
html = sys.stdin.read()
styles = dict(re.findall(r"\.(span\d+) \{([^}]*)\}", html))
for look, name in (("bold", "bold"), ("underline", "underlined")):
    spans = {k for k, v in styles.items() if look in v}
    found = [t for c, t in re.findall(r"<span class=\"(span\d+)\">([^<]*)</span>", html) if c in spans and t.strip()]
    print("  %s in libwpd: %s" % (name, ", ".join(found) or "(none)"))'
}

python3 demo/make_letter.py out/LETTER.AWP
hex out/LETTER.AWP
step plainout out/LETTER.AWP out/LETTER.GEN
text out/LETTER.GEN
step wordsout out/LETTER.AWP out/LETTER.WP
hex out/LETTER.WP
libwpd out/LETTER.WP
if [ -x "$build/bin/wordsin" ]; then
  step wordsin out/LETTER.WP out/LETTER2.AWP
  hex out/LETTER2.AWP
  step plainout out/LETTER2.AWP out/LETTER2.GEN
  text out/LETTER2.GEN
fi
