// The AppleWorks line builder (see linebuild.hpp).
#include "words/linebuild.hpp"

#include <algorithm>
#include <span>

#include "framework/framework.hpp"
#include "words/awp.hpp"

namespace kelvaro::words {

Layout LAYOUT;
Lines LINES;

namespace {

using Bytes = std::span<const std::uint8_t>;

void write_command(std::uint8_t code, std::uint8_t p) { fw::WRITE_TEXT(fw::OUT_FILE, p, code); }

// (left margin + indent - minimum left margin) modulo 256.
std::uint8_t base_column() {
  return static_cast<std::uint8_t>(LAYOUT.LEFT_MARGIN + LAYOUT.INDENT - LAYOUT.MIN_MARGIN);
}

// The first ruler position after the WordPerfect column holding a stop;
// 256 when there is none.
std::uint16_t next_stop() {
  std::uint16_t s = static_cast<std::uint16_t>(LINES.WP_COL + 1);
  while (s < RULER_SIZE - 1 && LINES.RULER[s] != awp::RULER_STOP) ++s;
  return s;
}

// Of the line buffer's bytes from `lo` up to `end`, the last that is a
// space; `end` when none is.
std::uint16_t last_space(std::uint16_t lo, std::uint16_t end) {
  for (std::uint16_t i = end; i > lo; --i)
    if (LINES.L_BUF[i - 1] == awp::SPACE) return static_cast<std::uint16_t>(i - 1);
  return end;
}

// One text line of n bytes of the line buffer from `at`; n is within the
// format's limits (the caller splits).
void write_text_line(std::uint16_t at, std::uint16_t n, bool last) {
  std::uint8_t indent = base_column();
  if (LAYOUT.CENTRING) {
    const auto span = static_cast<std::uint8_t>(LAYOUT.PLATEN - LAYOUT.LEFT_MARGIN - LAYOUT.RIGHT_MARGIN);
    const auto width = static_cast<std::uint8_t>(span * LAYOUT.CPI / awp::TENTHS);
    if (width > n) indent = static_cast<std::uint8_t>(indent + (width - n) / 2);
  }
  std::array<std::uint8_t, awp::LINE_HEAD> head{};
  head[awp::LINE_COUNT] = static_cast<std::uint8_t>(n + 2);
  head[awp::LINE_ZERO] = 0;
  head[awp::LINE_INDENT] = indent;
  head[awp::LINE_LENGTH] = awp::length_byte(static_cast<std::uint8_t>(n), last);
  fw::WRITE_BLOCK(fw::OUT_FILE, head);
  fw::WRITE_BLOCK(fw::OUT_FILE, Bytes(LINES.L_BUF).subspan(at, n));
}

// The lines after the first of a paragraph take the pending indent.
void take_pending_indent() {
  if (LAYOUT.PENDING_INDENT == 0) return;
  LAYOUT.INDENT = static_cast<std::uint8_t>(LAYOUT.INDENT + LAYOUT.PENDING_INDENT);
  LAYOUT.PENDING_INDENT = 0;
}

// Writes the line buffer as one text line, or as wrapped lines and a last
// one when it is too long for one record: a cut goes after a space among the
// last bytes that may stay on the wrapped line, else at the longest it may be.
void write_lines() {
  std::uint16_t at = 0;
  std::uint16_t rest = LINES.L_LEN;
  bool first = true;
  for (;;) {
    const std::uint16_t limit = LINES.CR_FLAG ? awp::MAX_LAST_LINE : awp::MAX_TEXT;
    if (rest <= limit) {
      write_text_line(at, rest, LINES.CR_FLAG);
      if (first) take_pending_indent();
      return;
    }
    const std::uint16_t longest = std::min<std::uint16_t>(awp::MAX_TEXT, rest - 1);
    // The wrapped line may end in any of its last WRAP_LOOKBACK + 1 bytes.
    const std::uint16_t lowest = longest > WRAP_LOOKBACK ? longest - WRAP_LOOKBACK : 1;
    const std::uint16_t end = static_cast<std::uint16_t>(at + longest);
    const std::uint16_t space = last_space(static_cast<std::uint16_t>(at + lowest - 1), end);
    const std::uint16_t cut = space < end ? static_cast<std::uint16_t>(space + 1 - at) : longest;
    write_text_line(at, cut, false);
    if (first) take_pending_indent();
    first = false;
    at = static_cast<std::uint16_t>(at + cut);
    rest = static_cast<std::uint16_t>(rest - cut);
  }
}

// An empty line: a carriage-return line, unless it ends a paragraph that a
// command has already ended.
void empty_line() {
  if (LINES.FORCED_BREAKS == 0) write_command(awp::CMD_CR, base_column());
  else --LINES.FORCED_BREAKS;
  LINES.PARA_OPEN = false;
}

}  // namespace

void reset_lines() { fw::clear_storage(LINES); }

std::uint16_t reachable_stop() {
  const std::uint16_t s = next_stop();
  return s < static_cast<std::uint8_t>(LAYOUT.MIN_MARGIN + awp::WRAP_COLUMN) ? s : 0;
}

void WRITE_HEADER(std::uint8_t min_version) {
  awp::Header h{};
  h[awp::HDR_MIN_VERSION] = min_version;
  h[awp::HDR_SIGNATURE] = awp::SIGNATURE;
  for (std::uint16_t i = 0; i < awp::RULER_WRITTEN; ++i) h[awp::HDR_RULER + i] = LINES.RULER[LAYOUT.MIN_MARGIN + i];
  h[awp::HDR_MIN_MARGIN] = LAYOUT.MIN_MARGIN;
  fw::WRITE_BLOCK(fw::OUT_FILE, h);
  if (min_version != 0) fw::WRITE_BLOCK(fw::OUT_FILE, std::array<std::uint8_t, awp::V3_GAP>{});
}

void NEW_LINE() {
  LINES.L_LEN = 0;
  LINES.CR_FLAG = false;
  LINES.SCREEN_COL = base_column();
}

void ADD_BYTE(std::uint8_t b) {
  if (LINES.L_LEN == L_BUF_SIZE) {
    // A full buffer goes out as wrapped lines rather than lose the byte.
    LINES.CR_FLAG = false;
    FLUSH_LINE();
  }
  LINES.L_BUF[LINES.L_LEN++] = b;
}

void ADD_CHAR(std::uint8_t b) {
  ADD_BYTE(b);
  ++LINES.SCREEN_COL;
  if (LINES.SUB_PENDING) {
    ADD_BYTE(awp::SC_SUB_END);
    ++LINES.SCREEN_COL;
    LINES.SUB_PENDING = false;
  }
  if (LINES.SUPER_PENDING) {
    ADD_BYTE(awp::SC_SUPER_END);
    ++LINES.SCREEN_COL;
    LINES.SUPER_PENDING = false;
  }
}

void FLUSH_LINE() {
  if (LINES.L_LEN == 0) {
    empty_line();
  } else {
    if (LAYOUT.PENDING_INDENT > 0) write_command(awp::CMD_INDENT, LAYOUT.PENDING_INDENT);
    LINES.FORCED_BREAKS = 0;
    write_lines();
    LINES.PARA_OPEN = !LINES.CR_FLAG;
  }
  NEW_LINE();
}

bool marks_only() {
  return LINES.L_LEN > 0 && !LINES.PARA_OPEN &&
         std::all_of(LINES.L_BUF.begin(), LINES.L_BUF.begin() + LINES.L_LEN, awp::is_style_mark);
}

bool no_text() { return LINES.L_LEN == 0 || marks_only(); }

void end_line_before_change() {
  if (no_text()) return;
  LINES.CR_FLAG = true;
  FLUSH_LINE();
  ++LINES.FORCED_BREAKS;
}

void restart_line() {
  LINES.CR_FLAG = false;
  // Each mark was added with ADD_CHAR and holds a screen column.
  LINES.SCREEN_COL = static_cast<std::uint16_t>(base_column() + LINES.L_LEN);
}

void end_paragraph() {
  if (marks_only()) {
    empty_line();
    restart_line();
    return;
  }
  LINES.CR_FLAG = true;
  FLUSH_LINE();
}

void PUT_COMMAND(std::uint8_t code, std::uint8_t p) {
  end_line_before_change();
  write_command(code, p);
  restart_line();
}

void TAB_TO_STOP() {
  if (LAYOUT.CENTRING) {
    ADD_BYTE(awp::SPACE);
    return;
  }
  const std::uint16_t s = reachable_stop();
  while (LINES.WP_COL < s) {
    ADD_CHAR(awp::SPACE);
    ++LINES.WP_COL;
  }
}

void WRAP_LINE(std::uint8_t c) {
  if (LINES.L_LEN == 0) {
    // Nothing to wrap: the line starts at or past the wrap column.
    ADD_CHAR(c);
    return;
  }
  // A space among the last WRAP_LOOKBACK bytes, never the line's first byte.
  const std::uint16_t lowest = LINES.L_LEN > WRAP_LOOKBACK ? LINES.L_LEN - WRAP_LOOKBACK : 1;
  const std::uint16_t space = last_space(lowest, LINES.L_LEN);
  std::array<std::uint8_t, WRAP_LOOKBACK> carried{};
  std::uint16_t n_carried = 0;
  if (space < LINES.L_LEN) {
    n_carried = static_cast<std::uint16_t>(LINES.L_LEN - space - 1);
    std::copy_n(LINES.L_BUF.begin() + space + 1, n_carried, carried.begin());
    LINES.L_LEN = static_cast<std::uint16_t>(space + 1);
  }
  LINES.CR_FLAG = false;
  FLUSH_LINE();
  ++LINES.WRAP_COUNT;
  // The carried bytes had their owed end codes already; only c may owe one.
  for (std::uint16_t i = 0; i < n_carried; ++i) {
    ADD_BYTE(carried[i]);
    ++LINES.SCREEN_COL;
  }
  ADD_CHAR(c);
}

}  // namespace kelvaro::words
