#!/usr/bin/env python3
"""Writes demo/budget.wks: a small Lotus 1-2-3 worksheet for the demo, with
labels, numbers and a sum formula."""
import struct
import sys


def rec(opcode, data=b""):
    return struct.pack("<HH", opcode, len(data)) + data


def cell(col, row, fmt=0x71):
    return struct.pack("<BHH", fmt, col, row)


def label(col, row, text):
    return rec(0x0F, cell(col, row, 0xFF & 0x7F) + b"'" + text.encode("ascii") + b"\0")


def number(col, row, value, fmt=0x22):  # currency, 2 decimals
    return rec(0x0E, cell(col, row, fmt) + struct.pack("<d", value))


def sum_formula(col, row, first, last, value):
    code = b"\x02" + struct.pack("<HHHH", col - 1, first, col - 1, last) + b"\x50\x01\x03"
    return rec(0x10, cell(col, row, 0x22) + struct.pack("<d", value) + struct.pack("<H", len(code)) + code)


items = [("Rent", 310.00), ("Groceries", 142.35), ("Disks", 19.95), ("Phone", 27.50)]
body = rec(0x00, struct.pack("<H", 0x0404)) + rec(0x06, struct.pack("<HHHH", 0, 0, 1, len(items) + 1))
body += rec(0x08, struct.pack("<HB", 0, 12))
body += label(0, 0, "Budget 1989") + label(1, 0, "Dollars")
for i, (what, amount) in enumerate(items, start=1):
    body += label(0, i, what) + number(1, i, amount)
total = sum(a for _, a in items)
body += label(0, len(items) + 1, "Total") + sum_formula(2, len(items) + 1, 1, len(items), total)
body += rec(0x01)
open(sys.argv[1] if len(sys.argv) > 1 else "demo/budget.wks", "wb").write(body)
