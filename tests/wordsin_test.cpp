// WORDSIN: WordPerfect 4 documents built byte by byte, converted in-process,
// and the AppleWorks records held against what the formats make of them;
// damaged and hostile documents end cleanly with nothing of their text lost.
#include "words/wordsin.hpp"
#include "tests/awpkit.hpp"
#include "tests/awprecords.hpp"
#include "tests/testkit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace tk = kelvaro::testkit;
using kelvaro::wordsin::PROGRAM;
using std::string;
using tk::bytes;

string cmd(int code, int param = 0) { return tk::awp_cmd(code, param); }
// `indent` counts columns from the smallest left margin of the file, not from the paper's edge:
// with a smallest margin of 5, a line set at margin 10 is expected with an indent of 5. `cr` marks
// the line that ends its paragraph; wrapped lines pass false.
string line(const string& text, bool cr = true, int indent = 0) { return tk::awp_line(text, cr, indent); }
string rep(int n, char c) { return string(static_cast<std::size_t>(n), c); }

// The three commands expected ahead of a document's own records. DA holds 84 less the right margin
// column, so WordPerfect's column 74 gives the 10 here, column 60 gives 24, and column 90 stops at
// 0.
const string OPENING = cmd(0xD8, 85) + cmd(0xD9, 10) + cmd(0xDA, 10);
const string END = cmd(0xFF, 0xFF);

// WordPerfect multibyte commands, old values arbitrary.
string margins(int left, int right) { return bytes({0xC0, 10, 74, left, right, 0xC0}); }
// In a pitch p other than 10, columns are expected rescaled by 10 / p in integers: at pitch 12 a
// left margin of 10 becomes 100 / 12 = 8, and a right margin of 74 becomes 61, hence DA 84 - 61 =
// 23.
string pitch(int p) { return bytes({0xCB, 10, 1, p, 1, 0xCB}); }
// The first operand selects the kind of centring. With 0 the converter must open with E1; the
// table's case with 1 in that place must come out as an ordinary line.
string centre() { return bytes({0xC3, 0, 40, 31, 0xC3}); }
// The number is hi * 256 + lo with the top bit of hi dropped. EF carries numbers below 256 and F3
// those from 256 on, less 256: page(1, 44) and page(0x81, 44) are both 300, written as F3 44.
string page(int hi, int lo) { return bytes({0xC7, 0, 0, hi, lo, 0xC7}); }
string indent() { return bytes({0xCC, 0, 0, 0xCC}); }
// The header/footer layout of earlier WORDSOUT files: kind, 0, FF, FF.
string header(int occurrence, const string& text) {
  // The text lies between the opening FF, FF, 10, 74 and the closing FF, 6. The occurrence byte
  // decides what becomes of it: the cases below expect 4 to give a header (EC), 6 a footer (ED),
  // and 0 to leave the text out.
  return bytes({0xD1, 0, 0, 0xFF, 0xFF, 10, 74}) + text + bytes({0xFF, 6, occurrence, 0xD1});
}
// C9 with stops at these columns.
string tabs(std::initializer_list<int> columns) {
  // One bit a column, the highest bit first: column 30 is bit 0x02 of byte 3. Twenty bytes cover
  // columns 0 to 159, and a larger column would index past the string. The 20 zero bytes sent
  // ahead of the bitmap are the old set.
  string bitmap(20, '\0');
  for (int c : columns) bitmap[static_cast<std::size_t>(c / 8)] |= static_cast<char>(0x80 >> (c % 8));
  return bytes({0xC9}) + string(20, '\0') + bitmap + bytes({0xC9});
}

// A note as WordPerfect 4.2 writes it: kind (2 an endnote), number, layout
// bytes, FF, the margin columns, the number's own code 8D, the text.
string note(int kind, int number, const string& text) {
  return bytes({0xE2, kind, number >> 8, number & 0xFF, 0, 1, 0, 1, 1, 0xFF, 10, 74, 0x8D}) + text + bytes({0xE2});
}

tk::Conversion wordsin(const string& doc, bool log = false) { return tk::convert(PROGRAM, doc, log); }

// The records after the header, from a run that must succeed.
string records(const string& doc) {
  // These are EXPECTs, so a failed run still returns its output and the caller's comparison shows
  // what was written.
  const tk::Conversion c = wordsin(doc);
  EXPECT_EQ(c.run.exit_code, 0);
  EXPECT_EQ(c.msgs, "");
  // An output shorter than the 300-byte header gets a marker in front, so the comparison fails
  // with readable text; substr(300) on it would throw instead.
  return c.out.size() >= 300 ? c.out.substr(300) : "(no header) " + c.out;
}

