// The AppleWorks line builder: the output side of WORDSIN. It writes the
// document header, gathers characters and special codes into the current
// line, wraps lines at the screen width, ends a line when a command has to
// stand between lines, turns tabs into spaces from the tab ruler, and writes
// every finished line as a record the moment it is complete.
//
// Usage: include "words/linebuild.hpp"; WORDSIN keeps LAYOUT and the ruler
// in LINES, clears the rest of LINES before its passes, then calls
// WRITE_HEADER once and the line steps below.
//
// Style marks (bold, underline, superscript and subscript codes) carry no
// text: a line that holds nothing else at the start of a paragraph is not
// ended by a command or a layout change, and a hard return makes it an
// empty line; the marks stay for the text that follows. At the end of the
// document marks that no text follows style nothing and are dropped.
//
// Every record it writes reads back as what it means: a text line never
// holds 128 bytes or more, and a line that ends a paragraph never 80 or more
// (its length byte would read as a command). A longer line is split into
// wrapped lines and a shorter last line, at a space near the cut where
// there is one; nothing is dropped, not even at the end of the buffer.
#pragma once

#include <array>
#include <cstdint>

namespace kelvaro::words {

inline constexpr std::uint16_t L_BUF_SIZE = 256;
inline constexpr std::uint16_t RULER_SIZE = 257;  // positions 0..255 and a 0 at 256
// WRAP_LINE looks this many bytes back for a space.
inline constexpr std::uint16_t WRAP_LOOKBACK = 20;

// The AppleWorks settings in force, kept by WORDSIN and read here.
struct Layout {
  std::uint8_t LEFT_MARGIN;   // tenths of an inch
  std::uint8_t RIGHT_MARGIN;  // tenths of an inch
  std::uint8_t PLATEN;        // tenths of an inch
  std::uint8_t CPI;
  std::uint8_t TOP_MARGIN;      // tenths of an inch
  std::uint8_t INDENT;          // characters, for the lines of this paragraph
  std::uint8_t PENDING_INDENT;  // characters, added after the current line
  bool CENTRING;
  std::uint8_t MIN_MARGIN;  // tenths of an inch, found by the first pass
};

// The current line and what the builder keeps between lines.
struct Lines {
  std::array<std::uint8_t, L_BUF_SIZE> L_BUF;
  std::uint16_t L_LEN;
  bool CR_FLAG;
  // Wider than a byte so that a long run of codes cannot wrap the column
  // back below the wrap test.
  std::uint16_t SCREEN_COL;
  std::uint8_t WP_COL;
  std::uint8_t FORCED_BREAKS;
  std::uint16_t WRAP_COUNT;
  bool PARA_OPEN;  // a wrapped line of the current paragraph has been written
  bool SUPER_PENDING;
  bool SUB_PENDING;
  std::array<std::uint8_t, RULER_SIZE> RULER;
};

extern Layout LAYOUT;
extern Lines LINES;

// Clears the line state (the ruler included).
void reset_lines();

// The first ruler position after the WordPerfect column holding a stop,
// when the line reaches it before the wrap column; 0 when it does not.
std::uint16_t reachable_stop();
// Whether the line holds style marks alone at the start of a paragraph
// (marks after a wrapped line belong to its paragraph and are written).
bool marks_only();
// Whether the line is empty or holds style marks alone.
bool no_text();
// A line holding text ends its paragraph before a command or a layout
// change; the next empty line it would write is skipped.
void end_line_before_change();
// After a command or a layout change: the line's marks, if any, stay, and
// its screen column follows the margin and indent now in force.
void restart_line();
// A hard return: the line ends its paragraph; a line of marks alone (see
// marks_only) is an empty line whose marks stay for the next text.
void end_paragraph();

// A minimum version other than 0 makes it a 3.0 file, with the gap before
// its records.
void WRITE_HEADER(std::uint8_t min_version = 0);
void NEW_LINE();
void ADD_BYTE(std::uint8_t b);
void ADD_CHAR(std::uint8_t b);
void FLUSH_LINE();
void PUT_COMMAND(std::uint8_t code, std::uint8_t p);
void TAB_TO_STOP();
void WRAP_LINE(std::uint8_t c);

}  // namespace kelvaro::words
