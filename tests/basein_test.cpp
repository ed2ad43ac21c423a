// BASEIN: dBase III file in, AppleWorks data base out. The dBase inputs are
// built byte by byte; the records expected are written out item by item.
#include "base/basein.hpp"
#include "tests/dbdump.hpp"
#include "tests/testkit.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace tk = kelvaro::testkit;
using std::string;
using tk::date_entry;
using tk::le16;
using tk::pad;
using tk::rec;
using tk::skip;
using tk::text;

struct Fld {
  string name;
  char type;
  unsigned width;
};

string le32(unsigned long v) { return le16(v & 0xFFFF) + le16(v >> 16); }

// A dBase file of these fields and records (deletion flag included in each).
string dbf(const std::vector<Fld>& fields, const std::vector<string>& recs, long announced = -1, int version = 3) {
  unsigned rec_size = 1;
  for (const Fld& f : fields) rec_size += f.width;
  string h(32, '\0');
  h[0] = static_cast<char>(version);
  h[1] = 89, h[2] = 1, h[3] = 4;
  h.replace(4, 4, le32(announced < 0 ? recs.size() : static_cast<unsigned long>(announced)));
  h.replace(8, 2, le16(32 + 32 * fields.size() + 1));
  h.replace(10, 2, le16(rec_size));
  for (const Fld& f : fields) {
    string d(32, '\0');
    d.replace(0, f.name.size(), f.name);
    d[11] = f.type;
    d[16] = static_cast<char>(f.width);
    h += d;
  }
  h += '\x0D';
  for (const string& r : recs) h += r;
  return h;
}

struct Result {
  kelvaro::fw::RunResult run;
  string file;
  tk::DbDump db;
  string msgs;
  string log;
  string in_name;
};

// The input as in.dbf, or under `name`, with a memo file beside it of that
// name when one is given.
Result convert(const string& input, const string& memo_name = "", const string& memo = "",
               const string& name = "in.dbf") {
  tk::Scratch s;
  tk::write_file(s.path(name), input);
  if (!memo_name.empty() && memo_name.back() == '/') std::filesystem::create_directories(s.path(memo_name));
  else if (!memo_name.empty()) tk::write_file(s.path(memo_name), memo);
  Result r;
  r.run = tk::run(kelvaro::basein::PROGRAM, {s.path(name), s.path("out.adb"), "/$1:1", "/DP"});
  r.file = tk::read_file(s.path("out.adb"));
  r.db = tk::db_dump(r.file);
  r.msgs = tk::messages(r.run);
  r.log = r.run.screen;
  r.in_name = tk::stored_name(s.path("in.dbf"));
  return r;
}

// The records of an AppleWorks file as written: everything between the
// standard-values record and the end marker.
string records_of(const Result& r) {
  const std::size_t start = r.db.header_size + 2 + 3;
  if (r.file.size() < start + 2) return "";
  EXPECT_EQ(r.file.substr(start - 3, 3), string("\x01\x00\xFF", 3));
  EXPECT_EQ(r.file.substr(r.file.size() - 2), "\xFF\xFF");
  return r.file.substr(start, r.file.size() - 2 - start);
}

const std::vector<Fld> KINDS{{"NAME", 'C', 10}, {"AMOUNT", 'N', 8}, {"SOLD", 'D', 8}, {"NOTES", 'M', 10},
                             {"PAID", 'l', 1}};

