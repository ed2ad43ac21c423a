#!/usr/bin/python3
"""Oracles for the OpenDocument writers, run by the C++ tests on a folder
they filled: odfpy reads the packages, LibreOffice re-saves and recomputes
them (one soffice call per batch, a private profile), the AppleWorks files
are read here on their own terms.

  office_oracle.py wp DIR   NAME.awp, NAME.odt, NAME.txt (plainout), NAME.wpd (wordsout)
  office_oracle.py ss DIR   NAME.aws, NAME.ods
  office_oracle.py db DIR   NAME.ods, NAME.csv (rowsout)

Each prints result lines the test reads: CENSUS, MISSING, CELL, TYPE...,
and OK at the end.
"""
import csv
import glob
import os
import pathlib
import re
import struct
import subprocess
import sys
import tempfile
import zipfile

from odf import opendocument, teletype
from odf.namespaces import OFFICENS, TABLENS
from odf.table import Table, TableCell, TableRow
from odf.text import P


def soffice(convert_to, files, outdir):
    """One LibreOffice run with a profile of its own, so that runs of other
    tests or people do not meet."""
    with tempfile.TemporaryDirectory() as profile:
        cmd = ["soffice", "-env:UserInstallation=" + pathlib.Path(profile).as_uri(), "--headless",
               "--norestore", "--convert-to", convert_to, "--outdir", outdir] + files
        subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300, check=False)


# ---- Word processor -------------------------------------------------------------------------

KINDS = ["bold", "underline", "superscript", "subscript", "centred", "flush right", "justified",
         "margins", "hanging indent", "ruler tab stops", "tab characters", "line spacing",
         "pitch", "page size", "header/footer", "page-number field", "date/time field", "page break",
         "inverse", "MouseText"]


def awp_census(data):
    kinds = set()
    ruler = data[5:85]
    if any(b in (0x7C, 0x3C) for b in ruler):
        kinds.add("ruler tab stops")
    pos = 302 if data[183] else 300
    pending = None
    while pos + 2 <= len(data):
        p, c = data[pos], data[pos + 1]
        if p == 0xFF and c == 0xFF:
            break
        if c >= 0xD0:
            pos += 2
            if c in (0xE1, 0xD7, 0xDF):
                pending = {0xE1: "centred", 0xD7: "flush right", 0xDF: "justified"}[c]
            elif c == 0xE0:
                pending = None
            elif c in (0xD9, 0xDA) :
                kinds.add("margins")
            elif c == 0xDE and p:
                kinds.add("hanging indent")
            elif c in (0xE7, 0xE8):
                kinds.add("line spacing")
            elif (c == 0xDB and p != 10) or c in (0xDC, 0xDD):
                kinds.add("pitch")
            elif c in (0xD8, 0xE2, 0xE3, 0xE4):
                kinds.add("page size")
            elif c in (0xEC, 0xED):
                kinds.add("header/footer")
            elif c == 0xE9:
                kinds.add("page break")
            continue
        n = data[pos + 3] & 0x7F if pos + 3 < len(data) else 0
        text = data[pos + 4:pos + 4 + n]
        pos += 4 + n
        if pending and any(b > 0x20 for b in text):
            kinds.add(pending)
        for b, kind in ((1, "bold"), (7, "underline"), (3, "superscript"), (5, "subscript"), (0x16, "tab characters"),
                        (9, "page-number field"), (0x0E, "date/time field"), (0x0F, "date/time field")):
            if b in text:
                kinds.add(kind)
        if any(0x80 <= b < 0xC0 or b >= 0xE0 for b in text):
            kinds.add("inverse")
        if any(0xC0 <= b < 0xE0 for b in text):
            kinds.add("MouseText")
    return kinds


