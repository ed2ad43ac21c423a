// The block reading and writing that TEXTIN and TEXTOUT share: one
// 8192-byte block in, one 8192-byte block out.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

namespace kelvaro::text {

inline constexpr std::uint16_t BLOCK_SIZE = 8192;

struct Blocks {
  std::array<std::uint8_t, BLOCK_SIZE> IN_BLOCK;
  std::uint16_t IN_LEN;
  std::uint16_t IN_POS;
  std::array<std::uint8_t, BLOCK_SIZE> OUT_BLOCK;
  std::uint16_t OUT_LEN;  // 0 to 8191 between bytes
};
extern Blocks B;

void reset_blocks();
// Reads the next block of the input; IN_LEN = 0 at its end.
void GET_BLOCK();
// Writes the full output block and starts the next.
void write_out_block();
// Converts every block with `xlate_block`, then, once the input has ended,
// lets `at_end` (when given) add its last bytes, and writes what waits.
void XLATE_FILE(void (*xlate_block)(), void (*at_end)() = nullptr);

// Word-at-a-time help for the byte loops. load8 takes eight bytes, load7
// them with their top bits cleared; matches marks (bit 7 of each byte)
// exactly the bytes of such a word that equal `byte`.
inline constexpr std::uint64_t LOW7 = 0x7F7F7F7F7F7F7F7FULL;
inline std::uint64_t load8(const std::uint8_t* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}
inline std::uint64_t load7(const std::uint8_t* p) { return load8(p) & LOW7; }
inline void store8(std::uint8_t* p, std::uint64_t w) { std::memcpy(p, &w, 8); }
constexpr std::uint64_t matches(std::uint64_t w7, std::uint8_t byte) {
  const std::uint64_t x = w7 ^ (0x0101010101010101ULL * byte);
  return ~((x + LOW7) | x) & ~LOW7;
}

// The programs' own step: the first block, then the whole conversion.
template <void (*XLATE_BLOCK)(), void (*AT_END)() = nullptr>
void convert_blocks() {
  GET_BLOCK();
  XLATE_FILE(XLATE_BLOCK, AT_END);
}

// The closing lines of the log.
void text_closing();

}  // namespace kelvaro::text
