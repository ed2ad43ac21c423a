// SHEETIN: Lotus 1-2-3 worksheet to AppleWorks spreadsheet.
//
//   sheetin INPUT OUTPUT /$SSSS:OOOO [/D[LOG]]
//
// The worksheet is read record by record through the input window. The
// AppleWorks header is kept in memory, written as a template first and again
// with the final settings at the end; each row record is built in ROW_BUF and
// written when the next row starts. A label stays whole in its own cell, as
// AppleWorks shows it over the empty cells to its right; only what is past
// the 126 characters an entry holds is cut, with a log line. Characters
// above 127 are brought to their plain forms (Lotus's own character set
// agrees with Latin-1 for its letters; a worksheet whose text is UTF-8 is
// read as UTF-8). Formulas are rebuilt from Lotus postfix code into bracketed infix tokens by
// TRANS_LOTUS. A formula AppleWorks cannot hold keeps the last value Lotus
// stored with it, as a constant; one whose value was text, from the STRING
// record after it, becomes a label of that text; only a formula with neither
// becomes @NA. With a log, every record is listed before it is converted.
#include "sheet/sheetin.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>
#include <string_view>
#include <tuple>

#include "framework/ascii.hpp"
#include "framework/digits.hpp"
#include "sheet/awsheet.hpp"
#include "sheet/lotus.hpp"

namespace kelvaro::sheet {
namespace {

namespace L = lotus;
using Bytes = std::span<const std::uint8_t>;

constexpr std::uint16_t EXPR_SIZE = 256;
// A formula whose pending tokens pass this many bytes cannot become one cell
// entry of at most 127 bytes (flag, decimals and value take 10).
constexpr std::uint16_t EXPR_LIMIT = 117;
// The shortest entry the stack can hold is a reference, @NA or @ERR: four
// bytes. With room for this many entries the byte limit always comes first.
constexpr std::uint8_t MIN_ENTRY = 4;
constexpr std::uint8_t STACK_ENTRIES = EXPR_LIMIT / MIN_ENTRY + 1;
// The longest label: flag byte and characters make at most 127 bytes.
constexpr std::uint8_t LABEL_MAX = aw::MAX_CELL_LEN - 1;
// The text of a formula is built in this much room, of at most this many
// parts pending at once; a label keeps 126 characters of it.
constexpr std::uint16_t FTEXT_SIZE = 512;
constexpr std::uint8_t FTEXT_ENTRIES = 64;
constexpr std::uint16_t SHOWN_WIDTH = 75;  // the window the header's column count fits
constexpr std::uint16_t LAST_TRANSLATED = 0x5A;

// Lotus format type -> AppleWorks format code.
constexpr std::array<std::uint8_t, 8> FORMAT_CODES{aw::FMT_FIXED,   aw::FMT_GENERAL,
                                                   aw::FMT_CURRENCY, aw::FMT_PERCENT,
                                                   aw::FMT_COMMA,   aw::FMT_GENERAL,
                                                   aw::FMT_GENERAL, aw::FMT_GENERAL};

// ---- The translation table --------------------------------------------------------

enum class Xlat : std::uint8_t { NONE, OPERAND, INFIX, FUNCTION };

struct Trans {
  Xlat kind = Xlat::NONE;
  std::uint8_t token = 0;
  std::uint8_t args = 0;  // fixed argument count; counted functions read theirs
};

constexpr std::array<Trans, LAST_TRANSLATED + 1> TRANSLATION = [] {
  std::array<Trans, LAST_TRANSLATED + 1> t{};
  for (std::uint8_t op : {L::F_CONSTANT, L::F_VARIABLE, L::F_RANGE, L::F_INTEGER, L::F_NA,
                          L::F_ERR, L::F_PI, L::F_FALSE, L::F_TRUE})
    t[op] = {Xlat::OPERAND, 0, 0};
  t[L::F_NEGATE] = {Xlat::INFIX, aw::TOK_NEG, 1};
  t[L::F_ADD] = {Xlat::INFIX, aw::TOK_ADD, 2};
  t[L::F_SUB] = {Xlat::INFIX, aw::TOK_SUB, 2};
  t[L::F_MUL] = {Xlat::INFIX, aw::TOK_MUL, 2};
  t[L::F_DIV] = {Xlat::INFIX, aw::TOK_DIV, 2};
  t[L::F_POW] = {Xlat::INFIX, aw::TOK_POW, 2};
  t[L::F_EQ] = {Xlat::INFIX, aw::TOK_EQ, 2};
  t[L::F_NE] = {Xlat::INFIX, aw::TOK_NE, 2};
  t[L::F_LE] = {Xlat::INFIX, aw::TOK_LE, 2};
  t[L::F_GE] = {Xlat::INFIX, aw::TOK_GE, 2};
  t[L::F_LT] = {Xlat::INFIX, aw::TOK_LT, 2};
  t[L::F_GT] = {Xlat::INFIX, aw::TOK_GT, 2};
  t[L::F_PLUS] = {Xlat::INFIX, aw::TOK_PLUS, 1};
  t[L::F_AND] = {Xlat::FUNCTION, aw::TOK_AND, 2};
  t[L::F_OR] = {Xlat::FUNCTION, aw::TOK_OR, 2};
  t[L::F_ABS] = {Xlat::FUNCTION, aw::TOK_ABS, 1};
  t[L::F_INT] = {Xlat::FUNCTION, aw::TOK_INT, 1};
  t[L::F_SQRT] = {Xlat::FUNCTION, aw::TOK_SQRT, 1};
  t[L::F_CHOOSE] = {Xlat::FUNCTION, aw::TOK_CHOOSE, 0};
  t[L::F_IF] = {Xlat::FUNCTION, aw::TOK_IF, 3};
  t[L::F_ROUND] = {Xlat::FUNCTION, aw::TOK_ROUND, 2};
  t[L::F_SUM] = {Xlat::FUNCTION, aw::TOK_SUM, 0};
  t[L::F_AVG] = {Xlat::FUNCTION, aw::TOK_AVG, 0};
  t[L::F_CNT] = {Xlat::FUNCTION, aw::TOK_COUNT, 0};
  t[L::F_MIN] = {Xlat::FUNCTION, aw::TOK_MIN, 0};
  t[L::F_MAX] = {Xlat::FUNCTION, aw::TOK_MAX, 0};
  t[L::F_NPV] = {Xlat::FUNCTION, aw::TOK_NPV, 2};
  return t;
}();

constexpr auto ONE = L::double_bytes(1.0);
constexpr auto PI = L::double_bytes(std::numbers::pi);
static_assert(PI == std::array<std::uint8_t, 8>{0x18, 0x2D, 0x44, 0x54, 0xFB, 0x21, 0x09, 0x40});

// Why a formula was not translated.
enum class Untranslated : std::uint8_t { OPCODE, TOO_LONG, DAMAGED };

// ---- Storage ----------------------------------------------------------------------------

struct Storage {
  aw::Header HDR_BUF;

  // The current record.
  std::uint32_t REC_OFFSET;
  std::uint16_t REC_OPCODE;
  std::uint16_t REC_LEN;
  std::uint16_t REC_AT;     // its data in WINDOW
  std::uint16_t REC_AVAIL;  // data bytes of it the window holds

