// PLAINOUT: AppleWorks word-processor file to generic word-processor text.
//
// Usage (started by the KELVARO host):  plainout IN OUT /$seg:off [/D[log]]
//
// One output line per paragraph, ended by CR LF; only the characters 20..7F
// and the line ends are written. All formatting is dropped except centring
// and the flush-right lines of AppleWorks 3.0, which become leading spaces
// between the margin columns. The tab codes of AppleWorks 3.0 each become
// one space, keeping the screen's columns; inverse characters are written
// as the characters they show. The page number, and the date and time of
// AppleWorks 3.0, are written as [Page], [Date] and [Time]: a reader sees
// where they print.
//
// Only the signature is checked; a file without it is refused. Past that,
// every record is read as it stands: unknown commands and codes are
// ignored, a text line cut short by the end of the file gives the bytes the
// file has, and a centred or flush-right line never overflows the line
// buffer (its leading spaces give way, its text never does).
#include "words/plainout.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "framework/framework.hpp"
#include "words/awp.hpp"
#include "words/awreader.hpp"

namespace kelvaro::plainout {
namespace {

namespace awp = words::awp;
namespace rd = words::reader;

// Leading spaces and text of a line share this much; the text alone may
// take more, with placeholders, and the buffer holds that too.
inline constexpr std::uint16_t LINE_ROOM = 256;
inline constexpr std::uint16_t L_BUF_SIZE = awp::MAX_TEXT * awp::PLACEHOLDER_MAX + 2;
static_assert(L_BUF_SIZE >= LINE_ROOM);

// Justified and unjustified lines are both written from the left margin.
enum class Align : std::uint8_t { LEFT, CENTRE, RIGHT };

struct Storage {
  awp::Across PAGE;
  Align ALIGN;
  std::array<std::uint8_t, L_BUF_SIZE> L_BUF;
  std::uint16_t L_LEN;
};

Storage S;

void crlf() { fw::WRITE_TEXT(fw::OUT_FILE, 13, 10); }

// Characters a text byte (bit 7 cleared) is written as: a character itself;
// of the specials, those that show a blank (the two tab codes and the sticky
// space) one space each, those printed later their placeholder; the other
// specials nothing.
std::uint16_t written_len(std::uint8_t b) {
  if (b >= awp::FIRST_CHAR || awp::shows_blank(b)) return 1;
  return static_cast<std::uint16_t>(awp::placeholder(b).size());
}

void put(std::uint8_t b) {
  if (b >= awp::FIRST_CHAR) {
    S.L_BUF[S.L_LEN++] = b;
  } else if (awp::shows_blank(b)) {
    S.L_BUF[S.L_LEN++] = awp::SPACE;
  } else {
    for (const char c : awp::placeholder(b)) S.L_BUF[S.L_LEN++] = static_cast<std::uint8_t>(c);
  }
}

void PUT_TEXT(std::span<const std::uint8_t> text, bool cr) {
  S.L_LEN = 0;
  if (S.ALIGN != Align::LEFT) {
    const std::uint8_t l = S.PAGE.left_col();
    const std::uint8_t r = S.PAGE.right_col();
    std::uint16_t chars = 0;
    for (const std::uint8_t raw : text) chars = static_cast<std::uint16_t>(chars + written_len(awp::text_byte(raw)));
    // A centred line counts its special codes, as the screen shows them; a
    // flush-right line ends its written characters at the margin column.
    const std::uint8_t start = S.ALIGN == Align::CENTRE
                                   ? awp::centre(l, r, static_cast<std::uint8_t>(text.size())).start
                                   : awp::flush_right(l, r, chars);
    // With a right margin column above 127 the spaces could crowd the
    // text out of the line; they give way so that the line fits.
    const std::uint16_t room = chars < LINE_ROOM - 2 ? static_cast<std::uint16_t>(LINE_ROOM - 2 - chars) : 0;
    const auto spaces = std::min<std::uint16_t>(static_cast<std::uint16_t>(start - l), room);
    std::fill_n(S.L_BUF.begin(), spaces, awp::SPACE);
    S.L_LEN = spaces;
  }
  for (const std::uint8_t raw : text) put(awp::text_byte(raw));
  if (cr) {
    S.L_BUF[S.L_LEN++] = 13;
    S.L_BUF[S.L_LEN++] = 10;
  }
  fw::WRITE_BLOCK(fw::OUT_FILE, std::span<const std::uint8_t>(S.L_BUF.data(), S.L_LEN));
}

void DO_CMD(std::uint8_t code, std::uint8_t p) {
  switch (code) {
    case awp::CMD_CR:
      crlf();
      break;
    case awp::CMD_PLATEN:
      S.PAGE.platen = p;
      break;
    case awp::CMD_LEFT_MARGIN:
      S.PAGE.left = p;
      break;
    case awp::CMD_RIGHT_MARGIN:
      S.PAGE.right = p;
      break;
    case awp::CMD_CPI:
      S.PAGE.cpi = p;
      break;
    case awp::CMD_JUSTIFIED:
    case awp::CMD_UNJUSTIFIED:
      S.ALIGN = Align::LEFT;
      break;
    case awp::CMD_CENTRED:
      S.ALIGN = Align::CENTRE;
      break;
    case awp::CMD_RIGHT_ALIGNED:
      S.ALIGN = Align::RIGHT;
      break;
    case awp::CMD_SKIP_LINES:
      for (std::uint8_t i = 0; i < p; ++i) crlf();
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
  rd::CHK_HDR();
  rd::SCAN_LINES(HANDLERS);
}

void closing() { fw::WRITE_CLOSING(); }

}  // namespace

const fw::Program PROGRAM{fw::ProgramId::PLAINOUT, reset, convert, closing};

}  // namespace kelvaro::plainout
