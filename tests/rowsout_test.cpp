// ROWSOUT: AppleWorks data bases built byte by byte, their delimited text
// worked out from the format rules.
#include "base/rowsout.hpp"
#include "tests/dbdump.hpp"
#include "tests/testkit.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

namespace tk = kelvaro::testkit;
using std::string;
using tk::date_entry;
using tk::db_file;
using tk::rec;
using tk::skip;
using tk::text;
using tk::time_entry;

// out is the delimited text exactly as written, line ends included, so the tests compare whole
// files and a stray line cannot pass.
struct Result {
  string out;
  string msgs;
  string log;
};

// The log, when asked for, goes to the printer: standard output.
Result convert(const string& input, bool log = false) {
  const tk::Conversion c = tk::convert(kelvaro::rowsout::PROGRAM, input, log);
  return {c.out, c.msgs, c.run.screen};
}

// The names do not appear in the delimited text; only their number matters, as it sets the number
// of fields in a line.
std::vector<string> names(unsigned n) {
  std::vector<string> v;
  for (unsigned i = 0; i < n; ++i) v.push_back("C" + std::to_string(i + 1));
  return v;
}

// A run that breaks off gives this line besides the message that tells the reason, so the tests
// look for each with find and do not compare the whole text.
const string FAILED = "Conversion terminated (unsuccessful).";
// Spelled with underscores because EOF is a macro of the standard library.
const string E_O_F = "E-O-F before all records read.";

struct LineCase {
  const char* what;
  unsigned cats;
  string items;  // of one record, without its FF
  string line;   // without CR LF
};

// Names a failing case by its description; the items hold control and high bytes that would print
// badly.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.what; }

class RowsOutLine : public testing::TestWithParam<LineCase> {};

// The record is the only one in its file and the whole output is compared, so a second line or a
// missing CR LF fails as well.
TEST_P(RowsOutLine, RecordGivesItsLine) {
  const LineCase& c = GetParam();
  const Result r = convert(db_file(names(c.cats), {rec(c.items)}));
  EXPECT_EQ(r.msgs, "") << c.what;
  EXPECT_EQ(r.out, c.line + "\r\n") << c.what;
}

// Longer than the 76 characters kept, but below 0x80, from where on a length byte means a skip.
const string LONG80(80, 'x');

// A line has one comma fewer than the data base has categories, whatever the record holds. The
// letter of a date is the month with A as 1, so 89L 5 is 12/05/89; the letter of a time is the
// hour with A as 0, so J05 is 0905. A text of digits, signs, points and blanks goes bare. The byte
// B1 comes out as 1 but quoted, as the choice falls on the byte before bit 7 is cleared.
INSTANTIATE_TEST_SUITE_P(
    Cases, RowsOutLine,
    testing::Values(
        LineCase{"text, number, date", 3, text("Smith") + text("12.50") + date_entry("89L 5"),
                 "\"Smith\",12.50,\"12/05/89\""},
        LineCase{"only the first of four", 4, text("x"), "\"x\",,,"},
        LineCase{"skip over all three", 3, skip(3), ",,"},
        LineCase{"skip inside", 4, text("a") + skip(2) + text("d"), "\"a\",,,\"d\""},
        LineCase{"numeric texts stay bare", 3, text("-5") + text("3.14") + text("   "), "-5,3.14,   "},
        LineCase{"other texts are quoted", 3, text("5%") + text("1,234") + text("A"),
                 "\"5%\",\"1,234\",\"A\""},
        LineCase{"inner double quotes doubled", 2, text("Thomas \",\" Jefferson") + text("x"),
                 "\"Thomas \"\",\"\" Jefferson\",\"x\""},
        LineCase{"tab and control bytes become blanks", 1, text("a\tb\x01"), "\"a b \""},
        LineCase{"bit 7 cleared; a high digit is not numeric", 2, text("\xC1\xE2") + text("\xB1"),
                 "\"Ab\",\"1\""},
        LineCase{"time", 3, time_entry("J05") + time_entry("X07") + time_entry("A00"), "0905,2307,0000"},
        LineCase{"dates", 2, date_entry("89A05") + date_entry("57L00"), "\"01/05/89\",\"12/00/57\""},
        LineCase{"entry of length 0 is empty text, not the date before it", 3,
                 date_entry("89L 5") + string(1, '\0') + text("z"), "\"12/05/89\",,\"z\""},
        LineCase{"entry over 76 keeps 76 and is stepped over whole", 2, text(LONG80) + text("next"),
                 "\"" + string(76, 'x') + "\",\"next\""},
        LineCase{"items past the last category are ignored", 2, text("a") + text("b") + text("c"),
                 "\"a\",\"b\""},
        LineCase{"skip past the last category keeps the field count", 3, text("a") + skip(5), "\"a\",,"},
        LineCase{"skip of no category adds no field", 2, text("a") + skip(0) + text("b"), "\"a\",\"b\""},
        LineCase{"no category", 0, text("a"), ""}),
    [](const testing::TestParamInfo<LineCase>& i) { return "case" + std::to_string(i.index); });

