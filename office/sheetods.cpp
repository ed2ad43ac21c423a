// SHEETODS: AppleWorks spreadsheet file to OpenDocument spreadsheet (.ods).
//
// Usage (started by the KELVARO host):  sheetods IN OUT /$seg:off [/D[log]]
//
// The header and the row records are read by the layout of awsheet.hpp,
// which SHEETOUT reads too; each cell becomes a librevenge call:
//   label                 a text cell, aligned as AppleWorks aligns it
//   repeating label       its character across the column's width
//   constant              a number, in the cell's format
//   formula               the formula in OpenFormula, references relative,
//                         with the value AppleWorks last computed (a text
//                         result of AppleWorks 3.0 as text)
//   fixed, dollars, commas, percent with their decimals, and appropriate:
//                         number formats of those names
//   column widths         widths of as many characters
//   protection            the cells' protection, and the sheet's
// AppleWorks works a formula strictly from left to right, so brackets are
// written wherever OpenFormula's precedence would group it otherwise. A
// formula with no OpenFormula like (@IRR, @LOOKUP, @ERROR, 3.0's functions
// past the older ones) keeps its value as a number; the log names it.
//
// Damaged input: every cell is read within its entry and the record within
// its length; a file that ends before its end marker gives the rows read,
// with the message SHEETOUT gives.
#include "office/sheetods.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <libodfgen/libodfgen.hxx>
#include <librevenge/librevenge.h>

#include "framework/framework.hpp"
#include "office/odf_package.hpp"
#include "sheet/awsheet.hpp"

namespace kelvaro::sheetods {
namespace {

namespace aw = sheet::aw;
using librevenge::RVNG_GENERIC;
using librevenge::RVNG_INCH;
using librevenge::RVNGPropertyList;
using librevenge::RVNGPropertyListVector;

// The most of the input read: the largest sheet AppleWorks can hold, every
// row record as large as it can be, with room to spare.
inline constexpr std::size_t INPUT_LIMIT = 32u << 20;
inline constexpr double COLUMN_INCH = 0.1;  // inches per character of a column

enum class Value : std::uint8_t { NONE, NUMBER, TEXT };

// ---- Formulas --------------------------------------------------------------------

// A formula read into a tree, then written out as OpenFormula tokens.
struct Node {
  enum class Kind : std::uint8_t { NUMBER, TEXT, REF, RANGE, UNARY, BINARY, GROUP, CALL } kind;
  explicit Node(Kind k) : kind(k) {}
  std::uint8_t token = 0;  // the operator or function
  double number = 0;
  std::string text;
  int col = 0, row = 0, col2 = 0, row2 = 0;  // 0-based
  std::vector<std::size_t> args;               // into the tree's nodes
};

class Formula {
 public:
  Formula(std::span<const std::uint8_t> tokens, int col, int row, bool v3)
      : t_(tokens), col_(col), row_(row), v3_(v3) {}

  // Reads the tokens into the tree; false with the reason in `why`. Only
  // the tree is kept after.
  bool translate(std::string_view& why) {
    const auto root = expr(0);
    if (!root || (at_ < t_.size() && t_[at_] != 0)) {
      why = why_.empty() ? "tokens left over" : why_;
      return false;
    }
    root_ = *root;
    t_ = {};
    return true;
  }

  // The tree as librevenge's formula tokens, made only when the cell is
  // written: a sheet's worth of them held at once took most of the memory.
  RVNGPropertyListVector tokens() const {
    RVNGPropertyListVector out;
    put(out, root_);
    return out;
  }

 private:
  static constexpr int MAX_DEPTH = 64;

  std::optional<std::size_t> fail(std::string_view why) {
    if (why_.empty()) why_ = why;
    return std::nullopt;
  }
  std::uint8_t peek() const { return at_ < t_.size() ? t_[at_] : 0; }
  std::size_t add(Node n) {
    nodes_.push_back(std::move(n));
    return nodes_.size() - 1;
  }

  std::optional<std::size_t> expr(int depth) {
    if (depth > MAX_DEPTH) return fail("nested too deep");
    auto left = unary(depth + 1);
    while (left && aw::is_operator(peek()) && !aw::is_unary(peek())) {
      const std::uint8_t op = t_[at_++];
      const auto right = unary(depth + 1);
      if (!right) return std::nullopt;
      Node n(Node::Kind::BINARY);
      n.token = op;
      n.args = {*left, *right};
      left = add(std::move(n));
    }
    return left;
  }