// Going through unsigned char keeps bytes from 0x80 up at two digits; a signed char would turn
// 0x9D into a negative int and print ffffff9d.
string hex(const string& s) {
  std::ostringstream o;
  for (unsigned char ch : s) o << std::hex << (ch < 16 ? "0" : "") << int(ch) << ' ';
  return o.str();
}

// ---- Whole files ---------------------------------------------------------------------

TEST(WordsIn, HelloIsTheHeaderThreeCommandsOneLineAndTheEndMarker) {
  const tk::Conversion c = wordsin("Hello\n");
  // 300 bytes of header, three two-byte commands, nine bytes for the line (four of record around
  // the five letters) and the two-byte end marker.
  ASSERT_EQ(c.out.size(), 317u);
  // This string hides the helper function header() for the rest of the test.
  string header(300, '\0');
  header[4] = 0x4F;
  // The ruler takes bytes 5 to 83, with a bar at each fifth column from the first. These are the
  // default tab stops: "ab" and a tab reach column 5 of the line, three blanks on.
  for (int i = 0; i < 79; ++i) header[static_cast<std::size_t>(5 + i)] = i % 5 == 0 ? 0x7C : 0x3D;
  header[91] = 10;
  EXPECT_EQ(hex(c.out.substr(0, 300)), hex(header));
  EXPECT_EQ(hex(c.out.substr(300)), hex(OPENING + line("Hello") + END));
}

TEST(WordsIn, EmptyDocumentGivesAnEmptyFileAndACompleteLog) {
  const tk::Conversion c = wordsin("", true);
  EXPECT_EQ(c.run.exit_code, 0);
  // No text means no header either: the file stays empty, yet the run counts as a success and its
  // log runs to the closing line.
  EXPECT_EQ(c.out, "");
  EXPECT_NE(c.run.screen.find("Translation complete."), string::npos) << c.run.screen;
}

// ---- Commands and codes ----------------------------------------------------------------

struct Case {
  // Names the case in the trace of a failure.
  const char* what;
  string doc;
  string body;  // the records after the opening three
  int min_margin = 10;
};

