#include "sheet/lotus_bid.hpp"

#include "sheet/lotus.hpp"

namespace kelvaro::sheet::lotus {

namespace bid_ = fw::bid;
using bid_::Bytes;

Bid bid(Bytes h, std::uint64_t size) {
  if (h.size() < 2 * REC_HEAD + BOF_LEN) return Bid::NO;
  if (fw::get_word(h, REC_OPCODE) != code(Rec::BOF)) return Bid::NO;
  const std::uint16_t bof_len = fw::get_word(h, REC_LENGTH);
  const std::uint16_t version = fw::get_word(h, REC_HEAD);
  if (bof_len != BOF_LEN) {
    // 1-2-3 release 3 and later open with a longer BOF and a version of 1000 up.
    const bool newer = bof_len >= 26 && version >= 0x1000 && version < 0x1100;
    return newer ? Bid::NEWER : Bid::NO;
  }
  if (version < BOF_VERSION || version > 0x0406) return Bid::NO;
  std::size_t pos = 0, records = 0;
  while (pos + REC_HEAD <= h.size()) {
    const std::uint16_t op = fw::get_word(h, pos + REC_OPCODE);
    const std::size_t len = fw::get_word(h, pos + REC_LENGTH);
    if (op == code(Rec::END)) return records >= 1 ? Bid::YES : Bid::NO;
    if (op > 0x00FF) return Bid::NO;  // WKS and WK1 opcodes are below 256
    ++records;
    pos += REC_HEAD + len;
  }
  // Records enough up to the end of what was looked at: the rest of the
  // file, or a worksheet cut short, which converts as far as it goes.
  (void)size;
  return records >= bid_::WALK_ENOUGH ? Bid::YES : Bid::NO;
}

std::optional<std::uint64_t> cut_short(Bytes h) {
  std::size_t pos = 0;
  while (pos + REC_HEAD <= h.size()) {
    const std::uint16_t op = fw::get_word(h, pos + REC_OPCODE);
    const std::size_t len = fw::get_word(h, pos + REC_LENGTH);
    if (op == code(Rec::END)) return std::nullopt;
    if (pos + REC_HEAD + len > h.size()) break;
    pos += REC_HEAD + len;
  }
  return pos;
}

}  // namespace kelvaro::sheet::lotus
