// PLAINOUT: AppleWorks word processor in, generic text out, and the record
// walk it shares with WORDSOUT. Inputs are built record by record; the
// expected text is worked out from the format's rules.
#include "words/plainout.hpp"
#include "words/wordsout.hpp"
#include "tests/awpkit.hpp"
#include "tests/testkit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

namespace tk = kelvaro::testkit;
using tk::awp_cmd;
using tk::awp_header;
using tk::awp_line;
using tk::bytes;
using std::string;

string plain(const string& records, const string& header = awp_header()) {
  const tk::Conversion c = tk::convert(kelvaro::plainout::PROGRAM, header + records);
  EXPECT_EQ(c.run.exit_code, 0);
  EXPECT_EQ(c.msgs, "");
  return c.out;
}

string spaces(std::size_t n) { return string(n, ' '); }
string twenty() { return "abcdefghijklmnopqrst"; }

struct Case {
  const char* what;
  string records;
  string text;
};

TEST(PlainOut, RecordsBecomeLinesOfText) {
  const std::vector<Case> cases{
      {"one paragraph", awp_line("Hello world"), "Hello world\r\n"},
      {"wrapped lines run on", awp_line("Hello ", false) + awp_line("world"), "Hello world\r\n"},
      {"carriage-return line", awp_line("a") + awp_cmd(0xD0, 7) + awp_line("b"), "a\r\n\r\nb\r\n"},
      {"skip lines", awp_cmd(0xEE, 3), "\r\n\r\n\r\n"},
      {"skip no lines", awp_cmd(0xEE, 0), ""},
      {"indent byte not read", awp_line("x", true, 30), "x\r\n"},
      {"line of no text, flag set", awp_line("") + bytes({2, 0, 0, 0}), ""},
      {"style and unknown codes dropped",
       awp_line(bytes({1}) + "B" + bytes({2, 3}) + "u" + bytes({4, 5}) + "d" + bytes({6, 7}) + "U" +
                bytes({8, 0x0C, 0x1F})),
       "BudU\r\n"},
      // What prints only on paper shows where it prints.
      {"page number, date and time are placeholders",
       awp_line("p. " + bytes({9}) + ", date is " + bytes({0x0E}) + ", time " + bytes({0x0F}) + "."),
       "p. [Page], date is [Date], time [Time].\r\n"},
      {"a line of placeholders alone is whole", awp_line(string(127, '\x0E'), false),
       [] {
         string s;
         for (int i = 0; i < 127; ++i) s += "[Date]";
         return s;
       }()},
      // 80..9F are inverse @, A-Z, [, \, ], ^, _ (never special codes); the
      // other inverse and MouseText bytes lose bit 7.
      {"inverse characters are the characters they show",
       awp_line(bytes({0x89, 0xEE, 0x80, 0x9F, 0x8D, 0x81, 0xC1, 0xA0, 0x7F, 0xE2})), "In@_MAA \x7F" "b\r\n"},
      {"tab, tab fill and sticky space are a space each",
       awp_line("a" + bytes({0x16, 0x17, 0x17}) + "b" + bytes({0x0B}) + "c"), "a   b c\r\n"},
      {"unknown commands and the indent command ignored",
       awp_cmd(0xDE, 5) + awp_cmd(0xE9) + awp_cmd(0xEC) + awp_cmd(0xF3, 4) + awp_line("t"), "t\r\n"},
      {"records after the end marker", awp_line("a") + awp_cmd(0xFF, 0xFF) + awp_line("b"), "a\r\nb\r\n"},
      // The length byte of an 80-byte paragraph end is D0: a carriage-return
      // command, after which the text is read as units ('x' 'x' counts 120).
      {"80-byte paragraph end reads as a command",
       bytes({82, 0, 0, 0xD0}) + string(80, 'x'), "\r\n" + string(78, 'x')},
  };
  for (const Case& c : cases) EXPECT_EQ(plain(c.records), c.text) << c.what;
}

