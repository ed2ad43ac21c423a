// ROWSIN: delimited text in, AppleWorks data base out. Expected records and
// header bytes are worked out from the format rules here.
#include "base/rowsin.hpp"
#include "tests/dbdump.hpp"
#include "tests/testkit.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace tk = kelvaro::testkit;
using std::string;
using tk::byte_at;
using tk::word_at;

struct Result {
  string file;
  string msgs;
  string log;
};

// The log comes back as the screen output of the run, so a test that looks into log passes true.
Result convert(const string& input, bool log = false) {
  const tk::Conversion c = tk::convert(kelvaro::rowsin::PROGRAM, input, log);
  return {c.out, c.msgs, c.run.screen};
}

// The data records as stored (items and FF, without the length word), the
// standard-values record and the end marker checked on the way.
std::vector<string> records(const string& f) {
  // The walk goes by the length words alone. The header's word at 0 leaves out its own two bytes,
  // hence the + 2, and so does the word of each record. With one category it holds 377 and the
  // walk starts at 379.
  std::vector<string> out;
  std::size_t at = word_at(f, 0) + 2;
  // The literal holds a zero byte, so its length is given; without the 3 the string would end
  // after \x01.
  EXPECT_EQ(f.substr(at, 3), string("\x01\x00\xFF", 3));
  at += 3;
  // The number of steps comes from the count in the header, not from the bytes present. A count
  // that is too low leaves records in front of the end marker, and the last check then fails.
  for (unsigned i = 0, n = word_at(f, 36); i < n; ++i) {
    const unsigned len = word_at(f, at);
    out.push_back(f.substr(at + 2, len));
    at += 2 + len;
  }
  EXPECT_EQ(f.substr(at), "\xFF\xFF") << "end marker, then the end of the file";
  return out;
}

// Raw bytes in the expected records are mostly skips: 0x80 plus the number of empty categories
// stepped over, so 0x82 stands for two.
const auto B = tk::bytes;
string T(const string& s) { return tk::text(s); }

// cats is kept apart from recs because the records alone do not tell it: "a,b,," stores two
// entries but makes four categories.
struct LineCase {
  const char* what;
  string input;
  std::vector<string> recs;  // items of each record, FF included
  unsigned cats;
};

// GoogleTest finds this by the type of its argument, so it has to stay in the namespace of
// LineCase. Without it a failing case would be named by a dump of its bytes.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.what; }

class RowsInLines : public testing::TestWithParam<LineCase> {};

// records() checks the framing on the way, so a case fails as well on a bad standard-values record
// or end marker. Byte 35 of the header holds the number of categories.
TEST_P(RowsInLines, LinesGiveRecords) {
  const LineCase& c = GetParam();
  const Result r = convert(c.input);
  EXPECT_EQ(r.msgs, "") << c.what;
  EXPECT_EQ(records(r.file), c.recs) << c.what;
  EXPECT_EQ(byte_at(r.file, 35), c.cats) << c.what;
}

// Closes every record. A record that is nothing but this byte is a null record, which is what an
// empty line gives.
const string FF = "\xFF";

