// SHEETOUT: AppleWorks spreadsheet in, Lotus worksheet out. Inputs are built
// byte by byte here and the expected Lotus bytes are worked out from the
// format rules, not taken from the converter's own tables.
#include "sheet/sheetout.hpp"
#include "tests/testkit.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using kelvaro::testkit::Scratch;
using std::string;

// Each int is cut to its low byte, so 0xFF or a negative number can be listed directly. The result
// may hold zero bytes, since string keeps its own length.
string B(std::initializer_list<int> bytes) {
  string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}
// Low byte first, as both file formats store words: W(299) gives 2B 01. Bits above 16 are dropped,
// so a longer count would wrap silently.
string W(unsigned v) { return B({static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF)}); }
// Copies the double as it lies in memory, so the expected bytes hold on a host with little-endian
// 8-byte IEEE doubles. 1.0 becomes six zero bytes, then F0 3F.
string D(double v) {
  string s(8, '\0');
  std::memcpy(s.data(), &v, 8);
  return s;
}

// ---- AppleWorks input -----------------------------------------------------------

string aw_header(int width = 9) {
  string h(300, '\0');
  // Offsets 4 to 130 hold one width byte for each of the 127 columns. The other fields set below
  // are calculation order (131), label alignment (138) and format code (139). The decimals byte at
  // 140 stays 0.
  for (int i = 4; i < 131; ++i) h[i] = static_cast<char>(width);
  h[131] = 'C';
  h[138] = 2;
  h[139] = 6;
  return h;
}
// The length byte counts the content but not itself. Content must be 1 to 128 bytes long: in a
// row, 0x81 and above mean a skip and 0xFF ends the row, so a longer entry would be read as
// something else.
string entry(const string& content) { return static_cast<char>(content.size()) + content; }
// Lays out flag, decimals byte, 8-byte number, then tokens. Without tokens the content is 10
// bytes, the 0x0A seen in hand-built rows. The same layout serves constants (flags 0xA0 up) and
// formulas (such as 0x86).
string value(int flag, int dec, double v, const string& tokens = "") {
  return entry(B({flag, dec}) + D(v) + tokens);
}
string label(int flag, const string& text) { return entry(static_cast<char>(flag) + text); }
// The length word covers the row number (2 bytes), the entries and the closing 0xFF, but not
// itself. One constant is 11 bytes with its length byte, so the word is 14.
string row(unsigned n, const string& entries) { return W(entries.size() + 3) + W(n) + entries + B({0xFF}); }
// A length word of 0xFFFF stands where the next row would start and ends the file. Tests of early
// endings build their input without this helper.
string sheet(const string& rows, string header = aw_header()) { return header + rows + W(0xFFFF); }

// Formula tokens.
string REF(int col, int row) { return B({0xFE, col & 0xFF}) + W(static_cast<unsigned>(row) & 0xFFFF); }
// The token byte is followed by 8 raw bytes of number, which may be zero. A reader must step over
// them as operand bytes and not look for tokens there.
string NUM(double v) { return B({0xFD}) + D(v); }
// Kept as int so that they fit in the lists B takes; as char they would be negative on many
// platforms.
constexpr int PLUS = 0xF6, MINUS = 0xF5, TIMES = 0xF8, POW = 0xF3, OPEN = 0xF9, CLOSE = 0xF4,
              SEP = 0xF2, NEG = 0xFA, RANGE = 0xFC;

// ---- Lotus output -----------------------------------------------------------------

struct Rec {
  unsigned op;
  string data;
};

// Splits a worksheet on its record headers: opcode word, length word, data. It stops quietly at a
// record that runs past the end, so tests that care about stray trailing bytes compare the whole
// file instead.
std::vector<Rec> records(const string& f) {
  std::vector<Rec> out;
  std::size_t at = 0;
  while (at + 4 <= f.size()) {
    // The casts to unsigned char matter: with a signed char, a byte such as 0xFF would sign-extend
    // and spoil the opcode or length.
    const unsigned op = static_cast<unsigned char>(f[at]) | static_cast<unsigned char>(f[at + 1]) << 8;
    const unsigned len = static_cast<unsigned char>(f[at + 2]) | static_cast<unsigned char>(f[at + 3]) << 8;
    if (at + 4 + len > f.size()) break;
    out.push_back({op, f.substr(at + 4, len)});
    at += 4 + len;
  }
  return out;
}

// Spans blank (0x0C), integer (0x0D), number (0x0E), label (0x0F) and formula (0x10). No test here
// expects an integer record, but one that turned up would be counted and upset the cell counts.
bool is_cell(unsigned op) { return op >= 0x0C && op <= 0x10; }

// Keeps file order, so a test can index the result by the order in which the cells were written.
std::vector<Rec> cells(const std::vector<Rec>& all) {
  std::vector<Rec> c;
  for (const Rec& r : all)
    if (is_cell(r.op)) c.push_back(r);
  return c;
}

// Gives the first match only, so repeated records such as column widths (0x08) need a loop. The
// pointer reaches into the vector passed in and is valid only while that vector lives. Null means
// no such record, which some tests assert.
const Rec* find(const std::vector<Rec>& all, unsigned op) {
  for (const Rec& r : all)
    if (r.op == op) return &r;
  return nullptr;
}

// A cell record's data: format byte, column, row, then its content.
string addr(int fmt, unsigned col, unsigned row) { return static_cast<char>(fmt) + W(col) + W(row); }

struct Result {
  kelvaro::fw::RunResult run;
  string file;
  std::vector<Rec> recs;
  string msgs;
};

// Runs the whole program on a scratch copy of the input and loads the output file, its records and
// the messages into the result. Tests then work from memory alone and need no paths.
Result convert(const string& input, bool log = false) {
  Scratch s;
  kelvaro::testkit::write_file(s.path("in.aws"), input);
  std::vector<string> args{s.path("in.aws"), s.path("out.wk1"), "/$1:1"};
  // Turns on the log that the log tests look for in the screen text. Tests that compare only
  // output bytes leave it off.
  if (log) args.push_back("/DP");
  Result r;
  r.run = kelvaro::testkit::run(kelvaro::sheetout::PROGRAM, args);
  r.file = kelvaro::testkit::read_file(s.path("out.wk1"));
  r.recs = records(r.file);
  r.msgs = kelvaro::testkit::messages(r.run);
  return r;
}

// Two corners, each with column 0xFFFF and row 0. The preamble uses this wherever a range is
// unset.
string empty_range() { return B({0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0}); }

// Frames data the way records() takes it apart, so expected files and expected records share one
// layout.
string rec(unsigned op, const string& data) { return W(op) + W(data.size()) + data; }

