// BASEOUT: AppleWorks data base in, dBase III file out. Inputs are built
// byte by byte; the dBase file is taken apart here by the published layout
// and the expected fields are worked out from the conversion rules.
#include "base/baseout.hpp"
#include "tests/dbdump.hpp"
#include "tests/testkit.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace tk = kelvaro::testkit;
using std::string;
using tk::byte_at;
using tk::date_entry;
using tk::db_file;
using tk::pad;
using tk::rec;
using tk::skip;
using tk::text;
using tk::time_entry;
using tk::word_at;

struct DbfField {
  string name;
  char type = 0;
  unsigned width = 0, decimals = 0;
};

// The dBase file as its layout reads: header, descriptors, records.
struct Dbf {
  bool whole = false;  // header, descriptors and every record present, nothing after
  unsigned version = 0, year = 0, month = 0, day = 0;
  unsigned long n_recs = 0;
  unsigned hdr_size = 0, rec_size = 0;
  std::vector<DbfField> fields;
  std::vector<string> records;  // deletion flag included
  std::vector<std::vector<string>> values;
};

Dbf parse_dbf(const string& f) {
  Dbf d;
  if (f.size() < 32) return d;
  d.version = byte_at(f, 0);
  d.year = byte_at(f, 1);
  d.month = byte_at(f, 2);
  d.day = byte_at(f, 3);
  d.n_recs = word_at(f, 4) | static_cast<unsigned long>(word_at(f, 6)) << 16;
  d.hdr_size = word_at(f, 8);
  d.rec_size = word_at(f, 10);
  std::size_t at = 32;
  for (; at + 32 <= f.size() && f[at] != '\x0D'; at += 32) {
    DbfField fld;
    fld.name = string(f.c_str() + at);
    if (fld.name.size() > 11) fld.name.resize(11);
    fld.type = f[at + 11];
    fld.width = byte_at(f, at + 16);
    fld.decimals = byte_at(f, at + 17);
    d.fields.push_back(fld);
  }
  if (at + 2 > f.size() || f.substr(at, 2) != string("\x0D\x00", 2) || at + 2 != d.hdr_size) return d;
  for (at = d.hdr_size; at + d.rec_size <= f.size() && d.records.size() < d.n_recs; at += d.rec_size) {
    d.records.push_back(f.substr(at, d.rec_size));
    std::vector<string> v;
    std::size_t p = at + 1;
    for (const DbfField& fld : d.fields) v.push_back(f.substr(p, fld.width)), p += fld.width;
    d.values.push_back(v);
  }
  d.whole = at == f.size() && d.records.size() == d.n_recs;
  return d;
}

struct Result {
  kelvaro::fw::RunResult run;
  string file;
  Dbf dbf;
  string msgs;
  string log;
};

Result convert(const string& input, const string& out_name = "out.dbf", const std::vector<string>& options = {}) {
  tk::Scratch s;
  tk::write_file(s.path("in.adb"), input);
  const string out = out_name.front() == '/' ? out_name : s.path(out_name);
  Result r;
  std::vector<string> args{s.path("in.adb"), out, "/$1:1", "/DP"};
  args.insert(args.end(), options.begin(), options.end());
  r.run = tk::run(kelvaro::baseout::PROGRAM, args);
  if (out_name.front() != '/') r.file = tk::read_file(out);
  r.dbf = parse_dbf(r.file);
  r.msgs = tk::messages(r.run);
  r.log = r.run.screen;
  return r;
}

// One category of these entries, one record each.
Result one_category(const std::vector<string>& entries) {
  std::vector<string> recs;
  for (const string& e : entries) recs.push_back(rec(e));
  return convert(db_file({"Value"}, recs));
}

