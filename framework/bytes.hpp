// Little-endian words, the byte order of every format the converters touch.
// The caller keeps `at + 1` inside the span; the Debug and sanitizer builds
// (with _GLIBCXX_ASSERTIONS) stop the run on an index outside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kelvaro::fw {

constexpr std::uint16_t get_word(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

constexpr void put_word(std::span<std::uint8_t> b, std::size_t at, std::uint16_t w) {
  b[at] = static_cast<std::uint8_t>(w & 0xFF);
  b[at + 1] = static_cast<std::uint8_t>(w >> 8);
}

}  // namespace kelvaro::fw