// The preamble as the Lotus writer's rules lay it down.
string preamble(string calcorder, int fmt, int width, const string& colw1, int protec, char prefix,
                const string& range_data) {
  // The width word sits at offset 6: two words, then the format byte and a zero. The column width
  // tests read it from there with substr(6, 2).
  string win1 = W(0) + W(0) + B({fmt, 0}) + W(width) + W(0) + W(20) + string(12, '\0') + W(4) + W(4) +
                W(0) + B({0});
  // Thirteen empty ranges (104 bytes), 9 setting bytes, 320 zero bytes and 4 closing bytes make a
  // record of 437 bytes.
  string graph = empty_range();
  for (int i = 1; i < 13; ++i) graph += empty_range();
  graph += B({4, 0, 0, 3, 3, 3, 3, 3, 3}) + string(320, '\0') + B({0x71, 0x71, 1, 0});
  // The order of the records is part of what is tested, since callers compare the joined string
  // with the start of the file. The width records come straight after the window record 0x07, and
  // colw1 is empty when all columns have the standard width.
  return rec(0x00, W(0x0404)) + rec(0x06, range_data) + rec(0x2F, B({1})) + rec(0x02, B({0xFF})) +
         rec(0x03, calcorder) + rec(0x04, B({0})) + rec(0x05, B({0xFF})) + rec(0x07, win1) + colw1 +
         rec(0x18, B({0}) + empty_range() + empty_range() + empty_range()) +
         rec(0x19, empty_range() + empty_range() + empty_range() + B({0})) + rec(0x1A, empty_range()) +
         rec(0x30, B({0})) + rec(0x1C, empty_range()) + rec(0x1B, empty_range()) +
         rec(0x1D, empty_range() + B({0})) + rec(0x23, empty_range() + B({0})) +
         rec(0x20, empty_range() + empty_range()) + rec(0x24, B({protec})) + rec(0x25, string(242, '\0')) +
         rec(0x26, string(242, '\0')) + rec(0x27, string(40, '\0')) +
         rec(0x28, W(4) + W(76) + W(66) + W(2) + W(2)) + rec(0x29, string(1, prefix)) +
         rec(0x2A, empty_range() + empty_range()) + rec(0x2D, graph);
}

// ---- Whole files --------------------------------------------------------------------

TEST(SheetOut, OneConstantGivesTheWholeWorksheetByteForByte) {
  // Constant 1 in A1, general, unprotected; header: general format, protection off.
  const string in = aw_header() + W(14) + W(1) + B({0x0A, 0xA6, 0}) + D(1.0) + B({0xFF}) + W(0xFFFF);
  // Comparing the whole file, not the parsed records, also catches stray bytes that records()
  // would drop. The range is four zero words because A1 is both corners and Lotus counts columns
  // and rows from 0.
  const Result r = convert(in);
  EXPECT_EQ(r.run.exit_code, 0);
  EXPECT_EQ(r.msgs, "");
  const string range = W(0) + W(0) + W(0) + W(0);
  EXPECT_EQ(r.file, preamble(B({1}), 0x71, 9, "", 0, '\'', range) + rec(0x0E, addr(0x71, 0, 0) + D(1.0)) +
                        B({1, 0, 0, 0}));
}

TEST(SheetOut, NoRowsGivesPreambleEofAndRangeOfNothing) {
  // With no cells, the end corner is 0xFFFF in both words, which is what a largest column and row
  // of 0 give after subtracting 1 in 16 bits.
  const Result r = convert(sheet(""));
  const string range = W(0) + W(0) + W(0xFFFF) + W(0xFFFF);
  EXPECT_EQ(r.file, preamble(B({1}), 0x71, 9, "", 0, '\'', range) + B({1, 0, 0, 0}));
}

// ---- Settings from the header ------------------------------------------------------------

struct HeaderCase {
  const char* what;
  // Overrides laid over aw_header(), so each case states only the bytes it is about.
  std::vector<std::pair<int, int>> set;  // header offset, byte
  int fmt;
  string calcorder;
  int protec;
  char prefix;
};

TEST(SheetOut, HeaderSettingsReachThePreamble) {
  // The format byte joins a style in the high digit with decimals in the low one; only the low
  // three bits of each header byte count. Code 5 with 2 decimals gives 0x32. Decimals 9 become 9 &
  // 7 = 1, hence 0x21, and code 0x0C becomes 4, hence 0x40. Standard, general and code 7 all give
  // 0x71, whatever the decimals. Protection follows the low bit of byte 213: 3 turns it on, 2 does
  // not.
  const std::vector<HeaderCase> cases{
      {"percent 2", {{139, 5}, {140, 2}}, 0x32, B({1}), 0, '\''},
      {"standard", {{139, 1}, {140, 3}}, 0x71, B({1}), 0, '\''},
      {"fixed 3", {{139, 2}, {140, 3}}, 0x03, B({1}), 0, '\''},
      {"currency, decimals over 7", {{139, 3}, {140, 9}}, 0x21, B({1}), 0, '\''},
      {"comma in a high code", {{139, 0x0C}, {140, 0}}, 0x40, B({1}), 0, '\''},
      {"code 7", {{139, 7}, {140, 2}}, 0x71, B({1}), 0, '\''},
      {"rows, protected", {{131, 'R'}, {213, 3}}, 0x71, B({0xFF}), 1, '\''},
      {"lower-case r is by columns", {{131, 'r'}, {213, 2}}, 0x71, B({1}), 0, '\''},
      {"right labels", {{138, 3}}, 0x71, B({1}), 0, '"'},
      {"centred labels", {{138, 4}}, 0x71, B({1}), 0, '^'},
      {"odd alignment", {{138, 7}}, 0x71, B({1}), 0, '\''},
  };
  for (const HeaderCase& c : cases) {
    string h = aw_header();
    for (auto [at, b] : c.set) h[at] = static_cast<char>(b);
    // A sheet without rows makes the preamble and the end record the whole file, so a wrong
    // setting shows up as a plain mismatch.
    const Result r = convert(sheet("", h));
    const string range = W(0) + W(0) + W(0xFFFF) + W(0xFFFF);
    EXPECT_EQ(r.file, preamble(c.calcorder, c.fmt, 9, "", c.protec, c.prefix, range) + B({1, 0, 0, 0}))
        << c.what;
  }
}

TEST(SheetOut, StandardWidthAndColumnWidths) {
  auto colw1 = [](unsigned col, int w) { return rec(0x08, W(col) + B({w})); };
  {  // 63 of 10, 63 of 12, one of 9: the tie goes to 10.
    string h = aw_header();
    string expect;
    for (int i = 0; i < 127; ++i) {
      // Columns 0 to 62 get 10, columns 63 to 125 get 12 and column 126 gets 9. Widths are
      // compared with the standard one below, because only columns that differ from it get a
      // record.
      const int w = i < 63 ? 10 : i < 126 ? 12 : 9;
      h[4 + i] = static_cast<char>(w);
      if (w != 10) expect += colw1(i, w);
    }
    const Result r = convert(sheet("", h));
    const Rec* win = find(r.recs, 0x07);
    // Stops the test here if the window record is missing, as the next line dereferences the
    // pointer.
    ASSERT_NE(win, nullptr);
    EXPECT_EQ(win->data.substr(6, 2), W(10));
    std::size_t n = 0;
    string got;
    for (const Rec& x : r.recs)
      if (x.op == 0x08) ++n, got += rec(0x08, x.data);
    // 63 columns of 12 and the single 9; the 63 columns of the standard width write nothing.
    EXPECT_EQ(n, 64u);
    EXPECT_EQ(got, expect);
  }
  {  // Widths 0 and 80 count as 9 but are carried as they are.
    // Columns 2 to 69 are 9 wide, 68 of them, and columns 70 to 126 are 12 wide, 57 of them, so 9
    // is the standard. Columns 0 and 1 count towards 9, but their raw bytes differ from it and so
    // still get records.
    string h = aw_header(12);
    h[4] = 0;
    h[5] = 80;
    for (int i = 2; i < 70; ++i) h[4 + i] = 9;
    const Result r = convert(sheet("", h));
    string expect = colw1(0, 0) + colw1(1, 80);
    for (int i = 70; i < 127; ++i) expect += colw1(i, 12);
    string got;
    for (const Rec& x : r.recs)
      if (x.op == 0x08) got += rec(0x08, x.data);
    EXPECT_EQ(got, expect);
    EXPECT_EQ(find(r.recs, 0x07)->data.substr(6, 2), W(9));
  }
}

