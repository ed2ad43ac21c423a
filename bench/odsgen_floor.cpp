// What libodfgen itself costs for a sheet the size of office_bench.sh's:
// 999 rows of 127 cells, by threes a number, a label and a formula of five
// tokens with its value, each cell given as sheetods gives it (the label's
// paragraph and span styles defined once and named by id), into an
// OdsGenerator whose streams go to a handler that does nothing, on the
// allocator settings the converters use. No file is read and none written:
// the time is the generator's alone.
//
//   odsgen_floor [ROWS]      (999)
#include <cstdlib>
#include <string>

#include <libodfgen/libodfgen.hxx>
#include <librevenge/librevenge.h>

#include "office/odf_package.hpp"

namespace {

using librevenge::RVNGPropertyList;
using librevenge::RVNGPropertyListVector;
using kelvaro::office::put_string;

class Nothing final : public OdfDocumentHandler {
 public:
  void startDocument() override {}
  void endDocument() override {}
  void startElement(const char*, const RVNGPropertyList&) override {}
  void endElement(const char*) override {}
  void characters(const librevenge::RVNGString&) override {}
};

RVNGPropertyList cell_ref(int col, int row) {
  RVNGPropertyList p;
  put_string(p, "librevenge:type", "librevenge-cell");
  p.insert("librevenge:column", col, librevenge::RVNG_GENERIC);
  p.insert("librevenge:row", row, librevenge::RVNG_GENERIC);
  return p;
}

RVNGPropertyList token(const char* type, const char* key, const char* value) {
  RVNGPropertyList p;
  put_string(p, "librevenge:type", type);
  put_string(p, key, value);
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? static_cast<int>(std::strtol(argv[1], nullptr, 10)) : 999;
  constexpr int COLS = 127;
  kelvaro::office::tune_allocator();
  Nothing content, styles;
  {
    OdsGenerator g;
    g.addDocumentHandler(&content, ODF_CONTENT_XML);
    g.addDocumentHandler(&styles, ODF_STYLES_XML);
    g.startDocument(RVNGPropertyList());
    RVNGPropertyList sheet;
    put_string(sheet, "librevenge:sheet-name", "Sheet1");
    RVNGPropertyListVector columns;
    for (int c = 0; c < COLS; ++c) {
      RVNGPropertyList col;
      col.insert("style:column-width", 0.9, librevenge::RVNG_INCH);
      columns.append(col);
    }
    sheet.insert("librevenge:columns", columns);
    g.openSheet(sheet);
    kelvaro::office::CellText text;
    for (int r = 0; r < rows; ++r) {
      RVNGPropertyList row;
      row.insert("librevenge:row", r, librevenge::RVNG_GENERIC);
      g.openSheetRow(row);
      for (int c = 0; c < COLS; ++c) {
        RVNGPropertyList p;
        p.insert("librevenge:column", c, librevenge::RVNG_GENERIC);
        p.insert("librevenge:row", r, librevenge::RVNG_GENERIC);
        put_string(p, "style:cell-protect", "none");
        if (c % 3 == 1) {
          put_string(p, "librevenge:value-type", "string");
          put_string(p, "fo:text-align", "start");
          put_string(p, "style:text-align-source", "fix");
        } else {
          put_string(p, "librevenge:value-type", "float");
          p.insert("librevenge:value", librevenge::RVNGPropertyFactory::newStringProp("1001.25"));
        }
        if (c % 3 == 2) {
          RVNGPropertyListVector f;
          f.append(cell_ref(c - 2, r + 1));
          f.append(token("librevenge-operator", "librevenge:operator", "*"));
          RVNGPropertyList two;
          put_string(two, "librevenge:type", "librevenge-number");
          two.insert("librevenge:number", librevenge::RVNGPropertyFactory::newStringProp("2"));
          f.append(two);
          f.append(token("librevenge-operator", "librevenge:operator", "+"));
          f.append(cell_ref(c, r));
          p.insert("librevenge:formula", f);
        }
        g.openSheetCell(p);
        if (c % 3 == 1) {
          std::string label = std::to_string(r + 1);
          label.insert(0, 1, 'R');
          label += 'C';
          label += std::to_string(c + 1);
          text.put(g, label);
        }
        g.closeSheetCell();
      }
      g.closeSheetRow();
    }
    g.closeSheet();
    g.endDocument();
  }
  return 0;
}