TEST(RowsOut, OneLinePerRecordNullRecordsEmpty) {
  // A null record and a record that only skips stay apart in the text: the first gives an empty
  // line, the second its comma.
  const string f = db_file(names(2), {rec(text("a")), rec(""), rec(skip(2)), rec(text("b") + text("c"))});
  const Result r = convert(f);
  EXPECT_EQ(r.msgs, "");
  EXPECT_EQ(r.out, "\"a\",\r\n\r\n,\r\n\"b\",\"c\"\r\n");
}

TEST(RowsOut, ZeroRecordsGiveAnEmptyFile) {
  const Result r = convert(db_file(names(3), {}));
  EXPECT_EQ(r.msgs, "");
  EXPECT_EQ(r.out, "");
}

TEST(RowsOut, ReportRecordsAndRecordsBeyondTheCountAreNotRead) {
  // Two report formats put the records 1,200 bytes after the header.
  const string f = db_file(names(1), {rec(text("one")), rec(text("two"))}, 1, 2);
  // The count in the header says 1, so "two" is left alone although it is in the file.
  const Result r = convert(f);
  EXPECT_EQ(r.msgs, "");
  EXPECT_EQ(r.out, "\"one\"\r\n");

  // 26 report records put a long standard-values record across the end of
  // the first 16,384 bytes; it and the records after it are read whole.
  std::vector<string> recs;
  string expect;
  for (int i = 0; i < 50; ++i) {
    recs.push_back(rec(text("rec" + std::to_string(i) + string(20, '_'))));
    expect += "\"rec" + std::to_string(i) + string(20, '_') + "\"\r\n";
  }
  string g = db_file(names(1), recs, -1, 26);
  const std::size_t std_values = 357 + 22 + 600 * 26;
  // Makes sure of the offset before bytes are replaced there: 357 of fixed header, one slot of 22
  // and 26 reports of 600 give 15,979.
  ASSERT_EQ(g.substr(std_values, 3), string("\x01\x00\xFF", 3));
  // The new record takes 503 bytes: length word, 500 skips of one category and FF. It ends at
  // 16,482, past the first window, and none of its skips may show in the output.
  g.replace(std_values, 3, rec(string(500, '\x81')));
  const Result far = convert(g);
  EXPECT_EQ(far.msgs, "");
  EXPECT_EQ(far.out, expect);
}

TEST(RowsOut, RecordsAcrossManyWindowSlides) {
  // Records of varying length put record boundaries on every side of the
  // slide points.
  std::vector<string> recs;
  string expect;
  for (unsigned i = 0; i < 3000; ++i) {
    // Lengths run from 1 to 23 and letters from a to z. The two cycles have no common factor, so a
    // record read from the wrong place hardly matches its line.
    const string v = string(1 + i % 23, static_cast<char>('a' + i % 26));
    recs.push_back(rec(text(v) + skip(1) + text(std::to_string(i))));
    expect += "\"" + v + "\",," + std::to_string(i) + "\r\n";
  }
  const string f = db_file(names(3), recs);
  // Guards the test itself: 50,000 bytes are more than three windows of 16,384, so the window has
  // to slide several times.
  ASSERT_GT(f.size(), 50000u);
  const Result r = convert(f);
  EXPECT_EQ(r.msgs, "");
  EXPECT_EQ(r.out, expect);
}

