// WORDSIN: WordPerfect 4 document to AppleWorks word-processor file.
//
//   wordsin INPUT OUTPUT /$SSSS:OOOO [/D[LOG]]
//
// The document is read twice through the input window. The first pass only
// finds the smallest left margin, which the AppleWorks header holds and from
// which every line's indent is counted; the second pass translates text,
// control characters and commands and hands them to the line builder, which
// writes the header and the records.
//
// Damaged input: a multibyte command not closed by its own byte ends the run
// with a message (the first pass meets every one, so the output stays
// empty); a header or footer whose separators are missing is dropped and
// the conversion goes on after it (after its closing byte, or after its
// opening byte when it has none); a page number AppleWorks cannot hold is
// written as the largest it can, with a log line; a pitch of 0 counts as
// 10 rather than divide by zero. A line longer than the
// window holds is followed across it. A WordPerfect 5 or later document is
// refused before anything is written.
//
// A footnote or endnote keeps its text where its number stands, in
// brackets ("[Footnote 1: ...]"), its line ends made spaces and its layout
// codes left out, with a log line; one without its separator is dropped
// with a log line. The header's ruler holds the stops of the document's
// first tab setting (the default stops when it has none); until that
// setting, tabs go to the default stops as in WordPerfect.
#include "words/wordsin.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <span>
#include <string_view>

#include "words/awp.hpp"
#include "words/linebuild.hpp"
#include "words/wpcodes.hpp"

namespace kelvaro::words {
namespace {

// The platen WORDSIN writes: 8.5 inches.
constexpr std::uint8_t PLATEN = 85;
constexpr std::uint8_t RULER_EVERY = 5;
// A right margin past this is nonsense from a column beyond the platen.
constexpr std::uint8_t MAX_RIGHT_MARGIN = 127;
constexpr std::uint16_t PARAM_SIZE = 256;

struct Storage {
  // WordPerfect settings as last read.
  std::uint8_t WP_LEFT;
  std::uint8_t WP_RIGHT;
  std::uint8_t PITCH;
  std::uint8_t LPI;
  bool JUSTIFY;

  bool MARGIN_MOVED;
  bool HANGING;

  // First pass: a left margin taken but not yet in force on any line.
  bool MARGIN_PENDING;
  std::uint8_t PENDING_MARGIN;
  // First pass: the first tab setting has been put on the ruler.
  bool RULER_TAKEN;

  // A note's text is being read; it ends at this file offset (its closing byte).
  bool IN_NOTE;
  std::uint32_t NOTE_END;

