// Real Apple II and DOS text files through TEXTOUT and TEXTIN, in-process and
// through the host, checked against the byte rules worked out here.
#include "framework/framework.hpp"
#include "text/textin.hpp"
#include "text/textout.hpp"
#include "tests/testkit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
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

string seven_bit(string s) {
  for (char& c : s) c = static_cast<char>(c & 0x7F);
  return s;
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
  const int rc = kelvaro::testkit::shell("cd '" + sample.parent_path().string() + "' && '" +
                                         (kelvaro::testkit::bin_dir() / "kelvaro").string() + "' " + prog + " '" +
                                         sample.filename().string() + "' '" + s.path("host") + "'");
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
    const string dos = read_file(f);
    const string expected = kelvaro::testkit::apple_of_dos(dos);
    Scratch s;
    const string apple = convert(kelvaro::textin::PROGRAM, f, s, "apple");
    EXPECT_TRUE(apple == expected) << f << ": differs from the byte rule";
    EXPECT_TRUE(through_host("textin", f, s) == expected) << f << ": differs through the host";

    // And back: the same lines, bit 7 cleared.
    InDir here(s.dir());
    const fw::RunResult r = kelvaro::testkit::run(kelvaro::textout::PROGRAM, {"apple", "back", "/$1A2B:0010"});
    EXPECT_EQ(r.exit_code, 0);
    const string back = read_file(s.path("back"));
    EXPECT_TRUE(back == kelvaro::testkit::dos_of_apple(expected)) << f << ": the round trip lost or gained bytes";
    // Where every line ends in CR LF, the lines come back as they were; the
    // end-of-file byte does not.
    EXPECT_EQ(back.find('\x1A'), string::npos) << f;
    const string plain = seven_bit(dos.substr(0, dos.find_last_not_of('\x1A') + 1));
    bool paired = true;
    for (std::size_t k = 0; k < plain.size(); ++k)
      if ((plain[k] == '\r') != (k + 1 < plain.size() && plain[k + 1] == '\n') ||
          (plain[k] == '\n' && (k == 0 || plain[k - 1] != '\r')))
        paired = false;
    if (paired) {
      EXPECT_EQ(lines_of(back), lines_of(plain)) << f;
    }
  }
}

}  // namespace
