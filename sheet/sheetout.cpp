// SHEETOUT: AppleWorks spreadsheet file to Lotus 1-2-3 worksheet.
//
// Usage (started by the KELVARO host):  sheetout IN out /$seg:off [/D[log]]
//
// Reads the 300-byte header, writes the Lotus preamble with the sheet's
// settings, then walks the row records through the input window and writes
// one Lotus cell record per cell entry. Formulas are turned from AppleWorks
// infix tokens, evaluated left to right, into Lotus postfix byte code by
// TRANS_FORM. The RANGE record is rewritten once the extent is known.
//
// Damaged input never takes the walk outside the data: every cell is read
// within its entry (bytes missing from a short entry read as 0), the walk
// resumes after each entry as its length byte says, and an input that ends
// before its end marker still gives a whole worksheet of what was read.
//
// AppleWorks 3.0 files (minimum version byte not 0) may hold formulas the
// older layout lacks. There no formula stops the conversion: one whose
// result is text becomes a Lotus string formula (its FORMULA record, then a
// STRING record of its last result), string constants included; one that
// cannot be translated keeps its last value, a number as a number and a
// text as a label. Older files convert exactly as before, the fatal
// formulas included.
#include "sheet/sheetout.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "framework/framework.hpp"
#include "sheet/awsheet.hpp"
#include "sheet/lotus.hpp"

namespace kelvaro::sheetout {
namespace {

namespace aw = sheet::aw;
namespace lt = sheet::lotus;
using fw::WIN_LEN;
using fw::WIN_POS;
using fw::WINDOW;

inline constexpr std::uint16_t L_BUF_SIZE = 512;
inline constexpr std::uint8_t EVAL_STACK_SIZE = 48;
inline constexpr std::uint8_t WIDTH_SLOTS = 80;

// A preamble record of one data byte.
using ByteRecord = std::array<std::uint8_t, lt::REC_HEAD + 1>;

constexpr ByteRecord byte_record(std::span<const std::uint8_t, lt::REC_HEAD> head) {
  ByteRecord r{};
  for (std::size_t i = 0; i < lt::REC_HEAD; ++i) r[i] = head[i];
  return r;
}

struct Storage {
  aw::Header HDR_BUF;
  // Preamble records whose data depends on the header.
  std::array<std::uint8_t, lt::PRE_RANGE.size()> RANGE_REC;
  std::array<std::uint8_t, lt::REC_HEAD + lt::WINDOW1_LEN> WINDOW1_REC;
  ByteRecord CALCORDER_REC;
  ByteRecord PROTEC_REC;
  ByteRecord LABELFMT_REC;
  std::uint32_t RANGE_POS;  // output offset just after BOF

  std::array<std::uint8_t, WIDTH_SLOTS> WIDTH_COUNT;
  std::uint8_t STD_WIDTH;

  bool V3;  // AppleWorks 3.0 or later

  // The row walk.
  std::uint16_t ROW;
  std::uint16_t COL;
  std::uint16_t MAX_COL;
  std::uint16_t MAX_ROW;
  bool AT_END;

  // The current cell: its entry occupies WINDOW[CELL_AT .. CELL_END).
  std::uint8_t CELL_LEN;
  std::uint16_t CELL_AT;
  std::uint16_t CELL_END;
  std::uint8_t FLAG;
  std::uint8_t DECIMALS;
  std::uint8_t FORMAT;