def odt_census(path):
    """The kinds an ODT shows, from its XML as LibreOffice wrote it."""
    kinds = set()
    try:
        z = zipfile.ZipFile(path)
        xml = z.read("content.xml").decode() + z.read("styles.xml").decode()
    except (OSError, KeyError, zipfile.BadZipFile):
        return kinds
    checks = {
        "bold": r'fo:font-weight="bold"',
        "underline": r'style:text-underline-style="solid"',
        "superscript": r'style:text-position="super',
        "subscript": r'style:text-position="sub',
        "centred": r'fo:text-align="center"',
        "flush right": r'fo:text-align="end"',
        "justified": r'fo:text-align="justify"',
        "margins": r'style:paragraph-properties[^>]*fo:margin-left="-?0*[1-9.][0-9.]*[1-9][0-9]*in"|'
                   r'style:page-layout-properties[^>]*fo:margin-(left|right)="(?!1(\.0+)?in)[0-9.]+in"',
        "hanging indent": r'fo:text-indent="-',
        "ruler tab stops": r'<style:tab-stop ',
        "tab characters": r'<text:tab/>',
        "line spacing": r'fo:line-height="(200|300|150|133)',
        "pitch": r'fo:font-size="(?!12pt)[0-9.]+pt"',
        "page size": r'fo:page-height="(?!11(\.0+)?in)[0-9.]+in"|fo:page-width="(?!8\.5(0+)?in)[0-9.]+in"|fo:margin-top="(?!1(\.0+)?in)[0-9.]+in"',
        "header/footer": r'<style:(header|footer)[ >]',
        "page-number field": r'<text:page-number',
        "date/time field": r'<text:(date|time)[ >]',
        "page break": r'fo:break-before="page"',
        "inverse": r'fo:background-color="#000000"',
        "MouseText": "[\u2713\u231b\u2190-\u2193\u2500\u2588\u2592\u2594\u2595\u258f\u25c6\U0001FB00-\U0001FBFF]",
    }
    for kind, rx in checks.items():
        if re.search(rx, xml):
            kinds.add(kind)
    return kinds


def mousetext_words(data):
    words = set()
    for word in re.split(rb"[\x00-\x20\xa0]+", data[300:]):
        if any(0xC0 <= b < 0xE0 for b in word):
            words.add("".join(chr(b - 0x40 if 0x80 <= b < 0xA0 else b & 0x7F) for b in word if b >= 0x20))
    return words


def words_of(text):
    return [w for w in re.split(r"\s+", text) if w]


def odt_text(path):
    doc = opendocument.load(path)
    parts = [teletype.extractText(p) for p in doc.getElementsByType(P)]
    return "\n".join(parts)


def wp(folder):
    names = sorted(pathlib.Path(f).stem for f in glob.glob(os.path.join(folder, "*.awp")))
    resaved = os.path.join(folder, "resaved")
    before = os.path.join(folder, "before")
    os.makedirs(resaved, exist_ok=True)
    os.makedirs(before, exist_ok=True)
    soffice("odt", [os.path.join(folder, n + ".odt") for n in names], resaved)
    soffice("odt", [os.path.join(folder, n + ".wpd") for n in names], before)
    for n in names:
        source = awp_census(open(os.path.join(folder, n + ".awp"), "rb").read())
        kept = odt_census(os.path.join(resaved, n + ".odt"))
        prior = odt_census(os.path.join(before, n + ".odt"))
        if not os.path.exists(os.path.join(resaved, n + ".odt")):
            print("REFUSED", n)
        for k in KINDS:
            if k in source:
                print("CENSUS", n, k.replace(" ", "_"), int(k in kept), int(k in prior))
        # Every word plainout writes is in the document, as odfpy reads it
        # and as LibreOffice kept it; inverse letters and MouseText aside,
        # which plainout writes as the letters AppleWorks stores.
        plain = open(os.path.join(folder, n + ".txt"), "rb").read().decode("ascii", "replace")
        # plainout shows where a page number, date or time prints; the
        # document holds fields there.
        plain = re.sub(r"\[(Page|Date|Time)\]", " ", plain)
        ours = odt_text(os.path.join(folder, n + ".odt"))
        theirs = odt_text(os.path.join(resaved, n + ".odt")) if os.path.exists(os.path.join(resaved, n + ".odt")) else ""
        ours_words = set(words_of(ours))
        theirs_words = set(words_of(theirs))
        # plainout writes MouseText as the letters AppleWorks stores, the
        # document as the symbols they show.
        shown_as_symbols = mousetext_words(open(os.path.join(folder, n + ".awp"), "rb").read())
        for w in words_of(plain):
            if w in shown_as_symbols:
                continue
            if w not in ours_words and w not in ours:
                print("MISSING", n, "ours", w)
            if w not in theirs_words and w not in theirs:
                print("MISSING", n, "libreoffice", w)
    print("OK")