// Indents of centred lines follow from the 65 columns between margins 10 and 74: (65 - 5) / 2 = 30
// for "Title", and (65 - 20) / 2 = 22 for twenty letters. A style code counts as one of the
// characters, so the bold title gets (65 - 6) / 2 = 29.
TEST(WordsIn, DocumentsBecomeTheirRecords) {
  // The indent moves from column 2 to the stop at 5, so 72 of the 80 letters fill the first line
  // up to column 77. The other 8 go to a second line hanging at 5, and DE 0 must then end the
  // hanging indent.
  const string hanging = "ab" + indent() + rep(80, 'c') + "\n";
  // Page lengths are converted at six lines to the inch and written in tenths of an inch: 66 lines
  // give 660 / 6 = 110, and the 12 lines left over by 54 lines of text give 20. A pitch above 0x7F
  // is negated, so F4 is 12 and F6 is 10; the smallest margin, however, comes from the first pass,
  // which divides by the raw byte. That is why these two cases expect a margin of 0 and line
  // indents of 8 and 10.
  const std::vector<Case> cases = {
      {"an empty paragraph", "\n", cmd(0xD0) + END},
      {"right margin columns", margins(10, 60) + margins(10, 74) + margins(10, 90),
       cmd(0xDA, 24) + cmd(0xDA, 10) + cmd(0xDA, 0) + END},
      // Nothing follows the pitch: its margin is left pending by the first pass.
      {"pitch 12", pitch(12), cmd(0xDB, 12) + cmd(0xD9, 8) + cmd(0xDA, 23) + END},
      {"pitch 12, then text", pitch(12) + "a\n", cmd(0xDB, 12) + cmd(0xD9, 8) + cmd(0xDA, 23) + line("a") + END, 8},
      // The first pass takes F4 as it stands: 10 x 10 / 244 is 0.
      {"pitch F4 is 12", pitch(0xF4) + "a" + pitch(12) + "b\n",
       cmd(0xDB, 12) + cmd(0xD9, 8) + cmd(0xDA, 23) + line("ab", true, 8) + END, 0},
      {"the pitch in force, turned round, is no change", pitch(0xF6) + "ab" + pitch(0xF6) + "cd\n",
       line("abcd", true, 10) + END, 0},
      {"pitch 0 counts as 10", pitch(0) + margins(20, 74) + "x\n", cmd(0xD9, 20) + line("x", true, 10) + END},
      {"page length", bytes({0xD0, 0, 0, 66, 54, 0xD0}), cmd(0xE2, 110) + cmd(0xE4, 20) + END},
      {"top margin", bytes({0xCE, 0, 12, 0xCE, 0xCE, 0, 18, 0xCE}), cmd(0xE3, 0) + cmd(0xE3, 5) + END},
      {"lines per inch", bytes({0xD5, 0, 7, 0xD5, 0xD5, 0, 8, 0xD5}), cmd(0xE5, 6) + cmd(0xE5, 8) + END},
      {"line spacing", bytes({0xC1, 0, 6, 0xC1, 0xC1, 0, 5, 0xC1, 0xC1, 0, 2, 0xC1}),
       cmd(0xE8) + cmd(0xE7) + cmd(0xE6) + END},
      {"page numbers", page(1, 44) + page(0x81, 44) + page(0, 200) + page(2, 88),
       cmd(0xF3, 44) + cmd(0xF3, 44) + cmd(0xEF, 200) + cmd(0xF3, 255) + END},
      {"a centred title", centre() + "Title" + bytes({0x83}) + "\n",
       cmd(0xE1) + line("Title", true, 30) + cmd(0xE0) + END},
      {"a centred line of 20", centre() + rep(20, 'c') + bytes({0x83}) + "\n",
       cmd(0xE1) + line(rep(20, 'c'), true, 22) + cmd(0xE0) + END},
      {"centring of another kind", bytes({0xC3, 1, 40, 31, 0xC3}) + "T\n", line("T") + END},
      {"commands skipped to their closing byte", bytes({0xDC, 'x', 0xC0, 0xDC, 0xF3, 1, 2, 0xF3, 0xC2, 'y', 0xC2}) + "a\n",
       line("a") + END},
      {"a command after three characters", "abc" + bytes({0x81}) + "\n", line("abc") + cmd(0xDF) + END},
      {"codes", bytes({0x9D}) + "b" + bytes({0x9C, 0x94}) + "u" + bytes({0x95, 0xA0, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xBC}) + "2" +
                    bytes({0xBD}) + "3" + bytes({0x02}) + "\n",
       line(bytes({1, 'b', 2, 7, 'u', 8, 0x0B, '-', '-', '-', 3, '2', 4, 5, '3', 6, 9})) + END},
      {"a hard page break", "a" + bytes({0x0C}) + "b\n" + bytes({0x0C}) + "\n",
       line("a") + cmd(0xE9) + line("b") + cmd(0xE9) + cmd(0xD0) + END},
      {"a soft return wraps", "aaa\rbbb\n", line("aaa ", false) + line("bbb") + END},
      {"a soft page wraps like a soft return", "aaa\x0B" "bbb\n", line("aaa ", false) + line("bbb") + END},
      {"a soft page between paragraphs is no blank", "a\n\x0B" "b\n" + bytes({0x94, 0x0B, 0x95}) + "c\n",
       line("a") + line("b") + line(bytes({7, 8}) + "c") + END},
      {"a long word breaks at column 77", rep(100, 'x') + "\n", line(rep(77, 'x'), false) + line(rep(23, 'x')) + END},
      {"a wrap at a space uses up the next soft return", rep(70, 'w') + " abcdefghij\rkl\n",
       line(rep(70, 'w') + " ", false) + line("abcdefghij kl") + END},
      {"a tab at column 12", "ab\tc\n", line("ab   c") + END},
      {"a tab past the screen", tabs({100}) + "\tc\n", line("c") + END},
      {"a tab to a set stop", tabs({30}) + "\tc\n", line(rep(20, ' ') + "c") + END},
      {"an indent at the start of a line", indent() + "text\n",
       cmd(0xD9, 15) + line("text", true, 5) + cmd(0xD9, 10) + END},
      {"an indent after text", hanging,
       cmd(0xDE, 5) + line("ab   " + rep(72, 'c'), false) + line(rep(8, 'c'), true, 5) + cmd(0xDE, 0) + END},
      {"a header", header(4, "Head\n") + "Body\n", cmd(0xEC) + line("Head") + line("Body") + END},
      // As WordPerfect 4.2 writes it: lead bytes FF, definition, FF, FF; the
      // text (a page number) ends at the separator.
      {"a footer of WordPerfect's own", bytes({0xD1, 0xFF, 6, 0xFF, 0xFF, 10, 73}) + "  - " +
                                            bytes({0x02, 0xFF, 8, 6, 0xD1}) + "Body\n",
       cmd(0xED) + line("  - " + bytes({9})) + line("Body") + END},
      {"a footer", header(6, "Foot\n") + "Body\n", cmd(0xED) + line("Foot") + line("Body") + END},
      {"a header not printed", header(0, "Head\n") + "Body\n", line("Body") + END},
      {"a centred header ends its centring", header(4, centre() + "Head") + "Body\n",
       cmd(0xEC) + cmd(0xE1) + line("Head", true, 30) + cmd(0xE0) + line("Body") + END},
      {"a left margin of 5", margins(5, 74) + "Text\n", cmd(0xD9, 5) + line("Text") + END, 5},
      {"a left margin before text without a line end", margins(5, 74) + "Hello",
       cmd(0xD9, 5) + line("Hello") + END, 5},
      {"a margin change inside a line", margins(5, 74) + "abc" + margins(10, 74) + "def\n",
       cmd(0xD9, 5) + line("abc") + cmd(0xD9, 10) + line("def", true, 5) + END, 5},
      {"a margin change at the very end is no line's margin", "a\n" + margins(5, 74),
       line("a") + cmd(0xD9, 5) + END},
      // Style codes carry no text: they join the text next to them.
      {"a bold-on before layout codes", bytes({0x9D, 0xCE, 0, 18, 0xCE}) + margins(5, 74) + "Title\n",
       cmd(0xE3, 5) + cmd(0xD9, 5) + line(bytes({1}) + "Title") + END, 5},
      {"a bold-off after a centred title's end code",
       centre() + bytes({0x9D}) + "Title" + bytes({0x83, 0x9C}) + "\n\nBody\n",
       cmd(0xE1) + line(bytes({1}) + "Title", true, 29) + cmd(0xE0) + cmd(0xD0) + line(bytes({2}) + "Body") + END},
      {"style codes carried past a command keep their screen column",
       bytes({0x9D, 0xCE, 0, 18, 0xCE}) + rep(76, 'a') + " b\n",
       cmd(0xE3, 5) + line(bytes({1}) + rep(76, 'a'), false) + line(" b") + END},
      {"style codes on an empty line", "a\n" + bytes({0x94}) + "\n" + "b" + bytes({0x95}) + "\n",
       line("a") + cmd(0xD0) + line(bytes({7, 'b', 8})) + END},
      {"style codes that no text follows", "a\n" + bytes({0x9C}) + "\n", line("a") + cmd(0xD0) + END},
      {"style codes after a wrapped line end its paragraph", "aaa\r" + bytes({0x9C}) + "\n",
       line("aaa ", false) + line(bytes({2})) + END},
      {"style codes before an indent", bytes({0x9D}) + indent() + "text\n",
       cmd(0xD9, 15) + line(bytes({1}) + "text", true, 5) + cmd(0xD9, 10) + END},
      {"style codes before a header keep their line", bytes({0x9D}) + header(4, "Head\n") + "Body\n",
       line(bytes({1})) + cmd(0xEC) + line("Head") + line("Body") + END},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const string out = records(c.doc);
    EXPECT_EQ(hex(out), hex(OPENING + c.body));
    // A second conversion, because records() has cut off the header that holds the byte checked
    // here.
    const tk::Conversion run = wordsin(c.doc);
    // Guards the index below. As an ASSERT it leaves the whole test, so the remaining cases are
    // not tried after it fails.
    ASSERT_GT(run.out.size(), 91u);
    // Offset 91 holds the smallest left margin that a line of text uses, the base from which line
    // indents are counted. A margin change with no text after it must not lower it.
    EXPECT_EQ(int(run.out[91]), c.min_margin);
  }
}

