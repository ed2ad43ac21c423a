// WORDSOUT: AppleWorks word-processor file to WordPerfect document.
//
// Usage (started by the KELVARO host):  wordsout IN OUT /$seg:off [/D[log]]
//
// Translates as it reads: the document opens with the tab stops of the
// AppleWorks ruler (those of AppleWorks 3.0 included), the pitch, justification off and the margins; then each
// text line becomes its characters and WordPerfect codes ended by a hard
// return (end of paragraph) or a soft one (wrapped line), and each command
// becomes the WordPerfect command for it where it stands. A page header or
// footer is the first text line after its command. Indents are not carried
// over. The tab codes of AppleWorks 3.0 each become one space; inverse
// characters are written as the plain characters they show; the date and
// time codes of AppleWorks 3.0, which WordPerfect 4.2 has no code for that
// its readers take, are written as [Date] and [Time]; a flush-right
// line stays at the left margin, as WordPerfect 4.2 has no code for it that
// its readers take.
//
// Only the signature is checked; a file without it is refused. Past that,
// every record is read as it stands: unknown commands and codes are
// ignored, and a text line cut short by the end of the file gives the bytes
// the file has. A word longer than a line, which AppleWorks wraps where it
// must, stays one word: no soft return splits it. A header or footer left
// open by the input (its command at the very end, or followed by another
// such command before any text) is closed, so that no reader takes the rest
// of the document for it.
#include "words/wordsout.hpp"

#include <array>
#include <cstdint>
#include <span>

#include "framework/framework.hpp"
#include "words/awp.hpp"
#include "words/awreader.hpp"
#include "words/wpcodes.hpp"

