// TEXTOUT: Apple text file to DOS ASCII text file.
//
//   textout INPUT OUTPUT /$SSSS:OOOO [/D[LOG]]
//
// Every byte loses its top bit and every CR (0Dh or 8Dh) gains an LF after
// it. Nothing is removed: an LF already there is copied as well.
#include "text/textout.hpp"

#include <cstring>

#include "text/blocks.hpp"

namespace kelvaro::text {
namespace {

void XLATE_BLOCK() {
  const std::uint8_t* in = B.IN_BLOCK.data();
  std::uint16_t pos = B.IN_POS;
  // Lines run longer than eight bytes: most words hold no CR and go whole.
  while (pos + 8 <= B.IN_LEN) {
    std::uint64_t w;
    std::memcpy(&w, in + pos, 8);
    w &= LOW7;
    if (!HOLDS(w, 0x0D) && B.OUT_LEN + 8 <= BLOCK_SIZE) {
      std::memcpy(B.OUT_BLOCK.data() + B.OUT_LEN, &w, 8);
      B.OUT_LEN = static_cast<std::uint16_t>(B.OUT_LEN + 8);
      if (B.OUT_LEN == BLOCK_SIZE) WRITE_OUT_BLOCK();
    } else {
      for (int k = 0; k < 8; ++k) {
        const auto c = static_cast<std::uint8_t>(in[pos + k] & 0x7F);
        PUT(c);
        if (c == 0x0D) PUT(0x0A);
      }
    }
    pos = static_cast<std::uint16_t>(pos + 8);
  }
  for (; pos < B.IN_LEN; ++pos) {
    const auto c = static_cast<std::uint8_t>(in[pos] & 0x7F);
    PUT(c);
    if (c == 0x0D) PUT(0x0A);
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

namespace kelvaro::textout {
const fw::Program PROGRAM{fw::ProgramId::TEXTOUT, text::reset, text::convert, text::closing};
}