TEST(WordsIn, NotesStayWhereTheyStandInBrackets) {
  const std::vector<Case> cases = {
      {"a footnote", "word" + note(0, 1, "Note text.") + " more\n", line("word [Footnote 1: Note text.] more") + END},
      {"an endnote", "a" + note(2, 3, "E") + "\n", line("a [Endnote 3: E]") + END},
      {"a note after a space, and one opening a paragraph", "a " + note(0, 258, "x") + "\n" + note(0, 2, "y") + "\n",
       line("a [Footnote 258: x]") + line("[Footnote 2: y]") + END},
      // Its paragraphs and wrapped lines run on, one space between words.
      {"line ends and tabs in a note are spaces", "a" + note(0, 1, "one\rtwo\n\nthree\tfour") + "b\n",
       line("a [Footnote 1: one two three four]b") + END},
      {"styles in a note stay, layout goes",
       "a" + note(0, 1, bytes({0x9D}) + "B" + bytes({0x9C}) + margins(20, 60) + bytes({0x81, 0x83}) + "c") + "\n",
       line("a [Footnote 1: " + bytes({1}) + "B" + bytes({2}) + "c]") + END},
      // C0 would take the note's end with it: only its opening byte goes.
      {"a command cut by the note's end", "x" + note(0, 1, "a" + bytes({0xC0, 1}) + "b") + "y\n",
       line("x [Footnote 1: ab]y") + END},
      {"a note's text wraps with the line", rep(70, 'w') + note(0, 1, "abc def") + "\n",
       line(rep(70, 'w') + " ", false) + line("[Footnote 1: abc def]") + END},
      {"a note without its separator is dropped", "a" + bytes({0xE2, 0, 0, 1, 0xE2}) + "b\n", line("ab") + END},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(hex(records(c.doc)), hex(OPENING + c.body));
  }
  const tk::Conversion logged = wordsin("a" + note(2, 7, "x") + bytes({0xE2, 0, 0, 1, 0xE2}) + "\n", true);
  EXPECT_NE(logged.run.screen.find("Endnote 7 kept in place, in brackets. File posn=1"), string::npos)
      << logged.run.screen;
  EXPECT_NE(logged.run.screen.find("Note without its separator dropped. File posn=16"), string::npos)
      << logged.run.screen;
  // A note never closed is an unclosed command: nothing is written.
  const tk::Conversion cut = wordsin("a" + note(0, 1, "x").substr(0, 14) + "\n");
  EXPECT_EQ(cut.out, "");
  EXPECT_NE(cut.msgs.find("Un-terminated multibyte WP command found."), string::npos) << cut.msgs;
}