INSTANTIATE_TEST_SUITE_P(
    Cases, RowsInLines,
    testing::Values(
        LineCase{"rowsout's line: the date stays text", "\"Smith\",12.50,\"12/05/89\"\r\n",
                 {T("Smith") + T("12.50") + T("12/05/89") + FF}, 3},
        LineCase{"semicolons separate", "a;b;c\r\n", {T("a") + T("b") + T("c") + FF}, 3},
        LineCase{"a doubled apostrophe in a section is one", "'it''s'\r\n", {T("it's") + FF}, 1},
        LineCase{"an apostrophe past a field's start is a letter", "O'Brien,5,x\r\nO'Hara's,6,y\r\n",
                 {T("O'Brien") + T("5") + T("x") + FF, T("O'Hara's") + T("6") + T("y") + FF}, 3},
        LineCase{"the other quote, commas inside a section", "\"it's, ok\"\r\n", {T("it's, ok") + FF}, 1},
        LineCase{"a quote in mid-field opens a section", "ab\"c,d\"e,f\r\n", {T("abc,de") + T("f") + FF}, 2},
        LineCase{"doubled double quotes keep the field whole", "\"Thomas \"\",\"\" Jefferson\",x\r\n",
                 {T("Thomas \",\" Jefferson") + T("x") + FF}, 2},
        LineCase{"quotes doubled at a section's ends, an empty section", "\"\"\"a\"\"\",\"\",b\r\n",
                 {T("\"a\"") + B({0x81}) + T("b") + FF}, 3},
        LineCase{"trailing empty fields count but are not stored", "a,b,,\r\n", {T("a") + T("b") + FF}, 4},
        LineCase{"a run of empty fields is one skip", "a,,,b\r\n", {T("a") + B({0x82}) + T("b") + FF}, 4},
        LineCase{"leading empty fields", ",,c\r\n", {B({0x82}) + T("c") + FF}, 3},
        LineCase{"an empty line is a null record", "\r\nx\r\n", {FF, T("x") + FF}, 1},
        LineCase{"spaces kept, a tab a space, control bytes dropped", " a\tb \x0C,x\r\n", {T(" a b ") + T("x") + FF}, 2},
        LineCase{"LF ends a line", "Smith,6,y\nJones,7,z\n",
                 {T("Smith") + T("6") + T("y") + FF, T("Jones") + T("7") + T("z") + FF}, 3},
        LineCase{"CR, LF and CR LF each end a line", "a\rb\nc\r\nd\n\re", {T("a") + FF, T("b") + FF, T("c") + FF,
                 T("d") + FF, FF, T("e") + FF}, 1},
        LineCase{"last line without CR", "a,b\r\nc", {T("a") + T("b") + FF, T("c") + FF}, 2},
        LineCase{"35 fields give 30", string("1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,") +
                                           "21,22,23,24,25,26,27,28,29,30,31,32,33,34,35\r\nz\r\n",
                 {[] {
                    string s;
                    for (int i = 1; i <= 30; ++i) s += T(std::to_string(i));
                    return s + FF;
                  }(),
                  T("z") + FF},
                 30},
        LineCase{"a run of empties before the cut at 30 stays",
                 "a" + string(29, ',') + ",x\r\n", {T("a") + B({0x80 + 29}) + FF}, 30},
        LineCase{"UTF-8 folded; a folded quote or comma is a character",
                 "Do\xC3\xB1" "a Ana,\xC2\xABoui\xC2\xBB,x\xC2\xB8y\r\n", {T("Dona Ana") + T("\"oui\"") + T("x,y") + FF}, 3},
        LineCase{"a UTF-8 character cut by a comma is ?", "\xC3\xA9\xC3\xA9,\xC3,x\r\n",
                 {T("ee") + T("?") + T("x") + FF}, 3},
        LineCase{"a UTF-8 character cut by the end of the input is ?", "\xC3\xA9\xC3\xA9\xC3",
                 {T("ee?") + FF}, 1},
        LineCase{"code page 437", "\xDA\xC4\xBF,Ni\xA4o\r\n", {T("+-+") + T("Nino") + FF}, 2},
        LineCase{"Latin-1", "Espa\xF1" "a,d\xE9j\xE0\r\n", {T("Espana") + T("deja") + FF}, 2},
        LineCase{"letters that are two", "Stra\xC3\x9F" "e,\xC5\x93uvre,\xC3\x86\r\n", {T("Strasse") + T("oeuvre") + T("AE") + FF}, 3},
        LineCase{"80 characters keep 76", string(80, 'q') + "\r\n", {T(string(76, 'q')) + FF}, 1},
        // A quoted field over line breaks, as office programs and Python write notes and addresses.
        LineCase{"a quoted line break is a space", "\"12 Main St\r\nSpringfield\",x\r\ny\r\n",
                 {T("12 Main St Springfield") + T("x") + FF, T("y") + FF}, 2},
        LineCase{"several LF breaks, then the fields after it", "\"a\nb\n\nc\",d\n",
                 {T("a b  c") + T("d") + FF}, 2},
        LineCase{"doubled quotes inside a field over lines", "\"say \"\"hi\"\"\r\nthere\",1\r\n",
                 {T("say \"hi\" there") + T("1") + FF}, 2},
        LineCase{"an undoubled inner quote ending a text stays on its line", "\"Disk 3.5\"\"\r\n\"Floppy\",12\r\n",
                 {T("Disk 3.5\"") + FF, T("Floppy") + T("12") + FF}, 2},
        LineCase{"a quote whose next quote opens a field ends at its line", "\"abc\r\n\"def\",1\r\n",
                 {T("abc") + FF, T("def") + T("1") + FF}, 2},
        LineCase{"a quote opened in mid-field ends at its line", "ab\"c\r\nd\",e\r\n",
                 {T("abc") + FF, T("d,e") + FF}, 1},
        // An apostrophe opens a section only when its closing one ends the field.
        LineCase{"'90s and O'Brien keep their apostrophes", "'90s music,1999,O'Brien\r\n",
                 {T("'90s music") + T("1999") + T("O'Brien") + FF}, 3},
        LineCase{"an apostrophe section before a separator", "'a,b',c\r\n'x;y'\r\n'z'",
                 {T("a,b") + T("c") + FF, T("x;y") + FF, T("z") + FF}, 2},
        LineCase{"an apostrophe closed inside a field is a letter", "'quoted' text,x\r\n'tis,y\r\n",
                 {T("'quoted' text") + T("x") + FF, T("'tis") + T("y") + FF}, 2},
        LineCase{"an apostrophe 256 characters into a field is a letter", string(256, 'x') + "'a,b',c\r\n",
                 {T(string(76, 'x')) + T("b'") + T("c") + FF}, 3},
        LineCase{"an apostrophe section never crosses a line", "'abc\r\nd',e\r\n",
                 {T("'abc") + FF, T("d'") + T("e") + FF}, 2},
        // Tab-separated files.
        LineCase{"tab-separated lines split at tabs; commas are characters",
                 "Name\tCity\r\nSmith, John\tBoston; MA\r\n",
                 {T("Name") + T("City") + FF, T("Smith, John") + T("Boston; MA") + FF}, 2},
        LineCase{"empty tab-separated fields", "\n\na\t\tb\t\n", {FF, FF, T("a") + B({0x81}) + T("b") + FF}, 4},
        LineCase{"a quoted tab is no separator, and stored as a space", "\"a\tb\"\tc\r\n\"x,y\"\t'z'\r\n",
                 {T("a b") + T("c") + FF, T("x,y") + T("z") + FF}, 2},
        LineCase{"more commas than tabs: a tab is a space", "Name\tCity,Zip,x\r\na\tb\r\n",
                 {T("Name City") + T("Zip") + T("x") + FF, T("a b") + FF}, 3}),
    [](const testing::TestParamInfo<LineCase>& i) { return "case" + std::to_string(i.index); });

