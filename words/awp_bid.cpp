#include "words/awp_bid.hpp"

#include "words/awp.hpp"

namespace kelvaro::words::awp {

namespace bid = fw::bid;
using bid::Bytes;

bool bid_header(Bytes h) {
  return h.size() >= HDR_SIZE + UNIT && h[HDR_SIGNATURE] == SIGNATURE;
}

bool bid_walk(Bytes h, std::uint64_t size) {
  std::size_t pos = first_record(h[HDR_MIN_VERSION]), lines = 0;
  while (pos + UNIT <= h.size()) {
    const std::uint8_t p = h[pos], c = h[pos + 1];
    if (p == CMD_END && c == CMD_END) return true;
    ++lines;
    if (is_command(c)) {
      pos += UNIT;
      continue;
    }
    if (c != 0 || pos + LINE_HEAD > h.size()) break;
    const std::size_t n = text_count(h[pos + LINE_LENGTH]);
    if (h[pos + LINE_COUNT] != n + 2) return false;
    pos += LINE_HEAD + n;
  }
  // Lines enough up to the end of what was looked at: the rest of the
  // file, or a file cut short, which converts as far as it goes.
  (void)size;
  return lines >= bid::WALK_ENOUGH && pos + UNIT > h.size();
}

std::optional<std::uint64_t> cut_short(Bytes h) {
  std::size_t pos = 0;
  if (!bid_header(h)) return std::nullopt;
  pos = first_record(h[HDR_MIN_VERSION]);
  while (pos + UNIT <= h.size()) {
    const std::uint8_t p = h[pos], c = h[pos + 1];
    if (p == CMD_END && c == CMD_END) return std::nullopt;
    if (is_command(c)) {
      pos += UNIT;
      continue;
    }
    if (c != 0) return std::nullopt;  // not the structure: the converter's to judge
    if (pos + LINE_HEAD > h.size()) break;
    const std::size_t next = pos + LINE_HEAD + text_count(h[pos + LINE_LENGTH]);
    if (next > h.size()) break;
    pos = next;
  }
  return pos;
}

}  // namespace kelvaro::words::awp
