// WORDSOUT: AppleWorks word processor in, WordPerfect 4 document out. Inputs
// are built record by record; the expected codes are written out byte by
// byte from the two formats' rules.
#include "words/wordsout.hpp"
#include "tests/awpkit.hpp"
#include "tests/testkit.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace tk = kelvaro::testkit;
using tk::awp_cmd;
using tk::awp_header;
using tk::awp_line;
using tk::bytes;
using std::string;

// Runs one conversion and checks on the way that it exits with 0 and logs no messages, so each
// case here also demands a quiet, successful run. The checks are non-fatal: the result comes back
// even after a failure, and the caller's own comparison still runs.
tk::Conversion wordsout(const string& input) {
  tk::Conversion c = tk::convert(kelvaro::wordsout::PROGRAM, input);
  EXPECT_EQ(c.run.exit_code, 0);
  EXPECT_EQ(c.msgs, "");
  return c;
}

// The tab-stop command for a new bitmap with these columns set.
string tabs(const std::vector<int>& columns) {
  // Built by count, since a literal would stop at its first NUL. The first 20 bytes stay zero; the
  // new bitmap is the last 20.
  string area(40, '\0');
  // Column 0 is the top bit of byte 20. Column 11 gives byte 20 + 1 and bit 0x80 >> 3, or 0x10.
  // Columns must stay below 160, as 159 already lands in byte 39, the last.
  for (int c : columns) area[20 + c / 8] = static_cast<char>(area[20 + c / 8] | (0x80 >> (c % 8)));
  return "\xC9" + area + "\xC9";
}

// What every document opens with, after its tab stops: pitch 10, right
// justification off, margins from columns 10 and 74 to 10 and 69.
string opening() { return bytes({0xCB, 10, 1, 10, 1, 0xCB, 0x82, 0xC0, 10, 74, 10, 69, 0xC0}); }

// The document's body: what follows the tab stops and the opening.
string body(const string& records) {
  const string out = wordsout(awp_header() + records).out;
  // 42 is the tab-stop command: 40 bytes of area between two C9 bytes. With the 13 bytes of the
  // opening, the body starts at offset 55.
  const std::size_t head = 42 + opening().size();
  EXPECT_EQ(out.substr(42, opening().size()), opening());
  // Output shorter than the head comes back whole behind a marker, so the comparison fails and
  // shows what was written.
  return out.size() >= head ? out.substr(head) : "(short: " + out + ")";
}

// One row of a table: records go after a default header, and codes is the body alone, without tab
// stops and opening.
struct Case {
  const char* what;
  string records;
  string codes;
};

TEST(WordsOut, TheRulerBecomesTabStops) {
  // Position i is column margin + i, where wordsin puts a WordPerfect stop.
  string every5(80, '=');
  for (int i = 0; i < 79; i += 5) every5[i] = '|';
  std::vector<int> at10;
  for (int c = 10; c <= 85; c += 5) at10.push_back(c);
  string v3(80, '=');
  for (int i = 5; i < 79; i += 5) v3[i] = '<';
  std::vector<int> at15;
  for (int c = 15; c <= 85; c += 5) at15.push_back(c);
  struct RulerCase {
    const char* what;
    string header;
    std::vector<int> columns;
  };
  const std::vector<RulerCase> cases{
      {"stops every 5 from position 0, margin 10", awp_header(every5.substr(0, 79)), at10},
      {"left stops of AppleWorks 3.0", awp_header(v3.substr(0, 79), 10, 30), at15},
      {"'|' and '<' mixed, margin 0", awp_header("=|=<", 0), {1, 3}},
      {"position 79 is read, other bytes are no stop", awp_header(string(79, '!') + "|"), {89}},
      {"columns from 160 on are dropped", awp_header("|" + string(77, '=') + "||", 150), {150}},
      {"no ruler", awp_header(), {}},
  };
  for (const RulerCase& c : cases) {
    const string out = wordsout(c.header).out;
    EXPECT_EQ(out, tabs(c.columns) + opening()) << c.what;
  }
}

