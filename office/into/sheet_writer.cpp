// A sheet as an AppleWorks spreadsheet or data base (see sheet_model.hpp).
// The spreadsheet's records follow sheet/awsheet.hpp; the data base is
// written by base/awdb's writer, which ROWSIN and BASEIN use.
#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "base/awdb.hpp"
#include "framework/ascii.hpp"
#include "framework/framework.hpp"
#include "office/into/sheet_model.hpp"
#include "office/into/utf8.hpp"
#include "sheet/awsheet.hpp"

namespace kelvaro::office {
namespace {

namespace aw = sheet::aw;
namespace db = base::awdb;
using Bytes = std::span<const std::uint8_t>;

constexpr std::uint16_t SHOWN_WIDTH = 75;  // the window the header's column count fits
constexpr std::uint8_t MAX_WIDTH = 75;
// Bytes a formula's tokens may take: the entry holds 127, flag, decimals
// and value take 10.
constexpr std::size_t TOKEN_LIMIT = aw::MAX_CELL_LEN - aw::VAL_TOKENS;

std::uint8_t format_code(NumFormat f) {
  switch (f) {
    case NumFormat::FIXED: return aw::FMT_FIXED;
    case NumFormat::CURRENCY: return aw::FMT_CURRENCY;
    case NumFormat::COMMA: return aw::FMT_COMMA;
    case NumFormat::PERCENT: return aw::FMT_PERCENT;
    default: return aw::FMT_GENERAL;
  }
}

// Cells of the sheet that AppleWorks can hold, by row, then column.
std::map<int, std::map<int, const SheetCell*>> by_row(const Sheet& s, bool (&dropped)[SHEET_DROP_KINDS], int rows, int cols) {
  std::map<int, std::map<int, const SheetCell*>> m;
  for (const SheetCell& c : s.cells) {
    if (c.row < 0 || c.col < 0 || c.row >= rows || c.col >= cols) {
      dropped[static_cast<std::size_t>(SheetDrop::OUTSIDE)] = true;
      continue;
    }
    m[c.row][c.col] = &c;
  }
  return m;
}


class Row {
 public:
  explicit Row(int row) {
    buf_.resize(aw::ROW_HEAD);
    aw::put_word(buf_, 2, static_cast<std::uint16_t>(row + 1));
  }
  void skip_to(int col) {
    while (col > next_) {
      const int gap = std::min(col - next_, aw::MAX_COLS - 1);
      buf_.push_back(aw::skip_entry(static_cast<std::uint16_t>(gap)));
      next_ += gap;
    }
  }
  void cell(int col, Bytes content) {
    skip_to(col);
    buf_.push_back(static_cast<std::uint8_t>(content.size()));
    buf_.insert(buf_.end(), content.begin(), content.end());
    next_ = col + 1;
    any_ = true;
  }
  int next() const { return next_; }
  void write() {
    if (!any_) return;
    buf_.push_back(aw::END_OF_ROW);
    aw::put_word(buf_, 0, static_cast<std::uint16_t>(buf_.size() - 2));
    fw::WRITE_BLOCK(fw::OUT_FILE, buf_);
  }