  // TRANS_FORM.
  std::uint8_t UNREAD;
  std::uint8_t TOKEN;
  std::array<std::uint8_t, L_BUF_SIZE> L_BUF;
  std::uint16_t L_LEN;
  std::array<std::uint8_t, EVAL_STACK_SIZE> EVAL_STACK;
  std::uint8_t DEPTH;
  std::uint8_t SEP_COUNT;
  std::uint8_t FN_MARK;
  std::uint8_t PREV_COL;
  std::string_view GAVE_UP;  // why a 3.0 formula is not translated
};

Storage S;

// ---- Output ------------------------------------------------------------------

void out(std::span<const std::uint8_t> bytes) { fw::WRITE_BLOCK(fw::OUT_FILE, bytes); }

void out_byte(std::uint8_t b) { out(std::span<const std::uint8_t>(&b, 1)); }

void out_word(std::uint16_t w) {
  std::array<std::uint8_t, 2> b;
  fw::put_word(b, 0, w);
  out(b);
}

void out_head(std::uint16_t opcode, std::uint16_t length) {
  out_word(opcode);
  out_word(length);
}

// The current cell's column word (high byte 0) and row word.
void PUT_ADDR() {
  out_word(static_cast<std::uint8_t>(S.COL - 1));
  out_word(static_cast<std::uint16_t>(S.ROW - 1));
}

void put_number(std::span<const std::uint8_t, 8> value) {
  out_head(lt::code(lt::Rec::NUMBER), lt::NUMBER_LEN);
  out_byte(S.FORMAT);
  PUT_ADDR();
  out(value);
}

// ---- Reading ------------------------------------------------------------------

// The window holds n more bytes at WIN_POS. Positions are kept at most 8192
// (plus one entry) by the slides, so a shortfall is the end of the input.
bool have(std::uint16_t n) { return WIN_POS <= WIN_LEN && WIN_LEN - WIN_POS >= n; }

// The current cell's content, flag byte first.
std::span<const std::uint8_t> cell_content() {
  return std::span<const std::uint8_t>(WINDOW.data() + S.CELL_AT, S.CELL_END - S.CELL_AT);
}

// A formula of a 3.0 file whose last result is text (CELL_FMT has run).
bool is_text_formula() { return S.V3 && (S.DECIMALS & aw::DEC_TEXT) != 0; }

// Next byte of the current cell entry, 0 when the entry is used up.
std::uint8_t cell_byte() { return WIN_POS < S.CELL_END ? WINDOW[WIN_POS++] : 0; }

// The eight value bytes from WINDOW[from] on; those past the entry read as 0.
std::array<std::uint8_t, 8> value_at(std::uint16_t from) {
  std::array<std::uint8_t, 8> v{};
  for (std::uint16_t i = 0; i < v.size() && from + i < S.CELL_END; ++i) v[i] = WINDOW[from + i];
  return v;
}

// The input stopped before its end marker or an end-of-row byte: what was
// read is kept and the worksheet is finished as usual.
void ended_early() {
  S.AT_END = true;
  fw::log_fmt("#CE-O-F encountered before end of spreadsheet.");
  fw::SHOW_MSG("\r\n");
  fw::SHOW_MSG("Input file ended early; the rows read were converted.");
}

// ---- Settings and preamble ------------------------------------------------------

constexpr std::uint8_t format_byte(lt::FormatType type, std::uint8_t d) {
  return static_cast<std::uint8_t>((static_cast<std::uint8_t>(type) << 4) | d);
}

// The Lotus format byte for an AppleWorks format code and d decimals.
std::uint8_t lotus_format(std::uint8_t code, std::uint8_t d) {
  switch (code & 7) {
    case aw::FMT_STANDARD: return lt::FMT_DEFAULT;
    case aw::FMT_FIXED: return format_byte(lt::FormatType::FIXED, d);
    case aw::FMT_CURRENCY: return format_byte(lt::FormatType::CURRENCY, d);
    case aw::FMT_COMMA: return format_byte(lt::FormatType::COMMA, d);
    case aw::FMT_PERCENT: return format_byte(lt::FormatType::PERCENT, d);
    default: return lt::FMT_GENERAL;
  }
}

std::uint8_t prefix_of(std::uint8_t align) {
  switch (align) {
    case aw::ALIGN_RIGHT: return lt::PREFIX_RIGHT;
    case aw::ALIGN_CENTRE: return lt::PREFIX_CENTRE;
    default: return lt::PREFIX_LEFT;
  }
}

void standard_width() {
  for (std::uint16_t c = 1; c <= aw::MAX_COLS; ++c) {
    std::uint8_t w = aw::column_width(S.HDR_BUF, c);
    if (w < 1 || w >= WIDTH_SLOTS) w = aw::DEFAULT_WIDTH;
    ++S.WIDTH_COUNT[w];
  }
  S.STD_WIDTH = 1;
  for (std::uint8_t w = 2; w < WIDTH_SLOTS; ++w)
    if (S.WIDTH_COUNT[w] > S.WIDTH_COUNT[S.STD_WIDTH]) S.STD_WIDTH = w;
  fw::log_fmt("#cStandard window col width = #W", S.STD_WIDTH);
}

void settings() {
  const aw::Header& h = S.HDR_BUF;
  standard_width();
  // The sheet's standard format cannot itself be "the standard format".
  const std::uint8_t code = h[aw::HDR_STD_FORMAT] & 7;
  const std::uint8_t global =
      code == aw::FMT_STANDARD ? lt::FMT_GENERAL : lotus_format(code, h[aw::HDR_STD_DECIMALS] & 7);
  S.WINDOW1_REC = lt::window1_record(global, S.STD_WIDTH);
  S.PROTEC_REC[lt::REC_HEAD] = h[aw::HDR_PROTECT] & 1;
  S.CALCORDER_REC[lt::REC_HEAD] =
      h[aw::HDR_CALC_ORDER] == aw::ORDER_BY_ROWS ? lt::ORDER_BY_ROWS : lt::ORDER_BY_COLUMNS;
  S.LABELFMT_REC[lt::REC_HEAD] = prefix_of(h[aw::HDR_LABEL_ALIGN]);
}

void PUT_PREAMBLE() {
  out(lt::PRE_BOF);
  S.RANGE_POS = fw::GET_POS(fw::OUT_FILE);
  out(S.RANGE_REC);
  out(lt::PRE_CALCCOUNT);
  out(lt::PRE_CALCMODE);
  out(S.CALCORDER_REC);
  out(lt::PRE_SPLIT);
  out(lt::PRE_SYNC);
  out(S.WINDOW1_REC);
  for (std::uint16_t c = 1; c <= aw::MAX_COLS; ++c) {
    // Widths are carried as they are, 0 and over 79 included.
    const std::uint8_t w = aw::column_width(S.HDR_BUF, c);
    if (w != S.STD_WIDTH) out(lt::colw1_record(static_cast<std::uint16_t>(c - 1), w));
  }
  out(lt::PRE_TABLE);
  out(lt::PRE_QRANGE);
  out(lt::PRE_PRANGE);
  out(lt::PRE_UNFORMATTED);
  out(lt::PRE_FRANGE);
  out(lt::PRE_SRANGE);
  out(lt::PRE_KRANGE);
  out(lt::PRE_KRANGE2);
  out(lt::PRE_HRANGE);
  out(S.PROTEC_REC);
  out(lt::PRE_FOOTER);
  out(lt::PRE_HEADER);
  out(lt::PRE_SETUP);
  out(lt::PRE_MARGINS);
  out(S.LABELFMT_REC);
  out(lt::PRE_TITLES);
  out(lt::PRE_GRAPH);
}

// ---- Log listings ----------------------------------------------------------------------

void list_header() {
  fw::log_text("\r\n", "300 byte AppleWorks header:", "\r\n");
  fw::log_dump(S.HDR_BUF);
}

void list_heading() {
  fw::log_text("\r\n", "\r\n", " Posn  Row Col Cell           Data", "\r\n",
                 " ----  --- --- ----           ----");
}

std::string_view align_tag(std::uint8_t a) {
  switch (a) {
    case aw::ALIGN_DEFAULT: return "(D) ";
    case aw::ALIGN_LEFT: return "(L) ";
    case aw::ALIGN_RIGHT: return "(R) ";
    case aw::ALIGN_CENTRE: return "(C) ";
    default: return "(?) ";
  }
}

std::string_view text_at(std::uint16_t from, std::uint16_t to) {
  return {reinterpret_cast<const char*>(WINDOW.data() + from), static_cast<std::size_t>(to - from)};
}

constexpr std::uint8_t LIST_COLUMNS = 48;

// A new listing line, indented to the data column (28).
constexpr std::string_view LIST_BREAK = "#C#28b";
void list_break() { fw::log_fmt(LIST_BREAK); }

void list_formula(std::uint16_t from) {
  fw::log_bytes(std::span(WINDOW).subspan(from, S.CELL_END - from), "#2H ", 16, LIST_BREAK);
  list_break();
  std::uint8_t used = 0;
  const std::span<const std::uint8_t> entry = cell_content();
  std::size_t at = is_text_formula() ? aw::text_result(entry).to : aw::VAL_TOKENS;
  for (; at < entry.size(); ++at) {
    const std::uint8_t t = entry[at];
    const std::string_view name = S.V3 && t == aw::TOK_STRING ? aw::STRING_NAME : aw::token_name(t);
    if (used + name.size() + 1 > LIST_COLUMNS) {
      list_break();
      used = 0;
    }
    fw::log_text(name, " ");
    used = static_cast<std::uint8_t>(used + name.size() + 1);
    at += S.V3 ? aw::v3_operand_len(entry, at) : aw::operand_len(t);
  }
}

// One cell, once CELL_FMT has read its flag (and decimals) byte.
void list_cell() {
  const auto posn = static_cast<std::uint16_t>(fw::WIN_BASE + WIN_POS);
  fw::log_fmt("#C$#4H #4W#4W $#2h ", posn, S.ROW, S.COL, S.FLAG);
  const std::uint16_t from = static_cast<std::uint16_t>(std::min<int>(S.CELL_AT + 1, S.CELL_END));
  switch (aw::cell_kind(S.FLAG)) {
    case aw::Cell::LABEL:
      fw::log_text("LABEL    ", align_tag(S.FLAG & aw::FLAG_CODE),
                     text_at(from, S.CELL_END), "\r\n");
      break;
    case aw::Cell::REPEAT:
      fw::log_text("P_LABEL  ", "    ", text_at(from, std::min(S.CELL_END, static_cast<std::uint16_t>(from + 1))), "\r\n");
      break;
    case aw::Cell::CONSTANT:
      fw::log_text("CONSTANT ");
      fw::log_bytes(std::span(WINDOW).subspan(from, S.CELL_END - from), "#2H ");
      break;
    case aw::Cell::FORMULA:
      fw::log_text("FORMULA  ");
      list_formula(from);
      break;
  }
}

// ---- TRANS_FORM ----------------------------------------------------------------------------

void take() {
  if (S.UNREAD == 0) {
    S.TOKEN = 0;
    return;
  }
  S.TOKEN = WINDOW[WIN_POS++];
  --S.UNREAD;
}

std::uint8_t peek() { return S.UNREAD == 0 ? 0 : WINDOW[WIN_POS]; }

// A formula TRANS_FORM cannot finish: fatal, but in a 3.0 file the cell keeps
// its last value instead (nothing is written before the formula is whole).
void cannot_translate(std::string_view why) {
  if (!S.V3) fw::FATAL(why);
  if (S.GAVE_UP.empty()) S.GAVE_UP = why;
}

bool given_up() { return !S.GAVE_UP.empty(); }

void emit(std::uint8_t b) {
  if (S.L_LEN == L_BUF_SIZE) return cannot_translate("Output buffer (L_BUF) overflow");
  S.L_BUF[S.L_LEN++] = b;
}

void emit_word(std::uint16_t w) {
  std::array<std::uint8_t, 2> b;
  fw::put_word(b, 0, w);
  for (const std::uint8_t byte : b) emit(byte);
}

void push(std::uint8_t b) {
  if (S.DEPTH == EVAL_STACK_SIZE) return cannot_translate("Formula evaluation stack overflow");
  S.EVAL_STACK[S.DEPTH++] = b;
}

std::uint8_t top() { return S.DEPTH == 0 ? 0 : S.EVAL_STACK[S.DEPTH - 1]; }

std::uint8_t pop() { return S.DEPTH == 0 ? 0 : S.EVAL_STACK[--S.DEPTH]; }

// Lotus opcode of a token that can stand on EVAL_STACK (lookup excepted: its
// opcode is chosen by the range it is given).
constexpr std::array<std::uint8_t, 0x100 - aw::TOK_FIRST> LOTUS_OP = [] {
  std::array<std::uint8_t, 0x100 - aw::TOK_FIRST> t{};
  const auto set = [&t](std::uint8_t tok, std::uint8_t op) { t[tok - aw::TOK_FIRST] = op; };
  set(aw::TOK_ROUND, lt::F_ROUND);   set(aw::TOK_OR, lt::F_OR);
  set(aw::TOK_AND, lt::F_AND);       set(aw::TOK_SUM, lt::F_SUM);
  set(aw::TOK_AVG, lt::F_AVG);       set(aw::TOK_CHOOSE, lt::F_CHOOSE);
  set(aw::TOK_COUNT, lt::F_CNT);   set(aw::TOK_ERROR, lt::F_ERR);
  set(aw::TOK_IRR, lt::F_IRR);       set(aw::TOK_IF, lt::F_IF);
  set(aw::TOK_INT, lt::F_INT);       set(aw::TOK_LOOKUP, lt::F_VLOOKUP);
  set(aw::TOK_MAX, lt::F_MAX);       set(aw::TOK_MIN, lt::F_MIN);
  set(aw::TOK_NA, lt::F_NA);         set(aw::TOK_NPV, lt::F_NPV);
  set(aw::TOK_SQRT, lt::F_SQRT);     set(aw::TOK_ABS, lt::F_ABS);
  set(aw::TOK_NE, lt::F_NE);         set(aw::TOK_GE, lt::F_GE);
  set(aw::TOK_LE, lt::F_LE);         set(aw::TOK_EQ, lt::F_EQ);
  set(aw::TOK_GT, lt::F_GT);         set(aw::TOK_LT, lt::F_LT);
  set(aw::TOK_POW, lt::F_POW);       set(aw::TOK_SUB, lt::F_SUB);
  set(aw::TOK_ADD, lt::F_ADD);       set(aw::TOK_DIV, lt::F_DIV);
  set(aw::TOK_MUL, lt::F_MUL);       set(aw::TOK_OPEN, lt::F_BRACKET);
  set(aw::TOK_NEG, lt::F_NEGATE);    set(aw::TOK_PLUS, lt::F_PLUS);
  return t;
}();

bool has_lotus_op(std::uint8_t t) {
  return t >= aw::TOK_FIRST && (LOTUS_OP[t - aw::TOK_FIRST] != 0 || t == aw::TOK_OPEN);
}

std::uint8_t lotus_op_of(std::uint8_t t) {
  if (!has_lotus_op(t)) {
    cannot_translate("Illegal token in formula");
    return 0;
  }
  return LOTUS_OP[t - aw::TOK_FIRST];
}

// Lotus precedence of an operator token; 0 for anything else.
constexpr std::uint8_t PREC(std::uint8_t t) {
  if (t >= aw::TOK_NE && t <= aw::TOK_LT) return 3;
  if (t == aw::TOK_SUB || t == aw::TOK_ADD) return 4;
  if (t == aw::TOK_DIV || t == aw::TOK_MUL) return 5;
  if (t == aw::TOK_NEG || t == aw::TOK_PLUS) return 6;
  if (t == aw::TOK_POW) return 7;
  return 0;
}

bool is_pending_op(std::uint8_t t) { return aw::is_function(t) || aw::is_operator(t); }

// Emits the operation on top of EVAL_STACK; t is the token that caused it.
void POP_OP(std::uint8_t t) {
  if (aw::is_function(top())) {
    const std::uint8_t f = pop();
    if (f == aw::TOK_LOOKUP) {
      emit(lt::F_INTEGER);
      emit_word(1);  // the offset argument
      ++S.SEP_COUNT;
      emit(S.FN_MARK);
      S.FN_MARK = 0;
    } else {
      emit(lotus_op_of(f));
    }
    if (f == aw::TOK_OR || f == aw::TOK_AND) {
      // n arguments become n - 1 binary operations.
      for (; S.SEP_COUNT > 1; --S.SEP_COUNT) emit(lotus_op_of(f));
    } else if (aw::is_variadic(f)) {
      emit(static_cast<std::uint8_t>(S.SEP_COUNT + 1));
    }
    S.FN_MARK = pop();
    S.SEP_COUNT = pop();
    return;
  }
  const std::uint8_t o = pop();
  emit(lotus_op_of(o));
  // Lotus would bind the part just closed differently without brackets.
  if (PREC(o) < PREC(t)) emit(lt::F_BRACKET);
}

void PUT_REF(bool widen) {
  take();
  const std::uint8_t c = S.TOKEN;
  take();
  const std::uint8_t lo = S.TOKEN;
  take();
  const auto r = static_cast<std::uint16_t>(lo | (S.TOKEN << 8));
  auto col = static_cast<std::uint16_t>(c <= 0x7F ? 0x8000 + c : 0xBF00 + c);
  auto row = static_cast<std::uint16_t>(r < 0x8000 ? r + 0x8000 : r + 0xC000);
  if (widen) {
    if (c == S.PREV_COL) {
      ++col;
      S.FN_MARK = lt::F_VLOOKUP;
    } else {
      ++row;
      S.FN_MARK = lt::F_HLOOKUP;
    }
  }
  S.PREV_COL = c;
  emit_word(col);
  emit_word(row);
}

constexpr std::uint8_t CHOOSE_PENDING = lt::F_CHOOSE;
constexpr std::uint8_t LOOKUP_PENDING = lt::F_HLOOKUP;

// Why the tokens of a 3.0 formula, from content offset `from` on, cannot be
// translated: a token below the older ones (or a zero byte), an operand cut
// by the end of the entry. Empty when they can.
std::string_view unknown_tokens(std::size_t from) {
  const std::span<const std::uint8_t> c = cell_content();
  for (std::size_t at = from; at < c.size(); ++at) {
    if (c[at] < aw::TOK_FIRST) return "unknown token";
    at += aw::v3_operand_len(c, at);
    if (at >= c.size()) return "operand cut short";
  }
  return {};
}

// A string constant of a 3.0 formula (TOK_STRING taken): Lotus's string
// operand, its characters ended by a zero byte.
void PUT_STRING() {
  take();
  const std::uint8_t n = S.TOKEN;
  emit(lt::F_STRING);
  for (std::uint8_t i = 0; i < n; ++i) {
    take();
    if (S.TOKEN != 0) emit(S.TOKEN);  // a zero byte would end it early
  }
  emit(0);
}

// A 3.0 formula that cannot be translated keeps its last value.
void keep_value() {
  put_number(value_at(static_cast<std::uint16_t>(S.CELL_AT + aw::VAL_VALUE)));
  fw::log_fmt("#CFormula at column #w row #w not translated (#S); written as its value.", S.COL,
                  S.ROW, S.GAVE_UP);
}

// The byte code of the tokens from WIN_POS to the end of the entry, after
// the eight value bytes `value`, in L_BUF; false when it could not be made
// (GAVE_UP says why). In an older file that is fatal.
bool translate_tokens(std::span<const std::uint8_t, 8> value) {
  S.UNREAD = static_cast<std::uint8_t>(S.CELL_END - WIN_POS);
  S.SEP_COUNT = 0;
  S.FN_MARK = 0;
  S.DEPTH = 0;
  S.L_LEN = 0;
  for (const std::uint8_t b : value) emit(b);
  for (;;) {
    take();
    const std::uint8_t t = S.TOKEN;
    if (t == 0 || given_up()) break;
    if (S.V3 && t == aw::TOK_STRING) {
      PUT_STRING();
    } else if (t == aw::TOK_CONST) {
      emit(lt::F_CONSTANT);
      for (int i = 0; i < 8; ++i) {
        take();
        emit(S.TOKEN);
      }
    } else if (t == aw::TOK_REF) {
      const std::uint16_t p = S.L_LEN;
      emit(lt::F_VARIABLE);
      PUT_REF(false);
      if (peek() == aw::TOK_RANGE) {
        take();
        S.L_BUF[p] = lt::F_RANGE;
        take();  // the second corner's TOK_REF
        PUT_REF(S.FN_MARK == LOOKUP_PENDING);
      }
    } else if (aw::is_operator(t)) {
      if (!aw::is_unary(t))
        while (is_pending_op(top())) POP_OP(t);
      push(t);
    } else if (aw::is_function(t)) {
      push(S.SEP_COUNT);
      push(S.FN_MARK);
      push(t);
      S.SEP_COUNT = 0;
      S.FN_MARK = t == aw::TOK_CHOOSE ? CHOOSE_PENDING : t == aw::TOK_LOOKUP ? LOOKUP_PENDING : 0;
      if (t == aw::TOK_ERROR || t == aw::TOK_NA)
        for (int i = 0; i < aw::ERROR_PAD; ++i) take();
    } else if (t == aw::TOK_OPEN) {
      push(t);
    } else if (t == aw::TOK_CLOSE) {
      while (top() != aw::TOK_OPEN && !given_up()) POP_OP(t);
      pop();
      // Written brackets become a Lotus bracket mark, a call's do not.
      if (!aw::is_function(top())) emit(lt::F_BRACKET);
    } else if (t == aw::TOK_SEP) {
      while (top() != aw::TOK_OPEN && !given_up()) POP_OP(t);
      ++S.SEP_COUNT;
      if (S.FN_MARK == CHOOSE_PENDING) {
        // Lotus counts choices from 0: not-available fills choice 0.
        S.FN_MARK = 0;
        emit(lt::F_NA);
        ++S.SEP_COUNT;
      }
    } else {
      fw::log_fmt("#CTRANS_FORM: Unrecognized Apple Formula token =$#h", t);
    }
  }
  while (top() != 0 && !given_up()) POP_OP(0);
  emit(lt::F_RETURN);
  return !given_up();
}

void put_formula() {
  out_head(lt::code(lt::Rec::FORMULA), static_cast<std::uint16_t>(lt::FORMULA_FIXED + S.L_LEN - 8));
  out_byte(S.FORMAT);
  PUT_ADDR();
  out(std::span<const std::uint8_t>(S.L_BUF.data(), 8));
  out_word(static_cast<std::uint16_t>(S.L_LEN - 8));
  for (std::uint16_t i = 8; i < S.L_LEN; ++i) out_byte(S.L_BUF[i]);
}

void TRANS_FORM() {
  S.GAVE_UP = S.V3 ? unknown_tokens(aw::VAL_TOKENS) : std::string_view{};
  if (given_up()) return keep_value();
  const std::array<std::uint8_t, 8> value = value_at(WIN_POS);
  WIN_POS = std::min<std::uint16_t>(static_cast<std::uint16_t>(WIN_POS + value.size()), S.CELL_END);
  if (!translate_tokens(value)) return keep_value();
  put_formula();
}

// ---- Cells and rows ----------------------------------------------------------------------

void CELL_FMT() {
  S.FLAG = cell_byte();
  S.DECIMALS = 0;
  S.FORMAT = lt::FMT_DEFAULT;
  if (S.FLAG & aw::FLAG_VALUE) {
    S.DECIMALS = cell_byte();
    S.FORMAT = lotus_format(S.FLAG & aw::FLAG_CODE, S.DECIMALS & aw::DEC_PLACES);
  }
  if (S.FLAG & aw::FLAG_PROTECT) S.FORMAT |= lt::FMT_PROTECTED;
}

// The prefix of a label of the current cell: its own alignment, or the
// sheet's when it has the default one.
std::uint8_t label_prefix() {
  std::uint8_t a = S.FLAG & aw::FLAG_CODE;
  if (a == aw::ALIGN_DEFAULT) a = S.HDR_BUF[aw::HDR_LABEL_ALIGN];
  return prefix_of(a);
}

void put_label(std::uint8_t prefix, std::uint16_t from, std::uint16_t to) {
  out_head(lt::code(lt::Rec::LABEL), static_cast<std::uint16_t>(lt::LABEL_FIXED + (to - from)));
  out_byte(S.FORMAT);
  PUT_ADDR();
  out_byte(prefix);
  out(std::span<const std::uint8_t>(WINDOW.data() + from, to - from));
  out_byte(0);
}

void put_constant() {
  const std::array<std::uint8_t, 8> value = value_at(WIN_POS);
  if ((S.FLAG & aw::FLAG_BLANK) && std::all_of(value.begin(), value.end(), [](std::uint8_t b) { return b == 0; })) {
    out_head(lt::code(lt::Rec::BLANK), lt::BLANK_LEN);
    out_byte(S.FORMAT);
    PUT_ADDR();
    return;
  }
  put_number(value);
}

// A 3.0 formula whose result is text: Lotus's string formula, its FORMULA
// record then the STRING record of its last result; one that cannot be
// translated a label of that text, placed as a label of the cell would be.
void put_text_formula() {
  const aw::TextResult r = aw::text_result(cell_content());
  const auto from = static_cast<std::uint16_t>(S.CELL_AT + r.from), to = static_cast<std::uint16_t>(S.CELL_AT + r.to);
  // Without tokens there is no formula to write, only its text.
  S.GAVE_UP = r.to < std::size_t{S.CELL_END} - S.CELL_AT ? unknown_tokens(r.to) : std::string_view("no tokens");
  if (!given_up()) {
    WIN_POS = to;
    translate_tokens(lt::STRING_VALUE);
  }
  if (given_up()) {
    put_label(label_prefix(), from, to);
    fw::log_fmt("#CText formula at column #w row #w not translated (#S); written as its text.", S.COL, S.ROW,
                S.GAVE_UP);
    return;
  }
  put_formula();
  // The text as the STRING record holds it: up to a zero byte, which ends it.
  const auto zero = static_cast<std::uint16_t>(std::find(WINDOW.begin() + from, WINDOW.begin() + to, 0) - WINDOW.begin());
  out_head(lt::code(lt::Rec::STRING), static_cast<std::uint16_t>(lt::STRING_FIXED + (zero - from)));
  out_byte(S.FORMAT);
  PUT_ADDR();
  out(std::span<const std::uint8_t>(WINDOW.data() + from, zero - from));
  out_byte(0);
}

// One entry at WIN_POS; false when the row is over.
bool CELL_OUT() {
  if (!have(1)) {
    ended_early();
    return false;
  }
  const std::uint8_t b = WINDOW[WIN_POS];
  switch (aw::entry_kind(b)) {
    case aw::Entry::END_OF_ROW:
      ++WIN_POS;
      return false;
    case aw::Entry::SKIP:
      S.COL = static_cast<std::uint16_t>(S.COL + aw::skip_cols(b));
      ++WIN_POS;
      return true;
    case aw::Entry::CELL:
      break;
  }
  S.CELL_LEN = b;
  if (!have(static_cast<std::uint16_t>(1 + aw::cell_len(b)))) {
    ended_early();  // the cut cell is left out
    return false;
  }
  S.CELL_AT = static_cast<std::uint16_t>(WIN_POS + 1);
  S.CELL_END = static_cast<std::uint16_t>(S.CELL_AT + aw::cell_len(b));
  WIN_POS = S.CELL_AT;
  ++S.COL;
  S.MAX_COL = std::max(S.MAX_COL, S.COL);
  CELL_FMT();
  if (fw::logging()) list_cell();
  switch (aw::cell_kind(S.FLAG)) {
    case aw::Cell::LABEL:
      put_label(label_prefix(), WIN_POS, S.CELL_END);
      break;
    case aw::Cell::REPEAT:
      // Only the fill character counts, whatever the entry's length.
      put_label(lt::PREFIX_REPEAT, WIN_POS, std::min(S.CELL_END, static_cast<std::uint16_t>(WIN_POS + 1)));
      break;
    case aw::Cell::FORMULA:
      if (is_text_formula())
        put_text_formula();
      else
        TRANS_FORM();
      break;
    case aw::Cell::CONSTANT:
      put_constant();
      break;
  }
  // A formula may stop at a zero byte; the walk goes on after the entry.
  WIN_POS = S.CELL_END;
  return true;
}

// One row record at WIN_POS; false at the end marker or the end of input.
bool ROW_WALK() {
  fw::slide_when_past();
  if (!have(2)) {
    ended_early();
    return false;
  }
  if (fw::window_word(WIN_POS) == aw::END_MARKER) {
    S.ROW = aw::END_MARKER;
    return false;
  }
  if (!have(aw::ROW_HEAD)) {
    ended_early();
    return false;
  }
  S.ROW = fw::window_word(static_cast<std::uint16_t>(WIN_POS + 2));
  S.MAX_ROW = std::max(S.MAX_ROW, S.ROW);
  WIN_POS = static_cast<std::uint16_t>(WIN_POS + aw::ROW_HEAD);
  S.COL = 0;
  do fw::slide_when_past();
  while (CELL_OUT());
  return !S.AT_END;
}

// ---- The program ----------------------------------------------------------------------------

void reset() {
  S = Storage{};
  S.RANGE_REC = lt::PRE_RANGE;
  S.CALCORDER_REC = byte_record(lt::PRE_CALCORDER_HEAD);
  S.PROTEC_REC = byte_record(lt::PRE_PROTEC_HEAD);
  S.LABELFMT_REC = byte_record(lt::PRE_LABELFMT_HEAD);
}

void convert() {
  const std::uint16_t got = fw::READ_BLOCK(fw::IN_FILE, S.HDR_BUF);
  if (got < aw::HDR_SIZE) {
    fw::log_fmt("Could only read $#h bytes from file #S", got, fw::IN_NAME);
    fw::FATAL("E-O-F encountered prior to end of $012C byte header.");
  }
  list_header();
  settings();
  PUT_PREAMBLE();

  fw::WIN_BASE = fw::GET_POS(fw::IN_FILE);
  WIN_POS = 0;
  fw::FILL_WINDOW();
  // AppleWorks 3.0 on: two bytes between the header and the first row.
  S.V3 = aw::is_v3(S.HDR_BUF);
  if (S.V3) WIN_POS = std::min<std::uint16_t>(aw::V3_GAP, WIN_LEN);
  list_heading();

  S.MAX_COL = 0;
  S.MAX_ROW = 0;
  while (ROW_WALK()) {
  }

  out(lt::PRE_EOF);
  const std::uint32_t end = fw::GET_POS(fw::OUT_FILE);
  fw::SET_POS(fw::OUT_FILE, S.RANGE_POS);
  lt::put_word(S.RANGE_REC, lt::PRE_RANGE_LAST_COL, static_cast<std::uint16_t>(S.MAX_COL - 1));
  lt::put_word(S.RANGE_REC, lt::PRE_RANGE_LAST_ROW, static_cast<std::uint16_t>(S.MAX_ROW - 1));
  out(S.RANGE_REC);
  fw::SET_POS(fw::OUT_FILE, end);
}

void closing() { fw::WRITE_CLOSING(); }

}  // namespace

const fw::Program PROGRAM{fw::ProgramId::SHEETOUT, reset, convert, closing};

}  // namespace kelvaro::sheetout