// The header's ruler from its stops: position i is column margin + i.
string ruler_of(std::initializer_list<int> positions) {
  string r(79, '=');
  for (int p : positions) r[static_cast<std::size_t>(p)] = '|';
  return r;
}

TEST(WordsIn, TheFirstTabSettingIsTheRuler) {
  struct RulerCase {
    const char* what;
    string doc;
    string ruler;
    string body;
  };
  string ext(52, '\0');  // F1: stops at 15 (plain), 20 (a right stop), 40 (plain)
  for (int c : {15, 20, 40}) ext[static_cast<std::size_t>(c / 8)] |= static_cast<char>(0x80 >> (c % 8));
  ext[32] = 0x02;
  const string f1 = bytes({0xF1}) + string(52, '\0') + ext + bytes({0xF1});
  const std::vector<RulerCase> cases = {
      {"a setting before the text", tabs({15, 20, 40}) + "\tx\n", ruler_of({5, 10, 30}), line(rep(5, ' ') + "x")},
      {"a later setting leaves the ruler", tabs({15}) + "a\n" + tabs({30}) + "\tb\n", ruler_of({5}),
       line("a") + line(rep(20, ' ') + "b")},
      {"tabs before the first setting go to WordPerfect's stops", "\ta\n" + tabs({30}) + "\tb\n", ruler_of({20}),
       line(rep(5, ' ') + "a") + line(rep(20, ' ') + "b")},
      {"plain stops of an extended setting", f1 + "\tx\n", ruler_of({5, 30}), line(rep(5, ' ') + "x")},
      {"stops left of the smallest margin are no position", margins(5, 74) + tabs({2, 8, 83}) + "x\n",
       ruler_of({3, 78}), cmd(0xD9, 5) + line("x")},
  };
  for (const RulerCase& c : cases) {
    SCOPED_TRACE(c.what);
    const tk::Conversion run = wordsin(c.doc);
    ASSERT_GE(run.out.size(), 300u);
    EXPECT_EQ(run.out.substr(5, 79), c.ruler);
    EXPECT_EQ(hex(run.out.substr(300)), hex(OPENING + c.body + END));
  }
}

