// TEXTOUT: Apple text file to DOS ASCII text file.
//
//   textout INPUT OUTPUT /$SSSS:OOOO [/D[LOG]]
//
// Every byte loses its top bit and every CR (0Dh or 8Dh) gains an LF after
// it, unless an LF (0Ah or 8Ah) follows it already: then that LF ends the
// line, and a text whose lines end in CR LF keeps them as they are. Any
// other LF is copied.
//
// NULs (00h or 80h) that pad records are dropped, which no DOS editor
// opens. A random-access text file is a row of fixed-length records, each
// its text followed by NULs; ProDOS keeps the record length in the aux type,
// which an input name ending in #04LLLL carries (LLLL the aux type in
// hexadecimal). With it, the NULs after each record's last character are
// dropped and every record ends with a line end: its own, or CR LF added (an
// empty record is an empty line). Without it, the NULs that start a line
// (at the start of the file or after a CR or LF) are taken for padding: the
// records such a file holds end with a CR. NULs after a character of the
// same line or record are copied.
#include "text/textout.hpp"

#include <algorithm>

#include "framework/digits.hpp"
#include "text/blocks.hpp"
#include "text/wide.hpp"

namespace kelvaro::text {
namespace {

constexpr std::uint8_t CR = 0x0D;
constexpr std::uint8_t LF = 0x0A;

struct Records {
  std::uint16_t LENGTH;  // from the input name; 0: not known
  std::uint16_t LEFT;    // bytes of the current record still to come
  std::uint16_t NULS;    // NULs seen since the record's last character
  bool HAS_TEXT;         // the current record holds a character
  bool LINE_OPEN;        // something was written since the last LF
  bool AFTER_CR;         // the last byte taken was a CR, whose LF is written
};
Records R;

// The aux type of a name ending in #04 and four hexadecimal digits, else 0.
std::uint16_t record_length(std::string_view name) {
  constexpr std::size_t SUFFIX = 7;
  if (name.size() < SUFFIX || name.substr(name.size() - SUFFIX, 3) != "#04") return 0;
  unsigned aux = 0;
  for (const char c : name.substr(name.size() - 4)) {
    const int d = fw::hex_digit(c);
    if (d < 0) return 0;
    aux = aux * 16 + static_cast<unsigned>(d);
  }
  return static_cast<std::uint16_t>(aux);
}

void reset() {
  reset_blocks();
  R = Records{};
}

// One byte into the output block at n; a CR gains its LF, and a CR that
// fills the block is written with it, its LF starting the next.
void put(std::size_t& n, std::uint8_t c) {
  B.OUT_BLOCK[n++] = c;
  R.LINE_OPEN = c != LF;
  if (n == BLOCK_SIZE) {
    B.OUT_LEN = BLOCK_SIZE;
    write_out_block();
    n = 0;
  }
  if (c == CR) put(n, LF);
}

// Every record ends with a line end; an empty one is an empty line.
void end_record(std::size_t& n) {
  if (R.LINE_OPEN || !R.HAS_TEXT) put(n, CR);
  R.LEFT = R.LENGTH;
  R.NULS = 0;
  R.HAS_TEXT = false;
}

void XLATE_BLOCK() {
  const std::uint8_t* in = B.IN_BLOCK.data();
  std::uint8_t* out = B.OUT_BLOCK.data();
  // Locals: byte stores may alias anything, so the counts stay in registers.
  std::size_t pos = B.IN_POS, n = B.OUT_LEN;
  const std::size_t len = B.IN_LEN;
  // Bytes the word and wide paths took: characters, no NUL among them.
  const auto took_text = [&](std::size_t count) {
    pos += count;
    R.HAS_TEXT = true;
    R.LINE_OPEN = out[n - 1] != LF;
    if (R.LENGTH) R.LEFT = static_cast<std::uint16_t>(R.LEFT - count);
  };
  while (pos < len) {
    // The fast paths take characters only, within the current record.
    const std::size_t stop = R.LENGTH ? std::min(len, pos + R.LEFT) : len;
    if (R.NULS == 0) {
      const Step wide = add_lf_wide(in + pos, stop - pos, out + n, BLOCK_SIZE - n, R.AFTER_CR);
      if (wide.in) {
        n += wide.out;
        took_text(wide.in);
        R.AFTER_CR = (in[pos - 1] & 0x7F) == CR;
      }
    }
    if (pos < stop) {
      // A word grows by at most eight bytes; near the end of the block the
      // bytes go one by one so that a CR can fill it exactly.
      const bool word = pos + 8 <= stop && n + 16 <= BLOCK_SIZE && R.NULS == 0;
      const std::uint64_t w = word ? load7(in + pos) : 0;
      const std::uint64_t cr = matches(w, CR);
      const bool cr_lf = ((cr << 8 | (R.AFTER_CR ? 0x80 : 0)) & matches(w, LF)) != 0;
      if (word && matches(w, 0) == 0 && (cr & (cr - 1)) == 0 && !cr_lf) {
        // No CR, or one at byte k: its LF goes in after it and the bytes
        // above move up one place, the top one into a ninth byte.
        const std::uint64_t keep = (cr << 1) - 1;  // bytes 0..k, or all
        store8(out + n, (w & keep) | ((cr << 1) * LF) | ((w & ~keep) << 8));
        out[n + 8] = (cr >> 63) ? LF : static_cast<std::uint8_t>(w >> 56);
        n += 8 + (cr != 0);
        took_text(8);
        R.AFTER_CR = (cr >> 63) != 0;
        if (n == BLOCK_SIZE) {
          B.OUT_LEN = BLOCK_SIZE;
          write_out_block();
          n = 0;
        }
      } else {
        const auto c = static_cast<std::uint8_t>(in[pos++] & 0x7F);
        const bool after_cr = R.AFTER_CR;
        R.AFTER_CR = c == CR;
        if (c == LF && after_cr) {
          R.HAS_TEXT = true;  // the CR's LF, written with it
        } else if (c != 0) {
          for (; R.NULS > 0; --R.NULS) put(n, 0);  // NULs between characters stay
          put(n, c);
          R.HAS_TEXT = true;
        } else if (R.LENGTH) {
          ++R.NULS;
        } else if (R.LINE_OPEN) {
          put(n, 0);
        }
        if (R.LENGTH) --R.LEFT;
      }
    }
    if (R.LENGTH && R.LEFT == 0) end_record(n);
  }
  B.OUT_LEN = static_cast<std::uint16_t>(n);
  B.IN_POS = static_cast<std::uint16_t>(pos);
}

// A last record cut short by the end of the file ends like a whole one.
void end_of_records() {
  if (R.LENGTH == 0 || R.LEFT == R.LENGTH) return;
  std::size_t n = B.OUT_LEN;
  end_record(n);
  B.OUT_LEN = static_cast<std::uint16_t>(n);
}

void convert_records() {
  R.LENGTH = record_length(fw::name_view(fw::IN_NAME));
  R.LEFT = R.LENGTH;
  if (R.LENGTH) fw::log_fmt("#CRandom-access text, records of #W bytes.", R.LENGTH);
  convert_blocks<XLATE_BLOCK, end_of_records>();
}

}  // namespace
}  // namespace kelvaro::text

namespace kelvaro::textout {
const fw::Program PROGRAM{fw::ProgramId::TEXTOUT, text::reset, text::convert_records,
                         text::text_closing};
}