TEST(RowsOut, MoreRecordsAnnouncedThanPresentEndsWithEof) {
  // With none present the first read already fails. 400 records make a file of over 19,000 bytes,
  // so there the end is met after the window has moved.
  for (const unsigned present : {0u, 1u, 400u}) {
    std::vector<string> recs;
    string expect;
    for (unsigned i = 0; i < present; ++i) {
      recs.push_back(rec(text("r" + std::to_string(i) + string(40, '.'))));
      expect += "\"r" + std::to_string(i) + string(40, '.') + "\"\r\n";
    }
    // The header announces one record more than the file holds.
    string f = db_file(names(1), recs, static_cast<int>(present + 1));
    f.resize(f.size() - 2);  // no end marker: the next record starts past the data
    const Result r = convert(f);
    EXPECT_NE(r.msgs.find(E_O_F), string::npos) << present;
    EXPECT_NE(r.msgs.find(FAILED), string::npos) << present;
    EXPECT_EQ(r.out, expect) << "the lines before stay, " << present;
  }
}

TEST(RowsOut, RecordCutByTheEndOfTheFileGivesWhatItHoldsThenEof) {
  struct Case {
    const char* what;
    string items;    // of the last record, without its FF
    unsigned cut;    // bytes taken off the end of the file
    string last;     // the last line written
  };
  // Long enough that each cut falls inside the entry: 20 bytes off leave 30 of the 50 it claims.
  const string zs(50, 'z');
  // Each cut counts 2 bytes of end marker and 1 of FF before it reaches the entries. An entry that
  // is not whole is left out, not shortened, and its field and those after it stay empty; the
  // entries before it are kept. With only the FF gone the line is complete, but the run still ends
  // as failed.
  for (const Case& c : {Case{"cut in the third entry", text("a") + text("b") + text(zs), 2 + 1 + 20, "\"a\",\"b\","},
                        Case{"cut at its FF", text("a") + skip(1) + text("c"), 2 + 1, "\"a\",,\"c\""},
                        Case{"cut in the first entry", text(zs), 2 + 1 + 10, ",,"},
                        Case{"cut after a skip", skip(1) + text(zs), 2 + 1 + 10, ",,"}}) {
    string f = db_file(names(3), {rec(text("ok")), rec(c.items)});
    f.resize(f.size() - c.cut);
    const Result r = convert(f);
    EXPECT_NE(r.msgs.find(E_O_F), string::npos) << c.what;
    EXPECT_NE(r.msgs.find(FAILED), string::npos) << c.what;
    EXPECT_EQ(r.out, "\"ok\",,\r\n" + c.last + "\r\n") << c.what;
  }
  // Nothing of the record in the file but its length: no line for it.
  string f = db_file(names(3), {rec(text("ok")), rec(text("gone"))});
  // The 2 are the end marker and the 6 are "gone" with its length byte and FF, which leaves the
  // bare length word.
  f.resize(f.size() - 2 - 6);
  const Result r = convert(f);
  EXPECT_NE(r.msgs.find(E_O_F), string::npos);
  EXPECT_EQ(r.out, "\"ok\",,\r\n");
}