  std::optional<std::size_t> unary(int depth) {
    if (depth > MAX_DEPTH) return fail("nested too deep");
    if (aw::is_unary(peek())) {
      const std::uint8_t op = t_[at_++];
      const auto arg = unary(depth + 1);
      if (!arg) return std::nullopt;
      Node n(Node::Kind::UNARY);
      n.token = op;
      n.args = {*arg};
      return add(std::move(n));
    }
    return primary(depth + 1);
  }

  std::optional<std::pair<int, int>> ref() {
    if (at_ + aw::REF_LEN > t_.size()) return std::nullopt;
    const auto dc = static_cast<std::int8_t>(t_[at_]);
    const auto dr = static_cast<std::int16_t>(t_[at_ + 1] | t_[at_ + 2] << 8);
    at_ += aw::REF_LEN;
    const int c = col_ + dc, r = row_ + dr;
    if (c < 0 || c >= aw::MAX_COLS || r < 0 || r >= aw::MAX_ROWS) return std::nullopt;
    return std::pair{c, r};
  }

  std::optional<std::size_t> primary(int depth) {
    const std::uint8_t t = peek();
    ++at_;
    switch (t) {
      case aw::TOK_CONST: {
        if (at_ + 8 > t_.size()) return fail("operand cut short");
        Node n(Node::Kind::NUMBER);
        n.number = aw::get_double(t_, at_);
        at_ += 8;
        if (!std::isfinite(n.number)) return fail("constant not a number");
        return add(std::move(n));
      }
      case aw::TOK_REF: {
        const auto a = ref();
        if (!a) return fail("reference outside the sheet");
        Node n(Node::Kind::REF);
        n.col = a->first;
        n.row = a->second;
        if (peek() == aw::TOK_RANGE) {
          ++at_;
          if (peek() != aw::TOK_REF) return fail("range without its second corner");
          ++at_;
          const auto b = ref();
          if (!b) return fail("reference outside the sheet");
          n.kind = Node::Kind::RANGE;
          n.col2 = b->first;
          n.row2 = b->second;
        }
        return add(std::move(n));
      }
      case aw::TOK_OPEN: {
        const auto inner = expr(depth + 1);
        if (!inner) return std::nullopt;
        if (peek() != aw::TOK_CLOSE) return fail("bracket not closed");
        ++at_;
        Node n(Node::Kind::GROUP);
        n.args = {*inner};
        return add(std::move(n));
      }
      case aw::TOK_NA: {
        at_ += aw::ERROR_PAD;
        Node n(Node::Kind::CALL);
        n.token = t;
        return add(std::move(n));
      }
      case aw::TOK_STRING: {
        if (!v3_ || at_ >= t_.size() || at_ + 1 + t_[at_] > t_.size()) return fail("string constant cut short");
        Node n(Node::Kind::TEXT);
        n.text.assign(reinterpret_cast<const char*>(t_.data() + at_ + 1), t_[at_]);
        at_ += 1 + std::size_t{t_[at_]};
        return add(std::move(n));
      }
      default: break;
    }
    if (!function_name(t)) return fail(t < aw::TOK_FIRST ? "unknown token" : "no OpenFormula like it");
    if (peek() != aw::TOK_OPEN) return fail("function without its arguments");
    ++at_;
    Node n(Node::Kind::CALL);
    n.token = t;
    if (peek() != aw::TOK_CLOSE) {
      for (;;) {
        const auto arg = expr(depth + 1);
        if (!arg) return std::nullopt;
        n.args.push_back(*arg);
        if (peek() != aw::TOK_SEP) break;
        ++at_;
      }
    }
    if (peek() != aw::TOK_CLOSE) return fail("call not closed");
    ++at_;
    return add(std::move(n));
  }

 public:
  // OpenFormula's name of an AppleWorks function with the same arguments;
  // @INT cuts towards zero, as TRUNC does (INT rounds down).
  static const char* function_name(std::uint8_t t) {
    switch (t) {
      case aw::TOK_ROUND: return "ROUND";
      case aw::TOK_OR: return "OR";
      case aw::TOK_AND: return "AND";
      case aw::TOK_SUM: return "SUM";
      case aw::TOK_AVG: return "AVERAGE";
      case aw::TOK_CHOOSE: return "CHOOSE";
      case aw::TOK_COUNT: return "COUNT";
      case aw::TOK_IF: return "IF";
      case aw::TOK_INT: return "TRUNC";
      case aw::TOK_MAX: return "MAX";
      case aw::TOK_MIN: return "MIN";
      case aw::TOK_NA: return "NA";
      case aw::TOK_NPV: return "NPV";
      case aw::TOK_SQRT: return "SQRT";
      case aw::TOK_ABS: return "ABS";
      default: return nullptr;
    }
  }