TEST(Basein, FieldsBecomeEntriesByType) {
  const Result r = convert(dbf(KINDS, {" " + pad("Smith", 10) + "   12.50" + "19890105" + pad("", 9) + "1" + "T",
                                       string(38, ' '),
                                       " " + pad(" Lee   x", 10) + "  -3    " + "19891231" + " junk    1" + " ",
                                       string(" 1234567890") + "1234567 " + "xx  1980" + "1234567890" + " "}));
  // Two memo fields name a block, and no memo file is there.
  ASSERT_EQ(r.msgs, "\r\nLeft out: 2 memo texts, no memo file (.DBT) beside the input.");
  ASSERT_TRUE(r.db.complete);
  EXPECT_EQ(r.db.n_recs, 4u);
  // Text keeps leading spaces and loses trailing ones, a number loses its
  // padding on both sides; an empty field and a memo field are one empty
  // category each; a D field becomes a date entry unless its fourth
  // character is not a digit.
  EXPECT_EQ(records_of(r), rec(text("Smith") + text("12.50") + date_entry("89A05") + skip(1) + text("T")) +
                               rec(skip(1) + skip(1) + skip(1) + skip(1) + skip(1)) +
                               rec(text(" Lee   x") + text("-3") + date_entry("89L31") + skip(1) + skip(1)) +
                               rec(text("1234567890") + text("1234567") + skip(1) + skip(1) + skip(1)));
}

TEST(Basein, CharactersAbove127TakeTheirPlainForm) {
  const std::vector<Fld> fields{{"NAME", 'C', 10}, {"CUT", 'C', 3}, {"WIDE", 'C', 160}};
  // UTF-8 letters; a character cut by a letter or by its field's end is "?"
  // and lends what follows nothing; 80 two-byte letters keep 76.
  string wide;
  for (int i = 0; i < 80; ++i) wide += "\xC3\xA9";
  const Result utf8 = convert(dbf(fields, {" " + pad("Do\xC3\xB1" "a Ana", 10) + "\xC3x\xC3" + wide}));
  ASSERT_EQ(utf8.msgs, "");
  EXPECT_EQ(records_of(utf8), rec(text("Dona Ana") + text("?x?") + text(string(76, 'e'))));
  // Code page 437, as DOS wrote it.
  const Result dos = convert(dbf(fields, {" " + pad("\xDA\xC4\xBF Ni\xA4o", 10) + "\x82t\x82" + pad("", 160)}));
  EXPECT_EQ(records_of(dos), rec(text("+-+ Nino") + text("ete") + skip(1)));
  // A letter that is two gives both.
  const Result two = convert(dbf(fields, {" " + pad("Stra\xC3\x9F" "e", 10) + "\xC5\x93x" + pad("\xC3\x86", 160)}));
  EXPECT_EQ(records_of(two), rec(text("Strasse") + text("oex") + text("AE")));
}

TEST(Basein, CategoryNamesAndHeader) {
  const std::vector<Fld> fields{{"SOLD", 'D', 8},    {"DATE_SOLD", 'D', 8}, {"UPDATED", 'C', 4},
                                {"TIMES", 'N', 3},   {"lastdate", 'd', 8},  {"WIDE", 'C', 100},
                                {"DATETIME", 'C', 20}};
  const Result r = convert(dbf(fields, {}));
  ASSERT_EQ(r.msgs, "");
  const std::vector<string> names{"SOLD_DATE", "DATE_SOLD", "UPDAT_D", "TIM_S", "lastdate", "WIDE", "DAT_TIM_"};
  EXPECT_EQ(r.db.names, names);
  // Column widths are the field widths, at most 76, plus 1.
  EXPECT_EQ(r.db.widths, (std::vector<unsigned>{9, 9, 5, 4, 9, 77, 21}));
  EXPECT_EQ(r.db.header_size, 357u + 22 * 7 - 2);
  EXPECT_EQ(r.file.size(), 357u + 22 * 7 + 3 + 2);
  // A name slot holds nothing after its name.
  EXPECT_EQ(r.file.substr(357 + 22 * 2, 22), "\x07UPDAT_D" + string(14, '\0'));
  EXPECT_EQ(r.file[222], 5);  // columns on screen: 8 + 8 + 4 + 3 + 8 = 31, then 107
  EXPECT_NE(r.log.find("\r\nFld Name        Size Kind  Apple Cat.\r\n"
                       " 0  SOLD          8   D    SOLD_DATE\r\n"),
            string::npos)
      << r.log;
  EXPECT_NE(r.log.find("\r\n 2  UPDATED       4   C    UPDAT_D\r\n"), string::npos) << r.log;
  EXPECT_NE(r.log.find("\r\nApple header size =$1FF\r\n"), string::npos) << r.log;
}