TEST(WordsOut, TextLinesAndTheirCodes) {
  const std::vector<Case> cases{
      {"one paragraph", awp_line("Hello world"), "Hello world\x0A"},
      {"wrapped at a space", awp_line("Hello ", false) + awp_line("world"), "Hello\x0Dworld\x0A"},
      {"wrapped inside a long word: one word", awp_line("abc", false) + awp_line("def"), "abcdef\x0A"},
      {"only one trailing space goes", awp_line("a  ", false) + awp_line("b"), "a \x0D" "b\x0A"},
      {"bold, underline, page number",
       awp_line(bytes({1}) + "B" + bytes({2, 7}) + "U" + bytes({8, 9})), "\x9D" "B\x9C\x94U\x95\x02\x0A"},
      {"superscript", awp_line("x" + bytes({3}) + "2" + bytes({4})), "x\xBC" "2\x0A"},
      {"subscript run", awp_line("H" + bytes({5}) + "ab" + bytes({6}) + "c"), "H\xBD" "a\xBD" "bc\x0A"},
      {"superscript goes on past the line end",
       awp_line(bytes({3}) + "a", false) + awp_line("b" + bytes({4}) + "c"), "\xBC" "a\xBC" "bc\x0A"},
      {"a superscript space at the wrap goes with its mark",
       awp_line(bytes({3}) + "a ", false) + awp_line("b" + bytes({4})), "\xBC" "a\x0D\xBC" "b\x0A"},
      {"unknown codes dropped", awp_line("a" + bytes({0x0C, 0x1F}) + "b"), "ab\x0A"},
      // WordPerfect 4.2 has no date code its readers take.
      {"date and time are placeholders", awp_line("d " + bytes({0x0E}) + " t " + bytes({0x0F})),
       "d [Date] t [Time]\x0A"},
      {"a superscript placeholder is marked character by character",
       awp_line(bytes({3, 0x0E, 4})), "\xBC[\xBC" "D\xBC" "a\xBC" "t\xBC" "e\xBC]\x0A"},
      {"a line of placeholders is whole", awp_line(string(127, '\x0F'), false),
       [] {
         string t;
         for (int i = 0; i < 127; ++i) t += "[Time]";
         return t;
       }()},
      // 80..9F are inverse capitals and signs, not bold or underline codes.
      {"inverse characters are the plain characters they show",
       awp_line(bytes({0x89, 0xEE, 0x80, 0x9F, 0x81, 0x87, 0xE2})), "In@_AGb\x0A"},
      {"tab, tab fill and sticky space are a space each", awp_line("a" + bytes({0x16, 0x17}) + "b" + bytes({0x0B}) + "c"),
       "a  b c\x0A"},
      {"carriage-return line", awp_cmd(0xD0, 4), "\x0A"},
      {"skip lines", awp_cmd(0xEE, 2) + awp_cmd(0xEE, 0), "\x0A\x0A"},
      {"indent command and end marker write nothing; records after it do",
       awp_cmd(0xDE, 5) + awp_cmd(0xFF, 0xFF) + awp_line("z"), "z\x0A"},
  };
  for (const Case& c : cases) EXPECT_EQ(body(c.records), c.codes) << c.what;
}

TEST(WordsOut, CentredLines) {
  const string on = awp_cmd(0xE1);
  const string t20 = "abcdefghijklmnopqrst";
  // After C3 and 0 come the middle and the start column. The middle is (10 + 69) / 2, rounded down
  // to 39; the start is 39 less half the width, so 20 bytes start at 29 and "ab" at 38. For 70
  // bytes that would be 4, left of the margin, so 10 is used.
  const std::vector<Case> cases{
      // L 10, R 69: mid 39, start 29.
      {"20 bytes", on + awp_line(t20), bytes({0xC3, 0, 0x27, 0x1D, 0xC3}) + t20 + "\x83\x0A"},
      {"too wide starts at L", on + awp_line(string(70, 'w')),
       bytes({0xC3, 0, 0x27, 10, 0xC3}) + string(70, 'w') + "\x83\x0A"},
      {"a wrapped centred line keeps its line end", on + awp_line("ab", false),
       bytes({0xC3, 0, 0x27, 0x26, 0xC3}) + "ab\x83\x0D"},
      {"justified ends centring", on + awp_cmd(0xDF) + awp_line("x"), "\x81x\x0A"},
      {"unjustified ends centring, nothing to switch", on + awp_cmd(0xE0) + awp_line("x"), "x\x0A"},
      {"flush right ends centring; the line stays left", on + awp_cmd(0xD7) + awp_line("x"), "x\x0A"},
      {"margins move the middle", awp_cmd(0xD9, 20) + on + awp_line("ab"),
       bytes({0xC0, 10, 69, 20, 69, 0xC0, 0xC3, 0, 44, 43, 0xC3}) + "ab\x83\x0A"},
  };
  for (const Case& c : cases) EXPECT_EQ(body(c.records), c.codes) << c.what;
}

