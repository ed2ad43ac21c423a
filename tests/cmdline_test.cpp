// The command line: how the shell's arguments become the DOS command tail,
// how the tail is split, and what GET_ARGS makes of the arguments (names,
// the /$ buffer address, the /D log, the refusal banner).
#include "framework/cmdline.hpp"
#include "framework/framework.hpp"
#include "text/textin.hpp"
#include "text/textout.hpp"
#include "tests/testkit.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fw = kelvaro::fw;
namespace cl = kelvaro::fw::cmdline;
using kelvaro::testkit::file_exists;
using kelvaro::testkit::message_list;
using kelvaro::testkit::read_file;
using kelvaro::testkit::Scratch;
using kelvaro::testkit::write_file;
using std::string;

// A message buffer nothing was written to.
const std::array<std::uint8_t, 256> EMPTY_BUFFER{};
using Args = std::vector<string>;

// ---- Splitting a tail --------------------------------------------------------------

std::vector<string> stored_of(const cl::Split& s) {
  return {s.stored.begin(), s.stored.begin() + static_cast<std::ptrdiff_t>(s.count)};
}
std::vector<string> typed_of(const cl::Split& s) {
  return {s.typed.begin(), s.typed.begin() + static_cast<std::ptrdiff_t>(s.count)};
}

