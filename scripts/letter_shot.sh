#!/usr/bin/env bash
# docs/letter-odt.png: the demo's letter as LibreOffice shows the ODT that
# wordsodt writes (right), beside the AppleWorks layout as plainout lays it
# out (left). Needs LibreOffice and poppler-utils; run scripts/demo.sh first.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp out/odf/LETTER.odt "$work/letter.odt"
tr -d '\r' < out/LETTER.GEN > "$work/plain.txt"
soffice -env:UserInstallation="file://$work/profile" --headless --convert-to pdf --outdir "$work" \
  "$work/letter.odt" "$work/plain.txt" >/dev/null 2>&1
pdftoppm -r 70 -f 1 -l 1 "$work/plain.pdf" "$work/left"
pdftoppm -r 70 -f 1 -l 1 "$work/letter.pdf" "$work/right"
/usr/bin/python3 - "$work"/left*.ppm "$work"/right*.ppm docs/letter-odt.png <<'PY'
import struct, sys, zlib

def ppm(path):
    data = open(path, "rb").read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    w, h = int(fields[1]), int(fields[2])
    pixels = data[at + 1:]
    return w, h, [pixels[r * w * 3:(r + 1) * w * 3] for r in range(h)]

(lw, lh, left), (rw, rh, right) = ppm(sys.argv[1]), ppm(sys.argv[2])
# The top of the page, where the letter is.
gap, h = 24, min(max(lh, rh), 330)
white = lambda n: b"\xff" * (n * 3)
grey = b"\x80\x80\x80" * 2
rows = []
for y in range(h):
    l = left[y] if y < lh else white(lw)
    r = right[y] if y < rh else white(rw)
    rows.append(b"\0" + l + white(gap // 2 - 1) + grey + white(gap // 2 - 1) + r)
width = lw + gap + rw
def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, h, 8, 2, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b"")
open(sys.argv[3], "wb").write(png)
PY
echo "docs/letter-odt.png written"