TEST(WordsOut, CommandsBecomeWordPerfectCodes) {
  // Margin codes hold the old left and right, then the new pair. The expected right column is
  // (platen width - right margin) x pitch / 10 - 1: (80 - 10) x 12 / 10 - 1 = 83 at pitch 12.
  // Justification starts off and spacing starts at 2, so commands that change neither write
  // nothing: five spacing commands give three codes. Command F3 counts from 256, hence 256 + 44 =
  // 300.
  const std::vector<Case> cases{
      {"platen width unchanged", awp_cmd(0xD8, 80), ""},
      {"platen width", awp_cmd(0xD8, 85), bytes({0xC0, 10, 69, 10, 74, 0xC0})},
      {"left margin unchanged still writes", awp_cmd(0xD9, 10), bytes({0xC0, 10, 69, 10, 69, 0xC0})},
      {"right margin", awp_cmd(0xDA, 20), bytes({0xC0, 10, 69, 10, 59, 0xC0})},
      {"characters per inch unchanged", awp_cmd(0xDB, 10), ""},
      {"characters per inch",
       awp_cmd(0xDB, 12), bytes({0xCB, 10, 1, 12, 1, 0xCB, 0xC0, 10, 69, 12, 83, 0xC0})},
      {"justified, twice", awp_cmd(0xDF) + awp_cmd(0xDF), "\x81"},
      {"unjustified at the start", awp_cmd(0xE0), ""},
      {"justified then unjustified", awp_cmd(0xDF) + awp_cmd(0xE0), "\x81\x82"},
      {"centring keeps justification", awp_cmd(0xDF) + awp_cmd(0xE1) + awp_cmd(0xDF), "\x81"},
      {"flush right ends justification", awp_cmd(0xDF) + awp_cmd(0xD7) + awp_cmd(0xD7), "\x81\x82"},
      {"paper length", awp_cmd(0xE2, 110), bytes({0xD0, 0, 0, 66, 54, 0xD0})},
      {"bottom margin", awp_cmd(0xE4, 10), bytes({0xD0, 0, 0, 66, 60, 0xD0})},
      {"top margin", awp_cmd(0xE3, 5), bytes({0xCE, 0, 18, 0xCE})},
      // Written alone, but a later page length counts it: (110 - 5 - 20) x 6 / 10.
      {"top margin, then paper length", awp_cmd(0xE3, 5) + awp_cmd(0xE2, 110),
       bytes({0xCE, 0, 18, 0xCE, 0xD0, 0, 0, 66, 51, 0xD0})},
      {"lines per inch then paper length", awp_cmd(0xE5, 8) + awp_cmd(0xE2, 110),
       bytes({0xD5, 0, 8, 0xD5, 0xD0, 0, 0, 88, 72, 0xD0})},
      {"spacing", awp_cmd(0xE6) + awp_cmd(0xE7) + awp_cmd(0xE8) + awp_cmd(0xE8) + awp_cmd(0xE6),
       bytes({0xC1, 2, 4, 0xC1, 0xC1, 4, 6, 0xC1, 0xC1, 6, 2, 0xC1})},
      {"new page", awp_cmd(0xE9), bytes({0xDC, 0, 0, 0, 0, 0, 0, 0, 0xDC, 0x0C})},
      {"page number", awp_cmd(0xEF, 20), bytes({0xC7, 0, 0, 0, 20, 0xC7})},
      {"page number 300", awp_cmd(0xF3, 44), bytes({0xC7, 0, 0, 1, 44, 0xC7})},
      {"unknown command", awp_cmd(0xF4, 1) + awp_cmd(0xD1, 7), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(body(c.records), c.codes) << c.what;
}

TEST(WordsOut, HeadersAndFootersHoldTheNextTextLine) {
  // As WordPerfect 4.2 lays them out: no definition replaced (FF), the
  // definition (4 header, 6 footer, every page), FF FF, the margin columns.
  const string open_header = bytes({0xD1, 0xFF, 4, 0xFF, 0xFF, 10, 69});
  // Differs from the header's opening only in the definition byte; 10 and 69 are the default
  // margins.
  const string open_footer = bytes({0xD1, 0xFF, 6, 0xFF, 0xFF, 10, 69});
  // The definition byte comes again just before the final D1, so it must match the one in the
  // opening.
  const string close_header = bytes({0xFF, 6, 4, 0xD1});
  const string close_footer = bytes({0xFF, 6, 6, 0xD1});
  // The definition opens at the command and closes after one text line; the next line is body text
  // again. A second command arriving first closes the waiting one empty.
  const std::vector<Case> cases{
      {"header", awp_cmd(0xEC) + awp_line("Title"), open_header + "Title\x0A" + close_header},
      {"footer, then text", awp_cmd(0xED) + awp_line("Foot") + awp_line("x"),
       open_footer + "Foot\x0A" + close_footer + "x\x0A"},
      {"a wrapped header line keeps its line end", awp_cmd(0xEC) + awp_line("long", false),
       open_header + "long\x0D" + close_header},
      // Left open by the input: closed, empty, rather than taking the rest.
      {"header at the very end", awp_line("x") + awp_cmd(0xEC), "x\x0A" + open_header + close_header},
      {"header straight after a footer", awp_cmd(0xED) + awp_cmd(0xEC) + awp_line("T"),
       open_footer + close_footer + open_header + "T\x0A" + close_header},
  };
  for (const Case& c : cases) EXPECT_EQ(body(c.records), c.codes) << c.what;
}

TEST(WordsOut, InputEndingInsideARecordGivesWhatIsThere) {
  // The first record promises more text than the three bytes present, yet they are written and the
  // paragraph still gets its 0A. A single leftover byte writes nothing.
  const std::vector<Case> cases{
      {"text line cut short", awp_line("ok") + bytes({12, 0, 0, 0x8A}) + "cut", "ok\x0A" "cut\x0A"},
      {"lone last byte", awp_line("a") + bytes({0x41}), "a\x0A"},
  };
  for (const Case& c : cases) EXPECT_EQ(body(c.records), c.codes) << c.what;
  // An AppleWorks 3.0 file starts its records two bytes later.
  EXPECT_EQ(wordsout(awp_header("", 10, 30) + bytes({0, 0x1E}) + awp_line("First")).out,
            tabs({}) + opening() + "First\x0A");
}

}  // namespace
