// One UTF-8 character at a time; a damaged one counts as one "?".
#pragma once

#include <cstdint>

namespace kelvaro::office {

inline std::uint32_t next_utf8(const char*& c) {
  const auto b = static_cast<std::uint8_t>(*c);
  if (b < 0x80) {
    ++c;
    return b;
  }
  if (b < 0xC0) {
    ++c;
    return '?';
  }
  const unsigned len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
  std::uint32_t code = b & (0x3Fu >> (len - 1));
  unsigned k = 1;
  for (; k < len && (static_cast<std::uint8_t>(c[k]) & 0xC0) == 0x80; ++k)
    code = code << 6 | (static_cast<std::uint8_t>(c[k]) & 0x3F);
  c += k;
  return k < len ? '?' : code;
}

}  // namespace kelvaro::office
