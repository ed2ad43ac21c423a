#include "text/text_bid.hpp"

#include "framework/ascii.hpp"

namespace kelvaro::text {
namespace {

namespace ascii = fw::ascii;

constexpr std::uint8_t CR = 0x0D, LF = 0x0A;

// Control codes that text holds: tab, form feed, the DOS end-of-file byte
// and escape (printer codes).
constexpr bool text_control(std::uint8_t c) { return c == 0x09 || c == 0x0C || c == 0x1A || c == 0x1B; }

}  // namespace

TextKind bid(std::span<const std::uint8_t> h) {
  std::size_t cr = 0, lf = 0, crlf = 0, high = 0, high_controls = 0, odd = 0, nul = 0, first_high = h.size();
  for (std::size_t k = 0; k < h.size(); ++k) {
    const std::uint8_t b = h[k], c = b & 0x7F;
    if (b >= 0x80 && high++ == 0) first_high = k;
    high_controls += b >= 0x80 && c < 0x20 && c != CR && c != LF && !text_control(c);
    if (c == CR) {
      if (k + 1 < h.size() && (h[k + 1] & 0x7F) == LF) {
        ++crlf;
        ++k;
      } else {
        ++cr;
      }
    } else if (c == LF) {
      ++lf;
    } else if (b == 0) {
      ++nul;
    } else if (b < 0x20 && !text_control(b)) {
      ++odd;
    }
  }
  // Above 127 a charset decides what a byte is; only text whose every
  // character carries bit 7 has control codes there, and few (code page
  // 437's letters are 80..9F).
  const bool utf8 = high > 0 && ascii::guess_charset(h.subspan(first_high)) == ascii::Charset::UTF8;
  const bool apple_high = high * 2 > h.size() && !utf8 && high_controls * 10 <= high;
  if (apple_high) odd += high_controls;
  // Old DOS text may use a few NULs as spacing; binary data has many, and
  // other control characters.
  if (odd * 100 > h.size() || nul * 10 > h.size() || (odd && h.size() < 100)) return TextKind::NOT_TEXT;
  if (cr > crlf + lf) return TextKind::APPLE_TEXT;
  if (crlf + lf > 0) return TextKind::DOS_TEXT;
  return apple_high ? TextKind::APPLE_TEXT : TextKind::DOS_TEXT;
}

bool dos_lines(std::span<const std::uint8_t> h) {
  std::size_t crlf = 0;
  for (std::size_t k = 0; k < h.size(); ++k) {
    if (h[k] >= 0x80) return false;
    if (h[k] != CR) continue;
    if (k + 1 >= h.size() || h[k + 1] != LF) return false;
    ++crlf;
  }
  return crlf > 0;
}

bool binary_data(std::span<const std::uint8_t> h) {
  std::size_t text = 0, control = 0;
  for (const std::uint8_t b : h) {
    const std::uint8_t c = b & 0x7F;
    if (c == 0) continue;
    if (c >= 0x20 || c == CR || c == LF || text_control(c)) ++text;
    else ++control;
  }
  return !h.empty() && (text == 0 || control * 10 > text);
}

}  // namespace kelvaro::text
