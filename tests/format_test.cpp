// The # format language, the text writers, the log header and closing lines
// of every program, FATAL in and out of host mode, and how messages fill the
// host's 256-byte buffer.
#include "framework/framework.hpp"
#include "tests/testkit.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace {

namespace fw = kelvaro::fw;
using kelvaro::testkit::message_list;
using kelvaro::testkit::read_file;
using kelvaro::testkit::Scratch;
using kelvaro::testkit::write_file;
using std::string;

// A message buffer nothing was written to.
const std::array<std::uint8_t, 256> EMPTY_BUFFER{};

string format(std::string_view fmt, std::initializer_list<fw::Arg> args) {
  std::array<char, 400> out{};
  const std::size_t n = fw::FORMAT(out, fmt, std::span<const fw::Arg>(args.begin(), args.size()));
  return string(out.data(), n);
}

struct FmtCase {
  const char* fmt;
  std::vector<fw::Arg> args;
  string expected;
};

void check(const std::vector<FmtCase>& cases) {
  for (const FmtCase& c : cases) {
    std::array<char, 400> out{};
    const std::size_t n = fw::FORMAT(out, c.fmt, c.args);
    EXPECT_EQ(string(out.data(), n), c.expected) << "format \"" << c.fmt << "\"";
  }
}

TEST(Format, TextNumbersAndStrings) {
  check({
      {"plain text", {}, "plain text"},
      {"##", {}, "#"},
      {"a##b##", {}, "a#b#"},
      {"#q", {}, "#Q"},
      {"#Q", {}, "#Q"},
      {"x#zy", {}, "x#Zy"},
      {"#C", {}, "\r\n"},
      {"#c#c", {}, "\r\n\r\n"},
      {"#65C#13c", {}, "A\r"},
      {"#B|", {}, " |"},
      {"#3b|", {}, "   |"},
      {"#32b", {}, string(32, ' ')},
      {"#2h", {0x0A}, "0A"},
      {"#2h", {5}, "05"},
      {"#h", {0}, "0"},
      {"#H", {0x1A}, "1A"},
      {"#h", {0xab}, "AB"},
      {"#4H", {0x1A}, "001A"},
      {"#4h", {0xBEEF}, "BEEF"},
      {"#2H", {0x1234}, "1234"},
      {"$#4H", {0x1A}, "$001A"},
      {"#4W", {5}, "   5"},
      {"#4W", {12345}, "12345"},
      {"#W", {0xFFFF}, "65535"},
      {"#w", {0}, "0"},
      {"#2w", {7}, " 7"},
      {"#I", {0xFFFF}, "-1"},
      {"#I", {0x8000}, "-32768"},
      {"#I", {0x7FFF}, "32767"},
      {"#6I", {-5}, "    -5"},
      {"#2I", {-123}, "-123"},
      {"#L", {-123456}, "-123456"},
      {"#L", {std::int32_t{-2147483647 - 1}}, "-2147483648"},
      {"#10L", {70000}, "     70000"},
      {"#l", {0}, "0"},
      {"#14S|", {"ABC"}, "ABC           |"},
      {"#14S|", {"ABCDEFGHIJKLMNOPQRST"}, "ABCDEFGHIJKLMNOPQRST|"},
      {"#S|", {"text"}, "text|"},
      {"#s|", {""}, "|"},
      {"#1S|", {'X'}, "X |"},
      {"#S|", {'Y'}, "Y|"},
      {"#3s|", {65}, "A   |"},
      // Arguments are taken in order, one per directive that needs one.
      {"#W-#S-#H-#C-#I", {1, "x", 255, -2}, "1-x-FF-\r\n--2"},
      {"#CDate: #2w/#2w/#2w#C", {1, 4, 89}, "\r\nDate:  1/ 4/89\r\n"},
      {"#CDate: #2w/#2w/#2w#C", {1, 4, 124}, "\r\nDate:  1/ 4/124\r\n"},
      {"#CDate: #2w/#2w/#2w#C", {12, 31, 99}, "\r\nDate: 12/31/99\r\n"},
  });
}

