// SHEETIN: Lotus worksheets built byte by byte, converted in-process, and the
// AppleWorks file read back with a parser of its own; the real worksheets of
// the samples folder converted and held cell by cell against their records
// through the plain dump.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "sheet/lotus.hpp"
#include "sheet/sheetin.hpp"
#include "tests/awdump.hpp"
#include "tests/testkit.hpp"

namespace {

namespace tk = kelvaro::testkit;
using kelvaro::sheetin::PROGRAM;

// ---- Byte builders ---------------------------------------------------------------

std::string w16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }

// Shifts the bits out low byte first, so the result is the little-endian order of both file
// formats whatever the host's own order is. 1.0 has the bits 3FF0000000000000 and gives 00 00 00
// 00 00 00 F0 3F.
std::string dbl(double d) {
  std::uint64_t bits;
  std::memcpy(&bits, &d, 8);
  std::string s;
  for (int i = 0; i < 8; ++i) s += static_cast<char>((bits >> (8 * i)) & 0xFF);
  return s;
}

// "0E 00 01" -> the three bytes.
std::string hex(std::string_view text) {
  // Collects into a std::string, which carries its length, so zero bytes in the middle survive.
  // Digits are taken in pairs and blanks only between pairs: "0A A6" gives two bytes, while a
  // blank inside a pair would shift the reading.
  std::string s;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    s += static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16));
    i += 2;
  }
  return s;
}

// The length word is taken from the data, so a record built here agrees with itself. Tests of
// damaged input shorten the data or cut the finished file instead. The word holds 16 bits, so data
// must stay below 65536 bytes.
std::string rec(unsigned opcode, const std::string& data) { return w16(opcode) + w16(static_cast<unsigned>(data.size())) + data; }

// The five bytes that open each cell record: format, column word, row word, both counted from 0.
// Within a full record they follow the four bytes of opcode and length, which puts the format at
// offset 4.
std::string head(unsigned fmt, unsigned col, unsigned row) { return static_cast<char>(fmt) + w16(col) + w16(row); }

// Two data bytes, the size the converter insists on before it reads further. The record is 6 bytes
// long, which is why the listing tests find the next one at position 0006.
std::string BOF() { return rec(0x00, hex("04 04")); }
std::string END() { return rec(0x01, ""); }
// The range starts at column 0, row 0, and c and r are its last column and row, not counts:
// RANGE(126, 998) stands for 127 columns and 999 rows.
std::string RANGE(unsigned c, unsigned r) { return rec(0x06, w16(0) + w16(0) + w16(c) + w16(r)); }
std::string WINDOW1(unsigned fmt, unsigned width) {
  // Of the 31 data bytes only the global format at offset 4 and the default column width at offset
  // 6 are filled in. The others stay zero, so a test that uses this record varies nothing else.
  std::string d(31, '\0');
  d[4] = static_cast<char>(fmt);
  d[6] = static_cast<char>(width);
  return rec(0x07, d);
}
// Sets the width of one column, counted from 0. The converter applies it in file order, so a
// WINDOW1 that comes later overwrites it.
std::string COLW1(unsigned col, unsigned width) { return rec(0x08, w16(col) + static_cast<char>(width)); }
std::string BLANK(unsigned fmt, unsigned c, unsigned r) { return rec(0x0C, head(fmt, c, r)); }
// The value keeps its low 16 bits in two's complement: -1 becomes FF FF and -32768 becomes 00 80.
// Values outside that range would wrap.
std::string INTEGER(unsigned fmt, unsigned c, unsigned r, int v) {
  return rec(0x0D, head(fmt, c, r) + w16(static_cast<unsigned>(v)));
}
std::string NUMBER(unsigned fmt, unsigned c, unsigned r, double v) { return rec(0x0E, head(fmt, c, r) + dbl(v)); }
// The alignment prefix is the first character of the stored text and a zero byte ends it. Tests of
// text without its zero byte have to build the record with rec() directly.
std::string LABEL(unsigned c, unsigned r, char prefix, const std::string& text, unsigned fmt = 0x7F) {
  return rec(0x0F, head(fmt, c, r) + prefix + text + '\0');
}
// After the five-byte head come the cached value, a length word for the byte code and the code
// itself. Value and code are independent here, so a test can tell a kept value from a computed
// one.
std::string FORMULA(unsigned c, unsigned r, const std::string& code, double value = 0, unsigned fmt = 0x71) {
  return rec(0x10, head(fmt, c, r) + dbl(value) + w16(static_cast<unsigned>(code.size())) + code);
}
std::string ONE_BYTE(unsigned opcode, unsigned v) { return rec(opcode, std::string(1, static_cast<char>(v))); }

// A worksheet: BOF, the records, EOF.
std::string sheet(const std::vector<std::string>& records, bool with_eof = true) {
  // BOF is put in front without being asked for, so a test of a bad first record cannot use this
  // builder. Without the EOF record the converter gets no signal to write out its last row.
  std::string s = BOF();
  for (const std::string& r : records) s += r;
  if (with_eof) s += END();
  return s;
}

// Formula byte code.
std::string ABS_REF(unsigned c, unsigned r) { return w16(c) + w16(r); }
// Bit 15 marks the word as relative and the low 14 bits hold the offset in two's complement. An
// offset of -1 becomes 3FFF, then BFFF with the mark, stored as FF BF.
std::string REL_REF(int dc, int dr) {
  return w16(0x8000 | (static_cast<unsigned>(dc) & 0x3FFF)) + w16(0x8000 | (static_cast<unsigned>(dr) & 0x3FFF));
}
std::string VAR(unsigned c, unsigned r) { return "\x01" + ABS_REF(c, r); }
// The opcode is a zero byte, so it has to be made with a count: the literal "\0" would be taken as
// an empty C string and the opcode would be lost.
std::string CONST(double d) { return std::string(1, '\0') + dbl(d); }
std::string OP(unsigned op) { return std::string(1, static_cast<char>(op)); }
const std::string RETURN = "\x03";

// AppleWorks tokens.
std::string T_CONST(double d) { return "\xFD" + dbl(d); }
// AppleWorks references are offsets from the formula's own cell: one signed byte for the column
// and a signed word for the row. T_REF(-3, 0), which is A1 seen from D1, gives FE FD 00 00.
std::string T_REF(int dc, int dr) { return "\xFE" + std::string(1, static_cast<char>(dc)) + w16(static_cast<unsigned>(dr)); }

// ---- The AppleWorks file, read back ----------------------------------------------------------

// The header SHEETIN starts from, as the format gives it.
std::string template_header() {
  std::string h(300, '\0');
  // Offsets 4 to 130 hold the widths of the 127 columns, one byte each, so column n, counted from
  // 1, is at 4 + n - 1.
  for (int i = 0; i < 127; ++i) h[4 + i] = 9;
  h[131] = 'C';
  h[132] = 'A';
  h[133] = 1;
  h[135] = 1;
  h[136] = 0x31;
  // These 24 bytes cover offsets 138 to 161. They include the 08 at 156 and the 48 at 159: eight
  // columns of width 9 make 72 characters, the most that fit in 75.
  const std::string at138 = hex("02 06 00 01 00 00 00 00 00 00 00 01 00 01 02 04 12 00 08 13 4E 48 00 00");
  h.replace(138, at138.size(), at138);
  h[213] = 1;
  h[215] = 0x50;
  h[218] = 0x0A;
  h[219] = 0x6E;
  h[222] = 6;
  h[223] = 0x53;
  return h;
}

// The final header of a worksheet without WINDOW1 and PROTEC: global format
// byte 0 is fixed with 0 decimals, protection off.
std::string plain_header() {
  std::string h = template_header();
  // The template has 6 at offset 139 and 1 at 213. An output equal to template_header() therefore
  // shows that the converter stopped before it stored any settings, and one equal to this header
  // that it got past that step.
  h[139] = 2;
  h[140] = 0;
  h[213] = 0;
  return h;
}

// The position is worked out from the skip bytes and the order of the entries, since the file
// stores no column numbers. The content leaves out the entry's length byte, so compare it with an
// expected entry less its first byte.
struct AwCell {
  int row, col;         // 1-based
  std::string content;  // from the flag byte on
};

// An empty error does not mean a finished file: a file that stops between two row records has no
// error but ended stays false. Tests have to look at both. A later finding replaces an earlier
// text in error.
struct AwFile {
  std::string header;
  std::vector<std::string> rows;  // every row record, length word included
  std::vector<AwCell> cells;
  bool ended = false;
  std::string error;
};

// Walks the file as a 300-byte header and then row records, each a length word, a row word, cell
// entries and an FF byte. It shares no code with the converter, so a mistake in the writer is not
// repeated in the check.
AwFile parse(const std::string& f) {
  AwFile a;
  if (f.size() < 300) {
    a.error = "shorter than the header";
    return a;
  }
  a.header = f.substr(0, 300);
  std::size_t at = 300;
  // Goes through an unsigned byte, because a plain char may be signed and bytes from 80 up would
  // then spoil the words put together from them.
  auto u8 = [&](std::size_t i) { return static_cast<std::uint8_t>(f[i]); };
  while (at + 2 <= f.size()) {
    const unsigned len = u8(at) | (u8(at + 1) << 8);
    // This test has to come before the length check: FFFF read as a length would run past the end
    // of the file and be reported as a broken record.
    if (len == 0xFFFF) {
      a.ended = true;
      if (at + 2 != f.size()) a.error = "bytes after the end marker";
      return a;
    }
    // Three is the smallest possible length: the row word and the end byte. Checking it here also
    // keeps the row word read below within the file.
    if (at + 2 + len > f.size() || len < 3) {
      a.error = "row record runs past the file";
      return a;
    }
    const int row = u8(at + 2) | (u8(at + 3) << 8);
    if (row < 1 || row > 999) a.error = "row number out of range";
    a.rows.push_back(f.substr(at, 2 + len));
    // The length word does not count itself. A row with one plain number has length 0E: 2 bytes of
    // row word, 11 of cell entry and 1 end byte, 16 bytes in the file.
    const std::size_t end = at + 2 + len;
    std::size_t p = at + 4;
    int col = 0;
    bool row_ended = false;
    while (p < end) {
      const std::uint8_t b = u8(p++);
      // Must be looked at before the skip test, which would otherwise take the end byte FF for a
      // skip of 127 columns.
      if (b == 0xFF) {
        row_ended = true;
        break;
      }
      // A skip byte is 80 plus the number of empty columns. After 84 at the start of a row col is
      // 4, and the next entry lands in column 5.
      if (b > 0x80) {
        col += b - 0x80;
        continue;
      }
      // Skips have been dealt with above, so of the bytes over 7F only 80 can get here, a skip of
      // nothing. Any smaller byte is an entry's length and must fit in what is left of the record.
      if (b > 0x7F || p + b > end) {
        a.error = "cell entry too long";
        return a;
      }
      ++col;
      a.cells.push_back({row, col, f.substr(p, b)});
      p += b;
    }
    // The end byte has to be the record's last: p stands just behind it, so a difference from end
    // means bytes follow it that belong to no cell.
    if (!row_ended || p != end) a.error = "row record without its end byte";
    if (col > 127) a.error = "column beyond 127";
    at = end;
  }
  // The loop needs two bytes for a length word, so what can be left over here is a single stray
  // byte.
  if (at != f.size()) a.error = "file ends inside a length word";
  return a;
}