// ---- Cells ---------------------------------------------------------------------------------

struct CellCase {
  const char* what;
  string entry;
  // Opcode and data as they must come out for a cell in A1, since each entry is placed alone in
  // row 1.
  Rec expect;
};

TEST(SheetOut, CellsBecomeLotusRecords) {
  // The low three bits of a value's flag are the format code, as in the header, and either bit of
  // 0x18 protects. 0xBD has code 5 and protection: 0x30 + 2 + 0x80 = 0xB2. 0xAA with decimals 0x0F
  // gives 0x07 + 0x80 = 0x87. Bit 0x40 marks a blank, but only a zero value becomes a blank
  // record. Unlike in the header, code 1 gives 0x7F here. For labels the low bits choose the
  // prefix character, and flag 0x27 repeats the first character after it.
  const std::vector<CellCase> cases{
      {"fixed 2", value(0xA5, 2, 3.5), {0x0E, addr(0x32, 0, 0) + D(3.5)}},
      {"protected fixed 2", value(0xBD, 2, 3.5), {0x0E, addr(0xB2, 0, 0) + D(3.5)}},
      {"one protection bit", value(0xAA, 0x0F, 3.5), {0x0E, addr(0x87, 0, 0) + D(3.5)}},
      {"currency 1", value(0xA3, 1, 2.0), {0x0E, addr(0x21, 0, 0) + D(2.0)}},
      {"comma 0", value(0xA4, 0x80, 2.0), {0x0E, addr(0x40, 0, 0) + D(2.0)}},
      {"standard", value(0xA1, 5, 2.0), {0x0E, addr(0x7F, 0, 0) + D(2.0)}},
      {"code 0", value(0xA0, 5, 2.0), {0x0E, addr(0x71, 0, 0) + D(2.0)}},
      {"blank", value(0xE6, 0, 0.0), {0x0C, addr(0x71, 0, 0)}},
      {"zero without blank mark", value(0xA6, 0, 0.0), {0x0E, addr(0x71, 0, 0) + D(0.0)}},
      {"blank mark with a value", value(0xE6, 0, 4.0), {0x0E, addr(0x71, 0, 0) + D(4.0)}},
      {"left label", label(0x02, "Hello"), {0x0F, addr(0x7F, 0, 0) + "'Hello" + B({0})}},
      {"right label", label(0x03, "abc"), {0x0F, addr(0x7F, 0, 0) + "\"abc" + B({0})}},
      {"centred protected", label(0x1C, "x"), {0x0F, addr(0xFF, 0, 0) + "^x" + B({0})}},
      {"default alignment, header left", label(0x01, "d"), {0x0F, addr(0x7F, 0, 0) + "'d" + B({0})}},
      {"odd alignment", label(0x06, "q"), {0x0F, addr(0x7F, 0, 0) + "'q" + B({0})}},
      {"repeating", B({0x02, 0x27, '-'}), {0x0F, addr(0x7F, 0, 0) + "\\-" + B({0})}},
      {"repeating, long entry keeps its first character", B({0x04, 0x27, '=', '+', '*'}),
       {0x0F, addr(0x7F, 0, 0) + "\\=" + B({0})}},
  };
  for (const CellCase& c : cases) {
    const Result r = convert(sheet(row(1, c.entry)));
    const auto cs = cells(r.recs);
    // An assert, not an expect: without a cell the lines below would index an empty vector.
    ASSERT_EQ(cs.size(), 1u) << c.what;
    EXPECT_EQ(cs[0].op, c.expect.op) << c.what;
    EXPECT_EQ(cs[0].data, c.expect.data) << c.what;
  }
}

TEST(SheetOut, DefaultAlignmentFollowsTheHeader) {
  string h = aw_header();
  // 4 centres labels. Flag 1 on the label itself leaves the choice to the header, so the prefix
  // must turn into a caret.
  h[138] = 4;
  const Result r = convert(sheet(row(1, label(0x01, "mid")), h));
  ASSERT_EQ(cells(r.recs).size(), 1u);
  EXPECT_EQ(cells(r.recs)[0].data, addr(0x7F, 0, 0) + "^mid" + B({0}));
}

TEST(SheetOut, RowWalkPlacesCellsAndSetsTheRange) {
  // Row 2: a label in column 5 (skip 0x84), then one in column 6, then column 9.
  // Row 10: its only cell in column 3.
  const string rows = row(2, B({0x84}) + label(2, "e") + label(2, "f") + B({0x82}) + label(2, "i")) +
                      row(10, B({0x82}) + value(0xA6, 0, 7.0));
  const Result r = convert(sheet(rows));
  const auto cs = cells(r.recs);
  ASSERT_EQ(cs.size(), 4u);
  // Skips the format byte and reads column and row, both counted from 0. The skip byte 0x84 passes
  // four columns, so the first label lands in column 4, the sheet's fifth.
  EXPECT_EQ(cs[0].data.substr(1, 4), W(4) + W(1));
  EXPECT_EQ(cs[1].data.substr(1, 4), W(5) + W(1));
  EXPECT_EQ(cs[2].data.substr(1, 4), W(8) + W(1));
  // Row 10 follows row 2 directly in the input, so its place must come from the row number in its
  // record and not from counting records. The column count starts afresh with each row.
  EXPECT_EQ(cs[3].data.substr(1, 4), W(2) + W(9));
  // Largest column 9 (from row 2), largest row 10.
  EXPECT_EQ(find(r.recs, 0x06)->data, W(0) + W(0) + W(8) + W(9));
  EXPECT_EQ(r.recs.back().op, 0x01u);
}

TEST(SheetOut, EntryOf0x80IsACellOf128Bytes) {
  // 0x80 is the longest entry length: a flag and 127 characters. From 0x81 on, the same byte
  // position means a skip.
  const string big = B({0x80, 0x02}) + string(127, 'z');
  const Result r = convert(sheet(row(1, big + label(2, "n"))));
  const auto cs = cells(r.recs);
  ASSERT_EQ(cs.size(), 2u);
  EXPECT_EQ(cs[0].data, addr(0x7F, 0, 0) + "'" + string(127, 'z') + B({0}));
  // The second label in column 1 shows that the 128 bytes were consumed exactly and that 0x80
  // skipped no columns.
  EXPECT_EQ(cs[1].data.substr(1, 2), W(1));
}