TEST(Format, RealNumbers) {
  check({
      // Fixed form: half up at the last decimal, 13 significant digits.
      {"#12.4R", {3.14159}, "      3.1416"},
      {"#12.4R", {-0.00004}, "     -0.0000"},
      {"#12.4R", {0.00005}, "      0.0001"},
      {"#12.4R", {0.0}, "      0.0000"},
      {"#12.4R", {-0.0}, "      0.0000"},  // an exact zero has no sign
      {"#12.4r", {-2.5}, "     -2.5000"},
      {"#6.2R", {123.456}, "123.46"},
      {"#5.2R", {123.456}, "*****"},
      {"#8.2R", {2.675}, "    2.68"},  // the binary value is below 2.675
      {"#6.2R", {1.005}, "  1.01"},
      {"#6.0R", {2.5}, "    3."},
      {"#4.0R", {0.4}, "  0."},
      {"#8.3R", {0.9996}, "   1.000"},
      {"#20.3R", {123456789012345.678}, " 123456789012300.000"},
      // The letter after the precision is skipped whatever it is, and an R
      // after it as well.
      {"#8.2X|", {1.5}, "    1.50|"},
      {"#8.2RR|", {1.5}, "    1.50|"},
      // Too narrow for the fixed form: the exponent form.
      {"#10.9R", {1.5}, "1.5000E+00"},
      {"#9.2R", {123456789.0}, "1.235E+08"},
      // Exponent form.
      {"#8R", {12345.678}, "1.23E+04"},
      {"#8E", {12345.678}, "1.23E+04"},
      {"#9e", {0.0}, "0.000E+00"},
      {"#9E", {-12345.678}, "-1.23E+04"},
      {"#8E", {9.996}, "1.00E+01"},
      {"#9E", {0.000123456}, "1.235E-04"},
      {"#6E", {-5.0}, "******"},
      {"#5E", {7.0}, "*****"},
      {"#6E", {7.0}, "7.E+00"},
      // No width, no precision: 12 columns, trailing zero decimals dropped.
      {"#R", {3.5}, "         3.5"},
      {"#R", {-0.125}, "      -0.125"},
  });
}

TEST(Format, OneCallWritesAt257Characters) {
  EXPECT_EQ(format("#300B", {}), string(fw::FMT_MAX, ' '));
  EXPECT_EQ(fw::FMT_MAX, 257u);
}

// ---- Runs of a small program of the test's own --------------------------------------

// What the probe program does in its conversion step.
void (*STEP)() = [] {};
void probe_reset() {}
void probe_convert() { STEP(); }
void probe_closing() { fw::WRITE_CLOSING(3, 7); }

fw::Program probe(fw::ProgramId id) { return {id, probe_reset, probe_convert, probe_closing}; }

