// The AppleWorks spreadsheet file: its 300-byte header, row records, cell
// entries and formula tokens. SHEETIN writes this format and SHEETOUT reads
// it; both take every offset, code and token from here.
//
// Usage: include "sheet/awsheet.hpp"; everything lives in kelvaro::sheet::aw.
//
// File layout (all words little-endian, values IEEE doubles of 8 bytes):
//
//   offset 0    300   spreadsheet header (fields below)
//   offset 300  ...   row records, one per row that holds cells
//   then        2     end marker, the word FFFF where a length word would be
//
// Header fields (decimal offsets):
//   0    4    reserved
//   4    127  column widths, byte 4+i is the width of column i+1
//   131  1    calculation order: 'C' by columns, 'R' by rows
//   132  1    recalculation: 'A' automatic, 'M' manual
//   138  1    default label alignment: 2 left, 3 right, 4 centred
//   139  1    standard format code (FMT_* below)
//   140  1    standard number of decimals, 0 to 7
//   156  1    leading columns shown in a 75-character window
//   159  1    total width of those columns
//   213  1    protection: 1 on, 0 off
//   242  1    minimum AppleWorks version able to read the file (0 before 3.0)
//   the rest: fixed bytes of HEADER_TEMPLATE, ignored by a reader
//
// Row record:
//   0    2    length: bytes after this word (row number, entries, end byte)
//   2    2    row number, 1 to 999
//   4    ...  entries in ascending column order
//   last 1    end-of-row byte FF
//
// Entry (first byte b): 01..80 a cell entry of b content bytes (80 is read as
// 128) landing in the column after the current one; 81..FE a skip entry that
// advances the current column by b - 80; FF the end of the row.
//
// Cell content, from the flag byte:
//   value cell:  flag, decimals, the double (8), formula tokens (L - 10)
//   label cell:  flag, L - 1 characters (no prefix, no terminator)
//   repeating label: flag, the one fill character (L = 2)
//
// AppleWorks 3.0 (minimum version byte not 0) adds to formulas:
//   text result: decimals bit 3 set; in place of the double a length byte
//                and that many characters, the last result; tokens follow
//   string constant: TOK_STRING, a length byte, the characters
//   further function tokens below TOK_FIRST, of layouts not described here
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "framework/bytes.hpp"