// The century of two-digit years: 19 unless the /C option names another.
TEST(Baseout, CenturyOptionDatesTheTwoDigitYears) {
  struct Case {
    const char* what;
    std::vector<string> options;
    string entry;  // a date entry's characters
    char type;
    string value;
  };
  const std::vector<Case> cases{
      {"19 without the option", {}, "16A02", 'D', "19160102"},
      {"/C20", {"/C20"}, "16A02", 'D', "20160102"},
      {"/c20 in either case, the last one counts", {"/C18", "/c20"}, "99L31", 'D', "20991231"},
      {"2000 was a leap year", {"/C20"}, "00B29", 'D', "20000229"},
      {"1900 was none: the date stays text", {}, "00B29", 'C', "02/29/00 "},
      {"nor was 2100", {"/C21"}, "00B29", 'C', "02/29/00 "},
  };
  for (const Case& c : cases) {
    const Result r = convert(db_file({"When"}, {rec(date_entry(c.entry))}), "out.dbf", c.options);
    EXPECT_EQ(r.msgs, "") << c.what;
    ASSERT_EQ(r.dbf.fields.size(), 1u) << c.what;
    EXPECT_EQ(r.dbf.fields[0].type, c.type) << c.what;
    ASSERT_EQ(r.dbf.values.size(), 1u) << c.what;
    EXPECT_EQ(r.dbf.values[0][0], c.value) << c.what;
  }
  const Result told = convert(db_file({"When"}, {rec(date_entry("16A02"))}), "out.dbf", {"/C20"});
  EXPECT_NE(told.log.find("\r\nTwo-digit years are the years 2000 to 2099."), string::npos) << told.log;
  // A value that is no century stops the run before anything is written.
  for (const string bad : {"/C", "/C2", "/C200", "/CXX", "/C2A"}) {
    const Result r = convert(db_file({"When"}, {rec(date_entry("16A02"))}), "out.dbf", {bad});
    EXPECT_EQ(r.msgs, "\r\nInvalid century option (two digits, as /C20)\r\nConversion terminated (unsuccessful).") << bad;
    EXPECT_EQ(r.file, "") << bad;
  }
}

TEST(Baseout, FieldNamesComeFromCategoryNames) {
  const Result r = convert(db_file({"Last Name", "Phone #", "Amount ($)", "*", "Street Address Line", "caf\xE9-bar", ""},
                                   {rec(text("x"))}));
  ASSERT_EQ(r.msgs, "");
  ASSERT_EQ(r.dbf.fields.size(), 7u);
  const std::vector<string> want{"LAST_NAME", "PHONE__", "AMOUNT____", "FIELD_3", "STREET_ADD", "CAF_BAR", "FIELD_6"};
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(r.dbf.fields[i].name, want[i]) << i;
  // The descriptor holds the name NUL-filled to 11 bytes.
  EXPECT_EQ(r.file.substr(32 + 64, 11), string("AMOUNT____\0", 11));
  EXPECT_EQ(r.file.substr(32, 11), string("LAST_NAME\0\0", 11));
}

TEST(Baseout, ClashingNamesRenameTheEarlierField) {
  struct Case {
    std::vector<string> cats, fields;
  };
  const std::vector<Case> cases{
      {{"Name", "Name"}, {"NAM0", "NAME"}},
      {{"Name", "Name", "Name"}, {"NAM0", "NAM1", "NAME"}},
      // The cycle runs on through the whole run.
      {{"AB", "AB", "CD", "CD"}, {"A0", "AB", "C1", "CD"}},
      // A renamed field never takes a name another field has.
      {{"Nam0", "Name", "Name"}, {"NAM0", "NAM1", "NAME"}},
  };
  for (const Case& c : cases) {
    const Result r = convert(db_file(c.cats, {}));
    ASSERT_EQ(r.dbf.fields.size(), c.fields.size());
    for (std::size_t i = 0; i < c.fields.size(); ++i) EXPECT_EQ(r.dbf.fields[i].name, c.fields[i]) << c.cats[i];
  }
}