# ---- Spreadsheet ------------------------------------------------------------------------------

def plain(b):
    return "".join(" " if (c & 0x7F) < 0x20 or (c & 0x7F) == 0x7F else chr(c & 0x7F) for c in b)


def aws_cells(data):
    """(row, col) -> ('n', value) | ('t', text) | ('f', value-or-text, decimals)."""
    cells = {}
    v3 = data[242] != 0
    pos = 302 if v3 else 300
    while pos + 2 <= len(data):
        length = struct.unpack_from("<H", data, pos)[0]
        if length == 0xFFFF or pos + 4 > len(data):
            break
        row = struct.unpack_from("<H", data, pos + 2)[0]
        rec = data[pos + 4:pos + 2 + length]
        pos += 2 + length
        col, i = 0, 0
        while i < len(rec):
            b = rec[i]
            if b == 0xFF:
                break
            if b > 0x80:
                col += b - 0x80
                i += 1
                continue
            c = rec[i + 1:i + 1 + b]
            i += 1 + b
            col += 1
            if len(c) < b:
                break
            flag = c[0]
            if flag & 0x80 == 0:
                if flag & 0x20:
                    cells[(row, col)] = ("t", plain(c[1:2]) * max(1, data[4 + col - 1]))
                else:
                    cells[(row, col)] = ("t", plain(c[1:]))
            elif flag & 0x20:
                value = struct.unpack_from("<d", c, 2)[0]
                if not (flag & 0x40 and c[2:10] == b"\0" * 8):
                    cells[(row, col)] = ("n", value)
            elif v3 and c[1] & 0x08:
                cells[(row, col)] = ("f", plain(c[3:3 + c[2]]))
            else:
                cells[(row, col)] = ("f", struct.unpack_from("<d", c, 2)[0])
    return cells


def ods_cells(path):
    """(row, col) -> (value-type, value or text, has formula), 1-based."""
    doc = opendocument.load(path)
    out = {}
    table = doc.spreadsheet.getElementsByType(Table)[0]
    r = 0
    for row in table.getElementsByType(TableRow):
        reps = int(row.getAttrNS(TABLENS, "number-rows-repeated") or 1)
        for _ in range(reps):
            r += 1
            c = 0
            for cell in row.childNodes:
                if cell.qname[1] not in ("table-cell", "covered-table-cell"):
                    continue
                n = int(cell.getAttrNS(TABLENS, "number-columns-repeated") or 1)
                for _ in range(n):
                    c += 1
                    vt = cell.getAttrNS(OFFICENS, "value-type")
                    if not vt:
                        if cell.getAttrNS(TABLENS, "formula"):
                            out[(r, c)] = ("none", None, True)  # for LibreOffice to compute
                        continue
                    if vt in ("float", "currency", "percentage"):
                        v = float(cell.getAttrNS(OFFICENS, "value"))
                    elif vt == "date":
                        v = cell.getAttrNS(OFFICENS, "date-value")
                    elif vt == "time":
                        v = cell.getAttrNS(OFFICENS, "time-value")
                    else:
                        v = "\n".join(teletype.extractText(p) for p in cell.getElementsByType(P))
                    out[(r, c)] = (vt, v, bool(cell.getAttrNS(TABLENS, "formula")))
    return out


def strip_cache(src, dst):
    """A copy whose formula cells hold no value: LibreOffice computes those."""
    doc = opendocument.load(src)
    for cell in doc.spreadsheet.getElementsByType(TableCell):
        if cell.getAttrNS(TABLENS, "formula"):
            for attr in ("value-type", "value", "string-value"):
                if cell.getAttrNS(OFFICENS, attr) is not None:
                    cell.removeAttrNS(OFFICENS, attr)
            for p in list(cell.getElementsByType(P)):
                cell.removeChild(p)
    doc.save(dst)


