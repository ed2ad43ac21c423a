// Hexadecimal digits, read the one way every program reads them: in
// options and in the type suffixes of file names.
#pragma once

namespace kelvaro::fw {

// The value of a hexadecimal digit of either case, -1 for any other character.
constexpr int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace kelvaro::fw
