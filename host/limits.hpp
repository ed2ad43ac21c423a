// How much work one file on disk may make, in all the containers it holds.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>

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

// A limit in seconds that the environment variable `var` may set (1 to a day).
inline int seconds_setting(const char* var, int by_default) {
  const char* v = std::getenv(var);
  if (!v || !*v) return by_default;
  char* end = nullptr;
  const long n = std::strtol(v, &end, 10);
  return *end == '\0' && n > 0 && n <= 86400 ? static_cast<int>(n) : by_default;
}

}  // namespace kelvaro::host