TEST(Basein, DeletedRecordsAreCountedNotWritten) {
  const Result r = convert(dbf({{"A", 'C', 3}}, {" one", "*two", " six"}));
  ASSERT_EQ(r.msgs, "");
  EXPECT_EQ(r.db.n_recs, 2u);  // the header is patched with the records written
  EXPECT_EQ(records_of(r), rec(text("one")) + rec(text("six")));
  EXPECT_NE(r.log.find("\r\nNumber of dBase records: 3\r\nRecord size: 4\r\nHeader size: $0041\r\n"), string::npos)
      << r.log;
  EXPECT_NE(r.log.find("\r\n1 Deleted dBase records ignored.\r\n\r\nTranslation completed after 2 records.\r\n"),
            string::npos)
      << r.log;
}

TEST(Basein, NoRecordsAnnounced) {
  // Whatever follows the header is not read.
  const Result r = convert(dbf({{"A", 'C', 3}}, {" one", " two"}, 0));
  ASSERT_EQ(r.msgs, "");
  EXPECT_EQ(r.file.size(), 357u + 22 + 3 + 2);
  EXPECT_EQ(r.db.n_recs, 0u);
  EXPECT_EQ(records_of(r), "");
}

TEST(Basein, NoFieldsGiveTheEmptyDataBase) {
  const Result r = convert(dbf({}, {}));
  ASSERT_EQ(r.msgs, "");
  EXPECT_EQ(r.file.substr(0, 357), tk::fixed_header(0, 0));
  EXPECT_EQ(r.file.substr(357), string("\x01\x00\xFF\xFF\xFF", 5));
}

TEST(Basein, FieldsPastThirtyArePassedOver) {
  std::vector<Fld> fields;
  string r1 = " ", r2 = " ";
  for (int i = 0; i < 35; ++i) {
    fields.push_back({"F" + std::to_string(i), 'C', 2});
    r1 += static_cast<char>('A' + i % 26) + string("1");
    r2 += "x" + std::to_string(i % 10);
  }
  r2.replace(r2.size() - 4, 2, "  ");  // one value fewer past the 30th
  const Result r = convert(dbf(fields, {r1, r2}, -1, 0x83));
  // What is left out is told, with the values it held.
  EXPECT_EQ(r.msgs, "\r\nLeft out: 5 fields after the 30th, 9 values.");
  EXPECT_NE(r.log.find("\r\n5 fields after the 30th left out."), string::npos) << r.log;
  EXPECT_NE(r.log.find("\r\n9 values of the fields after the 30th left out."), string::npos) << r.log;
  ASSERT_EQ(r.db.n_cat, 30u);
  ASSERT_EQ(r.db.records.size(), 2u);
  EXPECT_EQ(r.db.records[1].cats[0]->bytes, "x0");
  EXPECT_EQ(r.db.records[1].cats[29]->bytes, "x9");
  EXPECT_EQ(r.db.records[0].cats[29]->bytes, "D1");
}

struct MemoCase {
  const char* what;
  string memo_name;  // none: no memo file
  string memo;       // its bytes
  string field;      // the memo field's 10 bytes
  string items;      // of the record
  string msgs;
  string logged;     // a line the log holds
};

void PrintTo(const MemoCase& c, std::ostream* os) { *os << c.what; }

class BaseinMemos : public testing::TestWithParam<MemoCase> {};

// 512-byte blocks; block 0 holds the next free block.
string memo_file(const std::vector<string>& texts) {
  string f = le32(texts.size() + 1) + string(508, '\0');
  for (const string& t : texts) f += t + string(512 - t.size() % 512, '\x1A');
  return f;
}

TEST_P(BaseinMemos, MemoTextsComeFromTheMemoFile) {
  const MemoCase& c = GetParam();
  // A memo file named in capitals goes with an input named so.
  const bool caps = c.memo_name.starts_with("IN");
  const Result r = convert(dbf({{"NAME", 'C', 3}, {"NOTES", 'M', 10}}, {" abc" + c.field}, -1, 0x83), c.memo_name, c.memo,
                           caps ? "IN.DBF" : "in.dbf");
  EXPECT_EQ(r.msgs, c.msgs);
  EXPECT_EQ(records_of(r), rec(text("abc") + c.items));
  if (!c.logged.empty()) {
    EXPECT_NE(r.log.find(c.logged), string::npos) << r.log;
  }
}

