#include "sheet/asp_bid.hpp"

#include "sheet/awsheet.hpp"

namespace kelvaro::sheet::aw {

namespace bid = fw::bid;
using bid::Bytes;

bool bid_header(Bytes h) {
  if (h.size() < HDR_SIZE + 2) return false;
  const std::uint8_t order = h[HDR_CALC_ORDER], recalc = h[HDR_RECALC];
  return (order == ORDER_BY_COLUMNS || order == ORDER_BY_ROWS) &&
         (recalc == RECALC_AUTO || recalc == RECALC_MANUAL);
}

bool bid_walk(Bytes h, std::uint64_t size) {
  std::size_t pos = HDR_SIZE + (h[HDR_MIN_VERSION] ? V3_GAP : 0), rows = 0;
  std::uint16_t last_row = 0;
  while (pos + 2 <= h.size()) {
    const std::size_t len = fw::get_word(h, pos);
    if (len == END_MARKER) return true;
    const std::size_t end = pos + 2 + len;
    if (len < 3) return false;
    if (pos + ROW_HEAD > h.size()) break;
    const std::uint16_t row = fw::get_word(h, pos + 2);
    if (row == 0 || row > MAX_ROWS || row < last_row) return false;
    if (end > h.size()) break;
    std::size_t at = pos + ROW_HEAD;
    while (at < end && h[at] != END_OF_ROW) {
      if (h[at] == 0) return false;
      at += entry_kind(h[at]) == Entry::SKIP ? 1u : 1u + cell_len(h[at]);
    }
    if (at != end - 1) return false;
    last_row = row;
    ++rows;
    pos = end;
  }
  return !bid::whole(h, size) && rows >= bid::WALK_ENOUGH;
}

std::optional<std::uint64_t> cut_short(Bytes h) {
  std::size_t pos = 0;
  if (!bid_header(h)) return std::nullopt;
  pos = HDR_SIZE + (h[HDR_MIN_VERSION] ? V3_GAP : 0);
  while (pos + 2 <= h.size()) {
    const std::size_t len = fw::get_word(h, pos);
    if (len == END_MARKER) return std::nullopt;
    if (pos + 2 + len > h.size()) break;
    pos += 2 + len;
  }
  return pos;
}

}  // namespace kelvaro::sheet::aw