TEST(WordsIn, TabKindsKeepOnlyPlainStops) {
  // Stops at columns 1 to 45; the first 40 are of kind 1, the rest plain.
  string set(52, '\0');
  for (int c = 1; c <= 45; ++c) set[static_cast<std::size_t>(c / 8)] |= static_cast<char>(0x80 >> (c % 8));
  // Kinds go to the stops in order, not to columns. Twenty bytes of 0x11 mark the first 40 stops,
  // columns 1 to 40, so the first plain one is column 41.
  for (int k = 0; k < 20; ++k) set[static_cast<std::size_t>(32 + k)] = 0x11;
  const string f1 = bytes({0xF1}) + string(52, '\0') + set + bytes({0xF1});
  // Column 41 less the left margin of 10 makes 31 blanks.
  EXPECT_EQ(hex(records(f1 + "\tx\n")), hex(OPENING + line(rep(31, ' ') + "x") + END));
}

TEST(WordsIn, PageNumberPastTheLargestIsLogged) {
  // 0x7FFF is 32767. The largest number that F3 can carry is 256 + 255 = 511, so the parameter
  // stops at 255 and the log has to tell of the change.
  const tk::Conversion c = wordsin(page(0x7F, 0xFF), true);
  EXPECT_EQ(c.msgs, "");
  EXPECT_EQ(hex(c.out.substr(300)), hex(OPENING + cmd(0xF3, 255) + END));
  EXPECT_NE(c.run.screen.find("Page number 32767 written as 511"), string::npos) << c.run.screen;
}

// ---- Damaged input --------------------------------------------------------------------------

TEST(WordsIn, UnclosedCommandEndsTheRunWithAnEmptyOutput) {
  const string before = rep(999, 'a') + "\n";  // the command starts at offset 1000
  // The first document has another byte where the closing C0 belongs; the second ends before that
  // place is reached.
  for (const string& bad : {bytes({0xC0, 10, 74, 10, 74, 'x'}) + "more text\n", bytes({0xC0, 10, 74})}) {
    const tk::Conversion c = wordsin(before + bad, true);
    EXPECT_EQ(c.run.exit_code, 0);
    // The thousand good bytes ahead of the bad command must not leave a partial file behind.
    EXPECT_EQ(c.out, "");
    EXPECT_NE(c.msgs.find("Un-terminated multibyte WP command found."), string::npos) << c.msgs;
    EXPECT_NE(c.msgs.find("Conversion terminated (unsuccessful)."), string::npos) << c.msgs;
    // The position reported is where the closing byte should stand: the command opens at 1000 and
    // has four operands, so 1005. It is the same for the document that ends at 1003, which shows
    // that it comes from the command's length and not from the end of the input.
    EXPECT_NE(c.run.screen.find("Un-bracketed WP multibyte command sequence:\r\n  File posn=1005, Command=$C0"),
              string::npos)
        << c.run.screen;
  }
}

TEST(WordsIn, HeaderWithoutSeparatorsIsDroppedAndConversionGoesOn) {
  // In the last case the two zero bytes leave nothing, and the first FF takes the three bytes
  // after it (FF, 10, 74) along. "Head" then remains as an ordinary line with no EC ahead of it.
  const std::vector<Case> cases = {
      {"closed, no separators", bytes({0xD1, 0, 0, 0xD1}) + "Body\n", line("Body") + END},
      {"closed, one separator", bytes({0xD1, 0, 0, 0xFF, 0xFF, 10, 74, 'H', 0xD1}) + "Body\n", line("Body") + END},
      // No closing byte: what follows the opening byte is read on, the
      // separator as the end of a header text.
      {"cut short", bytes({0xD1, 0, 0, 0xFF, 0xFF, 10, 74}) + "Head", line("Head") + END},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(hex(records(c.doc)), hex(OPENING + c.body));
  }
}

TEST(WordsIn, WordPerfect5IsRefusedBeforeAnythingIsWritten) {
  const tk::Conversion c = wordsin(bytes({0xFF, 'W', 'P', 'C', 0x10, 0, 0, 0, 1, 10}) + "text\n");
  EXPECT_EQ(c.out, "");
  EXPECT_NE(c.msgs.find("only WordPerfect 4 documents"), string::npos) << c.msgs;
  EXPECT_NE(c.msgs.find("Conversion terminated (unsuccessful)."), string::npos);
}

// ---- Lines the format cannot hold ---------------------------------------------------------

