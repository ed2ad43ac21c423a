// The WordPerfect 4 document codes: byte classes, control characters,
// single-byte and multibyte commands, the length table and the header/footer
// command. WORDSOUT writes these codes and WORDSIN reads them; both take
// every byte and layout from here.
//
// Usage: include "words/wpcodes.hpp"; everything lives in kelvaro::words::wp.
//
// A document is a plain byte stream with no file header:
//   00..1F    control characters
//   20..7F    text characters
//   80..BF    single-byte commands
//   C0..FE    multibyte commands: the command byte B, its parameters, B again
//   FF        separator inside the header/footer command D1
//
// A multibyte command of the length table with a non-zero length has that
// total length, both copies of B included; the others (length 0, and every
// command above F1) run to the next byte equal to B. D1 is delimited by its
// FF separators instead, though it must not hold D1 before its closing byte.
//
// Header/footer command D1, as DOS WordPerfect 4.2 writes it:
//   D1, FF (the definition replaced: none), definition, FF, FF, left margin
//   column, right margin column, one line of text ended by 0A or 0D, FF, a
//   byte of unknown meaning (written 6; WordPerfect 4.2 was seen writing
//   8), the definition again, D1
// Definition: bits 0-1 the kind (0, 1 headers; 2, 3 footers), bits 2-4
// where it prints (every page, odd pages, even pages); 4 is a header and 6
// a footer on every page. As read: the text starts six bytes after the opening D1 and runs to
// the next FF; then a skipped byte, the definition and the closing D1.
//
// Tab bitmap: one bit per column, column c in byte c / 8 under the mask
// 80 >> (c mod 8). The bitmap of C9 is 20 bytes (columns 0..159); that of F1
// is 32 bytes (columns 0..249 used), followed by 20 bytes of 4-bit tab kinds
// for the first 40 stops, high nibble first; kind 0 is a plain stop.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

