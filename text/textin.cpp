// TEXTIN: DOS ASCII text file to Apple text file.
//
//   textin INPUT OUTPUT /$SSSS:OOOO [/D[LOG]]
//
// Every byte loses its top bit and every LF is dropped, so CR LF line ends
// become the Apple's lone CR. Nothing is added at the start or the end.
#include "text/textin.hpp"

#include <cstring>

#include "text/blocks.hpp"

namespace kelvaro::text {
namespace {

void XLATE_BLOCK() {
  const std::uint8_t* in = B.IN_BLOCK.data();
  std::uint16_t pos = B.IN_POS;
  // Eight bytes at a time while neither block can end inside them.
  while (pos + 8 <= B.IN_LEN && B.OUT_LEN + 8 <= BLOCK_SIZE) {
    std::uint64_t w;
    std::memcpy(&w, in + pos, 8);
    w &= LOW7;
    if (!HOLDS(w, 0x0A)) {
      std::memcpy(B.OUT_BLOCK.data() + B.OUT_LEN, &w, 8);
      B.OUT_LEN = static_cast<std::uint16_t>(B.OUT_LEN + 8);
    } else {
      for (int k = 0; k < 8; ++k) {
        const auto c = static_cast<std::uint8_t>(in[pos + k] & 0x7F);
        B.OUT_BLOCK[B.OUT_LEN] = c;  // kept only when it is no LF
        B.OUT_LEN = static_cast<std::uint16_t>(B.OUT_LEN + (c != 0x0A));
      }
    }
    pos = static_cast<std::uint16_t>(pos + 8);
    if (B.OUT_LEN == BLOCK_SIZE) WRITE_OUT_BLOCK();
  }
  for (; pos < B.IN_LEN; ++pos) {
    const auto c = static_cast<std::uint8_t>(in[pos] & 0x7F);
    if (c != 0x0A) PUT(c);
  }
  B.IN_POS = pos;
}

void reset() { RESET_BLOCKS(); }

void convert() {
  GET_BLOCK();
  XLATE_FILE(XLATE_BLOCK);
}

void closing() { fw::WRITE_CLOSING(); }

}  // namespace
}  // namespace kelvaro::text

namespace kelvaro::textin {
const fw::Program PROGRAM{fw::ProgramId::TEXTIN, text::reset, text::convert, text::closing};
}