namespace kelvaro::sheet::aw {

// ---- File and header ---------------------------------------------------------

inline constexpr std::uint16_t HDR_SIZE = 300;

inline constexpr std::uint16_t HDR_WIDTHS = 4;          // 127 bytes
inline constexpr std::uint16_t HDR_CALC_ORDER = 131;
inline constexpr std::uint16_t HDR_RECALC = 132;
inline constexpr std::uint16_t HDR_LABEL_ALIGN = 138;
inline constexpr std::uint16_t HDR_STD_FORMAT = 139;
inline constexpr std::uint16_t HDR_STD_DECIMALS = 140;
inline constexpr std::uint16_t HDR_WINDOW_COLS = 156;
inline constexpr std::uint16_t HDR_WINDOW_WIDTH = 159;
inline constexpr std::uint16_t HDR_PROTECT = 213;
inline constexpr std::uint16_t HDR_MIN_VERSION = 242;

inline constexpr std::uint8_t ORDER_BY_COLUMNS = 'C';
inline constexpr std::uint8_t ORDER_BY_ROWS = 'R';
inline constexpr std::uint8_t RECALC_AUTO = 'A';
inline constexpr std::uint8_t RECALC_MANUAL = 'M';

inline constexpr std::uint16_t MAX_COLS = 127;
inline constexpr std::uint16_t MAX_ROWS = 999;
inline constexpr std::uint8_t DEFAULT_WIDTH = 9;

// From AppleWorks 3.0 on (minimum version byte not 0) two bytes that are not
// a row record stand between the header and the first row record.
inline constexpr std::uint16_t V3_GAP = 2;
// The minimum version a file holding 3.0's string constants or text formulas carries.
inline constexpr std::uint8_t V3_MIN_VERSION = 30;

using Header = std::array<std::uint8_t, HDR_SIZE>;

// The header a writer starts from: every column 9 wide, calculation by
// columns, automatic, left-aligned labels, general format, protection on.
constexpr Header HEADER_TEMPLATE = [] {
  Header h{};
  for (std::uint16_t i = 0; i < MAX_COLS; ++i) h[HDR_WIDTHS + i] = DEFAULT_WIDTH;
  h[HDR_CALC_ORDER] = ORDER_BY_COLUMNS;
  h[HDR_RECALC] = RECALC_AUTO;
  h[133] = 1;
  h[135] = 1;
  h[136] = 0x31;
  constexpr std::array<std::uint8_t, 24> at_138{0x02, 0x06, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
                                                0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x02, 0x04,
                                                0x12, 0x00, 0x08, 0x13, 0x4E, 0x48, 0x00, 0x00};
  for (std::size_t i = 0; i < at_138.size(); ++i) h[HDR_LABEL_ALIGN + i] = at_138[i];
  h[HDR_PROTECT] = 1;
  h[215] = 0x50;
  h[218] = 0x0A;
  h[219] = 0x6E;
  h[222] = 6;
  h[223] = 0x53;
  return h;
}();

// ---- Row records and entries -----------------------------------------------------

inline constexpr std::uint16_t END_MARKER = 0xFFFF;
inline constexpr std::uint8_t END_OF_ROW = 0xFF;
inline constexpr std::uint8_t SKIP_BASE = 0x80;     // skip entry = SKIP_BASE + columns
inline constexpr std::uint8_t MAX_CELL_LEN = 0x7F;  // longest entry a writer makes
inline constexpr std::uint16_t ROW_HEAD = 4;        // length word and row number

enum class Entry : std::uint8_t { CELL, SKIP, END_OF_ROW };

constexpr Entry entry_kind(std::uint8_t b) {
  if (b == END_OF_ROW) return Entry::END_OF_ROW;
  if (b > SKIP_BASE) return Entry::SKIP;
  return Entry::CELL;
}

// Content bytes of a cell entry whose first byte is b (0x80 reads as 128).
constexpr std::uint16_t cell_len(std::uint8_t b) { return b; }

// Columns a skip entry b advances.
constexpr std::uint16_t skip_cols(std::uint8_t b) { return static_cast<std::uint16_t>(b - SKIP_BASE); }

// The skip entry placing the next cell `gap` columns further than adjacent
// (gap 1 to 126).
constexpr std::uint8_t skip_entry(std::uint16_t gap) {
  return static_cast<std::uint8_t>(SKIP_BASE + gap);
}

// The largest row record, length word included: 127 cells of 128 content bytes
// with their length bytes and a skip entry before each, and the end byte.
inline constexpr std::uint16_t MAX_ROW_RECORD = ROW_HEAD + MAX_COLS * (1 + 1 + 128) + 1;

// ---- Cell content ------------------------------------------------------------------

// Flag byte.
inline constexpr std::uint8_t FLAG_VALUE = 0x80;     // value cell, else label
inline constexpr std::uint8_t FLAG_BLANK = 0x40;     // value: formatted but empty
inline constexpr std::uint8_t FLAG_CONSTANT = 0x20;  // value: constant, else formula
inline constexpr std::uint8_t FLAG_REPEAT = 0x20;    // label: repeating label
inline constexpr std::uint8_t FLAG_PROTECT = 0x18;   // either bit: protected
inline constexpr std::uint8_t FLAG_CODE = 0x07;      // format code or alignment
inline constexpr std::uint8_t FLAG_KIND = 0xA0;      // bits that tell the kind

enum class Cell : std::uint8_t { LABEL = 0x00, REPEAT = 0x20, FORMULA = 0x80, CONSTANT = 0xA0 };

constexpr Cell cell_kind(std::uint8_t flag) { return static_cast<Cell>(flag & FLAG_KIND); }

// Format codes (value flag bits 0-2 and header byte 139).
inline constexpr std::uint8_t FMT_STANDARD = 1;
inline constexpr std::uint8_t FMT_FIXED = 2;
inline constexpr std::uint8_t FMT_CURRENCY = 3;
inline constexpr std::uint8_t FMT_COMMA = 4;
inline constexpr std::uint8_t FMT_PERCENT = 5;
inline constexpr std::uint8_t FMT_GENERAL = 6;

// Label alignment (label flag bits 0-2 and header byte 138).
inline constexpr std::uint8_t ALIGN_DEFAULT = 1;
inline constexpr std::uint8_t ALIGN_LEFT = 2;
inline constexpr std::uint8_t ALIGN_RIGHT = 3;
inline constexpr std::uint8_t ALIGN_CENTRE = 4;
inline constexpr std::uint8_t ALIGN_REPEAT = 7;  // what a writer puts on repeating labels

// Value cell offsets from the flag byte.
inline constexpr std::uint8_t VAL_DECIMALS = 1;
inline constexpr std::uint8_t VAL_VALUE = 2;
inline constexpr std::uint8_t VAL_TOKENS = 10;
inline constexpr std::uint8_t CONSTANT_LEN = 10;  // flag, decimals, value
inline constexpr std::uint8_t DEC_PLACES = 0x07;  // decimals byte: places
inline constexpr std::uint8_t DEC_FORMULA = 0x80;  // decimals byte of a formula
inline constexpr std::uint8_t DEC_NA_SUBSTITUTE = 0xC0;

inline constexpr std::uint8_t REPEAT_LEN = 2;

// ---- Formula tokens -------------------------------------------------------------------
// Infix, evaluated strictly left to right; brackets group. A function call is
// the function token, TOK_OPEN, arguments separated by TOK_SEP, TOK_CLOSE.

inline constexpr std::uint8_t TOK_ROUND = 0xD9;
inline constexpr std::uint8_t TOK_OR = 0xDA;
inline constexpr std::uint8_t TOK_AND = 0xDB;
inline constexpr std::uint8_t TOK_SUM = 0xDC;
inline constexpr std::uint8_t TOK_AVG = 0xDD;
inline constexpr std::uint8_t TOK_CHOOSE = 0xDE;  // 1-based index first
inline constexpr std::uint8_t TOK_COUNT = 0xDF;
inline constexpr std::uint8_t TOK_ERROR = 0xE0;   // three zero bytes follow
inline constexpr std::uint8_t TOK_IRR = 0xE1;
inline constexpr std::uint8_t TOK_IF = 0xE2;
inline constexpr std::uint8_t TOK_INT = 0xE3;
inline constexpr std::uint8_t TOK_LOOKUP = 0xE4;
inline constexpr std::uint8_t TOK_MAX = 0xE5;
inline constexpr std::uint8_t TOK_MIN = 0xE6;
inline constexpr std::uint8_t TOK_NA = 0xE7;      // three zero bytes follow
inline constexpr std::uint8_t TOK_NPV = 0xE8;
inline constexpr std::uint8_t TOK_SQRT = 0xE9;
inline constexpr std::uint8_t TOK_ABS = 0xEA;
inline constexpr std::uint8_t TOK_NE = 0xEC;
inline constexpr std::uint8_t TOK_GE = 0xED;
inline constexpr std::uint8_t TOK_LE = 0xEE;
inline constexpr std::uint8_t TOK_EQ = 0xEF;
inline constexpr std::uint8_t TOK_GT = 0xF0;
inline constexpr std::uint8_t TOK_LT = 0xF1;
inline constexpr std::uint8_t TOK_SEP = 0xF2;
inline constexpr std::uint8_t TOK_POW = 0xF3;
inline constexpr std::uint8_t TOK_CLOSE = 0xF4;
inline constexpr std::uint8_t TOK_SUB = 0xF5;
inline constexpr std::uint8_t TOK_ADD = 0xF6;
inline constexpr std::uint8_t TOK_DIV = 0xF7;
inline constexpr std::uint8_t TOK_MUL = 0xF8;
inline constexpr std::uint8_t TOK_OPEN = 0xF9;
inline constexpr std::uint8_t TOK_NEG = 0xFA;
inline constexpr std::uint8_t TOK_PLUS = 0xFB;
inline constexpr std::uint8_t TOK_RANGE = 0xFC;   // between two references
inline constexpr std::uint8_t TOK_CONST = 0xFD;   // eight bytes: the double
inline constexpr std::uint8_t TOK_REF = 0xFE;     // column offset (s8), row offset (s16)

inline constexpr std::uint8_t TOK_FIRST = 0xD9;   // lowest token
inline constexpr std::uint8_t FN_FIRST = 0xD9;
inline constexpr std::uint8_t FN_LAST = 0xEA;
inline constexpr std::uint8_t REF_LEN = 3;        // bytes after TOK_REF
inline constexpr std::uint8_t ERROR_PAD = 3;      // bytes after TOK_ERROR, TOK_NA

// Listing names, by token - TOK_FIRST (at most 10 characters).
inline constexpr std::array<std::string_view, 0x100 - TOK_FIRST> TOKEN_NAMES{
    "@ROUND", "@OR",  "@AND", "@SUM", "@AVG",   "@CHOOSE", "@COUNT", "@ERROR", "@IRR",  "@IF",
    "@INT",   "@LOOKUP", "@MAX", "@MIN", "@NA", "@NPV",    "@SQRT",  "@ABS",   "<UNUSED>", "<>",
    ">=",     "<=",   "=",    ">",    "<",      ",",       "^",      ")",      "-",     "+",
    "/",      "*",    "(",    "NEG",  "PLUS",   "...",     "VALUE",  "CELL",   "<UNUSED>"};

static_assert(TOKEN_NAMES.back() == "<UNUSED>" && TOKEN_NAMES[0xFC - TOK_FIRST] == "...");

// Listing name of byte t: its token name, or "???" below the token range.
constexpr std::string_view token_name(std::uint8_t t) {
  return t < TOK_FIRST ? std::string_view("???") : TOKEN_NAMES[t - TOK_FIRST];
}

constexpr bool is_function(std::uint8_t t) { return t >= FN_FIRST && t <= FN_LAST; }

constexpr bool is_operator(std::uint8_t t) {
  return (t >= TOK_NE && t <= TOK_LT) || t == TOK_POW || (t >= TOK_SUB && t <= TOK_MUL) ||
         t == TOK_NEG || t == TOK_PLUS;
}

constexpr bool is_unary(std::uint8_t t) { return t == TOK_NEG || t == TOK_PLUS; }

// Functions that take any number of arguments.
constexpr bool is_variadic(std::uint8_t t) {
  return t == TOK_SUM || t == TOK_AVG || t == TOK_CHOOSE || t == TOK_COUNT || t == TOK_MAX ||
         t == TOK_MIN;
}

// Bytes that follow token t in the formula.
constexpr std::uint8_t operand_len(std::uint8_t t) {
  if (t == TOK_CONST) return 8;
  if (t == TOK_REF || t == TOK_ERROR || t == TOK_NA) return 3;
  return 0;
}

// ---- Little-endian access -------------------------------------------------------------

using fw::get_word;
using fw::put_word;

// The three bytes after TOK_REF for a reference `col` columns and `row` rows
// away from the formula's cell.
constexpr std::array<std::uint8_t, REF_LEN> ref_bytes(std::int8_t col, std::int16_t row) {
  const auto r = static_cast<std::uint16_t>(row);
  return {static_cast<std::uint8_t>(col), static_cast<std::uint8_t>(r & 0xFF),
          static_cast<std::uint8_t>(r >> 8)};
}

// The double stored at b[at..at+7], and its store.
double get_double(std::span<const std::uint8_t> b, std::size_t at);
void put_double(std::span<std::uint8_t> b, std::size_t at, double v);

// Width of column c (1-based) in a header.
constexpr std::uint8_t column_width(const Header& h, std::uint16_t c) { return h[HDR_WIDTHS + c - 1]; }

// Whether a file with header h comes from AppleWorks 3.0 or later.
constexpr bool is_v3(const Header& h) { return h[HDR_MIN_VERSION] != 0; }

// Where the first row record starts in a file with header h.
constexpr std::uint16_t first_row_offset(const Header& h) { return is_v3(h) ? HDR_SIZE + V3_GAP : HDR_SIZE; }

// ---- AppleWorks 3.0 formulas ------------------------------------------------------------

inline constexpr std::uint8_t DEC_TEXT = 0x08;    // decimals byte: the result is text
inline constexpr std::uint8_t VAL_TEXT = 2;       // text result: length byte, characters
inline constexpr std::uint8_t TOK_STRING = 0xFF;  // length byte, characters
inline constexpr std::string_view STRING_NAME = "STRING";  // its listing name

// Bytes after the token at c[at] of a 3.0 formula: a string constant's length
// byte and characters, else as operand_len. May reach past the end of c.
constexpr std::size_t v3_operand_len(std::span<const std::uint8_t> c, std::size_t at) {
  if (c[at] != TOK_STRING) return operand_len(c[at]);
  return at + 1 < c.size() ? 1 + std::size_t{c[at + 1]} : 1;
}

// Where the text result of a 3.0 text formula lies in its content c (flag
// byte first), cut to what c holds; its tokens start at `to`.
struct TextResult {
  std::size_t from;
  std::size_t to;
};

constexpr TextResult text_result(std::span<const std::uint8_t> c) {
  if (c.size() <= VAL_TEXT) return {c.size(), c.size()};
  const std::size_t from = VAL_TEXT + 1;
  return {from, std::min(c.size(), from + c[VAL_TEXT])};
}

}  // namespace kelvaro::sheet::aw