const string LONG_MEMO = string(70, 'm') + "\r\n" + string(30, 'n');

INSTANTIATE_TEST_SUITE_P(
    Cases, BaseinMemos,
    testing::Values(
        MemoCase{"line breaks become spaces", "in.dbt", memo_file({"Line one\r\nline two\r\n\r\n"}), "         1",
                 text("Line one line two"), "", "\r\nMemo file read."},
        MemoCase{"soft breaks, tabs, LF alone", "in.dbt", memo_file({"a\x8D\nb\tc\nd\x01" "e"}), "1         ",
                 text("a b c de"), "", ""},
        MemoCase{"the second block", "in.dbt", memo_file({"first", "second"}), "         2", text("second"), "", ""},
        MemoCase{"the extension in the other case", "IN.dbt", memo_file({"case"}), "         1", text("case"), "", ""},
        MemoCase{"no memo: an empty category", "in.dbt", memo_file({"x"}), "          ", skip(1), "", ""},
        MemoCase{"a long text keeps 76 characters", "in.dbt", memo_file({LONG_MEMO}), "         1",
                 text(string(70, 'm') + " " + string(5, 'n')), "\r\nCut to 76 characters: 1 of 1 memo texts.",
                 "\r\nRecord 1, field NOTES: memo text cut to 76 characters."},
        MemoCase{"a text not ended within 2048 bytes is cut there", "in.dbt",
                 memo_file({"short" + string(3000, '\x01') + "late"}), "         1", text("short"),
                 "\r\nCut to 76 characters: 1 of 1 memo texts.", ""},
        MemoCase{"the memo file's end ends a text", "in.dbt", le32(2) + string(508, '\0') + "last", "         1",
                 text("last"), "", ""},
        MemoCase{"76 characters and blanks are not cut", "in.dbt", memo_file({string(76, 'q') + "  \r\n"}), "         1",
                 text(string(76, 'q')), "", ""},
        MemoCase{"a block past the memo file's end", "in.dbt", memo_file({"x"}), "         9", skip(1),
                 "\r\nLeft out: 1 memo texts not in the memo file.",
                 "\r\nRecord 1, field NOTES: memo block 9 lies past the memo file's end."},
        MemoCase{"no memo file beside the input", "", "", "         1", skip(1),
                 "\r\nLeft out: 1 memo texts, no memo file (.DBT) beside the input.",
                 "\r\nNo memo file beside the input."},
        MemoCase{"a folder is no memo file", "in.dbt/", "", "         1", skip(1),
                 "\r\nLeft out: 1 memo texts, no memo file (.DBT) beside the input.", ""}),
    [](const testing::TestParamInfo<MemoCase>& i) { return "case" + std::to_string(i.index); });

TEST(Basein, MemoCategoriesAreAsWideAsTheirLongestText) {
  const Result r = convert(dbf({{"NOTES", 'M', 10}}, {"          1", "          2"}, -1, 0x83), "in.dbt",
                           memo_file({string(40, 'w'), "short"}));
  ASSERT_EQ(r.db.n_cat, 1u);
  EXPECT_EQ(r.db.widths[0], 41u);
}

TEST(Basein, DatesOutsideTheTwentiethCenturyAreTold) {
  const Result r = convert(dbf({{"WHEN", 'D', 8}}, {" 20160102", " 19991231", " 18991231", "         "}));
  // Each keeps the two digits a date entry holds, and is named in the log.
  EXPECT_EQ(records_of(r), rec(date_entry("16A02")) + rec(date_entry("99L31")) + rec(date_entry("99L31")) + rec(skip(1)));
  EXPECT_EQ(r.msgs, "\r\nDates outside 1900-1999, kept with two year digits: 2.");
  EXPECT_NE(r.log.find("\r\nRecord 1, field WHEN: the date 20160102 keeps only the last two digits of its year."),
            string::npos) << r.log;
  EXPECT_NE(r.log.find("\r\nRecord 3, field WHEN: the date 18991231"), string::npos) << r.log;
  EXPECT_EQ(r.log.find("Record 2,"), string::npos) << r.log;
}

