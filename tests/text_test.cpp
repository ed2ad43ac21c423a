// TEXTIN and TEXTOUT end to end: in-process, as the built programs with a
// message buffer made here, and through the kelvaro host.
#include "framework/ascii.hpp"
#include "framework/framework.hpp"
#include "text/textin.hpp"
#include "text/textout.hpp"
#include "tests/testkit.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fw = kelvaro::fw;
namespace fs = std::filesystem;
using kelvaro::testkit::bin_dir;
using kelvaro::testkit::file_exists;
using kelvaro::testkit::message_list;
using kelvaro::testkit::read_file;
using kelvaro::testkit::Scratch;
using kelvaro::testkit::write_file;
using std::string;

// A message buffer nothing was written to.
const std::array<std::uint8_t, 256> EMPTY_BUFFER{};
using Lines = std::vector<string>;

const string SAME = "Can't have output file name = input file name.";
const string UNSUCCESSFUL = "Conversion terminated (unsuccessful).";

using kelvaro::testkit::apple_of_dos;
using kelvaro::testkit::dos_of_apple;

string bytes(std::initializer_list<int> list) {
  string s;
  for (int b : list) s += static_cast<char>(b);
  return s;
}

string upper(string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

string hex(const string& s) {
  std::ostringstream o;
  for (unsigned char c : s.substr(0, 64)) {
    char b[4];
    std::snprintf(b, sizeof b, "%02X ", c);
    o << b;
  }
  if (s.size() > 64) o << "... (" << s.size() << " bytes)";
  return o.str();
}

// Empty when equal; else where the two first differ (large outputs are not
// printed whole).
string difference(const string& got, const string& want) {
  if (got == want) return "";
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  return "got " + std::to_string(got.size()) + " bytes, want " + std::to_string(want.size()) +
         "; first difference at " + std::to_string(at) + ": got " + hex(got.substr(at, 16)) + "want " +
         hex(want.substr(at, 16));
}

// Converts `input`, kept under the name `in_name`, in-process; returns the
// output file.
string convert(const fw::Program& prog, const string& input, fw::RunResult* result = nullptr,
               const string& in_name = "in") {
  Scratch s;
  write_file(s.path(in_name), input);
  const fw::RunResult r = kelvaro::testkit::run(prog, {s.path(in_name), s.path("out"), "/$1A2B:0010"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.msg, EMPTY_BUFFER) << kelvaro::testkit::messages(r);
  if (result) *result = r;
  return read_file(s.path("out"));
}

TEST(Textin, ByteExamples) {
  struct Case {
    string in, out;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {bytes({0x41, 0x42, 0x0D, 0x0A, 0x43, 0x44, 0x0D, 0x0A}), bytes({0x41, 0x42, 0x0D, 0x43, 0x44, 0x0D})},
      // A lone LF ends a line as CR LF does; a CR alone stays; LF CR is two line ends.
      {bytes({0x41, 0x0A, 0x42}), bytes({0x41, 0x0D, 0x42})},
      {"line one\nline two\n", "line one\rline two\r"},
      {bytes({0x41, 0x0A, 0x0A, 0x0D, 0x0A, 0x0A}), bytes({0x41, 0x0D, 0x0D, 0x0D, 0x0D})},
      {bytes({0x41, 0x0A, 0x0D, 0x42}), bytes({0x41, 0x0D, 0x0D, 0x42})},
      {bytes({0x1A, 0x41, 0x0A}), bytes({0x1A, 0x41, 0x0D})},  // after the DOS end mark too
      {bytes({0x0D, 0x0D, 0x00, 0x09, 0x0B, 0x7F}), bytes({0x0D, 0x0D, 0x00, 0x09, 0x0B, 0x7F})},
      // Above 127: code page 437 (è ì, a hard space, Ç), Latin-1 (é), UTF-8 (ñ).
      {bytes({0x8A, 0x8D, 0x0A, 0xFF, 0x80}), "ei\r C"},
      // Letters that are two: ß æ œ in each character set.
      {"Stra\xC3\x9F" "e, \xC3\xA6on, \xC5\x93uvre, \xC3\x86\xC5\x92\r\n", "Strasse, aeon, oeuvre, AEOE\r"},
      {"Stra\xE1" "e \x91 \x92\r\n", "Strasse ae AE\r"},
      {"Stra\xDF" "e \xE6 \xC6 \xE9t\xE9\r\n", "Strasse ae AE ete\r"},
      // A combining mark after its letter shows nothing.
      {"Zu\xCC\x88rich, Cafe\xCC\x81\n", "Zurich, Cafe\r"},
      // Bit 7 at word ends and on soft returns and spaces: cleared.
      {"jumpe\xE4 ove\xF2 the lazy do\xE7.\x8D\x0A", "jumped over the lazy dog.\r"},
      {"Th\xE5 cat\xA0sa\xF4 there\xAE\x8D\x0A" "an\xE4 more\x8A\r\n", "The cat sat there.\rand more\r"},
      {bytes({0xE9, 0x0D, 0x0A}), "e\r"},
      {"Do\xC3\xB1" "a\r\n\xC3", "Dona\r?"},
      {"\xC3\xA9\xC3\xA9\xC3x\r\n", "ee?x\r"},  // a character cut by the byte after it
      // The end-of-file bytes that end the input are no text; 9Ah is a letter.
      {bytes({0x41, 0x0D, 0x0A, 0x1A}), bytes({0x41, 0x0D})},
      {bytes({0x41, 0x1A, 0x1A, 0x1A}), bytes({0x41})},
      {bytes({0x1A}), ""},
      {bytes({0x41, 0x1A, 0x0A}), bytes({0x41, 0x1A, 0x0D})},
      {bytes({0x41, 0x9A}), "AU"},
      {"\xC3\xA9\xC3\xA9\xC3\x1A", "ee?"},  // a character cut by the end-of-file byte
      {"\xC3\xA9\xC3\x1A", "+-+"},  // the block tells the character set, its end-of-file byte too
  };
  for (const Case& c : cases) EXPECT_EQ(hex(convert(kelvaro::textin::PROGRAM, c.in)), hex(c.out)) << hex(c.in);
}

TEST(Textout, ByteExamples) {
  struct Case {
    string in, out;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {bytes({0x41, 0x42, 0x0D, 0x43, 0x44, 0x0D}), bytes({0x41, 0x42, 0x0D, 0x0A, 0x43, 0x44, 0x0D, 0x0A})},
      {bytes({0xC1, 0xC2, 0x8D}), bytes({0x41, 0x42, 0x0D, 0x0A})},
      // A CR already followed by an LF gets no other; an LF alone is copied.
      {bytes({0x41, 0x0D, 0x0A, 0x42}), bytes({0x41, 0x0D, 0x0A, 0x42})},
      {bytes({0xC1, 0x8D, 0x8A, 0x0A, 0x0D}), bytes({0x41, 0x0D, 0x0A, 0x0A, 0x0D, 0x0A})},
      {bytes({0x41, 0x0D, 0x00, 0x0A}), bytes({0x41, 0x0D, 0x0A, 0x0A})},
      {bytes({0x8A, 0x0D, 0x0D, 0x1A, 0xFF}), bytes({0x0A, 0x0D, 0x0A, 0x0D, 0x0A, 0x1A, 0x7F})},
      // NULs starting a line pad a record; after a character they stay.
      {bytes({0x41, 0x0D, 0x00, 0x80, 0x00, 0x42, 0x0D, 0x00}), bytes({0x41, 0x0D, 0x0A, 0x42, 0x0D, 0x0A})},
      {bytes({0x00, 0x80, 0x41}), bytes({0x41})},
      {bytes({0x41, 0x0A, 0x00, 0x42}), bytes({0x41, 0x0A, 0x42})},
      {bytes({0x41, 0x00, 0x80, 0x42, 0x00}), bytes({0x41, 0x00, 0x00, 0x42, 0x00})},
  };
  for (const Case& c : cases) EXPECT_EQ(hex(convert(kelvaro::textout::PROGRAM, c.in)), hex(c.out)) << hex(c.in);
}

TEST(Textout, RandomAccessRecords) {
  // The record length comes from an input name ending in #04 and the aux type.
  const string records = string("A\r\0\0", 4) + string("BC\0\0", 4) + string(4, '\0') + string("D\0E\0", 4) + "F";
  const string by_records = "A\r\nBC\r\n\r\n" + string("D\0E\r\n", 5) + "F\r\n";
  const string by_lines = "A\r\nBC" + string(6, '\0') + string("D\0E\0F", 5);
  struct Case {
    const char* name;
    string out;
  };
  const Case cases[] = {
      {"in#040004", by_records},
      {"IN#040004", by_records},
      {"in#040000", by_lines},  // no record length: sequential text
      {"in#050004", by_lines},  // not a text file's type
      {"in#04000G", by_lines},
      {"in#0400004", by_lines},
      {"in#04004", by_lines},
  };
  for (const Case& c : cases) EXPECT_EQ(hex(convert(kelvaro::textout::PROGRAM, records, nullptr, c.name)), hex(c.out)) << c.name;
  // The record length is logged.
  Scratch s;
  write_file(s.path("r#040800"), "1\r");
  const fw::RunResult r = kelvaro::testkit::run(kelvaro::textout::PROGRAM, {s.path("r#040800"), s.path("out"), "/DP"});
  EXPECT_NE(r.screen.find("\r\nRandom-access text, records of 2048 bytes."), string::npos) << r.screen;
}

TEST(Text, BlockBoundaries) {
  // 8192 bytes without an LF: one full block, the same bytes.
  string full(8192, 'x');
  for (std::size_t k = 0; k < full.size(); k += 97) full[k] = static_cast<char>(0xC1 + k % 20);
  const string full_out = convert(kelvaro::textin::PROGRAM, full);
  EXPECT_EQ(full_out.size(), 8192u);
  EXPECT_EQ(difference(full_out, apple_of_dos(full)), "");

  // 10000 bytes with 1000 lone LFs: 1000 CRs in their places; with 1000
  // CR LF pairs: 9000 bytes.
  string lf(10000, 'a'), lf_cr(10000, 'a');
  for (std::size_t k = 5; k < lf.size(); k += 10) lf[k] = '\n', lf_cr[k] = '\r';
  EXPECT_EQ(difference(convert(kelvaro::textin::PROGRAM, lf), lf_cr), "");
  string crlf(10000, 'a'), one_cr(9000, 'a');
  for (std::size_t k = 0; k < crlf.size(); k += 10) crlf[k + 4] = '\r', crlf[k + 5] = '\n', one_cr[k / 10 * 9 + 4] = '\r';
  EXPECT_EQ(difference(convert(kelvaro::textin::PROGRAM, crlf), one_cr), "");
  // A CR LF pair cut by the end of a block is one line end, both ways.
  for (const std::size_t lead : {8191u, 8175u, 8183u}) {
    const string pair = string(lead, 'a') + "\r\nb";
    EXPECT_EQ(difference(convert(kelvaro::textin::PROGRAM, pair), string(lead, 'a') + "\rb"), "") << lead;
    EXPECT_EQ(difference(convert(kelvaro::textout::PROGRAM, pair), pair), "") << lead;
  }

  // A UTF-8 character begun by the last byte of a block and ended in the next.
  const string split = string(8191, 'a') + "\xC3\xA9\xE2\x94\x80\r\n\xC3";
  EXPECT_EQ(difference(convert(kelvaro::textin::PROGRAM, split), string(8191, 'a') + "e-\r?"), "");

  // 8191 letters and a CR: the CR fills the first block, its LF starts the next.
  const string cr = string(8191, 'A') + "\r";
  EXPECT_EQ(difference(convert(kelvaro::textout::PROGRAM, cr), string(8191, 'A') + "\r\n"), "");

  // End-of-file bytes that end a block are text when more input follows.
  for (const string& eof : {string(8191, 'x') + "\x1A" + "B", string(8192, '\x1A') + "B",
                            string(8192, 'x') + string(8192, '\x1A'), string(8190, 'x') + string(9000, '\x1A'),
                            "\xC3\xA9\xC3\xA9\xC3\xA9" + string(8184, 'x') + "\xC3\x1A" + "B"})  // a character cut by one
    EXPECT_EQ(difference(convert(kelvaro::textin::PROGRAM, eof), apple_of_dos(eof)), "") << eof.size();
  // A record's padding, and the line end it gains, across blocks.
  const string padded = "1\r" + string(8190, '\0') + "22" + string(8190, '\0') + "3";
  EXPECT_EQ(difference(convert(kelvaro::textout::PROGRAM, padded, nullptr, "in#042000"), "1\r\n22\r\n3\r\n"), "");
}

TEST(Text, RandomInputsMatchTheByteRules) {
  std::mt19937 gen(1989);
  // One byte in `one_in` is a line-end byte, with or without bit 7.
  const auto random_text = [&](std::size_t n, unsigned one_in) {
    string s(n, '\0');
    for (char& c : s) {
      static const int special[] = {0x0A, 0x0D, 0x8A, 0x8D};
      c = static_cast<char>(gen() % one_in == 0 ? special[gen() % 4] : gen() & 0xFF);
    }
    return s;
  };
  std::vector<string> inputs;
  for (unsigned one_in : {3u, 40u, 100000u})
    for (std::size_t n : {1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 100, 8191, 8192, 8193, 16383, 16384, 16385, 65535,
                          65536, 65537, 300000})
      inputs.push_back(random_text(n, one_in));
  // Uniform runs that shift the output by one byte per input byte, or none.
  inputs.push_back(string(20000, '\r'));
  inputs.push_back(string(20000, '\x8D'));
  inputs.push_back(string(20000, '\n'));
  inputs.push_back(string(20000, '\x8A'));
  // UTF-8, its characters across the block ends.
  for (const std::size_t lead : {8191u, 8190u, 8189u}) {
    string utf8 = string(lead, 'a');
    while (utf8.size() < 20000) utf8 += "\xC3\xA9\xE2\x94\x80\xF0\x9F\x98\x80\r\n";
    inputs.push_back(utf8);
  }
  string alternating;
  for (int k = 0; k < 20001; ++k) alternating += k % 3 ? "\x8D" : "B";
  inputs.push_back(alternating);
  // Plain text with line ends of every kind (CR, LF, CR LF, LF CR) at
  // random, so that the word and wide paths meet them at every lane and a
  // CR LF pair at every cut between two steps or blocks.
  for (unsigned one_in : {2u, 9u, 30u, 200u})
    for (std::size_t n : {15, 16, 17, 33, 8191, 8193, 70000}) {
      string plain(n, 'x');
      for (char& c : plain) {
        static const char ends[] = {'\r', '\n', '\r', '\n', '\x1A', '\0'};
        c = gen() % one_in == 0 ? ends[gen() % 6] : static_cast<char>('a' + gen() % 26);
      }
      for (std::size_t k = 0; k + 1 < plain.size(); k += 1 + gen() % 40)
        if (gen() % 3 == 0) plain[k] = '\r', plain[k + 1] = '\n';
      inputs.push_back(plain);
    }
  for (const string& in : inputs) {
    EXPECT_EQ(difference(convert(kelvaro::textin::PROGRAM, in), apple_of_dos(in)), "") << "TEXTIN, " << in.size();
    EXPECT_EQ(difference(convert(kelvaro::textout::PROGRAM, in), dos_of_apple(in)), "") << "TEXTOUT, " << in.size();
  }
  // Records: text, then NUL padding (with or without bit 7), of lengths
  // around the word, the wide step and the block.
  for (const std::size_t length : {1u, 3u, 8u, 17u, 100u, 8191u, 8192u, 9000u}) {
    string in;
    while (in.size() < 40000) {
      string record = random_text(gen() % (length + 1), 20);
      record.resize(length, gen() % 2 ? '\0' : '\x80');
      in += record;
    }
    in.resize(in.size() - gen() % length);  // the last record may be cut short
    char name[16];
    std::snprintf(name, sizeof name, "in#04%04zX", length);
    EXPECT_EQ(difference(convert(kelvaro::textout::PROGRAM, in, nullptr, name), dos_of_apple(in, length)), "")
        << "records of " << length;
  }
}

TEST(Text, DevicesAsOutput) {
  Scratch s;
  const string in = bytes({0xC1, 0x0D, 0x0A, 0x8D, 0x42});
  write_file(s.path("in"), in);
  // The printer is standard output, the auxiliary device standard error.
  fw::RunResult r = kelvaro::testkit::run(kelvaro::textin::PROGRAM, {s.path("in"), "p", "/$1:1"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.screen, apple_of_dos(in));
  r = kelvaro::testkit::run(kelvaro::textout::PROGRAM, {s.path("in"), "T", "/$1:1"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.errors, dos_of_apple(in));
  EXPECT_EQ(r.screen, "");
  r = kelvaro::testkit::run(kelvaro::textout::PROGRAM, {s.path("in"), "N", "/$1:1"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.screen + r.errors, "");
  EXPECT_EQ(kelvaro::testkit::sample_files(s.dir()).size(), 1u);
}

TEST(Text, LogOfAConversion) {
  Scratch s;
  write_file(s.path("in"), "A\r\n");
  const fs::path old = fs::current_path();
  fs::current_path(s.dir());
  const fw::RunResult a = kelvaro::testkit::run(kelvaro::textin::PROGRAM, {"in", "apple", "/$1:1", "/Dtextin.log"});
  const fw::RunResult b = kelvaro::testkit::run(kelvaro::textout::PROGRAM, {"apple", "dos", "/$1:1", "/Dtextout.log"});
  fs::current_path(old);
  EXPECT_EQ(a.exit_code, 0);
  EXPECT_EQ(b.exit_code, 0);
  EXPECT_EQ(read_file(s.path("dos")), "A\r\n");
  const std::string date = kelvaro::testkit::date_line();
  EXPECT_EQ(read_file(s.path("textin.log")),
            "\r\nKELVARO (t.m.) TEXTIN Program Version 1.30 (01/04/89)\r\n\r\n" + string(fw::COPYRIGHT) +
                "\r\nDiagnostics for conversion of DOS ASCII text to Apple text file\r\nInput file IN; Output file "
                "APPLE" +
                date + "\r\nTranslation completed\r\n");
  EXPECT_EQ(read_file(s.path("textout.log")),
            "\r\nKELVARO (t.m.) TEXTOUT Program Version 1.3 (01/04/89)\r\n\r\n" + string(fw::COPYRIGHT) +
                "\r\nDiagnostics for conversion of Apple text file to DOS ASCII text file\r\nInput file APPLE; Output "
                "file DOS" +
                date + "\r\nTranslation completed.\r\n");
}

// ---- Failures ---------------------------------------------------------------------

void expect_full_disk_report(const string& errors, const string& program) {
  EXPECT_NE(errors.find(program), string::npos) << errors;
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  EXPECT_TRUE(!errors.empty() && errors.back() == '\n') << errors;
}

TEST(Text, FullDiskInProcess) {
  Scratch s;
  write_file(s.path("small"), "AB\r\n");
  write_file(s.path("large"), string(300000, 'x'));  // fails while converting
  for (const char* in : {"small", "large"}) {
    for (const fw::Program* prog : {&kelvaro::textin::PROGRAM, &kelvaro::textout::PROGRAM}) {
      const string name = prog == &kelvaro::textin::PROGRAM ? "TEXTIN" : "TEXTOUT";
      const fw::RunResult r = kelvaro::testkit::run(*prog, {s.path(in), "/dev/full", "/$1A2B:0010", "/DN"});
      EXPECT_EQ(r.exit_code, 1) << name << " " << in;
      expect_full_disk_report(r.errors, name);
      EXPECT_EQ(r.msg, EMPTY_BUFFER) << name << " " << in;
      EXPECT_EQ(r.screen, "");
    }
  }
}

TEST(Text, OutputNamingTheInputIsRefused) {
  Scratch s;
  const string input = "LINE\r\n";
  write_file(s.path("in"), input);
  fs::create_hard_link(s.path("in"), s.path("hard"));
  fs::create_symlink(s.path("in"), s.path("soft"));
  fs::create_directory(s.path("sub"));
  write_file(s.path("other"), "OTHER\r\n");
  fs::create_symlink(s.path("other"), s.path("to-other"));
  struct Case {
    string in, out;
  };
  const std::vector<Case> cases = {
      {s.path("in"), s.path("hard")},
      {s.path("in"), s.path("soft")},
      {s.path("in"), s.dir().string() + "/./in"},
      {s.path("in"), s.path("sub") + "/../in"},
      {s.path("to-other"), s.path("other")},  // the input is the link
      // One letter that is no device name is a file like any other.
      {s.path("in"), "h"},
      {"./a", "a"},
  };
  fs::create_hard_link(s.path("in"), s.path("h"));
  write_file(s.path("a"), input);
  const fs::path old_dir = fs::current_path();
  fs::current_path(s.dir());
  for (const Case& c : cases) {
    for (const fw::Program* prog : {&kelvaro::textin::PROGRAM, &kelvaro::textout::PROGRAM}) {
      const fw::RunResult r = kelvaro::testkit::run(*prog, {c.in, c.out, "/$1A2B:0010"});
      EXPECT_EQ(r.exit_code, 0) << c.out;
      EXPECT_EQ(message_list(r), (Lines{"\r\n", SAME, "\r\n", UNSUCCESSFUL})) << c.out;
      EXPECT_EQ(read_file(s.path("in")), input) << c.out;
      EXPECT_EQ(read_file(s.path("a")), input) << c.out;
      EXPECT_EQ(read_file(s.path("other")), "OTHER\r\n") << c.out;
    }
  }
  fs::current_path(old_dir);
}

// ---- The built programs -------------------------------------------------------------

string prog_path(const char* name) { return (bin_dir() / name).string(); }

// A built program's exit code and standard output.
int run_prog(const std::vector<string>& argv, string* out = nullptr,
             kelvaro::testkit::Command::Err err = kelvaro::testkit::Command::Err::SHOW, const fs::path& cwd = {}) {
  const kelvaro::testkit::Ran r = kelvaro::testkit::exec({argv, cwd, {}, {}, err});
  if (out) *out = r.out;
  return r.code;
}

// A message buffer as the host makes it: a shared-memory object named after
// the address.
class HostBuffer {
 public:
  HostBuffer(std::uint16_t seg, std::uint16_t off, std::size_t size = 256) : seg_(seg), off_(off), size_(size) {
    char n[40];
    std::snprintf(n, sizeof n, "/kelvaro-%04X-%04X", seg, off);
    name_ = n;
    shm_unlink(name_.c_str());
    const int fd = shm_open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd >= 0 && ftruncate(fd, static_cast<off_t>(size)) == 0) {
      void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (p != MAP_FAILED) mem_ = static_cast<std::uint8_t*>(p);
    }
    if (fd >= 0) close(fd);
  }
  ~HostBuffer() {
    if (mem_) munmap(mem_, size_);
    shm_unlink(name_.c_str());
  }
  bool ok() const { return mem_ != nullptr; }
  void fill(std::uint8_t byte) { std::fill(mem_, mem_ + size_, byte); }
  string option() const {
    char o[16];
    std::snprintf(o, sizeof o, "/$%04X:%04X", seg_, off_);
    return o;
  }
  fw::RunResult contents() const {
    fw::RunResult r;
    std::copy(mem_, mem_ + std::min<std::size_t>(size_, 256), r.msg.begin());
    return r;
  }

 private:
  std::uint16_t seg_, off_;
  std::size_t size_;
  string name_;
  std::uint8_t* mem_ = nullptr;
};

// An address of this test process's own.
std::uint16_t own_segment() { return static_cast<std::uint16_t>(0x4000 + getpid() % 0x3000); }

TEST(TextPrograms, RunWithTheHostsBuffer) {
  Scratch s;
  const string dos = bytes({0x41, 0x42, 0x0D, 0x0A, 0xC3, 0x0A});
  write_file(s.path("in"), dos);
  {
    // "/$1a2b;10" names the object /kelvaro-1A2B-0010.
    HostBuffer buf(0x1A2B, 0x0010);
    ASSERT_TRUE(buf.ok());
    const int rc = run_prog({prog_path("textin"), s.path("in"), s.path("out"), "/$1a2b;10"});
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(read_file(s.path("out")), apple_of_dos(dos));
    EXPECT_EQ(buf.contents().msg, EMPTY_BUFFER);  // success says nothing
  }
  {
    HostBuffer buf(own_segment(), 0x0101);
    ASSERT_TRUE(buf.ok());
    string out;
    const int rc = run_prog({prog_path("textout"), s.path("none"), s.path("out2"), buf.option()}, &out);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(message_list(buf.contents()), (Lines{"\r\n", "Input file ", kelvaro::testkit::stored_name(s.path("none")), "\r\n",
                                                   " Cannot be opened.", "\r\n", UNSUCCESSFUL}));
    EXPECT_FALSE(file_exists(s.path("out2")));
  }
  {
    // The converted file on the printer, which is standard output.
    HostBuffer buf(own_segment(), 0x0102);
    string out;
    EXPECT_EQ(run_prog({prog_path("textout"), s.path("in"), "P", buf.option()}, &out), 0);
    EXPECT_EQ(out, dos_of_apple(dos));
  }
}

TEST(TextPrograms, NoUsableBufferMeansTheBanner) {
  Scratch s;
  write_file(s.path("in"), "x");
  const string banner = "\r\nProgram TEXTIN Version 1.30 (01/04/89)\r\n" + string(fw::COPYRIGHT) +
                        "\r\nThis program is part of KELVARO (t.m.) \r\nand is not intended to be run from "
                        "DOS.\r\nProgram terminated.";
  HostBuffer small(own_segment(), 0x0201, 100);  // shorter than 256 bytes
  ASSERT_TRUE(small.ok());
  for (const string& option : {small.option(), string("/$7FFE:7FFD"), string("/$1A2B:0000")}) {
    string out;
    const int rc = run_prog({prog_path("textin"), s.path("in"), s.path("out"), option}, &out);
    EXPECT_EQ(rc, 1) << option;
    EXPECT_EQ(out, banner) << option;
    EXPECT_FALSE(file_exists(s.path("out"))) << option;
  }
  // The converter opens the buffer; it never makes one.
  const int fd = shm_open("/kelvaro-7FFE-7FFD", O_RDONLY, 0);
  EXPECT_LT(fd, 0);
  if (fd >= 0) close(fd);
  string out;
  EXPECT_EQ(run_prog({prog_path("textin"), s.path("in")}, &out), 1);
  EXPECT_EQ(out, banner);
}

TEST(TextPrograms, FullDisk) {
  Scratch s;
  write_file(s.path("in"), "AB\r\n");
  for (const char* name : {"textin", "textout"}) {
    HostBuffer buf(own_segment(), 0x0301);
    ASSERT_TRUE(buf.ok());
    const kelvaro::testkit::Ran r = kelvaro::testkit::exec(
        {{prog_path(name), s.path("in"), "/dev/full", buf.option()}, {}, {}, {}, kelvaro::testkit::Command::Err::CAPTURE});
    EXPECT_EQ(r.code, 1) << name;
    expect_full_disk_report(r.err, upper(name));
    EXPECT_EQ(buf.contents().msg, EMPTY_BUFFER) << name;
  }
}

// A refused write leaves nothing in the buffer, whatever the host put there:
// bytes 0 to 254 are cleared in the host's own object, byte 255 is never
// touched.
TEST(TextPrograms, ARefusedWriteClearsTheHostsBuffer) {
  Scratch s;
  write_file(s.path("in"), "AB\r\n");
  HostBuffer buf(own_segment(), 0x0401);
  ASSERT_TRUE(buf.ok());
  buf.fill('x');
  const int rc = run_prog({prog_path("textin"), s.path("in"), "/dev/full", buf.option()}, nullptr,
                           kelvaro::testkit::Command::Err::DISCARD);
  EXPECT_EQ(rc, 1);
  std::array<std::uint8_t, 256> want{};
  want[255] = 'x';
  EXPECT_EQ(buf.contents().msg, want);
}

// ---- Through the host ----------------------------------------------------------------

string kelvaro_cmd() { return prog_path("kelvaro"); }

Lines non_empty_lines(const string& text) {
  Lines lines;
  std::istringstream in(text);
  for (string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

TEST(Host, ConvertsAndReports) {
  Scratch s;
  const string dos = "One\r\nTwo\r\n\xC1\x8A";
  write_file(s.path("in.txt"), dos);
  string out;
  // Success: exit 0, nothing shown.
  EXPECT_EQ(run_prog({kelvaro_cmd(), "textin", s.path("in.txt"), s.path("a.txt")}, &out), 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(read_file(s.path("a.txt")), apple_of_dos(dos));
  EXPECT_EQ(run_prog({kelvaro_cmd(), "textout", s.path("a.txt"), s.path("b.txt")}, &out), 0);
  EXPECT_EQ(read_file(s.path("b.txt")), dos_of_apple(apple_of_dos(dos)));

  // Names with blanks reach the converter whole, their case kept.
  write_file(s.path("my in.txt"), dos);
  EXPECT_EQ(run_prog({kelvaro_cmd(), "textin", s.path("my in.txt"), s.path("My Out.txt")}, &out), 0);
  EXPECT_EQ(read_file(s.path("My Out.txt")), apple_of_dos(dos));
  EXPECT_EQ(run_prog({kelvaro_cmd(), "textin", s.path("my none.txt"), s.path("x y")}, &out), 1);
  EXPECT_EQ(non_empty_lines(out), (Lines{"Input file " + s.path("my none.txt"), " Cannot be opened.", UNSUCCESSFUL}));

  // A fatal condition: exit 1 with the messages shown, one per line.
  EXPECT_EQ(run_prog({kelvaro_cmd(), "textin", s.path("none"), s.path("c.txt")}, &out), 1);
  EXPECT_EQ(out.find('\r'), string::npos) << out;
  EXPECT_EQ(non_empty_lines(out), (Lines{"Input file " + kelvaro::testkit::stored_name(s.path("none")), " Cannot be opened.", UNSUCCESSFUL}));
  EXPECT_FALSE(file_exists(s.path("c.txt")));

  // The same file under another name.
  fs::create_symlink(s.path("in.txt"), s.path("link"));
  EXPECT_EQ(run_prog({kelvaro_cmd(), "textin", s.path("in.txt"), s.path("link")}, &out), 1);
  EXPECT_EQ(non_empty_lines(out), (Lines{SAME, UNSUCCESSFUL}));
  EXPECT_EQ(read_file(s.path("in.txt")), dos);

  // A full disk: the converter's report on standard error, nothing else.
  const kelvaro::testkit::Ran full = kelvaro::testkit::exec(
      {{kelvaro_cmd(), "textout", s.path("a.txt"), "/dev/full"}, {}, {}, {}, kelvaro::testkit::Command::Err::CAPTURE});
  EXPECT_EQ(full.code, 1);
  EXPECT_EQ(full.out, "");
  expect_full_disk_report(full.err, "TEXTOUT");
}

TEST(Host, WritesTheLogOnRequest) {
  Scratch s;
  write_file(s.path("in.txt"), "A\r\n");
  const std::string date = kelvaro::testkit::date_line();
  const string expected = "\r\nKELVARO (t.m.) TEXTIN Program Version 1.30 (01/04/89)\r\n\r\n" +
                          string(fw::COPYRIGHT) +
                          "\r\nDiagnostics for conversion of DOS ASCII text to Apple text file\r\nInput file IN.TXT; "
                          "Output file OUT.TXT" +
                          date + "\r\nTranslation completed\r\n";
  // A name the converter takes itself, and a path it would send to the printer.
  for (const string& log : {string("run.log"), s.path("abs.log")}) {
    string out;
    const int rc = run_prog({kelvaro_cmd(), "textin", "in.txt", "out.txt", "--log", log}, &out,
                            kelvaro::testkit::Command::Err::SHOW, s.dir());
    EXPECT_EQ(rc, 0) << log;
    EXPECT_EQ(out, "") << log;
    const string written = read_file(log[0] == '/' ? log : s.path(log));
    EXPECT_EQ(written, expected) << log;
    EXPECT_EQ(read_file(s.path("out.txt")), "A\r");
  }
}

TEST(Host, RefusesALogThatWouldOverwriteAFile) {
  Scratch s;
  write_file(s.path("in.txt"), "A\r\n");
  for (const string& log : {s.path("in.txt"), string("in.txt"), string("./in.txt"), string("out.txt")}) {
    string out;
    const int rc = run_prog({kelvaro_cmd(), "textin", "in.txt", "out.txt", "--log", log}, &out,
                            kelvaro::testkit::Command::Err::DISCARD, s.dir());
    EXPECT_EQ(rc, 2) << log;
    EXPECT_EQ(read_file(s.path("in.txt")), "A\r\n") << log;
    EXPECT_FALSE(file_exists(s.path("out.txt"))) << log;
  }
}

// A converter that cannot be started: the host says why and exits 1. The
// host runs from a folder of the test's own, beside what stands there for
// the converters.
TEST(Host, TellsWhyAConverterCannotStart) {
  Scratch s;
  const fs::path dir = fs::canonical(s.dir());
  fs::copy_file(bin_dir() / "kelvaro", dir / "kelvaro");
  fs::copy_file(bin_dir() / "textout", dir / "textout");
  write_file(dir / "textin", "not a program\n");
  fs::permissions(dir / "textin", fs::perms::owner_all);
  write_file(dir / "in.txt", "A\r\n");
  struct Case {
    std::vector<string> args;
    string error;
  };
  const std::vector<Case> cases = {
      {{"textin", "in.txt", "out.txt"}, "kelvaro: cannot start " + (dir / "textin").string() + ": Exec format error\n"},
      // The log on the converter's printer, in a folder that is not there.
      {{"textout", "in.txt", "out.txt", "--log", (dir / "none" / "x.log").string()},
       "kelvaro: cannot start " + (dir / "textout").string() + ": No such file or directory\n"},
      {{"sheetin", "in.txt", "out.txt"}, "kelvaro: SHEETIN is not built yet.\n"},
  };
  for (const Case& c : cases) {
    string out;
    std::vector<string> argv{"./kelvaro"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const int rc = run_prog(argv, &out, kelvaro::testkit::Command::Err::MERGE, dir);
    EXPECT_EQ(rc, 1) << c.args[0];
    EXPECT_EQ(out, c.error) << c.args[0];
    EXPECT_FALSE(file_exists(dir / "out.txt")) << c.args[0];
  }
}

TEST(Host, HelpAndVersion) {
  string out;
  EXPECT_EQ(run_prog({kelvaro_cmd(), "--help"}, &out), 0);
  const std::vector<std::pair<string, string>> programs = {
      {"sheetin", "Lotus 1-2-3 worksheet to AppleWorks spreadsheet"},
      {"sheetout", "AppleWorks spreadsheet to Lotus 1-2-3 worksheet"},
      {"baseout", "AppleWorks data base to dBase III"},
      {"wordsin", "WordPerfect document to AppleWorks word processor"},
      {"basein", "dBase III to AppleWorks data base"},
      {"wordsout", "AppleWorks word processor to WordPerfect document"},
      {"rowsout", "AppleWorks data base to delimited text"},
      {"rowsin", "delimited text to AppleWorks data base"},
      {"plainout", "AppleWorks word processor to generic word-processor text"},
      {"textout", "Apple text file to DOS ASCII text file"},
      {"textin", "DOS ASCII text file to Apple text file"},
  };
  // Each program on a line of its own, with what it converts.
  const Lines lines = non_empty_lines(out);
  for (const auto& program : programs) {
    const string& name = program.first;
    const string& converts = program.second;
    const auto line = std::find_if(lines.begin(), lines.end(), [&](const string& l) {
      const auto at = l.find_first_not_of(' ');
      return at != string::npos && l.compare(at, name.size() + 1, name + " ") == 0;
    });
    ASSERT_NE(line, lines.end()) << name << " missing from\n" << out;
    EXPECT_NE(line->find(converts), string::npos) << *line;
  }
  const auto built = [&](const string& name) {
    return std::find_if(lines.begin(), lines.end(), [&](const string& l) {
             return l.find(name + " ") != string::npos && l.find("not built") == string::npos;
           }) != lines.end();
  };
  EXPECT_TRUE(built("textin"));
  EXPECT_TRUE(built("textout"));

  EXPECT_EQ(run_prog({kelvaro_cmd(), "--version"}, &out), 0);
  EXPECT_EQ(out.rfind("kelvaro ", 0), 0u) << out;
  EXPECT_TRUE(out.size() > 8 && std::isdigit(static_cast<unsigned char>(out[8]))) << out;
}

}  // namespace