  // The row record being built.
  std::array<std::uint8_t, aw::MAX_ROW_RECORD> ROW_BUF;
  std::uint16_t ROW_NUMBER;
  std::uint8_t NEXT_COL;
  std::uint16_t ROW_FILL;
  bool ROW_HAS_CELL;  // skip entries alone make no row worth writing
  std::uint16_t CELL_AT;

  // The current cell.
  std::uint16_t CELL_COL;
  std::uint16_t CELL_ROW;
  std::uint8_t PROT_BITS;
  std::uint8_t FMT_CODE;
  std::uint8_t DECIMALS;

  std::array<std::uint8_t, L::WINDOW1_LEN> WIN1_COPY;
  std::uint8_t PROTECT;
  std::uint16_t LAST_ROW;  // row of the last cell record that went through CELL_PLACE
  std::uint16_t OUT_OF_SEQ;
  fw::ascii::Folding FOLD;  // its charset lasts the run; a label ends any character under way

  // TRANS_LOTUS.
  std::array<std::uint8_t, EXPR_SIZE> EXPR_BUF;
  std::uint16_t EXPR_LEN;
  bool EXPR_FULL;
  std::array<std::uint8_t, EXPR_SIZE> EXPR_STACK;
  std::uint16_t STACK_USED;
  std::array<std::uint8_t, STACK_ENTRIES> ENTRY_LEN;
  std::uint8_t ENTRIES;
  std::uint16_t CODE_POS;  // in the record data
  std::uint16_t UNREAD;
  Untranslated WHY;
  std::uint8_t WHY_OP;  // the opcode without a translation

  // The text of a formula, as Lotus shows it (formula_text).
  std::array<std::uint8_t, FTEXT_SIZE> FTEXT;
  std::uint16_t FTEXT_LEN;
  std::array<std::uint16_t, FTEXT_ENTRIES> FTEXT_AT;  // where each pending part starts
  std::array<bool, FTEXT_ENTRIES> FTEXT_IS_TEXT;       // whether its value is text
  std::uint8_t FTEXT_PARTS;

