// Real Apple II and DOS text files through TEXTOUT and TEXTIN, in-process and
// through the host, checked against the byte rules worked out here.
#include "framework/framework.hpp"
#include "text/textin.hpp"
#include "text/textout.hpp"
#include "tests/testkit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fw = kelvaro::fw;
namespace fs = std::filesystem;
using kelvaro::testkit::read_file;
using kelvaro::testkit::Scratch;
using std::string;

// A message buffer nothing was written to.
const std::array<std::uint8_t, 256> EMPTY_BUFFER{};

// The samples are read where they lie, by their bare names (a converter
// keeps 64 characters of a name, and the folder may lie deep).
class InDir {
 public:
  explicit InDir(const fs::path& d) : old_(fs::current_path()) { fs::current_path(d); }
  ~InDir() { fs::current_path(old_); }

 private:
  fs::path old_;
};

std::vector<string> lines_of(const string& text) {
  std::vector<string> lines;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find("\r\n", from)) != string::npos; from = at + 2)
    lines.push_back(text.substr(from, at - from));
  lines.push_back(text.substr(from));
  return lines;
}

// How Python reads a DOS text in plain ASCII: up to the end-of-file bytes
// that end it, decoded as code page 437 (as UTF-8 when it is that), each
// character above 127 by its Unicode name, a letter by its compatibility
// decomposition (ß æ œ as two letters); printed in hex.
constexpr const char* PLAIN_SCRIPT = R"(
import sys, unicodedata
data = open(sys.argv[1], 'rb').read().rstrip(b'\x1a')  # the end-of-file bytes that end it are no text
try:
    text = data.decode('utf-8')
except UnicodeDecodeError:
    text = data.decode('cp437')
def plain(ch):
    if ord(ch) < 128: return ch
    name = unicodedata.name(ch, '')
    if name.startswith('BOX DRAWINGS'):
        words = name.split()
        if 'HORIZONTAL' in words and not {'VERTICAL', 'UP', 'DOWN'} & set(words): return '-'
        if 'VERTICAL' in words and not {'HORIZONTAL', 'LEFT', 'RIGHT'} & set(words): return '|'
        return '+'
    if 'SHADE' in name or 'BLOCK' in name: return '#'
    if 'QUOTATION MARK' in name: return '"'
    two = {'\u00df': 'ss', '\u00e6': 'ae', '\u00c6': 'AE', '\u0153': 'oe', '\u0152': 'OE'}
    if ch in two: return two[ch]  # a letter that is two letters
    d = ''.join(c for c in unicodedata.normalize('NFKD', ch) if ord(c) < 128)
    return d if len(d) == 1 else '?'
sys.stdout.write(''.join(plain(c) for c in text).encode('ascii').hex())
)";

// The sample in plain ASCII as Python reads it; nothing when Python is absent.
std::optional<string> python_plain(const fs::path& f, const Scratch& s) {
  kelvaro::testkit::write_file(s.path("plain.py"), PLAIN_SCRIPT);
  const kelvaro::testkit::Ran r = kelvaro::testkit::exec(
      {{"/usr/bin/python3", s.path("plain.py"), f.string()}, {}, {}, {}, kelvaro::testkit::Command::Err::DISCARD});
  if (r.code != 0) return std::nullopt;
  const string& hex = r.out;
  string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// Runs a program on a sample by its bare name; returns the output.
string convert(const fw::Program& prog, const fs::path& sample, const Scratch& s, const string& out) {
  InDir here(sample.parent_path());
  const fw::RunResult r = kelvaro::testkit::run(prog, {sample.filename().string(), s.path(out), "/$1A2B:0010"});
  EXPECT_EQ(r.exit_code, 0) << sample;
  EXPECT_EQ(r.msg, EMPTY_BUFFER) << sample << ": " << kelvaro::testkit::messages(r);
  return read_file(s.path(out));
}

string through_host(const char* prog, const fs::path& sample, const Scratch& s) {
  const int rc = kelvaro::testkit::exec({{(kelvaro::testkit::bin_dir() / "kelvaro").string(), prog,
                                          sample.filename().string(), s.path("host")},
                                         sample.parent_path()})
                     .code;
  EXPECT_EQ(rc, 0) << prog << " " << sample;
  return read_file(s.path("host"));
}

TEST(SampleText, AppleFilesToDos) {
  const auto dir = kelvaro::testkit::samples_dir("apple-text");
  if (!dir) GTEST_SKIP() << "no ../shared/samples/apple-text beside the project: nothing to convert";
  const auto files = kelvaro::testkit::sample_files(*dir);
  ASSERT_FALSE(files.empty());
  for (const fs::path& f : files) {
    const string apple = read_file(f);
    // A name ending in #04 and the aux type gives a random-access file's
    // record length.
    const string name = f.filename().string();
    const std::size_t hash = name.rfind("#04");
    const std::size_t record = hash != string::npos && name.size() - hash == 7 ? std::stoul(name.substr(hash + 3), nullptr, 16) : 0;
    const string expected = kelvaro::testkit::dos_of_apple(apple, record);
    Scratch s;
    const string dos = convert(kelvaro::textout::PROGRAM, f, s, "dos");
    EXPECT_TRUE(dos == expected) << f << ": differs from the byte rule";
    EXPECT_TRUE(through_host("textout", f, s) == expected) << f << ": differs through the host";
    if (name == "RANDOM.TXT#040800") {
      EXPECT_EQ(dos, "0\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n");
    }
  }
}

TEST(SampleText, DosFilesToAppleAndBack) {
  const auto dir = kelvaro::testkit::samples_dir("dos-text");
  if (!dir) GTEST_SKIP() << "no ../shared/samples/dos-text beside the project: nothing to convert";
  const auto files = kelvaro::testkit::sample_files(*dir);
  ASSERT_FALSE(files.empty());
  for (const fs::path& f : files) {
    Scratch s;
    // Characters above 127 in their plain form; every line end a CR.
    const std::optional<string> plain = python_plain(f, s);
    if (!plain) GTEST_SKIP() << "no /usr/bin/python3: the plain reading of DOS text not checked";
    string expected;
    for (std::size_t k = 0; k < plain->size(); ++k) {
      const char c = (*plain)[k];
      if (c != '\n') expected += c;
      else if (k == 0 || (*plain)[k - 1] != '\r') expected += '\r';
    }
    const string apple = convert(kelvaro::textin::PROGRAM, f, s, "apple");
    EXPECT_TRUE(apple == expected) << f << ": differs from the byte rule";
    EXPECT_TRUE(through_host("textin", f, s) == expected) << f << ": differs through the host";

    // And back: the same lines, bit 7 cleared.
    InDir here(s.dir());
    const fw::RunResult r = kelvaro::testkit::run(kelvaro::textout::PROGRAM, {"apple", "back", "/$1A2B:0010"});
    EXPECT_EQ(r.exit_code, 0);
    const string back = read_file(s.path("back"));
    EXPECT_TRUE(back == kelvaro::testkit::dos_of_apple(expected)) << f << ": the round trip lost or gained bytes";
    // Where every line ends in CR LF, the lines come back as they were.
    const string& p = *plain;
    bool paired = true;
    for (std::size_t k = 0; k < p.size(); ++k)
      if ((p[k] == '\r') != (k + 1 < p.size() && p[k + 1] == '\n') || (p[k] == '\n' && (k == 0 || p[k - 1] != '\r')))
        paired = false;
    if (paired) {
      EXPECT_EQ(lines_of(back), lines_of(p)) << f;
    }
  }
}

}  // namespace
