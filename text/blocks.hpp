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

void RESET_BLOCKS();
// Reads the next block of the input; IN_LEN = 0 at its end.
void GET_BLOCK();
// Writes the full output block and starts the next.
void WRITE_OUT_BLOCK();
// Converts every block with `xlate_block`, then writes what waits.
void XLATE_FILE(void (*xlate_block)());

// Word-at-a-time help for the byte loops. LOAD7 takes eight bytes with
// their top bits cleared; MATCHES marks (bit 7 of each byte) exactly the
// bytes of such a word that equal `byte`.
inline constexpr std::uint64_t LOW7 = 0x7F7F7F7F7F7F7F7FULL;
inline std::uint64_t LOAD7(const std::uint8_t* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w & LOW7;
}
inline void STORE8(std::uint8_t* p, std::uint64_t w) { std::memcpy(p, &w, 8); }
constexpr std::uint64_t MATCHES(std::uint64_t w7, std::uint8_t byte) {
  const std::uint64_t x = w7 ^ (0x0101010101010101ULL * byte);
  return ~((x + LOW7) | x) & ~LOW7;
}
// The low k bytes of a word (k from 0 to 7).
constexpr std::uint64_t LOW_BYTES(unsigned k) { return (1ULL << (8 * k)) - 1; }

// The programs' own step: the first block, then the whole conversion.
template <void (*XLATE_BLOCK)()>
void CONVERT() {
  GET_BLOCK();
  XLATE_FILE(XLATE_BLOCK);
}

// The closing lines of the log.
void TEXT_CLOSING();

}  // namespace kelvaro::text