  std::array<std::uint8_t, PARAM_SIZE> PARAMS;
};

Storage S;

std::uint32_t file_pos() { return fw::WIN_BASE + fw::WIN_POS; }

// The pitch as a divisor: 0 would divide by zero, and counts as 10.
std::uint8_t pitch_divisor() { return S.PITCH == 0 ? awp::DEF_CPI : S.PITCH; }

// The pitch a command's byte stands for, 0 counting as 10: what the pitch
// in force is compared with.
std::uint8_t pitch_of(std::uint8_t p) {
  const std::uint8_t v = wp::pitch_value(p);
  return v == 0 ? awp::DEF_CPI : v;
}

// Tenths of an inch from a column at the current pitch, modulo 256.
std::uint8_t column_tenths(std::uint8_t column) {
  return static_cast<std::uint8_t>(awp::TENTHS * column / pitch_divisor());
}

std::uint8_t right_margin() {
  const auto r = static_cast<std::uint8_t>(LAYOUT.PLATEN - awp::TENTHS * S.WP_RIGHT / pitch_divisor() - 1);
  return r > MAX_RIGHT_MARGIN ? 0 : r;
}

// Before each byte: slides the window once the position passes its middle,
// so that a line longer than the window is read whole. False at the end.
bool more() { return fw::slide_when_past() > 0; }

// The first position from `from` below `end` holding b, or `end`.
std::uint16_t find_byte(std::uint16_t from, std::uint16_t end, std::uint8_t b) {
  while (from < end && fw::WINDOW[from] != b) ++from;
  return from;
}

// The line holds no text after every command; its screen column follows
// the indent and margin set since.
void rebase() {
  if (no_text()) restart_line();
}

// ---- State ------------------------------------------------------------------------

// The settings each pass starts from. The line state is not among them: the
// first pass never touches it, so the second finds it as reset() left it.
void RESET_STATE() {
  S.WP_LEFT = wp::START_LEFT;
  S.WP_RIGHT = wp::START_RIGHT;
  S.PITCH = wp::START_PITCH;
  S.LPI = wp::START_LPI;
  S.JUSTIFY = false;
  S.MARGIN_MOVED = false;
  S.HANGING = false;
  S.MARGIN_PENDING = false;
  S.IN_NOTE = false;
  LAYOUT.LEFT_MARGIN = awp::DEF_LEFT_MARGIN;
  LAYOUT.RIGHT_MARGIN = awp::DEF_RIGHT_MARGIN;
  LAYOUT.PLATEN = PLATEN;
  LAYOUT.CPI = awp::DEF_CPI;
  LAYOUT.TOP_MARGIN = 0;
  LAYOUT.INDENT = 0;
  LAYOUT.PENDING_INDENT = 0;
  LAYOUT.CENTRING = false;
}

void DEFAULT_RULER() {
  for (std::uint16_t i = 0; i < RULER_SIZE - 1; ++i)
    LINES.RULER[i] = i % RULER_EVERY == 0 ? awp::RULER_STOP : awp::RULER_NO_STOP;
  LINES.RULER[RULER_SIZE - 1] = 0;
}

// ---- Multibyte commands -------------------------------------------------------------

[[noreturn]] void unbracketed(std::uint8_t b, std::uint32_t at) {
  fw::log_text("\r\n", "Un-bracketed WP multibyte command sequence:");
  fw::log_fmt("#C  File posn=#L, Command=$#h", at, b);
  fw::FATAL("Un-terminated multibyte WP command found.");
}

void CHECK_CLOSE(std::uint8_t b, std::uint32_t at) {
  if (fw::WIN_POS < fw::WIN_LEN && fw::WINDOW[fw::WIN_POS] == b) {
    ++fw::WIN_POS;
    return;
  }
  unbracketed(b, at);
}

void GET_PARAMS(std::uint8_t b) {
  const std::uint16_t total = wp::command_length(b);
  if (total > 0) {
    const std::uint16_t n = static_cast<std::uint16_t>(total - 2);
    // Where the closing byte belongs, even when the input ends before it.
    const std::uint32_t close_at = file_pos() + n;
    const std::uint16_t have = std::min<std::uint16_t>(n, fw::WIN_LEN - fw::WIN_POS);
    std::copy_n(fw::WINDOW.begin() + fw::WIN_POS, have, S.PARAMS.begin());
    fw::WIN_POS = static_cast<std::uint16_t>(fw::WIN_POS + have);
    if (have < n) unbracketed(b, close_at);
    CHECK_CLOSE(b, close_at);
    return;
  }
  std::uint16_t stored = 0;
  while (fw::WIN_POS < fw::WIN_LEN && fw::WINDOW[fw::WIN_POS] != b) {
    if (stored < PARAM_SIZE) S.PARAMS[stored++] = fw::WINDOW[fw::WIN_POS];
    ++fw::WIN_POS;
  }
  CHECK_CLOSE(b, file_pos());
}

void SET_MARGINS() {
  const std::uint8_t left = S.PARAMS[2], right = S.PARAMS[3];
  if (left != S.WP_LEFT) {
    end_line_before_change();
    S.WP_LEFT = left;
    LAYOUT.LEFT_MARGIN = column_tenths(left);
    PUT_COMMAND(awp::CMD_LEFT_MARGIN, LAYOUT.LEFT_MARGIN);
    LAYOUT.INDENT = 0;
    LAYOUT.PENDING_INDENT = 0;
    S.MARGIN_MOVED = false;
    rebase();
  }
  if (right != S.WP_RIGHT) {
    end_line_before_change();
    S.WP_RIGHT = right;
    LAYOUT.RIGHT_MARGIN = right_margin();
    PUT_COMMAND(awp::CMD_RIGHT_MARGIN, LAYOUT.RIGHT_MARGIN);
  }
}

void SET_PITCH() {
  // Turned round before the comparison: the same pitch written as 256 minus
  // it is no change and must not end the paragraph.
  const std::uint8_t p = pitch_of(S.PARAMS[2]);
  if (p == S.PITCH) return;
  end_line_before_change();
  S.PITCH = p;
  LAYOUT.CPI = S.PITCH;
  LAYOUT.LEFT_MARGIN = column_tenths(S.WP_LEFT);
  PUT_COMMAND(awp::CMD_CPI, LAYOUT.CPI);
  PUT_COMMAND(awp::CMD_LEFT_MARGIN, LAYOUT.LEFT_MARGIN);
  LAYOUT.INDENT = 0;
  LAYOUT.PENDING_INDENT = 0;
  S.MARGIN_MOVED = false;
  LAYOUT.RIGHT_MARGIN = right_margin();
  PUT_COMMAND(awp::CMD_RIGHT_MARGIN, LAYOUT.RIGHT_MARGIN);
  rebase();
}

void SET_TOP() {
  const std::uint8_t half = static_cast<std::uint8_t>(wp::HALF_LINES_PER_LINE * S.LPI);
  const std::uint8_t p = S.PARAMS[1];
  LAYOUT.TOP_MARGIN = p <= half ? 0 : static_cast<std::uint8_t>((p - half) * awp::TENTHS / half);
  PUT_COMMAND(awp::CMD_TOP_MARGIN, LAYOUT.TOP_MARGIN);
}

void SET_FORM() {
  const auto paper = static_cast<std::uint8_t>(S.PARAMS[2] * awp::TENTHS / S.LPI);
  PUT_COMMAND(awp::CMD_PAPER_LENGTH, paper);
  const int bottom = paper - LAYOUT.TOP_MARGIN - S.PARAMS[3] * awp::TENTHS / S.LPI;
  PUT_COMMAND(awp::CMD_BOTTOM_MARGIN, static_cast<std::uint8_t>(std::max(bottom, 0)));
}

void SET_LPI() {
  S.LPI = S.PARAMS[1] == wp::LPI_EIGHT ? wp::LPI_EIGHT : wp::START_LPI;
  PUT_COMMAND(awp::CMD_LPI, S.LPI);
}

void SET_PAGE() {
  std::uint16_t n = wp::page_number(S.PARAMS[2], S.PARAMS[3]);
  if (n > awp::MAX_PAGE_NUMBER) {
    fw::log_fmt("#C  Page number #W written as #W, the largest AppleWorks holds. File posn=#L", n,
                awp::MAX_PAGE_NUMBER, file_pos());
    n = awp::MAX_PAGE_NUMBER;
  }
  if (n < awp::PAGE_HI_BASE) PUT_COMMAND(awp::CMD_PAGE_NUMBER, static_cast<std::uint8_t>(n));
  else PUT_COMMAND(awp::CMD_PAGE_NUMBER_HI, static_cast<std::uint8_t>(n - awp::PAGE_HI_BASE));
}

void SET_TABS(std::uint8_t b) {
  std::fill_n(LINES.RULER.begin(), RULER_SIZE - 1, awp::RULER_NO_STOP);
  const bool ext = b == wp::EXT_TAB_STOPS;
  const std::uint16_t bitmap = ext ? wp::EXT_TAB_NEW : wp::TAB_STOPS_NEW;
  const std::uint16_t kinds = static_cast<std::uint16_t>(bitmap + wp::EXT_BITMAP_LEN);
  const std::uint16_t columns = ext ? wp::EXT_LAST_COLUMN + 1 : wp::TAB_BITMAP_LEN * 8;
  std::uint16_t counted = 0;
  for (std::uint16_t c = 0; c < columns; ++c) {
    if ((S.PARAMS[bitmap + wp::tab_byte(c)] & wp::tab_mask(c)) == 0) continue;
    std::uint8_t kind = wp::TAB_KIND_PLAIN;
    if (ext && counted < wp::EXT_KINDED_STOPS) {
      const std::uint8_t pair = S.PARAMS[kinds + counted / 2];
      kind = counted % 2 == 0 ? pair >> 4 : pair & 0x0F;
      ++counted;
    }
    if (kind == wp::TAB_KIND_PLAIN) LINES.RULER[c] = awp::RULER_STOP;
  }
}

void DO_INDENT() {
  if (LAYOUT.CENTRING) {
    ADD_BYTE(awp::SPACE);
    return;
  }
  if (no_text()) {
    const std::uint16_t s = reachable_stop();
    if (s == 0) return;
    const auto d = static_cast<std::uint8_t>(s - LINES.WP_COL);
    LINES.WP_COL = static_cast<std::uint8_t>(LINES.WP_COL + d);
    LAYOUT.INDENT = static_cast<std::uint8_t>(LAYOUT.INDENT + d);
    PUT_COMMAND(awp::CMD_LEFT_MARGIN, static_cast<std::uint8_t>(LAYOUT.LEFT_MARGIN + LAYOUT.INDENT));
    S.MARGIN_MOVED = true;
    return;
  }
  TAB_TO_STOP();
  auto d = static_cast<std::uint8_t>(LINES.WP_COL - S.WP_LEFT);
  if (d > LAYOUT.INDENT) d = static_cast<std::uint8_t>(d - LAYOUT.INDENT);
  LAYOUT.PENDING_INDENT = d;
  S.HANGING = true;
}

void DO_HEADER() {
  // The command runs to its closing byte, which its text may not hold; the
  // separator and the occurrence byte must come before it. The text starts
  // after the four lead bytes and the two margin columns, whatever the lead
  // bytes are: WordPerfect writes 0xFF as the first of them.
  const std::uint16_t opened = fw::WIN_POS;
  const std::uint16_t close = find_byte(opened, fw::WIN_LEN, wp::HEADER_FOOTER);
  const auto text = static_cast<std::uint16_t>(opened + wp::HF_TEXT_AT);
  // From a text start at or past the closing byte nothing is found.
  const std::uint16_t second = find_byte(text, close, wp::SEPARATOR);
  if (second + 2u >= close) {
    fw::log_fmt("#C  Header/footer without its separators dropped. File posn=#L", fw::WIN_BASE + opened - 1);
    // Without a closing byte, what follows is read as text.
    if (close < fw::WIN_LEN) fw::WIN_POS = static_cast<std::uint16_t>(close + 1);
    return;
  }
  const std::uint8_t occurrence = fw::WINDOW[second + 2];
  fw::WIN_POS = static_cast<std::uint16_t>(std::min<std::uint32_t>(second + 4u, fw::WIN_LEN));
  if (!wp::hf_printed(occurrence)) return;
  // Marks held for the body's text are not the header's: they keep a line.
  if (marks_only()) {
    LINES.CR_FLAG = true;
    FLUSH_LINE();
  }
  PUT_COMMAND(wp::hf_is_footer(occurrence) ? awp::CMD_FOOTER : awp::CMD_HEADER, 0);
  fw::WIN_POS = text;
}

void end_centring() {
  PUT_COMMAND(S.JUSTIFY ? awp::CMD_JUSTIFIED : awp::CMD_UNJUSTIFIED, 0);
  LAYOUT.CENTRING = false;
}

void END_HEADER() {
  fw::WIN_POS = static_cast<std::uint16_t>(std::min<std::uint32_t>(fw::WIN_POS + 3u, fw::WIN_LEN));
  if (LINES.L_LEN > 0) {
    LINES.CR_FLAG = true;
    FLUSH_LINE();
  }
  if (LAYOUT.CENTRING) end_centring();
}

// ---- Footnotes and endnotes ------------------------------------------------------------------

void DO_SINGLE(std::uint8_t b);

// A character of the text: on this line while it fits, else wrapped.
void text_char(std::uint8_t b) {
  if (LINES.SCREEN_COL < awp::WRAP_COLUMN) ADD_CHAR(b);
  else WRAP_LINE(b);
  ++LINES.WP_COL;
}

void text_chars(std::string_view t) {
  for (const char c : t) text_char(static_cast<std::uint8_t>(c));
}

bool line_ends_in_space() { return LINES.L_LEN > 0 && LINES.L_BUF[LINES.L_LEN - 1] == awp::SPACE; }

// A space between words, never two.
void note_space() {
  if (!line_ends_in_space()) text_char(awp::SPACE);
}

// The note command (WIN_POS on the byte after it): its text follows in
// brackets where it stands, opened by what it is and its number.
void DO_NOTE() {
  const std::uint16_t opened = fw::WIN_POS;
  const std::uint16_t close = find_byte(opened, fw::WIN_LEN, wp::NOTE);
  if (close == fw::WIN_LEN) unbracketed(wp::NOTE, fw::WIN_BASE + close);
  const std::uint16_t sep = find_byte(opened, close, wp::SEPARATOR);
  if (sep + std::uint32_t{wp::NOTE_AFTER_SEPARATOR} > close) {
    fw::log_fmt("#C  Note without its separator dropped. File posn=#L", fw::WIN_BASE + opened - 1);
    fw::WIN_POS = static_cast<std::uint16_t>(close + 1);
    return;
  }
  const bool endnote = (fw::WINDOW[opened] & wp::NOTE_IS_ENDNOTE) != 0;
  const std::uint16_t number =
      opened + wp::NOTE_NUMBER_AT + 1u < sep
          ? static_cast<std::uint16_t>(fw::WINDOW[opened + wp::NOTE_NUMBER_AT] * 256 +
                                       fw::WINDOW[opened + wp::NOTE_NUMBER_AT + 1])
          : 0;
  fw::log_fmt(endnote ? "#C  Endnote #W kept in place, in brackets. File posn=#L"
                      : "#C  Footnote #W kept in place, in brackets. File posn=#L",
              number, fw::WIN_BASE + opened - 1);
  if (LINES.L_LEN > 0) note_space();
  text_chars(endnote ? "[Endnote " : "[Footnote ");
  std::array<char, 8> digits{};
  const auto r = std::to_chars(digits.begin(), digits.end(), number);
  text_chars(std::string_view(digits.data(), static_cast<std::size_t>(r.ptr - digits.data())));
  text_chars(": ");
  S.IN_NOTE = true;
  S.NOTE_END = fw::WIN_BASE + close;
  fw::WIN_POS = static_cast<std::uint16_t>(sep + wp::NOTE_AFTER_SEPARATOR);
}

void end_note() {
  S.IN_NOTE = false;
  text_char(']');
}

// A command inside a note (WIN_POS after its opening byte b) is skipped to
// its closing byte when that comes before the note's end; otherwise only b
// goes, so that the note's text and end stay where the note put them.
void skip_in_note(std::uint8_t b) {
  const auto end = static_cast<std::uint16_t>(std::min<std::uint32_t>(S.NOTE_END - fw::WIN_BASE, fw::WIN_LEN));
  const std::uint16_t total = wp::command_length(b);
  if (total > 0) {
    const std::uint32_t close = fw::WIN_POS + total - 2u;
    if (close < end && fw::WINDOW[close] == b) fw::WIN_POS = static_cast<std::uint16_t>(close + 1);
    return;
  }
  const std::uint16_t close = find_byte(fw::WIN_POS, end, b);
  if (close < end) fw::WIN_POS = static_cast<std::uint16_t>(close + 1);
}

// One byte of a note's text: characters and style codes as in the body; line
// ends and tabs a space; layout commands, which would end the body's
// paragraph, are left out.
void note_byte(std::uint8_t b) {
  switch (wp::byte_class(b)) {
    case wp::Class::CONTROL:
      if (b == wp::TAB || (b >= wp::HARD_RETURN && b <= wp::SOFT_RETURN)) note_space();
      else if (b == wp::PAGE_NUMBER_CHAR) ADD_CHAR(awp::SC_PAGE_NUMBER);
      break;
    case wp::Class::TEXT:
      text_char(b);
      break;
    case wp::Class::SINGLE:
      if (b != wp::JUSTIFY_ON && b != wp::JUSTIFY_OFF && b != wp::CENTRE_END) DO_SINGLE(b);
      break;
    case wp::Class::MULTI:
      skip_in_note(b);
      break;
    case wp::Class::SEPARATOR:
      break;
  }
}

// ---- The second pass -------------------------------------------------------------------

void DO_CONTROL(std::uint8_t b) {
  switch (b) {
    case wp::PAGE_NUMBER_CHAR:
      ADD_CHAR(awp::SC_PAGE_NUMBER);
      break;
    case wp::TAB:
      TAB_TO_STOP();
      break;
    case wp::HARD_RETURN:
      LINES.WRAP_COUNT = 0;
      LAYOUT.PENDING_INDENT = 0;
      end_paragraph();
      if (LAYOUT.INDENT > 0) {
        if (S.MARGIN_MOVED) {
          S.MARGIN_MOVED = false;
          PUT_COMMAND(awp::CMD_LEFT_MARGIN, LAYOUT.LEFT_MARGIN);
        }
        if (S.HANGING) {
          S.HANGING = false;
          PUT_COMMAND(awp::CMD_INDENT, 0);
        }
        LAYOUT.INDENT = 0;
        rebase();
      }
      break;
    case wp::SOFT_PAGE:
      // A page that breaks between paragraphs takes no word's space: it
      // would start the next paragraph with a blank.
      if (!LINES.PARA_OPEN && no_text()) break;
      [[fallthrough]];
    case wp::SOFT_RETURN:
      ADD_BYTE(awp::SPACE);
      if (LINES.WRAP_COUNT == 0) {
        LINES.CR_FLAG = false;
        FLUSH_LINE();
      } else {
        --LINES.WRAP_COUNT;
      }
      break;
    case wp::HARD_PAGE:
      PUT_COMMAND(awp::CMD_NEW_PAGE, 0);
      LINES.WRAP_COUNT = 0;
      LINES.FORCED_BREAKS = 0;
      break;
    default:
      break;
  }
}

void DO_SINGLE(std::uint8_t b) {
  switch (b) {
    case wp::JUSTIFY_ON:
      S.JUSTIFY = true;
      PUT_COMMAND(awp::CMD_JUSTIFIED, 0);
      break;
    case wp::JUSTIFY_OFF:
      S.JUSTIFY = false;
      PUT_COMMAND(awp::CMD_UNJUSTIFIED, 0);
      break;
    case wp::CENTRE_END:
      end_centring();
      break;
    case wp::UNDERLINE_ON:
      ADD_CHAR(awp::SC_UNDERLINE_BEGIN);
      break;
    case wp::UNDERLINE_OFF:
      ADD_CHAR(awp::SC_UNDERLINE_END);
      break;
    case wp::BOLD_OFF:
      ADD_CHAR(awp::SC_BOLD_END);
      break;
    case wp::BOLD_ON:
      ADD_CHAR(awp::SC_BOLD_BEGIN);
      break;
    case wp::HARD_SPACE:
      ADD_CHAR(awp::SC_HARD_SPACE);
      ++LINES.WP_COL;
      break;
    case wp::HYPHEN:
    case wp::HYPHEN_2:
    case wp::HYPHEN_3:
      ADD_CHAR('-');
      ++LINES.WP_COL;
      break;
    case wp::SUPERSCRIPT:
      ADD_CHAR(awp::SC_SUPER_BEGIN);
      LINES.SUPER_PENDING = true;
      break;
    case wp::SUBSCRIPT:
      ADD_CHAR(awp::SC_SUB_BEGIN);
      LINES.SUB_PENDING = true;
      break;
    default:
      break;
  }
}

void DO_MULTI(std::uint8_t b) {
  if (b != wp::HEADER_FOOTER && b != wp::SEPARATOR && b != wp::NOTE) GET_PARAMS(b);
  switch (b) {
    case wp::MARGINS:
      SET_MARGINS();
      break;
    case wp::SPACING: {
      const std::uint8_t half = S.PARAMS[1];
      PUT_COMMAND(half >= 6 ? awp::CMD_TRIPLE : half >= 4 ? awp::CMD_DOUBLE : awp::CMD_SINGLE, 0);
      break;
    }
    case wp::CENTRE:
      if (S.PARAMS[0] == wp::CENTRE_KIND) {
        PUT_COMMAND(awp::CMD_CENTRED, 0);
        LAYOUT.CENTRING = true;
      }
      break;
    case wp::PAGE_NUMBER:
      SET_PAGE();
      break;
    case wp::TAB_STOPS:
    case wp::EXT_TAB_STOPS:
      SET_TABS(b);
      break;
    case wp::PITCH_FONT:
      SET_PITCH();
      break;
    case wp::INDENT:
      DO_INDENT();
      break;
    case wp::TOP_MARGIN:
      SET_TOP();
      break;
    case wp::PAGE_LENGTH:
      SET_FORM();
      break;
    case wp::HEADER_FOOTER:
      DO_HEADER();
      break;
    case wp::LPI:
      SET_LPI();
      break;
    case wp::SEPARATOR:
      END_HEADER();
      break;
    case wp::NOTE:
      DO_NOTE();
      break;
    default:
      break;
  }
}

void CONVERT_LINE() {
  LINES.WP_COL = S.WP_LEFT;
  while (more()) {
    if (S.IN_NOTE && file_pos() == S.NOTE_END) {
      ++fw::WIN_POS;  // its closing byte
      end_note();
      continue;
    }
    const std::uint8_t b = fw::WINDOW[fw::WIN_POS++];
    if (S.IN_NOTE) {
      note_byte(b);
      continue;
    }
    switch (wp::byte_class(b)) {
      case wp::Class::CONTROL:
        DO_CONTROL(b);
        if (b >= wp::HARD_RETURN && b <= wp::SOFT_RETURN) return;
        break;
      case wp::Class::TEXT:
        text_char(b);
        break;
      case wp::Class::SINGLE:
        DO_SINGLE(b);
        break;
      case wp::Class::MULTI:
      case wp::Class::SEPARATOR:
        DO_MULTI(b);
        break;
    }
  }
}

void CONVERT() {
  WRITE_HEADER();
  PUT_COMMAND(awp::CMD_PLATEN, LAYOUT.PLATEN);
  PUT_COMMAND(awp::CMD_LEFT_MARGIN, LAYOUT.LEFT_MARGIN);
  PUT_COMMAND(awp::CMD_RIGHT_MARGIN, LAYOUT.RIGHT_MARGIN);
  // The ruler holds the document's first tab setting; the tabs before it go
  // to WordPerfect's own stops.
  DEFAULT_RULER();
  fw::WIN_POS = 0;
  while (more()) CONVERT_LINE();
  // A note the input ends inside of is closed.
  if (S.IN_NOTE) end_note();
  // Marks that no text follows stay in the line and go with it.
  PUT_COMMAND(awp::CMD_END, 0xFF);
}

// ---- The first pass ----------------------------------------------------------------------

void apply_pending_margin() {
  if (!S.MARGIN_PENDING) return;
  LAYOUT.LEFT_MARGIN = S.PENDING_MARGIN;
  LAYOUT.MIN_MARGIN = std::min(LAYOUT.MIN_MARGIN, LAYOUT.LEFT_MARGIN);
  S.MARGIN_PENDING = false;
}

void make_pending(std::uint8_t margin) {
  S.PENDING_MARGIN = margin;
  S.MARGIN_PENDING = true;
}

// A margin counts once anything but another margin change follows it: a
// line end, text, or any other command.
void FIND_MIN_MARGIN() {
  LAYOUT.MIN_MARGIN = awp::DEF_LEFT_MARGIN;
  S.MARGIN_PENDING = false;
  fw::WIN_POS = 0;
  while (more()) {
    const std::uint8_t b = fw::WINDOW[fw::WIN_POS++];
    if (b < wp::FIRST_MULTI) {
      apply_pending_margin();
      continue;
    }
    if (b == wp::HEADER_FOOTER || b == wp::SEPARATOR) {
      // Skipped to the next equal byte. The second pass needs no closing
      // byte for either, so one that has none is passed over alone.
      const std::uint16_t close = find_byte(fw::WIN_POS, fw::WIN_LEN, b);
      if (close < fw::WIN_LEN) fw::WIN_POS = static_cast<std::uint16_t>(close + 1);
      apply_pending_margin();
      continue;
    }
    GET_PARAMS(b);
    if (b == wp::MARGINS) {
      if (S.PARAMS[2] != S.WP_LEFT) {
        S.WP_LEFT = S.PARAMS[2];
        make_pending(column_tenths(S.WP_LEFT));
      }
    } else if (b == wp::TAB_STOPS || b == wp::EXT_TAB_STOPS) {
      if (!S.RULER_TAKEN) SET_TABS(b);
      S.RULER_TAKEN = true;
      apply_pending_margin();
    } else if (b == wp::PITCH_FONT) {
      // Taken as it stands: a pitch above 0x80 is not turned round here.
      if (S.PARAMS[2] != S.PITCH) {
        S.PITCH = S.PARAMS[2];
        make_pending(column_tenths(S.WP_LEFT));
      }
    } else {
      apply_pending_margin();
    }
  }
  // A change that nothing follows stays pending: no line takes it.
}

// ---- The program ---------------------------------------------------------------------------

void reset() {
  fw::clear_storage(S);
  fw::clear_storage(LAYOUT);
  reset_lines();
  RESET_STATE();
  DEFAULT_RULER();
  LAYOUT.MIN_MARGIN = awp::DEF_LEFT_MARGIN;
}

void convert() {
  fw::FILL_WINDOW();
  if (fw::WIN_LEN == 0) return;
  if (wp::starts_wpc(std::span<const std::uint8_t>(fw::WINDOW.data(), fw::WIN_LEN))) {
    fw::log_fmt("#C  The input starts FF 'WPC': WordPerfect 5 or later.");
    fw::FATAL("This is a WordPerfect 5 or later document; only WordPerfect 4 documents can be converted.");
  }
  FIND_MIN_MARGIN();
  RESET_STATE();
  fw::REWIND_WINDOW();
  CONVERT();
}

void closing() { fw::WRITE_CLOSING(); }

}  // namespace
}  // namespace kelvaro::words

namespace kelvaro::wordsin {
const fw::Program PROGRAM{fw::ProgramId::WORDSIN, words::reset, words::convert, words::closing};
}