 private:
  int next_ = 0;
  bool any_ = false;
  std::vector<std::uint8_t> buf_;
};

// Whether the sheet needs AppleWorks 3.0: a formula that only string
// constants let AppleWorks hold, or one whose result is text.
bool needs_v3(const Sheet& s) {
  std::vector<std::uint8_t> tokens;
  for (const SheetCell& c : s.cells)
    if (c.has_formula && translate(c.formula, c.col, c.row, TOKEN_LIMIT, tokens, true) &&
        (c.formula_text || !translate(c.formula, c.col, c.row, TOKEN_LIMIT, tokens)))
      return true;
  return false;
}

// A 3.0 formula whose result is text: flag, decimals, the text as last
// computed (length byte, characters), the tokens. False when it does not fit.
bool text_formula(Row& r, const SheetCell& c, const std::string& text) {
  if (text.size() > 0xFF) return false;
  std::vector<std::uint8_t> tokens;
  const std::size_t head = aw::VAL_TEXT + 1 + text.size();
  if (head >= aw::MAX_CELL_LEN || !translate(c.formula, c.col, c.row, aw::MAX_CELL_LEN - head, tokens, true)) return false;
  std::vector<std::uint8_t> e{static_cast<std::uint8_t>(aw::FLAG_VALUE | format_code(c.format)),
                              static_cast<std::uint8_t>(aw::DEC_FORMULA | aw::DEC_TEXT),
                              static_cast<std::uint8_t>(text.size())};
  e.insert(e.end(), text.begin(), text.end());
  e.insert(e.end(), tokens.begin(), tokens.end());
  r.cell(c.col, e);
  return true;
}

void value(Row& r, const SheetCell& c, bool v3, bool (&dropped)[SHEET_DROP_KINDS]) {
  std::vector<std::uint8_t> e;
  const std::uint8_t code = format_code(c.format);
  const std::uint8_t places = static_cast<std::uint8_t>(std::min<int>(c.decimals, aw::DEC_PLACES));
  std::vector<std::uint8_t> tokens;
  bool formula = c.has_formula && translate(c.formula, c.col, c.row, TOKEN_LIMIT, tokens, v3);
  std::uint8_t decimals = static_cast<std::uint8_t>(places | (formula ? aw::DEC_FORMULA : 0));
  if (c.has_formula && !formula) {
    dropped[static_cast<std::size_t>(SheetDrop::FORMULAS)] = true;
    // With no value of its own to keep it is not available: @NA, as SHEETIN
    // writes such a formula, never a 0 that would pass for a result.
    if (!c.has_value) {
      tokens = {aw::TOK_NA, 0, 0, 0};
      formula = true;
      decimals = aw::DEC_NA_SUBSTITUTE;
    }
  }
  e.push_back(static_cast<std::uint8_t>(aw::FLAG_VALUE | (formula ? 0 : aw::FLAG_CONSTANT) | code));
  e.push_back(decimals);
  std::array<std::uint8_t, 8> v{};
  aw::put_double(v, 0, c.has_value ? c.value : 0);  // Lotus keeps @NA and @ERR as infinities; they stay
  e.insert(e.end(), v.begin(), v.end());
  e.insert(e.end(), tokens.begin(), tokens.end());
  r.cell(c.col, e);
}

// A label, spilling into the empty columns to its right as the Lotus and
// LibreOffice screens show it.
void label(Row& r, const SheetCell& c, const std::string& text, const std::map<int, const SheetCell*>& row,
           const std::vector<std::uint8_t>& widths, bool (&dropped)[SHEET_DROP_KINDS]) {
  if (text.empty()) return;
  // One character filling its column exactly shows as AppleWorks's
  // repeating label does, and is one: it fills the column when it widens.
  const std::size_t width = widths[static_cast<std::size_t>(c.col)];
  if (!c.has_formula && text.size() >= 2 && text.size() == width && text[0] != ' ' &&
      text.find_first_not_of(text[0]) == std::string::npos) {
    const std::array<std::uint8_t, 2> e{static_cast<std::uint8_t>(aw::FLAG_REPEAT | aw::ALIGN_REPEAT),
                                        static_cast<std::uint8_t>(text[0])};
    r.cell(c.col, e);
    return;
  }
  std::size_t at = 0;
  int col = c.col;
  bool first = true;
  while (at < text.size()) {
    if (col >= aw::MAX_COLS || (!first && row.count(col))) {
      dropped[static_cast<std::size_t>(SheetDrop::LONG_LABELS)] = true;
      return;
    }
    const std::size_t room = std::clamp<std::size_t>(widths[static_cast<std::size_t>(col)], 1, aw::MAX_CELL_LEN - 1);
    // The last piece takes what is left up to a cell's limit.
    const bool last = col + 1 >= aw::MAX_COLS || row.count(col + 1);
    const std::size_t n = std::min(text.size() - at, last ? std::size_t{aw::MAX_CELL_LEN - 1} : room);
    std::vector<std::uint8_t> e;
    e.push_back(first && c.align ? c.align : first ? aw::ALIGN_DEFAULT : aw::ALIGN_LEFT);
    e.insert(e.end(), text.begin() + static_cast<std::ptrdiff_t>(at), text.begin() + static_cast<std::ptrdiff_t>(at + n));
    r.cell(col, e);
    at += n;
    ++col;
    first = false;
  }
}

std::vector<std::uint8_t> widths_of(const Sheet& s) {
  std::vector<std::uint8_t> w(aw::MAX_COLS, aw::DEFAULT_WIDTH);
  for (std::size_t i = 0; i < s.widths.size() && i < w.size(); ++i)
    if (std::isfinite(s.widths[i]) && s.widths[i] > 0)
      w[i] = static_cast<std::uint8_t>(std::clamp(std::lround(s.widths[i]), 1L, long{MAX_WIDTH}));
  return w;
}

}  // namespace

std::string ascii_of(const std::string& utf8, bool& folded) {
  std::string out;
  for (const char* c = utf8.c_str(); *c;) {
    const std::uint32_t code = next_utf8(c);
    if (code < 0x20 || code == 0x7F) {
      if (code == '\t' || code == '\n' || code == '\r') out += ' ';
      continue;
    }
    if (code < 0x80) {
      out += static_cast<char>(code);
      continue;
    }
    const char f = fw::ascii::fold_code(code);
    if (f) out += f;
    folded = true;
  }
  return out;
}

void write_asp(const Sheet& s, bool (&dropped)[SHEET_DROP_KINDS]) {
  if (s.more_sheets) dropped[static_cast<std::size_t>(SheetDrop::SHEETS)] = true;
  aw::Header h = aw::HEADER_TEMPLATE;
  const std::vector<std::uint8_t> widths = widths_of(s);
  for (std::uint16_t i = 0; i < aw::MAX_COLS; ++i) h[aw::HDR_WIDTHS + i] = widths[i];
  std::uint16_t cols = 0, total = 0;
  while (cols < aw::MAX_COLS && total + h[aw::HDR_WIDTHS + cols] <= SHOWN_WIDTH)
    total = static_cast<std::uint16_t>(total + h[aw::HDR_WIDTHS + cols++]);
  h[aw::HDR_WINDOW_COLS] = static_cast<std::uint8_t>(cols);
  h[aw::HDR_WINDOW_WIDTH] = static_cast<std::uint8_t>(total);
  h[aw::HDR_PROTECT] = 0;
  const bool v3 = needs_v3(s);
  if (v3) h[aw::HDR_MIN_VERSION] = aw::V3_MIN_VERSION;
  fw::WRITE_BLOCK(fw::OUT_FILE, h);
  if (v3) fw::WRITE_BLOCK(fw::OUT_FILE, std::array<std::uint8_t, aw::V3_GAP>{});
  for (const auto& [r, cells] : by_row(s, dropped, aw::MAX_ROWS, aw::MAX_COLS)) {
    Row row(r);
    for (const auto& [col, c] : cells) {
      if (col < row.next()) continue;  // a label of the left took it
      bool folded = false;
      // A date stays the number of its day, as the sheet computes with it.
      const bool held = v3 && c->has_formula && c->formula_text && text_formula(row, *c, ascii_of(c->text, folded));
      if (held) {
        // a text formula of 3.0
      } else if (c->kind == SheetCell::Kind::TEXT || (c->has_formula && c->formula_text)) {
        label(row, *c, ascii_of(c->text, folded), cells, widths, dropped);
      } else {
        value(row, *c, v3, dropped);
      }
      if (folded) dropped[static_cast<std::size_t>(SheetDrop::CHARACTERS)] = true;
    }
    row.write();
  }
  std::array<std::uint8_t, 2> end{};
  aw::put_word(end, 0, aw::END_MARKER);
  fw::WRITE_BLOCK(fw::OUT_FILE, end);
}

unsigned write_adb(const Sheet& s, bool (&dropped)[SHEET_DROP_KINDS]) {
  if (s.more_sheets) dropped[static_cast<std::size_t>(SheetDrop::SHEETS)] = true;
  const auto rows = by_row(s, dropped, db::MAX_RECORDS + 1, db::MAX_CATS);
  // The first row names the categories; without one there is none.
  int n_cat = 0;
  for (const auto& [r, cells] : rows)
    for (const auto& [col, c] : cells) n_cat = std::max(n_cat, col + 1);
  std::array<std::uint8_t, db::MAX_CATS> widths{};
  db::reset_db();
  db::INIT_DB_HDR(db::hdr_size_word(static_cast<std::uint8_t>(n_cat)), static_cast<std::uint8_t>(n_cat));
  const auto names = rows.find(0);
  bool folded = false;
  const auto text_of = [&](const SheetCell& c) -> std::string {
    if (c.kind == SheetCell::Kind::TEXT || c.formula_text) return ascii_of(c.text, folded);
    if (!c.has_value) return {};
    char b[32];
    std::snprintf(b, sizeof b, "%.15g", c.value);
    return b;
  };
  for (int i = 0; i < n_cat; ++i) {
    std::string name;
    if (names != rows.end())
      if (const auto it = names->second.find(i); it != names->second.end()) name = text_of(*it->second);
    if (name.empty()) name = "Category " + std::to_string(i + 1);
    db::set_cat_name(static_cast<std::uint8_t>(i), name.substr(0, db::MAX_NAME));
    widths[static_cast<std::size_t>(i)] = 12;
  }
  // Widths from the entries, as ROWSIN lays them out: the longest, 12 to 76.
  for (const auto& [r, cells] : rows) {
    if (r == 0) continue;
    for (const auto& [col, c] : cells) {
      const std::size_t len = c->kind == SheetCell::Kind::DATE   ? 9
                              : c->kind == SheetCell::Kind::TIME ? 8
                                                                 : text_of(*c).size();
      auto& w = widths[static_cast<std::size_t>(col)];
      w = static_cast<std::uint8_t>(std::max<std::size_t>(w, std::min<std::size_t>(len, db::MAX_ENTRY)));
    }
  }
  db::LAYOUT_DB_HDR(static_cast<std::uint8_t>(n_cat), widths);
  unsigned records = 0;
  for (const auto& [r, cells] : rows) records += r > 0;
  db::set_n_recs(static_cast<std::uint16_t>(records));
  db::write_db_hdr();
  db::write_std_values();
  for (const auto& [r, cells] : rows) {
    if (r == 0) continue;
    db::begin_rec();
    int next = 0;
    for (const auto& [col, c] : cells) {
      std::vector<std::uint8_t> entry;
      if (c->kind == SheetCell::Kind::DATE) {
        char ymd[9];
        std::snprintf(ymd, sizeof ymd, "%04d%02d%02d", std::clamp(c->year, 0, 9999), std::clamp(c->month, 1, 12),
                      std::clamp(c->day, 1, 31));
        const auto d = db::encode_date(std::span<const std::uint8_t, 8>(reinterpret_cast<const std::uint8_t*>(ymd), 8));
        entry.assign(d.begin(), d.end());
      } else if (c->kind == SheetCell::Kind::TIME) {
        // The hour as a letter from A (midnight), the minutes as two digits.
        entry = {db::TIME_MARK, static_cast<std::uint8_t>('A' + c->hour), static_cast<std::uint8_t>('0' + c->minute / 10),
                 static_cast<std::uint8_t>('0' + c->minute % 10)};
      } else {
        const std::string t = text_of(*c).substr(0, db::MAX_ENTRY);
        entry.assign(t.begin(), t.end());
      }
      if (entry.empty()) continue;
      if (col > next) db::ADD_REC_BYTE(static_cast<std::uint8_t>(db::SKIP_BASE + (col - next)));
      db::ADD_REC_BYTE(static_cast<std::uint8_t>(entry.size()));
      for (std::uint8_t b : entry) db::ADD_REC_BYTE(b);
      next = col + 1;
    }
    db::end_rec();
  }
  db::write_end_marker();
  if (folded) dropped[static_cast<std::size_t>(SheetDrop::CHARACTERS)] = true;
  return records;
}

void log_sheet_drops(const bool (&dropped)[SHEET_DROP_KINDS]) {
  static constexpr const char* WHAT[SHEET_DROP_KINDS] = {
      "Sheets after the first dropped: AppleWorks holds one.",
      "Cells beyond what AppleWorks holds dropped.",
      "Formulas AppleWorks cannot hold written as their last values.",
      "Labels cut where a cell to their right stands.",
      "Characters beyond ASCII written in their plain form.",
  };
  for (std::size_t k = 0; k < SHEET_DROP_KINDS; ++k)
    if (dropped[k]) fw::log_fmt("#C  #S", WHAT[k]);
}

}  // namespace kelvaro::office
