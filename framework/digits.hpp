// Hexadecimal digits, read the one way every program reads them: in
// options and in the type suffixes of file names; and numbers as text.
#pragma once

#include <cstddef>
#include <span>

namespace kelvaro::fw {

// The value of a hexadecimal digit of either case, -1 for any other character.
constexpr int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A double as the fewest digits that read back as the same value, in fixed
// or scientific notation, whichever is shorter (fixed on a tie): the text of
// std::to_chars(first, last, v), which the browser's C++ library lacks.
// Gives the length written, 0 when `out` is too small.
std::size_t shortest_text(double v, std::span<char> out);

}  // namespace kelvaro::fw
