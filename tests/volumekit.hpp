// A consistency walk of a ProDOS volume, written from the published layout
// with its own numbers (nothing shared with the host's reader or writer), so
// that a wrong offset in either shows up as a disagreement: every directory
// chain and header, every entry's counts, pointers, EOF and storage type,
// and the bit map against the blocks the walk found in use.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace kelvaro::volumekit {

struct Walked {
  unsigned storage = 0;
  unsigned type = 0;
  unsigned aux = 0;
  std::uint32_t eof = 0;
  unsigned blocks = 0;
  std::uint32_t created = 0;  // date word << 16 | time word
  std::uint32_t modified = 0;
};

struct Walk {
  std::vector<std::string> problems;  // empty: the volume is consistent
  std::map<std::string, Walked> entries;
  std::string volume;
  unsigned total = 0;
  unsigned used = 0;  // blocks the walk found in use
};

// The blocks of an image file in block order: a 2IMG header taken off, a
// DOS-order image (`dos_order`) put back in block order.
std::vector<std::uint8_t> blocks_of(std::span<const std::uint8_t> image, bool dos_order);

// Walks a volume in block order. With `dense`, every file must be stored as
// its size asks (no sparse blocks, the smallest storage type).
Walk walk(std::span<const std::uint8_t> blocks, bool dense);

}  // namespace kelvaro::volumekit