TEST(PlainOut, CentringSitsBetweenTheMarginColumns) {
  const string on = awp_cmd(0xE1);
  const std::vector<Case> cases{
      // L 10, R 69: mid 39, start 39 - 10 = 29, 19 spaces.
      {"20 bytes, start values", on + awp_line(twenty()), spaces(19) + twenty() + "\r\n"},
      {"special codes count", on + awp_line(bytes({1}) + twenty().substr(1)),
       spaces(19) + twenty().substr(1) + "\r\n"},
      {"wrapped lines too", on + awp_line(twenty() + " ", false) + awp_line(twenty()),
       spaces(19) + twenty() + " " + spaces(19) + twenty() + "\r\n"},
      // count / 2 beyond mid - L: start falls below L, or wraps above R.
      {"start below L", on + awp_line(string(70, 'w')), string(70, 'w') + "\r\n"},
      {"start wraps above R", on + awp_line(string(100, 'w'), false), string(100, 'w')},
      {"one column to spare", on + awp_line(string(56, 'w')), spaces(1) + string(56, 'w') + "\r\n"},
      {"ended by justified", on + awp_cmd(0xDF) + awp_line("x"), "x\r\n"},
      {"ended by unjustified", on + awp_cmd(0xE0) + awp_line("x"), "x\r\n"},
      // Left margin 20 tenths: L 20, mid 44, start 39.
      {"left margin", awp_cmd(0xD9, 20) + on + awp_line("0123456789"), spaces(19) + "0123456789\r\n"},
      // Right margin 20: R 59, mid 34, start 29.
      {"right margin", awp_cmd(0xDA, 20) + on + awp_line("0123456789"), spaces(19) + "0123456789\r\n"},
      // Platen 100: R 89, mid 49, start 44.
      {"platen width", awp_cmd(0xD8, 100) + on + awp_line("0123456789"), spaces(34) + "0123456789\r\n"},
      // 12 per inch: L 12, R 83, mid 47, start 42.
      {"characters per inch", awp_cmd(0xDB, 12) + on + awp_line("0123456789"), spaces(30) + "0123456789\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(plain(c.records), c.text) << c.what;
}

TEST(PlainOut, FlushRightLinesEndAtTheRightMarginColumn) {
  const string right = awp_cmd(0xD7);
  const std::vector<Case> cases{
      // L 10, R 69: 21 characters start at column 70 - 21 = 49.
      {"start values", right + awp_line("Right justified text."), spaces(39) + "Right justified text.\r\n"},
      {"special codes take no column", right + awp_line(bytes({1}) + "ab" + bytes({2})), spaces(58) + "ab\r\n"},
      {"one column to spare", right + awp_line(string(59, 'w')), spaces(1) + string(59, 'w') + "\r\n"},
      {"too wide starts at L", right + awp_line(string(61, 'w')), string(61, 'w') + "\r\n"},
      {"far too wide starts at L", right + awp_line(string(100, 'w'), false), string(100, 'w')},
      {"codes alone get no spaces", right + awp_line(bytes({1, 2})), "\r\n"},
      {"a placeholder takes the columns it writes", right + awp_line("p" + bytes({9})), spaces(53) + "p[Page]\r\n"},
      {"ends centring", awp_cmd(0xE1) + right + awp_line("ab"), spaces(58) + "ab\r\n"},
      {"ended by centring", right + awp_cmd(0xE1) + awp_line(twenty()), spaces(19) + twenty() + "\r\n"},
      {"ended by justified", right + awp_cmd(0xDF) + awp_line("x"), "x\r\n"},
      {"ended by unjustified", right + awp_cmd(0xE0) + awp_line("x"), "x\r\n"},
      // Right margin 20: R 59.
      {"right margin", awp_cmd(0xDA, 20) + right + awp_line("0123456789"), spaces(40) + "0123456789\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(plain(c.records), c.text) << c.what;
}

TEST(PlainOut, CentredLineBeyondColumn127KeepsItsTextWhole) {
  // Left margin 1, right margin at the platen's edge: L 1, R 255 (0 - 1),
  // mid 0, start 246. 245 spaces, 79 characters and the line end cannot
  // share 256 bytes: the spaces give way.
  const string text(79, 'z');
  const string out = plain(awp_cmd(0xD9, 1) + awp_cmd(0xDA, 80) + awp_cmd(0xE1) + awp_line(text));
  EXPECT_EQ(out, spaces(256 - 2 - 79) + text + "\r\n");
  const string wrapped(127, 'z');
  EXPECT_EQ(plain(awp_cmd(0xD9, 1) + awp_cmd(0xDA, 80) + awp_cmd(0xE1) + awp_line(wrapped, false)),
            spaces(256 - 2 - 127) + wrapped);
  // Room enough for all of them with a short line.
  EXPECT_EQ(plain(awp_cmd(0xD9, 1) + awp_cmd(0xDA, 80) + awp_cmd(0xE1) + awp_line("ab")),
            spaces(254 - 2) + "ab\r\n");
  // Placeholders count as what they write: a line of them that fills more
  // than the room has no spaces, and all of its text.
  string dates;
  for (int i = 0; i < 127; ++i) dates += "[Date]";
  EXPECT_EQ(plain(awp_cmd(0xD9, 1) + awp_cmd(0xDA, 80) + awp_cmd(0xE1) + awp_line(string(127, '\x0E'), false)),
            dates);
  EXPECT_EQ(plain(awp_cmd(0xD9, 1) + awp_cmd(0xDA, 80) + awp_cmd(0xE1) + awp_line(string(40, '\x0F'), false)),
            spaces(254 - 240) + [] {
              string t;
              for (int i = 0; i < 40; ++i) t += "[Time]";
              return t;
            }());
  // Flush right the same: 79 characters would start at column 177.
  EXPECT_EQ(plain(awp_cmd(0xD9, 1) + awp_cmd(0xDA, 80) + awp_cmd(0xD7) + awp_line(text)),
            spaces(256 - 2 - 79) + text + "\r\n");
}

TEST(PlainOut, AppleWorks3RecordsStartAfterTwoMoreBytes) {
  // The two bytes read as a unit would take 30 text bytes.
  const string gap = bytes({0x00, 0x1E});
  const string body = gap + awp_line("First paragraph of the file.") + awp_line("Second.");
  EXPECT_EQ(plain(body, awp_header("", 10, 30)), "First paragraph of the file.\r\nSecond.\r\n");
  // Without the mark the same two bytes are a text unit, as in older files,
  // and take the first record's head (its length byte 0x9C an inverse '\')
  // and 26 of its characters.
  const string old = plain(body, awp_header("", 10, 0));
  EXPECT_EQ(old.substr(0, 27), "\\First paragraph of the fil");
  EXPECT_EQ(old.find("file."), string::npos);
}

TEST(PlainOut, InputEndsInsideARecord) {
  const std::vector<Case> cases{
      {"text line cut short", awp_line("whole") + bytes({12, 0, 0, 0x8A}) + "cut", "whole\r\ncut\r\n"},
      {"count past the end, no text", bytes({12, 0, 0, 0x0A}), ""},
      {"lone last byte", awp_line("a") + bytes({0x45}), "a\r\n"},
      {"header only", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(plain(c.records), c.text) << c.what;
  // 5 to 300 bytes with the signature: nothing to convert.
  for (std::size_t n : {5u, 100u, 299u, 300u, 301u})
    EXPECT_EQ(plain("", awp_header().substr(0, n)), "") << n << " bytes";
}

TEST(PlainOut, WalksThroughAnInputLargerThanTheWindowWithoutStaleBytes) {
  // Lines of every length from 1 to 127 so that records straddle every
  // slide of the window; the last line claims more than the file holds,
  // where the window still has bytes of the previous fill.
  string records, expect;
  for (int round = 0; round < 7; ++round)
    for (int n = 1; n <= 127; ++n) {
      string t;
      for (int k = 0; k < n; ++k) t += static_cast<char>('A' + (n + k + round) % 26);
      const bool cr = n % 3 == 0 && n < 80;  // longer paragraph ends read as commands
      records += awp_line(t, cr);
      expect += t + (cr ? "\r\n" : "");
    }
  records += bytes({68, 0, 0, 0xC2}) + "tail";  // 66 bytes claimed
  expect += "tail\r\n";
  ASSERT_GT(records.size(), 3u * 16384u);
  const string out = plain(records);
  const auto diff = std::mismatch(out.begin(), out.end(), expect.begin(), expect.end());
  EXPECT_TRUE(out == expect) << "first difference at output byte " << (diff.first - out.begin()) << " of "
                             << out.size() << ", expected " << expect.size();
}

TEST(WordReader, WrongSignatureIsRefusedByBothPrograms) {
  for (const kelvaro::fw::Program* prog : {&kelvaro::plainout::PROGRAM, &kelvaro::wordsout::PROGRAM}) {
    for (const string& in : {string(), awp_header().replace(4, 1, "\x4E") + awp_line("text")}) {
      const tk::Conversion c = tk::convert(*prog, in, true);
      EXPECT_EQ(c.run.exit_code, 0);
      EXPECT_EQ(c.msgs,
                "\r\nFile is not a valid AppleWorks Word Processor file.\r\nConversion terminated (unsuccessful).");
      const string line = in.empty() ? "\r\nFile sig. byte at position $04 = $0, should be $4F"
                                     : "\r\nFile sig. byte at position $04 = $4E, should be $4F";
      EXPECT_NE(c.run.screen.find(line), string::npos) << c.run.screen;
      EXPECT_EQ(c.out, "");
    }
  }
}

TEST(PlainOut, LogClosesWithItsLine) {
  const tk::Conversion c = tk::convert(kelvaro::plainout::PROGRAM, awp_header() + awp_line("x"), true);
  const string tail = "\r\nTranslation completed.\r\n";
  ASSERT_GE(c.run.screen.size(), tail.size());
  EXPECT_EQ(c.run.screen.substr(c.run.screen.size() - tail.size()), tail);
  EXPECT_EQ(c.out, "x\r\n");
}

}  // namespace
