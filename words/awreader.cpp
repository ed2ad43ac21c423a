#include "words/awreader.hpp"

#include <algorithm>

#include "framework/framework.hpp"
#include "words/awp.hpp"

namespace kelvaro::words::reader {
namespace {

using fw::WIN_LEN;
using fw::WIN_POS;
using fw::WINDOW;

struct State {
  std::uint16_t FIRST;  // offset of the first record
};

State S;

void GET_LINE(const Handlers& h) {
  const std::uint8_t p = WINDOW[WIN_POS];
  const std::uint8_t c = WINDOW[WIN_POS + 1];
  WIN_POS = static_cast<std::uint16_t>(WIN_POS + awp::UNIT);
  if (awp::is_command(c)) {
    h.DO_CMD(c, p);
    return;
  }
  const std::uint8_t count = awp::text_count(c);
  if (count == 0) return;
  // WIN_POS stays far below the window's end while the window is full, so
  // only the end of the file can cut the text short.
  const std::uint16_t have = WIN_POS < WIN_LEN ? std::min<std::uint16_t>(count, WIN_LEN - WIN_POS) : 0;
  const std::span<const std::uint8_t> text(WINDOW.data() + WIN_POS, have);
  WIN_POS = static_cast<std::uint16_t>(WIN_POS + count);
  if (!text.empty()) h.PUT_TEXT(text, awp::ends_paragraph(c));
}

}  // namespace

void reset() { fw::clear_storage(S); }

void CHK_HDR() {
  const std::uint8_t sig = WINDOW[awp::HDR_SIGNATURE];
  if (sig != awp::SIGNATURE) {
    fw::log_fmt("#CFile sig. byte at position $04 = $#h, should be $4F", sig);
    fw::FATAL("File is not a valid AppleWorks Word Processor file.");
  }
  // AppleWorks 3.0 on: two bytes between the header and the first record,
  // which read as a unit would swallow the start of the first paragraph.
  S.FIRST = awp::first_record(WINDOW[awp::HDR_MIN_VERSION]);
}

std::span<const std::uint8_t> header() { return std::span<const std::uint8_t>(WINDOW.data(), awp::HDR_SIZE); }

void SCAN_LINES(const Handlers& h) {
  WIN_POS = S.FIRST;
  // A unit needs both its bytes; a lone last byte is not read.
  while (fw::slide_when_past() >= awp::UNIT) GET_LINE(h);
}

}  // namespace kelvaro::words::reader
