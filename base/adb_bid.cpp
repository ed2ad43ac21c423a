#include "base/adb_bid.hpp"

#include "base/awdb.hpp"

namespace kelvaro::base::awdb {

namespace bid = fw::bid;
using bid::Bytes;

bool bid_header(Bytes h) {
  if (h.size() < HDR_NAMES) return false;
  const std::size_t n = h[HDR_N_CAT];
  if (n == 0 || n > MAX_CATS) return false;
  const std::size_t header = fw::get_word(h, HDR_SIZE) + 2u;
  if (header < HDR_NAMES + NAME_SLOT * n || h.size() < HDR_NAMES + NAME_SLOT * n)
    return false;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t slot = HDR_NAMES + NAME_SLOT * i;
    const std::uint8_t len = h[slot];
    if (len == 0 || len > MAX_NAME) return false;
    for (std::size_t k = 1; k <= len; ++k)
      if ((h[slot + k] & 0x7F) < 0x20) return false;
  }
  return true;
}

bool bid_walk(Bytes h, std::uint64_t size) {
  std::size_t pos = fw::get_word(h, HDR_SIZE) + 2u + REPORT_SIZE * h[HDR_N_REPORTS];
  const std::size_t records = fw::get_word(h, HDR_N_RECS);
  for (std::size_t r = 0; r <= records; ++r) {
    if (pos + 2 > h.size()) return !bid::whole(h, size) && r >= 1;
    const std::size_t len = fw::get_word(h, pos), end = pos + 2 + len;
    if (len == 0) return false;
    if (end > h.size()) return !bid::whole(h, size) && r >= 1;
    std::size_t at = pos + 2;
    while (at < end && h[at] != END_OF_REC) at += h[at] < SKIP_BASE ? 1u + h[at] : 1u;
    if (at != end - 1) return false;
    if (r >= bid::WALK_ENOUGH * 8) return true;
    pos = end;
  }
  return true;
}

}  // namespace kelvaro::base::awdb
