#include "base/dbf_bid.hpp"

#include "base/dbase.hpp"
#include "framework/bytes.hpp"

namespace kelvaro::base::dbf {

using fw::bid::Bytes;

bool bid(Bytes h, std::uint64_t size) {
  if (h.size() < FIRST_DESC + DESC_LEN + 1) return false;
  const std::uint8_t month = h[H_MONTH], day = h[H_DAY];
  if (month < 1 || month > 12 || day < 1 || day > 31) return false;
  const std::size_t header = fw::get_word(h, H_HEADER_SIZE), record = fw::get_word(h, H_RECORD_SIZE);
  if (header < FIRST_DESC + DESC_LEN + 1 || header > size || record < 2) return false;
  std::size_t pos = FIRST_DESC, widths = 1, fields = 0;
  while (true) {
    if (pos >= h.size() || pos >= header) return false;
    if (h[pos] == TERMINATOR) break;
    if (pos + DESC_LEN > header || pos + DESC_LEN > h.size()) return false;
    const auto is_name_char = [](std::uint8_t c) {
      return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    };
    if (!is_name_char(h[pos]) || (h[pos] >= '0' && h[pos] <= '9')) return false;
    for (std::size_t k = 1; k < D_NAME_BYTES && h[pos + k] != 0; ++k)
      if (!is_name_char(h[pos + k])) return false;
    const std::uint8_t type = h[pos + D_TYPE] & 0xDF;
    if (type < 'A' || type > 'Z' || h[pos + D_WIDTH] == 0) return false;
    widths += h[pos + D_WIDTH];
    ++fields;
    pos += DESC_LEN;
  }
  return fields >= 1 && widths == record;
}

}  // namespace kelvaro::base::dbf
