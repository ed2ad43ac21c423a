#!/usr/bin/env bash
# A word-processor document of about 1 MB (the most an AppleWorks document
# practically holds: wrapped paragraphs with bold, underline, super- and
# subscripts, centred titles, tabs, page and margin commands) through
# plainout, wordsout and wordsin, by way of the kelvaro host (no log), next
# to wpd2text reading the same WordPerfect file in the same run.
#
#   bench/words_bench.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=${1:-build}
runs=${2:-5}
bin=$(cd "$build/bin" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/kvwords.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

python3 - <<'PY'
import random
random.seed(1989)
WORDS = ("the of and to in a is that for it as was with be by on not he this are or his from at which "
         "but have an they you were her she there been one all we their has would when if so no will more "
         "disk file apple printer letter budget column margin paragraph converter words").split()
h = bytearray(300)
h[4] = 0x4F
ruler = bytearray(b"=" * 80)
for i in range(0, 80, 8):
    ruler[i] = ord("|")
h[5:85] = ruler
h[91] = 10
out = bytearray(h)
def line(t, last):
    out.extend(bytes([len(t) + 2, 0, 0, len(t) | (0x80 if last else 0)]) + t)
def cmd(code, p=0):
    out.extend(bytes([p, code]))
n = 0
while len(out) < 1_000_000:
    n += 1
    if n % 40 == 1:
        cmd(0xE9)                        # new page
        cmd(0xE1)                        # centred title
        line(b"\x01Chapter %d\x02" % n, True)
        cmd(0xE0)
        cmd(0xD0)
        cmd(0xD9, 10 + n % 3)            # margins move now and then
    words = [random.choice(WORDS) for _ in range(random.randint(20, 120))]
    for k in range(0, len(words), 7):    # some bold, underlined, raised text
        w = words[k].encode()
        words[k] = (b"\x01" + w + b"\x02" if k % 3 == 0 else b"\x07" + w + b"\x08" if k % 3 == 1
                    else b"x\x03" + b"2" + b"\x04")
    words = [w if isinstance(w, bytes) else w.encode() for w in words]
    cur = b""
    for w in words:
        if len(cur) + len(w) + 1 > 70:
            line(cur + b" ", False)
            cur = w
        else:
            cur = cur + b" " + w if cur else w
    line(cur + b".", True)
    if n % 9 == 0:                       # a small table with tabs
        for r in range(3):
            line(b"item\x16" + b"\x17" * 3 + b"%d\x16\x17\x17\x17\x17\x17\x17%d" % (r, r * 7), True)
    cmd(0xD0)
out += b"\xff\xff"
open("big.awp", "wb").write(out)
PY
# bench/office_bench.sh takes the document and runs its own figures.
if [ -n "${KELVARO_BENCH_INPUT_TO:-}" ]; then
  cp big.awp "$KELVARO_BENCH_INPUT_TO"
  exit 0
fi

source "$here/timing.sh"

"$bin/kelvaro" wordsout big.awp big.wp
printf 'input  %s bytes AppleWorks, %s bytes WordPerfect\n' "$(stat -c %s big.awp)" "$(stat -c %s big.wp)"
printf 'plainout (AppleWorks -> text)         %s\n' "$(ms "$(best "$bin/kelvaro" plainout big.awp out.txt)")"
printf 'wordsout (AppleWorks -> WordPerfect)  %s\n' "$(ms "$(best "$bin/kelvaro" wordsout big.awp out.wp)")"
if [ -x "$bin/wordsin" ]; then
  printf 'wordsin  (WordPerfect -> AppleWorks)  %s\n' "$(ms "$(best "$bin/kelvaro" wordsin big.wp out.awp)")"
else
  echo "wordsin not built: no figure"
fi
if command -v wpd2text >/dev/null; then
  printf 'wpd2text (WordPerfect -> text)        %s\n' "$(ms "$(best wpd2text big.wp)")"
else
  echo "wpd2text absent (Debian package libwpd-tools): no comparison"
fi
