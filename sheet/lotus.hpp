// The Lotus 1-2-3 worksheet file: its records, the names the listings give
// them, the formula byte code and the preamble a writer puts in front of the
// cells. SHEETIN reads this format and SHEETOUT writes it; both take every
// opcode, offset and table from here.
//
// Usage: include "sheet/lotus.hpp"; everything lives in kelvaro::sheet::lotus.
//
// A file is a sequence of records from BOF to EOF, each behind a record
// header (all words little-endian, numbers IEEE doubles of 8 bytes):
//
//   0   2       opcode: the record type
//   2   2       length: data bytes after the record header
//   4   length  data
//
// Cell records (BLANK, INTEGER, NUMBER, LABEL, FORMULA, STRING) share their
// first five data bytes:
//
//   0   1   format byte: bit 7 protected, bits 4-6 the format type, bits 0-3
//           the decimals (types 0 to 4) or the special format (type 7)
//   1   2   column, 0-based
//   3   2   row, 0-based
//   5   ..  INTEGER: value (s16)   NUMBER: value (double)
//           LABEL:   prefix character, text, a zero byte
//           FORMULA: value (double, the last result), code length f (word),
//                    f bytes of postfix byte code ending with RETURN
//
// Range (four words): first column, first row, last column, last row; an
// empty range is FFFF 0000 FFFF 0000.
//
// WINDOW1 data (31 bytes): 0 cursor column, 2 cursor row, 4 global format
// byte, 5 reserved, 6 global column width (word), 8 columns shown, 10 rows
// shown, 12 six words, 24 word (4), 26 word (4), 28 window width, 30 reserved.
//
// A cell reference in byte code is a column word and a row word; bit 15 set
// makes the word relative, its bits 0-13 a 14-bit two's-complement offset
// from the formula's own cell.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <span>
#include <string_view>

#include "framework/bytes.hpp"