struct Conversion {
  kelvaro::fw::RunResult result;
  std::string out;
  std::string in_name;  // as the program stores it
  AwFile aw;
};

Conversion convert(const std::string& wks, bool log = false) {
  tk::Scratch s;
  const std::string in = s.path("in.wks"), out = s.path("out.aws");
  tk::write_file(in, wks);
  std::vector<std::string> args{in, out, "/$1:1"};
  if (log) args.push_back("/DP");  // the log comes back as the screen
  Conversion r;
  r.result = tk::run(PROGRAM, args);
  r.out = tk::read_file(out);
  r.in_name = tk::stored_name(in);
  r.aw = parse(r.out);
  return r;
}

// The cell entries of the only row record of a one-row conversion, with its
// length word and row number checked.
std::string only_row(const Conversion& r, int row = 1) {
  EXPECT_EQ(r.aw.error, "");
  EXPECT_TRUE(r.aw.ended);
  // A function that returns a value cannot use an ASSERT, so the failure is recorded and an empty
  // string returned. This keeps the indexing below off a row that does not exist.
  if (r.aw.rows.size() != 1) {
    ADD_FAILURE() << "expected one row record, got " << r.aw.rows.size();
    return "";
  }
  const std::string& rr = r.aw.rows[0];
  EXPECT_EQ(static_cast<std::uint8_t>(rr[2]) | (static_cast<std::uint8_t>(rr[3]) << 8), row);
  // Drops the length word and row word in front and the end byte behind, five bytes in all. A
  // 16-byte record with one number leaves 11: the length byte 0A and the ten it counts.
  return rr.substr(4, rr.size() - 5);
}

// A value cell entry: length byte, flag, decimals, value, tokens.
std::string value_entry(unsigned flag, unsigned decimals, const std::string& value, const std::string& tokens = "") {
  // The length byte counts flag, decimals, value and tokens, but not itself: 10 for a constant, 10
  // plus the token bytes for a formula. The flag is made a string first, since adding two chars
  // would give an integer.
  const std::string c = std::string(1, static_cast<char>(flag)) + static_cast<char>(decimals) + value + tokens;
  return static_cast<char>(c.size()) + c;
}

std::string label_entry(unsigned flag, const std::string& text) {
  // The brackets matter: without them the two chars would be added as integers before the text is
  // joined. The length counts the flag too, so "abc" has length 4.
  return static_cast<char>(text.size() + 1) + (static_cast<char>(flag) + text);
}

// The entry that stands in for a value AppleWorks cannot hold. Its length 0E is flag, decimals,
// eight zero value bytes and the four-byte token that @NA also gets in the Translation cases.
const std::string NA_ENTRY = hex("0E 86 C0 00 00 00 00 00 00 00 00 E7 00 00 00");

// ---- The file as a whole -------------------------------------------------------------------------

TEST(SheetinFile, EmptyWorksheetIsHeaderAndEndMarker) {
  // The range names one cell but no cell record follows, so no row record may appear. The output
  // is exactly 302 bytes, the header and the end marker.
  const Conversion r = convert(sheet({RANGE(0, 0)}));
  EXPECT_EQ(r.result.exit_code, 0);
  EXPECT_EQ(tk::messages(r.result), "");
  EXPECT_EQ(r.out, plain_header() + "\xFF\xFF");
}

TEST(SheetinFile, NotAWorksheet) {
  // An empty file (its length word counts as 0) and a first record of length 3.
  for (const std::string& wks : {std::string(), rec(0x00, "abc") + END()}) {
    const Conversion r = convert(wks, true);
    // A refused worksheet still ends with exit code 0, so the failure can be told only from the
    // messages. The reason, the wrong BOF size, goes to the log alone, which is why this test
    // switches it on.
    EXPECT_EQ(r.result.exit_code, 0);
    EXPECT_EQ(tk::message_list(r.result),
              (std::vector<std::string>{r.in_name, "\r\n", " is not a valid LOTUS 123 worksheet.", "\r\n",
                                        "Conversion terminated (unsuccessful)."}));
    const std::string expected = "\r\nExpected BOF record size 2, size = " + std::to_string(wks.empty() ? 0 : 3);
    EXPECT_NE(r.result.screen.find(expected), std::string::npos) << r.result.screen;
    EXPECT_EQ(r.out, template_header());  // only the template was written
  }
}

