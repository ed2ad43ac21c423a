// Characters above 127 folded to plain ASCII: which character set a file's
// start shows, and what each character becomes.
#include "framework/ascii.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <span>
#include <string>

namespace {

namespace ascii = kelvaro::fw::ascii;
using ascii::Charset;
using std::string;

std::span<const std::uint8_t> bytes_of(const string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The whole input folded as the converters fold it, a byte at a time.
string fold_all(const string& in) {
  ascii::Folding f{};
  string out;
  for (std::size_t k = 0; k < in.size();) {
    const ascii::Folded s = ascii::fold_next(f, bytes_of(in).subspan(k));
    if (s.c != 0) out += s.c;
    if (s.then != 0) out += s.then;
    k += s.took;
  }
  if (const char c = ascii::finish(f); c != 0) out += c;
  return out;
}

struct FoldCase {
  const char* what;
  string in;
  Charset charset;
  string out;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// struct's raw bytes.
void PrintTo(const FoldCase& c, std::ostream* os) { *os << c.what; }

class Folding : public testing::TestWithParam<FoldCase> {};

TEST_P(Folding, CharsetAndCharacters) {
  const FoldCase& c = GetParam();
  EXPECT_EQ(ascii::guess_charset(bytes_of(c.in)), c.charset) << c.what;
  EXPECT_EQ(fold_all(c.in), c.out) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Folding,
    testing::Values(
        FoldCase{"plain ASCII", "Smith, 12.50\r\n", Charset::CP437, "Smith, 12.50\r\n"},
        FoldCase{"UTF-8 letters", "Do\xC3\xB1" "a Ana, \xC3\x89" "cole, \xC5\x81\xC3\xB3" "d\xC5\xBA",
                 Charset::UTF8, "Dona Ana, Ecole, Lodz"},
        FoldCase{"UTF-8 quotes and dashes",
                 "\xC2\xAB" "oui\xC2\xBB \xE2\x80\x93 \xE2\x80\x9Cyes\xE2\x80\x9D \xE2\x80\x98no\xE2\x80\x99",
                 Charset::UTF8, "\"oui\" - \"yes\" 'no'"},
        FoldCase{"UTF-8 box drawing and blocks",
                 "\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90\xE2\x94\x82\xE2\x95\x90\xE2\x95\x91\xE2\x96\x88",
                 Charset::UTF8, "+-+|-|#"},
        FoldCase{"a byte-order mark shows nothing", "\xEF\xBB\xBF" "a\xC3\xA9", Charset::UTF8, "ae"},
        FoldCase{"characters without a plain form", "\xE6\x97\xA5\xE6\x9C\xAC \xE2\x82\xAC", Charset::UTF8,
                 "?? ?"},
        FoldCase{"a cut character and a malformed one are one ? each",
                 "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9 \xC3y \xE0\x80\xAF \xED\xA0\x80", Charset::UTF8,
                 "eeee ?y ? ?"},
        FoldCase{"a character cut by the end", "\xC3\xA9\xC3\xA9\xE2\x94", Charset::UTF8, "ee?"},
        FoldCase{"nothing but the start of a UTF-8 character", "ab\xE2\x94", Charset::UTF8, "ab?"},
        FoldCase{"a cut start among 437 bytes counts for nothing", "\x82\x82\xC3", Charset::CP437, "ee+"},
        FoldCase{"code page 437 letters", "\x82t\x82 \x81" "ber Ni\xA4o \x9A", Charset::CP437, "ete uber Nino U"},
        FoldCase{"code page 437 boxes", "\xDA\xC4\xBF\r\n\xB3 \xB3\r\n\xC0\xCD\xD9 \xB0\xDB", Charset::CP437,
                 "+-+\r\n| |\r\n+-+ ##"},
        FoldCase{"Latin-1", "Espa\xF1" "a, d\xE9j\xE0 vu, \xABoui\xBB, \xC9t\xE9", Charset::LATIN1,
                 "Espana, deja vu, \"oui\", Ete"},
        FoldCase{"a lone UTF-8 pair among 437 bytes stays 437", "\x82t\x82 \xC3\xA9 \x81", Charset::CP437,
                 "ete +- u"},
        FoldCase{"two letters for one", "\xC3\x9F\xC3\xA6\xC5\x93\xC3\x86\xC5\x92\xE1\xBA\x9E\xC4\xB3", Charset::UTF8,
                 "ssaeoeAEOESSij"},
        FoldCase{"combining marks", "Zu\xCC\x88rich a\xCC\x81\xCC\xA7 \xE2\x83\x97", Charset::UTF8, "Zurich a "},
        FoldCase{"the euro and its word", "\xE2\x82\xACuro", Charset::UTF8, "?uro"},
        FoldCase{"WordStar's word ends and soft return", "jumpe\xE4 ove\xF2 the lazy do\xE7.\x8D\x0A",
                 Charset::HIGH_BIT, "jumped over the lazy dog.\r\n"},
        FoldCase{"WordStar's word ends alone, most words marked", "on\xE5 tw\xEF thre\xE5 four",
                 Charset::HIGH_BIT, "one two three four"},
        FoldCase{"Latin-1 letters at a few word ends are no WordStar", "Caf\xE9 au lait, et th\xE9.",
                 Charset::LATIN1, "Cafe au lait, et the."},
        FoldCase{"Latin-1 letters inside words are no WordStar", "d\xE9j\xE0 \xE9t\xE9 \xE0 c\xF4t\xE9 pass\xE9",
                 Charset::LATIN1, "deja ete a cote passe"},
        FoldCase{"code page 437 letters at word ends are no WordStar", "Caf\x82 \x82t\x82 pass\x82\r\n",
                 Charset::CP437, "Cafe ete passe\r\n"}),
    [](const testing::TestParamInfo<FoldCase>& i) { return "case" + std::to_string(i.index); });

TEST(Folding, EveryByteGivesOneCharacterOfPlainAscii) {
  // UTF8 is left out because there a byte above 0x7F is never a character by itself.
  for (const Charset cs : {Charset::CP437, Charset::LATIN1}) {
    // b is wider than a byte, which would wrap from 0xFF to 0 and never end the loop.
    for (unsigned b = 0x80; b <= 0xFF; ++b) {
      ascii::Folding f{true, cs, 0, 0, 0};
      const char c = ascii::fold_byte(f, static_cast<std::uint8_t>(b));
      // The bounds leave out 0, so a byte that gives no character fails too.
      EXPECT_TRUE(c >= 0x20 && c < 0x7F) << static_cast<int>(cs) << " byte " << b;
    }
  }
}

TEST(Folding, UpperCase) {
  EXPECT_EQ(ascii::upper('a'), 'A');
  EXPECT_EQ(ascii::upper('z'), 'Z');
  EXPECT_EQ(ascii::upper('A'), 'A');
  // In ASCII '{' follows 'z' and '`' precedes 'a', so these two catch a range that is one too
  // wide.
  EXPECT_EQ(ascii::upper('{'), '{');
  EXPECT_EQ(ascii::upper('`'), '`');
}

}  // namespace