namespace kelvaro::sheet::lotus {

// ---- Record header -------------------------------------------------------------

inline constexpr std::uint16_t REC_HEAD = 4;  // opcode word, length word
inline constexpr std::uint16_t REC_OPCODE = 0;
inline constexpr std::uint16_t REC_LENGTH = 2;

// Record types.
enum class Rec : std::uint16_t {
  BOF = 0x00,
  END = 0x01,  // EOF
  CALCMODE = 0x02,
  CALCORDER = 0x03,
  SPLIT = 0x04,
  SYNC = 0x05,
  RANGE = 0x06,
  WINDOW1 = 0x07,
  COLW1 = 0x08,
  BLANK = 0x0C,
  INTEGER = 0x0D,
  NUMBER = 0x0E,
  LABEL = 0x0F,
  FORMULA = 0x10,
  TABLE = 0x18,
  QRANGE = 0x19,
  PRANGE = 0x1A,
  SRANGE = 0x1B,
  FRANGE = 0x1C,
  KRANGE = 0x1D,
  HRANGE = 0x20,
  KRANGE2 = 0x23,
  PROTEC = 0x24,
  FOOTER = 0x25,
  HEADER = 0x26,
  SETUP = 0x27,
  MARGINS = 0x28,
  LABELFMT = 0x29,
  TITLES = 0x2A,
  GRAPH = 0x2D,
  CALCCOUNT = 0x2F,
  UNFORMATTED = 0x30,
  STRING = 0x33,
};

constexpr std::uint16_t code(Rec r) { return static_cast<std::uint16_t>(r); }

// BLANK to FORMULA: the records that place a cell.
constexpr bool is_cell_record(std::uint16_t opcode) {
  return opcode >= code(Rec::BLANK) && opcode <= code(Rec::FORMULA);
}

// The cell records and STRING, the records a listing shows a cell for.
constexpr bool has_cell_head(std::uint16_t opcode) {
  return is_cell_record(opcode) || opcode == code(Rec::STRING);
}

// Data lengths of the fixed-size records.
inline constexpr std::uint16_t BOF_LEN = 2;
inline constexpr std::uint16_t RANGE_LEN = 8;
inline constexpr std::uint16_t WINDOW1_LEN = 31;
inline constexpr std::uint16_t COLW1_LEN = 3;
inline constexpr std::uint16_t BLANK_LEN = 5;
inline constexpr std::uint16_t INTEGER_LEN = 7;
inline constexpr std::uint16_t NUMBER_LEN = 13;
inline constexpr std::uint16_t LABEL_FIXED = 7;     // plus the text's characters
inline constexpr std::uint16_t STRING_FIXED = 6;    // STRING: format, column, row, zero byte; plus the text
inline constexpr std::uint16_t FORMULA_FIXED = 15;  // plus the byte code
inline constexpr std::uint16_t TEXT_AREA_LEN = 242;  // FOOTER, HEADER
inline constexpr std::uint16_t SETUP_LEN = 40;
inline constexpr std::uint16_t GRAPH_LEN = 437;

// The version word SHEETOUT puts in BOF.
inline constexpr std::uint16_t BOF_VERSION = 0x0404;

// ---- Record data offsets ---------------------------------------------------------

// Cell records.
inline constexpr std::uint16_t CELL_FORMAT = 0;
inline constexpr std::uint16_t CELL_COL = 1;
inline constexpr std::uint16_t CELL_ROW = 3;
inline constexpr std::uint16_t CELL_HEAD = 5;      // bytes before the cell's own content
inline constexpr std::uint16_t CELL_VALUE = 5;     // INTEGER, NUMBER, FORMULA
inline constexpr std::uint16_t LABEL_TEXT = 5;     // prefix, text, zero byte
inline constexpr std::uint16_t FORMULA_SIZE = 13;  // word f
inline constexpr std::uint16_t FORMULA_CODE = 15;

// RANGE.
inline constexpr std::uint16_t RANGE_LAST_COL = 4;
inline constexpr std::uint16_t RANGE_LAST_ROW = 6;
inline constexpr std::uint16_t RANGE_NONE = 0xFFFF;  // a last column or row that counts as 0

// WINDOW1.
inline constexpr std::uint16_t WIN1_CURSOR_COL = 0;
inline constexpr std::uint16_t WIN1_CURSOR_ROW = 2;
inline constexpr std::uint16_t WIN1_FORMAT = 4;
inline constexpr std::uint16_t WIN1_WIDTH = 6;
inline constexpr std::uint16_t WIN1_COLS_SHOWN = 8;
inline constexpr std::uint16_t WIN1_ROWS_SHOWN = 10;
inline constexpr std::uint16_t WIN1_WORD_24 = 24;
inline constexpr std::uint16_t WIN1_WORD_26 = 26;
inline constexpr std::uint16_t WIN1_WINDOW_WIDTH = 28;

// COLW1.
inline constexpr std::uint16_t COLW1_COL = 0;
inline constexpr std::uint16_t COLW1_WIDTH = 2;

// CALCMODE, CALCORDER, PROTEC, LABELFMT: one data byte.
inline constexpr std::uint8_t CALC_MANUAL = 0x00;
inline constexpr std::uint8_t CALC_AUTO = 0xFF;
inline constexpr std::uint8_t ORDER_NATURAL = 0x00;
inline constexpr std::uint8_t ORDER_BY_COLUMNS = 0x01;
inline constexpr std::uint8_t ORDER_BY_ROWS = 0xFF;
inline constexpr std::uint8_t PROTEC_ON = 0x01;

// ---- Format byte ------------------------------------------------------------------------

inline constexpr std::uint8_t FMT_PROTECTED = 0x80;
inline constexpr std::uint8_t FMT_LOW = 0x0F;  // decimals, or the special format

enum class FormatType : std::uint8_t {
  FIXED = 0,
  SCIENTIFIC = 1,
  CURRENCY = 2,
  PERCENT = 3,
  COMMA = 4,
  NONE_5 = 5,
  NONE_6 = 6,
  SPECIAL = 7,
};

constexpr FormatType format_type(std::uint8_t f) { return static_cast<FormatType>((f >> 4) & 7); }

inline constexpr std::uint8_t FMT_GENERAL = 0x71;  // special: general
inline constexpr std::uint8_t FMT_DEFAULT = 0x7F;  // special: the global format

// Label prefix characters.
inline constexpr char PREFIX_LEFT = '\'';
inline constexpr char PREFIX_RIGHT = '"';
inline constexpr char PREFIX_CENTRE = '^';
inline constexpr char PREFIX_REPEAT = '\\';

// ---- Record names (listings) -------------------------------------------------------------

inline constexpr std::string_view UNDEFINED = "**UNDEFINED**";

inline constexpr std::uint16_t NAMED_RECORDS = 0x4C;  // opcodes 0x00 to 0x4B

inline constexpr std::array<std::string_view, NAMED_RECORDS> RECORD_NAMES{
    "BOF",          "EOF",         "CALCMODE",    "CALCORDER",  "SPLIT",      "SYNC",
    "RANGE",        "WINDOW1",     "COLW1",       "WINTWO",     "COLW2",      "NAME",
    "BLANK",        "INTEGER",     "NUMBER",      "LABEL",      "FORMULA",    UNDEFINED,
    UNDEFINED,      UNDEFINED,     UNDEFINED,     UNDEFINED,    UNDEFINED,    UNDEFINED,
    "TABLE",        "QRANGE",      "PRANGE",      "SRANGE",     "FRANGE",     "KRANGE",
    UNDEFINED,      UNDEFINED,     "HRANGE",      UNDEFINED,    UNDEFINED,    "KRANGE2",
    "PROTEC",       "FOOTER",      "HEADER",      "SETUP",      "MARGINS",    "LABELFMT",
    "TITLES",       UNDEFINED,     UNDEFINED,     "GRAPH",      "NGRAPH",     "CALCCOUNT",
    "UNFORMATTED",  "CURSORW12",   "WINDOW",      "STRING",     UNDEFINED,    UNDEFINED,
    UNDEFINED,      "LOCKPASSWORD", "LOCKED",     UNDEFINED,    UNDEFINED,    UNDEFINED,
    "QUERY",        "QUERYNAME",   "PRINT",       "PRINTNAME",  "GRAPH2",     "GRAPHNAME",
    "ZOOM",         "SYMSPLIT",    "NSROWS",      "NSCOLS",     "RULER",      "NNAME",
    "ACOMM",        "AMACRO",      "PARSE",       "WKSPWORD"};

struct ExtraName {
  std::uint16_t opcode;
  std::string_view name;
};

// The named opcodes beyond the table.
inline constexpr std::array<ExtraName, 6> EXTRA_RECORD_NAMES{{{0x64, "HIDVEC1"},
                                                             {0x65, "HIDVEC2"},
                                                             {0x66, "PARSERANGES"},
                                                             {0x67, "RRANGES"},
                                                             {0x69, "MATRIXRANGES"},
                                                             {0x96, "CPI"}}};

constexpr std::string_view record_name(std::uint16_t opcode) {
  if (opcode < NAMED_RECORDS) return RECORD_NAMES[opcode];
  for (const ExtraName& e : EXTRA_RECORD_NAMES)
    if (e.opcode == opcode) return e.name;
  return UNDEFINED;
}

static_assert(RECORD_NAMES[0x10] == "FORMULA" && RECORD_NAMES[0x33] == "STRING" &&
              RECORD_NAMES[0x4B] == "WKSPWORD" && RECORD_NAMES[0x36] == UNDEFINED);

// ---- Formula byte code ---------------------------------------------------------------------

// Operands and marks.
inline constexpr std::uint8_t F_CONSTANT = 0x00;  // 8 bytes: a double
inline constexpr std::uint8_t F_VARIABLE = 0x01;  // 4 bytes: a cell reference
inline constexpr std::uint8_t F_RANGE = 0x02;     // 8 bytes: two cell references
inline constexpr std::uint8_t F_RETURN = 0x03;    // end of the formula
inline constexpr std::uint8_t F_BRACKET = 0x04;   // the sub-expression just built was bracketed
inline constexpr std::uint8_t F_INTEGER = 0x05;   // 2 bytes: s16
inline constexpr std::uint8_t F_STRING = 0x06;    // characters up to and including a zero byte
// The value a FORMULA record holds when the formula's value is text, which
// the STRING record after it gives: a NaN of the high word 7FF0, as Lotus
// writes it (Gnumeric takes that word for the sign of a STRING record).
inline constexpr std::array<std::uint8_t, 8> STRING_VALUE{1, 0, 0, 0, 0, 0, 0xF0, 0x7F};
inline constexpr std::uint8_t F_UNKNOWN_07 = 0x07;

// Operators.
inline constexpr std::uint8_t F_NEGATE = 0x08;
inline constexpr std::uint8_t F_ADD = 0x09;
inline constexpr std::uint8_t F_SUB = 0x0A;
inline constexpr std::uint8_t F_MUL = 0x0B;
inline constexpr std::uint8_t F_DIV = 0x0C;
inline constexpr std::uint8_t F_POW = 0x0D;
inline constexpr std::uint8_t F_EQ = 0x0E;
inline constexpr std::uint8_t F_NE = 0x0F;
inline constexpr std::uint8_t F_LE = 0x10;
inline constexpr std::uint8_t F_GE = 0x11;
inline constexpr std::uint8_t F_LT = 0x12;
inline constexpr std::uint8_t F_GT = 0x13;
inline constexpr std::uint8_t F_AND = 0x14;
inline constexpr std::uint8_t F_OR = 0x15;
inline constexpr std::uint8_t F_NOT = 0x16;
inline constexpr std::uint8_t F_PLUS = 0x17;

// Functions.
inline constexpr std::uint8_t F_NA = 0x1F;
inline constexpr std::uint8_t F_ERR = 0x20;
inline constexpr std::uint8_t F_ABS = 0x21;
inline constexpr std::uint8_t F_INT = 0x22;
inline constexpr std::uint8_t F_SQRT = 0x23;
inline constexpr std::uint8_t F_LOG = 0x24;
inline constexpr std::uint8_t F_LN = 0x25;
inline constexpr std::uint8_t F_PI = 0x26;
inline constexpr std::uint8_t F_MOD = 0x2F;
inline constexpr std::uint8_t F_CHOOSE = 0x30;  // count byte; 0-based index first
inline constexpr std::uint8_t F_FALSE = 0x33;
inline constexpr std::uint8_t F_TRUE = 0x34;
inline constexpr std::uint8_t F_IF = 0x3B;
inline constexpr std::uint8_t F_ROUND = 0x3F;
inline constexpr std::uint8_t F_SUM = 0x50;  // count byte
inline constexpr std::uint8_t F_AVG = 0x51;  // count byte
inline constexpr std::uint8_t F_CNT = 0x52;  // count byte
inline constexpr std::uint8_t F_MIN = 0x53;  // count byte
inline constexpr std::uint8_t F_MAX = 0x54;  // count byte
inline constexpr std::uint8_t F_VLOOKUP = 0x55;
inline constexpr std::uint8_t F_NPV = 0x56;
inline constexpr std::uint8_t F_HLOOKUP = 0x5A;
inline constexpr std::uint8_t F_LAST_NAMED = 0x79;

// Bytes after the opcode.
inline constexpr std::uint8_t CONSTANT_BYTES = 8;
inline constexpr std::uint8_t REF_BYTES = 4;
inline constexpr std::uint8_t RANGE_BYTES = 8;
inline constexpr std::uint8_t INTEGER_BYTES = 2;

// The functions followed by an argument count byte.
constexpr bool has_count(std::uint8_t op) {
  return op == F_CHOOSE || (op >= F_SUM && op <= F_MAX);
}

// Formula-name table of the listings, opcodes 0x00 to 0x79.
inline constexpr std::array<std::string_view, F_LAST_NAMED + 1> FORMULA_NAMES{
    "Constant",  "Variable",   "Range",       "Return",    "(",          "Integer",
    "String",    "*Unknown*",  "Negate",      "+",         "-",          "*",
    "/",         "^",          "=",           "<>",        "<=",         ">=",
    "<",         ">",          "#AND#",       "#OR#",      "#NOT#",      "Plus",
    "*Unknown*", "*Unknown*",  "*Unknown*",   "*Unknown*", "*Unknown*",  "*Unknown*",
    "*Unknown*", "@NA",        "@ERR",        "@ABS",      "@INT",       "@SQRT",
    "@LOG",      "@LN",        "@PI",         "@SIN",      "@COS",       "@TAN",
    "@ATAN2",    "@ATAN",      "@ASIN",       "@ACOS",     "@EXP",       "@MOD",
    "@CHOOSE",   "@ISNA",      "@ISERR",      "@FALSE",    "@TRUE",      "@RAND",
    "@DATE",     "@TODAY",     "@PMT",        "@PV",       "@FV",        "IF",
    "@DAY",      "@MONTH",     "@YEAR",       "@ROUND",    "@TIME",      "@HOUR",
    "@MINUTE",   "@SECOND",    "@ISNUMBER",   "@ISSTRING", "@LENGTH",    "@VALUE",
    "@FIXED",    "@MID",       "@CHR",        "@ASCII",    "@FIND",      "@DATEVALUE",
    "@TIMEVALUE", "@CELLPOINTER", "@SUM",     "@AVG",      "@CNT",       "@MIN",
    "@MAX",      "@VLOOKUP",   "@NPV",        "@VAR",      "@STD",       "@IRR",
    "@HLOOKUP",  "DSUM",       "AVG",         "DCNT",      "DMIN",       "DMAX",
    "DVAR",      "DSTD",       "@INDEX",      "@COLS",     "@ROWS",      "@REPEAT",
    "@UPPER",    "@LOWER",     "@LEFT",       "@RIGHT",    "@REPLACE",   "@PROPER",
    "@CELL",     "@TRIM",      "@CLEAN",      "@S",        "@V",         "@STREQ",
    "@CALL",     "@INDIRECT",  "@RATE",       "@TERM",     "@CTERM",     "@SLN",
    "@SOY",      "@DDB"};

static_assert(FORMULA_NAMES[F_NA] == "@NA" && FORMULA_NAMES[F_CHOOSE] == "@CHOOSE" &&
              FORMULA_NAMES[F_IF] == "IF" && FORMULA_NAMES[F_SUM] == "@SUM" &&
              FORMULA_NAMES[F_HLOOKUP] == "@HLOOKUP" && FORMULA_NAMES[F_LAST_NAMED] == "@DDB");

// ---- Cell references --------------------------------------------------------------------------

inline constexpr std::uint16_t REF_RELATIVE = 0x8000;
inline constexpr std::uint16_t REF_SIGN = 0x2000;     // of the 14-bit offset
inline constexpr std::uint16_t REF_EXTEND = 0xC000;   // added to extend that sign
inline constexpr std::uint16_t REF_LISTED_END = 0xC000;  // listings take 8000..BFFF as relative

// The 16-bit offset a relative reference word holds (bit 15 set).
constexpr std::uint16_t relative_offset(std::uint16_t w) {
  std::uint16_t o = static_cast<std::uint16_t>(w - REF_RELATIVE);
  if (o >= REF_SIGN) o = static_cast<std::uint16_t>(o + REF_EXTEND);
  return o;
}

// The reference word `offset` (-8192 to 8191) away from the formula's cell.
constexpr std::uint16_t relative_word(std::int16_t offset) {
  return static_cast<std::uint16_t>(REF_RELATIVE | (static_cast<std::uint16_t>(offset) & 0x3FFF));
}

static_assert(relative_offset(0xBFFF) == 0xFFFF && relative_offset(0x8002) == 2 &&
              relative_word(-1) == 0xBFFF && relative_word(0) == 0x8000);

// ---- Little-endian access -----------------------------------------------------------------------

using fw::get_word;
using fw::put_word;

constexpr std::int16_t get_sword(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::int16_t>(get_word(b, at));
}

// A double as its eight file bytes, and back.
constexpr std::array<std::uint8_t, 8> double_bytes(double v) {
  // The builtin: std::bit_cast is missing from some C++ libraries still in use.
  const auto bits = __builtin_bit_cast(std::uint64_t, v);
  std::array<std::uint8_t, 8> b{};
  for (std::size_t i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  return b;
}

constexpr double get_double(std::span<const std::uint8_t> b, std::size_t at) {
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(b[at + i]) << (8 * i);
  return __builtin_bit_cast(double, bits);
}

static_assert(double_bytes(1.0) == std::array<std::uint8_t, 8>{0, 0, 0, 0, 0, 0, 0xF0, 0x3F});

// ---- The preamble ------------------------------------------------------------------------------
// The records SHEETOUT writes before the cells, in this order:
//   BOF, RANGE, CALCCOUNT, CALCMODE, CALCORDER, SPLIT, SYNC, WINDOW1,
//   COLW1 for each column whose width is not the standard one, TABLE, QRANGE,
//   PRANGE, UNFORMATTED, FRANGE, SRANGE, KRANGE, KRANGE2, HRANGE, PROTEC,
//   FOOTER, HEADER, SETUP, MARGINS, LABELFMT, TITLES, GRAPH.
// Complete records (header included) are given where every byte is fixed;
// the others are built by the functions below.

inline constexpr std::array<std::uint8_t, 8> EMPTY_RANGE{0xFF, 0xFF, 0x00, 0x00,
                                                        0xFF, 0xFF, 0x00, 0x00};

// The record header for opcode r and `len` data bytes.
constexpr std::array<std::uint8_t, REC_HEAD> record_head(Rec r, std::uint16_t len) {
  return {static_cast<std::uint8_t>(code(r) & 0xFF), static_cast<std::uint8_t>(code(r) >> 8),
          static_cast<std::uint8_t>(len & 0xFF), static_cast<std::uint8_t>(len >> 8)};
}

namespace detail {
// A record of opcode r whose data is `fill` repeated, with some bytes set.
template <std::size_t N>
constexpr std::array<std::uint8_t, REC_HEAD + N> record_of(Rec r, std::uint8_t fill = 0) {
  std::array<std::uint8_t, REC_HEAD + N> a{};
  const auto h = record_head(r, static_cast<std::uint16_t>(N));
  for (std::size_t i = 0; i < REC_HEAD; ++i) a[i] = h[i];
  for (std::size_t i = REC_HEAD; i < a.size(); ++i) a[i] = fill;
  return a;
}
// A record of opcode r whose data is `ranges` empty ranges with `extra`
// zero bytes before (TABLE) or after (QRANGE, KRANGE) them.
template <std::size_t RANGES, std::size_t BEFORE, std::size_t AFTER>
constexpr auto ranges_record(Rec r) {
  auto a = record_of<BEFORE + 8 * RANGES + AFTER>(r);
  for (std::size_t k = 0; k < RANGES; ++k)
    for (std::size_t i = 0; i < 8; ++i) a[REC_HEAD + BEFORE + 8 * k + i] = EMPTY_RANGE[i];
  return a;
}
}  // namespace detail

inline constexpr std::array<std::uint8_t, 6> PRE_BOF{0x00, 0x00, 0x02, 0x00, 0x04, 0x04};
// RANGE as first written; its last column and row are rewritten at the end.
inline constexpr std::array<std::uint8_t, 12> PRE_RANGE{0x06, 0x00, 0x08, 0x00, 0x00, 0x00,
                                                        0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
inline constexpr std::uint16_t PRE_RANGE_LAST_COL = REC_HEAD + RANGE_LAST_COL;  // in PRE_RANGE
inline constexpr std::uint16_t PRE_RANGE_LAST_ROW = REC_HEAD + RANGE_LAST_ROW;
inline constexpr std::array<std::uint8_t, 5> PRE_CALCCOUNT{0x2F, 0x00, 0x01, 0x00, 0x01};
inline constexpr std::array<std::uint8_t, 5> PRE_CALCMODE{0x02, 0x00, 0x01, 0x00, 0xFF};
// CALCORDER: PRE_CALCORDER_HEAD, then ORDER_BY_COLUMNS or ORDER_BY_ROWS.
inline constexpr std::array<std::uint8_t, 4> PRE_CALCORDER_HEAD{0x03, 0x00, 0x01, 0x00};
inline constexpr std::array<std::uint8_t, 5> PRE_SPLIT{0x04, 0x00, 0x01, 0x00, 0x00};
inline constexpr std::array<std::uint8_t, 5> PRE_SYNC{0x05, 0x00, 0x01, 0x00, 0xFF};
inline constexpr auto PRE_TABLE = detail::ranges_record<3, 1, 0>(Rec::TABLE);
inline constexpr auto PRE_QRANGE = detail::ranges_record<3, 0, 1>(Rec::QRANGE);
inline constexpr auto PRE_PRANGE = detail::ranges_record<1, 0, 0>(Rec::PRANGE);
inline constexpr std::array<std::uint8_t, 5> PRE_UNFORMATTED{0x30, 0x00, 0x01, 0x00, 0x00};
inline constexpr auto PRE_FRANGE = detail::ranges_record<1, 0, 0>(Rec::FRANGE);
inline constexpr auto PRE_SRANGE = detail::ranges_record<1, 0, 0>(Rec::SRANGE);
inline constexpr auto PRE_KRANGE = detail::ranges_record<1, 0, 1>(Rec::KRANGE);
inline constexpr auto PRE_KRANGE2 = detail::ranges_record<1, 0, 1>(Rec::KRANGE2);
inline constexpr auto PRE_HRANGE = detail::ranges_record<2, 0, 0>(Rec::HRANGE);
// PROTEC: PRE_PROTEC_HEAD, then 0 or 1.
inline constexpr std::array<std::uint8_t, 4> PRE_PROTEC_HEAD{0x24, 0x00, 0x01, 0x00};
inline constexpr auto PRE_FOOTER = detail::record_of<TEXT_AREA_LEN>(Rec::FOOTER);
inline constexpr auto PRE_HEADER = detail::record_of<TEXT_AREA_LEN>(Rec::HEADER);
inline constexpr auto PRE_SETUP = detail::record_of<SETUP_LEN>(Rec::SETUP);
// Margins left 4, right 76, page length 66, top 2, bottom 2.
inline constexpr std::array<std::uint8_t, 14> PRE_MARGINS{0x28, 0x00, 0x0A, 0x00, 0x04,
                                                          0x00, 0x4C, 0x00, 0x42, 0x00,
                                                          0x02, 0x00, 0x02, 0x00};
// LABELFMT: PRE_LABELFMT_HEAD, then the default prefix character.
inline constexpr std::array<std::uint8_t, 4> PRE_LABELFMT_HEAD{0x29, 0x00, 0x01, 0x00};
inline constexpr auto PRE_TITLES = detail::ranges_record<2, 0, 0>(Rec::TITLES);
inline constexpr auto PRE_GRAPH = [] {
  auto a = detail::ranges_record<13, 0, GRAPH_LEN - 8 * 13>(Rec::GRAPH);
  constexpr std::size_t d = REC_HEAD;
  a[d + 104] = 0x04;
  for (std::size_t i = 107; i <= 112; ++i) a[d + i] = 0x03;
  a[d + 433] = 0x71;
  a[d + 434] = 0x71;
  a[d + 435] = 0x01;
  return a;
}();
inline constexpr std::array<std::uint8_t, 4> PRE_EOF{0x01, 0x00, 0x00, 0x00};

// The WINDOW1 record of the preamble for the sheet's global format byte and
// standard column width.
constexpr std::array<std::uint8_t, REC_HEAD + WINDOW1_LEN> window1_record(std::uint8_t format,
                                                                          std::uint16_t width) {
  auto a = detail::record_of<WINDOW1_LEN>(Rec::WINDOW1);
  const std::span<std::uint8_t> d(a.data() + REC_HEAD, WINDOW1_LEN);
  d[WIN1_FORMAT] = format;
  put_word(d, WIN1_WIDTH, width);
  // Columns shown = window width / column width, and the window width is 0.
  put_word(d, WIN1_COLS_SHOWN, 0);
  put_word(d, WIN1_ROWS_SHOWN, 20);
  put_word(d, WIN1_WORD_24, 4);
  put_word(d, WIN1_WORD_26, 4);
  return a;
}

// A COLW1 record: column `col` is `width` characters wide.
constexpr std::array<std::uint8_t, REC_HEAD + COLW1_LEN> colw1_record(std::uint16_t col,
                                                                      std::uint8_t width) {
  auto a = detail::record_of<COLW1_LEN>(Rec::COLW1);
  const std::span<std::uint8_t> d(a.data() + REC_HEAD, COLW1_LEN);
  put_word(d, COLW1_COL, col);
  d[COLW1_WIDTH] = width;
  return a;
}

static_assert(PRE_TABLE.size() == REC_HEAD + 25 && PRE_TABLE[REC_HEAD] == 0 &&
              PRE_TABLE[REC_HEAD + 1] == 0xFF && PRE_QRANGE[REC_HEAD + 24] == 0 &&
              PRE_KRANGE.size() == REC_HEAD + 9 && PRE_HRANGE.size() == REC_HEAD + 16 &&
              PRE_GRAPH.size() == REC_HEAD + GRAPH_LEN && PRE_GRAPH[2] == 0xB5 &&
              PRE_GRAPH[3] == 0x01 && PRE_FOOTER[2] == 0xF2);

// ---- Added for SHEETOUT ---------------------------------------------------------------

// Internal rate of return, which AppleWorks formulas may hold.
inline constexpr std::uint8_t F_IRR = 0x59;
static_assert(FORMULA_NAMES[F_IRR] == "@IRR");

}  // namespace kelvaro::sheet::lotus