TEST(SheetOut, SlidesThroughAnInputLargerThanTheWindow) {
  // 300 rows of 127 labels, about 80 KB: rows cross every slide of the window.
  string rows;
  // A label of one digit takes 3 bytes, so a row is 127 * 3 + 5 = 386 bytes and the 300 rows come
  // to 115,800. The text is the last digit of the row number, so data taken from a neighbouring
  // row shows.
  for (unsigned n = 1; n <= 300; ++n) {
    string e;
    for (int c = 0; c < 127; ++c) e += label(2, std::to_string(n % 10));
    rows += row(n, e);
  }
  const Result r = convert(sheet(rows));
  const auto cs = cells(r.recs);
  ASSERT_EQ(cs.size(), 300u * 127u);
  // Samples 39 of the 38,100 cells. 997 is no multiple of 127, so the samples fall in different
  // columns as well as rows: k = 997 is row 8, column index 108.
  for (std::size_t k = 0; k < cs.size(); k += 997) {
    const unsigned n = static_cast<unsigned>(k / 127) + 1, c = static_cast<unsigned>(k % 127);
    EXPECT_EQ(cs[k].data, addr(0x7F, c, n - 1) + "'" + std::to_string(n % 10) + B({0})) << k;
  }
  EXPECT_EQ(find(r.recs, 0x06)->data, W(0) + W(0) + W(126) + W(299));
  EXPECT_EQ(r.msgs, "");
}

// ---- Damaged input --------------------------------------------------------------------------

TEST(SheetOut, ShortHeaderIsFatal) {
  // One byte short of the 300 that the header needs; the messages give both counts in hex, $012C
  // and $12B.
  const Result r = convert(string(299, '\0'), true);
  // The exit code is 0 even for a failed conversion, so failure has to be read from the messages.
  EXPECT_EQ(r.run.exit_code, 0);
  EXPECT_EQ(r.msgs, "\r\nE-O-F encountered prior to end of $012C byte header.\r\nConversion terminated (unsuccessful).");
  EXPECT_NE(r.run.screen.find("Could only read $12B bytes from file "), string::npos);
  EXPECT_TRUE(r.file.empty());
}

TEST(SheetOut, InputEndingEarlyStillGivesAWholeWorksheet) {
  // The first row fills two columns, so the range keeps column index 1 even where the second row
  // loses its last cell.
  const string r1 = row(1, label(2, "a") + value(0xA6, 0, 2.0));
  const string r2 = row(2, label(2, "b") + label(2, "c"));
  struct Case {
    const char* what;
    string input;
    std::size_t cells;
    string range;
  };
  // The cuts go from the end marker inwards. A complete cell is kept even if its row's end byte is
  // missing; a cell with fewer bytes than its length says is dropped. In the case of the cut row
  // header, half of the row number is gone, so row 2 adds nothing to the range.
  const std::vector<Case> cases{
      {"no end marker", aw_header() + r1 + r2, 4, W(0) + W(0) + W(1) + W(1)},
      {"half an end marker", aw_header() + r1 + B({0xFF}), 2, W(0) + W(0) + W(1) + W(0)},
      {"no end-of-row byte", aw_header() + r1 + r2.substr(0, r2.size() - 1), 4, W(0) + W(0) + W(1) + W(1)},
      {"a cell cut short", aw_header() + r1 + r2.substr(0, r2.size() - 2), 3, W(0) + W(0) + W(1) + W(1)},
      {"a row header cut short", aw_header() + r1 + r2.substr(0, 3), 2, W(0) + W(0) + W(1) + W(0)},
      {"nothing after the header", aw_header(), 0, W(0) + W(0) + W(0xFFFF) + W(0xFFFF)},
  };
  for (const Case& c : cases) {
    const Result r = convert(c.input);
    EXPECT_EQ(r.run.exit_code, 0) << c.what;
    // An early end is reported but is not a failure: the message must appear without the
    // "unsuccessful" line, and the file must still close with its end record.
    EXPECT_NE(r.msgs.find("ended early"), string::npos) << c.what;
    EXPECT_EQ(r.msgs.find("unsuccessful"), string::npos) << c.what;
    EXPECT_EQ(cells(r.recs).size(), c.cells) << c.what;
    ASSERT_FALSE(r.recs.empty()) << c.what;
    EXPECT_EQ(r.recs.back().op, 0x01u) << c.what;
    EXPECT_EQ(find(r.recs, 0x06)->data, c.range) << c.what;
  }
}