 private:
  static const char* operator_text(std::uint8_t t) {
    switch (t) {
      case aw::TOK_NE: return "<>";
      case aw::TOK_GE: return ">=";
      case aw::TOK_LE: return "<=";
      case aw::TOK_EQ: return "=";
      case aw::TOK_GT: return ">";
      case aw::TOK_LT: return "<";
      case aw::TOK_POW: return "^";
      case aw::TOK_SUB: case aw::TOK_NEG: return "-";
      case aw::TOK_ADD: case aw::TOK_PLUS: return "+";
      case aw::TOK_DIV: return "/";
      case aw::TOK_MUL: return "*";
      default: return "+";
    }
  }
  // OpenFormula's binding of a binary operator.
  static int precedence(std::uint8_t t) {
    if (t == aw::TOK_POW) return 3;
    if (t == aw::TOK_MUL || t == aw::TOK_DIV) return 2;
    if (t == aw::TOK_ADD || t == aw::TOK_SUB) return 1;
    return 0;
  }

  static void op(RVNGPropertyListVector& out, const char* text) {
    RVNGPropertyList p;
    office::put_string(p, "librevenge:type", "librevenge-operator");
    office::put_string(p, "librevenge:operator", text);
    out.append(p);
  }

  void put(RVNGPropertyListVector& out, std::size_t k) const {
    const Node& n = nodes_[k];
    RVNGPropertyList p;
    switch (n.kind) {
      case Node::Kind::NUMBER:
        office::put_string(p, "librevenge:type", "librevenge-number");
        p.insert("librevenge:number", office::exact(n.number));
        out.append(p);
        break;
      case Node::Kind::TEXT:
        office::put_string(p, "librevenge:type", "librevenge-text");
        // OpenFormula doubles a quote inside a string.
        {
          std::string quoted;
          for (const char ch : office::plain(n.text)) {
            quoted += ch;
            if (ch == '"') quoted += '"';
          }
          office::put_string(p, "librevenge:text", quoted.c_str());
        }
        out.append(p);
        break;
      // A reference without its "-absolute" flags is relative, as all
      // AppleWorks references are.
      case Node::Kind::REF:
        office::put_string(p, "librevenge:type", "librevenge-cell");
        p.insert("librevenge:column", n.col, RVNG_GENERIC);
        p.insert("librevenge:row", n.row, RVNG_GENERIC);
        out.append(p);
        break;
      case Node::Kind::RANGE:
        office::put_string(p, "librevenge:type", "librevenge-cells");
        p.insert("librevenge:start-column", std::min(n.col, n.col2), RVNG_GENERIC);
        p.insert("librevenge:start-row", std::min(n.row, n.row2), RVNG_GENERIC);
        p.insert("librevenge:end-column", std::max(n.col, n.col2), RVNG_GENERIC);
        p.insert("librevenge:end-row", std::max(n.row, n.row2), RVNG_GENERIC);
        out.append(p);
        break;
      case Node::Kind::UNARY: {
        op(out, operator_text(n.token));
        const bool wrap = nodes_[n.args[0]].kind == Node::Kind::BINARY;
        if (wrap) op(out, "(");
        put(out, n.args[0]);
        if (wrap) op(out, ")");
        break;
      }
      case Node::Kind::BINARY: {
        // The left side was worked first: it needs brackets where its
        // operator binds more loosely in OpenFormula.
        const Node& l = nodes_[n.args[0]];
        const bool wrap_left = l.kind == Node::Kind::BINARY && precedence(l.token) < precedence(n.token);
        if (wrap_left) op(out, "(");
        put(out, n.args[0]);
        if (wrap_left) op(out, ")");
        op(out, operator_text(n.token));
        const Node& r = nodes_[n.args[1]];
        const bool wrap_right = r.kind == Node::Kind::BINARY || r.kind == Node::Kind::UNARY;
        if (wrap_right) op(out, "(");
        put(out, n.args[1]);
        if (wrap_right) op(out, ")");
        break;
      }
      case Node::Kind::GROUP:
        op(out, "(");
        put(out, n.args[0]);
        op(out, ")");
        break;
      case Node::Kind::CALL:
        office::put_string(p, "librevenge:type", "librevenge-function");
        office::put_string(p, "librevenge:function", function_name(n.token));
        out.append(p);
        op(out, "(");
        for (std::size_t a = 0; a < n.args.size(); ++a) {
          if (a) op(out, ";");
          put(out, n.args[a]);
        }
        op(out, ")");
        break;
    }
  }