namespace kelvaro::wordsout {
namespace {

namespace awp = words::awp;
namespace wp = words::wp;
namespace rd = words::reader;

// Each text byte may give a placeholder of characters, each with a
// superscript or subscript mark; then the closing bytes.
inline constexpr std::uint16_t L_BUF_SIZE = awp::MAX_TEXT * awp::PLACEHOLDER_MAX * 2 + 2;
inline constexpr std::uint8_t SINGLE = 1;

enum class Pending : std::uint8_t { NONE, HEADER, FOOTER };

struct Storage {
  awp::Across PAGE;
  std::uint8_t PAPER;
  std::uint8_t TOP;
  std::uint8_t BOTTOM;
  std::uint8_t LPI;
  std::uint8_t SPACING;
  std::uint8_t L;  // WordPerfect margin columns
  std::uint8_t R;
  bool CENTRE;
  bool JUSTIFY;
  Pending HF;  // the header or footer whose text line is still to come
  bool SUPER;
  bool SUB;
  std::array<std::uint8_t, wp::TAB_BITMAP_LEN * 2> TABS;
  std::array<std::uint8_t, L_BUF_SIZE> L_BUF;
  std::uint16_t L_LEN;
};

Storage S;

template <typename... B>
void out(const B&... bytes) {
  fw::WRITE_TEXT(fw::OUT_FILE, bytes...);
}

// Ruler position i is i columns from the minimum left margin, where WORDSIN
// puts the stop at WordPerfect column margin + i: so a stop keeps its column
// both ways, and the ruler AppleWorks starts with (a stop 5 columns in)
// gives WordPerfect's own first stop, 5 columns in.
void PUT_TABS() {
  S.TABS.fill(0);
  const std::span<const std::uint8_t> hdr = rd::header();
  for (std::uint16_t i = 0; i < awp::RULER_LEN; ++i) {
    if (!awp::is_ruler_stop(hdr[awp::HDR_RULER + i])) continue;
    const auto c = static_cast<std::uint8_t>(hdr[awp::HDR_MIN_MARGIN] + i);
    if (wp::tab_byte(c) < wp::TAB_BITMAP_LEN) S.TABS[wp::TAB_STOPS_NEW + wp::tab_byte(c)] |= wp::tab_mask(c);
  }
  out(wp::TAB_STOPS);
  fw::WRITE_BLOCK(fw::OUT_FILE, S.TABS);
  out(wp::TAB_STOPS);
}

void PUT_MARGINS() {
  const std::uint8_t l = S.PAGE.left_col();
  const std::uint8_t r = S.PAGE.right_col();
  out(wp::MARGINS, S.L, S.R, l, r, wp::MARGINS);
  S.L = l;
  S.R = r;
}

// Lines of a length in tenths of an inch at the current lines per inch.
std::uint8_t lines_of(std::uint8_t tenths) {
  return static_cast<std::uint8_t>(static_cast<std::uint16_t>(tenths * S.LPI) / awp::TENTHS);
}

void PUT_FORM() {
  const auto text = static_cast<std::uint8_t>(S.PAPER - S.TOP - S.BOTTOM);
  out(wp::PAGE_LENGTH, 0, 0, lines_of(S.PAPER), lines_of(text), wp::PAGE_LENGTH);
}

void PUT_TOP(std::uint8_t t) {
  S.TOP = t;
  const auto from_edge = static_cast<std::uint8_t>(awp::TENTHS + t);
  const auto half_lines =
      static_cast<std::uint8_t>(static_cast<std::uint16_t>(from_edge * (S.LPI * 2)) / awp::TENTHS);
  out(wp::TOP_MARGIN, 0, half_lines, wp::TOP_MARGIN);
}

void SET_SPACING(std::uint8_t n) {
  if (n == S.SPACING) return;
  out(wp::SPACING, S.SPACING * wp::HALF_LINES_PER_LINE, n * wp::HALF_LINES_PER_LINE, wp::SPACING);
  S.SPACING = n;
}

void append(std::uint8_t b) { S.L_BUF[S.L_LEN++] = b; }

// A text character, marked when a superscript or subscript is on.
void append_char(std::uint8_t b) {
  if (S.SUPER) append(wp::SUPERSCRIPT);
  else if (S.SUB) append(wp::SUBSCRIPT);
  append(b);
}

void PUT_SPECIAL(std::uint8_t c) {
  switch (c) {
    case awp::SC_BOLD_BEGIN: append(wp::BOLD_ON); break;
    case awp::SC_BOLD_END: append(wp::BOLD_OFF); break;
    case awp::SC_SUPER_BEGIN: S.SUPER = true; break;
    case awp::SC_SUPER_END: S.SUPER = false; break;
    case awp::SC_SUB_BEGIN: S.SUB = true; break;
    case awp::SC_SUB_END: S.SUB = false; break;
    case awp::SC_UNDERLINE_BEGIN: append(wp::UNDERLINE_ON); break;
    case awp::SC_UNDERLINE_END: append(wp::UNDERLINE_OFF); break;
    case awp::SC_PAGE_NUMBER: append(wp::PAGE_NUMBER_CHAR); break;
    // A tab and its fill hold one screen column each. A sticky space is
    // written as a plain one, so that the words beside it always stay apart.
    case awp::SC_HARD_SPACE:
    case awp::SC_TAB:
    case awp::SC_TAB_FILL: append(awp::SPACE); break;
    case awp::SC_DATE:
    case awp::SC_TIME:
      for (const char ch : awp::placeholder(c)) append_char(static_cast<std::uint8_t>(ch));
      break;
    default: break;
  }
}

// The closing part of a pending header or footer.
void close_hf() {
  if (S.HF == Pending::HEADER) out(wp::SEPARATOR, wp::HF_AFTER_CLOSE, wp::HF_OCCUR_HEADER, wp::HEADER_FOOTER);
  if (S.HF == Pending::FOOTER) out(wp::SEPARATOR, wp::HF_AFTER_CLOSE, wp::HF_OCCUR_FOOTER, wp::HEADER_FOOTER);
  S.HF = Pending::NONE;
}

void open_hf(Pending which) {
  close_hf();  // one left open by the input ends empty
  const std::uint8_t def = which == Pending::HEADER ? wp::HF_OCCUR_HEADER : wp::HF_OCCUR_FOOTER;
  out(wp::HEADER_FOOTER, wp::HF_OLD_NONE, def, wp::SEPARATOR, wp::SEPARATOR, S.L, S.R);
  S.HF = which;
}

void PUT_TEXT(std::span<const std::uint8_t> text, bool cr) {
  if (S.CENTRE) {
    const awp::Centring c = awp::centre(S.L, S.R, static_cast<std::uint8_t>(text.size()));
    out(wp::CENTRE, wp::CENTRE_KIND, c.mid, c.start, wp::CENTRE);
  }
  S.L_LEN = 0;
  for (const std::uint8_t raw : text) {
    const std::uint8_t b = awp::text_byte(raw);
    if (b < awp::FIRST_CHAR) {
      PUT_SPECIAL(b);
      continue;
    }
    append_char(b);
  }
  // A soft return stands for the space the line was wrapped at.
  const bool at_space = S.L_LEN > 0 && S.L_BUF[S.L_LEN - 1] == awp::SPACE;
  if (at_space) --S.L_LEN;
  // A superscript or subscript mark goes with the space it was for.
  if (at_space && S.L_LEN > 0 && (S.L_BUF[S.L_LEN - 1] == wp::SUPERSCRIPT || S.L_BUF[S.L_LEN - 1] == wp::SUBSCRIPT))
    --S.L_LEN;
  if (S.CENTRE) append(wp::CENTRE_END);
  if (cr)
    append(wp::HARD_RETURN);
  else if (at_space || S.CENTRE || S.HF != Pending::NONE)
    append(wp::SOFT_RETURN);
  // else: wrapped inside a word longer than the line, which runs on whole
  // into the next line's text rather than split in two.
  fw::WRITE_BLOCK(fw::OUT_FILE, std::span<const std::uint8_t>(S.L_BUF.data(), S.L_LEN));
  close_hf();
}

void DO_CMD(std::uint8_t code, std::uint8_t p) {
  switch (code) {
    case awp::CMD_CR:
      out(wp::HARD_RETURN);
      break;
    case awp::CMD_PLATEN:
      if (p == S.PAGE.platen) break;
      S.PAGE.platen = p;
      PUT_MARGINS();
      break;
    case awp::CMD_LEFT_MARGIN:
      S.PAGE.left = p;
      PUT_MARGINS();
      break;
    case awp::CMD_RIGHT_MARGIN:
      S.PAGE.right = p;
      PUT_MARGINS();
      break;
    case awp::CMD_CPI:
      if (p == S.PAGE.cpi) break;
      out(wp::PITCH_FONT, S.PAGE.cpi, wp::FONT, p, wp::FONT, wp::PITCH_FONT);
      S.PAGE.cpi = p;
      PUT_MARGINS();
      break;
    case awp::CMD_JUSTIFIED:
      S.CENTRE = false;
      if (!S.JUSTIFY) out(wp::JUSTIFY_ON);
      S.JUSTIFY = true;
      break;
    case awp::CMD_UNJUSTIFIED:
    // A flush-right line has no WordPerfect 4.2 code of its own here: it
    // stays at the left margin, unjustified.
    case awp::CMD_RIGHT_ALIGNED:
      S.CENTRE = false;
      if (S.JUSTIFY) out(wp::JUSTIFY_OFF);
      S.JUSTIFY = false;
      break;
    case awp::CMD_CENTRED:
      S.CENTRE = true;
      break;
    case awp::CMD_PAPER_LENGTH:
      S.PAPER = p;
      PUT_FORM();
      break;
    case awp::CMD_TOP_MARGIN:
      PUT_TOP(p);
      break;
    case awp::CMD_BOTTOM_MARGIN:
      S.BOTTOM = p;
      PUT_FORM();
      break;
    case awp::CMD_LPI:
      S.LPI = p;
      out(wp::LPI, 0, p, wp::LPI);
      break;
    case awp::CMD_SINGLE: SET_SPACING(1); break;
    case awp::CMD_DOUBLE: SET_SPACING(2); break;
    case awp::CMD_TRIPLE: SET_SPACING(3); break;
    case awp::CMD_NEW_PAGE:
      out(wp::PAGE_BREAK_PREFIX, 0, 0, 0, 0, 0, 0, 0, wp::PAGE_BREAK_PREFIX, wp::HARD_PAGE);
      break;
    case awp::CMD_HEADER:
      open_hf(Pending::HEADER);
      break;
    case awp::CMD_FOOTER:
      open_hf(Pending::FOOTER);
      break;
    case awp::CMD_SKIP_LINES:
      for (std::uint8_t i = 0; i < p; ++i) out(wp::HARD_RETURN);
      break;
    case awp::CMD_PAGE_NUMBER:
      out(wp::PAGE_NUMBER, 0, 0, 0, p, wp::PAGE_NUMBER);
      break;
    case awp::CMD_PAGE_NUMBER_HI:
      out(wp::PAGE_NUMBER, 0, 0, 1, p, wp::PAGE_NUMBER);
      break;
    default:
      break;
  }
}

constexpr rd::Handlers HANDLERS{DO_CMD, PUT_TEXT};

void reset() {
  S = Storage{};
  rd::reset();
}

void convert() {
  fw::FILL_WINDOW();
  // The layout before any command; PAGE starts from its own defaults.
  S.PAPER = awp::DEF_PAPER_LENGTH;
  S.TOP = awp::DEF_TOP_MARGIN;
  S.BOTTOM = awp::DEF_BOTTOM_MARGIN;
  S.LPI = awp::DEF_LPI;
  S.SPACING = SINGLE;
  S.L = wp::START_LEFT;
  S.R = wp::START_RIGHT;
  rd::CHK_HDR();
  PUT_TABS();
  out(wp::PITCH_FONT, wp::START_PITCH, wp::FONT, awp::DEF_CPI, wp::FONT, wp::PITCH_FONT);
  out(wp::JUSTIFY_OFF);
  PUT_MARGINS();
  rd::SCAN_LINES(HANDLERS);
  close_hf();
}

void closing() { fw::WRITE_CLOSING(); }

}  // namespace

const fw::Program PROGRAM{fw::ProgramId::WORDSOUT, reset, convert, closing};

}  // namespace kelvaro::wordsout