// Every record well formed, and the text of the lines is `text`.
void expect_lines_hold(const string& doc, const string& text) {
  const tk::Conversion c = wordsin(doc);
  // An ASSERT in a helper returns from the helper alone; the calling test goes on to its next
  // document.
  ASSERT_EQ(c.msgs, "");
  const tk::AwpRecords r = tk::awp_records(c.out);
  EXPECT_EQ(r.fault, "");
  EXPECT_TRUE(r.ended);
  // The text is compared across line records, so a split may fall anywhere as long as no byte is
  // lost, doubled or moved.
  EXPECT_EQ(hex(tk::awp_text(r)), hex(text));
  for (const tk::AwpRecord& rec : r.records) {
    // A line record keeps its length in seven bits, next to the carriage-return flag, so 127 bytes
    // is the most it can state.
    EXPECT_LT(rec.text.size(), 128u);
    if (rec.cr) {
      // A line that ends a paragraph is held to a tighter limit of 79 bytes, which is what forces
      // the splits in the tests below.
      EXPECT_LT(rec.text.size(), 80u);
    }
  }
}

TEST(WordsIn, OverlongLineIsSplitAtANearSpace) {
  // 76 columns of text and five codes, which take no wrap: 81 bytes.
  const string codes = bytes({0x9D, 0x9C, 0x9D, 0x9C, 0x9D});
  const string awcodes = bytes({1, 2, 1, 2, 1});
  // Left whole, the line would be 81 bytes, over the 79 allowed. Split at the space it gives 71
  // bytes and 10, and the codes stay behind the word they followed.
  EXPECT_EQ(hex(records(rep(70, 'w') + " abcde" + codes + "\n")),
            hex(OPENING + line(rep(70, 'w') + " ", false) + line("abcde" + awcodes) + END));
}

TEST(WordsIn, LinesOfManyCodesKeepEveryByte) {
  const string bold_on(1, char(0x9D));
  string many;
  // 300 codes with no space among them fill more than two records of 127 bytes, so the converter
  // has to split where there is no good place to do so.
  for (int i = 0; i < 300; ++i) many += bold_on;
  // In the third case the tabs run from column 60 to 75, giving 15 blanks, and the soft return
  // between the two runs of codes becomes one blank.
  const std::vector<std::pair<string, string>> cases = {
      {"x" + rep(100, char(0x9D)) + "\n", "x" + rep(100, 1)},
      {"x" + many + "\n", "x" + rep(300, 1)},
      {rep(60, 'a') + "\t\t\t" + many + "\r" + many + "\n", rep(60, 'a') + rep(15, ' ') + rep(300, 1) + " " + rep(300, 1)},
      {rep(10, 'y') + bytes({0xBD}) + "2" + rep(200, char(0x94)) + "\n", rep(10, 'y') + bytes({5, '2', 6}) + rep(200, 7)},
  };
  for (const auto& [doc, text] : cases) expect_lines_hold(doc, text);
}

TEST(WordsIn, SubscriptEndStaysWithItsCharacterAcrossAWrap) {
  // The converter adds the closing 6 itself after the one character that BD applies to. The text
  // takes 76 columns and the opening 5 the next, so the x no longer fits; the wrap must go back to
  // the space and keep 5, x and 6 together.
  const string doc = rep(70, 'w') + " words" + bytes({0xBD}) + "x\n";
  EXPECT_EQ(hex(records(doc)),
            hex(OPENING + line(rep(70, 'w') + " ", false) + line("words" + bytes({5, 'x', 6})) + END));
}

TEST(WordsIn, ParagraphAfterAnIndentedOneWrapsAtTheFullWidth) {
  // An indent of 5 left over from the first paragraph would leave 72 columns. The second line fits
  // its 76 letters and the space only if the full 77 are back.
  const string doc = indent() + "text\n" + rep(76, 'a') + " bbb\n";
  EXPECT_EQ(hex(records(doc)), hex(OPENING + cmd(0xD9, 15) + line("text", true, 5) + cmd(0xD9, 10) +
                                   line(rep(76, 'a') + " ", false) + line("bbb") + END));
}