TEST(SplitTail, DosRules) {
  struct Case {
    string tail;
    std::vector<string> stored;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"     ", {}},
      {"in out/D", {"IN", "OUT/D"}},
      {"  a    b  ", {"A", "B"}},
      // TAB, comma, semicolon and slash do not separate.
      {"a\tb,c;d/e", {"A\tB,C;D/E"}},
      {"x1.txt Mixed.Doc", {"X1.TXT", "MIXED.DOC"}},
      {"\xE9t\xE9", {"\xE9T\xE9"}},  // only a to z change
      {"\"My File.txt\" out", {"My File.txt", "OUT"}},
      {"'it''s here' x", {"it's here", "X"}},
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
      {"\"it's\"", {"it's"}},         // the other quote is ordinary
      {"\"abc def", {"abc def"}},     // unterminated: to the end of the line
      {"'abc  ", {"abc  "}},
      {"\"ab\"cd", {"ab", "CD"}},     // the closing quote ends the argument
      {"'ab'\"cd\" e", {"ab", "cd", "E"}},
      {"ab\"cd ef'g", {"AB\"CD", "EF'G"}},  // a quote inside is ordinary
      {"\"\" x", {"", "X"}},
      {"a b c d e f g h i j k l m n o p q", {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O"}},
  };
  for (const Case& c : cases) {
    cl::Split s{};
    cl::SPLIT_TAIL(c.tail, s);
    EXPECT_EQ(stored_of(s), c.stored) << "tail [" << c.tail << "]";
  }
}

TEST(SplitTail, KeepsTheTypedSpelling) {
  cl::Split s{};
  cl::SPLIT_TAIL("in.Txt \"Out File\" /dlog.Txt", s);
  ASSERT_EQ(s.count, 3u);
  EXPECT_EQ(stored_of(s), (std::vector<string>{"IN.TXT", "Out File", "/DLOG.TXT"}));
  EXPECT_EQ(typed_of(s), (std::vector<string>{"in.Txt", "Out File", "/dlog.Txt"}));
}

TEST(FormTail, ShellArgumentsSurviveTheRoundTrip) {
  struct Case {
    Args argv;
    string tail;
    std::vector<string> stored;
  };
  const std::vector<Case> cases = {
      {{"in", "out/D"}, "in out/D", {"IN", "OUT/D"}},
      {{"my in.txt", "out"}, "\"my in.txt\" out", {"my in.txt", "OUT"}},
      {{"say \"hi\" now"}, "\"say \"\"hi\"\" now\"", {"say \"hi\" now"}},
      {{"\"q\""}, "\"\"\"q\"\"\"", {"\"q\""}},
      {{"'x"}, "\"'x\"", {"'x"}},
      {{"a\"b"}, "a\"b", {"A\"B"}},
      {{"/$1a2b:10", "/dlog"}, "/$1a2b:10 /dlog", {"/$1A2B:10", "/DLOG"}},
  };
  for (const Case& c : cases) {
    std::array<char, cl::TAIL_MAX> buf{};
    const std::size_t n = cl::FORM_TAIL(c.argv, buf);
    const string tail(buf.data(), n);
    EXPECT_EQ(tail, c.tail);
    cl::Split s{};
    cl::SPLIT_TAIL(tail, s);
    EXPECT_EQ(stored_of(s), c.stored) << "tail [" << tail << "]";
  }
}

// ---- GET_ARGS, observed from inside a run ------------------------------------------

struct Seen {
  bool ran = false;
  std::uint16_t seg = 0, off = 0;
  std::uint8_t host = 0;
  fw::Handle log = 0;
  string in, out, log_name;
};
Seen SEEN;

void forget() { SEEN = {}; }
void observe() {
  SEEN = {true, fw::MSG_SEG, fw::MSG_OFF, fw::HOST_MODE, fw::LOG_FILE, string(fw::name_view(fw::IN_NAME)),
          string(fw::name_view(fw::OUT_NAME)), string(fw::name_view(fw::LOG_NAME))};
}
void nothing() {}
const fw::Program PROBE{fw::ProgramId::TEXTIN, forget, observe, nothing};

// Runs in `dir`, so that relative names (a log name must start with a letter)
// land there.
class InDir {
 public:
  explicit InDir(const std::filesystem::path& d) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(d);
  }
  ~InDir() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

const string TEXTIN_BANNER =
    "\r\nProgram TEXTIN Version 1.30 (01/04/89)\r\n" + string(fw::COPYRIGHT) +
    "\r\nThis program is part of KELVARO (t.m.) \r\nand is not intended to be run from DOS.\r\nProgram terminated.";

TEST(GetArgs, MessageBufferAddress) {
  struct Case {
    Args options;
    std::uint16_t seg, off;
    bool host;
  };
  // "/DN" keeps the program running when host mode stays off, so that the
  // numbers can be seen.
  const std::vector<Case> cases = {
      {{"/$1A2B:0010"}, 0x1A2B, 0x0010, true},
      {{"/$1A2B,0010"}, 0x1A2B, 0x0010, true},
      {{"/$1a2b;10"}, 0x1A2B, 0x0010, true},
      {{"/$FFFF:FFFF"}, 0xFFFF, 0xFFFF, true},
      {{"/$+10x+20"}, 0x0010, 0x0020, true},
      {{"/$-1:-7FFF"}, 0xFFFF, 0x8001, true},
      {{"/$ 1A2B: 10"}, 0x1A2B, 0x0010, true},  // blanks before a number
      {{"/$1A2B:0000", "/DN"}, 0x1A2B, 0, false},
      // More than 16 bits is no number; the separator skip then takes "1".
      {{"/$1A2B00F0", "/DN"}, 0, 0, false},
      {{"/$10000:1", "/DN"}, 0, 0, false},
      // -8000 is too large a magnitude: no number, the skip takes the sign.
      {{"/$-8000:10", "/DN"}, 0, 0x8000, false},
      {{"/$:10", "/DN"}, 0, 0x0010, false},
      {{"/$G10", "/DN"}, 0, 0x0010, false},
      {{"/$12", "/DN"}, 0x0012, 0, false},
      {{"/$-0:5", "/DN"}, 0, 5, false},
      // A later /$ replaces an earlier one, in either direction.
      {{"/$1:1", "/$0:0", "/DN"}, 0, 0, false},
      {{"/$0:0", "/$5:6"}, 5, 6, true},
      {{"/$1A2B:0010", "/X", "junk", "/$0005:0006"}, 5, 6, true},
  };
  Scratch s;
  write_file(s.path("in"), "x");
  for (const Case& c : cases) {
    Args args{s.path("in"), s.path("out")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const fw::RunResult r = kelvaro::testkit::run(PROBE, args);
    const string what = c.options[0] + (c.options.size() > 1 ? " " + c.options[1] : "");
    ASSERT_TRUE(SEEN.ran) << what << " screen: " << r.screen;
    EXPECT_EQ(SEEN.seg, c.seg) << what;
    EXPECT_EQ(SEEN.off, c.off) << what;
    EXPECT_EQ(SEEN.host != 0, c.host) << what;
    EXPECT_EQ(r.exit_code, 0) << what;
  }
}

TEST(GetArgs, NamesAreStoredUpperCaseAndOpenedAsTyped) {
  Scratch s;
  write_file(s.path("Mixed.txt"), "data");
  InDir here(s.dir());  // names of the test's own, whatever TMPDIR holds
  const fw::RunResult r = kelvaro::testkit::run(PROBE, {"Mixed.txt", "out.Txt", "/$1:1"});
  ASSERT_TRUE(SEEN.ran) << kelvaro::testkit::messages(r);
  EXPECT_EQ(SEEN.in, "MIXED.TXT");
  EXPECT_EQ(SEEN.out, "OUT.TXT");
  EXPECT_TRUE(file_exists(s.path("out.Txt")));
  EXPECT_FALSE(file_exists(s.path("OUT.TXT")));
}

TEST(GetArgs, NamesWithBlanksKeepTheirCase) {
  Scratch s;
  write_file(s.path("my in.txt"), "data");
  const fw::RunResult r = kelvaro::testkit::run(PROBE, {s.path("my in.txt"), s.path("my out.txt"), "/$1:1"});
  ASSERT_TRUE(SEEN.ran) << kelvaro::testkit::messages(r);
  EXPECT_EQ(SEEN.in, s.path("my in.txt"));
  EXPECT_EQ(SEEN.out, s.path("my out.txt"));
  EXPECT_TRUE(file_exists(s.path("my out.txt")));
}

TEST(GetArgs, LongNamesAreCutTo64BeforeOpeningAndInTheLog) {
  Scratch s;
  const string dir = "./";
  const string long_in = dir + string(70 - dir.size(), 'n');
  ASSERT_EQ(long_in.size(), 70u);
  const string cut_in = long_in.substr(0, 64);
  InDir here(s.dir());
  write_file(cut_in, "AB\r\n");  // only the cut name exists
  const fw::RunResult r = kelvaro::testkit::run(kelvaro::textin::PROGRAM, {long_in, "o", "/DLOG"});
  ASSERT_EQ(r.exit_code, 0) << r.screen;
  EXPECT_EQ(read_file(s.path("o")), "AB\r");
  string up = cut_in;
  for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const string log = read_file(s.path("LOG"));
  EXPECT_NE(log.find("\r\nInput file " + up + "; Output file O\r\n"), string::npos) << log;
}

TEST(GetArgs, FifteenArgumentsAtMost) {
  Scratch s;
  write_file(s.path("in"), "x");
  Args args{s.path("in"), s.path("out")};
  for (int k = 0; k < 12; ++k) args.push_back("filler");
  args.push_back("/$1:1");  // the 15th: taken
  fw::RunResult r = kelvaro::testkit::run(PROBE, args);
  EXPECT_TRUE(SEEN.ran);
  EXPECT_EQ(r.exit_code, 0);

  args.insert(args.begin() + 2, "filler");  // now the 16th: ignored
  r = kelvaro::testkit::run(PROBE, args);
  EXPECT_FALSE(SEEN.ran);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.screen, TEXTIN_BANNER);
}

TEST(GetArgs, RefusalBanner) {
  Scratch s;
  write_file(s.path("in"), "x");
  const string out = s.path("out");
  const std::vector<Args> refused = {
      {},
      {s.path("in")},
      {s.path("in"), out},
      {s.path("in"), out, "/X"},
      {s.path("in"), out, "junk"},
      {s.path("in"), out, "/"},
      {s.path("in"), out, "/$1A2B:0000"},
      {s.path("in"), out, "/$1A2B00F0"},
      {s.path("in"), out, "/$0:1"},
      {s.path("in"), out, "/DNODIR/LOG.TXT"},  // a log that cannot be created
  };
  for (const Args& args : refused) {
    write_file(out, "KEEP");
    const fw::RunResult r = kelvaro::testkit::run(PROBE, args);
    const string what = args.size() > 2 ? args[2] : std::to_string(args.size()) + " arguments";
    EXPECT_FALSE(SEEN.ran) << what;
    EXPECT_EQ(r.exit_code, 1) << what;
    EXPECT_EQ(r.screen, TEXTIN_BANNER) << what;
    EXPECT_EQ(read_file(out), "KEEP") << what << ": the output was touched";
    EXPECT_EQ(r.msg, EMPTY_BUFFER) << what;
  }
  std::filesystem::remove(out);
  kelvaro::testkit::run(PROBE, {s.path("in"), out});
  EXPECT_FALSE(file_exists(out)) << "two arguments created the output";

  const fw::RunResult r = kelvaro::testkit::run(kelvaro::textout::PROGRAM, {"a", "b"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.screen, "\r\nProgram TEXTOUT Version 1.3 (01/04/89)\r\n" + string(fw::COPYRIGHT) +
                          "\r\nThis program is part of KELVARO (t.m.) \r\nand is not intended to be run from "
                          "DOS.\r\nProgram terminated.");
}

TEST(GetArgs, LogOption) {
  // The log of a TEXTIN run on in -> out, as it is written to the log.
  const auto log_of = [] {
    return "\r\nKELVARO (t.m.) TEXTIN Program Version 1.30 (01/04/89)\r\n\r\n" + string(fw::COPYRIGHT) +
           "\r\nDiagnostics for conversion of DOS ASCII text to Apple text file\r\nInput file IN; Output file "
           "OUT" +
           kelvaro::testkit::date_line() + "\r\nTranslation completed\r\n";
  };
  struct Case {
    Args options;
    bool on_screen;   // the log went to the printer
    string file;      // the log file it made, as spelled on disk
    string log_name;  // LOG_NAME
  };
  const std::vector<Case> cases = {
      {{"/D"}, true, "", ""},
      {{"/DLOG.TXT"}, false, "LOG.TXT", "LOG.TXT"},
      {{"/dlog.txt"}, false, "log.txt", "LOG.TXT"},
      {{"/D1.LOG"}, true, "", ""},
      {{"/D\\LOG.TXT"}, true, "", ""},
      {{"/D.LOG"}, true, "", ""},
      {{"/DP"}, true, "", "P"},
      {{"/Dp"}, true, "", "P"},
      {{"/DN"}, false, "", "N"},
      // A later /D replaces an earlier one.
      {{"/DN", "/D"}, true, "", "N"},
      {{"/DFIRST.LOG", "/DSECOND.LOG"}, false, "SECOND.LOG", "SECOND.LOG"},
  };
  for (const Case& c : cases) {
    Scratch s;
    write_file(s.path("in"), "A\r\n");
    InDir here(s.dir());
    Args args{"in", "out"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const fw::RunResult r = kelvaro::testkit::run(PROBE, args);
    const string what = c.options.back();
    ASSERT_TRUE(SEEN.ran) << what;
    EXPECT_EQ(SEEN.host, 0) << what;
    EXPECT_EQ(SEEN.log_name, c.log_name) << what;
    const string expected = log_of();
    // PROBE writes no closing line; the real program does, so run it too.
    const fw::RunResult real = kelvaro::testkit::run(kelvaro::textin::PROGRAM, args);
    EXPECT_EQ(real.exit_code, 0) << what;
    EXPECT_EQ(real.screen, c.on_screen ? expected : "") << what;
    std::vector<string> files;
    for (const auto& e : std::filesystem::directory_iterator(s.dir())) files.push_back(e.path().filename());
    std::sort(files.begin(), files.end());
    std::vector<string> want{"in", "out"};
    if (c.options.size() == 2 && c.options[0] == "/DFIRST.LOG") want.push_back("FIRST.LOG");
    if (!c.file.empty()) want.push_back(c.file);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(files, want) << what;
    if (!c.file.empty()) {
      EXPECT_EQ(read_file(s.path(c.file)), expected) << what;
    }
    if (c.options[0] == "/DFIRST.LOG") {
      EXPECT_EQ(read_file(s.path("FIRST.LOG")), "") << what;
    }
  }
}

TEST(GetArgs, ALogNamingTheInputOrTheOutputIsNotMade) {
  // The log is made while the arguments are read, before the files are
  // checked: one that names a file of the conversion would destroy it.
  for (const string log : {"/Din", "/DIN", "/Dsub/../in", "/Dlink", "/Dout"}) {
    Scratch s;
    write_file(s.path("in"), "AB\r\n");
    write_file(s.path("out"), "old");
    std::filesystem::create_directory(s.path("sub"));
    std::filesystem::create_hard_link(s.path("in"), s.path("link"));
    InDir here(s.dir());
    const fw::RunResult hosted = kelvaro::testkit::run(kelvaro::textin::PROGRAM, {"in", "out", log, "/$1:1"});
    EXPECT_EQ(hosted.exit_code, 0) << log;
    EXPECT_EQ(read_file(s.path("in")), "AB\r\n") << log;
    EXPECT_EQ(read_file(s.path("out")), "AB\r") << log;  // converted, with no log in it
    write_file(s.path("out"), "old");
    const fw::RunResult alone = kelvaro::testkit::run(kelvaro::textin::PROGRAM, {"in", "out", log});
    EXPECT_EQ(alone.exit_code, 1) << log;  // no log and no host: the banner
    EXPECT_NE(alone.screen.find("not intended to be run from DOS"), string::npos) << log;
    EXPECT_EQ(read_file(s.path("in")), "AB\r\n") << log;
    EXPECT_EQ(read_file(s.path("out")), "old") << log;
  }
}

TEST(OpenFiles, SameStoredNamesAreRefusedBeforeTheOutputExists) {
  Scratch s;
  write_file(s.path("a.txt"), "AB\r\n");
  InDir here(s.dir());
  // Both unquoted: both become A.TXT.
  fw::RunResult r = kelvaro::testkit::run(kelvaro::textin::PROGRAM, {"a.txt", "A.TXT", "/$1A2B:0010"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(message_list(r), (std::vector<string>{"\r\n", "Can't have output file name = input file name.", "\r\n",
                                                  "Conversion terminated (unsuccessful)."}));
  EXPECT_EQ(r.screen, "");
  EXPECT_FALSE(file_exists(s.path("A.TXT")));
  EXPECT_EQ(read_file(s.path("a.txt")), "AB\r\n");

  // Without host mode the message and the termination line go to the screen.
  r = kelvaro::testkit::run(kelvaro::textin::PROGRAM, {"a.txt", "A.TXT", "/DN"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.screen, "\r\nCan't have output file name = input file name.\r\n*** TEXTIN TERMINATED. ***\r\n");
  EXPECT_FALSE(file_exists(s.path("A.TXT")));
}

TEST(OpenFiles, FilesThatCannotBeOpened) {
  Scratch s;

  // A missing input: the output is not created.
  fw::RunResult r = kelvaro::testkit::run(kelvaro::textin::PROGRAM, {s.path("none"), s.path("out"), "/$1:2"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(message_list(r), (std::vector<string>{"\r\n", "Input file ", kelvaro::testkit::stored_name(s.path("none")), "\r\n", " Cannot be opened.",
                                                  "\r\n", "Conversion terminated (unsuccessful)."}));
  EXPECT_FALSE(file_exists(s.path("out")));

  r = kelvaro::testkit::run(kelvaro::textin::PROGRAM, {s.path("none"), s.path("out"), "/DN"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.screen, "\r\nInput file " + kelvaro::testkit::stored_name(s.path("none")) + "\r\n Cannot be opened.\r\n*** TEXTIN TERMINATED. ***\r\n");

  // An output in a folder that does not exist.
  write_file(s.path("in"), "x");
  r = kelvaro::testkit::run(kelvaro::textout::PROGRAM, {s.path("in"), s.path("no/out"), "/$1:2"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(message_list(r), (std::vector<string>{"\r\n", "Output file ", kelvaro::testkit::stored_name(s.path("no/out")), "\r\n",
                                                  " Cannot be opened.", "\r\n",
                                                  "Conversion terminated (unsuccessful)."}));
  EXPECT_EQ(read_file(s.path("in")), "x");
}

}  // namespace
