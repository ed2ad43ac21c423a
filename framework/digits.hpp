// Hexadecimal digits, read the one way every program reads them: in
// options and in the type suffixes of file names; and a number written in
// the fewest digits that read back as it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <span>

namespace kelvaro::fw {

// The value of a hexadecimal digit of either case, -1 for any other character.
constexpr int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// `v` in the fewest of 15, 16 or 17 significant digits that read back as the
// same double (%g drops trailing zeros, so fewer digits come out where they
// do). The page's C++ library has no to_chars for doubles, hence printf.
// Returns the length written, NUL-terminated, into `out` (32 bytes hold any).
inline std::size_t shortest_digits(std::span<char> out, double v) {
  int n = 0;
  for (int digits = 15; digits <= 17; ++digits) {
    n = std::snprintf(out.data(), out.size(), "%.*g", digits, v);
    if (n < 0 || static_cast<std::size_t>(n) >= out.size()) return 0;
    if (std::strtod(out.data(), nullptr) == v) break;
  }
  return static_cast<std::size_t>(n);
}

}  // namespace kelvaro::fw
