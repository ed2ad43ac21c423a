// The readers of a sheet: libwps for Lotus 1-2-3, Quattro Pro and Works
// through librevenge's spreadsheet interface, our own XLSX and ODS readers
// (see sheet_model.hpp).
#include <librevenge-stream/librevenge-stream.h>
#include <librevenge/librevenge.h>
// The page is built without libwps (scripts/web_office.sh).
#ifndef KELVARO_WITHOUT_LIBWPS
#include <libwps/libwps.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>

#include "office/into/sheet_model.hpp"
#include "office/into/units.hpp"
#include "office/into/xml.hpp"
#include "office/into/zip.hpp"

namespace kelvaro::office {
namespace {

using librevenge::RVNGPropertyList;

constexpr int MAX_REPEAT = 1024;  // a repeated row or column written out at most so often
constexpr std::size_t MAX_CELLS = 1u << 20;

std::string str(const RVNGPropertyList& p, const char* key) {
  const librevenge::RVNGProperty* v = p[key];
  return v ? std::string(v->getStr().cstr()) : std::string();
}

// Days since 1899-12-30 (the serial of the 1900 system) as a date.
void serial_date(double serial, SheetCell& c) {
  // Days from 1970-01-01, then the civil date of them (Hinnant's algorithm).
  const long z = std::lround(std::floor(std::clamp(serial, -1e6, 3e6))) - 25569 + 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long doe = z - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  c.year = static_cast<int>(yoe + era * 400 + (c.month <= 2));
}

// The serial of a date: days since 1899-12-30.
double date_serial(int y, int m, int d) {
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<double>(era * 146097 + doe - 719468 + 25569);
}

// ---- libwps --------------------------------------------------------------------

class WpsSheet : public librevenge::RVNGSpreadsheetInterface {
 public:
  explicit WpsSheet(Sheet& s) : s_(s) {}
  void setDocumentMetaData(const RVNGPropertyList&) override {}
  void startDocument(const RVNGPropertyList&) override {}
  void endDocument() override {}
  void definePageStyle(const RVNGPropertyList&) override {}
  void defineEmbeddedFont(const RVNGPropertyList&) override {}
  void openPageSpan(const RVNGPropertyList&) override {}
  void closePageSpan() override {}
  void openHeader(const RVNGPropertyList&) override {}
  void closeHeader() override {}
  void openFooter(const RVNGPropertyList&) override {}
  void closeFooter() override {}
  void defineSheetNumberingStyle(const RVNGPropertyList& p) override {
    Style st;
    const std::string t = str(p, "librevenge:value-type");
    if (t == "percentage") st.format = NumFormat::PERCENT;
    else if (t == "currency") st.format = NumFormat::CURRENCY;
    else if (t == "number" && p["number:decimal-places"]) st.format = p["number:grouping"] ? NumFormat::COMMA : NumFormat::FIXED;
    if (p["number:decimal-places"]) st.decimals = static_cast<std::uint8_t>(std::clamp(p["number:decimal-places"]->getInt(), 0, 7));
    styles_[str(p, "librevenge:name")] = st;
  }
  void openSheet(const RVNGPropertyList& p) override {
    if (++sheets_ > 1) {
      s_.more_sheets = true;
      return;
    }
    if (const librevenge::RVNGPropertyListVector* cols = p.child("librevenge:columns")) {
      for (unsigned long i = 0; i < cols->count(); ++i) {
        const RVNGPropertyList& c = (*cols)[i];
        double w = 0.9;
        if (const librevenge::RVNGProperty* cw = c["style:column-width"]) w = inches(*cw);
        int rep = c["table:number-columns-repeated"] ? c["table:number-columns-repeated"]->getInt() : 1;
        rep = std::clamp(rep, 1, MAX_REPEAT);
        // libwps gives a Lotus column 8 points a character.
        for (int k = 0; k < rep && s_.widths.size() < 256; ++k) s_.widths.push_back(w * 72 / 8);
      }
    }
  }
  void closeSheet() override {}
  void openSheetRow(const RVNGPropertyList&) override {}
  void closeSheetRow() override {}
  void openSheetCell(const RVNGPropertyList& p) override {
    in_cell_ = false;
    if (sheets_ != 1 || s_.cells.size() >= MAX_CELLS) return;
    SheetCell c;
    c.col = p["librevenge:column"] ? p["librevenge:column"]->getInt() : 0;
    c.row = p["librevenge:row"] ? p["librevenge:row"]->getInt() : 0;
    const std::string type = str(p, "librevenge:value-type");
    if (const auto it = styles_.find(str(p, "librevenge:numbering-name")); it != styles_.end()) {
      c.format = it->second.format;
      c.decimals = it->second.decimals;
    }
    const std::string align = str(p, "fo:text-align");
    c.align = align == "center" ? 4 : align == "end" || align == "right" ? 3 : align == "start" || align == "left" ? 2 : 0;
    if (type == "date" && p["librevenge:year"]) {
      c.kind = SheetCell::Kind::DATE;
      c.year = p["librevenge:year"]->getInt();
      c.month = p["librevenge:month"] ? p["librevenge:month"]->getInt() : 1;
      c.day = p["librevenge:day"] ? p["librevenge:day"]->getInt() : 1;
      c.value = date_serial(c.year, c.month, c.day);
    } else if (type.empty() || type == "string" || type == "text") {
      c.kind = SheetCell::Kind::TEXT;
    } else {
      c.kind = SheetCell::Kind::NUMBER;
      c.has_value = p["librevenge:value"] != nullptr;
      if (c.has_value) c.value = p["librevenge:value"]->getDouble();
      if (type == "boolean" && !c.has_value) c.value = str(p, "librevenge:value") == "true";
    }
    if (const librevenge::RVNGPropertyListVector* f = p.child("librevenge:formula")) {
      c.has_formula = true;
      c.formula = tokens(*f);
      if (c.kind == SheetCell::Kind::TEXT) c.formula_text = true;
    }
    s_.cells.push_back(std::move(c));
    in_cell_ = true;
  }
  void closeSheetCell() override {
    // A cell that got neither a value nor text holds nothing.
    if (in_cell_ && !s_.cells.empty()) {
      const SheetCell& c = s_.cells.back();
      if (c.kind == SheetCell::Kind::TEXT && c.text.empty() && !c.has_formula) s_.cells.pop_back();
    }
    in_cell_ = false;
  }
  void defineChartStyle(const RVNGPropertyList&) override {}
  void openChart(const RVNGPropertyList&) override {}
  void closeChart() override {}
  void openChartTextObject(const RVNGPropertyList&) override {}
  void closeChartTextObject() override {}
  void openChartPlotArea(const RVNGPropertyList&) override {}
  void closeChartPlotArea() override {}
  void insertChartAxis(const RVNGPropertyList&) override {}
  void openChartSerie(const RVNGPropertyList&) override {}
  void closeChartSerie() override {}
  void defineParagraphStyle(const RVNGPropertyList&) override {}
  void openParagraph(const RVNGPropertyList&) override {
    if (in_cell_ && !s_.cells.back().text.empty()) s_.cells.back().text += ' ';
  }
  void closeParagraph() override {}
  void defineCharacterStyle(const RVNGPropertyList&) override {}
  void openSpan(const RVNGPropertyList&) override {}
  void closeSpan() override {}
  void openLink(const RVNGPropertyList&) override {}
  void closeLink() override {}
  void defineSectionStyle(const RVNGPropertyList&) override {}
  void openSection(const RVNGPropertyList&) override {}
  void closeSection() override {}
  void insertTab() override { add(" "); }
  void insertSpace() override { add(" "); }
  void insertText(const librevenge::RVNGString& t) override { add(t.cstr()); }
  void insertLineBreak() override { add(" "); }
  void insertField(const RVNGPropertyList&) override {}
  void openOrderedListLevel(const RVNGPropertyList&) override {}
  void openUnorderedListLevel(const RVNGPropertyList&) override {}
  void closeOrderedListLevel() override {}
  void closeUnorderedListLevel() override {}
  void openListElement(const RVNGPropertyList&) override {}
  void closeListElement() override {}
  void openFootnote(const RVNGPropertyList&) override {}
  void closeFootnote() override {}
  void openComment(const RVNGPropertyList&) override { ++comment_; }
  void closeComment() override {
    if (comment_ > 0) --comment_;
  }
  void openFrame(const RVNGPropertyList&) override {}
  void closeFrame() override {}
  void insertBinaryObject(const RVNGPropertyList&) override {}
  void openTextBox(const RVNGPropertyList&) override {}
  void closeTextBox() override {}
  void openTable(const RVNGPropertyList&) override {}
  void openTableRow(const RVNGPropertyList&) override {}
  void closeTableRow() override {}
  void openTableCell(const RVNGPropertyList&) override {}
  void closeTableCell() override {}
  void insertCoveredTableCell(const RVNGPropertyList&) override {}
  void closeTable() override {}
  void openGroup(const RVNGPropertyList&) override {}
  void closeGroup() override {}
  void defineGraphicStyle(const RVNGPropertyList&) override {}
  void drawRectangle(const RVNGPropertyList&) override {}
  void drawEllipse(const RVNGPropertyList&) override {}
  void drawPolygon(const RVNGPropertyList&) override {}
  void drawPolyline(const RVNGPropertyList&) override {}
  void drawPath(const RVNGPropertyList&) override {}
  void drawConnector(const RVNGPropertyList&) override {}
  void insertEquation(const RVNGPropertyList&) override {}