TEST(Basein, DateFieldsGoByTheirDeclaredWidth) {
  // A wide D field is stepped over whole; one too narrow for a date is empty.
  const Result r = convert(dbf({{"D", 'D', 10}, {"N", 'D', 6}, {"T", 'C', 2}}, {" 1989123199198901ok"}));
  ASSERT_EQ(r.msgs, "");
  EXPECT_EQ(records_of(r), rec(date_entry("89L31") + skip(1) + text("ok")));
}

TEST(Basein, LongFieldsKeepTheirFirst76Characters) {
  string wide;
  for (int i = 0; i < 100; ++i) wide += static_cast<char>('0' + i % 10);
  const Result r = convert(dbf({{"WIDE", 'C', 100}, {"T", 'C', 2}}, {" " + wide + "ok"}));
  ASSERT_EQ(r.msgs, "");
  EXPECT_EQ(records_of(r), rec(text(wide.substr(0, 76)) + text("ok")));
}

TEST(Basein, ShortFilesKeepTheWholeRecords) {
  const string two = dbf({{"A", 'C', 3}}, {" one", " two"}, 3);
  struct Case {
    const char* what;
    string input;
    string cut_line;  // in the log
  };
  const std::vector<Case> cases{
      {"ends after a record", two, ""},
      {"ends with dBase's end mark", two + "\x1A", ""},
      {"ends inside a record", two + " th", "\r\n1 dBase record cut short by the end of the file left out."},
  };
  for (const Case& c : cases) {
    const Result r = convert(c.input);
    EXPECT_EQ(r.msgs, "") << c.what;
    EXPECT_EQ(records_of(r), rec(text("one")) + rec(text("two"))) << c.what;
    EXPECT_EQ(r.db.n_recs, 2u) << c.what;
    if (c.cut_line.empty()) EXPECT_EQ(r.log.find("cut short"), string::npos) << c.what;
    else EXPECT_NE(r.log.find(c.cut_line), string::npos) << c.what << r.log;
  }
}

TEST(Basein, BadHeadersStopBeforeWriting) {
  const string good = dbf({{"A", 'C', 3}}, {" one"});
  string zero_size = good;
  zero_size.replace(10, 2, le16(0));
  string huge_size = good;
  huge_size.replace(10, 2, le16(8193));
  struct Case {
    const char* what;
    string input;
    string message;
  };
  const std::vector<Case> cases{
      {"signature", dbf({{"A", 'C', 3}}, {" one"}, -1, 4), "is not a valid dBase III file (invalid header signature byte)"},
      {"empty file", "", "is not a valid dBase III file (invalid header signature byte)"},
      {"header past the data", good.substr(0, 60), "Invalid (truncated) input file - header size > file or buffer size"},
      {"record size 0", zero_size, "Invalid input file - record size out of range"},
      {"record size past the window", huge_size, "Invalid input file - record size out of range"},
  };
  for (const Case& c : cases) {
    const Result r = convert(c.input);
    const string name = c.message.front() == 'i' ? "\r\n" + r.in_name : "";
    EXPECT_EQ(r.msgs, name + "\r\n" + c.message + "\r\nConversion terminated (unsuccessful).") << c.what;
    EXPECT_EQ(r.file, "") << c.what;
  }
}

TEST(Basein, StopsAtTheLargestDataBase) {
  // Records of no field: 65535 announced and held, 65534 written.
  const Result r = convert(dbf({}, std::vector<string>(65535, " ")));
  ASSERT_EQ(r.msgs, "");
  EXPECT_EQ(r.db.n_recs, 65534u);
  EXPECT_EQ(r.file.size(), 357u + 3 + 65534u * 3 + 2);
}

}  // namespace
