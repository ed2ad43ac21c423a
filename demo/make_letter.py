#!/usr/bin/env python3
"""Writes a short AppleWorks 3.0 word-processor letter for the demo: a bold,
centred title, a wrapped paragraph with underlined words, and a small table
laid out with tabs. Usage: make_letter.py OUT.AWP"""
import sys

MIN_MARGIN = 10          # tenths of an inch: the left margin
STOPS = (16, 30, 42)     # tab stops, screen columns from the left margin
BOLD, UNBOLD, UNDER, UNUNDER, TAB, FILL = 1, 2, 7, 8, 0x16, 0x17


def header():
    h = bytearray(300)
    h[4] = 0x4F
    ruler = bytearray(b"=" * 80)
    for s in STOPS:
        ruler[s] = ord("|")
    h[5:85] = ruler
    h[91] = MIN_MARGIN
    h[183] = 30          # made by AppleWorks 3.0
    return bytes(h)


def line(text, last=True):
    assert len(text) < (80 if last else 128)
    return bytes([len(text) + 2, 0, 0, len(text) | (0x80 if last else 0)]) + text


def command(code, param=0):
    return bytes([param, code])


def tabbed(*cells):
    """Cells at column 0 and the tab stops: a tab code, then one fill code
    per column up to the stop."""
    out = bytearray(cells[0])
    for stop, cell in zip(STOPS, cells[1:]):
        out += bytes([TAB] + [FILL] * (stop - len(out) - 1)) + cell
    return bytes(out)


b = bytes
doc = bytearray(header())
doc += b([0, 0x1E])      # the two bytes AppleWorks 3.0 puts before the first line
doc += command(0xE1)     # centred
doc += line(b([BOLD]) + b"Kelvaro Software Systems" + b([UNBOLD]))
doc += line(b"12 Orchard Lane, Springfield")
doc += command(0xE0)     # unjustified: centring ends
doc += command(0xD0)
doc += line(b"Dear Mrs. Fairbanks,")
doc += command(0xD0)
doc += line(b"Thank you for your order of March 3. We are glad to confirm that the ", last=False)
doc += line(b"items below leave our warehouse within " + b([UNDER]) + b"ten days" + b([UNUNDER]) + b".")
doc += command(0xD0)
doc += line(tabbed(b"Item", b"Quantity", b"Price", b"Total"))
doc += line(tabbed(b"Disk box", b"2", b"14.95", b"29.90"))
doc += line(tabbed(b"Ribbon", b"3", b"4.50", b"13.50"))
doc += command(0xD0)
doc += line(b"Sincerely,")
doc += command(0xEE, 2)  # two blank lines for the signature
doc += line(b([BOLD]) + b"Ada Quill" + b([UNBOLD]))
doc += b([0xFF, 0xFF])
open(sys.argv[1], "wb").write(doc)
