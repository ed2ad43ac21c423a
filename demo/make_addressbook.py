#!/usr/bin/env python3
"""Writes a small AppleWorks data base for the demo: an address book with
text, number, date and time categories, and a double quote inside a text."""
import struct
import sys

CATEGORIES = ["Name", "City", "Phone #", "Amount ($)", "Birthday", "Call at"]


def text(s):
    return bytes([len(s)]) + s.encode("ascii")


def date(yy, month, day):  # month 1..12 as the letters A..L
    return bytes([6, 0xC0]) + f"{yy:02d}{chr(64 + month)}{day:2d}".encode("ascii")


def time(hour, minute):  # hour 0..23 as the letters A..X
    return bytes([4, 0xD4]) + f"{chr(65 + hour)}{minute:02d}".encode("ascii")


def skip(k):
    return bytes([0x80 + k])


def record(items):
    body = b"".join(items) + b"\xFF"
    return struct.pack("<H", len(body)) + body


RECORDS = [
    [text("Ada Lovelace"), text("London"), text("555-0101"), text("12.50"), date(15, 12, 10), time(9, 5)],
    [text('Bob "The Builder" Smith'), text("Denver"), text("555-0199"), text("-4.125"), date(61, 1, 5), time(23, 7)],
    [text("Grace Hopper"), skip(1), text("555-0123"), text("3"), date(6, 12, 9)],
    [text("Tom, the cat"), text("Springfield"), skip(3), time(12, 30)],
]


def header():
    n = len(CATEGORIES)
    h = bytearray(357 + 22 * n)
    struct.pack_into("<H", h, 0, len(h) - 2)
    h[35] = n
    struct.pack_into("<H", h, 36, len(RECORDS))
    for i in range(30):
        h[42 + i] = 16
        h[78 + i] = i + 1
    for i, name in enumerate(CATEGORIES):
        h[114 + i], h[150 + i], h[186 + i] = 1, 7 + i, i + 1
        slot = 357 + 22 * i
        h[slot] = len(name)
        h[slot + 1:slot + 1 + len(name)] = name.encode("ascii")
    h[222] = 4
    return bytes(h)


data = header() + b"\x01\x00\xFF" + b"".join(record(r) for r in RECORDS) + b"\xFF\xFF"
open(sys.argv[1] if len(sys.argv) > 1 else "ADDRESS.ADB", "wb").write(data)
