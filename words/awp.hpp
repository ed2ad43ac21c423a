// The AppleWorks word-processor file: its 300-byte header, line records,
// special codes and commands. PLAINOUT and WORDSOUT read this format, WORDSIN
// writes it; all of them take every offset, code and measure from here.
//
// Usage: include "words/awp.hpp"; everything lives in kelvaro::words::awp.
//
// All values are single unsigned bytes; the format has no wider numbers.
//
//   offset 0    300   header (fields below)
//   offset 300  ...   line records
//   then        2     end marker FF FF (a command line of code FF)
//
// Header fields (decimal offsets):
//   0    4    not used, written as 0
//   4    1    signature 4F
//   5    80   tab ruler: one byte per screen column from the minimum left
//             margin, 7C a tab stop (3C, '<', a left stop from 3.0 on),
//             anything else none (a writer fills 79)
//   91   1    minimum left margin, tenths of an inch
//   183  1    minimum AppleWorks version able to read the file (0 before 3.0)
//   the rest: not used, written as 0
//
// A record starts with two bytes; the second tells its kind:
//   D0..FF    a command line of exactly two bytes: parameter, command code
//   00..CF    the start of a text line:
//     0   1   count: n + 2, the bytes after the first two
//     1   1   0
//     2   1   indent: screen column where the text starts
//     3   1   bits 0-6 the text length n (0..127); bit 7 the line ends its
//             paragraph (clear: the line was wrapped, its space kept)
//     4   n   text: 20..7F characters, 00..1F special codes; 80..9F the
//             inverse @, A-Z, [, \, ], ^, _ (40..5F); from A0 on inverse
//             and MouseText characters, read with bit 7 cleared
//
// Reading takes the records as two-byte units (p, c): c of D0 or above is the
// command c with parameter p; below it, bits 0-6 of c count text bytes after
// the unit and bit 7 ends a paragraph. The head of a text line is thus a unit
// of no text and its indent and length bytes the unit carrying the text.
//
// AppleWorks 3.0 and later (minimum version byte not 0) put two bytes that
// are not a line record between the header and the first record.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace kelvaro::words::awp {

// ---- Header ----------------------------------------------------------------

inline constexpr std::uint16_t HDR_SIZE = 300;

inline constexpr std::uint16_t HDR_SIGNATURE = 4;
inline constexpr std::uint16_t HDR_RULER = 5;
inline constexpr std::uint16_t HDR_MIN_MARGIN = 91;
inline constexpr std::uint16_t HDR_MIN_VERSION = 183;

inline constexpr std::uint8_t SIGNATURE = 0x4F;

inline constexpr std::uint16_t RULER_LEN = 80;        // positions a reader looks at
inline constexpr std::uint16_t RULER_WRITTEN = 79;    // positions a writer fills (5..83)
inline constexpr std::uint8_t RULER_STOP = 0x7C;      // '|': a tab stop
inline constexpr std::uint8_t RULER_NO_STOP = 0x3D;   // '=': none
inline constexpr std::uint8_t RULER_LEFT_STOP = 0x3C;  // '<': a left tab stop (3.0 on)
// What the readers take for a stop: '|', and the left stop of 3.0. WordPerfect
// 4.2's tab stops are all left stops.
constexpr bool is_ruler_stop(std::uint8_t b) { return b == RULER_STOP || b == RULER_LEFT_STOP; }

// The minimum version a file using a 3.0 command (flush right) must carry.
inline constexpr std::uint8_t V3_MIN_VERSION = 30;
// The two bytes that follow the header of a 3.0 file before its records.
inline constexpr std::uint16_t V3_GAP = 2;

// Where the records start, given the header's minimum version byte.
constexpr std::uint16_t first_record(std::uint8_t min_version) {
  return min_version != 0 ? HDR_SIZE + V3_GAP : HDR_SIZE;
}

using Header = std::array<std::uint8_t, HDR_SIZE>;

// ---- Records ----------------------------------------------------------------

inline constexpr std::uint16_t UNIT = 2;            // parameter, code
inline constexpr std::uint8_t FIRST_COMMAND = 0xD0;  // codes from here on are commands
inline constexpr std::uint8_t CR_FLAG = 0x80;        // length byte: ends a paragraph
inline constexpr std::uint8_t LEN_MASK = 0x7F;
inline constexpr std::uint8_t MAX_TEXT = 127;
// A paragraph-ending line of this many bytes or more has a length byte of
// D0 or above and would read back as a command.
inline constexpr std::uint8_t MAX_LAST_LINE = FIRST_COMMAND - CR_FLAG - 1;  // 79

// Text line head.
inline constexpr std::uint16_t LINE_COUNT = 0;   // n + 2
inline constexpr std::uint16_t LINE_ZERO = 1;
inline constexpr std::uint16_t LINE_INDENT = 2;
inline constexpr std::uint16_t LINE_LENGTH = 3;  // n, plus CR_FLAG
inline constexpr std::uint16_t LINE_HEAD = 4;