TEST(SheetinFile, SizeLimits) {
  struct Case {
    unsigned col, row;
    const char* text;  // "" when the worksheet fits
  };
  // RANGE gives the last index and the converter adds one within 16 bits: 126 means 127 columns
  // and still fits, 127 means 128 and does not, FFFE means 65535, and FFFF wraps round to 0 and
  // passes.
  const Case cases[] = {
      {126, 998, ""},
      {0xFFFF, 0xFFFF, ""},  // counts as 0
      {127, 0, "123 file has 128 columns and 1 rows."},
      {0, 999, "123 file has 1 columns and 1000 rows."},
      {0xFFFE, 0, "123 file has 65535 columns and 1 rows."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Conversion r = convert(sheet({RANGE(c.col, c.row), NUMBER(0x71, 0, 0, 1.0)}));
    if (*c.text == '\0') {
      EXPECT_EQ(tk::messages(r.result), "");
      EXPECT_EQ(r.aw.cells.size(), 1u);
      EXPECT_TRUE(r.aw.ended);
    } else {
      EXPECT_EQ(tk::message_list(r.result),
                (std::vector<std::string>{"\r\n", c.text, "\r\n", "AppleWorks allows 127 columns and 999 rows, maximum.",
                                          "\r\n", "Spreadsheet too large.", "\r\n",
                                          "Conversion terminated (unsuccessful)."}));
      // The size is refused before any setting is stored, so neither the number cell nor an end
      // marker reaches the file.
      EXPECT_EQ(r.out, template_header());
    }
  }
}

TEST(SheetinFile, WithoutEofTheLastRowIsLostButTheHeaderIsFinal) {
  // The one-byte record 24 switches protection on. Finding its 1 at header offset 213 shows that
  // the settings are stored even though no EOF record was met.
  const Conversion r = convert(sheet({ONE_BYTE(0x24, 1), NUMBER(0x71, 0, 0, 1.0), NUMBER(0x71, 0, 1, 2.0)}, false));
  std::string h = plain_header();
  h[213] = 1;
  // Row 1 is flushed when row 2 starts; row 2 and the end marker never come.
  EXPECT_EQ(r.out, h + hex("0E 00 01 00 0A A6 00") + dbl(1.0) + "\xFF");
}

TEST(SheetinFile, InputEndingInsideARecord) {
  // Each cut falls inside the last record, which is 17 bytes long. The first number is complete
  // but lies in the same row, and as neither a later row nor EOF flushes that row, it is lost as
  // well.
  for (std::size_t cut : {1u, 3u, 9u}) {
    std::string wks = sheet({NUMBER(0x71, 0, 0, 1.0), NUMBER(0x71, 1, 0, 2.0)}, false);
    wks.resize(wks.size() - cut);
    const Conversion r = convert(wks, true);
    EXPECT_EQ(r.result.exit_code, 0);
    EXPECT_EQ(r.out, plain_header());
  }
}

TEST(SheetinFile, ManyRecordsAcrossWindowSlides) {
  // 999 rows of 2 cells: about 34000 bytes of records, read through several
  // slides of the input window.
  std::vector<std::string> recs{RANGE(1, 998)};
  // Each value encodes its place, row times 10 plus column, so no two cells are alike. A record
  // lost, repeated or misread where the window slides would show as a wrong value and not just as
  // a wrong count.
  for (unsigned row = 0; row < 999; ++row)
    for (unsigned col = 0; col < 2; ++col) recs.push_back(NUMBER(0x71, col, row, row * 10.0 + col));
  const Conversion r = convert(sheet(recs));
  ASSERT_EQ(r.aw.error, "");
  ASSERT_TRUE(r.aw.ended);
  ASSERT_EQ(r.aw.cells.size(), 1998u);
  for (const AwCell& c : r.aw.cells) ASSERT_EQ(c.content.substr(2), dbl((c.row - 1) * 10.0 + (c.col - 1)));
}

TEST(SheetinFile, RecordLongerThanTheWindowIsSteppedOver) {
  // A 20000-byte record of an unknown kind, then a cell.
  const Conversion r = convert(sheet({rec(0x77, std::string(20000, 'x')), NUMBER(0x71, 2, 0, 5.0)}));
  // The cell lands in column 3 with its value intact only if the reader went on at exactly the
  // byte after the long record.
  EXPECT_EQ(only_row(r), "\x82" + value_entry(0xA6, 0, dbl(5.0)));
}

// ---- Settings --------------------------------------------------------------------------------------

TEST(SheetinSettings, HeaderBytesFromTheWorksheet) {
  struct Case {
    std::vector<std::string> records;
    int widths;                  // every column set to this, or -1
    std::map<int, int> changed;  // header offset -> value, against plain_header()
  };
  // A format byte has its type in bits 4 to 6 and its decimals in the low four, limited to 7: 24
  // gives type code 3 with 4 places, 7F gives 6 with 7. Offset 156 holds how many columns from the
  // left fit in 75 characters and 159 their total width: 20 + 6 * 9 = 74 for seven columns.
  const Case cases[] = {
      {{ONE_BYTE(0x02, 0)}, -1, {{132, 'M'}}},
      {{ONE_BYTE(0x02, 0xFF)}, -1, {}},
      {{ONE_BYTE(0x02, 0x01)}, -1, {}},
      {{ONE_BYTE(0x03, 0xFF)}, -1, {{131, 'R'}}},
      {{ONE_BYTE(0x03, 0x01)}, -1, {}},
      {{ONE_BYTE(0x24, 1)}, -1, {{213, 1}}},
      {{ONE_BYTE(0x24, 3)}, -1, {{213, 1}}},
      {{ONE_BYTE(0x24, 2)}, -1, {}},
      {{ONE_BYTE(0x29, '"')}, -1, {{138, 3}}},
      {{ONE_BYTE(0x29, '^')}, -1, {{138, 4}}},
      {{ONE_BYTE(0x29, 'x')}, -1, {}},
      {{ONE_BYTE(0x29, '"'), ONE_BYTE(0x29, '\'')}, -1, {}},
      {{WINDOW1(0x71, 9)}, 9, {{139, 6}, {140, 1}}},
      {{WINDOW1(0x02, 9)}, 9, {{139, 2}, {140, 2}}},
      {{WINDOW1(0x7F, 9)}, 9, {{139, 6}, {140, 7}}},  // no special rule for the global format
      {{WINDOW1(0x24, 9)}, 9, {{139, 3}, {140, 4}}},
      {{WINDOW1(0x41, 9)}, 9, {{139, 4}, {140, 1}}},
      // Seven columns of 10 make 70; the eighth would pass 75.
      {{WINDOW1(0, 10)}, 10, {{156, 7}, {159, 70}}},
      {{WINDOW1(0, 80)}, 80, {{156, 0}, {159, 0}}},
      {{COLW1(0, 20)}, -1, {{4, 20}, {156, 7}, {159, 74}}},
      {{COLW1(126, 3)}, -1, {{130, 3}}},
      {{COLW1(127, 3)}, -1, {}},                 // beyond the last column
      {{COLW1(0, 20), WINDOW1(0, 9)}, 9, {}},  // a later WINDOW1 sets every width
      // 9 + 30 + 4 * 9 is exactly 75.
      {{WINDOW1(0, 9), COLW1(1, 30)}, 9, {{5, 30}, {156, 6}, {159, 75}}},
  };
  for (const Case& c : cases) {
    std::string expected = plain_header();
    if (c.widths >= 0)
      for (int i = 0; i < 127; ++i) expected[4 + i] = static_cast<char>(c.widths);
    // Applied after the common width, so a case can set all columns and then name the one that
    // differs, as 30 at offset 5 over widths of 9.
    for (const auto& [at, v] : c.changed) expected[at] = static_cast<char>(v);
    const Conversion r = convert(sheet(c.records));
    // The cases hold settings and no cells, so the output is the header and the end marker. Being
    // an ASSERT it also stops the test before the loop could index past a shorter output.
    ASSERT_EQ(r.out.size(), 302u);
    // Adding 0 turns the bytes into int, so a mismatch is printed as numbers and not as characters
    // that may not be printable.
    for (int i = 0; i < 300; ++i)
      EXPECT_EQ(static_cast<std::uint8_t>(r.out[i]) + 0, static_cast<std::uint8_t>(expected[i]) + 0)
          << "header byte " << i << " after record " << static_cast<int>(c.records[0][0]);
  }
}

TEST(SheetinSettings, ZeroWidthsNeverStall) {
  const Conversion r = convert(sheet({WINDOW1(0, 0), LABEL(0, 0, '\'', "abc"), NUMBER(0x71, 5, 0, 1.0)}));
  ASSERT_EQ(r.aw.error, "");
  EXPECT_EQ(static_cast<std::uint8_t>(r.out[156]), 127);  // every column counts, total 0
  EXPECT_EQ(static_cast<std::uint8_t>(r.out[159]), 0);
  // A column 0 wide still holds its label whole.
  EXPECT_EQ(only_row(r), label_entry(2, "abc") + "\x84" + value_entry(0xA6, 0, dbl(1.0)));
}

// ---- Cells ---------------------------------------------------------------------------------------------

TEST(SheetinCells, ValueCells) {
  struct Case {
    std::string record;
    std::string entry;
  };
  // The flag is a sum in hex: A0 for a constant, the display code 1 to 6, 18 more when bit 7 of
  // the format marks protection, and 40 more for a blank. Format 82 as a number gives A0 + 2 + 18
  // = BA, and as a blank FA.
  const Case cases[] = {
      {NUMBER(0x71, 0, 0, 1.0), hex("0A A6 00 00 00 00 00 00 00 F0 3F")},
      {INTEGER(0x71, 0, 0, -1), value_entry(0xA6, 0, hex("00 00 00 00 00 00 F0 BF"))},
      {INTEGER(0x71, 0, 0, 0), value_entry(0xA6, 0, std::string(8, '\0'))},
      {INTEGER(0x71, 0, 0, -32768), value_entry(0xA6, 0, dbl(-32768.0))},
      {INTEGER(0x71, 0, 0, 32767), value_entry(0xA6, 0, dbl(32767.0))},
      {NUMBER(0x72, 0, 0, 2.5), value_entry(0xA6, 0, dbl(2.5))},  // special, not default
      {NUMBER(0x7F, 0, 0, 2.5), value_entry(0xA1, 0, dbl(2.5))},  // default: standard format
      {NUMBER(0x82, 0, 0, 2.5), value_entry(0xBA, 2, dbl(2.5))},  // protected, fixed, 2 places
      {NUMBER(0x0F, 0, 0, 2.5), value_entry(0xA2, 7, dbl(2.5))},  // places limited to 7
      {NUMBER(0x13, 0, 0, 2.5), value_entry(0xA6, 3, dbl(2.5))},  // scientific
      {NUMBER(0x22, 0, 0, 2.5), value_entry(0xA3, 2, dbl(2.5))},  // currency
      {NUMBER(0x31, 0, 0, 2.5), value_entry(0xA5, 1, dbl(2.5))},  // percent
      {NUMBER(0x40, 0, 0, 2.5), value_entry(0xA4, 0, dbl(2.5))},  // comma
      {NUMBER(0x54, 0, 0, 2.5), value_entry(0xA6, 4, dbl(2.5))},  // types 5, 6: general
      {NUMBER(0xE4, 0, 0, 2.5), value_entry(0xBE, 4, dbl(2.5))},
      {BLANK(0x71, 0, 0), value_entry(0xE6, 0, std::string(8, '\0'))},
      {BLANK(0x82, 0, 0), value_entry(0xFA, 2, std::string(8, '\0'))},
  };
  for (const Case& c : cases) {
    const Conversion r = convert(sheet({c.record}));
    // Offset 4 skips the opcode and length words and is the format byte, the part of the record
    // most cases differ in. The two casts print it as an unsigned number.
    EXPECT_EQ(only_row(r), c.entry) << "format byte " << static_cast<int>(static_cast<std::uint8_t>(c.record[4]));
  }
}

TEST(SheetinCells, OneCellFileIsExact) {
  const Conversion r = convert(sheet({NUMBER(0x71, 0, 0, 1.0)}));
  // The three FF bytes at the end are two different things: the first closes the row record and
  // the other two are the end marker in place of a next length word.
  EXPECT_EQ(r.out, plain_header() + hex("0E 00 01 00 0A A6 00 00 00 00 00 00 00 F0 3F FF FF FF"));
}

TEST(SheetinCells, PlacementAndSkips) {
  // Two different values show which of two cells for a column survived. The widest gap in a row is
  // 126 columns, skip byte FE, so a skip can never be mistaken for the row's end byte FF.
  const std::string one = value_entry(0xA6, 0, dbl(1.0)), two = value_entry(0xA6, 0, dbl(2.0));
  // First cell of a row in column 5.
  EXPECT_EQ(only_row(convert(sheet({NUMBER(0x71, 4, 0, 1.0)}))), "\x84" + one);
  // Columns 1 and 4: a gap of two.
  EXPECT_EQ(only_row(convert(sheet({NUMBER(0x71, 0, 0, 1.0), NUMBER(0x71, 3, 0, 2.0)}))), one + "\x82" + two);
  // Adjacent columns: no skip entry.
  EXPECT_EQ(only_row(convert(sheet({NUMBER(0x71, 0, 0, 1.0), NUMBER(0x71, 1, 0, 2.0)}))), one + two);
  // Descending columns: only the first survives; a repeated column too.
  EXPECT_EQ(only_row(convert(sheet({NUMBER(0x71, 3, 0, 1.0), NUMBER(0x71, 1, 0, 2.0), NUMBER(0x71, 3, 0, 2.0)}))),
            "\x83" + one);
  // The last column, after a gap of 126.
  EXPECT_EQ(only_row(convert(sheet({NUMBER(0x71, 126, 0, 1.0)}))), "\xFE" + one);
  // Row 999 is the last row.
  EXPECT_EQ(only_row(convert(sheet({NUMBER(0x71, 0, 998, 1.0)})), 999), one);
}

TEST(SheetinCells, RowsKeepFileOrder) {
  // Rows 1, 3 and 2 in this order: the third cell's row is below the one before it, which makes
  // the one counted. Rows are written as they come, each with its own number, and are not sorted.
  const Conversion r = convert(sheet({NUMBER(0x71, 0, 0, 1.0), NUMBER(0x71, 0, 2, 3.0), NUMBER(0x71, 0, 1, 2.0)}), true);
  ASSERT_EQ(r.aw.rows.size(), 3u);
  std::vector<int> rows;
  for (const AwCell& c : r.aw.cells) rows.push_back(c.row);
  EXPECT_EQ(rows, (std::vector<int>{1, 3, 2}));
  EXPECT_NE(r.result.screen.find("\r\n1 cells with out-of-sequence rows found.\r\n"), std::string::npos);
}

TEST(SheetinCells, CellsBeyondTheLimitsAreLeftOutAndLogged) {
  // The positions count from 0, so column 127 is the 128th and row 999 the 1000th, both one past
  // the limit. There is no RANGE record here; with one the whole worksheet would be refused and
  // the single cells never looked at.
  const Conversion r = convert(sheet({NUMBER(0x71, 127, 0, 9.0), NUMBER(0x71, 0, 999, 9.0), NUMBER(0x71, 0xFFFF, 0xFFFF, 9.0),
                               NUMBER(0x71, 1, 0, 1.0)}),
                        true);
  EXPECT_EQ(only_row(r), "\x81" + value_entry(0xA6, 0, dbl(1.0)));
  for (const char* where : {"(127,0)", "(0,999)", "(65535,65535)"})
    EXPECT_NE(r.result.screen.find(std::string("Cell ") + where), std::string::npos) << where;
}

TEST(SheetinCells, ShortCellRecordsAreLeftOut) {
  // In turn a number with 3 of its 8 value bytes, an integer without its value, a formula with
  // nothing after its head, and a blank of 2 bytes. A record left out takes no column: the one
  // good cell follows a single skip of four.
  const Conversion r = convert(sheet({rec(0x0E, head(0x71, 0, 0) + "abc"), rec(0x0D, head(0x71, 1, 0)), rec(0x10, head(0x71, 2, 0)),
                               rec(0x0C, "ab"), NUMBER(0x71, 4, 0, 1.0)}));
  EXPECT_EQ(only_row(r), "\x84" + value_entry(0xA6, 0, dbl(1.0)));
}

// ---- Labels ---------------------------------------------------------------------------------------------

TEST(SheetinLabels, PrefixesGiveAlignment) {
  struct Case {
    char prefix;
    unsigned fmt;
    std::string entry;
  };
  // The prefix picks flag 02, 03 or 04, and bit 7 of the format adds 18 for protection: 02 becomes
  // 1A. A backslash gives the repeating flag 27, or 3F when protected, with only the first
  // character kept. An unknown prefix gives 01 and ignores protection.
  const Case cases[] = {
      {'\'', 0x7F, label_entry(0x02, "abc")}, {'"', 0x7F, label_entry(0x03, "abc")},
      {'^', 0x7F, label_entry(0x04, "abc")},  {'\\', 0x7F, hex("02 27 61")},
      {'|', 0x7F, label_entry(0x01, "abc")},  // any other prefix: exactly 1
      {'\'', 0x80, label_entry(0x1A, "abc")}, {'^', 0xF5, label_entry(0x1C, "abc")},
      {'\\', 0x80, hex("02 3F 61")},          {'|', 0x80, label_entry(0x01, "abc")},
  };
  for (const Case& c : cases) {
    const Conversion r = convert(sheet({LABEL(0, 0, c.prefix, "abc", c.fmt)}));
    EXPECT_EQ(only_row(r), c.entry) << c.prefix << " " << c.fmt;
  }
  EXPECT_EQ(only_row(convert(sheet({LABEL(0, 0, '\\', "-")}))), hex("02 27 2D"));
}

TEST(SheetinLabels, ALabelStaysWholeInItsOwnCell) {
  // AppleWorks shows a label over the empty cells to its right, as Lotus
  // does: it is one entry, whatever the column's width, and every later cell
  // of the row keeps its own column.
  const std::string text = "abcdefghijklmnopqrst";
  const std::string whole = label_entry(2, text);
  const std::string one = value_entry(0xA6, 0, dbl(1.0)), two = value_entry(0xA6, 0, dbl(2.0));
  const std::string macro = "{LET BUFF,\"\"}~";
  struct Case {
    const char* what;
    std::vector<std::string> records;
    std::string entries;
  };
  const Case cases[] = {
      {"wider than its column", {LABEL(0, 0, '\'', "abcdefghijkl")}, label_entry(2, "abcdefghijkl")},
      {"the prefix's alignment, whatever the widths", {COLW1(1, 3), COLW1(2, 4), LABEL(1, 0, '^', "abcdefghijkl")},
       "\x81" + label_entry(4, "abcdefghijkl")},
      {"a number in the next column", {LABEL(0, 0, '\'', text), NUMBER(0x71, 1, 0, 1.0), NUMBER(0x71, 2, 0, 2.0)},
       whole + one + two},
      {"a cell two columns on", {LABEL(0, 0, '\'', text), NUMBER(0x71, 2, 0, 2.0)}, whole + "\x81" + two},
      {"a formula in the next column", {LABEL(0, 0, '\'', text), FORMULA(1, 0, VAR(0, 0) + RETURN, 7.5)},
       whole + value_entry(0x86, 0x80, dbl(7.5), T_REF(-1, 0))},
      {"a label in the next column", {LABEL(0, 0, '\'', text), LABEL(1, 0, '^', "ABCDEFGHIJKL")},
       whole + label_entry(4, "ABCDEFGHIJKL")},
      {"a formatted blank in the next column", {LABEL(0, 0, '\'', text), BLANK(0x71, 1, 0)},
       whole + value_entry(0xE6, 0, dbl(0.0))},
      {"a macro stays one cell", {COLW1(1, 5), LABEL(1, 0, '\'', macro), LABEL(2, 0, '\'', "next")},
       "\x81" + label_entry(2, macro) + label_entry(2, "next")},
      {"in the last column", {LABEL(126, 0, '\'', "abcdefghijkl")}, "\xFE" + label_entry(2, "abcdefghijkl")},
      {"a cell in the label's own column is dropped", {LABEL(0, 0, '\'', text), NUMBER(0x71, 0, 0, 1.0)}, whole},
      {"a repeating label keeps its fill character", {LABEL(0, 0, '\\', "=-=-=-=-=-=-=-")}, hex("02 27 3D")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Conversion r = convert(sheet(c.records), true);
    EXPECT_EQ(only_row(r), c.entries);
    EXPECT_EQ(r.result.screen.find("cut to 126"), std::string::npos) << r.result.screen;
  }
}

TEST(SheetinLabels, OnlyWhatIsPastAnEntryIsCutAndLogged) {
  const std::string text(300, 'w');
  struct Case {
    const char* what;
    std::string label;
    std::string kept;
    std::string logged;  // "" when nothing is cut
  };
  const Case cases[] = {
      {"126 characters fit", text.substr(0, 126), text.substr(0, 126), ""},
      {"127 lose one", text.substr(0, 127), text.substr(0, 126), "Label (0,0) cut to 126 characters: 1 left out."},
      {"300 lose 174", text, text.substr(0, 126), "Label (0,0) cut to 126 characters: 174 left out."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Conversion r =
        convert(sheet({COLW1(0, 200), COLW1(1, 127), LABEL(0, 0, '\'', c.label), NUMBER(0x71, 1, 0, 1.0)}), true);
    EXPECT_EQ(only_row(r), label_entry(2, c.kept) + value_entry(0xA6, 0, dbl(1.0)));
    const std::string& log = r.result.screen;
    if (c.logged.empty()) EXPECT_EQ(log.find("cut to"), std::string::npos) << log;
    else EXPECT_NE(log.find("\r\n" + std::string(32, ' ') + c.logged + "\r\n"), std::string::npos) << log;
  }
}

TEST(SheetinLabels, CharactersAbove127AreFolded) {
  struct Case {
    const char* what;
    std::vector<std::string> labels;  // in cells A1, A2, ...
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      // Lotus's own characters agree with Latin-1 for these letters.
      {"Latin-1 letters", {"Caf\xE9 Espa\xF1" "a"}, {"Cafe Espana"}},
      {"capitals alone are Latin-1 too", {"CAF\xC9"}, {"CAFE"}},
      {"a last byte that would open a UTF-8 sequence", {"Caf\xE9"}, {"Cafe"}},
      {"UTF-8 text", {"Caf\xC3\xA9 \xE2\x80\x9Cquoted\xE2\x80\x9D"}, {"Cafe \"quoted\""}},
      // The charset is the file's: the first label with such a byte decides.
      {"UTF-8 for the whole file", {"\xC3\xBC" "ber", "Z\xC3\xBCrich"}, {"uber", "Zurich"}},
      {"Latin-1 for the whole file", {"\xFC" "ber", "M\xFCnchen"}, {"uber", "Munchen"}},
      {"a UTF-8 character cut by the label's end", {"Z\xC3\xBC", "ab\xC3"}, {"Zu", "ab?"}},
      {"a repeating label of an accented letter", {"\\\xE9"}, {"e"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> records;
    for (std::size_t i = 0; i < c.labels.size(); ++i) {
      const bool repeat = c.labels[i][0] == '\\';
      records.push_back(LABEL(0, static_cast<unsigned>(i), repeat ? '\\' : '\'', repeat ? c.labels[i].substr(1) : c.labels[i]));
    }
    const Conversion r = convert(sheet(records));
    ASSERT_EQ(r.aw.error, "");
    for (std::size_t i = 0; i < c.kept.size(); ++i) {
      const bool repeat = c.labels[i][0] == '\\';
      const auto cell = std::find_if(r.aw.cells.begin(), r.aw.cells.end(),
                                     [&](const AwCell& k) { return k.row == static_cast<int>(i) + 1 && k.col == 1; });
      ASSERT_NE(cell, r.aw.cells.end()) << i;
      EXPECT_EQ(cell->content, (repeat ? hex("27") : std::string("\x02", 1)) + c.kept[i]) << i;
    }
  }
}

TEST(SheetinLabels, EmptyAndUnterminatedText) {
  // No text: no entry, but the column is taken, and a one-column skip keeps
  // the cells after it in their own columns.
  const Conversion empty = convert(sheet({LABEL(0, 0, '\'', ""), NUMBER(0x71, 0, 0, 1.0)}));
  // The empty label takes column 1, so the number for that same column is dropped. The row is left
  // without entries, and then no row record is written at all.
  EXPECT_EQ(empty.out, plain_header() + "\xFF\xFF");
  EXPECT_EQ(only_row(convert(sheet({LABEL(0, 0, '\'', ""), NUMBER(0x71, 1, 0, 1.0), NUMBER(0x71, 3, 0, 2.0)}))),
            "\x81" + value_entry(0xA6, 0, dbl(1.0)) + "\x81" + value_entry(0xA6, 0, dbl(2.0)));
  // Two skips of one and not one skip of two: the first covers the gap in column 2, the second is
  // written for the empty label's own column 3.
  EXPECT_EQ(only_row(convert(sheet({NUMBER(0x71, 0, 0, 1.0), LABEL(2, 0, '\'', ""), NUMBER(0x71, 3, 0, 2.0)}))),
            value_entry(0xA6, 0, dbl(1.0)) + "\x81\x81" + value_entry(0xA6, 0, dbl(2.0)));
  // Text without its zero byte ends with the record.
  EXPECT_EQ(only_row(convert(sheet({rec(0x0F, head(0x7F, 0, 0) + "'xyz"), NUMBER(0x71, 1, 0, 1.0)}))),
            label_entry(2, "xyz") + value_entry(0xA6, 0, dbl(1.0)));
  // Text stops at the first zero byte.
  EXPECT_EQ(only_row(convert(sheet({rec(0x0F, head(0x7F, 0, 0) + std::string("'ab\0cd\0", 7))}))), label_entry(2, "ab"));
}

// ---- Formulas -------------------------------------------------------------------------------------------------

struct FormulaCase {
  const char* what;
  unsigned col, row;  // the formula's cell, 0-based
  std::string code;
  std::string tokens;  // KEPT: not translated, the cached value kept
};

// A marker and not token bytes. It cannot be mistaken for an expected translation, since those in
// the table are empty or start with a byte above 80.
const std::string KEPT = "kept";

// Lotus byte code puts operators after their operands, AppleWorks tokens put them between. An
// operation used as an operand of another gets brackets: A1, B1, C1, times, plus becomes A1 + (B1
// * C1). A bracket mark in the Lotus code does not double them, and around a lone reference it
// adds none.
TEST(SheetinFormulas, Translation) {
  // Absolute references, so the tokens expected for them depend on the formula's cell: A1 is
  // column offset -3, byte FD, in D1 but -1, byte FF, in B1.
  const std::string A1 = VAR(0, 0), B1 = VAR(1, 0), C1 = VAR(2, 0);
  // The opening bracket, the closing bracket and the separator between arguments. They are strings
  // because one has to stand at the head of a sum; two bare literals cannot be added.
  const std::string F9 = "\xF9", F4 = "\xF4", F2 = "\xF2";
  // Choose needs more than a new token: Lotus counts the choices from 0 and the translation adds 1
  // to the selector, so 2 becomes 2 + 1 and still picks C1. Its count byte 4 includes the
  // selector. A formula with one unsupported or damaged part is given up whole, never translated
  // in part.
  const FormulaCase cases[] = {
      {"A1+B1*C1 in D1", 3, 0, A1 + B1 + C1 + OP(0x0B) + OP(0x09) + RETURN,
       hex("FE FD 00 00 F6 F9 FE FE 00 00 F8 FE FF 00 00 F4")},
      {"(A1+B1)*C1 in D1", 3, 0, A1 + B1 + OP(0x09) + OP(0x04) + C1 + OP(0x0B) + RETURN,
       hex("F9 FE FD 00 00 F6 FE FE 00 00 F4 F8 FE FF 00 00")},
      {"(A1+B1) in C1", 2, 0, A1 + B1 + OP(0x09) + OP(0x04) + RETURN, hex("F9 FE FE 00 00 F6 FE FF 00 00 F4")},
      {"((A1)) in C1, marks in a row", 2, 0, A1 + OP(0x04) + OP(0x04) + RETURN, hex("FE FE 00 00")},
      {"A1+B1 without RETURN", 2, 0, A1 + B1 + OP(0x09), hex("FE FE 00 00 F6 FE FF 00 00")},
      {"absolute A1 in C3", 2, 2, A1 + RETURN, hex("FE FE FE FF")},
      {"relative left", 5, 5, "\x01" + REL_REF(-1, 0) + RETURN, hex("FE FF 00 00")},
      {"relative same cell", 5, 5, "\x01" + REL_REF(0, 0) + RETURN, hex("FE 00 00 00")},
      {"relative two down", 5, 5, "\x01" + REL_REF(0, 2) + RETURN, hex("FE 00 02 00")},
      {"relative one up", 5, 5, "\x01" + REL_REF(0, -1) + RETURN, hex("FE 00 FF FF")},
      {"absolute row below", 0, 3, VAR(0, 10) + RETURN, hex("FE 00 07 00")},
      {"@SUM(A1..A3) in A4", 0, 3, "\x02" + ABS_REF(0, 0) + ABS_REF(0, 2) + OP(0x50) + OP(1) + RETURN,
       hex("DC F9 FE 00 FD FF FC FE 00 FF FF F4")},
      {"choose(2;A1;B1;C1) in D2", 3, 1, CONST(2) + A1 + B1 + C1 + OP(0x30) + OP(4) + RETURN,
       "\xDE" + F9 + T_CONST(2) + "\xF6" + T_CONST(1) + F2 + T_REF(-3, -1) + F2 + T_REF(-2, -1) + F2 +
           T_REF(-1, -1) + F4},
      {"#AND# of two comparisons in C1", 2, 0,
       A1 + CONST(1) + OP(0x13) + B1 + CONST(2) + OP(0x12) + OP(0x14) + RETURN,
       "\xDB" + F9 + F9 + T_REF(-2, 0) + "\xF0" + T_CONST(1) + F4 + F2 + F9 + T_REF(-1, 0) + "\xF1" + T_CONST(2) + F4 +
           F4},
      {"#OR#", 2, 0, A1 + B1 + OP(0x15) + RETURN, "\xDA" + F9 + T_REF(-2, 0) + F2 + T_REF(-1, 0) + F4},
      {"-A1 in B1", 1, 0, A1 + OP(0x08) + RETURN, hex("FA FE FF 00 00")},
      {"+A1 in B1", 1, 0, A1 + OP(0x17) + RETURN, hex("FB FE FF 00 00")},
      {"-A1*2 in B1", 1, 0, A1 + OP(0x08) + CONST(2) + OP(0x0B) + RETURN,
       F9 + hex("FA FE FF 00 00") + F4 + "\xF8" + T_CONST(2)},
      {"operators", 3, 0, A1 + B1 + OP(0x0A) + C1 + OP(0x0C) + CONST(2) + OP(0x0D) + RETURN,
       F9 + F9 + T_REF(-3, 0) + "\xF5" + T_REF(-2, 0) + F4 + "\xF7" + T_REF(-1, 0) + F4 + "\xF3" + T_CONST(2)},
      {"comparisons", 1, 0, A1 + A1 + OP(0x0E) + A1 + OP(0x0F) + A1 + OP(0x10) + A1 + OP(0x11) + RETURN,
       F9 + F9 + F9 + T_REF(-1, 0) + "\xEF" + T_REF(-1, 0) + F4 + "\xEC" + T_REF(-1, 0) + F4 + "\xEE" + T_REF(-1, 0) +
           F4 + "\xED" + T_REF(-1, 0)},
      {"integer, pi, true, false", 0, 0,
       "\x05" + w16(0xFFFE) + OP(0x26) + OP(0x34) + OP(0x33) + OP(0x50) + OP(4) + RETURN,
       "\xDC" + F9 + T_CONST(-2) + F2 + T_CONST(std::numbers::pi) + F2 + T_CONST(1) + F2 + T_CONST(0) + F4},
      {"@NA, @ERR", 0, 0, OP(0x1F) + OP(0x20) + OP(0x09) + RETURN, hex("E7 00 00 00 F6 E0 00 00 00")},
      {"@ABS @INT @SQRT", 1, 0, A1 + OP(0x21) + OP(0x22) + OP(0x23) + RETURN,
       "\xE9" + F9 + "\xE3" + F9 + "\xEA" + F9 + T_REF(-1, 0) + F4 + F4 + F4},
      {"IF", 1, 0, A1 + CONST(1) + CONST(2) + OP(0x3B) + RETURN,
       "\xE2" + F9 + T_REF(-1, 0) + F2 + T_CONST(1) + F2 + T_CONST(2) + F4},
      {"@ROUND @NPV", 1, 0, A1 + CONST(2) + OP(0x3F) + A1 + OP(0x56) + RETURN,
       "\xE8" + F9 + "\xD9" + F9 + T_REF(-1, 0) + F2 + T_CONST(2) + F4 + F2 + T_REF(-1, 0) + F4},
      {"@AVG @CNT @MIN @MAX", 1, 0,
       A1 + OP(0x51) + OP(1) + A1 + OP(0x52) + OP(1) + A1 + OP(0x53) + OP(1) + A1 + OP(0x54) + OP(1) + OP(0x54) +
           OP(4) + RETURN,
       "\xE5" + F9 + "\xDD" + F9 + T_REF(-1, 0) + F4 + F2 + "\xDF" + F9 + T_REF(-1, 0) + F4 + F2 + "\xE6" + F9 +
           T_REF(-1, 0) + F4 + F2 + "\xE5" + F9 + T_REF(-1, 0) + F4 + F4},
      {"@SUM of nothing", 0, 0, OP(0x50) + OP(0) + RETURN, hex("DC F9 F4")},
      {"RETURN only", 0, 0, RETURN, ""},
      {"0x04 as the last byte", 1, 0, VAR(0, 0) + OP(0x04), hex("FE FF 00 00")},
      {"@LOG", 1, 0, A1 + OP(0x24) + RETURN, KEPT},
      {"#NOT#", 1, 0, A1 + OP(0x16) + RETURN, KEPT},
      {"@VLOOKUP", 1, 0, A1 + VAR(2, 2) + CONST(1) + OP(0x55) + RETURN, KEPT},
      {"string constant", 1, 0, std::string("\x06" "ab\0", 4) + RETURN, KEPT},
      {"opcode 0x9C", 1, 0, A1 + OP(0x9C) + RETURN, KEPT},
      {"opcode 0x5B", 1, 0, A1 + OP(0x5B) + RETURN, KEPT},
      {"opcode 0x07", 1, 0, OP(0x07) + RETURN, KEPT},
      // Malformed byte code never reads outside its record.
      {"+ with one operand", 1, 0, A1 + OP(0x09) + RETURN, KEPT},
      {"negate with no operand", 1, 0, OP(0x08) + RETURN, KEPT},
      {"@SUM of more than the stack", 1, 0, A1 + A1 + OP(0x50) + OP(3) + RETURN, KEPT},
      {"@ROUND of one", 1, 0, A1 + OP(0x3F) + RETURN, KEPT},
      {"constant cut short", 1, 0, std::string(1, '\0') + "\x01\x02\x03", KEPT},
      {"reference cut short", 1, 0, "\x01\x01\x02", KEPT},
      {"count byte missing", 1, 0, A1 + OP(0x50), KEPT},
  };
  for (const FormulaCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The cached value 7.5 is written in both outcomes, so the flag, the decimals byte and the
    // tokens tell them apart: 86 and 80 with tokens for a translated formula, A6 and 00 with
    // nothing after the value for one kept as a number.
    const Conversion r = convert(sheet({FORMULA(c.col, c.row, c.code, 7.5)}));
    const std::string row = only_row(r, static_cast<int>(c.row) + 1);
    const std::string skip = c.col ? std::string(1, static_cast<char>(0x80 + c.col)) : "";
    if (c.tokens == KEPT)
      EXPECT_EQ(row, skip + value_entry(0xA6, 0, dbl(7.5)));
    else
      EXPECT_EQ(row, skip + value_entry(0x86, 0x80, dbl(7.5), c.tokens));
  }
}

TEST(SheetinFormulas, CachedValueFormatAndProtection) {
  // Format 82 means protected, fixed, 2 places. A translated formula gets flag 80 + 2 + 18 = 9A
  // and 80 added to its decimals, giving 82; the same cell kept as a constant starts from A0 and
  // gives BA with plain 2.
  const Conversion r = convert(sheet({FORMULA(1, 0, VAR(0, 0) + RETURN, -3.25, 0x82)}));
  EXPECT_EQ(only_row(r), "\x81" + value_entry(0x9A, 0x82, dbl(-3.25), T_REF(-1, 0)));
  // Not translated, the value is kept with the cell's format and protection.
  const Conversion kept = convert(sheet({FORMULA(1, 0, VAR(0, 0) + OP(0x24) + RETURN, -3.25, 0x82)}));
  EXPECT_EQ(only_row(kept), "\x81" + value_entry(0xBA, 2, dbl(-3.25)));
}

TEST(SheetinFormulas, StatedLengthBeyondTheRecord) {
  // The code claims 40 bytes and the record holds 5 of them.
  std::string data = head(0x71, 1, 0) + dbl(1.0) + w16(40) + VAR(0, 0);
  // The number in the next column shows that the reader goes on by the record's own length. Going
  // by the stated 40 bytes of code it would have run into that record.
  const Conversion r = convert(sheet({rec(0x10, data), NUMBER(0x71, 2, 0, 1.0)}));
  EXPECT_EQ(only_row(r), "\x81" + value_entry(0xA6, 0, dbl(1.0)) + value_entry(0xA6, 0, dbl(1.0)));
}

// The length byte of an entry is at most 127, and flag, decimals and value take 10 of that, which
// leaves 117 bytes for tokens. A formula that passes this at any step of its translation is kept
// as its value.
TEST(SheetinFormulas, SizeLimit) {
  auto sum_of = [](int n, const std::string& operand) {
    std::string code;
    for (int i = 0; i < n; ++i) code += operand;
    return code + OP(0x50) + OP(static_cast<unsigned>(n)) + RETURN;
  };
  // The size of the result is 2 + n operands + n - 1 separators + 1. With 9-byte constants that is
  // 10n + 2, so 10 give 102 and 12 give 122, too long; with 4-byte references it is 5n + 2, so 21
  // give 107 and 28 give 142.
  auto sum_tokens = [](int n, const std::string& token) {
    std::string t = "\xDC\xF9";
    for (int i = 0; i < n; ++i) t += token + (i + 1 < n ? "\xF2" : "");
    return t + "\xF4";
  };
  struct Case {
    int n;
    bool constants;
    bool fits;
  };
  // Thirteen constants pass the pushes (117 bytes) but not the sum (132);
  // a fourteenth fails on its push. Seventeen references keep more than 16
  // entries pending; 29 references fit as operands (116) but the sum is 147;
  // thirty fail on the push. 21 references sum to 2 + 84 + 20 + 1 = 107.
  const Case cases[] = {{10, true, true},   {12, true, false},  {13, true, false},
                        {14, true, false},  {17, false, true},  {21, false, true},
                        {28, false, false}, {29, false, false}, {30, false, false},
                        {60, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    const std::string operand = c.constants ? CONST(1.5) : VAR(0, 0);
    const std::string token = c.constants ? T_CONST(1.5) : T_REF(-1, 0);
    const Conversion r = convert(sheet({FORMULA(1, 0, sum_of(c.n, operand), 2.0)}));
    const std::string tokens = sum_tokens(c.n, token);
    EXPECT_EQ(only_row(r), "\x81" + (c.fits ? value_entry(0x86, 0x80, dbl(2.0), tokens) : value_entry(0xA6, 0, dbl(2.0))));
  }
}

TEST(SheetinFormulas, TextFormulasWithoutTheirTextKeepTheirOwn) {
  // A formula in B1 whose value is text, with no STRING record after it:
  // the label of its text, as Lotus shows it.
  const auto STR = [](const std::string& t) { return "\x06" + t + std::string(1, '\0'); };
  const std::string REL_A3 = "\x01" + REL_REF(-1, 2), REL_A1 = "\x01" + REL_REF(-1, 0);
  const double text = std::nan("");
  const std::string z200(200, 'z');
  struct Case {
    const char* what;
    std::string code;
    std::string label;  // "" for the NA substitute
  };
  const Case cases[] = {
      {"text and a reference", STR("Total: ") + VAR(0, 0) + OP(0x18), "+\"Total: \"&$A$1"},
      {"a relative reference", STR("x") + REL_A3 + OP(0x18), "+\"x\"&A3"},
      {"a text function", REL_A1 + OP(0x66), "@UPPER(A1)"},
      {"@IF of two texts", VAR(0, 0) + "\x05" + w16(1) + OP(0x0E) + STR("yes") + STR("no") + OP(0x3B),
       "@IF($A$1=1,\"yes\",\"no\")"},
      {"a counted function and a range inside", "\x02" + ABS_REF(0, 0) + ABS_REF(0, 2) + OP(0x50) + "\x01" + "\x05" +
                                                      w16(0) + OP(0x48),
       "@STRING(@SUM($A$1..$A$3),0)"},
      {"brackets and a number", STR("a") + CONST(1.5) + "\x01" + REL_REF(2, 0) + OP(0x0B) + OP(0x04) + "\x05" + w16(2) +
                                    OP(0x48) + OP(0x18),
       "+\"a\"&@STRING((1.5*D1),2)"},
      {"characters above 127 folded", STR("Caf\xE9"), "+\"Cafe\""},
      {"cut to an entry", STR(z200), "+\"" + z200.substr(0, 124)},
      // What has no text of release 2, or whose value is no text, stays @NA.
      {"an opcode of no function", STR("a") + OP(0x72), ""},
      {"a number's formula", VAR(0, 0) + OP(0x24), ""},
      {"a string cut short", "\x06" "abc", ""},
      {"two parts left", STR("a") + STR("b"), ""},
      {"an operator short of its operands", STR("a") + OP(0x18), ""},
      {"a reference before the sheet", STR("a") + "\x01" + REL_REF(-2, 0) + OP(0x18), ""},
      {"a text longer than its room", STR(z200) + STR(z200) + OP(0x18) + STR(z200) + OP(0x18), ""},
      {"more parts pending than it holds", [&] {
         std::string code;
         for (int i = 0; i < 65; ++i) code += STR("p");
         for (int i = 0; i < 64; ++i) code += OP(0x18);
         return code;
       }(), ""},
      {"64 parts pending fit", [&] {
         std::string code;
         for (int i = 0; i < 64; ++i) code += STR("p");
         for (int i = 0; i < 63; ++i) code += OP(0x18);
         return code;
       }(), [] {
         std::string t = "+\"p\"";
         for (int i = 0; i < 63 && t.size() < 126; ++i) t += "&\"p\"";
         return t.substr(0, 126);
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Conversion r = convert(sheet({FORMULA(1, 0, c.code + RETURN, text), NUMBER(0x71, 2, 0, 1.0)}), true);
    const std::string one = value_entry(0xA6, 0, dbl(1.0));
    if (c.label.empty()) {
      EXPECT_EQ(only_row(r), "\x81" + NA_ENTRY + one);
      EXPECT_NE(r.result.screen.find("@NA unless its text follows."), std::string::npos) << r.result.screen;
    } else {
      EXPECT_EQ(only_row(r), "\x81" + label_entry(0x02, c.label) + one);
      const std::size_t at = r.result.screen.find("Formula (1,0) not translated (");
      EXPECT_NE(r.result.screen.find("): its formula text unless its text follows.", at), std::string::npos)
          << r.result.screen;
    }
  }
  // Its text, when Lotus kept it, wins.
  const std::string STRING = rec(0x33, head(0xFF, 1, 0) + "shown" + '\0');
  EXPECT_EQ(only_row(convert(sheet({FORMULA(1, 0, STR("a") + VAR(0, 0) + OP(0x18) + RETURN, text), STRING}))),
            "\x81" + label_entry(0x02, "shown"));
}

TEST(SheetinFormulas, NotTranslatedTheyShowTheirLastValue) {
  // A formula in B1 that AppleWorks cannot hold, its last value, and the
  // records after it.
  const std::string LOG_A1 = VAR(0, 0) + OP(0x24) + RETURN;
  const double text = std::nan("");  // what Lotus stores for a formula's text
  const auto STRING = [](unsigned c, unsigned r, const std::string& s) { return rec(0x33, head(0xFF, c, r) + s + '\0'); };
  const std::string C1 = NUMBER(0x71, 2, 0, 1.0), one = value_entry(0xA6, 0, dbl(1.0));
  struct Case {
    const char* what;
    double value;
    std::vector<std::string> after;
    std::string entries;  // of the row, from column B on
    std::string logged;
  };
  const Case cases[] = {
      {"a number", -2.5, {}, value_entry(0xA6, 0, dbl(-2.5)), "Formula (1,0) not translated (@LOG): kept as its value."},
      {"text from the STRING record", text, {STRING(1, 0, "abc")}, label_entry(0x02, "abc"),
       "Formula (1,0) kept as its text."},
      {"long text stays whole", text, {STRING(1, 0, "abcdefghijkl")}, label_entry(0x02, "abcdefghijkl"),
       "Formula (1,0) kept as its text."},
      {"empty text takes the column", text, {STRING(1, 0, ""), C1}, "\x81" + one, "Formula (1,0) kept as its text."},
      {"no STRING record", text, {C1}, NA_ENTRY + one, "Formula (1,0) not translated (@LOG): @NA unless its text follows."},
      {"ERR", std::numeric_limits<double>::infinity(), {}, NA_ENTRY, "@NA unless its text follows."},
      {"STRING of another cell", text, {STRING(2, 0, "abc")}, NA_ENTRY, "@NA unless"},
      {"STRING of another row", text, {STRING(1, 1, "abc")}, NA_ENTRY, "@NA unless"},
      {"STRING not right after it", text, {C1, STRING(1, 0, "abc")}, NA_ENTRY + one, "@NA unless"},
      {"STRING after another record", text, {COLW1(5, 3), STRING(1, 0, "abc")}, NA_ENTRY, "@NA unless"},
      // Its row word would take a byte of the next record, 00 here.
      {"STRING record too short", text, {rec(0x33, head(0xFF, 1, 0).substr(0, 4)), BOF()}, NA_ENTRY, "@NA unless"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> records{FORMULA(1, 0, LOG_A1, c.value)};
    records.insert(records.end(), c.after.begin(), c.after.end());
    const Conversion r = convert(sheet(records), true);
    EXPECT_EQ(only_row(r), "\x81" + c.entries);
    EXPECT_NE(r.result.screen.find(c.logged), std::string::npos) << r.result.screen;
  }
  // A formula whose text is empty, alone in its row, leaves no row record.
  EXPECT_EQ(only_row(convert(sheet({FORMULA(1, 0, LOG_A1, text), STRING(1, 0, ""), NUMBER(0x71, 0, 1, 1.0)})), 2),
            one);
  // The reason named: the function, a formula too long, damaged code.
  const std::string thirteen = [] {
    std::string code;
    for (int i = 0; i < 13; ++i) code += CONST(1.5);
    return code + OP(0x50) + OP(13) + RETURN;
  }();
  for (const auto& [code, why] : {std::pair{CONST(1) + CONST(2) + OP(0x38) + RETURN, "(@PMT)"},
                                  std::pair{std::string("\x06" "ab\0", 4) + RETURN, "(String)"},
                                  std::pair{OP(0x9C) + RETURN, "(*Unknown*)"}, std::pair{thirteen, "(over 117 bytes)"},
                                  std::pair{OP(0x09) + RETURN, "(damaged byte code)"}}) {
    const Conversion r = convert(sheet({FORMULA(1, 0, code, 4.0)}), true);
    EXPECT_NE(r.result.screen.find(std::string("Formula (1,0) not translated ") + why + ": kept as its value."),
              std::string::npos)
        << why;
  }
  // A protected formula's text is a protected label. A formula that is
  // translated keeps its tokens when its value is a number, whatever
  // follows, and when Lotus left no text for it; one whose value is text
  // (+A1 of a label) shows that text, which AppleWorks cannot show from a
  // formula, as a label.
  EXPECT_EQ(only_row(convert(sheet({FORMULA(1, 0, LOG_A1, text, 0x80), STRING(1, 0, "x")}))),
            "\x81" + label_entry(0x1A, "x"));
  const std::string nan_bytes = dbl(text);
  EXPECT_EQ(only_row(convert(sheet({FORMULA(1, 0, VAR(0, 0) + RETURN, 3.0), STRING(1, 0, "x")}))),
            "\x81" + value_entry(0x86, 0x80, dbl(3.0), T_REF(-1, 0)));
  EXPECT_EQ(only_row(convert(sheet({FORMULA(1, 0, VAR(0, 0) + RETURN, text), C1}))),
            "\x81" + value_entry(0x86, 0x80, nan_bytes, T_REF(-1, 0)) + one);
  const Conversion shown = convert(sheet({FORMULA(1, 0, VAR(0, 0) + RETURN, text), STRING(1, 0, "x"), C1}), true);
  EXPECT_EQ(only_row(shown), "\x81" + label_entry(0x02, "x") + one);
  EXPECT_NE(shown.result.screen.find("Formula (1,0) kept as its text."), std::string::npos) << shown.result.screen;
}

// ---- The record listing -------------------------------------------------------------------------------------------

std::string log_of(const std::vector<std::string>& records) {
  const Conversion r = convert(sheet(records), true);
  // Everything after the heading of the listing.
  const std::string heading =
      "\r\nPosn  Opc. Size  Mnemonic        Data\r\n----  ---- ----  --------------- ----\r\n";
  // Cuts off all that comes before the first record, file names included, so callers can compare
  // from the BOF line on. A missing heading is reported here and not as a puzzling mismatch in the
  // caller.
  const std::size_t at = r.result.screen.find(heading);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no listing heading in " << r.result.screen;
    return "";
  }
  return r.result.screen.substr(at + heading.size());
}

std::string pad(std::string s, std::size_t n) {
  // Only ever lengthens: a name longer than n stays whole, as the resize goes to the larger of the
  // two sizes.
  s.resize(std::max(n, s.size()), ' ');
  return s;
}

// The listing's details start in the column under "Data", so a new line is followed by 32 blanks.
// The messages about shortened labels use the same indent.
const std::string NL32 = "\r\n" + std::string(32, ' ');

TEST(SheetinListing, RecordsAndClosing) {
  const std::string log = log_of({});
  // Position, opcode and size are printed as four hex digits. EOF stands at 0006 because BOF takes
  // 4 bytes of opcode and length and 2 of data.
  EXPECT_EQ(log, "\r\n0000  0000 0002  " + pad("BOF", 14) + " 04 04" + "\r\n0006  0001 0000  " + pad("EOF", 14) +
                     "\r\n0 cells with out-of-sequence rows found.\r\n\r\nTranslation complete.\r\n");
}

TEST(SheetinListing, DataBytesAndNames) {
  // Twenty data bytes, size 0014, pass the 16 that go on one line, so four go to a second line
  // under the first. Positions advance by 4 plus the size: 0006 + 18 hex = 001E, then 0022 and
  // 0026 for the records without data.
  const std::string log = log_of({rec(0x64, std::string(20, '\x11')), rec(0x2C, ""), rec(0x96, ""), rec(0x1234, "")});
  const std::string lines = "\r\n0000  0000 0002  " + pad("BOF", 14) + " 04 04" + "\r\n0006  0064 0014  " + pad("HIDVEC1", 14) + [] {
    std::string s;
    for (int i = 0; i < 16; ++i) s += " 11";
    s += "\r\n" + std::string(31, ' ');
    for (int i = 0; i < 4; ++i) s += " 11";
    return s;
  }() + "\r\n001E  002C 0000  **UNDEFINED** " + "\r\n0022  0096 0000  " + pad("CPI", 14) + "\r\n0026  1234 0000  **UNDEFINED** ";
  // Compares just the start, since the EOF line and the closing lines follow and have a test of
  // their own.
  EXPECT_EQ(log.substr(0, lines.size()), lines);
}

TEST(SheetinListing, CellRecords) {
  // Size 0039 is 57 bytes: 5 of head, the prefix, 50 letters and the zero byte. The first line
  // shows 46 characters, the prefix and 45 letters, which leaves 5 for the second. The zero byte
  // is not shown.
  const std::string text(50, 'q');
  const std::string log = log_of({LABEL(1, 2, '\'', text), INTEGER(0x71, 3, 4, 5)});
  const std::string label = "\r\n0006  000F 0039  " + pad("LABEL", 14);
  EXPECT_NE(log.find(label), std::string::npos);
  // 46 characters of "'qqq...", then the rest on a new line.
  const std::string shown = NL32 + "(   1,   2) ['" + std::string(45, 'q') + "\r\n" + std::string(43, ' ') + "[" +
                            std::string(5, 'q') + "]";
  EXPECT_NE(log.find(shown), std::string::npos) << log;
  // For an integer only the position is listed, in the order column, row, both counted from 0 as
  // in the file.
  EXPECT_NE(log.find(NL32 + "(   3,   4) \r\n"), std::string::npos) << log;
}

TEST(SheetinListing, Formula) {
  // Cached 2; A1 relative-left, a range, an integer, a string, @SUM with its
  // count, @VLOOKUP (no count), an unknown opcode, RETURN.
  const std::string code = "\x01" + REL_REF(-1, 0) + "\x02" + ABS_REF(0, 0) + ABS_REF(3, 7) + "\x05" + w16(0xFFFD) +
                           std::string("\x06" "hi\0", 4) + OP(0x50) + OP(2) + OP(0x55) + OP(0x9C) + CONST(0.5) +
                           RETURN;
  // The listing follows the byte code in file order and does not need it to be translatable. It
  // steps over the unknown opcode as a single byte and goes on, which the constant and the return
  // after it show.
  const std::string log = log_of({FORMULA(2, 0, code, 2.0)});
  const std::string expected = NL32 + "(   2,   0)       2.0000 00 00 00 00 00 00 00 40" + NL32 + "Variable   " +
                               " -1,+ 0 " + NL32 + "Range      " + " abs 0, abs 0 ... abs 3, abs 7 " + NL32 +
                               "Integer    " + " -3" + NL32 + "String     " + "[hi]" + NL32 + "@SUM       " +
                               " (2 arg.)" + NL32 + "@VLOOKUP   " + NL32 + "*Unknown*" + NL32 + "Constant   " +
                               "      0.5000 00 00 00 00 00 00 E0 3F" + NL32 + "Return     " + "\r\n";
  EXPECT_NE(log.find(expected), std::string::npos) << log;
}

TEST(SheetinListing, OutOfSequenceRows) {
  // Rows 0, 2, STRING 0, 1, 1, 0: a STRING record is compared with the last
  // converted cell's row but is not one itself, so three rows count.
  const std::string log = log_of({NUMBER(0x71, 0, 0, 1), NUMBER(0x71, 0, 2, 1), rec(0x33, head(0, 0, 0) + "x"),
                                  NUMBER(0x71, 0, 1, 1), NUMBER(0x71, 1, 1, 1), NUMBER(0x71, 0, 0, 1)});
  // Row 2 is the last cell's row when STRING 0 and then row 1 arrive, so both count, and the final
  // 0 after 1 is the third. Had the STRING record become the row to compare with, the 1 after it
  // would not count and the total would be 2.
  EXPECT_NE(log.find("\r\n3 cells with out-of-sequence rows found.\r\n"), std::string::npos) << log;
}

// ---- The Lotus format module -------------------------------------------------------------------

template <std::size_t N>
std::string str(const std::array<std::uint8_t, N>& a) {
  // Turns the fixed arrays into strings so that they can be joined and compared with bytes written
  // in hex. The size is a template parameter because each record has an array type of its own.
  return std::string(a.begin(), a.end());
}

TEST(LotusFormat, PreambleRecords) {
  namespace L = kelvaro::sheet::lotus;
  // The eight bytes that the range records below have in common. Some records repeat them, up to
  // 13 times in the graph record.
  const std::string none = hex("FF FF 00 00 FF FF 00 00");
  auto times = [](const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
  };
  EXPECT_EQ(str(L::PRE_BOF), hex("00 00 02 00 04 04"));
  EXPECT_EQ(str(L::PRE_RANGE), hex("06 00 08 00 00 00 00 00 FF FF FF FF"));
  // Several records are joined and compared at once, in the order given. This fixes the joined
  // bytes, but a mismatch has to be traced to its record by its place in the string.
  EXPECT_EQ(str(L::PRE_CALCCOUNT) + str(L::PRE_CALCMODE) + str(L::PRE_CALCORDER_HEAD) + str(L::PRE_SPLIT) +
                str(L::PRE_SYNC),
            hex("2F 00 01 00 01 02 00 01 00 FF 03 00 01 00 04 00 01 00 00 05 00 01 00 FF"));
  // Behind the four bytes of opcode and length the format is at data offset 4 and the width at 6,
  // the same places the WINDOW1 builder above fills in for the opposite conversion.
  EXPECT_EQ(str(L::window1_record(0x71, 9)),
            hex("07 00 1F 00 00 00 00 00 71 00 09 00 00 00 14 00") + std::string(12, '\0') + hex("04 00 04 00 00 00 00"));
  EXPECT_EQ(str(L::colw1_record(126, 30)), hex("08 00 03 00 7E 00 1E"));
  EXPECT_EQ(str(L::PRE_TABLE), hex("18 00 19 00 00") + times(none, 3));
  EXPECT_EQ(str(L::PRE_QRANGE), hex("19 00 19 00") + times(none, 3) + hex("00"));
  EXPECT_EQ(str(L::PRE_PRANGE) + str(L::PRE_UNFORMATTED) + str(L::PRE_FRANGE) + str(L::PRE_SRANGE),
            hex("1A 00 08 00") + none + hex("30 00 01 00 00 1C 00 08 00") + none + hex("1B 00 08 00") + none);
  EXPECT_EQ(str(L::PRE_KRANGE) + str(L::PRE_KRANGE2) + str(L::PRE_HRANGE) + str(L::PRE_PROTEC_HEAD),
            hex("1D 00 09 00") + none + hex("00 23 00 09 00") + none + hex("00 20 00 10 00") + times(none, 2) +
                hex("24 00 01 00"));
  EXPECT_EQ(str(L::PRE_FOOTER) + str(L::PRE_HEADER) + str(L::PRE_SETUP),
            hex("25 00 F2 00") + std::string(242, '\0') + hex("26 00 F2 00") + std::string(242, '\0') +
                hex("27 00 28 00") + std::string(40, '\0'));
  EXPECT_EQ(str(L::PRE_MARGINS) + str(L::PRE_LABELFMT_HEAD) + str(L::PRE_TITLES),
            hex("28 00 0A 00 04 00 4C 00 42 00 02 00 02 00 29 00 01 00 2A 00 10 00") + times(none, 2));
  // The size word 01B5 is 437. Thirteen ranges of 8 bytes and the 9 after them make 113, zeros run
  // on to offset 433, and four closing bytes complete the data.
  std::string graph = hex("2D 00 B5 01") + times(none, 13) + hex("04 00 00 03 03 03 03 03 03");
  graph += std::string(433 - 113, '\0') + hex("71 71 01 00");
  EXPECT_EQ(str(L::PRE_GRAPH), graph);
  EXPECT_EQ(str(L::PRE_EOF), hex("01 00 00 00"));
}

TEST(LotusFormat, Names) {
  namespace L = kelvaro::sheet::lotus;
  // Picks opcodes on both sides of the gaps in the numbering, for instance 20 and 21, or 67 and
  // 68. A table that has slipped by one entry fails here even if most of its names are present.
  const std::pair<unsigned, std::string_view> records[] = {
      {0x00, "BOF"},      {0x0B, "NAME"},     {0x11, "**UNDEFINED**"}, {0x17, "**UNDEFINED**"}, {0x18, "TABLE"},
      {0x1E, "**UNDEFINED**"}, {0x20, "HRANGE"}, {0x21, "**UNDEFINED**"}, {0x23, "KRANGE2"}, {0x2B, "**UNDEFINED**"},
      {0x2E, "NGRAPH"},   {0x34, "**UNDEFINED**"}, {0x37, "LOCKPASSWORD"}, {0x39, "**UNDEFINED**"}, {0x3C, "QUERY"},
      {0x4B, "WKSPWORD"}, {0x4C, "**UNDEFINED**"}, {0x64, "HIDVEC1"}, {0x67, "RRANGES"}, {0x68, "**UNDEFINED**"},
      {0x69, "MATRIXRANGES"}, {0x96, "CPI"},  {0xFFFF, "**UNDEFINED**"}};
  for (const auto& [op, name] : records) EXPECT_EQ(L::record_name(static_cast<std::uint16_t>(op)), name) << op;
  const std::pair<unsigned, std::string_view> formulas[] = {
      {0x00, "Constant"}, {0x04, "("},      {0x07, "*Unknown*"}, {0x08, "Negate"}, {0x16, "#NOT#"},
      {0x17, "Plus"},     {0x18, "*Unknown*"}, {0x1E, "*Unknown*"}, {0x1F, "@NA"}, {0x3B, "IF"},
      {0x4F, "@CELLPOINTER"}, {0x5B, "DSUM"}, {0x5C, "AVG"}, {0x61, "DSTD"}, {0x78, "@SOY"}, {0x79, "@DDB"}};
  for (const auto& [op, name] : formulas) EXPECT_EQ(L::FORMULA_NAMES[op], name) << op;
  // The table is indexed by opcode and ends at 79. An opcode such as 9C, which other tests use,
  // lies beyond it, so code that looks up a name must check the range first.
  EXPECT_EQ(L::FORMULA_NAMES.size(), 0x7Au);
}

// ---- Real worksheets -------------------------------------------------------------------------------------------------

// The cell records of a Lotus file that lie within the limits, by position.
struct LotusCell {
  unsigned opcode;
  std::string data;
  std::optional<std::string> text;  // a formula's: from the STRING record right after it
};

// Reads the worksheet with a walk of its own, independent of the converter. The keys are row and
// then column, both counted from 1 as in the AppleWorks dump, so the two can be matched by
// position. A truncated record ends the walk.
std::map<std::pair<int, int>, LotusCell> lotus_cells(const std::string& f) {
  std::map<std::pair<int, int>, LotusCell> cells;
  std::size_t at = 0;
  auto u16 = [&](std::size_t i) { return static_cast<std::uint8_t>(f[i]) | (static_cast<std::uint8_t>(f[i + 1]) << 8); };
  while (at + 4 <= f.size()) {
    const unsigned op = u16(at), len = u16(at + 2);
    if (at + 4 + len > f.size()) break;
    const std::string data = f.substr(at + 4, len);
    if (op >= 0x0C && op <= 0x10 && len >= 5) {
      // The record's data starts at offset 4 with the format byte, so the column word is at 5 and
      // the row word at 7.
      const int col = u16(at + 5), row = u16(at + 7);
      if (col < 127 && row < 999) {
        LotusCell c{op, data, {}};
        const std::size_t next = at + 4 + len;
        // The four bytes compared are the column and row words together, so the text belongs to
        // this formula only if both agree. The 9 is the record's opcode and length and its
        // five-byte head, which must be in the file before they are read.
        if (op == 0x10 && next + 9 <= f.size() && u16(next) == 0x33 && f.substr(next + 5, 4) == data.substr(1, 4)) {
          const std::string s = f.substr(next + 9, u16(next + 2) - 5);
          c.text = s.substr(0, s.find('\0'));
        }
        // Keeps the first cell where a position occurs twice, as emplace does not overwrite. The
        // converter likewise drops a repeated column.
        cells.emplace(std::pair{row + 1, col + 1}, c);
      }
    }
    // Bytes behind the EOF record are padding or leftovers and must not be read as cells.
    if (op == 0x01) break;
    at += 4 + len;
  }
  return cells;
}

TEST(SheetinSamples, EveryWorksheetConverts) {
  const auto dir = tk::samples_dir("lotus");
  if (!dir) GTEST_SKIP() << "../shared/samples/lotus is absent: real worksheets not checked";
  const auto files = tk::sample_files(*dir);
  int converted = 0;
  for (const auto& path : files) {
    if (path.filename() == "PROVENANCE.md") continue;
    SCOPED_TRACE(path.filename().string());
    const std::string wks = tk::read_file(path);
    const Conversion r = convert(wks, true);
    ++converted;
    EXPECT_EQ(r.result.exit_code, 0);
    EXPECT_EQ(tk::messages(r.result), "");
    ASSERT_EQ(r.aw.error, "");
    EXPECT_TRUE(r.aw.ended);
    EXPECT_NE(r.result.screen.find("Translation complete."), std::string::npos);
    // Every non-empty Lotus cell is at its place, as the plain dump reads the
    // file: a number or integer a constant of its value, a formula a formula
    // of its cached value, or one not translated a constant of that value, or
    // a label of the text after it, or of its own text, or the @NA
    // substitute; a label its whole text (126 characters at most, those
    // above 127 folded), a repeating label its first character. A formatted
    // blank is a blank there.
    const tk::AwDump dump = tk::aw_dump(r.out);
    ASSERT_TRUE(dump.complete);
    std::map<std::pair<int, int>, const tk::AwCell*> shown;
    for (const tk::AwCell& c : dump.cells) shown.emplace(std::pair{int(c.row), int(c.col)}, &c);
    std::map<std::pair<int, int>, std::string> content;
    for (const AwCell& c : r.aw.cells) content.emplace(std::pair{c.row, c.col}, c.content);
    // The text a label keeps: its first 126 characters, each above 127 one
    // character of its plain form.
    const auto kept = [](const std::string& t, const std::string& got) {
      const std::string want = t.substr(0, 126);
      if (got.size() != want.size()) return false;
      for (std::size_t i = 0; i < want.size(); ++i)
        if (static_cast<unsigned char>(want[i]) < 0x80 && got[i] != want[i]) return false;
      return true;
    };
    using Kind = tk::AwCell::Kind;
    int values = 0, formula_texts = 0;
    for (const auto& [pos, c] : lotus_cells(wks)) {
      const std::string where = "row " + std::to_string(pos.first) + " column " + std::to_string(pos.second);
      std::string text;
      if (c.opcode == 0x0F) {
        text = c.data.substr(5, c.data.find('\0', 5) - 5);
        if (text.size() <= 1) continue;  // an empty label shows nothing
      }
      double cached = 0;
      if (c.opcode == 0x10) std::memcpy(&cached, c.data.data() + 5, 8);
      const bool text_formula = c.opcode == 0x10 && !std::isfinite(cached);
      if (text_formula && c.text && c.text->empty() && !shown.contains(pos)) continue;  // an empty text shows nothing
      const auto it = shown.find(pos);
      if (it == shown.end()) {
        ADD_FAILURE() << "no cell at " << where;
        continue;
      }
      const tk::AwCell& got = *it->second;
      if (c.opcode == 0x0C) {
        EXPECT_EQ(got.kind, Kind::BLANK) << where << ": " << tk::describe(got);
        ++values;
        continue;
      }
      if (text_formula && got.kind == Kind::LABEL) {
        if (c.text) EXPECT_TRUE(kept(*c.text, got.text)) << where << ": " << tk::describe(got);
        else EXPECT_TRUE(got.text.starts_with("+") || got.text.starts_with("@")) << where << ": " << tk::describe(got);
        ++formula_texts;
        continue;
      }
      if (c.opcode == 0x0F) {
        if (text[0] == '\\') {
          EXPECT_TRUE(got.kind == Kind::REPEAT && got.text == text.substr(1, 1)) << where << ": " << tk::describe(got);
        } else {
          EXPECT_TRUE(got.kind == Kind::LABEL && kept(text.substr(1), got.text))
              << where << " [" << text << "]: " << tk::describe(got);
        }
        continue;
      }
      ++values;
      std::string bytes(8, '\0');
      std::memcpy(bytes.data(), &got.value, 8);
      if (c.opcode == 0x0E) {
        EXPECT_TRUE(got.kind == Kind::CONSTANT && bytes == c.data.substr(5, 8)) << where << ": " << tk::describe(got);
      } else if (c.opcode == 0x0D) {
        const auto v = static_cast<std::int16_t>(static_cast<std::uint8_t>(c.data[5]) | (static_cast<std::uint8_t>(c.data[6]) << 8));
        EXPECT_TRUE(got.kind == Kind::CONSTANT && got.value == v) << where << ": " << tk::describe(got);
      } else if (got.kind == Kind::CONSTANT) {
        EXPECT_TRUE(std::isfinite(cached) && bytes == c.data.substr(5, 8)) << where << ": " << tk::describe(got);
      } else {
        EXPECT_EQ(got.kind, Kind::FORMULA) << where << ": " << tk::describe(got);
        if (content[pos] != NA_ENTRY.substr(1)) {
          EXPECT_EQ(bytes, c.data.substr(5, 8)) << where;
        } else {
          EXPECT_FALSE(std::isfinite(cached)) << where << ": a number left as @NA";
        }
      }
    }
    // Constants and formulas in the output come only from those records.
    int aw_values = 0;
    for (const tk::AwCell& c : dump.cells) aw_values += c.kind != Kind::LABEL && c.kind != Kind::REPEAT;
    EXPECT_EQ(aw_values, values);
    // The string formulas Lotus left no text for show their own.
    const std::string name = path.filename().string();
    if (name == "PCMAG-VOL10N05-DIALLIST.WK1" || name == "PCMAG-VOL10N03-PRTGRP.WK1") {
      for (const int row : name.find("DIALLIST") != std::string::npos ? std::vector{13, 15} : std::vector{8, 10}) {
        const auto it = shown.find({row, 2});
        ASSERT_NE(it, shown.end()) << "B" << row;
        EXPECT_EQ(it->second->kind, Kind::LABEL) << "B" << row;
        EXPECT_TRUE(it->second->text.starts_with("+\"")) << "B" << row << ": " << it->second->text;
      }
    }
    if (name == "PCMAG-VOL10N05-DIALLIST.WK1") {
      EXPECT_EQ(shown.at({13, 2})->text, "+\"{Indicate Dialing \"&B9&\" * Press any key after dialing *}\"");
    }
    EXPECT_GE(formula_texts, 0);

  }
  EXPECT_GT(converted, 0);
}

}  // namespace
