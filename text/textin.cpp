// TEXTIN: DOS ASCII text file to Apple text file.
//
//   textin INPUT OUTPUT /$SSSS:OOOO [/D[LOG]]
//
// Every LF is dropped, so CR LF line ends become the Apple's lone CR. A
// character above 127 is brought to plain ASCII in the file's character set
// (UTF-8, code page 437 or Latin-1, told from the rest of the block that
// holds the first such byte). The DOS end-of-file byte 1Ah that ends the
// input (or a run of them, the padding of a last record) is no text and is
// dropped; elsewhere it is copied. Nothing is added at the start or the end.
#include "text/textin.hpp"

#include <bit>

#include "framework/ascii.hpp"
#include "text/blocks.hpp"
#include "text/wide.hpp"

namespace kelvaro::text {
namespace {

namespace ascii = fw::ascii;

constexpr std::uint8_t DOS_EOF = 0x1A;

ascii::Folding FOLD;  // a character may go on into the next block
// End-of-file bytes that ended the last block: only the next block tells
// whether the input ends with them.
std::uint32_t held_eof;

void reset() {
  reset_blocks();
  fw::clear_storage(FOLD);
  held_eof = 0;
}

void put_out(char c) {
  if (c == 0) return;
  B.OUT_BLOCK[B.OUT_LEN++] = static_cast<std::uint8_t>(c);
  if (B.OUT_LEN == BLOCK_SIZE) write_out_block();
}

// End-of-file bytes held are text after all: they end a character under way.
void put_held_eof() {
  if (held_eof > 0) put_out(ascii::finish(FOLD));
  for (; held_eof > 0; --held_eof) put_out(DOS_EOF);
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

// Where the run of bytes below 128 from pos on ends.
std::size_t plain_end(const std::uint8_t* in, std::size_t pos, std::size_t len) {
  for (; pos + 8 <= len; pos += 8) {
    std::uint64_t w;
    std::memcpy(&w, in + pos, 8);
    if (const std::uint64_t high = w & ~LOW7; high != 0) return pos + static_cast<std::size_t>(std::countr_zero(high)) / 8;
  }
  while (pos < len && in[pos] < 0x80) ++pos;
  return pos;
}

void XLATE_BLOCK() {
  const std::size_t len = hold_eof_run();
  const std::uint8_t* in = B.IN_BLOCK.data();
  std::uint8_t* out = B.OUT_BLOCK.data();
  // Locals: byte stores may alias anything, so the counts stay in registers.
  std::size_t pos = B.IN_POS, n = B.OUT_LEN;
  std::size_t plain = pos;  // the bytes from pos up to here are below 128
  const auto put = [&](char c) {
    if (c == 0 || c == 0x0A) return;
    out[n++] = static_cast<std::uint8_t>(c);
    if (n == BLOCK_SIZE) {
      B.OUT_LEN = static_cast<std::uint16_t>(n);
      write_out_block();
      n = 0;
    }
  };
  while (pos < len) {
    if (plain <= pos) plain = plain_end(in, pos, len);
    if (plain == pos || FOLD.need != 0) {
      // A byte above 127, or one after a character under way: folded alone.
      const std::uint8_t b = in[pos];
      if (ascii::breaks(FOLD, b)) {
        put(ascii::finish(FOLD));
        continue;
      }
      if (b >= 0x80) ascii::settle(FOLD, std::span(in + pos, B.IN_LEN - pos));  // the whole block tells
      put(ascii::fold_byte(FOLD, b));
      ++pos;
      continue;
    }
    const Step wide = drop_lf_wide(in + pos, plain - pos, out + n, BLOCK_SIZE - n);
    pos += wide.in;
    n += wide.out;
    if (pos == plain) continue;
    if (pos + 8 <= plain && n + 8 <= BLOCK_SIZE) {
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

// A character cut by the end of the text is "?".
void finish_character() { put_out(ascii::finish(FOLD)); }

void convert() { convert_blocks<XLATE_BLOCK, finish_character>(); }

}  // namespace
}  // namespace kelvaro::text

namespace kelvaro::textin {
const fw::Program PROGRAM{fw::ProgramId::TEXTIN, text::reset, text::convert,
                         text::text_closing};
}
