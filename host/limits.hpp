// How much work one file on disk may make, in all the containers it holds.
#pragma once

#include <algorithm>
#include <cstdint>

namespace kelvaro::host {

// The most bytes taken out of a disk image or archive taking `size` bytes
// (and of all those inside it): a
// full 32 MB volume and a compressed archive of one stay well below, while
// blocks shared between entries, or sparse ones, cannot make a small image
// fill the disk.
constexpr std::uint64_t expansion_limit(std::uint64_t size) {
  constexpr std::uint64_t FLOOR = 64ull << 20;
  constexpr std::uint64_t TIMES = 16;
  return std::max(FLOOR, size * TIMES);
}

}  // namespace kelvaro::host