 private:
  struct Style {
    NumFormat format = NumFormat::GENERAL;
    std::uint8_t decimals = 0;
  };
  void add(const char* t) {
    if (in_cell_ && comment_ == 0 && s_.cells.back().text.size() < 4096) s_.cells.back().text += t;
  }
  static std::vector<FToken> tokens(const librevenge::RVNGPropertyListVector& v) {
    std::vector<FToken> out;
    for (unsigned long i = 0; i < v.count() && i < 4096; ++i) {
      const RVNGPropertyList& t = v[i];
      const std::string type = str(t, "librevenge:type");
      FToken f;
      if (t["librevenge:sheet-name"] || t["librevenge:start-sheet-name"]) return {unknown_token()};
      if (type == "librevenge-number") {
        f.kind = FToken::Kind::NUMBER;
        f.number = t["librevenge:number"] ? t["librevenge:number"]->getDouble() : 0;
      } else if (type == "librevenge-cell") {
        f.kind = FToken::Kind::REF;
        f.col = t["librevenge:column"] ? t["librevenge:column"]->getInt() : 0;
        f.row = t["librevenge:row"] ? t["librevenge:row"]->getInt() : 0;
      } else if (type == "librevenge-cells") {
        f.kind = FToken::Kind::RANGE;
        f.col = t["librevenge:start-column"] ? t["librevenge:start-column"]->getInt() : 0;
        f.row = t["librevenge:start-row"] ? t["librevenge:start-row"]->getInt() : 0;
        f.col2 = t["librevenge:end-column"] ? t["librevenge:end-column"]->getInt() : 0;
        f.row2 = t["librevenge:end-row"] ? t["librevenge:end-row"]->getInt() : 0;
      } else if (type == "librevenge-function") {
        f.kind = FToken::Kind::FUNCTION;
        f.text = str(t, "librevenge:function");
        for (char& c : f.text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      } else if (type == "librevenge-operator") {
        const std::string o = str(t, "librevenge:operator");
        if (o == "(") f.kind = FToken::Kind::OPEN;
        else if (o == ")") f.kind = FToken::Kind::CLOSE;
        else if (o == ";" || o == ",") f.kind = FToken::Kind::SEP;
        else {
          f.kind = FToken::Kind::OP;
          f.text = o;
        }
      } else if (type == "librevenge-text") {
        f.kind = FToken::Kind::TEXT;
      }
      out.push_back(f);
    }
    return out;
  }

  Sheet& s_;
  std::map<std::string, Style> styles_;
  int sheets_ = 0;
  bool in_cell_ = false;
  int comment_ = 0;
};

// ---- XLSX ----------------------------------------------------------------------

// "B12" -> column 1, row 11.
bool a1(std::string_view r, int& col, int& row) {
  std::size_t i = 0;
  int c = 0;
  while (i < r.size() && std::isalpha(static_cast<unsigned char>(r[i])) && i < 4) c = c * 26 + (std::toupper(r[i++]) - 'A' + 1);
  long n = 0;
  while (i < r.size() && std::isdigit(static_cast<unsigned char>(r[i])) && n < 10'000'000) n = n * 10 + (r[i++] - '0');
  if (c == 0 || n == 0 || i != r.size()) return false;
  col = c - 1;
  row = static_cast<int>(n - 1);
  return true;
}

std::string all_text(const XNode& n, const char* tag) {
  std::string out;
  for (const XNode& k : n.kids) {
    if (k.name.empty()) continue;
    if (k.name == tag) {
      for (const XNode& t : k.kids) out += t.text;
    } else if (k.name != "rPh") {
      out += all_text(k, tag);
    }
  }
  return out;
}

struct XlsxFormat {
  NumFormat format = NumFormat::GENERAL;
  std::uint8_t decimals = 0;
  bool date = false;
};

XlsxFormat format_of_code(int id, const std::string& code) {
  XlsxFormat f;
  switch (id) {
    case 0: return f;
    case 1: f.format = NumFormat::FIXED; return f;
    case 2: f.format = NumFormat::FIXED; f.decimals = 2; return f;
    case 3: f.format = NumFormat::COMMA; return f;
    case 4: f.format = NumFormat::COMMA; f.decimals = 2; return f;
    case 5: case 6: f.format = NumFormat::CURRENCY; return f;
    case 7: case 8: f.format = NumFormat::CURRENCY; f.decimals = 2; return f;
    case 9: f.format = NumFormat::PERCENT; return f;
    case 10: f.format = NumFormat::PERCENT; f.decimals = 2; return f;
    default: break;
  }
  if ((id >= 14 && id <= 22) || (id >= 45 && id <= 47)) {
    f.date = true;
    return f;
  }
  if (code.empty()) return f;
  const std::string c = code.substr(0, code.find(';'));
  const std::size_t dot = c.find('.');
  if (dot != std::string::npos) {
    std::size_t k = dot + 1;
    while (k < c.size() && (c[k] == '0' || c[k] == '#')) ++k;
    f.decimals = static_cast<std::uint8_t>(std::min<std::size_t>(k - dot - 1, 7));
  }
  bool quoted = false, datey = false;
  for (const char ch : c) {
    if (ch == '"') quoted = !quoted;
    else if (!quoted && (ch == 'y' || ch == 'd' || ch == 'm' || ch == 'Y' || ch == 'D')) datey = true;
  }
  if (c.find('%') != std::string::npos) f.format = NumFormat::PERCENT;
  else if (c.find('$') != std::string::npos || c.find("\xE2\x82\xAC") != std::string::npos) f.format = NumFormat::CURRENCY;
  else if (datey) f.date = true;
  else if (c.find(',') != std::string::npos) f.format = NumFormat::COMMA;
  else if (c.find('0') != std::string::npos) f.format = NumFormat::FIXED;
  return f;
}


}  // namespace

bool read_xlsx(const Zip& z, Sheet& s, std::string& why) {
  XNode workbook, rels, shared, styles;
  if (!load_part(z, "xl/workbook.xml", workbook, why, true)) return false;
  if (!load_part(z, "xl/_rels/workbook.xml.rels", rels, why, false)) return false;
  if (!load_part(z, "xl/sharedStrings.xml", shared, why, false)) return false;
  if (!load_part(z, "xl/styles.xml", styles, why, false)) return false;
  // The first sheet, through its relationship.
  std::string first_id;
  int sheets = 0;
  if (const XNode* wb = workbook.child("workbook"))
    if (const XNode* ss = wb->child("sheets"))
      for (const XNode& sh : ss->kids)
        if (sh.name == "sheet" && sheets++ == 0) first_id = std::string(sh.get("r:id"));
  s.more_sheets = sheets > 1;
  std::string target = "worksheets/sheet1.xml";
  if (const XNode* rs = rels.child("Relationships"))
    for (const XNode& r : rs->kids)
      if (r.name == "Relationship" && r.get("Id") == first_id) target = std::string(r.get("Target"));
  if (target.rfind("/xl/", 0) == 0) target.erase(0, 1);
  else target = "xl/" + target;
  XNode sheet;
  if (!load_part(z, target, sheet, why, true)) return false;
  std::vector<std::string> strings;
  if (const XNode* sst = shared.child("sst"))
    for (const XNode& si : sst->kids)
      if (si.name == "si") strings.push_back(all_text(si, "t"));
  std::map<int, std::string> codes;
  std::vector<XlsxFormat> xfs;
  if (const XNode* ss = styles.child("styleSheet")) {
    if (const XNode* nf = ss->child("numFmts"))
      for (const XNode& f : nf->kids)
        if (f.name == "numFmt") codes[std::atoi(std::string(f.get("numFmtId")).c_str())] = std::string(f.get("formatCode"));
    if (const XNode* cx = ss->child("cellXfs"))
      for (const XNode& x : cx->kids)
        if (x.name == "xf") {
          const int id = std::atoi(std::string(x.get("numFmtId")).c_str());
          XlsxFormat f = format_of_code(id, codes.count(id) ? codes[id] : std::string());
          xfs.push_back(f);
        }
  }
  const XNode* ws = sheet.child("worksheet");
  if (!ws) {
    why = target + " holds no worksheet";
    return false;
  }
  if (const XNode* cols = ws->child("cols"))
    for (const XNode& c : cols->kids) {
      if (c.name != "col") continue;
      const int lo = std::atoi(std::string(c.get("min")).c_str()), hi = std::atoi(std::string(c.get("max")).c_str());
      const double w = std::atof(std::string(c.get("width")).c_str());
      for (int k = std::max(lo, 1); k <= hi && k <= 256; ++k) {
        if (s.widths.size() < static_cast<std::size_t>(k)) s.widths.resize(static_cast<std::size_t>(k), 0);
        s.widths[static_cast<std::size_t>(k - 1)] = w;
      }
    }
  const XNode* data = ws->child("sheetData");
  if (!data) return true;
  for (const XNode& r : data->kids) {
    if (r.name != "row") continue;
    for (const XNode& x : r.kids) {
      if (x.name != "c" || s.cells.size() >= MAX_CELLS) continue;
      SheetCell c;
      if (!a1(x.get("r"), c.col, c.row)) continue;
      const std::string_view t = x.get("t");
      const XNode* v = x.child("v");
      std::string value;
      if (v)
        for (const XNode& k : v->kids) value += k.text;
      const std::size_t xf = static_cast<std::size_t>(std::atoi(std::string(x.get("s")).c_str()));
      const XlsxFormat f = xf < xfs.size() ? xfs[xf] : XlsxFormat{};
      c.format = f.format;
      c.decimals = f.decimals;
      if (const XNode* fx = x.child("f")) {
        std::string text;
        for (const XNode& k : fx->kids) text += k.text;
        if (!text.empty()) {
          c.has_formula = true;
          c.formula = tokens_of(text);
        }
      }
      if (t == "s") {
        c.kind = SheetCell::Kind::TEXT;
        const std::size_t i = static_cast<std::size_t>(std::atol(value.c_str()));
        if (i < strings.size()) c.text = strings[i];
      } else if (t == "inlineStr") {
        c.kind = SheetCell::Kind::TEXT;
        c.text = all_text(x, "t");
      } else if (t == "str" || t == "e") {
        c.kind = SheetCell::Kind::TEXT;
        c.text = value;
        c.formula_text = c.has_formula;
      } else if (t == "b") {
        c.value = value == "1";
      } else {
        if (value.empty() && !c.has_formula) continue;
        c.has_value = !value.empty();
        c.value = std::atof(value.c_str());
        if (f.date && !c.has_formula) {
          c.kind = SheetCell::Kind::DATE;
          serial_date(c.value, c);
        }
      }
      s.cells.push_back(std::move(c));
    }
  }
  return true;
}

// ---- ODS -------------------------------------------------------------------------

namespace {

struct OdsStyles {
  std::map<std::string, std::string> data_style;  // cell style -> data style
  std::map<std::string, XlsxFormat> formats;      // data style -> format
  std::map<std::string, double> column_widths;    // column style -> inches
  std::map<std::string, std::uint8_t> align;      // cell style -> alignment code

