// TEXTIN: DOS ASCII text file to Apple text file.
//
//   textin INPUT OUTPUT /$SSSS:OOOO [/D[LOG]]
//
// Every byte loses its top bit and every LF is dropped, so CR LF line ends
// become the Apple's lone CR. The DOS end-of-file byte 1Ah that ends the
// input (or a run of them, the padding of a last record) is no text and is
// dropped; elsewhere it is copied. Nothing is added at the start or the end.
#include "text/textin.hpp"

#include "text/blocks.hpp"
#include "text/wide.hpp"

namespace kelvaro::text {
namespace {

constexpr std::uint8_t DOS_EOF = 0x1A;

// End-of-file bytes that ended the last block: only the next block tells
// whether the input ends with them.
std::uint32_t held_eof;

void reset() {
  reset_blocks();
  held_eof = 0;
}

void put_held_eof() {
  for (; held_eof > 0; --held_eof) {
    B.OUT_BLOCK[B.OUT_LEN++] = DOS_EOF;
    if (B.OUT_LEN == BLOCK_SIZE) write_out_block();
  }
}

// The end of the block's text: a run of end-of-file bytes at its end is
// held, and those held before are text when text follows them.
std::size_t hold_eof_run() {
  std::size_t end = B.IN_LEN;
  while (end > B.IN_POS && B.IN_BLOCK[end - 1] == DOS_EOF) --end;
  if (end > B.IN_POS) put_held_eof();
  held_eof += static_cast<std::uint32_t>(B.IN_LEN - end);
  return end;
}

void XLATE_BLOCK() {
  const std::size_t len = hold_eof_run();
  const std::uint8_t* in = B.IN_BLOCK.data();
  std::uint8_t* out = B.OUT_BLOCK.data();
  // Locals: byte stores may alias anything, so the counts stay in registers.
  std::size_t pos = B.IN_POS, n = B.OUT_LEN;
  while (pos < len) {
    const Step wide = drop_lf_wide(in + pos, len - pos, out + n, BLOCK_SIZE - n);
    pos += wide.in;
    n += wide.out;
    if (pos == len) break;
    if (pos + 8 <= len && n + 8 <= BLOCK_SIZE) {
      const std::uint64_t w = load7(in + pos);
      const std::uint64_t lf = matches(w, 0x0A);
      if ((lf & (lf - 1)) == 0) {
        // No LF, or one: the bytes above it move down one place. Without
        // a branch between the two, as text mixes them at random.
        const std::uint64_t keep = ((lf - 1) >> 7) | (0 - static_cast<std::uint64_t>(lf == 0));
        store8(out + n, (w & keep) | ((w >> 8) & ~keep));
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
      write_out_block();
      n = 0;
    }
  }
  B.OUT_LEN = static_cast<std::uint16_t>(n);
  B.IN_POS = static_cast<std::uint16_t>(pos);
}

}  // namespace
}  // namespace kelvaro::text

namespace kelvaro::textin {
const fw::Program PROGRAM{fw::ProgramId::TEXTIN, text::reset, text::convert<text::XLATE_BLOCK>,
                         text::text_closing};
}