TEST(SheetOut, ShortValueEntriesReadOnlyTheirOwnBytes) {
  // A constant of 4 bytes and a formula of 1 byte: what they lack reads as 0,
  // and the next entry is still found by their length bytes.
  const string rows = row(1, B({0x04, 0xA6, 0x00, 0x11, 0x22}) + B({0x01, 0x86}) + label(2, "after"));
  const Result r = convert(sheet(rows));
  const auto cs = cells(r.recs);
  ASSERT_EQ(cs.size(), 3u);
  // After flag and decimals only two value bytes exist, 11 22. The other six must read as 0 and
  // not as bytes of the next entry.
  EXPECT_EQ(cs[0].data, addr(0x71, 0, 0) + B({0x11, 0x22, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(cs[1].op, 0x10u);
  // With no tokens at all, the code is just the Return byte 0x03, so its length word is 1.
  EXPECT_EQ(cs[1].data, addr(0x71, 1, 0) + D(0.0) + W(1) + B({0x03}));
  EXPECT_EQ(cs[2].data, addr(0x7F, 2, 0) + "'after" + B({0}));
}

TEST(SheetOut, ZeroByteEndsAFormulaAndTheWalkResumesAfterTheEntry) {
  // A1 + <0> then bytes that would read as a skip and a cell if the walk
  // went on inside the entry.
  const string f = value(0x86, 0x80, 5.0, REF(-1, 0) + B({PLUS, 0x00, 0x85, 0x02, 0x02, 'X'}));
  const Result r = convert(sheet(row(1, f + label(2, "next"))));
  const auto cs = cells(r.recs);
  ASSERT_EQ(cs.size(), 2u);
  // Column offset -1 is kept in 14 bits with the relative mark: 0x3FFF | 0x8000 = 0xBFFF, stored
  // FF BF. The pending plus is still written when the zero byte ends the formula, then Return, 7
  // bytes in all.
  EXPECT_EQ(cs[0].data, addr(0x71, 0, 0) + D(5.0) + W(7) + B({0x01, 0xFF, 0xBF, 0x00, 0x80, 0x09, 0x03}));
  EXPECT_EQ(cs[1].data, addr(0x7F, 1, 0) + "'next" + B({0}));
}

TEST(SheetOut, AppleWorks3GapIsSkippedOnlyWhenMarked) {
  const string rows = row(1, label(2, "hi"));
  string h3 = aw_header();
  // This header byte marks the file as AppleWorks 3.0. With it set, the two bytes after the header
  // are passed over before the first row is read.
  h3[242] = 30;
  const Result v3 = convert(h3 + B({0x1E, 0x7F}) + rows + W(0xFFFF));
  ASSERT_EQ(cells(v3.recs).size(), 1u);
  EXPECT_EQ(cells(v3.recs)[0].data, addr(0x7F, 0, 0) + "'hi" + B({0}));
  EXPECT_EQ(v3.msgs, "");
  // Without the mark the same two bytes are a row record's length word.
  const Result v2 = convert(aw_header() + B({0x06, 0x00}) + W(3) + label(2, "x") + B({0xFF}) + W(0xFFFF));
  // Here 06 00 is a valid length: row number (2), label (3) and end byte (1). The label lands in
  // row index 2, which shows that nothing was skipped.
  ASSERT_EQ(cells(v2.recs).size(), 1u);
  EXPECT_EQ(cells(v2.recs)[0].data, addr(0x7F, 0, 2) + "'x" + B({0}));
}

// ---- Formulas --------------------------------------------------------------------------------

struct FormulaCase {
  const char* what;
  // AppleWorks tokens in the order they are typed, with operators between their operands. The
  // expected code has the operands first.
  string tokens;
  string code;  // Lotus byte code, Return included
};

// Lotus pieces.
string V(int col, int row) {  // relative reference words, as a Variable
  // Each offset is cut to 14 bits and bit 0x8000 marks it as relative: -3 becomes 0x3FFD | 0x8000
  // = 0xBFFD.
  return B({0x01}) + W((0x8000 | (col & 0x3FFF)) & 0xFFFF) + W((0x8000 | (row & 0x3FFF)) & 0xFFFF);
}
// The same words as in V but without the leading opcode, because a range opcode (0x02) carries two
// such pairs.
string RW(int col, int row) { return W((0x8000 | (col & 0x3FFF)) & 0xFFFF) + W((0x8000 | (row & 0x3FFF)) & 0xFFFF); }
string C(double v) { return B({0x00}) + D(v); }

// AppleWorks formulas are worked strictly from left to right, while Lotus ranks its operators. The
// postfix order keeps the AppleWorks result, and a bracket mark (0x04) goes in where Lotus would
// otherwise group the formula differently. A+B*C must mean (A+B)*C: with 2, 3 and 4 that is 20,
// not 14. A*B+C reads the same either way and gets no mark.
TEST(SheetOut, FormulasTranslateToPostfixWithBracketMarks) {
  // The formula sits in column 4 of row 5; references are relative to it.
  const string A = REF(-3, 0), Bx = REF(-2, 0), Cx = REF(-1, 0);
  const string a = V(-3, 0), b = V(-2, 0), c = V(-1, 0);
  // Functions with a variable number of arguments end in a count byte, and a range counts as one
  // argument. @AND and @OR have no such form and become one operator fewer than their arguments.
  // @CHOOSE gets an extra @NA after the index, because Lotus counts choices from 0; the count is
  // then 4. @LOOKUP widens its range by one column or row and adds the offset 1 (05 01 00),
  // choosing 0x55 or 0x5A by shape. The three zero bytes after @NA and @ERROR belong to the token
  // and do not end the formula.
  const std::vector<FormulaCase> cases{
      {"A+B*C", A + B({PLUS}) + Bx + B({TIMES}) + Cx, a + b + B({0x09, 0x04}) + c + B({0x0B, 0x03})},
      {"A*B+C", A + B({TIMES}) + Bx + B({PLUS}) + Cx, a + b + B({0x0B}) + c + B({0x09, 0x03})},
      {"A-B-C", A + B({MINUS}) + Bx + B({MINUS}) + Cx, a + b + B({0x0A}) + c + B({0x0A, 0x03})},
      {"NEG A ^ 2", B({NEG}) + A + B({POW}) + NUM(2), a + B({0x08, 0x04}) + C(2) + B({0x0D, 0x03})},
      {"(A+B)", B({OPEN}) + A + B({PLUS}) + Bx + B({CLOSE}), a + b + B({0x09, 0x04, 0x03})},
      {"A<>B", A + B({0xEC}) + Bx, a + b + B({0x0F, 0x03})},
      {"A+B=C", A + B({PLUS}) + Bx + B({0xEF}) + Cx, a + b + B({0x09}) + c + B({0x0E, 0x03})},
      {"A=B+C", A + B({0xEF}) + Bx + B({PLUS}) + Cx, a + b + B({0x0E, 0x04}) + c + B({0x09, 0x03})},
      {"@SUM(A...C)", B({0xDC, OPEN}) + A + B({RANGE}) + Cx + B({CLOSE}),
       B({0x02}) + RW(-3, 0) + RW(-1, 0) + B({0x50, 0x01, 0x03})},
      {"@SUM(A,B)+C", B({0xDC, OPEN}) + A + B({SEP}) + Bx + B({CLOSE, PLUS}) + Cx,
       a + b + B({0x50, 0x02}) + c + B({0x09, 0x03})},
      {"@AND(a,b,c)", B({0xDB, OPEN}) + A + B({SEP}) + Bx + B({SEP}) + Cx + B({CLOSE}),
       a + b + c + B({0x14, 0x14, 0x03})},
      {"@OR(a,b)", B({0xDA, OPEN}) + A + B({SEP}) + Bx + B({CLOSE}), a + b + B({0x15, 0x03})},
      {"@CHOOSE(i,x,y)", B({0xDE, OPEN}) + A + B({SEP}) + Bx + B({SEP}) + Cx + B({CLOSE}),
       a + B({0x1F}) + b + c + B({0x30, 0x04, 0x03})},
      {"@LOOKUP(v, one column)", B({0xE4, OPEN}) + A + B({SEP}) + REF(0, -4) + B({RANGE}) + REF(0, -1) + B({CLOSE}),
       a + B({0x02}) + RW(0, -4) + RW(1, -1) + B({0x05, 0x01, 0x00, 0x55, 0x03})},
      // Widening adds 1 to the word as it stands, so offset -1 becomes C000.
      {"@LOOKUP(v, column to the left)", B({0xE4, OPEN}) + A + B({SEP}) + REF(-1, -4) + B({RANGE}) + REF(-1, 0) + B({CLOSE}),
       a + B({0x02}) + RW(-1, -4) + W(0xC000) + W(0x8000) + B({0x05, 0x01, 0x00, 0x55, 0x03})},
      {"@LOOKUP(v, one row)", B({0xE4, OPEN}) + A + B({SEP}) + REF(-3, -2) + B({RANGE}) + REF(-1, -2) + B({CLOSE}),
       a + B({0x02}) + RW(-3, -2) + RW(-1, -1) + B({0x05, 0x01, 0x00, 0x5A, 0x03})},
      {"@NA", B({0xE7, 0, 0, 0}), B({0x1F, 0x03})},
      {"@ERROR+1", B({0xE0, 0, 0, 0, PLUS}) + NUM(1), B({0x20}) + C(1) + B({0x09, 0x03})},
      {"@IF(a,b,c)", B({0xE2, OPEN}) + A + B({SEP}) + Bx + B({SEP}) + Cx + B({CLOSE}), a + b + c + B({0x3B, 0x03})},
      {"@MAX(@MIN(a,b),c)", B({0xE5, OPEN, 0xE6, OPEN}) + A + B({SEP}) + Bx + B({CLOSE, SEP}) + Cx + B({CLOSE}),
       a + b + B({0x53, 0x02}) + c + B({0x54, 0x02, 0x03})},
      {"@ROUND(a,2)", B({0xD9, OPEN}) + A + B({SEP}) + NUM(2) + B({CLOSE}), a + C(2) + B({0x3F, 0x03})},
      {"reference far away", REF(0x7F, 0x1234) + B({PLUS}) + REF(-128, -0x1234),
       V(0x7F, 0x1234) + V(-128, -0x1234) + B({0x09, 0x03})},
      {"unknown token skipped", A + B({0xEB, PLUS}) + Bx, a + b + B({0x09, 0x03})},
      {"open bracket left open", B({OPEN}) + A, a + B({0x04, 0x03})},
  };
  for (const FormulaCase& fc : cases) {
    // Skip byte 0x83 puts the formula in column 4, so the leftmost reference, three columns back,
    // points to column 1. The expected address is 3, 4 because output counts from 0.
    const string rows = row(5, B({0x83}) + value(0x86, 0x80, 9.5, fc.tokens));
    const Result r = convert(sheet(rows));
    const auto cs = cells(r.recs);
    ASSERT_EQ(cs.size(), 1u) << fc.what << " " << r.msgs;
    EXPECT_EQ(cs[0].op, 0x10u) << fc.what;
    // The value saved in the input, 9.5, is carried over as it is and not recalculated, so it need
    // not agree with the formula.
    EXPECT_EQ(cs[0].data, addr(0x71, 3, 4) + D(9.5) + W(fc.code.size()) + fc.code) << fc.what;
  }
}

TEST(SheetOut, FormulaRecordHasTheCellsFormatAndLength) {
  // 0x9A is a formula flag with both protection bits and code 2. With two decimals from 0x82 this
  // gives 0x02 + 0x80, which again happens to be 0x82.
  const string rows = row(1, value(0x9A, 0x82, 1.0, NUM(2)));  // fixed 2, protected
  const Result r = convert(sheet(rows));
  const string code = C(2) + B({0x03});
  EXPECT_EQ(rec(0x10, cells(r.recs).at(0).data), rec(0x10, addr(0x82, 0, 0) + D(1.0) + W(10) + code));
  // Address 5, value 8, length word 2 and code 10, where the code is a 9-byte constant and Return.
  EXPECT_EQ(cells(r.recs).at(0).data.size(), 25u);
}

// Holds for files without the 3.0 mark. There a formula that cannot be parsed ends the whole
// conversion, while in marked files the same tokens cost only that one formula.
TEST(SheetOut, BrokenFormulasAreFatal) {
  struct Case {
    const char* what;
    string tokens;
    const char* message;
  };
  const std::vector<Case> cases{
      {"a closing bracket alone", B({CLOSE}), "Illegal token in formula"},
      {"a separator outside brackets", REF(1, 0) + B({SEP}), "Illegal token in formula"},
      {"49 open brackets", string(49, static_cast<char>(OPEN)), "Formula evaluation stack overflow"},
  };
  for (const Case& c : cases) {
    // The label ahead of the formula shows that records already written stay in the file when the
    // conversion stops.
    const Result r = convert(sheet(row(1, label(2, "before") + value(0x86, 0x80, 0, c.tokens))));
    EXPECT_EQ(r.run.exit_code, 0) << c.what;
    EXPECT_EQ(r.msgs, string("\r\n") + c.message + "\r\nConversion terminated (unsuccessful).") << c.what;
    // What was written before the formula stays.
    ASSERT_EQ(cells(r.recs).size(), 1u) << c.what;
    // The end record is written only on a full run, so its absence tells a broken-off file from a
    // complete one.
    EXPECT_EQ(find(r.recs, 0x01), nullptr) << c.what;
  }
  // 48 brackets still fit.
  const Result ok = convert(sheet(row(1, value(0x86, 0x80, 0, string(48, static_cast<char>(OPEN))))));
  EXPECT_EQ(ok.msgs, "");
  // Offset 15 is where the code starts: address 5, value 8, length 2. Each bracket still open at
  // the end of the formula is closed there with a mark, giving 48 of them.
  EXPECT_EQ(cells(ok.recs).at(0).data.substr(15), string(48, '\x04') + B({0x03}));
}

string log_of(const Result& r) { return r.run.screen; }

// ---- AppleWorks 3.0 formulas ------------------------------------------------------------------

// A file marked as AppleWorks 3.0 (minimum version 30), with the two bytes
// that follow its header.
string v3_sheet(const string& rows, string header = aw_header()) {
  // The header is taken by value, so setting the mark leaves the caller's copy as it was.
  header[242] = 30;
  return header + B({0x1E, 0x7F}) + rows + W(0xFFFF);
}
// A string operand has its own length byte after the token, so a reader that does not know it
// would take the text for tokens.
string STR(const string& s) { return B({0xFF, static_cast<int>(s.size())}) + s; }
string text_formula(int flag, int dec, const string& text, const string& tokens) {
  // A text formula holds a length byte and its result text where a numeric formula holds its
  // 8-byte number, so the tokens start at a varying place. In these tests bit 0x08 of the decimals
  // byte tells the two apart: 0x88 against 0x80.
  return entry(B({flag, dec, static_cast<int>(text.size())}) + text + tokens);
}
// @IF(A1=1,"Yes","No") for a cell in column 2.
const string IF_YES_NO = B({0xE2, OPEN}) + REF(-1, 0) + B({0xEF}) + NUM(1) + B({SEP}) + STR("Yes") + B({SEP}) +
                         STR("No") + B({CLOSE});

TEST(SheetOut, AppleWorks3TextFormulas) {
  // Lotus 1-2-3 release 2 holds one as a string formula: the FORMULA record,
  // its value the NaN Lotus writes for text, then a STRING record of its last
  // result. One that cannot be translated is a label of that result, placed
  // as a label of the cell would be.
  const string nan_7ff0 = B({1, 0, 0, 0, 0, 0, 0xF0, 0x7F});
  const string if_code = V(-1, 0) + C(1) + B({0x0E, 0x06}) + "Yes" + B({0, 0x06}) + "No" + B({0, 0x3B, 0x03});
  const auto formula = [&](unsigned fmt) { return addr(fmt, 1, 2) + nan_7ff0 + W(if_code.size()) + if_code; };
  const auto text = [](unsigned fmt, const string& t) { return addr(fmt, 1, 2) + t + B({0}); };
  const string unknown = B({0xC6, OPEN}) + REF(-1, 0) + B({CLOSE});
  struct Case {
    const char* what;
    int align;  // header byte 138
    string cell;
    unsigned op;  // of the record for column 2 of row 3
    string data;
    const char* shown;  // the STRING record's text; nullptr: none
    const char* why;    // why not translated; nullptr: translated
  };
  const std::vector<Case> cases{
      {"sheet's alignment, left", 2, text_formula(0x81, 0x88, "Yes", IF_YES_NO), 0x10, formula(0x7F), "Yes", nullptr},
      {"centring makes no difference", 4, text_formula(0x81, 0x88, "Yes", IF_YES_NO), 0x10, formula(0x7F), "Yes",
       nullptr},
      {"protected", 3, text_formula(0x99, 0x88, "No", IF_YES_NO), 0x10, formula(0xFF), "No", nullptr},
      {"empty result", 2, text_formula(0x81, 0x88, "", IF_YES_NO), 0x10, formula(0x7F), "", nullptr},
      {"a zero byte ends the text", 2, text_formula(0x81, 0x88, string("a\0b", 3), IF_YES_NO), 0x10, formula(0x7F), "a",
       nullptr},
      {"unknown, sheet's alignment, left", 2, text_formula(0x81, 0x88, "Yes", unknown), 0x0F, text(0x7F, "'Yes"), nullptr,
       "unknown token"},
      {"unknown, sheet's alignment, centred", 4, text_formula(0x81, 0x88, "Yes", unknown), 0x0F, text(0x7F, "^Yes"),
       nullptr, "unknown token"},
      {"unknown, protected", 3, text_formula(0x99, 0x88, "No", unknown), 0x0F, text(0xFF, "\"No"), nullptr,
       "unknown token"},
      {"fixed 2, no tokens", 4, text_formula(0x82, 0x8A, "a", ""), 0x0F, text(0x02, "'a"), nullptr, "no tokens"},
      {"general, no tokens", 4, text_formula(0x86, 0x88, "b", ""), 0x0F, text(0x71, "'b"), nullptr, "no tokens"},
      {"a string cut by the entry", 2, text_formula(0x81, 0x88, "c", REF(-1, 0) + B({0xEF, 0xFF, 9}) + "ab"), 0x0F,
       text(0x7F, "'c"), nullptr, "operand cut short"},
      {"a closing bracket alone", 2, text_formula(0x81, 0x88, "d", B({CLOSE})), 0x0F, text(0x7F, "'d"), nullptr,
       "Illegal token in formula"},
      {"length beyond the entry", 2, B({0x04, 0x81, 0x88, 0x0A, 'Y'}), 0x0F, text(0x7F, "'Y"), nullptr, "no tokens"},
      {"no length byte", 2, B({0x02, 0x81, 0x88}), 0x0F, text(0x7F, "'"), nullptr, "no tokens"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    string h = aw_header();
    h[138] = static_cast<char>(c.align);
    const Result r = convert(v3_sheet(row(3, B({0x81}) + c.cell + label(2, "next")), h), true);
    const auto cs = cells(r.recs);
    ASSERT_EQ(cs.size(), 2u);
    EXPECT_EQ(cs[0].op, c.op);
    EXPECT_EQ(cs[0].data, c.data);
    const Rec* str = find(r.recs, 0x33);
    if (c.shown) {
      ASSERT_NE(str, nullptr);
      EXPECT_EQ(str->data, text(cs[0].data[0] & 0xFF, c.shown));
      EXPECT_EQ(str - &r.recs[0], find(r.recs, 0x10) - &r.recs[0] + 1) << "right after its formula";
    } else {
      EXPECT_EQ(str, nullptr);
    }
    // The walk goes on after the entry.
    EXPECT_EQ(cs[1].data, addr(0x7F, 2, 2) + "'next" + B({0}));
    EXPECT_EQ(r.msgs, "");
    if (c.why)
      EXPECT_NE(log_of(r).find(string("\r\nText formula at column 2 row 3 not translated (") + c.why +
                               "); written as its text."),
                string::npos)
          << log_of(r);
    else
      EXPECT_EQ(log_of(r).find("not translated"), string::npos);
  }
}

TEST(SheetOut, AppleWorks3FormulaThatCannotBeTranslatedKeepsItsValue) {
  struct Case {
    const char* what;
    string tokens;
    const char* why;  // empty: translated
    string code;
  };
  const string a = REF(-1, 0);
  const std::vector<Case> cases{
      {"string cut by the entry", a + B({0xEF, 0xFF, 5}) + "ab", "operand cut short", ""},
      {"token below the older ones", B({0xC6, OPEN}) + a + B({CLOSE}), "unknown token", ""},
      {"zero byte", a + B({PLUS, 0x00, PLUS}) + NUM(1), "unknown token", ""},
      {"reference cut by the entry", a + B({PLUS}) + a.substr(0, 3), "operand cut short", ""},
      {"a closing bracket alone", B({CLOSE}), "Illegal token in formula", ""},
      {"a separator outside brackets", a + B({SEP}) + a, "Illegal token in formula", ""},
      {"49 open brackets", string(49, static_cast<char>(OPEN)), "Formula evaluation stack overflow", ""},
      {"translatable", a + B({PLUS}) + NUM(1), "", V(-1, 0) + C(1) + B({0x09, 0x03})},
      {"a string constant", a + B({0xEF}) + STR("x"), "", V(-1, 0) + B({0x06, 'x', 0, 0x0E, 0x03})},
      {"a string constant's zero byte left out", a + B({0xEF, 0xFF, 3, 'x', 0, 'y'}), "",
       V(-1, 0) + B({0x06, 'x', 'y', 0, 0x0E, 0x03})},
      {"48 open brackets", string(48, static_cast<char>(OPEN)), "", string(48, '\x04') + B({0x03})},
  };
  for (const Case& c : cases) {
    // Percent, 2 places: format byte 0x32.
    const string rows = row(1, label(2, "before") + value(0x85, 0x82, 0.25, c.tokens) + label(2, "after"));
    const Result r = convert(v3_sheet(rows), true);
    const auto cs = cells(r.recs);
    ASSERT_EQ(cs.size(), 3u) << c.what << r.msgs;
    if (*c.why) {
      EXPECT_EQ(cs[1].op, 0x0Eu) << c.what;
      EXPECT_EQ(cs[1].data, addr(0x32, 1, 0) + D(0.25)) << c.what;
      EXPECT_NE(log_of(r).find(string("\r\nFormula at column 2 row 1 not translated (") + c.why +
                               "); written as its value."),
                string::npos)
          << c.what;
    } else {
      EXPECT_EQ(cs[1].op, 0x10u) << c.what;
      EXPECT_EQ(cs[1].data, addr(0x32, 1, 0) + D(0.25) + W(c.code.size()) + c.code) << c.what;
      EXPECT_EQ(log_of(r).find("not translated"), string::npos) << c.what;
    }
    EXPECT_EQ(cs[2].data, addr(0x7F, 2, 0) + "'after" + B({0})) << c.what;
    EXPECT_EQ(r.msgs, "") << c.what;
    EXPECT_EQ(r.recs.back().op, 0x01u) << c.what;
  }
}

TEST(SheetOut, WithoutTheAppleWorks3MarkTheseFormulasStayFatal) {
  // The first text formula of a real 3.0 sheet, @IF(...,"That's right!",...),
  // read by the older layout: its text and first tokens make the value.
  const string text_formula_bytes =
      B({0x81, 0x88, 0x00, 0xE2, OPEN, 0xFE, 0xFE, 0x00, 0x00, 0xEF, 0xFE, 0xF6, 0x01, 0x00, SEP}) +
      STR("That's right!") + B({SEP, CLOSE});
  struct Case {
    const char* what;
    string cell;
    const char* message;
  };
  // In the older layout the text formula's bytes 00 to EF become the 8-byte value, which swallows
  // the opening bracket. The tokens then start with FE F6 01 00, a reference, and the separator
  // after it stands outside any bracket, hence the illegal token.
  const std::vector<Case> cases{
      {"text formula", entry(text_formula_bytes), "Illegal token in formula"},
      {"a closing bracket alone", value(0x86, 0x80, 1.0, B({CLOSE})), "Illegal token in formula"},
      {"49 open brackets", value(0x86, 0x80, 1.0, string(49, static_cast<char>(OPEN))),
       "Formula evaluation stack overflow"},
  };
  for (const Case& c : cases) {
    const string rows = row(1, label(2, "before") + c.cell + label(2, "after"));
    const Result old = convert(sheet(rows));
    EXPECT_EQ(old.msgs, string("\r\n") + c.message + "\r\nConversion terminated (unsuccessful).") << c.what;
    EXPECT_EQ(cells(old.recs).size(), 1u) << c.what;
    EXPECT_EQ(find(old.recs, 0x01), nullptr) << c.what;
    // Marked as 3.0, the same row converts whole.
    const Result v3 = convert(v3_sheet(rows));
    EXPECT_EQ(v3.msgs, "") << c.what;
    // The label behind the formula is now there too, making three cells where the unmarked file
    // gave one.
    EXPECT_EQ(cells(v3.recs).size(), 3u) << c.what;
  }
}

// ---- The log ---------------------------------------------------------------------------------

TEST(SheetOut, LogListsHeaderWidthAndClosing) {
  string h = aw_header();
  // Offset 288 opens the last, shorter dump line and 299 is the final header byte, so both ends of
  // that line are checked.
  h[288] = 0x5A;
  h[299] = static_cast<char>(0xC3);
  const Result r = convert(sheet("", h), true);
  const string log = log_of(r);
  string expect = "\r\n300 byte AppleWorks header:\r\n";
  // 300 bytes at 16 a line make 18 full lines and one of 12, which is why the inner loop is capped
  // at 300.
  for (int line = 0; line < 19; ++line) {
    char head[32];
    std::snprintf(head, sizeof head, "\r\n%4d ($%04X) = ", line * 16, line * 16);
    expect += head;
    for (int k = line * 16; k < std::min(300, line * 16 + 16); ++k) {
      char hex[8];
      // Without the cast, 0xC3 could be sign-extended and print as FFFFFFC3.
      std::snprintf(hex, sizeof hex, " %02X", static_cast<unsigned char>(h[k]));
      expect += hex;
    }
  }
  expect += "\r\n\r\nStandard window col width = 9";
  expect += "\r\n\r\n Posn  Row Col Cell           Data\r\n ----  --- --- ----           ----";
  expect += "\r\nTranslation completed.\r\n";
  // Needed before the subtraction below, which would wrap around if the log were shorter than the
  // expected text.
  ASSERT_GE(log.size(), expect.size());
  // Only the tail is compared, so the test does not depend on what the program prints before the
  // header dump.
  EXPECT_EQ(log.substr(log.size() - expect.size()), expect);
  EXPECT_NE(log.find("\r\n 288 ($0120) =  5A"), string::npos);
}

TEST(SheetOut, LogListsEveryCell) {
  const string f = value(0x86, 0x80, 2.0, REF(-1, 0) + B({PLUS}) + NUM(1) + B({0xEB, 0x41}));
  // Puts one entry of each kind after a skip, so the log must show columns 2 to 5 and positions
  // that add up over the entries before.
  const string rows = row(3, B({0x81}) + label(0x03, "Right") + B({0x02, 0x27, '*'}) +
                                 value(0xA5, 0x02, 1.0) + f);
  const Result r = convert(sheet(rows), true);
  const string log = log_of(r);
  // Label: offset of its text (after the flag byte) is 300 + 4 + 1 + 1 + 1.
  EXPECT_NE(log.find("\r\n$0133    3   2 $03 LABEL    (R) Right\r\n"), string::npos) << log;
  EXPECT_NE(log.find("\r\n$013A    3   3 $27 P_LABEL      *\r\n"), string::npos);
  // For values the position is that of the number's first byte, $013E = 318, although the dump
  // itself starts one byte earlier with the decimals byte 02.
  EXPECT_NE(log.find("\r\n$013E    3   4 $A5 CONSTANT 02 00 00 00 00 00 00 F0 3F "), string::npos);
  const string hex =
      "80 00 00 00 00 00 00 00 40 FE FF 00 00 F6 FD 00 \r\n" + string(28, ' ') +
      "00 00 00 00 00 F0 3F EB 41 \r\n" + string(28, ' ');
  EXPECT_NE(log.find("\r\n$0149    3   5 $86 FORMULA  " + hex + "CELL + VALUE <UNUSED> ??? "), string::npos)
      << log;
  // Both odd tokens are also reported by the translator, which skips them and carries on.
  EXPECT_NE(log.find("\r\nTRANS_FORM: Unrecognized Apple Formula token =$EB"), string::npos);
  EXPECT_NE(log.find("\r\nTRANS_FORM: Unrecognized Apple Formula token =$41"), string::npos);
}

TEST(SheetOut, LogListsAppleWorks3FormulaTokensAfterTextAndStrings) {
  const string rows = row(1, text_formula(0x81, 0x88, "Yes", IF_YES_NO) +
                                 value(0x86, 0x80, 0, REF(-1, 0) + B({0xEF}) + STR("x")));
  const string log = log_of(convert(v3_sheet(rows), true));
  const string indent = "\r\n" + string(28, ' ');
  EXPECT_NE(log.find(indent + "@IF ( CELL = VALUE , STRING , STRING ) \r\n"), string::npos) << log;
  EXPECT_NE(log.find(indent + "CELL = STRING \r\n"), string::npos) << log;
  EXPECT_EQ(log.find("not translated"), string::npos) << log;
}

TEST(SheetOut, LogWrapsTokenNamesAt48Columns) {
  // Eight "@CHOOSE " (8 columns each) do not fit in 48: six per line.
  string tokens;
  // Bare function tokens without brackets are enough, as only the listing of names is checked
  // here.
  for (int i = 0; i < 8; ++i) tokens += B({0xDE});
  const Result r = convert(sheet(row(1, value(0x86, 0x80, 0, tokens))), true);
  string names;
  for (int i = 0; i < 6; ++i) names += "@CHOOSE ";
  // The seventh name would end at column 56, so the line breaks before it and goes on under the
  // same 28-column indent as the hex dump.
  names += "\r\n" + string(28, ' ') + "@CHOOSE @CHOOSE ";
  EXPECT_NE(log_of(r).find(names), string::npos) << log_of(r);
}

}  // namespace