// Long names that the cut at ten characters would make equal keep what tells
// them apart: their last word whole, the words before it cut alike.
TEST(Baseout, LongNamesCutAlikeKeepWhatTellsThemApart) {
  struct Case {
    const char* what;
    std::vector<string> cats, fields;
  };
  const std::vector<Case> cases{
      {"the pair of PRESIDENTS", {"Inauguration Date", "Inauguration Age"}, {"INAUG_DATE", "INAUG_AGE"}},
      {"three words", {"Phone Number Home", "Phone Number Work", "Phone"}, {"PH_NU_HOME", "PH_NU_WORK", "PHONE"}},
      {"a long name alone is cut as it was", {"Street Address Line", "Inauguration Date"}, {"STREET_ADD", "INAUGURATI"}},
      {"names cut apart already stay", {"Date of Birth", "Date of Death"}, {"DATE_OF_BI", "DATE_OF_DE"}},
      {"a short name the cut equals keeps it", {"Inauguratio", "Inauguration Age"}, {"INAUGURAT0", "INAUGURATI"}},
      {"one word: the clash renaming", {"Inaugurations", "Inauguration_s"}, {"INAUGURAT0", "INAUGURATI"}},
      {"a last word too long for any cut", {"Name Secondaryx", "Name Secondaryy"}, {"NAME_SECO0", "NAME_SECON"}},
      {"equal whole names: the clash renaming", {"Inauguration Day", "Inauguration Day"}, {"INAUGURAT0", "INAUGURATI"}},
  };
  for (const Case& c : cases) {
    const Result r = convert(db_file(c.cats, {}));
    ASSERT_EQ(r.dbf.fields.size(), c.fields.size()) << c.what;
    for (std::size_t i = 0; i < c.fields.size(); ++i) EXPECT_EQ(r.dbf.fields[i].name, c.fields[i]) << c.what;
  }
  // The name table of the log shows a name as it was when its line was written.
  const Result r = convert(db_file({"Name", "Name"}, {}));
  EXPECT_NE(r.log.find("\r\nCat. Catetory Name          Field Name\r\n  0  " + pad("Name", 22) + " " +
                       pad("NAME", 11) + "\r\n  1  " + pad("Name", 22) + " " + pad("NAME", 11) + "\r\n"),
            string::npos)
      << r.log;
  EXPECT_NE(r.log.find("  0 NAM0         C     8   0\r\n"), string::npos) << r.log;
}