  void read(const XNode* holder) {
    if (!holder) return;
    for (const XNode& s : holder->kids) {
      const std::string name(s.get("style:name"));
      if (s.name == "style:style") {
        if (s.attr("style:data-style-name")) data_style[name] = std::string(s.get("style:data-style-name"));
        if (const XNode* cp = s.child("style:table-column-properties"))
          if (cp->attr("style:column-width")) column_widths[name] = odf_inches(cp->get("style:column-width"));
        if (const XNode* pp = s.child("style:paragraph-properties")) {
          const std::string_view a = pp->get("fo:text-align");
          if (a == "center") align[name] = 4;
          else if (a == "end" || a == "right") align[name] = 3;
          else if (a == "start" || a == "left") align[name] = 2;
        }
      } else if (s.name == "number:number-style" || s.name == "number:percentage-style" ||
                 s.name == "number:currency-style") {
        XlsxFormat f;
        f.format = s.name == "number:percentage-style" ? NumFormat::PERCENT
                   : s.name == "number:currency-style" ? NumFormat::CURRENCY
                                                        : NumFormat::FIXED;
        if (const XNode* n = s.child("number:number")) {
          f.decimals = static_cast<std::uint8_t>(std::clamp(std::atoi(std::string(n->get("number:decimal-places")).c_str()), 0, 7));
          if (f.format == NumFormat::FIXED && n->get("number:grouping") == "true") f.format = NumFormat::COMMA;
        } else if (f.format == NumFormat::FIXED) {
          f.format = NumFormat::GENERAL;
        }
        formats[name] = f;
      }
    }
  }
};

std::string cell_text(const XNode& cell) {
  std::string out;
  bool first = true;
  const auto walk = [&](const XNode& n, auto&& self) -> void {
    for (const XNode& k : n.kids) {
      if (k.name.empty()) out += k.text;
      else if (k.name == "text:s") out.append(static_cast<std::size_t>(std::clamp(std::atoi(std::string(k.get("text:c")).c_str()), 1, 100)), ' ');
      else if (k.name == "text:tab" || k.name == "text:line-break") out += ' ';
      else if (k.name != "office:annotation") self(k, self);
    }
  };
  for (const XNode& p : cell.kids) {
    if (p.name != "text:p") continue;
    if (!first) out += ' ';
    first = false;
    walk(p, walk);
  }
  return out;
}

}  // namespace

bool read_ods(const Zip& z, Sheet& s, std::string& why) {
  XNode content, styles;
  if (!load_part(z, "content.xml", content, why, true)) return false;
  if (!load_part(z, "styles.xml", styles, why, false)) return false;
  OdsStyles st;
  if (const XNode* sr = styles.child("office:document-styles")) {
    st.read(sr->child("office:styles"));
    st.read(sr->child("office:automatic-styles"));
  }
  const XNode* root = content.child("office:document-content");
  if (!root) {
    why = "content.xml holds no document";
    return false;
  }
  st.read(root->child("office:automatic-styles"));
  const XNode* body = root->child("office:body");
  const XNode* sheet = body ? body->child("office:spreadsheet") : nullptr;
  if (!sheet) {
    why = "content.xml holds no spreadsheet";
    return false;
  }
  const XNode* table = nullptr;
  for (const XNode& t : sheet->kids)
    if (t.name == "table:table") {
      if (table) s.more_sheets = true;
      else table = &t;
    }
  if (!table) return true;
  int row = 0;
  const auto rows = [&](const XNode& holder, auto&& self) -> void {
    for (const XNode& r : holder.kids) {
      if (r.name == "table:table-column") {
        const int rep = std::clamp(std::atoi(std::string(r.get("table:number-columns-repeated")).c_str()), 1, MAX_REPEAT);
        const auto it = st.column_widths.find(std::string(r.get("table:style-name")));
        for (int k = 0; k < rep && s.widths.size() < 256; ++k) s.widths.push_back(it == st.column_widths.end() ? 0 : it->second * 10);
      } else if (r.name == "table:table-columns" || r.name == "table:table-header-columns" ||
                 r.name == "table:table-column-group" || r.name == "table:table-header-rows" ||
                 r.name == "table:table-rows" || r.name == "table:table-row-group") {
        self(r, self);
      } else if (r.name == "table:table-row") {
        int rep = std::clamp(std::atoi(std::string(r.get("table:number-rows-repeated")).c_str()), 1, 1 << 20);
        bool any = false;
        for (const XNode& c : r.kids) any = any || (c.name == "table:table-cell" && (c.attr("office:value-type") || !c.kids.empty()));
        if (!any) {  // empty rows repeated to the sheet's end are only blank space
          row += rep;
          continue;
        }
        rep = std::min(rep, MAX_REPEAT);
        for (int k = 0; k < rep; ++k, ++row) {
          int col = 0;
          for (const XNode& c : r.kids) {
            if (c.name != "table:table-cell" && c.name != "table:covered-table-cell") continue;
            const int crep = std::clamp(std::atoi(std::string(c.get("table:number-columns-repeated")).c_str()), 1, 1 << 14);
            const std::string_view type = c.get("office:value-type");
            // A formula whose text result is empty still holds its formula.
            if (c.name == "table:covered-table-cell" || (type.empty() && c.kids.empty() && !c.attr("table:formula"))) {
              col += crep;
              continue;
            }
            for (int m = 0; m < std::min(crep, MAX_REPEAT) && s.cells.size() < MAX_CELLS; ++m) {
              SheetCell cell;
              cell.col = col + m;
              cell.row = row;
              const std::string style(c.get("table:style-name"));
              if (const auto a = st.align.find(style); a != st.align.end()) cell.align = a->second;
              if (const auto d = st.data_style.find(style); d != st.data_style.end())
                if (const auto f = st.formats.find(d->second); f != st.formats.end()) {
                  cell.format = f->second.format;
                  cell.decimals = f->second.decimals;
                }
              if (c.attr("table:formula")) {
                cell.has_formula = true;
                cell.formula = tokens_of(std::string(c.get("table:formula")));
              }
              if (type == "float" || type == "percentage" || type == "currency") {
                cell.value = std::atof(std::string(c.get("office:value")).c_str());
                if (type == "percentage" && cell.format == NumFormat::GENERAL) cell.format = NumFormat::PERCENT;
              } else if (type == "boolean") {
                cell.value = c.get("office:boolean-value") == "true";
              } else if (type == "date") {
                const std::string d(c.get("office:date-value"));
                cell.kind = SheetCell::Kind::DATE;
                if (std::sscanf(d.c_str(), "%d-%d-%d", &cell.year, &cell.month, &cell.day) == 3) {
                  cell.value = date_serial(cell.year, cell.month, cell.day);
                } else {
                  cell.kind = SheetCell::Kind::TEXT;
                  cell.text = cell_text(c);
                }
              } else if (int h = 0, m = 0; type == "time" &&
                         std::sscanf(std::string(c.get("office:time-value")).c_str(), "PT%dH%dM", &h, &m) == 2 &&
                         h >= 0 && h < 24 && m >= 0 && m < 60) {
                // A time of day: the fraction of the day, as the sheet computes with it.
                cell.kind = SheetCell::Kind::TIME;
                cell.hour = h, cell.minute = m;
                cell.value = (h * 60 + m) / 1440.0;
              } else if (type.empty() && cell.has_formula && c.kids.empty()) {
                cell.has_value = false;  // a formula with no result kept
              } else {
                cell.kind = SheetCell::Kind::TEXT;
                cell.text = cell_text(c);
                cell.formula_text = cell.has_formula;
              }
              s.cells.push_back(std::move(cell));
            }
            col += crep;
          }
        }
      }
    }
  };
  rows(*table, rows);
  return true;
}

SheetOutcome read_sheet(std::span<const std::uint8_t> b, Sheet& s) {
  SheetOutcome o;
  try {
    const ZipKind k = zip_kind(b);
    if (k == ZipKind::XLSX || k == ZipKind::ODS) {
      o.source = k == ZipKind::XLSX ? SheetSource::XLSX : SheetSource::ODS;
      Zip z;
      o.ok = z.open(b, o.reason) && (k == ZipKind::XLSX ? read_xlsx(z, s, o.reason) : read_ods(z, s, o.reason));
      return o;
    }
    if (k != ZipKind::NONE || b.empty() || b.size() > 0xFFFFFFFFu) return o;
#ifdef KELVARO_WITHOUT_LIBWPS
    // The host sends the sheets libwps reads here, and zip packages.
    o.source = SheetSource::LIBWPS;
    o.left_out = true;
    return o;
#else
    librevenge::RVNGStringStream in(b.data(), static_cast<unsigned>(b.size()));
    libwps::WPSKind kind = libwps::WPS_TEXT;
    libwps::WPSCreator creator = libwps::WPS_MSWORKS;
    bool charset = false;
    if (libwps::WPSDocument::isFileFormatSupported(&in, kind, creator, charset) != libwps::WPS_CONFIDENCE_EXCELLENT ||
        kind != libwps::WPS_SPREADSHEET)
      return o;
    o.source = SheetSource::LIBWPS;
    WpsSheet w(s);
    const libwps::WPSResult r = libwps::WPSDocument::parse(&in, &w);
    o.ok = r == libwps::WPS_OK;
    if (!o.ok) o.reason = r == libwps::WPS_ENCRYPTION_ERROR ? "libwps: the file is encrypted"
                          : r == libwps::WPS_PARSE_ERROR    ? "libwps: the file is damaged (parse error)"
                          : r == libwps::WPS_OLE_ERROR      ? "libwps: the OLE container is damaged"
                                                             : "libwps: the file could not be read";
#endif
  } catch (const std::bad_alloc&) {
    o.ok = false;
    o.reason = "the reader ran out of memory";
  } catch (...) {
    o.ok = false;
    o.reason = "the reader failed";
  }
  return o;
}

}  // namespace kelvaro::office