TEST(WordsIn, ParagraphLongerThanTheWindowIsReadWhole) {
  string doc, words;
  // More than twice the 16384-byte input window, in a single paragraph with no line end before the
  // last byte.
  for (int i = 0; doc.size() < 40000; ++i) {
    const string w = "w" + std::to_string(i);
    // Each 500th word is followed by a blank between bold-on and bold-off, so codes turn up
    // throughout the paragraph. `words` keeps the same text without them.
    doc += w + (i % 500 == 0 ? string(1, char(0x9D)) + " " + char(0x9C) : string(" "));
    words += w + " ";
    // A command across the end of the first window's worth.
    if (doc.size() > 16370 && doc.size() < 16381) doc += rep(static_cast<int>(16381 - doc.size()), ' ') + pitch(12);
  }
  // Makes sure the padding worked: the six-byte command covers offsets 16381 to 16386, three bytes
  // on each side of the boundary at 16384.
  ASSERT_EQ(doc.substr(16381, 6), pitch(12));
  doc += "END\n";
  words += "END";
  const tk::Conversion c = wordsin(doc);
  ASSERT_EQ(c.msgs, "");
  const tk::AwpRecords r = tk::awp_records(c.out);
  EXPECT_EQ(r.fault, "");
  // Were the command cut at the boundary, its operands could be lost or read as text; DB 12 shows
  // that it was recognised whole.
  EXPECT_TRUE(std::any_of(r.records.begin(), r.records.end(),
                          [](const tk::AwpRecord& rec) { return rec.command && rec.code == 0xDB && rec.param == 12; }));
  string text;
  // Drops the style codes, which lie below 0x20 and have no counterpart in `words`.
  for (char ch : tk::awp_text(r))
    if (ch >= 0x20) text += ch;
  // Wrapped lines keep their space; the bold pairs leave one more behind.
  string squeezed;
  // Runs of blanks shrink to one, which also removes the padding put in ahead of the pitch
  // command.
  for (char ch : text)
    if (ch != ' ' || squeezed.empty() || squeezed.back() != ' ') squeezed += ch;
  EXPECT_EQ(squeezed, words);
}

// Random runs of text, codes, whole commands and stray separators: every
// run ends, either with a well-formed file holding every character of the
// text, or with the one message for an unclosed command.
TEST(WordsIn, ArbitraryDocumentsEndCleanly) {
  // The fixed seed repeats the same documents on each run with a given standard library. The
  // distributions may map the generator's numbers differently in another library, so a failing
  // document should be taken from the trace.
  std::mt19937 gen(6);
  // The first two tokens alone supply letters from a to c as text; the header tokens use h and f
  // so that they can't be mistaken for it. The last three are unclosed on purpose, and whether one
  // ends the run depends on the tokens drawn after it.
  const std::vector<string> tokens = {
      "a", "bc", " ", "\t", "\n", "\r", bytes({0x0B}), bytes({0x0C}), bytes({0x02}), bytes({0x83}),
      bytes({0x9D}), bytes({0xBC}), bytes({0xBD}), bytes({0xA9}), indent(), centre(), margins(2, 90),
      margins(30, 40), pitch(0), pitch(0xF4), page(9, 9), tabs({11, 12}), header(4, "h\n"), header(6, "f"),
      bytes({0xD1}), bytes({0xFF}), bytes({0xC0, 1})};
  for (int doc_no = 0; doc_no < 300; ++doc_no) {
    string doc, text;
    const int n = std::uniform_int_distribution<int>(1, 200)(gen);
    for (int i = 0; i < n; ++i) {
      const string& t = tokens[std::uniform_int_distribution<std::size_t>(0, tokens.size() - 1)(gen)];
      doc += t;
      if (t == "a" || t == "bc") text += t;
    }
    // In hex, since the documents are full of control bytes; the trace is enough to rebuild a
    // failing one.
    SCOPED_TRACE(hex(doc));
    const tk::Conversion c = wordsin(doc);
    ASSERT_EQ(c.run.exit_code, 0);
    if (!c.msgs.empty()) {
      EXPECT_NE(c.msgs.find("Un-terminated multibyte WP command found."), string::npos) << c.msgs;
      // A run stopped by that message has no records to check.
      continue;
    }
    const tk::AwpRecords r = tk::awp_records(c.out);
    ASSERT_EQ(r.fault, "");
    ASSERT_TRUE(r.ended);
    string letters;
    for (char ch : tk::awp_text(r))
      if (ch >= 'a' && ch <= 'c') letters += ch;
    // A stray separator skips the three bytes after it, as a header's end does.
    if (doc.find(char(0xFF)) == string::npos) {
      // Compares order as well as number. The header tokens contain FF too, so this is reached
      // only for documents that drew neither them nor the lone separator.
      EXPECT_EQ(letters, text);
    }
  }
}

}  // namespace
