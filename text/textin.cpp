// TEXTIN: DOS ASCII text file to Apple text file.
//
//   textin INPUT OUTPUT /$SSSS:OOOO [/D[LOG]]
//
// Every byte loses its top bit and every LF is dropped, so CR LF line ends
// become the Apple's lone CR. Nothing is added at the start or the end.
#include "text/textin.hpp"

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
  while (pos < len) {
    const Step wide = DROP_LF_WIDE(in + pos, len - pos, out + n, BLOCK_SIZE - n);
    pos += wide.in;
    n += wide.out;
    if (pos == len) break;
    if (pos + 8 <= len && n + 8 <= BLOCK_SIZE) {
      const std::uint64_t w = LOAD7(in + pos);
      const std::uint64_t lf = MATCHES(w, 0x0A);
      if ((lf & (lf - 1)) == 0) {
        // No LF, or one: the bytes above it move down one place. Without
        // a branch between the two, as text mixes them at random.
        const std::uint64_t keep = ((lf - 1) >> 7) | (0 - static_cast<std::uint64_t>(lf == 0));
        STORE8(out + n, (w & keep) | ((w >> 8) & ~keep));
        n += 8 - (lf != 0);
      } else {
        for (std::size_t k = 0; k < 8; ++k) {
          const auto c = static_cast<std::uint8_t>(in[pos + k] & 0x7F);
          out[n] = c;  // kept only when it is no LF
          n += c != 0x0A;
        }
      }
      pos += 8;
    } else {
      const auto c = static_cast<std::uint8_t>(in[pos++] & 0x7F);
      if (c != 0x0A) out[n++] = c;
    }
    if (n == BLOCK_SIZE) {
      B.OUT_LEN = static_cast<std::uint16_t>(n);
      WRITE_OUT_BLOCK();
      n = 0;
    }
  }
  B.OUT_LEN = static_cast<std::uint16_t>(n);
  B.IN_POS = static_cast<std::uint16_t>(pos);
}

}  // namespace
}  // namespace kelvaro::text

namespace kelvaro::textin {
const fw::Program PROGRAM{fw::ProgramId::TEXTIN, text::RESET_BLOCKS, text::CONVERT<text::XLATE_BLOCK>,
                         text::TEXT_CLOSING};
}