struct EndCase {
  const char* what;
  string input;
  std::vector<string> recs;
  string msgs;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.what; }

class RowsInOpenAtEnd : public testing::TestWithParam<EndCase> {};

// A quoted field the file ends inside is said, with its record's number; the
// field ends at its line, as it always did.
TEST_P(RowsInOpenAtEnd, IsReportedWithTheRecord) {
  const EndCase& c = GetParam();
  const Result r = convert(c.input, true);
  EXPECT_EQ(r.msgs, c.msgs) << c.what;
  EXPECT_EQ(records(r.file), c.recs) << c.what;
  if (!c.msgs.empty()) {
    EXPECT_NE(r.log.find(": the file ends inside a quoted field"), string::npos) << r.log;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RowsInOpenAtEnd,
    testing::Values(
        EndCase{"no closing quote after the line", "a\r\n\"b,c\r\nd\r\n", {T("a") + FF, T("b,c") + FF, T("d") + FF},
                "\r\nThe file ends inside a quoted field of record 2; it ends at its line."},
        EndCase{"the last line ends inside the quote", "x,\"abc", {T("x") + T("abc") + FF},
                "\r\nThe file ends inside a quoted field of record 1; it ends at its line."},
        EndCase{"the next quote opens a field: the later record is the one", "\"a\r\n\"b\r\n", {T("a") + FF, T("b") + FF},
                "\r\nThe file ends inside a quoted field of record 2; it ends at its line."},
        EndCase{"a closed quote says nothing", "\"a\r\nb\"", {T("a b") + FF}, ""},
        EndCase{"an undoubled inner quote ending the file's last text says nothing", "\"5\"\"\r\n6\r\n",
                {T("5\"") + FF, T("6") + FF}, ""}),
    [](const testing::TestParamInfo<EndCase>& i) { return "case" + std::to_string(i.index); });

// No input means no category, not one empty one: 357 bytes of fixed header without any name slot,
// 3 of standard values and 2 of end marker make 362.
TEST(RowsIn, EmptyInputGivesTheSmallestFile) {
  const Result r = convert("");
  EXPECT_EQ(r.msgs, "");
  EXPECT_EQ(r.file.size(), 362u);
  EXPECT_EQ(r.file, tk::fixed_header(0, 0) + string("\x01\x00\xFF\xFF\xFF", 5));
}

TEST(RowsIn, HeaderOfOneCategory) {
  const Result r = convert("abc\r\nde\r\n");
  string h = tk::fixed_header(1, 2);
  h[42] = 13;  // longest 3, raised to 12, plus 1
  h[222] = 1;
  string slot(22, '\0');
  // A name slot is 22 bytes: the length, here 10, then the name, then zeros. The literal is split
  // because the C of Category would be read as part of the hex escape.
  slot.replace(0, 11, "\x0A" "Category 1");
  EXPECT_EQ(r.file.substr(0, 379), h + slot);
  EXPECT_EQ(records(r.file), (std::vector<string>{T("abc") + FF, T("de") + FF}));
}

TEST(RowsIn, HeaderWidthsNamesAndLayout) {
  // Widths 20, 30, 30: the totals 20, 50, 80 put two columns on screen.
  {
    // Each stored width is the longest field plus 1, but the count of columns that fit, at 222,
    // goes by the totals without it.
    const Result r = convert(string(20, 'a') + "," + string(30, 'b') + "," + string(30, 'c') + "\r\n");
    EXPECT_EQ(byte_at(r.file, 42), 21u);
    EXPECT_EQ(byte_at(r.file, 43), 31u);
    EXPECT_EQ(byte_at(r.file, 44), 31u);
    // The three widths end at 44, so a width written for a fourth category would show here.
    EXPECT_EQ(byte_at(r.file, 45), 16u);
    EXPECT_EQ(byte_at(r.file, 222), 2u);
  }
  // 16 categories: category 1 beside category 0, the rest down column 1.
  {
    const Result r = convert(string(15, ',') + "\r\n");
    const tk::DbDump d = tk::db_dump(r.file);
    ASSERT_EQ(d.n_cat, 16u);
    EXPECT_EQ(d.header_size, 357u + 22 * 16 - 2);
    // Sixteen empty fields are all trailing and none is stored. The record is its length word and
    // FF, the second 3 in the sum; the first is the standard-values record.
    EXPECT_EQ(r.file.size(), 357u + 22 * 16 + 3 + 3 + 2);
    for (unsigned i = 0; i < 16; ++i) {
      EXPECT_EQ(d.names[i], "Category " + std::to_string(i + 1));
      EXPECT_EQ(d.widths[i], 13u);
      // The rest of every slot is zero.
      EXPECT_EQ(r.file.substr(357 + 22 * i + 1 + d.names[i].size(), 21 - d.names[i].size()),
                string(21 - d.names[i].size(), '\0'));
    }
    // Gathers what three parallel tables, 36 bytes apart, hold for entry i: the screen column, the
    // line, and the number of the category counted from 1.
    const auto form = [&](unsigned i) {
      return std::vector<unsigned>{byte_at(r.file, 114 + i), byte_at(r.file, 150 + i), byte_at(r.file, 186 + i)};
    };
    EXPECT_EQ(form(0), (std::vector<unsigned>{1, 7, 1}));
    EXPECT_EQ(form(1), (std::vector<unsigned>{41, 7, 16}));
    for (unsigned i = 2; i < 16; ++i) EXPECT_EQ(form(i), (std::vector<unsigned>{1, 6 + i, i})) << i;
    // The first entry past the last category stays zero in all three tables.
    EXPECT_EQ(form(16), (std::vector<unsigned>{0, 0, 0}));
    EXPECT_EQ(byte_at(r.file, 222), 6u);  // 6 x 12 = 72, 7 x 12 = 84
  }
  // 30 categories: two columns of 15; the records are rewritten in place.
  {
    const Result r = convert(string(29, ',') + "x\r\n");
    // 357 + 22 x 30 is 1,017, less the two bytes of the word itself.
    EXPECT_EQ(word_at(r.file, 0), 1015u);
    for (unsigned k = 0; k < 15; ++k) {
      EXPECT_EQ(byte_at(r.file, 114 + 2 * k), 1u);
      EXPECT_EQ(byte_at(r.file, 150 + 2 * k), 7u + k);
      EXPECT_EQ(byte_at(r.file, 186 + 2 * k), 1u + k);
      EXPECT_EQ(byte_at(r.file, 114 + 2 * k + 1), 41u);
      EXPECT_EQ(byte_at(r.file, 150 + 2 * k + 1), 7u + k);
      EXPECT_EQ(byte_at(r.file, 186 + 2 * k + 1), 16u + k);
    }
    // The 29 empties in front of x are one skip byte, 0x9D.
    EXPECT_EQ(records(r.file), (std::vector<string>{B({0x80 + 29}) + T("x") + FF}));
  }
}

// Both ends of the width rule: 80 is cut to 76 and gives 77, while 2 is raised to 12 and gives 13.
TEST(RowsIn, LongFieldWidthIsCappedAt76) {
  const Result r = convert(string(80, 'w') + ",ab\r\n");
  EXPECT_EQ(byte_at(r.file, 42), 77u);
  EXPECT_EQ(byte_at(r.file, 43), 13u);
}

TEST(RowsIn, ManyLinesAcrossWindowSlides) {
  string in;
  std::vector<string> expect;
  // The lines come to some 206,000 bytes, more than twelve windows of 16,384. Their length changes
  // from line to line, so the slides fall at different places in a line, and each value stands
  // there once bare and once quoted.
  for (unsigned i = 0; i < 4000; ++i) {
    const string v = std::to_string(i) + string(i % 40, '-');
    in += v + ",\"" + v + "\"\r\n";
    expect.push_back(T(v) + T(v) + FF);
  }
  const Result r = convert(in);
  EXPECT_EQ(r.msgs, "");
  EXPECT_EQ(records(r.file), expect);
}

TEST(RowsIn, LineLongerThanTheWindowIsOneRecord) {
  // The window holds the first 16,384 bytes of the line; the rest up to its
  // CR is dropped, and the next line is read as usual.
  string line;
  while (line.size() < 30000) line += "abcdefgh,";
  const string in = line + "TAIL\r\nnext,line\r\n";
  const Result r = convert(in, true);
  EXPECT_EQ(r.msgs, "");
  const std::vector<string> recs = records(r.file);
  ASSERT_EQ(recs.size(), 2u);
  string first;
  // The window holds about 1,820 of the nine-byte fields, so the limit of 30 categories decides
  // what is stored, not the cut of the line.
  for (int i = 0; i < 30; ++i) first += T("abcdefgh");
  EXPECT_EQ(recs[0], first + FF);
  EXPECT_EQ(recs[1], T("next") + T("line") + FF);
  // The cut is told in the log only; the messages stay empty and the run counts as a success.
  EXPECT_NE(r.log.find("Lines longer than the input buffer were cut."), string::npos);

  // A line ended by LF alike.
  const Result lf = convert(line + "TAIL\nnext,line\n");
  EXPECT_EQ(records(lf.file), recs);

  // Fields only in the part beyond the window are lost, not made lines.
  const string wide = "a," + string(20000, 'b') + ",c,d\r\nz\r\n";
  // Here the cut itself decides: "a," and 16,382 of the b's fill the window, so c and d never
  // become fields. Were the rest read as a line of its own, a third record would show up.
  const Result w = convert(wide);
  EXPECT_EQ(records(w.file), (std::vector<string>{T("a") + T(string(76, 'b')) + FF, T("z") + FF}));
}

// A field over thousands of lines is read in one pass: its closing quote is
// looked for once, not again at every line end before it.
TEST(RowsIn, FieldsOfManyLinesTakeLinearTime) {
  const string one = "\"" + [] {
    string s;
    for (int i = 0; i < 4000; ++i) s += "a\n";
    return s;
  }() + "\",x\n";
  string in;
  for (int i = 0; i < 400; ++i) in += one;
  const auto start = std::chrono::steady_clock::now();
  const Result r = convert(in);
  const auto took = std::chrono::steady_clock::now() - start;
  const std::vector<string> recs = records(r.file);
  ASSERT_EQ(recs.size(), 400u);
  EXPECT_EQ(recs[399], T(string("a a a a a a a a a a a a a a a a a a a a a a a a a a a a a a a a a a a a a a a").substr(0, 76)) +
                           T("x") + FF);
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 1500) << "1.6 MB of text";
}

// The count in the header is a word of 16 bits, in which 65,536 would read as 0. The two lines
// over the limit are dropped without a message.
TEST(RowsIn, AtMost65534Lines) {
  const Result r = convert(string(65536, '\r'));
  EXPECT_EQ(r.msgs, "");
  EXPECT_EQ(word_at(r.file, 36), 65534u);
  // Empty lines still make one category, hence the single slot of 22; each null record takes 3
  // bytes, its length word and FF.
  EXPECT_EQ(r.file.size(), 357u + 22 + 3 + 65534u * 3 + 2);
}

TEST(RowsIn, LogClosingLine) {
  const Result r = convert("a\r\nb\r\n", true);
  EXPECT_NE(r.log.find("\r\nTranslation completed after 2 records.\r\n"), string::npos) << r.log;
}

}  // namespace
