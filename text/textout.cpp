// TEXTOUT: Apple text file to DOS ASCII text file.
//
//   textout INPUT OUTPUT /$SSSS:OOOO [/D[LOG]]
//
// Every byte loses its top bit and every CR (0Dh or 8Dh) gains an LF after
// it. Nothing is removed: an LF already there is copied as well.
#include "text/textout.hpp"

#include "text/blocks.hpp"
#include "text/wide.hpp"

namespace kelvaro::text {
namespace {

void XLATE_BLOCK() {
  const std::uint8_t* in = B.IN_BLOCK.data();
  std::uint8_t* out = B.OUT_BLOCK.data();
  // Locals: byte stores may alias anything, so the counts stay in registers.
  std::size_t pos = B.IN_POS, n = B.OUT_LEN;
  const std::size_t len = B.IN_LEN;
  const auto flush_if_full = [&] {
    if (n == BLOCK_SIZE) {
      B.OUT_LEN = static_cast<std::uint16_t>(n);
      WRITE_OUT_BLOCK();
      n = 0;
    }
  };
  while (pos < len) {
    const Step wide = ADD_LF_WIDE(in + pos, len - pos, out + n, BLOCK_SIZE - n);
    pos += wide.in;
    n += wide.out;
    if (pos == len) break;
    // A word grows by at most eight bytes; near the end of the block the
    // bytes go one by one so that a CR can fill it exactly.
    if (pos + 8 <= len && n + 16 <= BLOCK_SIZE) {
      const std::uint64_t w = LOAD7(in + pos);
      const std::uint64_t cr = MATCHES(w, 0x0D);
      if ((cr & (cr - 1)) == 0) {
        // No CR, or one at byte k: its LF goes in after it and the bytes
        // above move up one place, the top one into a ninth byte.
        const std::uint64_t keep = (cr << 1) - 1;  // bytes 0..k, or all
        STORE8(out + n, (w & keep) | ((cr << 1) * 0x0A) | ((w & ~keep) << 8));
        out[n + 8] = (cr >> 63) ? std::uint8_t{0x0A} : static_cast<std::uint8_t>(w >> 56);
        n += 8 + (cr != 0);
      } else {
        for (std::size_t k = 0; k < 8; ++k) {
          const auto c = static_cast<std::uint8_t>(in[pos + k] & 0x7F);
          out[n++] = c;
          if (c == 0x0D) out[n++] = 0x0A;
        }
      }
      pos += 8;
      flush_if_full();
    } else {
      const auto c = static_cast<std::uint8_t>(in[pos++] & 0x7F);
      out[n++] = c;
      flush_if_full();  // a CR may fill the block; its LF starts the next
      if (c == 0x0D) {
        out[n++] = 0x0A;
        flush_if_full();
      }
    }
  }
  B.OUT_LEN = static_cast<std::uint16_t>(n);
  B.IN_POS = static_cast<std::uint16_t>(pos);
}

}  // namespace
}  // namespace kelvaro::text

namespace kelvaro::textout {
const fw::Program PROGRAM{fw::ProgramId::TEXTOUT, text::RESET_BLOCKS, text::CONVERT<text::XLATE_BLOCK>,
                         text::TEXT_CLOSING};
}