constexpr bool is_command(std::uint8_t c) { return c >= FIRST_COMMAND; }
constexpr std::uint8_t text_count(std::uint8_t c) { return c & LEN_MASK; }
constexpr bool ends_paragraph(std::uint8_t c) { return (c & CR_FLAG) != 0; }

// The length byte of a text line of n bytes (n at most MAX_TEXT).
constexpr std::uint8_t length_byte(std::uint8_t n, bool last) {
  return static_cast<std::uint8_t>((n & LEN_MASK) | (last ? CR_FLAG : 0));
}

// A text byte as the readers take it: an inverse or MouseText character
// (bit 7 set, AppleWorks 3.0 on) is the character it is made from. 80..9F
// stand for 40..5F; with bit 7 merely cleared they would turn into special
// codes and lose their letters.
inline constexpr std::uint8_t INVERSE_CAPS = 0x80;       // 80..9F
inline constexpr std::uint8_t INVERSE_CAPS_END = 0xA0;
inline constexpr std::uint8_t INVERSE_CAPS_SHIFT = 0x40;  // 80 is '@'
constexpr std::uint8_t text_byte(std::uint8_t b) {
  if (b >= INVERSE_CAPS && b < INVERSE_CAPS_END) return static_cast<std::uint8_t>(b - INVERSE_CAPS_SHIFT);
  return b & 0x7F;
}
static_assert(text_byte(0x80) == '@' && text_byte(0x89) == 'I' && text_byte(0x9F) == '_' && text_byte(0xA0) == ' ' &&
              text_byte(0xE9) == 'i' && text_byte(0x01) == 0x01);

inline constexpr std::uint8_t FIRST_CHAR = 0x20;  // below: special codes
inline constexpr std::uint8_t SPACE = 0x20;       // where a line may wrap

// ---- Special codes (one text byte, one screen column) ---------------------

inline constexpr std::uint8_t SC_BOLD_BEGIN = 0x01;
inline constexpr std::uint8_t SC_BOLD_END = 0x02;
inline constexpr std::uint8_t SC_SUPER_BEGIN = 0x03;
inline constexpr std::uint8_t SC_SUPER_END = 0x04;
inline constexpr std::uint8_t SC_SUB_BEGIN = 0x05;
inline constexpr std::uint8_t SC_SUB_END = 0x06;
inline constexpr std::uint8_t SC_UNDERLINE_BEGIN = 0x07;
inline constexpr std::uint8_t SC_UNDERLINE_END = 0x08;
// The codes above only switch a style on or off: they carry no text.
constexpr bool is_style_mark(std::uint8_t c) { return c >= SC_BOLD_BEGIN && c <= SC_UNDERLINE_END; }
inline constexpr std::uint8_t SC_PAGE_NUMBER = 0x09;
inline constexpr std::uint8_t SC_HARD_SPACE = 0x0B;
// From AppleWorks 3.0: a tab, and the fill it leaves, one code per screen
// column up to the stop. The readers write each as one space.
inline constexpr std::uint8_t SC_TAB = 0x16;
inline constexpr std::uint8_t SC_TAB_FILL = 0x17;
// The codes that hold a blank on the screen: the readers write each as one
// space, so that the words beside a sticky space stay apart.
constexpr bool shows_blank(std::uint8_t c) { return c == SC_HARD_SPACE || c == SC_TAB || c == SC_TAB_FILL; }
// From AppleWorks 3.0: the date and the time, printed in their place.
inline constexpr std::uint8_t SC_DATE = 0x0E;
inline constexpr std::uint8_t SC_TIME = 0x0F;

// What stands in a text for a code that prints something only known when the
// page is printed: the page number, the date, the time. Empty for any other.
constexpr std::string_view placeholder(std::uint8_t c) {
  switch (c) {
    case SC_PAGE_NUMBER: return "[Page]";
    case SC_DATE: return "[Date]";
    case SC_TIME: return "[Time]";
    default: return {};
  }
}
inline constexpr std::uint16_t PLACEHOLDER_MAX = 6;
static_assert(placeholder(SC_DATE).size() <= PLACEHOLDER_MAX && placeholder(SC_PAGE_NUMBER).size() <= PLACEHOLDER_MAX &&
              placeholder(SC_TIME).size() <= PLACEHOLDER_MAX && placeholder(SC_HARD_SPACE).empty());

// ---- Commands (second byte of a command line) -----------------------------
// Lengths in tenths of an inch unless noted; "-" commands carry 0.