TEST(RowsOut, DamagedHeadersAreRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* what;
    string file;
    string message;
  };
  string many = db_file(names(30), {rec(text("a"))});
  // Byte 35 is the number of categories. The file still has 30 name slots, so it is the number
  // alone that is refused.
  many[35] = 31;
  string far = db_file(names(1), {rec(text("a"))});
  // Byte 38 is the number of report formats. With 379 bytes of header the records would start at
  // 16,579, beyond the window of 16,384; 26 reports, at 15,979, still pass. The reports are not in
  // the file, yet the message is about the size and not the end of the file.
  far[38] = 27;  // 27 report records: 16,200 bytes
  string empty;
  for (const Case& c : {Case{"31 categories", many, "Data base has more than 30 categories."},
                        Case{"reports past the window", far,
                             "Data base header and reports too large for the input buffer."},
                        Case{"empty file", empty, E_O_F}}) {
    const Result r = convert(c.file);
    EXPECT_NE(r.msgs.find(c.message), string::npos) << c.what << ": " << r.msgs;
    EXPECT_EQ(r.out, "") << c.what;
  }
}

TEST(RowsOut, RecordLargerThanTheWindowIsRefused) {
  // A length word claiming 20,000 bytes inside a file that has them.
  string f = db_file(names(1), {});
  // Takes off the end marker, so that the record added below stands where the first one is
  // expected.
  f.resize(f.size() - 2);
  f[36] = 1;
  // After the length word come 20,002 bytes, more than it claims, so the refusal is due to the
  // size and not to the end of the file.
  f += tk::le16(20000) + text("a") + string(20000, '\xFF');
  const Result r = convert(f);
  EXPECT_NE(r.msgs.find("Record too long for the input buffer."), string::npos) << r.msgs;
  EXPECT_EQ(r.out, "");
}

TEST(RowsOut, WalkNeverLeavesItsRecord) {
  // Entry lengths claim bytes past the record's length word: the walk stops
  // at the record's end and the next record is found by the length word.
  const string bad = tk::le16(3) + "\x10" "ab";  // entry of 16 in a record of 3
  string f = db_file(names(2), {bad, rec(text("next"))});
  const Result r = convert(f);
  EXPECT_EQ(r.msgs, "");
  // The entry keeps its claimed length of 16: a and b come from the record, and the other 14 are
  // blanks, not bytes of the record that follows. The second category stays empty.
  EXPECT_EQ(r.out, string("\"ab") + string(14, ' ') + "\",\r\n\"next\",\r\n");
}

TEST(RowsOut, LogShowsHeaderDumpAndClosing) {
  const string f = db_file(names(30), {rec(text("a")), rec("")});
  const Result r = convert(f, true);
  EXPECT_EQ(r.msgs, "");
  // $3F7 is 1,015: 357 + 22 x 30, less the two bytes of the size word.
  EXPECT_NE(r.log.find("\r\nHeader size:              $3F7"), string::npos);
  EXPECT_NE(r.log.find("\r\nNumber of categories:     30"), string::npos);
  EXPECT_NE(r.log.find("\r\nNumber of records:        2"), string::npos);
  EXPECT_NE(r.log.find("\r\nNumber of report formats: 0"), string::npos);
  // 1,015 bytes in 64 lines, the last with 7.
  const auto dump = r.log.find("\r\n1015 byte AppleWorks data base header:\r\n");
  ASSERT_NE(dump, string::npos);
  // The dump starts with the size word itself, low byte first, so F7 03 is the same $3F7.
  EXPECT_NE(r.log.find("\r\n   0 ($0000) =  F7 03 00"), string::npos);
  EXPECT_NE(r.log.find("\r\n  16 ($0010) =  00"), string::npos);
  const string last = "\r\n1008 ($03F0) =  00 00 00 00 00 00 00\r\n";
  EXPECT_NE(r.log.find(last), string::npos);
  // No empty line follows the short one: the next would start at 1,024, past the end of the
  // header.
  EXPECT_EQ(r.log.find("\r\n1024 ("), string::npos);
  // The null record in this file is written as an empty line, so it counts among the 2 translated
  // and not among the discarded.
  EXPECT_NE(r.log.find(last + "\r\n0 null Apple records discarded\r\nTranslation completed after 2 Apple records.\r\n"),
            string::npos)
      << r.log.substr(r.log.size() - 200);
}

}  // namespace
