// BASEODS: AppleWorks data-base file to OpenDocument spreadsheet (.ods).
//
// Usage (started by the KELVARO host):  baseods IN OUT /$seg:off [/D[log]]
//
// One sheet: the category names as its first row, frozen, then one row per
// record (null records are discarded, as BASEOUT discards them), through
// the data-base reader ROWSOUT and BASEOUT share. Each category's column
// takes one type for all its entries:
//   date     every entry a date entry naming a day of the calendar
//   time     every entry a time entry
//   number   every entry a plain number with no leading zero (a ZIP code
//            such as 02134 keeps its zero as text)
//   text     anything else; a date entry then reads MM/DD/YY, a time HH:MM
// Empty entries do not count. A column is as wide as the file's layout
// gives its category.
//
// Damaged input: the header is checked as ROWSOUT checks it; a record cut by
// the end of the file gives its whole entries, the sheet of what was read is
// written, and then the run ends with "E-O-F before all records read.".
#include "office/baseods.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <libodfgen/libodfgen.hxx>
#include <librevenge/librevenge.h>

#include "base/awdb.hpp"
#include "framework/framework.hpp"
#include "office/odf_package.hpp"

namespace kelvaro::baseods {
namespace {

namespace db = base::awdb;
using db::RD;
using librevenge::RVNG_GENERIC;
using librevenge::RVNG_INCH;
using librevenge::RVNGPropertyList;
using librevenge::RVNGPropertyListVector;

inline constexpr double COLUMN_INCH = 0.1;  // inches per character of a column
inline constexpr std::string_view SHEET = "Sheet1";

enum class Type : std::uint8_t { DATE, TIME, NUMBER, TEXT };

struct Entry {
  db::Kind kind = db::Kind::TEXT;
  std::string text;  // the text, or the date's YYMMDD digits, or HHMM
};

struct State {
  std::vector<std::string> names;
  std::vector<std::uint8_t> widths;
  std::vector<std::vector<Entry>> rows;
  std::uint16_t nulls = 0;
};

std::unique_ptr<State> S;

// ---- Kinds of entries -------------------------------------------------------------

bool is_plain_number(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  const std::size_t digits_from = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  const std::size_t whole = i - digits_from;
  if (whole > 1 && s[digits_from] == '0') return false;  // a leading zero is the entry's own
  std::size_t fraction = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    const std::size_t from = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    fraction = i - from;
  }
  return i == s.size() && whole + fraction > 0 && whole + fraction <= 15;
}

struct Ymd {
  int year, month, day;
};

Ymd date_of(const Entry& e) {
  const auto d = [&](std::size_t k) { return e.text[k] - '0'; };
  return {1900 + d(0) * 10 + d(1), d(2) * 10 + d(3), d(4) * 10 + d(5)};
}

bool is_calendar_date(const Entry& e) {
  if (e.text.size() != 6 || !std::all_of(e.text.begin(), e.text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  const Ymd x = date_of(e);
  static constexpr std::array<int, 12> DAYS{31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (x.month < 1 || x.month > 12 || x.day < 1) return false;
  const bool leap = (x.year % 4 == 0 && x.year % 100 != 0) || x.year % 400 == 0;
  return x.day <= (x.month == 2 && !leap ? 28 : DAYS[static_cast<std::size_t>(x.month - 1)]);
}

bool is_clock_time(const Entry& e) {
  if (e.text.size() != 4 || !std::all_of(e.text.begin(), e.text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  return (e.text[0] - '0') * 10 + (e.text[1] - '0') < 24 && (e.text[2] - '0') * 10 + (e.text[3] - '0') < 60;
}

Type column_type(std::size_t c) {
  bool any = false, dates = true, times = true, numbers = true;
  for (const auto& row : S->rows) {
    if (c >= row.size()) continue;
    const Entry& e = row[c];
    if (e.kind == db::Kind::TEXT && e.text.empty()) continue;
    any = true;
    dates = dates && e.kind == db::Kind::DATE && is_calendar_date(e);
    times = times && e.kind == db::Kind::TIME && is_clock_time(e);
    numbers = numbers && e.kind == db::Kind::TEXT && is_plain_number(e.text);
  }
  if (!any) return Type::TEXT;
  return dates ? Type::DATE : times ? Type::TIME : numbers ? Type::NUMBER : Type::TEXT;
}

// ---- Reading --------------------------------------------------------------------------

void read_names() {
  for (std::uint8_t i = 0; i < RD.A_N_CAT; ++i) {
    std::array<std::uint8_t, db::NAME_SLOT> slot{};
    db::copy_name_slot(i, slot);
    const std::size_t n = std::min<std::size_t>(slot[0], db::MAX_NAME);
    S->names.push_back(office::plain(std::string_view(reinterpret_cast<const char*>(slot.data()) + 1, n)));
    S->widths.push_back(fw::window_byte(db::HDR_COL_WIDTH + i));
  }
}

Entry entry_of() {
  Entry e;
  e.kind = db::entry_kind(RD.ENTRY);
  switch (e.kind) {
    case db::Kind::DATE: {
      const db::DateText d = db::decode_date(RD.ENTRY);
      // A damaged entry may hold any bytes where the digits belong.
      e.text = office::plain(std::string{d.year[0], d.year[1], d.month[0], d.month[1], d.day[0], d.day[1]});
      break;
    }
    case db::Kind::TIME: {
      const db::TimeText t = db::decode_time(RD.ENTRY);
      e.text = office::plain(std::string{t.hour[0], t.hour[1], t.minute[0], t.minute[1]});
      break;
    }
    case db::Kind::TEXT: e.text = office::plain(db::PD_STR(RD.ENTRY)); break;
  }
  return e;
}

// The records up to the end, or to the one the end of the file cuts; true
// when the file was cut.
bool read_records() {
  db::reset_rec_ptr();
  db::NEXT_REC();
  for (std::uint16_t r = 0; r < RD.N_RECS; ++r) {
    db::NEXT_REC();
    if (db::is_null_rec()) {
      ++S->nulls;
    } else {
      std::vector<Entry> row(RD.A_N_CAT);
      db::begin_walk();
      while (db::walking()) {
        if (db::at_entry()) {
          db::take_entry();
          if (RD.A_I_FLD < row.size()) row[RD.A_I_FLD] = entry_of();
        }
        db::step_item();
      }
      S->rows.push_back(std::move(row));
    }
    if (RD.CUT) return true;
  }
  return false;
}

// ---- Writing -----------------------------------------------------------------------------

void define_styles(librevenge::RVNGSpreadsheetInterface& g) {
  const auto part = [](const char* type, const char* text = nullptr) {
    RVNGPropertyList p;
    office::put_string(p, "librevenge:value-type", type);
    if (text) office::put_string(p, "librevenge:text", text);
    else office::put_string(p, "number:style", "long");
    return p;
  };
  RVNGPropertyList date;
  office::put_string(date, "librevenge:name", "Date");
  office::put_string(date, "librevenge:value-type", "date");
  RVNGPropertyListVector dparts;
  for (const RVNGPropertyList& p : {part("month"), part("text", "/"), part("day"), part("text", "/"), part("year")})
    dparts.append(p);
  date.insert("librevenge:format", dparts);
  g.defineSheetNumberingStyle(date);
  RVNGPropertyList time;
  office::put_string(time, "librevenge:name", "Time");
  office::put_string(time, "librevenge:value-type", "time");
  RVNGPropertyListVector tparts;
  for (const RVNGPropertyList& p : {part("hours"), part("text", ":"), part("minutes")}) tparts.append(p);
  time.insert("librevenge:format", tparts);
  g.defineSheetNumberingStyle(time);
}

// An entry as text: dates MM/DD/YY and times HH:MM, as the other writers
// put them.
std::string shown(const Entry& e) {
  switch (e.kind) {
    case db::Kind::DATE:
      return e.text.size() == 6 ? e.text.substr(2, 2) + "/" + e.text.substr(4, 2) + "/" + e.text.substr(0, 2) : e.text;
    case db::Kind::TIME: return e.text.size() == 4 ? e.text.substr(0, 2) + ":" + e.text.substr(2, 2) : e.text;
    case db::Kind::TEXT: break;
  }
  return e.text;
}

void put_cell(librevenge::RVNGSpreadsheetInterface& g, office::CellText& text, const Entry& e, Type type, std::size_t col,
              std::size_t row) {
  if (e.kind == db::Kind::TEXT && e.text.empty()) return;
  RVNGPropertyList p;
  p.insert("librevenge:column", static_cast<int>(col), RVNG_GENERIC);
  p.insert("librevenge:row", static_cast<int>(row), RVNG_GENERIC);
  switch (type) {
    case Type::DATE: {
      const Ymd d = date_of(e);
      office::put_string(p, "librevenge:value-type", "date");
      office::put_string(p, "librevenge:numbering-name", "Date");
      p.insert("librevenge:year", d.year);
      p.insert("librevenge:month", d.month);
      p.insert("librevenge:day", d.day);
      break;
    }
    case Type::TIME:
      office::put_string(p, "librevenge:value-type", "time");
      office::put_string(p, "librevenge:numbering-name", "Time");
      p.insert("librevenge:hours", (e.text[0] - '0') * 10 + (e.text[1] - '0'));
      p.insert("librevenge:minutes", (e.text[2] - '0') * 10 + (e.text[3] - '0'));
      p.insert("librevenge:seconds", 0);
      break;
    case Type::NUMBER:
      office::put_string(p, "librevenge:value-type", "float");
      p.insert("librevenge:value", librevenge::RVNGPropertyFactory::newStringProp(e.text.c_str()));
      break;
    case Type::TEXT: office::put_string(p, "librevenge:value-type", "string"); break;
  }
  g.openSheetCell(p);
  if (type == Type::TEXT || type == Type::NUMBER) text.put(g, type == Type::TEXT ? shown(e) : e.text);
  g.closeSheetCell();
}

void put_document(librevenge::RVNGSpreadsheetInterface& g) {
  const std::size_t n = S->names.size();
  std::vector<Type> types(n);
  for (std::size_t c = 0; c < n; ++c) {
    types[c] = column_type(c);
    static constexpr std::array<const char*, 4> TYPE_NAMES{"date", "time", "number", "text"};
    fw::log_fmt("#C#S: #S", S->names[c], TYPE_NAMES[static_cast<std::size_t>(types[c])]);
  }
  g.startDocument(RVNGPropertyList());
  define_styles(g);
  RVNGPropertyList sheet;
  sheet.insert("librevenge:sheet-name", std::string(SHEET).c_str());
  RVNGPropertyListVector columns;
  for (std::size_t c = 0; c < std::max<std::size_t>(n, 1); ++c) {
    RVNGPropertyList col;
    const int w = c < n ? std::max(1, int{S->widths[c]}) : db::DEFAULT_WIDTH;
    col.insert("style:column-width", w * COLUMN_INCH, RVNG_INCH);
    columns.append(col);
  }
  sheet.insert("librevenge:columns", columns);
  g.openSheet(sheet);
  RVNGPropertyList head;
  head.insert("librevenge:row", 0, RVNG_GENERIC);
  head.insert("librevenge:is-header-row", true);
  g.openSheetRow(head);
  office::CellText text;
  for (std::size_t c = 0; c < n; ++c) {
    RVNGPropertyList p;
    p.insert("librevenge:column", static_cast<int>(c), RVNG_GENERIC);
    p.insert("librevenge:row", 0, RVNG_GENERIC);
    office::put_string(p, "librevenge:value-type", "string");
    office::put_string(p, "fo:font-weight", "bold");
    g.openSheetCell(p);
    text.put(g, S->names[c]);
    g.closeSheetCell();
  }
  g.closeSheetRow();
  for (std::size_t r = 0; r < S->rows.size(); ++r) {
    RVNGPropertyList rp;
    rp.insert("librevenge:row", static_cast<int>(r + 1), RVNG_GENERIC);
    g.openSheetRow(rp);
    for (std::size_t c = 0; c < n && c < S->rows[r].size(); ++c) put_cell(g, text, S->rows[r][c], types[c], c, r + 1);
    g.closeSheetRow();
  }
  g.closeSheet();
  g.endDocument();
}

// The view LibreOffice opens with: the first row frozen above the rest.
std::string frozen_header_settings() {
  std::string s =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<office:document-settings xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:config=\"urn:oasis:names:tc:opendocument:xmlns:config:1.0\" office:version=\"1.2\">"
      "<office:settings><config:config-item-set config:name=\"ooo:view-settings\">"
      "<config:config-item-map-indexed config:name=\"Views\"><config:config-item-map-entry>"
      "<config:config-item config:name=\"ViewId\" config:type=\"string\">view1</config:config-item>"
      "<config:config-item-map-named config:name=\"Tables\"><config:config-item-map-entry config:name=\"";
  s += SHEET;
  s += "\">";
  for (const auto& [name, type, value] : std::initializer_list<std::array<const char*, 3>>{
           {"HorizontalSplitMode", "short", "0"},
           {"VerticalSplitMode", "short", "2"},
           {"VerticalSplitPosition", "int", "1"},
           {"ActiveSplitRange", "short", "2"},
           {"PositionTop", "int", "0"},
           {"PositionBottom", "int", "1"}}) {
    s += "<config:config-item config:name=\"";
    s += name;
    s += "\" config:type=\"";
    s += type;
    s += "\">";
    s += value;
    s += "</config:config-item>";
  }
  s += "</config:config-item-map-entry></config:config-item-map-named>"
       "</config:config-item-map-entry></config:config-item-map-indexed>"
       "</config:config-item-set></office:settings></office:document-settings>";
  return s;
}

// ---- The program --------------------------------------------------------------------------

void reset() {
  S = std::make_unique<State>();
  db::reset_db();
}

void convert() {
  fw::FILL_WINDOW();
  RD.KEEP_CUT = true;
  db::GET_DB_HDR();
  db::LOG_DB_HDR();
  db::DUMP_DB_HDR();
  db::check_db_hdr();
  read_names();
  const bool cut = read_records();

  office::write_document<OdsGenerator>(office::MIME_ODS, [](OdsGenerator& g) { put_document(g); },
                                      frozen_header_settings());
  // The sheet of the records read is written; a cut file still fails.
  if (cut) db::end_if_cut();
}

void closing() { fw::WRITE_CLOSING(S ? S->nulls : 0, S ? static_cast<unsigned>(S->rows.size() + S->nulls) : 0u); }

}  // namespace

const fw::Program PROGRAM{fw::ProgramId::BASEODS, reset, convert, closing};

}  // namespace kelvaro::baseods