  std::span<const std::uint8_t> t_;
  int col_, row_;
  bool v3_;
  std::size_t at_ = 0;
  std::vector<Node> nodes_;
  std::size_t root_ = 0;
  std::string_view why_;
};

struct Cell {
  std::uint8_t flag = 0;
  std::uint8_t decimals = 0;
  Value value = Value::NONE;
  double number = 0;
  std::string text;
  std::optional<Formula> formula;
};

struct State {
  aw::Header hdr{};
  std::vector<std::uint8_t> in;
  std::map<std::uint16_t, std::map<std::uint16_t, Cell>> rows;
  std::uint16_t max_col = 0;
  bool v3 = false;
  std::size_t untranslated = 0;
};

std::unique_ptr<State> S;


// ---- Reading ----------------------------------------------------------------------

void read_input() {
  std::array<std::uint8_t, 16384> buf;
  while (S->in.size() < INPUT_LIMIT) {
    const std::uint16_t got = fw::READ_BLOCK(fw::IN_FILE, buf);
    if (got == 0) break;
    S->in.insert(S->in.end(), buf.begin(), buf.begin() + got);
  }
}

void ended_early() {
  fw::log_fmt("#CE-O-F encountered before end of spreadsheet.");
  fw::SHOW_MSG("\r\n");
  fw::SHOW_MSG("Input file ended early; the rows read were converted.");
}

void read_cell(std::span<const std::uint8_t> c, std::uint16_t col, std::uint16_t row) {
  Cell cell;
  cell.flag = c.empty() ? 0 : c[0];
  const auto at = [&](std::size_t k) -> std::uint8_t { return k < c.size() ? c[k] : 0; };
  switch (aw::cell_kind(cell.flag)) {
    case aw::Cell::LABEL:
      cell.value = Value::TEXT;
      cell.text.assign(reinterpret_cast<const char*>(c.data()) + std::min<std::size_t>(1, c.size()),
                       c.size() - std::min<std::size_t>(1, c.size()));
      break;
    case aw::Cell::REPEAT: {
      const std::uint8_t w = aw::column_width(S->hdr, col);
      cell.value = Value::TEXT;
      if (c.size() > 1) cell.text.assign(std::max<std::uint8_t>(w, 1), static_cast<char>(c[1]));
      break;
    }
    case aw::Cell::CONSTANT: {
      cell.decimals = at(aw::VAL_DECIMALS);
      std::array<std::uint8_t, 8> v{};
      for (std::size_t i = 0; i < v.size(); ++i) v[i] = at(aw::VAL_VALUE + i);
      cell.number = aw::get_double(v, 0);
      const bool zero = std::all_of(v.begin(), v.end(), [](std::uint8_t b) { return b == 0; });
      if (!((cell.flag & aw::FLAG_BLANK) && zero) && std::isfinite(cell.number)) cell.value = Value::NUMBER;
      break;
    }
    case aw::Cell::FORMULA: {
      cell.decimals = at(aw::VAL_DECIMALS);
      std::size_t from = aw::VAL_TOKENS;
      if (S->v3 && (cell.decimals & aw::DEC_TEXT)) {
        const aw::TextResult r = aw::text_result(c);
        cell.value = Value::TEXT;
        cell.text.assign(reinterpret_cast<const char*>(c.data()) + r.from, r.to - r.from);
        from = r.to;
      } else {
        std::array<std::uint8_t, 8> v{};
        for (std::size_t i = 0; i < v.size(); ++i) v[i] = at(aw::VAL_VALUE + i);
        cell.number = aw::get_double(v, 0);
        // A value that is no number (an error) is left for LibreOffice to
        // compute.
        if (std::isfinite(cell.number)) cell.value = Value::NUMBER;
      }
      std::string_view why;
      Formula f(c.subspan(std::min(from, c.size())), col - 1, row - 1, S->v3);
      if (f.translate(why)) {
        cell.formula = std::move(f);
      } else {
        ++S->untranslated;
        fw::log_fmt("#CFormula at column #w row #w not translated (#S); written as its value.", col, row, why);
      }
      break;
    }
  }
  S->rows[row][col] = std::move(cell);
  S->max_col = std::max(S->max_col, col);
}

void walk() {
  const std::vector<std::uint8_t>& in = S->in;
  std::size_t pos = aw::first_row_offset(S->hdr);
  for (;;) {
    if (pos + 2 > in.size()) return ended_early();
    const std::uint16_t len = fw::get_word(in, pos);
    if (len == aw::END_MARKER) return;
    if (pos + aw::ROW_HEAD > in.size()) return ended_early();
    const std::uint16_t row = fw::get_word(in, pos + 2);
    const std::size_t end = std::min(in.size(), pos + 2 + len);
    std::size_t at = pos + aw::ROW_HEAD;
    std::uint16_t col = 0;
    while (at < end) {
      const std::uint8_t b = in[at];
      if (aw::entry_kind(b) == aw::Entry::END_OF_ROW) break;
      if (aw::entry_kind(b) == aw::Entry::SKIP) {
        col = static_cast<std::uint16_t>(col + aw::skip_cols(b));
        ++at;
        continue;
      }
      const std::size_t n = aw::cell_len(b);
      if (at + 1 + n > end) break;  // the cut cell is left out
      ++col;
      if (row >= 1 && row <= aw::MAX_ROWS && col <= aw::MAX_COLS)
        read_cell(std::span(in).subspan(at + 1, n), col, row);
      at += 1 + n;
    }
    if (row < 1 || row > aw::MAX_ROWS) fw::log_fmt("#CRow record of row #W outside the sheet skipped.", row);
    if (pos + 2 + len > in.size()) return ended_early();
    pos += 2 + std::size_t{len};
  }
}

// ---- Writing -------------------------------------------------------------------------

// The format a value cell shows: its own, or the sheet's standard one.
struct Format {
  std::uint8_t code;
  std::uint8_t decimals;
};

Format format_of(const Cell& c) {
  std::uint8_t code = c.flag & aw::FLAG_CODE;
  std::uint8_t d = c.decimals & aw::DEC_PLACES;
  if (code == aw::FMT_STANDARD || code == 0 || code > aw::FMT_GENERAL) {
    code = S->hdr[aw::HDR_STD_FORMAT] & aw::FLAG_CODE;
    d = S->hdr[aw::HDR_STD_DECIMALS] & aw::DEC_PLACES;
  }
  if (code == aw::FMT_STANDARD || code == 0 || code > aw::FMT_GENERAL) code = aw::FMT_GENERAL;
  return {code, d};
}

std::string format_name(Format f) { return "AW" + std::to_string(f.code) + "D" + std::to_string(f.decimals); }

const char* value_type(Format f) {
  switch (f.code) {
    case aw::FMT_CURRENCY: return "currency";
    case aw::FMT_PERCENT: return "percentage";
    default: return "float";
  }
}

void define_format(librevenge::RVNGSpreadsheetInterface& g, Format f) {
  if (f.code == aw::FMT_GENERAL) return;
  RVNGPropertyList p;
  office::put_string(p, "librevenge:name", format_name(f).c_str());
  office::put_string(p, "librevenge:value-type", f.code == aw::FMT_CURRENCY ? "currency" : f.code == aw::FMT_PERCENT ? "percentage" : "number");
  p.insert("number:decimal-places", static_cast<int>(f.decimals));
  p.insert("number:min-integer-digits", 1);
  const bool grouping = f.code == aw::FMT_COMMA || f.code == aw::FMT_CURRENCY;
  if (grouping) p.insert("number:grouping", true);
  if (f.code == aw::FMT_CURRENCY) {
    RVNGPropertyListVector parts;
    RVNGPropertyList symbol;
    office::put_string(symbol, "librevenge:value-type", "currency-symbol");
    office::put_string(symbol, "librevenge:currency", "$");
    office::put_string(symbol, "number:language", "en");
    office::put_string(symbol, "number:country", "US");
    parts.append(symbol);
    RVNGPropertyList number;
    office::put_string(number, "librevenge:value-type", "number");
    number.insert("number:decimal-places", static_cast<int>(f.decimals));
    number.insert("number:min-integer-digits", 1);
    number.insert("number:grouping", true);
    parts.append(number);
    p.insert("librevenge:format", parts);
  }
  g.defineSheetNumberingStyle(p);
}

const char* alignment(const Cell& c) {
  std::uint8_t a = c.flag & aw::FLAG_CODE;
  if (a == aw::ALIGN_DEFAULT) a = S->hdr[aw::HDR_LABEL_ALIGN];
  switch (a) {
    case aw::ALIGN_RIGHT: return "end";
    case aw::ALIGN_CENTRE: return "center";
    default: return "start";
  }
}

void put_cell(librevenge::RVNGSpreadsheetInterface& g, office::CellText& text, const Cell& c, std::uint16_t col,
              std::uint16_t row) {
  RVNGPropertyList p;
  p.insert("librevenge:column", col - 1, RVNG_GENERIC);
  p.insert("librevenge:row", row - 1, RVNG_GENERIC);
  const bool protect = (c.flag & aw::FLAG_PROTECT) != 0;
  office::put_string(p, "style:cell-protect", protect ? "protected" : "none");
  const bool value_cell = (c.flag & aw::FLAG_VALUE) != 0;
  if (c.formula) p.insert("librevenge:formula", c.formula->tokens());
  if (c.value == Value::TEXT) {
    office::put_string(p, "librevenge:value-type", "string");
    office::put_string(p, "fo:text-align", alignment(c));
    office::put_string(p, "style:text-align-source", "fix");
  } else if (value_cell) {
    const Format f = format_of(c);
    if (f.code != aw::FMT_GENERAL) office::put_string(p, "librevenge:numbering-name", format_name(f).c_str());
    if (c.value == Value::NUMBER) {
      office::put_string(p, "librevenge:value-type", value_type(f));
      p.insert("librevenge:value", office::exact(c.number));
    }
  }
  g.openSheetCell(p);
  if (c.value == Value::TEXT) text.put(g, office::plain(c.text));
  g.closeSheetCell();
}

void put_document(librevenge::RVNGSpreadsheetInterface& g) {
  g.startDocument(RVNGPropertyList());
  std::vector<std::pair<std::uint8_t, std::uint8_t>> defined;
  for (const auto& [r, cells] : S->rows)
    for (const auto& [c, cell] : cells) {
      if (!(cell.flag & aw::FLAG_VALUE) || cell.value == Value::TEXT) continue;
      const Format f = format_of(cell);
      if (std::find(defined.begin(), defined.end(), std::pair{f.code, f.decimals}) != defined.end()) continue;
      defined.emplace_back(f.code, f.decimals);
      define_format(g, f);
    }
  RVNGPropertyList sheet;
  office::put_string(sheet, "librevenge:sheet-name", "Sheet1");
  RVNGPropertyListVector columns;
  for (std::uint16_t c = 1; c <= std::max<std::uint16_t>(S->max_col, 1); ++c) {
    RVNGPropertyList col;
    col.insert("style:column-width", std::max(1, int{aw::column_width(S->hdr, c)}) * COLUMN_INCH, RVNG_INCH);
    columns.append(col);
  }
  sheet.insert("librevenge:columns", columns);
  g.openSheet(sheet);
  // Rows without cells are filled in by the generator from the row numbers.
  office::CellText text;
  for (const auto& [r, cells] : S->rows) {
    RVNGPropertyList rowp;
    rowp.insert("librevenge:row", r - 1, RVNG_GENERIC);
    g.openSheetRow(rowp);
    for (const auto& [c, cell] : cells) put_cell(g, text, cell, c, r);
    g.closeSheetRow();
  }
  g.closeSheet();
  g.endDocument();
}

// ---- The program ------------------------------------------------------------------------

void reset() { S = std::make_unique<State>(); }

void convert() {
  read_input();
  if (S->in.size() < aw::HDR_SIZE) {
    fw::log_fmt("Could only read $#h bytes from file #S", static_cast<unsigned>(S->in.size()), fw::IN_NAME);
    fw::FATAL("E-O-F encountered prior to end of $012C byte header.");
  }
  std::copy_n(S->in.begin(), aw::HDR_SIZE, S->hdr.begin());
  S->v3 = aw::is_v3(S->hdr);
  walk();
  fw::log_fmt("#C#L formulas written as their values.", static_cast<std::int64_t>(S->untranslated));

  std::vector<std::uint8_t>().swap(S->in);
  // libodfgen writes the cells' protection but not the sheet's.
  office::write_document<OdsGenerator>(office::MIME_ODS, [](OdsGenerator& g) { put_document(g); }, {},
                                       (S->hdr[aw::HDR_PROTECT] & 1) != 0);
  S.reset();
}

void closing() { fw::WRITE_CLOSING(); }

}  // namespace

const fw::Program PROGRAM{fw::ProgramId::SHEETODS, reset, convert, closing};

}  // namespace kelvaro::sheetods