  // A formula not translated whose last value was no number, kept as @NA
  // unless the STRING record right after it gives its text.
  bool TEXT_PENDING;
  bool HAD_CELL;  // whether the row had a cell before that formula
};

Storage S;

Bytes rec_data() { return Bytes(fw::WINDOW).subspan(S.REC_AT, S.REC_AVAIL); }

// ---- Row records --------------------------------------------------------------------------

void ROW_PUT(std::uint8_t b) {
  // ROW_BUF holds the largest row record the format allows, so this never drops.
  if (S.ROW_FILL < S.ROW_BUF.size()) S.ROW_BUF[S.ROW_FILL++] = b;
}

void ROW_PUT(Bytes bytes) {
  for (std::uint8_t b : bytes) ROW_PUT(b);
}

void ROW_START() {
  S.ROW_NUMBER = static_cast<std::uint16_t>(S.CELL_ROW + 1);
  S.NEXT_COL = 0;
  aw::put_word(S.ROW_BUF, 0, 0);
  aw::put_word(S.ROW_BUF, 2, S.ROW_NUMBER);
  S.ROW_FILL = aw::ROW_HEAD;
  S.ROW_HAS_CELL = false;
}

void ROW_FLUSH() {
  if (S.ROW_FILL <= aw::ROW_HEAD || !S.ROW_HAS_CELL) return;
  ROW_PUT(aw::END_OF_ROW);
  aw::put_word(S.ROW_BUF, 2, S.ROW_NUMBER);
  aw::put_word(S.ROW_BUF, 0, static_cast<std::uint16_t>(S.ROW_FILL - 2));
  fw::WRITE_BLOCK(fw::OUT_FILE, Bytes(S.ROW_BUF).first(S.ROW_FILL));
}

void CELL_OPEN(std::uint8_t flag) {
  S.ROW_HAS_CELL = true;
  S.CELL_AT = S.ROW_FILL;
  ROW_PUT(1);
  ROW_PUT(flag);
}

void CELL_CLOSE() { S.ROW_BUF[S.CELL_AT] = static_cast<std::uint8_t>(S.ROW_FILL - S.CELL_AT - 1); }

// ---- Cells ----------------------------------------------------------------------------------

void CELL_ATTRS(std::uint8_t f) {
  S.PROT_BITS = (f & L::FMT_PROTECTED) ? aw::FLAG_PROTECT : 0;
  const L::FormatType t = L::format_type(f);
  S.FMT_CODE = FORMAT_CODES[static_cast<std::uint8_t>(t)];
  if (t == L::FormatType::SPECIAL) {
    S.DECIMALS = 0;
    S.FMT_CODE = (f & L::FMT_LOW) == L::FMT_LOW ? aw::FMT_STANDARD : aw::FMT_GENERAL;
  } else {
    S.DECIMALS = static_cast<std::uint8_t>(std::min(f & L::FMT_LOW, int{aw::DEC_PLACES}));
  }
}

bool CELL_PLACE() {
  if (S.ROW_NUMBER != S.CELL_ROW + 1) {
    ROW_FLUSH();
    ROW_START();
  }
  S.LAST_ROW = S.CELL_ROW;
  if (S.CELL_COL < S.NEXT_COL) return false;
  if (S.CELL_COL > S.NEXT_COL) ROW_PUT(aw::skip_entry(static_cast<std::uint16_t>(S.CELL_COL - S.NEXT_COL)));
  S.NEXT_COL = static_cast<std::uint8_t>(S.CELL_COL + 1);
  return true;
}

void value_cell(std::uint8_t kind, std::span<const std::uint8_t, 8> value) {
  CELL_OPEN(static_cast<std::uint8_t>(kind | S.PROT_BITS | S.FMT_CODE));
  ROW_PUT(S.DECIMALS);
  ROW_PUT(value);
}

// An empty label writes no entry, yet its column is taken: a skip entry of
// one column keeps every later cell of the row in its own column.
void empty_label() { ROW_PUT(aw::skip_entry(1)); }

// The characters of `text` up to its zero byte, folded, handed one by one
// to `put`; the number of bytes before the zero byte comes back.
template <typename Put>
std::size_t fold_text(Bytes text, Put put) {
  const auto n = static_cast<std::size_t>(std::find(text.begin(), text.end(), 0) - text.begin());
  for (std::size_t i = 0; i < n;) {
    const Bytes ahead = text.subspan(i);
    if (ahead[0] >= 0x80 && !S.FOLD.settled) {
      // The sample runs to the zero byte: a last byte that would start a
      // UTF-8 sequence is then no sequence cut short.
      fw::ascii::settle_from(S.FOLD, ahead.first(std::min(ahead.size(), n - i + 1)));
      if (S.FOLD.charset != fw::ascii::Charset::UTF8) S.FOLD.charset = fw::ascii::Charset::LATIN1;
    }
    const fw::ascii::Folded f = fw::ascii::fold_next(S.FOLD, ahead.first(n - i));
    if (f.c != 0) put(static_cast<std::uint8_t>(f.c));
    if (f.took) ++i;
  }
  if (const char c = fw::ascii::finish(S.FOLD); c != 0) put(static_cast<std::uint8_t>(c));
  return n;
}

// A label of `text` (up to a zero byte or its end) with a Lotus prefix: one
// entry of its folded characters, the first LABEL_MAX of them.
void label_text(std::uint8_t prefix, Bytes text) {
  std::uint8_t flag = aw::ALIGN_DEFAULT;
  switch (prefix) {
    case L::PREFIX_LEFT: flag = S.PROT_BITS | aw::ALIGN_LEFT; break;
    case L::PREFIX_RIGHT: flag = S.PROT_BITS | aw::ALIGN_RIGHT; break;
    case L::PREFIX_CENTRE: flag = S.PROT_BITS | aw::ALIGN_CENTRE; break;
    case L::PREFIX_REPEAT: flag = S.PROT_BITS | aw::FLAG_REPEAT | aw::ALIGN_REPEAT; break;
    default: break;
  }
  const std::uint16_t at = S.ROW_FILL;
  const bool had_cell = S.ROW_HAS_CELL;
  CELL_OPEN(flag);
  // A repeating label keeps its one fill character.
  const std::uint16_t most = prefix == L::PREFIX_REPEAT ? 1 : LABEL_MAX;
  std::uint16_t kept = 0;
  std::uint32_t cut = 0;
  fold_text(text, [&](std::uint8_t c) {
    if (kept < most) {
      ROW_PUT(c);
      ++kept;
    } else {
      ++cut;
    }
  });
  if (kept == 0) {
    // Nothing to show: no entry, yet the column is taken.
    S.ROW_FILL = at;
    S.ROW_HAS_CELL = had_cell;
    empty_label();
    return;
  }
  CELL_CLOSE();
  if (cut > 0 && prefix != L::PREFIX_REPEAT)
    fw::log_fmt("#c#32bLabel (#w,#w) cut to 126 characters: #L left out.", S.CELL_COL, S.CELL_ROW, cut);
}

void label_cell(Bytes d) {
  if (d.size() <= L::LABEL_TEXT || d[L::LABEL_TEXT] == 0) {
    empty_label();
    return;
  }
  label_text(d[L::LABEL_TEXT], d.subspan(L::LABEL_TEXT + 1));
}

// ---- TRANS_LOTUS --------------------------------------------------------------------------

void expr_put(std::uint8_t b) {
  if (S.EXPR_LEN < EXPR_SIZE)
    S.EXPR_BUF[S.EXPR_LEN++] = b;
  else
    S.EXPR_FULL = true;
}

void expr_put(Bytes bytes) {
  for (std::uint8_t b : bytes) expr_put(b);
}

// The bytes of the entry `depth` places from the top (1 is the top).
Bytes entry(std::uint8_t depth) {
  std::uint16_t at = 0;
  const std::uint8_t index = static_cast<std::uint8_t>(S.ENTRIES - depth);
  for (std::uint8_t i = 0; i < index; ++i) at = static_cast<std::uint16_t>(at + S.ENTRY_LEN[i]);
  return Bytes(S.EXPR_STACK).subspan(at, S.ENTRY_LEN[index]);
}

bool push() {
  if (S.EXPR_FULL || S.ENTRIES == STACK_ENTRIES || S.EXPR_LEN > 0xFF ||
      S.STACK_USED + S.EXPR_LEN > EXPR_SIZE)
    return false;
  std::copy_n(S.EXPR_BUF.begin(), S.EXPR_LEN, S.EXPR_STACK.begin() + S.STACK_USED);
  S.STACK_USED = static_cast<std::uint16_t>(S.STACK_USED + S.EXPR_LEN);
  S.ENTRY_LEN[S.ENTRIES++] = static_cast<std::uint8_t>(S.EXPR_LEN);
  S.EXPR_LEN = 0;
  return true;
}

void pop(std::uint8_t k) {
  for (; k > 0 && S.ENTRIES > 0; --k)
    S.STACK_USED = static_cast<std::uint16_t>(S.STACK_USED - S.ENTRY_LEN[--S.ENTRIES]);
}

// Takes the next byte of the byte code; false when the code's stated length
// or the record's data is used up.
bool take(Bytes d, std::uint8_t& b) {
  if (S.UNREAD == 0 || S.CODE_POS >= d.size()) return false;
  b = d[S.CODE_POS++];
  --S.UNREAD;
  return true;
}

bool take_word(Bytes d, std::uint16_t& w) {
  std::uint8_t lo = 0, hi = 0;
  if (!take(d, lo) || !take(d, hi)) return false;
  w = static_cast<std::uint16_t>(lo | (hi << 8));
  return true;
}

bool take_bytes(Bytes d, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t b = 0;
    if (!take(d, b)) return false;
    expr_put(b);
  }
  return true;
}

// The offset of reference word v from the formula cell's own column or row p.
std::uint16_t ref_offset(std::uint16_t v, std::uint16_t p) {
  if (v >= L::REF_RELATIVE) return L::relative_offset(v);
  return static_cast<std::uint16_t>(v - p);
}

bool cell_ref(Bytes d) {
  std::uint16_t col = 0, row = 0;
  if (!take_word(d, col) || !take_word(d, row)) return false;
  const std::uint16_t dc = ref_offset(col, S.CELL_COL), dr = ref_offset(row, S.CELL_ROW);
  expr_put(aw::TOK_REF);
  expr_put(static_cast<std::uint8_t>(dc & 0xFF));
  expr_put(static_cast<std::uint8_t>(dr & 0xFF));
  expr_put(static_cast<std::uint8_t>(dr >> 8));
  return true;
}

bool operand(std::uint8_t op, Bytes d) {
  S.EXPR_LEN = 0;
  switch (op) {
    case L::F_CONSTANT: expr_put(aw::TOK_CONST); return take_bytes(d, L::CONSTANT_BYTES);
    case L::F_VARIABLE: return cell_ref(d);
    case L::F_RANGE:
      if (!cell_ref(d)) return false;
      expr_put(aw::TOK_RANGE);
      return cell_ref(d);
    case L::F_INTEGER: {
      std::uint16_t w = 0;
      if (!take_word(d, w)) return false;
      expr_put(aw::TOK_CONST);
      expr_put(L::double_bytes(static_cast<std::int16_t>(w)));
      return true;
    }
    case L::F_NA: expr_put(aw::TOK_NA); break;
    case L::F_ERR: expr_put(aw::TOK_ERROR); break;
    case L::F_PI: expr_put(aw::TOK_CONST); expr_put(PI); return true;
    case L::F_FALSE: expr_put(aw::TOK_CONST); expr_put(L::double_bytes(0.0)); return true;
    case L::F_TRUE: expr_put(aw::TOK_CONST); expr_put(ONE); return true;
    default: return false;
  }
  for (std::uint8_t i = 0; i < aw::ERROR_PAD; ++i) expr_put(0);
  return true;
}

// Token, then its k arguments in Lotus order in brackets.
bool function_form(std::uint8_t token, std::uint8_t k) {
  if (k > S.ENTRIES) return false;
  S.EXPR_LEN = 0;
  expr_put(token);
  expr_put(aw::TOK_OPEN);
  for (std::uint8_t i = 1; i <= k; ++i) {
    expr_put(entry(static_cast<std::uint8_t>(k - i + 1)));
    if (token == aw::TOK_CHOOSE && i == 1) {
      // Lotus counts its choices from 0, AppleWorks from 1.
      expr_put(aw::TOK_ADD);
      expr_put(aw::TOK_CONST);
      expr_put(ONE);
    }
    if (i < k) expr_put(aw::TOK_SEP);
  }
  pop(k);
  expr_put(aw::TOK_CLOSE);
  return true;
}

// Left operand, token, right operand; bracketed unless it is the last
// operation and takes the whole stack, since AppleWorks evaluates strictly
// from left to right.
bool infix_form(std::uint8_t token, std::uint8_t k) {
  if (k > S.ENTRIES) return false;
  const bool bracketed = S.UNREAD > 1 || S.ENTRIES > k;
  S.EXPR_LEN = 0;
  if (bracketed) expr_put(aw::TOK_OPEN);
  if (k > 1) expr_put(entry(2));
  expr_put(token);
  expr_put(entry(1));
  pop(k);
  if (bracketed) expr_put(aw::TOK_CLOSE);
  return true;
}

bool untranslated(Untranslated why, std::uint8_t op = 0) {
  S.WHY = why;
  S.WHY_OP = op;
  return false;
}

// Translates the byte code into the token area; false when it cannot be,
// with the reason in WHY.
bool translate(Bytes d) {
  S.EXPR_LEN = 0;
  S.EXPR_FULL = false;
  S.STACK_USED = 0;
  S.ENTRIES = 0;
  S.UNREAD = L::get_word(d, L::FORMULA_SIZE);
  S.CODE_POS = L::FORMULA_CODE;
  while (S.UNREAD > 0) {
    std::uint8_t op = 0;
    if (!take(d, op)) return untranslated(Untranslated::DAMAGED);
    if (op == L::F_RETURN) break;
    if (op == L::F_BRACKET) continue;  // brackets are rebuilt, not copied
    const Trans& t = op > LAST_TRANSLATED ? Trans{} : TRANSLATION[op];
    if (t.kind == Xlat::NONE) return untranslated(Untranslated::OPCODE, op);
    std::uint8_t k = t.args;
    if (L::has_count(op) && !take(d, k)) return untranslated(Untranslated::DAMAGED);
    bool ok = false;
    switch (t.kind) {
      case Xlat::NONE: break;
      case Xlat::OPERAND: ok = operand(op, d); break;
      case Xlat::INFIX: ok = infix_form(t.token, k); break;
      case Xlat::FUNCTION: ok = function_form(t.token, k); break;
    }
    if (!ok) return untranslated(Untranslated::DAMAGED);
    if (!push() || S.STACK_USED > EXPR_LIMIT) return untranslated(Untranslated::TOO_LONG);
  }
  return true;
}

// ---- The text of a formula ---------------------------------------------------------------

// A Lotus function of the byte code as its text shows it: name and argument
// count (COUNTED: a count byte follows the opcode), and whether its value is
// text (SAME_AS_ARG: that of its second argument, as @IF's and @CHOOSE's).
enum class Value : std::uint8_t { NUMBER, TEXT, SAME_AS_ARG };
constexpr std::uint8_t COUNTED = 0xFF;
struct Function {
  std::string_view name;  // empty: no function of release 2
  std::uint8_t args = 0;
  Value value = Value::NUMBER;
};

constexpr std::uint8_t FN_TEXT_FIRST = L::F_NA;
constexpr std::array<Function, L::F_LAST_NAMED - FN_TEXT_FIRST + 1> FUNCTIONS = [] {
  std::array<Function, L::F_LAST_NAMED - FN_TEXT_FIRST + 1> t{};
  const auto set = [&t](std::uint8_t op, std::string_view name, std::uint8_t args, Value v = Value::NUMBER) {
    t[op - FN_TEXT_FIRST] = {name, args, v};
  };
  const auto text = Value::TEXT;
  set(0x1F, "@NA", 0);       set(0x20, "@ERR", 0);      set(0x21, "@ABS", 1);      set(0x22, "@INT", 1);
  set(0x23, "@SQRT", 1);     set(0x24, "@LOG", 1);      set(0x25, "@LN", 1);       set(0x26, "@PI", 0);
  set(0x27, "@SIN", 1);      set(0x28, "@COS", 1);      set(0x29, "@TAN", 1);      set(0x2A, "@ATAN2", 2);
  set(0x2B, "@ATAN", 1);     set(0x2C, "@ASIN", 1);     set(0x2D, "@ACOS", 1);     set(0x2E, "@EXP", 1);
  set(0x2F, "@MOD", 2);      set(0x30, "@CHOOSE", COUNTED, Value::SAME_AS_ARG);
  set(0x31, "@ISNA", 1);     set(0x32, "@ISERR", 1);    set(0x33, "@FALSE", 0);    set(0x34, "@TRUE", 0);
  set(0x35, "@RAND", 0);     set(0x36, "@DATE", 3);     set(0x37, "@TODAY", 0);    set(0x38, "@PMT", 3);
  set(0x39, "@PV", 3);       set(0x3A, "@FV", 3);       set(0x3B, "@IF", 3, Value::SAME_AS_ARG);
  set(0x3C, "@DAY", 1);      set(0x3D, "@MONTH", 1);    set(0x3E, "@YEAR", 1);     set(0x3F, "@ROUND", 2);
  set(0x40, "@TIME", 3);     set(0x41, "@HOUR", 1);     set(0x42, "@MINUTE", 1);   set(0x43, "@SECOND", 1);
  set(0x44, "@ISNUMBER", 1); set(0x45, "@ISSTRING", 1); set(0x46, "@LENGTH", 1);   set(0x47, "@VALUE", 1);
  set(0x48, "@STRING", 2, text); set(0x49, "@MID", 3, text); set(0x4A, "@CHAR", 1, text); set(0x4B, "@CODE", 1);
  set(0x4C, "@FIND", 3);     set(0x4D, "@DATEVALUE", 1); set(0x4E, "@TIMEVALUE", 1); set(0x4F, "@CELLPOINTER", 1);
  set(0x50, "@SUM", COUNTED); set(0x51, "@AVG", COUNTED); set(0x52, "@COUNT", COUNTED); set(0x53, "@MIN", COUNTED);
  set(0x54, "@MAX", COUNTED); set(0x55, "@VLOOKUP", 3); set(0x56, "@NPV", 2);      set(0x57, "@VAR", COUNTED);
  set(0x58, "@STD", COUNTED); set(0x59, "@IRR", 2);     set(0x5A, "@HLOOKUP", 3);  set(0x5B, "@DSUM", 3);
  set(0x5C, "@DAVG", 3);     set(0x5D, "@DCOUNT", 3);   set(0x5E, "@DMIN", 3);     set(0x5F, "@DMAX", 3);
  set(0x60, "@DVAR", 3);     set(0x61, "@DSTD", 3);     set(0x62, "@INDEX", 3);    set(0x63, "@COLS", 1);
  set(0x64, "@ROWS", 1);     set(0x65, "@REPEAT", 2, text); set(0x66, "@UPPER", 1, text); set(0x67, "@LOWER", 1, text);
  set(0x68, "@LEFT", 2, text); set(0x69, "@RIGHT", 2, text); set(0x6A, "@REPLACE", 4, text);
  set(0x6B, "@PROPER", 1, text); set(0x6C, "@CELL", 2); set(0x6D, "@TRIM", 1, text); set(0x6E, "@CLEAN", 1, text);
  set(0x6F, "@S", 1, text);  set(0x70, "@N", 1);        set(0x71, "@EXACT", 2);    set(0x73, "@@", 1);
  set(0x74, "@RATE", 3);     set(0x75, "@TERM", 3);     set(0x76, "@CTERM", 3);    set(0x77, "@SLN", 3);
  set(0x78, "@SYD", 4);      set(0x79, "@DDB", 4);
  return t;
}();

// Operators between two parts, and before one; 0x18 joins text.
constexpr std::uint8_t F_CONCAT = 0x18;
constexpr std::string_view infix_text(std::uint8_t op) {
  constexpr std::array<std::string_view, F_CONCAT - L::F_NEGATE + 1> names{
      "-", "+", "-", "*", "/", "^", "=", "<>", "<=", ">=", "<", ">", "#AND#", "#OR#", "#NOT#", "+", "&"};
  return op >= L::F_NEGATE && op <= F_CONCAT ? names[op - L::F_NEGATE] : std::string_view{};
}
constexpr bool is_prefix_op(std::uint8_t op) { return op == L::F_NEGATE || op == L::F_NOT || op == L::F_PLUS; }

bool ftext_put(std::string_view t) {
  if (S.FTEXT_LEN + t.size() > FTEXT_SIZE) return false;
  for (const char c : t) S.FTEXT[S.FTEXT_LEN++] = static_cast<std::uint8_t>(c);
  return true;
}

// A new part from here on; false when there is no room for it.
bool ftext_open(bool is_text) {
  if (S.FTEXT_PARTS == FTEXT_ENTRIES) return false;
  S.FTEXT_AT[S.FTEXT_PARTS] = S.FTEXT_LEN;
  S.FTEXT_IS_TEXT[S.FTEXT_PARTS++] = is_text;
  return true;
}

// Puts `t` in at byte `at`, moving on what follows it, the parts from
// part `moved` on included.
bool ftext_insert(std::uint16_t at, std::uint8_t moved, std::string_view t) {
  if (S.FTEXT_LEN + t.size() > FTEXT_SIZE) return false;
  std::copy_backward(S.FTEXT.begin() + at, S.FTEXT.begin() + S.FTEXT_LEN, S.FTEXT.begin() + S.FTEXT_LEN + t.size());
  std::copy(t.begin(), t.end(), S.FTEXT.begin() + at);
  S.FTEXT_LEN = static_cast<std::uint16_t>(S.FTEXT_LEN + t.size());
  for (std::uint8_t j = moved; j < S.FTEXT_PARTS; ++j) S.FTEXT_AT[j] = static_cast<std::uint16_t>(S.FTEXT_AT[j] + t.size());
  return true;
}

// The last k parts (at least one) become one, `before` put in front of them.
bool ftext_join(std::uint8_t k, std::string_view before, bool is_text) {
  if (k == 0 || k > S.FTEXT_PARTS) return false;
  const auto first = static_cast<std::uint8_t>(S.FTEXT_PARTS - k);
  if (!ftext_insert(S.FTEXT_AT[first], S.FTEXT_PARTS, before)) return false;
  S.FTEXT_PARTS = static_cast<std::uint8_t>(first + 1);
  S.FTEXT_IS_TEXT[first] = is_text;
  return true;
}

// `sep` between each two of the last k parts.
bool ftext_separate(std::uint8_t k, std::string_view sep) {
  for (std::uint8_t p = static_cast<std::uint8_t>(S.FTEXT_PARTS - k + 1); p < S.FTEXT_PARTS; ++p)
    if (!ftext_insert(S.FTEXT_AT[p], p, sep)) return false;
  return true;
}

// A reference word as Lotus shows it: relative ones from the formula's cell,
// absolute ones with "$". False when it names no cell of the sheet.
bool ftext_ref_part(std::uint16_t w, std::uint16_t own, bool is_col) {
  const bool relative = w >= L::REF_RELATIVE;
  const auto v = static_cast<std::uint16_t>(relative ? own + L::relative_offset(w) : w);
  if (v >= (is_col ? 256u : 8192u)) return false;
  std::array<char, 8> t{};
  std::size_t n = 0;
  if (!relative) t[n++] = '$';
  if (is_col) {
    if (v >= 26) t[n++] = static_cast<char>('A' + v / 26 - 1);
    t[n++] = static_cast<char>('A' + v % 26);
  } else {
    n = static_cast<std::size_t>(std::to_chars(t.data() + n, t.data() + t.size(), v + 1).ptr - t.data());
  }
  return ftext_put(std::string_view(t.data(), n));
}

bool ftext_ref(Bytes code, std::size_t at) {
  return ftext_ref_part(L::get_word(code, at), S.CELL_COL, true) &&
         ftext_ref_part(L::get_word(code, at + 2), S.CELL_ROW, false);
}

// The formula of record data d as its text, in FTEXT (FTEXT_LEN bytes); true
// when its value is text. False as well when the byte code cannot be read
// or holds what release 2 has no text for.
bool formula_text(Bytes d) {
  S.FTEXT_LEN = 0;
  S.FTEXT_PARTS = 0;
  const std::size_t end = std::min<std::size_t>(d.size(), L::FORMULA_CODE + L::get_word(d, L::FORMULA_SIZE));
  std::size_t pos = L::FORMULA_CODE;
  const auto have = [&](std::size_t n) { return pos + n <= end; };
  while (pos < end) {
    const std::uint8_t op = d[pos++];
    if (op == L::F_RETURN) break;
    bool ok = false;
    switch (op) {
      case L::F_CONSTANT: {
        if (!have(L::CONSTANT_BYTES)) return false;
        std::array<char, 32> t{};
        const std::size_t n = fw::shortest_digits(t, L::get_double(d, pos));
        pos += L::CONSTANT_BYTES;
        ok = n != 0 && ftext_open(false) && ftext_put(std::string_view(t.data(), n));
        break;
      }
      case L::F_INTEGER: {
        if (!have(L::INTEGER_BYTES)) return false;
        std::array<char, 8> t{};
        const auto r = std::to_chars(t.data(), t.data() + t.size(), L::get_sword(d, pos));
        pos += L::INTEGER_BYTES;
        ok = ftext_open(false) && ftext_put(std::string_view(t.data(), r.ptr - t.data()));
        break;
      }
      case L::F_VARIABLE:
        if (!have(L::REF_BYTES)) return false;
        ok = ftext_open(false) && ftext_ref(d, pos);
        pos += L::REF_BYTES;
        break;
      case L::F_RANGE:
        if (!have(L::RANGE_BYTES)) return false;
        ok = ftext_open(false) && ftext_ref(d, pos) && ftext_put("..") && ftext_ref(d, pos + L::REF_BYTES);
        pos += L::RANGE_BYTES;
        break;
      case L::F_STRING: {
        const auto zero = std::find(d.begin() + static_cast<std::ptrdiff_t>(pos), d.begin() + static_cast<std::ptrdiff_t>(end), 0);
        if (zero == d.begin() + static_cast<std::ptrdiff_t>(end)) return false;
        const auto n = static_cast<std::size_t>(zero - (d.begin() + static_cast<std::ptrdiff_t>(pos)));
        ok = ftext_open(true) && ftext_put("\"") &&
             ftext_put(std::string_view(reinterpret_cast<const char*>(d.data() + pos), n)) && ftext_put("\"");
        pos += n + 1;
        break;
      }
      case L::F_BRACKET:
        ok = S.FTEXT_PARTS > 0 && ftext_join(1, "(", S.FTEXT_IS_TEXT[S.FTEXT_PARTS - 1]) && ftext_put(")");
        break;
      default:
        if (!infix_text(op).empty()) {
          if (is_prefix_op(op)) {
            ok = S.FTEXT_PARTS >= 1 && ftext_join(1, infix_text(op), false);
          } else {
            ok = S.FTEXT_PARTS >= 2 && ftext_separate(2, infix_text(op)) && ftext_join(2, "", op == F_CONCAT);
          }
          break;
        }
        if (op < FN_TEXT_FIRST || op > L::F_LAST_NAMED) return false;
        const Function& f = FUNCTIONS[op - FN_TEXT_FIRST];
        if (f.name.empty()) return false;
        std::uint8_t k = f.args;
        if (k == COUNTED) {
          if (!have(1)) return false;
          k = d[pos++];
        }
        if (k > S.FTEXT_PARTS) return false;
        if (k == 0) {
          ok = ftext_open(false) && ftext_put(f.name);
          break;
        }
        bool is_text = f.value == Value::TEXT;
        if (f.value == Value::SAME_AS_ARG && k >= 2) is_text = S.FTEXT_IS_TEXT[S.FTEXT_PARTS - k + 1];
        // name(arg,arg...): the bracket goes in front, then the name in front of it.
        ok = ftext_separate(k, ",") && ftext_join(k, "(", is_text) &&
             ftext_insert(S.FTEXT_AT[S.FTEXT_PARTS - 1], S.FTEXT_PARTS, f.name) && ftext_put(")");
        break;
    }
    if (!ok) return false;
  }
  if (S.FTEXT_PARTS != 1) return false;
  // As Lotus shows it: a formula opening with a reference or a text starts with "+".
  const std::uint8_t first = S.FTEXT[0];
  const bool plain_start = first == '@' || first == '(' || first == '-' || first == '+' || first == '.' ||
                           (first >= '0' && first <= '9');
  if (!plain_start && !ftext_join(1, "+", S.FTEXT_IS_TEXT[0])) return false;
  return S.FTEXT_IS_TEXT[0];
}

void na_substitute() {
  S.ROW_FILL = S.CELL_AT;
  CELL_OPEN(aw::FLAG_VALUE | aw::FMT_GENERAL);
  ROW_PUT(aw::DEC_NA_SUBSTITUTE);
  ROW_PUT(L::double_bytes(0.0));
  ROW_PUT(aw::TOK_NA);
  for (std::uint8_t i = 0; i < aw::ERROR_PAD; ++i) ROW_PUT(0);
  CELL_CLOSE();
}

std::string_view why_untranslated() {
  switch (S.WHY) {
    case Untranslated::OPCODE: return S.WHY_OP <= L::F_LAST_NAMED ? L::FORMULA_NAMES[S.WHY_OP] : "*Unknown*";
    case Untranslated::TOO_LONG: return "over 117 bytes";
    case Untranslated::DAMAGED: break;
  }
  return "damaged byte code";
}

// A formula AppleWorks cannot hold shows what it showed in Lotus: its last
// value as a constant of the cell's own format. A value that is no number
// (text, or ERR or NA) leaves the NA substitute, which the text of a
// STRING record right after it replaces.
void keep_value(Bytes d, bool had_cell) {
  S.ROW_FILL = S.CELL_AT;
  if (std::isfinite(L::get_double(d, L::CELL_VALUE))) {
    value_cell(aw::FLAG_VALUE | aw::FLAG_CONSTANT, d.subspan<L::CELL_VALUE, 8>());
    CELL_CLOSE();
    fw::log_fmt("#c#32bFormula (#w,#w) not translated (#S): kept as its value.", S.CELL_COL, S.CELL_ROW,
                why_untranslated());
    return;
  }
  S.TEXT_PENDING = true;
  S.HAD_CELL = had_cell;
  // A formula whose value is text and of which Lotus kept no text shows
  // what it is: its own text, as a label.
  if (formula_text(d)) {
    S.ROW_HAS_CELL = had_cell;
    label_text(L::PREFIX_LEFT, Bytes(S.FTEXT).first(S.FTEXT_LEN));
    fw::log_fmt("#c#32bFormula (#w,#w) not translated (#S): its formula text unless its text follows.", S.CELL_COL,
                S.CELL_ROW, why_untranslated());
    return;
  }
  na_substitute();
  fw::log_fmt("#c#32bFormula (#w,#w) not translated (#S): @NA unless its text follows.", S.CELL_COL, S.CELL_ROW,
              why_untranslated());
}

void TRANS_LOTUS(Bytes d) {
  const bool had_cell = S.ROW_HAS_CELL;
  CELL_OPEN(static_cast<std::uint8_t>(aw::FLAG_VALUE | S.PROT_BITS | S.FMT_CODE));
  ROW_PUT(static_cast<std::uint8_t>(S.DECIMALS | aw::DEC_FORMULA));
  ROW_PUT(d.subspan(L::CELL_VALUE, 8));
  if (!translate(d)) {
    keep_value(d, had_cell);
    return;
  }
  ROW_PUT(Bytes(S.EXPR_STACK).first(S.STACK_USED));
  CELL_CLOSE();
  // A formula whose value is text (+A1 of a label) shows no text in
  // AppleWorks: the text of a STRING record right after it replaces it.
  if (!std::isfinite(L::get_double(d, L::CELL_VALUE))) {
    S.TEXT_PENDING = true;
    S.HAD_CELL = had_cell;
  }
}

// ---- The record listing --------------------------------------------------------------------

// "[text]", broken every `per_line` characters; returns the bytes taken,
// the ending zero byte included.
std::size_t list_text(Bytes text, std::size_t per_line) {
  fw::log_fmt("[");
  std::size_t n = 0, on_line = 0;
  while (n < text.size() && text[n] != 0) {
    fw::log_text(text[n++]);
    if (++on_line == per_line) {
      fw::log_fmt("#c#43b[");
      on_line = 0;
    }
  }
  fw::log_fmt("]");
  return n < text.size() ? n + 1 : n;
}

void list_number(Bytes d, std::size_t at) {
  fw::log_fmt("#12.4R", L::get_double(d, at));
  fw::log_bytes(d.subspan(at, 8), " #2H");
}

void list_ref(Bytes d, std::size_t at) {
  const std::uint16_t col = L::get_word(d, at), row = L::get_word(d, at + 2);
  for (const auto& [w, rel, absolute] : {std::tuple{col, " #I,", " abs #w,"},
                                         std::tuple{row, " #I ", " abs #w "}}) {
    if (w >= L::REF_RELATIVE && w < L::REF_LISTED_END) {
      const auto o = static_cast<std::int16_t>(L::relative_offset(w));
      if (o >= 0) fw::log_fmt("+");
      fw::log_fmt(rel, o);
    } else {
      fw::log_fmt(absolute, w);
    }
  }
}

void list_formula(Bytes d) {
  if (d.size() < L::FORMULA_SIZE) return;
  list_number(d, L::CELL_VALUE);
  if (d.size() < L::FORMULA_CODE) return;
  const std::size_t end =
      L::FORMULA_CODE + std::min<std::size_t>(L::get_word(d, L::FORMULA_SIZE), d.size() - L::FORMULA_CODE);
  std::size_t pos = L::FORMULA_CODE;
  while (pos < end) {
    const std::uint8_t op = d[pos++];
    if (op > L::F_LAST_NAMED) {
      fw::log_fmt("#c#32b*Unknown*");
      continue;
    }
    fw::log_fmt("#c#32b#10S ", L::FORMULA_NAMES[op]);
    const std::size_t left = end - pos;
    switch (op) {
      case L::F_CONSTANT:
        if (left < L::CONSTANT_BYTES) return;
        list_number(d, pos);
        pos += L::CONSTANT_BYTES;
        break;
      case L::F_VARIABLE:
        if (left < L::REF_BYTES) return;
        list_ref(d, pos);
        pos += L::REF_BYTES;
        break;
      case L::F_RANGE:
        if (left < L::RANGE_BYTES) return;
        list_ref(d, pos);
        fw::log_fmt("...");
        list_ref(d, pos + L::REF_BYTES);
        pos += L::RANGE_BYTES;
        break;
      case L::F_INTEGER:
        if (left < L::INTEGER_BYTES) return;
        fw::log_fmt(" #I", L::get_word(d, pos));
        pos += L::INTEGER_BYTES;
        break;
      case L::F_STRING: pos += list_text(d.subspan(pos, left), 36); break;
      default:
        if (L::has_count(op)) {
          if (left == 0) return;
          fw::log_fmt(" (#w arg.)", d[pos++]);
        }
        break;
    }
  }
}

void list_record() {
  const Bytes d = rec_data();
  fw::log_fmt("#c#4H  #4H #4h  ", S.REC_OFFSET & 0xFFFF, S.REC_OPCODE, S.REC_LEN);
  fw::log_fmt("#14S", L::record_name(S.REC_OPCODE));
  fw::log_bytes(d, " #2H", 16, "#c#31b");
  if (!L::has_cell_head(S.REC_OPCODE) || d.size() < L::CELL_HEAD) return;
  const std::uint16_t col = L::get_word(d, L::CELL_COL), row = L::get_word(d, L::CELL_ROW);
  if (row < S.LAST_ROW) ++S.OUT_OF_SEQ;
  fw::log_fmt("#c#32b(#4W,#4W) ", col, row);
  if (S.REC_OPCODE == L::code(L::Rec::LABEL)) list_text(d.subspan(L::LABEL_TEXT), 46);
  if (S.REC_OPCODE == L::code(L::Rec::FORMULA)) list_formula(d);
}

// ---- Records ----------------------------------------------------------------------------------

void size_check(Bytes d) {
  auto extent = [&](std::uint16_t at) {
    const std::uint16_t v = L::get_word(d, at);
    return static_cast<std::uint32_t>(v == L::RANGE_NONE ? 0 : v) + 1;
  };
  const std::uint32_t cols = extent(L::RANGE_LAST_COL), rows = extent(L::RANGE_LAST_ROW);
  if (cols <= aw::MAX_COLS && rows <= aw::MAX_ROWS) return;
  std::array<char, fw::FMT_MAX> text{};
  const std::array<fw::Arg, 2> args{fw::Arg(cols), fw::Arg(rows)};
  const std::size_t n = fw::FORMAT(text, "123 file has #w columns and #w rows.", args);
  fw::SHOW_MSG("\r\n");
  fw::SHOW_MSG(std::string_view(text.data(), n));
  fw::SHOW_MSG("\r\n");
  fw::SHOW_MSG("AppleWorks allows 127 columns and 999 rows, maximum.");
  fw::FATAL("Spreadsheet too large.");
}

// The data bytes a cell record must hold before it can be converted.
constexpr std::uint16_t cell_size(L::Rec r) {
  switch (r) {
    case L::Rec::INTEGER: return L::INTEGER_LEN;
    case L::Rec::NUMBER: return L::NUMBER_LEN;
    case L::Rec::FORMULA: return L::FORMULA_FIXED;
    default: return L::CELL_HEAD;  // BLANK, LABEL
  }
}

void convert_cell(L::Rec r, Bytes d) {
  if (d.size() < cell_size(r)) {
    fw::log_fmt("#c#32bCell record too short, left out.");
    return;
  }
  S.CELL_COL = L::get_word(d, L::CELL_COL);
  S.CELL_ROW = L::get_word(d, L::CELL_ROW);
  if (S.CELL_COL >= aw::MAX_COLS || S.CELL_ROW >= aw::MAX_ROWS) {
    fw::log_fmt("#c#32bCell (#w,#w) is beyond 127 columns and 999 rows, left out.", S.CELL_COL,
              S.CELL_ROW);
    return;
  }
  CELL_ATTRS(d[L::CELL_FORMAT]);
  if (!CELL_PLACE()) return;
  switch (r) {
    case L::Rec::BLANK:
      CELL_OPEN(static_cast<std::uint8_t>(aw::FLAG_VALUE | aw::FLAG_BLANK | aw::FLAG_CONSTANT |
                                          S.PROT_BITS | S.FMT_CODE));
      ROW_PUT(S.DECIMALS);
      ROW_PUT(L::double_bytes(0.0));
      break;
    case L::Rec::INTEGER:
      value_cell(aw::FLAG_VALUE | aw::FLAG_CONSTANT, L::double_bytes(L::get_sword(d, L::CELL_VALUE)));
      break;
    case L::Rec::NUMBER:
      value_cell(aw::FLAG_VALUE | aw::FLAG_CONSTANT, d.subspan<L::CELL_VALUE, 8>());
      break;
    case L::Rec::LABEL: label_cell(d); return;
    default: TRANS_LOTUS(d); return;
  }
  CELL_CLOSE();
}

// The STRING record right after a formula kept as @NA for want of a
// number: the text it gives replaces the substitute, as a label that is
// left-aligned, as Lotus shows a formula's text.
void string_result(Bytes d) {
  if (d.size() < L::CELL_HEAD || L::get_word(d, L::CELL_COL) != S.CELL_COL ||
      L::get_word(d, L::CELL_ROW) != S.CELL_ROW)
    return;
  S.ROW_FILL = S.CELL_AT;
  S.ROW_HAS_CELL = S.HAD_CELL;
  label_text(L::PREFIX_LEFT, d.subspan(L::CELL_HEAD));
  fw::log_fmt("#c#32bFormula (#w,#w) kept as its text.", S.CELL_COL, S.CELL_ROW);
}

void convert_record() {
  const Bytes d = rec_data();
  const auto r = static_cast<L::Rec>(S.REC_OPCODE);
  const bool text_pending = S.TEXT_PENDING;
  S.TEXT_PENDING = false;
  if (r == L::Rec::STRING) {
    if (text_pending) string_result(d);
    return;
  }
  if (L::is_cell_record(S.REC_OPCODE)) {
    convert_cell(r, d);
    return;
  }
  auto& h = S.HDR_BUF;
  switch (r) {
    case L::Rec::END: {
      ROW_FLUSH();
      constexpr std::array<std::uint8_t, 2> end{0xFF, 0xFF};
      static_assert(aw::END_MARKER == 0xFFFF);
      fw::WRITE_BLOCK(fw::OUT_FILE, end);
      break;
    }
    case L::Rec::CALCMODE:
      if (!d.empty()) h[aw::HDR_RECALC] = d[0] == L::CALC_MANUAL ? aw::RECALC_MANUAL : aw::RECALC_AUTO;
      break;
    case L::Rec::CALCORDER:
      if (!d.empty())
        h[aw::HDR_CALC_ORDER] = d[0] == L::ORDER_BY_ROWS ? aw::ORDER_BY_ROWS : aw::ORDER_BY_COLUMNS;
      break;
    case L::Rec::RANGE:
      if (d.size() >= L::RANGE_LEN) size_check(d);
      break;
    case L::Rec::WINDOW1:
      if (d.size() > L::WIN1_WIDTH) {
        S.WIN1_COPY = {};
        std::copy_n(d.begin(), std::min<std::size_t>(d.size(), L::WINDOW1_LEN), S.WIN1_COPY.begin());
        std::fill_n(h.begin() + aw::HDR_WIDTHS, aw::MAX_COLS, d[L::WIN1_WIDTH]);
      }
      break;
    case L::Rec::COLW1:
      if (d.size() >= L::COLW1_LEN) {
        const std::uint16_t c = L::get_word(d, L::COLW1_COL);
        if (c < aw::MAX_COLS) h[aw::HDR_WIDTHS + c] = d[L::COLW1_WIDTH];
      }
      break;
    case L::Rec::PROTEC:
      if (!d.empty()) S.PROTECT = d[0] & L::PROTEC_ON;
      break;
    case L::Rec::LABELFMT:
      if (!d.empty()) {
        switch (d[0]) {
          case L::PREFIX_RIGHT: h[aw::HDR_LABEL_ALIGN] = aw::ALIGN_RIGHT; break;
          case L::PREFIX_CENTRE: h[aw::HDR_LABEL_ALIGN] = aw::ALIGN_CENTRE; break;
          default: h[aw::HDR_LABEL_ALIGN] = aw::ALIGN_LEFT; break;
        }
      }
      break;
    default: break;
  }
}

void LOTUS_SCAN() {
  // The first length word; missing bytes of an input that short count as 0.
  const std::uint16_t first = fw::window_word(L::REC_LENGTH);
  if (first != L::BOF_LEN) {
    fw::log_fmt("#cExpected BOF record size 2, size = #w", first);
    fw::SHOW_MSG(fw::name_view(fw::IN_NAME));
    fw::FATAL(" is not a valid LOTUS 123 worksheet.");
  }
  while (fw::WIN_POS < fw::WIN_LEN) {
    if (fw::WIN_LEN - fw::WIN_POS < L::REC_HEAD) {
      fw::log_fmt("#cThe input ends inside a record header.");
      return;
    }
    const Bytes head = Bytes(fw::WINDOW).subspan(fw::WIN_POS, L::REC_HEAD);
    S.REC_OFFSET = fw::WIN_BASE + fw::WIN_POS;
    S.REC_OPCODE = L::get_word(head, L::REC_OPCODE);
    S.REC_LEN = L::get_word(head, L::REC_LENGTH);
    S.REC_AT = static_cast<std::uint16_t>(fw::WIN_POS + L::REC_HEAD);
    S.REC_AVAIL = std::min<std::uint16_t>(S.REC_LEN, fw::WIN_LEN - S.REC_AT);
    if (fw::logging()) list_record();
    convert_record();
    if (S.REC_OPCODE == L::code(L::Rec::END)) return;
    const std::uint32_t next = std::uint32_t{S.REC_AT} + S.REC_LEN;
    if (next <= fw::WIN_LEN) {
      fw::WIN_POS = static_cast<std::uint16_t>(next);
      if (fw::slide_when_past() == 0) return;
    } else if (fw::WIN_LEN < fw::WINDOW_SIZE) {
      fw::log_fmt("#cThe input ends inside the last record.");
      return;
    } else {
      fw::WINDOW_AT(fw::WIN_BASE + next);  // a record longer than the window
    }
  }
}

void finish_header() {
  auto& h = S.HDR_BUF;
  std::uint16_t cols = 0, total = 0;
  while (cols < aw::MAX_COLS && total + h[aw::HDR_WIDTHS + cols] <= SHOWN_WIDTH)
    total = static_cast<std::uint16_t>(total + h[aw::HDR_WIDTHS + cols++]);
  h[aw::HDR_WINDOW_COLS] = static_cast<std::uint8_t>(cols);
  h[aw::HDR_WINDOW_WIDTH] = static_cast<std::uint8_t>(total);
  h[aw::HDR_PROTECT] = S.PROTECT;
  const std::uint8_t g = S.WIN1_COPY[L::WIN1_FORMAT];
  h[aw::HDR_STD_FORMAT] = FORMAT_CODES[static_cast<std::uint8_t>(L::format_type(g))];
  h[aw::HDR_STD_DECIMALS] = static_cast<std::uint8_t>(std::min(g & L::FMT_LOW, int{aw::DEC_PLACES}));
}

// ---- The program --------------------------------------------------------------------------------

void reset() { fw::clear_storage(S); }

void convert() {
  fw::log_text("\r\n", "Posn  Opc. Size  Mnemonic        Data", "\r\n",
                   "----  ---- ----  --------------- ----", "\r\n");
  fw::FILL_WINDOW();
  S.HDR_BUF = aw::HEADER_TEMPLATE;
  fw::WRITE_BLOCK(fw::OUT_FILE, S.HDR_BUF);
  ROW_START();  // for row 1: the current cell row is still 0
  LOTUS_SCAN();
  finish_header();
  fw::SET_POS(fw::OUT_FILE, 0);
  fw::WRITE_BLOCK(fw::OUT_FILE, S.HDR_BUF);
}

void closing() { fw::WRITE_CLOSING(S.OUT_OF_SEQ); }

}  // namespace
}  // namespace kelvaro::sheet

namespace kelvaro::sheetin {
const fw::Program PROGRAM{fw::ProgramId::SHEETIN, sheet::reset, sheet::convert, sheet::closing};
}