TEST(WriteText, PiecesAndFormatsGoOutAsBytes) {
  Scratch s;
  write_file(s.path("in"), "");
  STEP = [] {
    fw::WRITE_TEXT(fw::OUT_FILE, "AB", 0, "", 255, 'C', "#C##");
    fw::WRITE_FMT(fw::OUT_FILE, "[#3W]", 42);
    fw::WRITE_FMT(fw::OUT_FILE, "");
  };
  const fw::RunResult r = kelvaro::testkit::run(probe(fw::ProgramId::ROWSIN), {s.path("in"), s.path("out"), "/$1:1"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(read_file(s.path("out")), string("AB") + '\0' + '\xFF' + "C#C##[ 42]");
}

struct Ident {
  fw::ProgramId id;
  string name, version, description, closing, termination;
};

// What each program says, with the counts 3 and 7 in its closing lines.
const std::vector<Ident> IDENTS = {
    {fw::ProgramId::SHEETIN, "SHEETIN", "Version 1.30 (01/04/89)",
     "Diagnostics for conversion of Lotus 123 file to AppleWorks Spreadsheet",
     "\r\n3 cells with out-of-sequence rows found.\r\n\r\nTranslation complete.\r\n", "*** SHEETIN TERMINATED. ***"},
    {fw::ProgramId::SHEETOUT, "SHEETOUT", "Version 1.31 (04/04/89)",
     "Diagnostics for conversion of AppleWorks Spreadsheet to Lotus 123", "\r\nTranslation completed.\r\n",
     "*** SHEETOUT TERMINATED. ***"},
    {fw::ProgramId::BASEOUT, "BASEOUT", "Version 1.30 (02/03/89)",
     "Diagnostics for conversion of AppleWorks Data Base file to dBase III",
     "\r\n3 null Apple records discarded\r\nTranslation completed after 7 Apple records.\r\n",
     "*** BASEOUT TERMINATED. ***"},
    {fw::ProgramId::WORDSIN, "WORDSIN", "Version 1.30 (01/04/89)",
     "Diagnostics for conversion of WordPerfect file to AppleWorks Word Processor ", "\r\nTranslation complete.\r\n",
     "*** WORDSIN TERMINATED. ***"},
    {fw::ProgramId::BASEIN, "BASEIN", "Version 1.30 (01/04/89)",
     "Diagnostics for conversion of dBaseIII file to AppleWorks Data Base",
     "\r\n3 Deleted dBase records ignored.\r\n\r\nTranslation completed after 7 records.\r\n",
     "*** BASEIN TERMINATED. ***"},
    {fw::ProgramId::WORDSOUT, "WORDSOUT", "Version 1.30 (01/04/89)",
     "Diagnostics for conversion of AppleWorks Word Processor file to WordPerfect", "\r\nTranslation completed.\r\n",
     "*** WORDSOUT TERMINATED. ***"},
    {fw::ProgramId::ROWSOUT, "ROWSOUT", "Version 1.30 (02/20/89)",
     "Diag. for conversion of AppleWorks Data Base file to Delimited Text File",
     "\r\n3 null Apple records discarded\r\nTranslation completed after 7 Apple records.\r\n",
     "*** ROWSOUT TERMINATED. ***"},
    {fw::ProgramId::ROWSIN, "ROWSIN", "Version 1.30 (01/04/89)",
     "Diag. for conversion of Delimited text file to AppleWorks Data Base",
     "\r\nTranslation completed after 3 records.\r\n", "*** ROWSIN TERMINATED. ***"},
    {fw::ProgramId::PLAINOUT, "PLAINOUT", "Version 1.30 (01/04/89)",
     "Diag. for conversion of AppleWorks Word Processor file to Generic Word Proc.",
     "\r\nTranslation completed.\r\n", "*** PLAINOUT TERMINATED. ***"},
    {fw::ProgramId::TEXTOUT, "TEXTOUT", "Version 1.3 (01/04/89)",
     "Diagnostics for conversion of Apple text file to DOS ASCII text file", "\r\nTranslation completed.\r\n",
     "*** TEXTOUT TERMINATED. ***"},
    {fw::ProgramId::TEXTIN, "TEXTIN", "Version 1.30 (01/04/89)",
     "Diagnostics for conversion of DOS ASCII text to Apple text file", "\r\nTranslation completed\r\n",
     "*** TEXTIN TERMINATED. ***"},
    {fw::ProgramId::WORDSODT, "WORDSODT", "Version 1.00 (01/05/27)",
     "Diagnostics for conversion of AppleWorks Word Processor file to OpenDocument Text",
     "\r\nTranslation completed.\r\n", "*** WORDSODT TERMINATED. ***"},
    {fw::ProgramId::SHEETODS, "SHEETODS", "Version 1.00 (01/05/27)",
     "Diagnostics for conversion of AppleWorks Spreadsheet to OpenDocument Spreadsheet",
     "\r\nTranslation completed.\r\n", "*** SHEETODS TERMINATED. ***"},
    {fw::ProgramId::BASEODS, "BASEODS", "Version 1.00 (01/05/27)",
     "Diagnostics for conversion of AppleWorks Data Base file to OpenDocument Spreadsheet",
     "\r\n3 null Apple records discarded\r\nTranslation completed after 7 Apple records.\r\n",
     "*** BASEODS TERMINATED. ***"},
    {fw::ProgramId::DOCIN, "DOCIN", "Version 1.00 (01/05/27)",
     "Diag. for conversion of word-processor document to AppleWorks Word Processor",
     "\r\nTranslation complete.\r\n", "*** DOCIN TERMINATED. ***"},
    {fw::ProgramId::CALCIN, "CALCIN", "Version 1.00 (01/05/27)",
     "Diag. for conversion of spreadsheet to AppleWorks Spreadsheet",
     "\r\nTranslation complete.\r\n", "*** CALCIN TERMINATED. ***"},
    {fw::ProgramId::CALCDB, "CALCDB", "Version 1.00 (01/05/27)", "Diag. for conversion of spreadsheet to AppleWorks Data Base",
     "\r\nTranslation completed after 3 records.\r\n", "*** CALCDB TERMINATED. ***"},
};

string header(const Ident& me, const string& in, const string& out) {
  const std::string date = kelvaro::testkit::date_line();
  return "\r\nKELVARO (t.m.) " + me.name + " Program " + me.version + "\r\n\r\n" + string(fw::COPYRIGHT) + "\r\n" +
         me.description + "\r\nInput file " + in + "; Output file " + out + date;
}

TEST(Log, HeaderClosingBannerAndTerminationOfEveryProgram) {
  ASSERT_EQ(IDENTS.size(), fw::IDENTITIES.size());
  for (const Ident& me : IDENTS) {
    // The log on the printer, which is the captured screen; the input is
    // the null device, the output the auxiliary device.
    STEP = [] {};
    fw::RunResult r = kelvaro::testkit::run(probe(me.id), {"N", "T", "/DP"});
    EXPECT_EQ(r.exit_code, 0) << me.name;
    EXPECT_EQ(r.screen, header(me, "N", "T") + me.closing) << me.name;

    // A fatal end writes no closing line; the log keeps its header.
    STEP = [] { fw::FATAL("Stop."); };
    r = kelvaro::testkit::run(probe(me.id), {"N", "T", "/DP"});
    EXPECT_EQ(r.exit_code, 1) << me.name;
    EXPECT_EQ(r.screen, header(me, "N", "T") + "\r\nStop.\r\n" + me.termination + "\r\n") << me.name;

    r = kelvaro::testkit::run(probe(me.id), {"N", "T"});
    EXPECT_EQ(r.exit_code, 1) << me.name;
    EXPECT_EQ(r.screen, "\r\nProgram " + me.name + " " + me.version + "\r\n" + string(fw::COPYRIGHT) +
                            "\r\nThis program is part of KELVARO (t.m.) \r\nand is not intended to be run from "
                            "DOS.\r\nProgram terminated.")
        << me.name;
  }
}

TEST(Log, NoLogNoHeader) {
  Scratch s;
  write_file(s.path("in"), "x");
  STEP = [] {};
  const fw::RunResult r = kelvaro::testkit::run(probe(fw::ProgramId::TEXTIN), {s.path("in"), s.path("out"), "/$9:9"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.screen, "");
  EXPECT_EQ(r.msg, EMPTY_BUFFER);  // success sends nothing
  EXPECT_EQ(kelvaro::testkit::sample_files(s.dir()).size(), 2u);
}

TEST(Fatal, BothModes) {
  Scratch s;
  write_file(s.path("in"), "x");
  std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(s.dir());
  STEP = [] {
    fw::WRITE_TEXT(fw::OUT_FILE, "PART");
    fw::WRITE_TEXT(fw::LOG_FILE, "own line\r\n");
    fw::FATAL("File is bad.");
  };
  const Ident& rowsin = IDENTS[static_cast<std::size_t>(fw::ProgramId::ROWSIN)];

  // Host mode: exit 0, the messages in the buffer, nothing on the screen,
  // the partial output kept, the log holding its header and the own line.
  fw::RunResult r = kelvaro::testkit::run(probe(fw::ProgramId::ROWSIN), {"in", "out", "/$1A2B:0010", "/DLOG"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.screen, "");
  EXPECT_EQ(message_list(r), (std::vector<string>{"\r\n", "File is bad.", "\r\n", "Conversion terminated (unsuccessful)."}));
  EXPECT_EQ(read_file(s.path("out")), "PART");
  EXPECT_EQ(read_file(s.path("LOG")), header(rowsin, "IN", "OUT") + "own line\r\n");

  // By hand: exit 1, the message and the termination line on the screen.
  r = kelvaro::testkit::run(probe(fw::ProgramId::ROWSIN), {"in", "out", "/DLOG"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.screen, "\r\nFile is bad.\r\n*** ROWSIN TERMINATED. ***\r\n");
  EXPECT_EQ(r.msg, EMPTY_BUFFER);
  EXPECT_EQ(read_file(s.path("out")), "PART");
  EXPECT_EQ(read_file(s.path("LOG")), header(rowsin, "IN", "OUT") + "own line\r\n");
  std::filesystem::current_path(old);
}

TEST(ShowMsg, FillingTheBuffer) {
  struct Case {
    std::vector<string> shown;
    std::vector<string> stored;
  };
  const string m250(249, 'a');  // with its NUL: bytes 0 to 249
  const std::vector<Case> cases = {
      // A message and its NUL must end below byte 255.
      {{string(254, 'x')}, {string(254, 'x')}},
      {{string(255, 'x')}, {}},
      // At 250: five characters do not fit, a later four do; an empty one
      // then does not fit either (its NUL would be byte 255).
      {{m250, "BCDEF", "GHIJ", "", "K"}, {m250, "GHIJ"}},
      {{m250, "BCDE", "FG"}, {m250, "BCDE"}},
      {{m250, "", "", "", "", "", "X"}, {m250, "", "", "", "", ""}},
      // Messages are never formatted.
      {{"#C##", "100%"}, {"#C##", "100%"}},
  };
  static const std::vector<string>* SHOWN;
  for (const Case& c : cases) {
    SHOWN = &c.shown;
    STEP = [] {
      for (const string& m : *SHOWN) fw::SHOW_MSG(m);
    };
    const fw::RunResult r = kelvaro::testkit::run(probe(fw::ProgramId::TEXTIN), {"N", "T", "/$1:1"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.screen, "");
    // The buffer exactly: the stored messages with their NULs, zeros after.
    std::array<std::uint8_t, 256> want{};
    std::size_t at = 0;
    for (const string& m : c.stored) {
      std::copy(m.begin(), m.end(), want.begin() + static_cast<std::ptrdiff_t>(at));
      at += m.size() + 1;
    }
    EXPECT_EQ(r.msg, want) << c.shown.size() << " messages, the first " << c.shown[0].size() << " long";
  }
  // Off host mode the messages go to the screen as they are.
  SHOWN = &cases.back().shown;
  const fw::RunResult r = kelvaro::testkit::run(probe(fw::ProgramId::TEXTIN), {"N", "T", "/DN"});
  EXPECT_EQ(r.screen, "#C##100%");
}

TEST(Fatal, ABufferTooFullToSaySoFailsByExitCode) {
  // Room for the closing messages: the usual exit code 0. Without room for
  // "Conversion terminated (unsuccessful)." the host would read a success.
  for (const std::size_t used : {150u, 230u}) {
    static std::size_t USED;
    USED = used;
    STEP = [] {
      fw::SHOW_MSG(string(USED - 1, 'm'));
      fw::FATAL("Bad.");
    };
    const fw::RunResult r = kelvaro::testkit::run(probe(fw::ProgramId::TEXTIN), {"N", "T", "/$1:1"});
    const std::vector<string> list = message_list(r);
    const bool told = !list.empty() && list.back() == "Conversion terminated (unsuccessful).";
    EXPECT_EQ(told, used == 150u) << used;
    EXPECT_EQ(r.exit_code, told ? 0 : 1) << used;
  }
}

}  // namespace