inline constexpr std::uint8_t CMD_CR = 0xD0;            // empty line ending a paragraph; screen column
inline constexpr std::uint8_t CMD_RIGHT_ALIGNED = 0xD7;  // -, lines flush right (3.0 on), until DF, E0 or E1
inline constexpr std::uint8_t CMD_PLATEN = 0xD8;        // platen width
inline constexpr std::uint8_t CMD_LEFT_MARGIN = 0xD9;   // from the left edge
inline constexpr std::uint8_t CMD_RIGHT_MARGIN = 0xDA;  // from the platen's right edge
inline constexpr std::uint8_t CMD_CPI = 0xDB;           // characters per inch
inline constexpr std::uint8_t CMD_PROPORTIONAL_1 = 0xDC;  // -, proportional spacing, the first kind
inline constexpr std::uint8_t CMD_PROPORTIONAL_2 = 0xDD;  // -, proportional spacing, the second kind
inline constexpr std::uint8_t CMD_INDENT = 0xDE;        // characters; lines after the next, to the paragraph end
inline constexpr std::uint8_t CMD_JUSTIFIED = 0xDF;     // -
inline constexpr std::uint8_t CMD_UNJUSTIFIED = 0xE0;   // -
inline constexpr std::uint8_t CMD_CENTRED = 0xE1;       // -, until the next DF, E0 or D7
inline constexpr std::uint8_t CMD_PAPER_LENGTH = 0xE2;
inline constexpr std::uint8_t CMD_TOP_MARGIN = 0xE3;
inline constexpr std::uint8_t CMD_BOTTOM_MARGIN = 0xE4;
inline constexpr std::uint8_t CMD_LPI = 0xE5;           // 6 or 8
inline constexpr std::uint8_t CMD_SINGLE = 0xE6;        // -
inline constexpr std::uint8_t CMD_DOUBLE = 0xE7;        // -
inline constexpr std::uint8_t CMD_TRIPLE = 0xE8;        // -
inline constexpr std::uint8_t CMD_NEW_PAGE = 0xE9;      // -
inline constexpr std::uint8_t CMD_HEADER = 0xEC;        // -, the following text line(s)
inline constexpr std::uint8_t CMD_FOOTER = 0xED;        // -, likewise
inline constexpr std::uint8_t CMD_SKIP_LINES = 0xEE;    // number of blank lines
inline constexpr std::uint8_t CMD_PAGE_NUMBER = 0xEF;   // new page number 0..255
inline constexpr std::uint8_t CMD_PAGE_NUMBER_HI = 0xF3;  // new page number - 256 (256..511)
inline constexpr std::uint8_t CMD_END = 0xFF;           // end marker FF FF

inline constexpr std::uint16_t PAGE_HI_BASE = 256;
inline constexpr std::uint16_t MAX_PAGE_NUMBER = 511;

// ---- Measures ----------------------------------------------------------------
// The layout a document starts from, before any command.

inline constexpr std::uint8_t DEF_PLATEN = 80;         // tenths of an inch
inline constexpr std::uint8_t DEF_LEFT_MARGIN = 10;
inline constexpr std::uint8_t DEF_RIGHT_MARGIN = 10;
inline constexpr std::uint8_t DEF_CPI = 10;
inline constexpr std::uint8_t DEF_PAPER_LENGTH = 110;
inline constexpr std::uint8_t DEF_TOP_MARGIN = 0;
inline constexpr std::uint8_t DEF_BOTTOM_MARGIN = 20;
inline constexpr std::uint8_t DEF_LPI = 6;

// Tenths of an inch per inch: a length of t tenths at p characters per inch
// spans p x t / 10 columns.
inline constexpr std::uint8_t TENTHS = 10;

// The margin columns of a layout, products 16-bit, results modulo 256:
// left = cpi x left / 10, right = cpi x ((platen - right) mod 256) / 10 - 1.
constexpr std::uint8_t left_column(std::uint8_t cpi, std::uint8_t left) {
  return static_cast<std::uint8_t>(static_cast<std::uint16_t>(cpi * left) / TENTHS);
}
constexpr std::uint8_t right_column(std::uint8_t cpi, std::uint8_t platen, std::uint8_t right) {
  const auto span = static_cast<std::uint8_t>(platen - right);
  return static_cast<std::uint8_t>(static_cast<std::uint16_t>(cpi * span) / TENTHS - 1);
}

// The layout across the page that the margin columns follow.
struct Across {
  std::uint8_t platen = DEF_PLATEN;
  std::uint8_t left = DEF_LEFT_MARGIN;
  std::uint8_t right = DEF_RIGHT_MARGIN;
  std::uint8_t cpi = DEF_CPI;
  constexpr std::uint8_t left_col() const { return left_column(cpi, left); }
  constexpr std::uint8_t right_col() const { return right_column(cpi, platen, right); }
};

// A centred line of `count` bytes (special codes included) between the
// margin columns l and r: the middle column and the start column, which
// falls back to l when the line does not fit.
struct Centring {
  std::uint8_t mid;
  std::uint8_t start;
};
constexpr Centring centre(std::uint8_t l, std::uint8_t r, std::uint8_t count) {
  const auto mid = static_cast<std::uint8_t>(static_cast<std::uint8_t>(l + r) / 2);
  auto start = static_cast<std::uint8_t>(mid - count / 2);
  if (start < l || start > r) start = l;
  return {mid, start};
}

// A line of n characters set flush against the right margin column r: its
// start column, which falls back to l when the line does not fit.
constexpr std::uint8_t flush_right(std::uint8_t l, std::uint8_t r, std::uint16_t n) {
  if (n == 0 || n > r + 1) return l;
  const auto start = static_cast<std::uint8_t>(r + 1 - n);
  return start < l ? l : start;
}

// Screen columns a writer puts text in before it wraps.
inline constexpr std::uint8_t WRAP_COLUMN = 77;

}  // namespace kelvaro::words::awp
