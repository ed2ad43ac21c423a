// TEXTIN: DOS ASCII text file to Apple text file.
//
//   textin INPUT OUTPUT /$SSSS:OOOO [/D[LOG]]
//
// Every line end becomes the Apple's lone CR: CR LF gives CR, an LF alone
// (the line end of Linux and macOS) gives CR, a CR alone stays. A
// character above 127 is brought to plain ASCII in the file's character set
// (UTF-8, code page 437 or Latin-1, told from the rest of the block that
// holds the first such byte). The DOS end-of-file byte 1Ah that ends the
// input (or a run of them, the padding of a last record) is no text and is
// dropped; elsewhere it is copied. Nothing is added at the start or the end.
#include "text/textin.hpp"

#include "framework/ascii.hpp"
#include "text/blocks.hpp"
#include "text/wide.hpp"

namespace kelvaro::text {
namespace {

namespace ascii = fw::ascii;

constexpr std::uint8_t DOS_EOF = 0x1A;
constexpr std::uint8_t CR = 0x0D;
constexpr std::uint8_t LF = 0x0A;

ascii::Folding FOLD;  // a character may go on into the next block
// End-of-file bytes that ended the last block: only the next block tells
// whether the input ends with them.
std::uint32_t held_eof;
// The last byte converted was a CR: an LF right after it is the rest of
// its line end.
bool after_cr;

void reset() {
  reset_blocks();
  fw::clear_storage(FOLD);
  held_eof = 0;
  after_cr = false;
}

void put_out(char c) {
  if (c == 0) return;
  B.OUT_BLOCK[B.OUT_LEN++] = static_cast<std::uint8_t>(c);
  if (B.OUT_LEN == BLOCK_SIZE) write_out_block();
}

// End-of-file bytes held are text after all: they end a character under way.
void put_held_eof() {
  if (held_eof == 0) return;
  put_out(ascii::finish(FOLD));
  for (; held_eof > 0; --held_eof) put_out(DOS_EOF);
  after_cr = false;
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
  bool cr = after_cr;
  const auto flush_if_full = [&] {
    if (n == BLOCK_SIZE) {
      B.OUT_LEN = static_cast<std::uint16_t>(n);
      write_out_block();
      n = 0;
    }
  };
  while (pos < len) {
    if (FOLD.need == 0) {
      // The wide path only where it gets going: text with letters above 127
      // would otherwise call it at every one of them for nothing.
      if (pos + 16 <= len && ((load8(in + pos) | load8(in + pos + 8)) & ~LOW7) == 0) {
        const Step wide = cr_lines_wide(in + pos, len - pos, out + n, BLOCK_SIZE - n, cr);
        if (wide.in) {
          pos += wide.in;
          n += wide.out;
          cr = in[pos - 1] == CR;
        }
      }
      if (pos + 8 <= len && n + 8 <= BLOCK_SIZE) {
        const std::uint64_t w = load8(in + pos);
        if ((w & ~LOW7) == 0) {
          // An LF after a CR goes, any other becomes a CR.
          const std::uint64_t crs = matches(w, CR), lfs = matches(w, LF);
          const std::uint64_t after = crs << 8 | (cr ? 0x80 : 0);
          const std::uint64_t drop = lfs & after;
          const std::uint64_t v = w ^ (((lfs & ~after) >> 7) * (LF ^ CR));
          if ((drop & (drop - 1)) == 0) {
            // No LF to drop, or one: the bytes above it move down one place.
            // Without a branch between the two, as text mixes them at random.
            const std::uint64_t keep = ((drop - 1) >> 7) | (0 - static_cast<std::uint64_t>(drop == 0));
            store8(out + n, (v & keep) | ((v >> 8) & ~keep));
            n += 8 - (drop != 0);
          } else {
            for (std::size_t k = 0; k < 8; ++k) {
              out[n] = static_cast<std::uint8_t>(v >> (8 * k));  // kept only when not dropped
              n += (drop >> (8 * k + 7) & 1) == 0;
            }
          }
          cr = (crs >> 63) != 0;
          pos += 8;
          flush_if_full();
          continue;
        }
      }
      if (pos == len) break;
    }
    const std::uint8_t b = in[pos];
    if (b < 0x80 && FOLD.need == 0) {
      // An LF after a CR goes, any other becomes a CR.
      out[n] = b == LF ? CR : b;
      n += b != LF || !cr;
      cr = b == CR;
      ++pos;
    } else {
      const ascii::Folded f = ascii::fold_next(FOLD, std::span(in + pos, B.IN_LEN - pos));  // the whole block tells
      if (f.c != 0) {
        out[n++] = static_cast<std::uint8_t>(f.c);
        cr = f.c == CR;
        if (f.then != 0) {
          flush_if_full();
          out[n++] = static_cast<std::uint8_t>(f.then);
        }
      }
      pos += f.took;
    }
    flush_if_full();
  }
  B.OUT_LEN = static_cast<std::uint16_t>(n);
  B.IN_POS = static_cast<std::uint16_t>(pos);
  after_cr = cr;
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