namespace kelvaro::words::wp {

// A WordPerfect 5 or later document opens with these bytes; it is not a
// document of these codes.
inline constexpr std::array<std::uint8_t, 4> WPC_MAGIC{0xFF, 'W', 'P', 'C'};
constexpr bool starts_wpc(std::span<const std::uint8_t> head) {
  return head.size() >= WPC_MAGIC.size() && std::equal(WPC_MAGIC.begin(), WPC_MAGIC.end(), head.begin());
}

// ---- Byte classes --------------------------------------------------------------

enum class Class : std::uint8_t { CONTROL, TEXT, SINGLE, MULTI, SEPARATOR };

inline constexpr std::uint8_t FIRST_TEXT = 0x20;
inline constexpr std::uint8_t FIRST_SINGLE = 0x80;
inline constexpr std::uint8_t FIRST_MULTI = 0xC0;
inline constexpr std::uint8_t SEPARATOR = 0xFF;

constexpr Class byte_class(std::uint8_t b) {
  if (b < FIRST_TEXT) return Class::CONTROL;
  if (b < FIRST_SINGLE) return Class::TEXT;
  if (b < FIRST_MULTI) return Class::SINGLE;
  if (b < SEPARATOR) return Class::MULTI;
  return Class::SEPARATOR;
}

// ---- Control characters -----------------------------------------------------------

inline constexpr std::uint8_t PAGE_NUMBER_CHAR = 0x02;
inline constexpr std::uint8_t TAB = 0x09;
inline constexpr std::uint8_t HARD_RETURN = 0x0A;  // end of a paragraph or an empty line
inline constexpr std::uint8_t SOFT_PAGE = 0x0B;    // read like SOFT_RETURN within a paragraph
inline constexpr std::uint8_t HARD_PAGE = 0x0C;
inline constexpr std::uint8_t SOFT_RETURN = 0x0D;  // end of a wrapped line

// ---- Single-byte commands -----------------------------------------------------------

inline constexpr std::uint8_t JUSTIFY_ON = 0x81;
inline constexpr std::uint8_t JUSTIFY_OFF = 0x82;
inline constexpr std::uint8_t CENTRE_END = 0x83;
inline constexpr std::uint8_t UNDERLINE_ON = 0x94;
inline constexpr std::uint8_t UNDERLINE_OFF = 0x95;
inline constexpr std::uint8_t BOLD_OFF = 0x9C;
inline constexpr std::uint8_t BOLD_ON = 0x9D;
inline constexpr std::uint8_t HARD_SPACE = 0xA0;
inline constexpr std::uint8_t HYPHEN = 0xA9;         // these three print as '-'
inline constexpr std::uint8_t HYPHEN_2 = 0xAA;
inline constexpr std::uint8_t HYPHEN_3 = 0xAB;
inline constexpr std::uint8_t SUPERSCRIPT = 0xBC;    // the one character that follows
inline constexpr std::uint8_t SUBSCRIPT = 0xBD;      // likewise

// ---- Multibyte commands ---------------------------------------------------------------

inline constexpr std::uint8_t MARGINS = 0xC0;        // old left, old right, new left, new right
inline constexpr std::uint8_t SPACING = 0xC1;        // old, new, in half-lines
inline constexpr std::uint8_t CENTRE = 0xC3;         // kind (0), centre column, start column
inline constexpr std::uint8_t PAGE_NUMBER = 0xC7;    // old hi, old lo, new hi, new lo
inline constexpr std::uint8_t TAB_STOPS = 0xC9;      // old bitmap, new bitmap
inline constexpr std::uint8_t PITCH_FONT = 0xCB;     // old pitch, old font, new pitch, new font
inline constexpr std::uint8_t INDENT = 0xCC;         // two bytes, not interpreted
inline constexpr std::uint8_t TOP_MARGIN = 0xCE;     // old, new, in half-lines
inline constexpr std::uint8_t PAGE_LENGTH = 0xD0;    // old form, old text, new form, new text lines
inline constexpr std::uint8_t HEADER_FOOTER = 0xD1;  // layout below
inline constexpr std::uint8_t LPI = 0xD5;            // old, new (6 or 8)
inline constexpr std::uint8_t PAGE_BREAK_PREFIX = 0xDC;  // seven zero bytes, before HARD_PAGE
inline constexpr std::uint8_t NOTE = 0xE2;           // footnote or endnote: layout below
inline constexpr std::uint8_t EXT_TAB_STOPS = 0xF1;  // old set, new set (bitmap + kinds)

// Total length of the commands C0..F1, both command bytes included; 0 means
// closed by the next byte equal to the command.
inline constexpr std::uint8_t LAST_TABLED = 0xF1;
inline constexpr std::array<std::uint8_t, LAST_TABLED - FIRST_MULTI + 1> COMMAND_LENGTH{
    6, 4, 3, 5, 5, 6, 4, 6, 8, 42, 3, 6, 4, 3, 4, 3,   // C0
    6, 0, 0, 4, 4, 4, 6, 0, 4, 4, 4, 4, 0, 24, 4, 0,   // D0
    4, 3, 0, 150, 6, 23, 11, 3, 3, 8, 0, 32, 4, 0, 0, 0,  // E0
    0, 106,                                           // F0
};

// Total length of multibyte command b, 0 when it is closed by the next b.
constexpr std::uint16_t command_length(std::uint8_t b) {
  if (b < FIRST_MULTI || b > LAST_TABLED) return 0;
  return COMMAND_LENGTH[b - FIRST_MULTI];
}

// The fixed lengths of the commands with a meaning, as writers lay them out.
static_assert(command_length(MARGINS) == 6 && command_length(SPACING) == 4 && command_length(CENTRE) == 5 &&
              command_length(PAGE_NUMBER) == 6 && command_length(TAB_STOPS) == 42 &&
              command_length(PITCH_FONT) == 6 && command_length(INDENT) == 4 && command_length(TOP_MARGIN) == 4 &&
              command_length(PAGE_LENGTH) == 6 && command_length(LPI) == 4 && command_length(EXT_TAB_STOPS) == 106);

inline constexpr std::uint16_t PAGE_BREAK_ZEROS = 7;  // parameters of PAGE_BREAK_PREFIX

// WordPerfect's settings before any command: the margin columns, the pitch
// and the lines per inch.
inline constexpr std::uint8_t START_LEFT = 10;
inline constexpr std::uint8_t START_RIGHT = 74;
inline constexpr std::uint8_t START_PITCH = 10;
inline constexpr std::uint8_t START_LPI = 6;

// Centre kind that starts centring; other kinds are ignored.
inline constexpr std::uint8_t CENTRE_KIND = 0;
// Font byte written in PITCH_FONT.
inline constexpr std::uint8_t FONT = 1;
// A pitch above 0x80 stands for 256 minus it (F4 is 12).
constexpr std::uint8_t pitch_value(std::uint8_t p) {
  return p > 0x80 ? static_cast<std::uint8_t>(256 - p) : p;
}
// Half-lines per line of single, double and triple spacing.
inline constexpr std::uint8_t HALF_LINES_PER_LINE = 2;
inline constexpr std::uint8_t LPI_EIGHT = 8;

// Page number of C7 from its new high and low bytes (bit 7 of high dropped).
constexpr std::uint16_t page_number(std::uint8_t hi, std::uint8_t lo) {
  return static_cast<std::uint16_t>((hi & 0x7F) * 256 + lo);
}

// ---- Tab bitmaps ---------------------------------------------------------------------

inline constexpr std::uint16_t TAB_BITMAP_LEN = 20;      // C9: columns 0..159
inline constexpr std::uint16_t EXT_BITMAP_LEN = 32;      // F1: columns 0..249 used
inline constexpr std::uint16_t EXT_KINDS_LEN = 20;       // 4 bits for each of 40 stops
inline constexpr std::uint16_t EXT_SET_LEN = EXT_BITMAP_LEN + EXT_KINDS_LEN;  // 52
inline constexpr std::uint16_t EXT_KINDED_STOPS = 40;
inline constexpr std::uint16_t EXT_LAST_COLUMN = 249;
inline constexpr std::uint8_t TAB_KIND_PLAIN = 0;

// Parameter offsets (from the byte after the opening byte).
inline constexpr std::uint16_t TAB_STOPS_NEW = TAB_BITMAP_LEN;  // C9: new bitmap
inline constexpr std::uint16_t EXT_TAB_NEW = EXT_SET_LEN;       // F1: new set

constexpr std::uint16_t tab_byte(std::uint16_t column) { return column / 8; }
constexpr std::uint8_t tab_mask(std::uint16_t column) {
  return static_cast<std::uint8_t>(0x80 >> (column % 8));
}

// ---- Footnote and endnote command E2 ------------------------------------------------------
// E2, kind (bit 1 set: an endnote), note number (high, low), bytes of the
// note's layout, FF, left and right margin columns, the note's text (text,
// line ends and codes; its first code, 8D, prints the number), E2. Its
// length is not in the table: it runs to the next E2.

inline constexpr std::uint8_t NOTE_IS_ENDNOTE = 0x02;
inline constexpr std::uint16_t NOTE_NUMBER_AT = 1;  // high byte, then low
inline constexpr std::uint16_t NOTE_AFTER_SEPARATOR = 3;  // the separator and two margin columns
static_assert(COMMAND_LENGTH[NOTE - FIRST_MULTI] == 0);

// ---- Header/footer command D1 -----------------------------------------------------------

inline constexpr std::uint8_t HF_OLD_NONE = 0xFF;     // first byte: no definition replaced
inline constexpr std::uint8_t HF_AFTER_CLOSE = 6;     // byte after the second separator
inline constexpr std::uint8_t HF_OCCUR_HEADER = 4;    // definition (occurrence byte) as written
inline constexpr std::uint8_t HF_OCCUR_FOOTER = 6;
inline constexpr std::uint16_t HF_TEXT_AT = 6;        // bytes from after the opening D1 to the text

// Occurrence byte on reading: bits 2 and 3 both clear, not printed; else
// bit 1 tells a footer from a header.
inline constexpr std::uint8_t HF_OCCUR_PRINTED = 0x0C;
inline constexpr std::uint8_t HF_OCCUR_IS_FOOTER = 0x02;
constexpr bool hf_printed(std::uint8_t occurrence) { return (occurrence & HF_OCCUR_PRINTED) != 0; }
constexpr bool hf_is_footer(std::uint8_t occurrence) { return (occurrence & HF_OCCUR_IS_FOOTER) != 0; }

}  // namespace kelvaro::words::wp
