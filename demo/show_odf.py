"""The text of OpenDocument files as odfpy reads them: a document's
paragraphs, a spreadsheet's rows (cells by tabs, a date as its value)."""
import sys

from odf import opendocument, teletype
from odf.namespaces import OFFICENS
from odf.table import Table, TableCell, TableRow
from odf.text import P

for path in sys.argv[1:]:
    doc = opendocument.load(path)
    print(path)
    if path.endswith(".odt"):
        for p in doc.text.getElementsByType(P):
            print("  " + teletype.extractText(p))
        continue
    for table in doc.spreadsheet.getElementsByType(Table):
        for row in table.getElementsByType(TableRow):
            cells = []
            for cell in row.getElementsByType(TableCell):
                value = (cell.getAttrNS(OFFICENS, "date-value") or cell.getAttrNS(OFFICENS, "time-value")
                         or cell.getAttrNS(OFFICENS, "value"))
                text = " ".join(teletype.extractText(p) for p in cell.getElementsByType(P))
                cells.append(value or text)
            if any(cells):
                print("  " + "\t".join(cells).rstrip())