def ss(folder):
    names = sorted(pathlib.Path(f).stem for f in glob.glob(os.path.join(folder, "*.aws")))
    computed = os.path.join(folder, "computed")
    os.makedirs(computed, exist_ok=True)
    for n in names:
        strip_cache(os.path.join(folder, n + ".ods"), os.path.join(folder, n + ".nocache.ods"))
    soffice("csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false",
            [os.path.join(folder, n + ".nocache.ods") for n in names], computed)
    for n in names:
        aw = aws_cells(open(os.path.join(folder, n + ".aws"), "rb").read())
        od = ods_cells(os.path.join(folder, n + ".ods"))
        formulas = sum(1 for v in od.values() if v[2])
        print("COUNT", n, len(aw), formulas)
        for key, want in sorted(aw.items()):
            got = od.get(key)
            if got is None:
                print("CELL", n, key[0], key[1], "absent", repr(want))
                continue
            if want[0] == "f" and isinstance(want[1], float) and want[1] != want[1]:
                # AppleWorks's NA or ERROR: no value is written, LibreOffice
                # computes the formula.
                if got != ("none", None, True):
                    print("CELL", n, key[0], key[1], "error", repr(got))
            elif want[0] in ("n", "f") and isinstance(want[1], float):
                if got[0] not in ("float", "currency", "percentage") or got[1] != want[1]:
                    print("CELL", n, key[0], key[1], "value", repr(want[1]), repr(got))
            elif got[1] != want[1]:
                print("CELL", n, key[0], key[1], "text", repr(want[1]), repr(got[1]))
        rows = list(csv.reader(open(os.path.join(computed, n + ".nocache.csv"), encoding="utf-8")))
        for key, got in od.items():
            if not got[2]:
                continue
            r, c = key
            shown = rows[r - 1][c - 1] if r - 1 < len(rows) and c - 1 < len(rows[r - 1]) else ""
            cached = got[1]
            if cached is None:
                ok = shown.startswith("#") or shown.startswith("Err")
            elif isinstance(cached, float):
                try:
                    ok = abs(float(shown) - cached) <= 1e-9 * max(1.0, abs(cached))
                except ValueError:
                    ok = False
            else:
                ok = shown == cached
                # AppleWorks shows an empty cell a text formula names as
                # no text; LibreOffice computes it as 0.
                if not ok and cached == "" and shown == "0":
                    ok = 2
            print("RECALC", n, r, c, int(ok), repr(cached), repr(shown))
    print("OK")


# ---- Data base ----------------------------------------------------------------------------------

def db(folder):
    names = sorted(pathlib.Path(f).stem for f in glob.glob(os.path.join(folder, "*.ods")))
    for n in names:
        od = ods_cells(os.path.join(folder, n + ".ods"))
        records = [r for r in csv.reader(open(os.path.join(folder, n + ".csv"), encoding="latin-1")) if r]
        cats = max((c for (_, c) in od), default=0)
        types = {}
        for c in range(1, cats + 1):
            entries = [r[c - 1] for r in records if c - 1 < len(r) and r[c - 1] != ""]
            number = all(re.fullmatch(r"[-+]?(0|[1-9][0-9]*)?(\.[0-9]*)?", e) and re.search(r"[0-9]", e)
                         for e in entries) and entries
            date = all(re.fullmatch(r"[0-9]{2}/[0-9]{2}/[0-9]{2}", e) for e in entries) and entries
            kinds = {od[(r, c)][0] for r in range(2, len(records) + 2) if (r, c) in od}
            print("TYPE", n, c, "number" if number else "date-like" if date else "text", ",".join(sorted(kinds)))
            types[c] = kinds
        for i, rec in enumerate(records):
            for c, text in enumerate(rec, 1):
                got = od.get((i + 2, c))
                if text == "":
                    if got is not None:
                        print("ENTRY", n, i + 2, c, "extra", repr(got))
                    continue
                if got is None:
                    print("ENTRY", n, i + 2, c, "absent", repr(text))
                    continue
                vt, v, _ = got
                if vt == "date":
                    y, m, d = v.split("-")
                    ok = text == f"{m}/{d}/{y[2:]}"
                elif vt == "time":
                    ok = text == v[2:4] + v[5:7]
                elif vt == "float":
                    ok = float(text) == v
                else:
                    ok = v == text or (re.fullmatch(r"[0-9]{4}", text) and v == text[:2] + ":" + text[2:])
                if not ok:
                    print("ENTRY", n, i + 2, c, vt, repr(text), repr(v))
    print("OK")


if __name__ == "__main__":
    {"wp": wp, "ss": ss, "db": db}[sys.argv[1]](sys.argv[2])
