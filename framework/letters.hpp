// Letters and digits of plain ASCII, the one place every program reads them:
// upper case for names and format letters, hexadecimal digits for options
// and file-name suffixes. Other bytes pass unchanged.
#pragma once

namespace kelvaro::fw {

constexpr char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The value of a hexadecimal digit of either case, -1 for any other character.
constexpr int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace kelvaro::fw
