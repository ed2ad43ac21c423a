// Characters above 127 brought down to plain ASCII, for the converters whose
// Apple side holds 7-bit text only. An accented Latin letter loses its accent
// (ñ gives n, É gives E), quotation marks and dashes become " ' and -, box
// drawing becomes + - |, shading and blocks #; a character without a plain
// form becomes "?". A letter that is two letters gives both (ß ss, æ ae,
// œ oe); a combining mark (the accent macOS writes after its letter) gives
// nothing, so the letter before it stands alone.
//
// The input may be UTF-8, code page 437 (DOS) or Latin-1. Which one is
// decided once per file, at its first byte above 127, from the text that
// starts there (as much as the caller holds; guess_charset): mostly
// well-formed UTF-8 sequences make it UTF-8 (so does a sample that is no
// more than the start of one); otherwise it is code page 437,
// unless no byte falls in 80..9F (Latin-1's unused controls, 437's accented
// letters) and Latin-1's small letters E0..FF outnumber 437's box drawing
// B0..DF. Until then nothing depends on it: ASCII is the same in all three.
//
// A fourth kind of text is told apart first: 7-bit text whose bit 7 marks
// the last character of a word, a soft return (8D 0A) or a soft space (A0),
// as WordStar writes it. Its high bytes are plain characters, all at word
// ends; there bit 7 is cleared (8Dh gives CR, 8Ah nothing).
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace kelvaro::fw::ascii {

enum class Charset : std::uint8_t { CP437, LATIN1, UTF8, HIGH_BIT };

Charset guess_charset(std::span<const std::uint8_t> sample);

// The folding of one input: its charset and a UTF-8 character under way.
// All zeros is a fresh folding whose charset is not yet settled.
struct Folding {
  bool settled;
  Charset charset;
  std::uint8_t need;  // continuation bytes still to come
  std::uint8_t len;   // bytes of the character under way
  std::uint32_t code;
};

// The charset settled from `ahead`, as guess_charset tells it.
void settle_from(Folding& f, std::span<const std::uint8_t> ahead);

// Settles the charset, if not yet done, from `ahead`: the input from its
// first byte above 127 on. Call it before folding such a byte.
inline void settle(Folding& f, std::span<const std::uint8_t> ahead) {
  if (!f.settled) settle_from(f, ahead);
}

// Whether b cannot continue the character under way: the caller then takes
// finish() for that character and feeds b afresh.
constexpr bool breaks(const Folding& f, std::uint8_t b) { return f.need != 0 && (b & 0xC0) != 0x80; }

// The plain forms of bytes 80..FF in the single-byte charsets.
extern const std::array<char, 128> CP437_FORMS;
extern const std::array<char, 128> LATIN1_FORMS;
extern const std::array<char, 128> HIGH_BIT_FORMS;
// fold_byte for a UTF-8 byte.
char fold_utf8(Folding& f, std::uint8_t b);

// Folds byte b, above 127 and never one that breaks(): the character, or 0
// while a UTF-8 character is under way or for a character that shows nothing
// (a byte-order mark). A byte below 128 is its own character and needs no
// folding (it comes back as it is, a NUL too).
// Inline, as text folds per byte: a single-byte charset is one look-up.
inline char fold_byte(Folding& f, std::uint8_t b) {
  if (f.need == 0) {
    if (b < 0x80) return static_cast<char>(b);
    if (f.charset == Charset::CP437) return CP437_FORMS[b - 0x80];
    if (f.charset == Charset::LATIN1) return LATIN1_FORMS[b - 0x80];
    if (f.charset == Charset::HIGH_BIT) return HIGH_BIT_FORMS[b - 0x80];
  }
  return fold_utf8(f, b);
}

// Ends the character under way, if any: "?" for it, else 0.
char finish(Folding& f);

// The ASCII form of a Unicode code point, 0 for one that shows nothing.
// For a letter that is two, its first.
char fold_code(std::uint32_t code);
// The second letter of a code point that folds to two, else 0.
char second_of_code(std::uint32_t code);
// The second letter of the character that byte b has just ended (fold_byte
// gave its first), else 0.
char second_letter(const Folding& f, std::uint8_t b);

// One step of folding `ahead`, the input from the byte to fold on (never
// empty): the character it gives (0 for none) and whether that byte was
// taken. A byte that breaks the character under way is not: the "?" of that
// character comes first, and the byte is fed again. `then` is the second
// letter of a character that folds to two (ß: c 's', then 's'), else 0.
struct Folded {
  char c;
  bool took;
  char then = 0;
};
inline Folded fold_next(Folding& f, std::span<const std::uint8_t> ahead) {
  const std::uint8_t b = ahead[0];
  if (breaks(f, b)) return {finish(f), false};
  if (b >= 0x80) settle(f, ahead);
  const char c = fold_byte(f, b);
  // Only s, a, o and i begin a character of two letters.
  const char l = static_cast<char>(c | 0x20);
  return {c, true, b >= 0x80 && (l == 's' || l == 'a' || l == 'o' || l == 'i') ? second_letter(f, b) : '\0'};
}

constexpr char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace kelvaro::fw::ascii
