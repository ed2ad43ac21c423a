// The folding tables: code page 437's upper half, Unicode's Latin-1 and
// Latin Extended-A blocks, and the few other blocks that have plain forms.
#include "framework/ascii.hpp"

#include <string_view>

namespace kelvaro::fw::ascii {
namespace {

// Code page 437, bytes 80..FF.
constexpr std::string_view CP437_HIGH =
    "CueaaaaceeeiiiAA"     // 80 Ç ü é â ä à å ç ê ë è ï î ì Ä Å
    "EaAooouuyOUc?Y?f"     // 90 É æ Æ ô ö ò û ù ÿ Ö Ü ¢ £ ¥ ₧ ƒ
    "aiounNao?--?" "?!\"\""  // A0 á í ó ú ñ Ñ ª º ¿ ⌐ ¬ ½ ¼ ¡ « »
    "###|++++++|+++++"     // B0 shades, │ ┤ ... ║ ╗ ╝ ╜ ╛ ┐
    "++++-++++++++-++"     // C0 └ ┴ ┬ ├ ─ ┼ ... ═ ╬ ╧
    "+++++++++++#####"     // D0 ╨ ... ┘ ┌ █ ▄ ▌ ▐ ▀
    "?s????u?????????"     // E0 α ß Γ π Σ σ µ τ Φ Θ Ω δ ∞ φ ε ∩
    "=?><?" "?/~?..?n2# ";  // F0 ≡ ± ≥ ≤ ⌠ ⌡ ÷ ≈ ° ∙ · √ ⁿ ² ■ and a hard space
static_assert(CP437_HIGH.size() == 128);

// U+00A0..U+00FF, which are also Latin-1's bytes A0..FF.
constexpr std::string_view LATIN1_HIGH =
    " !c??Y|?\"?a\"--?-"   // A0 hard space ¡ ¢ £ ¤ ¥ ¦ § ¨ © ª « ¬ soft hyphen ® ¯
    "??23'u?.,1o\"????"    // B0 ° ± ² ³ ´ µ ¶ · ¸ ¹ º » ¼ ½ ¾ ¿
    "AAAAAAACEEEEIIII"     // C0
    "DNOOOOOxOUUUUY?s"     // D0 Ð Ñ ... × Ø ... Ý Þ ß
    "aaaaaaaceeeeiiii"     // E0
    "dnooooo/ouuuuy?y";    // F0 ð ñ ... ÷ ø ... ý þ ÿ
static_assert(LATIN1_HIGH.size() == 96);

// U+0100..U+017F, in pairs of capital and small letter.
constexpr std::string_view LATIN_EXT_A =
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIiIiJjKkkLlLlLlLlLlNnNnNnnNnOoOoOoOoRrRrRrSsSsSsSs"
    "TtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";
static_assert(LATIN_EXT_A.size() == 128);

// Box drawing U+2500..U+257F: the lines, the diagonals, and + for the
// corners and joins.
constexpr std::string_view BOX_DRAWING =
    "--||--||--||++++"  // 2500
    "++++++++++++++++"  // 2510
    "++++++++++++++++"  // 2520
    "++++++++++++++++"  // 2530
    "++++++++++++--||"  // 2540
    "-|++++++++++++++"  // 2550
    "++++++++++++++++"  // 2560
    "+/\\X-|-|-|-|-|-|";  // 2570
static_assert(BOX_DRAWING.size() == 128);

// Combining marks: the accents that follow their letter.
constexpr bool combining(std::uint32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
         (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F);
}

// General punctuation and the mathematical signs with a plain form.
char fold_other(std::uint32_t c) {
  if (c <= 0x200A || c == 0x202F) return ' ';  // the spaces of U+2000..
  if (c <= 0x200F || c == 0x2060 || c == 0xFEFF) return 0;  // zero-width marks, byte-order mark
  if (c <= 0x2015 || c == 0x2212) return '-';
  switch (c) {
    case 0x2016: return '|';
    case 0x2018: case 0x2019: case 0x201A: case 0x201B: case 0x2032: case 0x2039: case 0x203A: return '\'';
    case 0x201C: case 0x201D: case 0x201E: case 0x201F: case 0x2033: return '"';
    case 0x2022: return '*';
    case 0x2024: case 0x2026: case 0x2027: case 0x2219: return '.';
    case 0x2044: case 0x2215: return '/';
    case 0x2248: return '~';
    case 0x2261: return '=';
    case 0x2264: return '<';
    case 0x2265: return '>';
    case 0x207F: return 'n';
    case 0x2310: return '-';
    default: return '?';
  }
}

// The smallest code point of a UTF-8 character of each length: a smaller
// one in as many bytes is malformed.
constexpr std::uint32_t least_code(std::uint8_t len) {
  return len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
}

bool well_formed(const Folding& f) {
  return f.code >= least_code(f.len) && f.code <= 0x10FFFF && (f.code < 0xD800 || f.code > 0xDFFF);
}

// Starts a UTF-8 character with lead byte b; false for a byte that leads none.
bool start(Folding& f, std::uint8_t b) {
  if (b >= 0xC2 && b <= 0xDF) f.len = 2, f.code = b & 0x1Fu;
  else if (b >= 0xE0 && b <= 0xEF) f.len = 3, f.code = b & 0x0Fu;
  else if (b >= 0xF0 && b <= 0xF4) f.len = 4, f.code = b & 0x07u;
  else return false;
  f.need = static_cast<std::uint8_t>(f.len - 1);
  return true;
}

// Bytes 80..FF of a single-byte charset through `form`.
constexpr std::array<char, 128> forms_of(char (*form)(std::uint8_t)) {
  std::array<char, 128> t{};
  for (std::size_t b = 0; b < t.size(); ++b) t[b] = form(static_cast<std::uint8_t>(0x80 + b));
  return t;
}

}  // namespace

char fold_code(std::uint32_t c) {
  if (c < 0x80) return static_cast<char>(c);
  if (c < 0xA0) return '?';
  if (c < 0x100) return LATIN1_HIGH[c - 0xA0];
  if (c < 0x180) return LATIN_EXT_A[c - 0x100];
  if (c == 0x0192) return 'f';
  if (combining(c)) return 0;
  if (c == 0x1E9E) return 'S';  // capital sharp s
  if (c >= 0x2500 && c < 0x2580) return BOX_DRAWING[c - 0x2500];
  if (c >= 0x2580 && c <= 0x25A0) return '#';
  if (c >= 0x2000 && c < 0x2300) return fold_other(c);
  if (c == 0xFEFF) return 0;
  return '?';
}

const std::array<char, 128> CP437_FORMS = forms_of([](std::uint8_t b) { return CP437_HIGH[b - 0x80u]; });
const std::array<char, 128> LATIN1_FORMS =
    forms_of([](std::uint8_t b) { return b < 0xA0 ? '?' : LATIN1_HIGH[b - 0xA0u]; });
// Bit 7 cleared; a soft line feed (8Ah) shows nothing.
const std::array<char, 128> HIGH_BIT_FORMS =
    forms_of([](std::uint8_t b) { return b == 0x8A ? '\0' : static_cast<char>(b & 0x7F); });

char second_of_code(std::uint32_t c) {
  switch (c) {
    case 0x00DF: return 's';  // ß
    case 0x1E9E: return 'S';
    case 0x00E6: case 0x0153: return 'e';  // æ œ
    case 0x00C6: case 0x0152: return 'E';  // Æ Œ
    case 0x0133: return 'j';  // ĳ
    case 0x0132: return 'J';
    default: return 0;
  }
}

char second_letter(const Folding& f, std::uint8_t b) {
  switch (f.charset) {
    case Charset::CP437:
      return b == 0xE1 ? 's' : b == 0x91 ? 'e' : b == 0x92 ? 'E' : '\0';
    case Charset::LATIN1:
      return b == 0xDF ? 's' : b == 0xE6 ? 'e' : b == 0xC6 ? 'E' : '\0';
    case Charset::UTF8:
      // f.code holds the character just ended, when it ended well.
      return f.need == 0 && (b & 0xC0) == 0x80 ? second_of_code(f.code) : '\0';
    case Charset::HIGH_BIT:
      return 0;
  }
  return 0;
}

char fold_utf8(Folding& f, std::uint8_t b) {
  if (f.need != 0) {  // a continuation byte, as breaks() has ruled
    f.code = f.code << 6 | (b & 0x3Fu);
    if (--f.need != 0) return 0;
    return well_formed(f) ? fold_code(f.code) : '?';
  }
  return start(f, b) ? 0 : '?';
}

char finish(Folding& f) {
  if (f.need == 0) return 0;
  f.need = 0;
  return '?';
}

namespace {

constexpr bool ascii_letter(std::uint8_t b) { return ((b | 0x20) >= 'a' && (b | 0x20) <= 'z') || (b >= '0' && b <= '9'); }

// Whether the sample is 7-bit text with WordStar's marks: every high byte a
// plain character at a word's end (never followed by a letter) or a soft
// return or space, and enough of them that code-page text would hardly
// show as much: a soft return, or three marked word ends that are at least
// half of the words.
bool high_bit_text(std::span<const std::uint8_t> s) {
  unsigned marked = 0, plain = 0, soft = 0;
  for (std::size_t k = 0; k < s.size(); ++k) {
    const std::uint8_t b = s[k], next = k + 1 < s.size() ? s[k + 1] : 0x20;
    if (b < 0x80) {
      if (ascii_letter(b) && !ascii_letter(next & 0x7F) && (next < 0x80 || next == 0x8D || next == 0xA0)) ++plain;
      continue;
    }
    if (b == 0x8D) {
      soft += next == 0x0A;
      continue;
    }
    if (b == 0x8A || b == 0xA0) continue;
    const std::uint8_t c = b & 0x7F;
    if (c <= 0x20 || c == 0x7F) return false;  // code-page letters (437's 80..9F): no WordStar mark
    if (ascii_letter(next) || (next >= 0x80 && next != 0x8D && next != 0xA0 && next != 0x8A)) return false;
    ++marked;
  }
  return marked > 0 && (soft > 0 || (marked >= 3 && marked >= plain));
}

}  // namespace

void settle_from(Folding& f, std::span<const std::uint8_t> ahead) {
  f.settled = true;
  f.charset = guess_charset(ahead);
}

Charset guess_charset(std::span<const std::uint8_t> sample) {
  unsigned good = 0, bad = 0, c1 = 0, box = 0, small = 0;
  Folding f{true, Charset::UTF8, 0, 0, 0};
  for (const std::uint8_t b : sample) {
    if (b >= 0x80) {
      if (b < 0xA0) ++c1;
      else if (b >= 0xB0 && b < 0xE0) ++box;
      else if (b >= 0xE0) ++small;
    }
    if (breaks(f, b)) {
      f.need = 0;
      ++bad;
    }
    if (f.need != 0) {
      f.code = f.code << 6 | (b & 0x3Fu);
      if (--f.need == 0) ++(well_formed(f) ? good : bad);
    } else if (b >= 0x80 && !start(f, b)) {
      ++bad;
    }
  }
  // A character cut by the end of the sample decides only when nothing else
  // does: a reader of blocks may see no more of the text than its start.
  if (good > bad || (good == 0 && bad == 0 && f.need != 0)) return Charset::UTF8;
  if (high_bit_text(sample)) return Charset::HIGH_BIT;
  if (c1 == 0 && small > box) return Charset::LATIN1;
  return Charset::CP437;
}

}  // namespace kelvaro::fw::ascii