// Type, width and decimals of a category from its entries, and what each
// entry becomes in the field.
TEST(Baseout, FieldTypesFollowTheEntries) {
  struct Case {
    const char* what;
    std::vector<string> entries;
    char type;
    unsigned width, decimals;
    std::vector<string> values;
  };
  const std::vector<Case> cases{
      {"decimals", {text("12.50"), text("3"), text("-4.125")}, 'N', 7, 3, {" 12.500", "  3.000", " -4.125"}},
      {"currency", {text("$1,234.50")}, 'N', 8, 2, {" 1234.50"}},
      {"trailing minus", {text("100-")}, 'N', 5, 0, {" -100"}},
      {"minus between digits", {text("12-34")}, 'C', 6, 0, {"12-34 "}},
      {"dates", {date_entry("89L 5"), date_entry("88B29")}, 'D', 8, 0, {"19891205", "19880229"}},
      {"a date without its day keeps the category text", {date_entry("89L 5"), date_entry("57L00")}, 'C', 9, 0,
       {"12/05/89 ", "12/00/57 "}},
      {"month 0, 30 February, 29 February of 1900 and of 1989",
       {date_entry("89@05"), date_entry("89B30"), date_entry("00B29"), date_entry("89B29")}, 'C', 9, 0,
       {"00/05/89 ", "02/30/89 ", "02/29/00 ", "02/29/89 "}},
      {"leading zeros keep a code", {text("01730"), text("007"), text("12")}, 'C', 6, 0, {"01730 ", "007   ", "12    "}},
      {"a zero before the point or alone is a number", {text("0.5"), text("0"), text("-0.25")}, 'N', 5, 2,
       {" 0.50", " 0.00", "-0.25"}},
      {"times", {time_entry("X07"), time_entry("A00")}, 'C', 5, 0, {"23:07", "00:00"}},
      {"18 digits", {text("123456789012345678")}, 'C', 19, 0, {"123456789012345678 "}},
      {"17 digits, exactly", {text("12345678901234567"), text("-1")}, 'N', 19, 0,
       {"  12345678901234567", "                 -1"}},
      {"fraction only", {text("-.5"), text(".25")}, 'N', 4, 2, {"-.50", "0.25"}},
      {"empty entries", {text(""), text("7")}, 'N', 3, 0, {"  0", "  7"}},
      {"text", {text("a\x01" "b\xC1"), text("Smith")}, 'C', 6, 0, {"a bA  ", "Smith "}},
      {"sign and spaces", {text(" + 5 %"), text("-0.00")}, 'N', 5, 2, {" 5.00", " 0.00"}},
  };
  for (const Case& c : cases) {
    const Result r = one_category(c.entries);
    ASSERT_EQ(r.msgs, "") << c.what;
    ASSERT_TRUE(r.dbf.whole) << c.what;
    ASSERT_EQ(r.dbf.fields.size(), 1u) << c.what;
    EXPECT_EQ(r.dbf.fields[0].type, c.type) << c.what;
    EXPECT_EQ(r.dbf.fields[0].width, c.width) << c.what;
    EXPECT_EQ(r.dbf.fields[0].decimals, c.decimals) << c.what;
    ASSERT_EQ(r.dbf.values.size(), c.values.size()) << c.what;
    for (std::size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(r.dbf.values[i][0], c.values[i]) << c.what;
  }
}

TEST(Baseout, MixedCategoriesKeepDatesAndTimesWhole) {
  // Text beside dates and times: a C field wide enough for every one of them.
  const Result r = convert(db_file({"When", "At"}, {rec(date_entry("89L 5") + time_entry("X07")),
                                                    rec(text("x") + text("no"))}));
  ASSERT_TRUE(r.dbf.whole);
  EXPECT_EQ(r.dbf.fields[0].type, 'C');
  EXPECT_EQ(r.dbf.fields[0].width, 9u);
  EXPECT_EQ(r.dbf.fields[1].width, 6u);
  EXPECT_EQ(r.dbf.values[0][0], "12/05/89 ");
  EXPECT_EQ(r.dbf.values[0][1], "23:07 ");
  EXPECT_EQ(r.dbf.values[1][0], "x        ");
}

TEST(Baseout, EmptyEntryIsNeverADateOrTime) {
  // $00 is an entry of no bytes: the $C0 after it is the next item's control byte.
  const Result r = convert(db_file({"A", "B"}, {rec(string(1, '\0') + text("\xC0" "89L 5"))}));
  ASSERT_TRUE(r.dbf.whole);
  EXPECT_EQ(r.dbf.fields[0].type, 'N');
  EXPECT_EQ(r.dbf.values[0][0], " 0");
  EXPECT_EQ(r.dbf.fields[1].type, 'D');
  EXPECT_EQ(r.dbf.values[0][1], "19891205");
}

TEST(Baseout, RecordsKeepTheRecordSize) {
  const std::vector<string> cats{"A", "B", "C"};
  const Result r = convert(db_file(cats, {rec(text("abc")),                        // first category only
                                          rec(skip(3)),                            // all three empty
                                          rec(""),                                 // null record
                                          rec(skip(1) + text("b") + skip(5) + text("z")),  // runs past the last
                                          rec(text("a") + text("b") + text("c") + text("extra"))}));
  ASSERT_EQ(r.msgs, "");
  ASSERT_TRUE(r.dbf.whole);
  ASSERT_EQ(r.dbf.rec_size, 1u + 4 + 2 + 2);
  EXPECT_EQ(r.dbf.n_recs, 4u);
  const std::vector<string> want{" abc     ", "         ", "     b   ", " a   b c "};
  ASSERT_EQ(r.dbf.records.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(r.dbf.records[i], want[i]) << i;
  // The null record is counted in the disk check and in the closing lines;
  // the skip past the last category is reported.
  EXPECT_NE(r.log.find("\r\n      Number recs = 4 (1 null Apple recs skipped)"), string::npos) << r.log;
  EXPECT_NE(r.log.find("\r\n1 null Apple records discarded\r\nTranslation completed after 5 Apple records.\r\n"),
            string::npos)
      << r.log;
  EXPECT_NE(r.log.find("\r\n***Diagnostic, SCAN_REC: # categories doesn't match e-o-r ($FF) mark:\r\n"
                       "***  A_N_CAT=3, FLD_SZ=$1,A_I_FLD=7"),
            string::npos)
      << r.log;
}

TEST(Baseout, HeaderCarriesTheDateCountsAndSizes) {
  const Result r = convert(db_file({"A", "B", "C"}, {rec(text("1")), rec(text("2"))}, -1, 2));
  ASSERT_EQ(r.msgs, "");
  ASSERT_TRUE(r.dbf.whole);  // no end-of-file byte after the last record
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  EXPECT_EQ(r.dbf.version, 3u);
  EXPECT_EQ(r.dbf.year, static_cast<unsigned>(tm.tm_year));
  EXPECT_EQ(r.dbf.month, static_cast<unsigned>(tm.tm_mon + 1));
  EXPECT_EQ(r.dbf.day, static_cast<unsigned>(tm.tm_mday));
  EXPECT_EQ(r.dbf.hdr_size, 130u);
  EXPECT_EQ(r.dbf.rec_size, 1u + 3 + 8 + 8);
  EXPECT_EQ(r.file.substr(4, 4), string("\x02\0\0\0", 4));
  EXPECT_EQ(r.file.substr(12, 20), string(20, '\0'));
  EXPECT_EQ(r.dbf.values[1][0], "  2");
  // Descriptor bytes beside name, type, width and decimals are zero.
  EXPECT_EQ(r.file.substr(32 + 12, 4), string(4, '\0'));
  EXPECT_EQ(r.file.substr(32 + 18, 14), string(14, '\0'));
}

TEST(Baseout, DiskCheckSizesTheFile) {
  // 100 records of 50 bytes and a header of 130 need (5000 + 130 + 512) / 1024 = 5 K bytes.
  std::vector<string> recs(100, rec(text(string(19, 'a')) + text(string(19, 'b')) + text(string(8, 'c'))));
  const Result r = convert(db_file({"A", "B", "C"}, recs));
  ASSERT_EQ(r.msgs, "");
  EXPECT_EQ(r.dbf.rec_size, 50u);
  EXPECT_EQ(r.file.size(), 130u + 5000u);
  EXPECT_NE(r.log.find("\r\ndBase Header size = 130 ($82)\r\n      Record size = 50 ($32)\r\n"), string::npos);
  const string avail = "\r\n      Disk space needed = 5K bytes\r\n      Disk space available = ";
  const std::size_t at = r.log.find(avail);
  ASSERT_NE(at, string::npos) << r.log;
  // Free space is told whole, however large: no 16-bit count of K bytes.
  const double logged = std::strtod(r.log.c_str() + at + avail.size(), nullptr);
  const double free_k = static_cast<double>(std::filesystem::space("/tmp").available) / 1024;
  EXPECT_NEAR(logged, free_k, free_k / 100 + 64);
}

TEST(Baseout, NoRoomForTheFileWritesNothing) {
  // /proc takes no data: its file system reports no free space.
  if (!tk::file_exists("/proc/self/comm")) GTEST_SKIP() << "no /proc: a file system without free space is needed";
  // 20 records of 78 bytes and a header of 66 need 2 K bytes.
  const Result r = convert(db_file({"A"}, std::vector<string>(20, rec(text(string(76, 'x'))))), "/proc/self/comm");
  EXPECT_EQ(r.msgs, "\r\ndBase file needs 2K bytes disk space.\r\nInsufficient disk space\r\n"
                    "Conversion terminated (unsuccessful).");
  EXPECT_NE(r.log.find("      Disk space available = 0K bytes"), string::npos) << r.log;
}

TEST(Baseout, DamagedDataBasesStopBeforeWriting) {
  struct Case {
    const char* what;
    string input;
    string message;
  };
  const string good = db_file({"A"}, {rec(text("1")), rec(text("2"))});
  const std::vector<Case> cases{
      {"more records announced than held", db_file({"A"}, {rec(text("1"))}, 3), "E-O-F before all records read."},
      {"cut inside a record", good.substr(0, good.size() - 5), "E-O-F before all records read."},
      {"31 categories", db_file(std::vector<string>(31, "A"), {}), "Data base has more than 30 categories."},
      {"empty file", "", "E-O-F before all records read."},
  };
  for (const Case& c : cases) {
    const Result r = convert(c.input);
    EXPECT_EQ(r.msgs, "\r\n" + c.message + "\r\nConversion terminated (unsuccessful).") << c.what;
    EXPECT_EQ(r.file, "") << c.what;
  }
}

TEST(Baseout, LongEntriesAreCutAndSteppedOver) {
  // An entry of 100 characters keeps 76; the next entry is still found.
  const Result r = convert(db_file({"A", "B"}, {rec(text(string(100, 'x')) + text("after"))}));
  ASSERT_TRUE(r.dbf.whole);
  EXPECT_EQ(r.dbf.fields[0].width, 77u);
  EXPECT_EQ(r.dbf.values[0][0], pad(string(76, 'x'), 77));
  EXPECT_EQ(r.dbf.values[0][1], "after ");
}

TEST(Baseout, NoCategoriesNoRecords) {
  const Result r = convert(db_file({}, {}));
  ASSERT_EQ(r.msgs, "");
  EXPECT_TRUE(r.dbf.whole);
  EXPECT_EQ(r.file.size(), 34u);
  EXPECT_EQ(r.dbf.rec_size, 1u);
  EXPECT_EQ(r.file.substr(32), string("\x0D\0", 2));
}

}  // namespace
