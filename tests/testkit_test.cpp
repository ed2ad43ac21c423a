// The test kit's own guards: scratch folders only where they were made, and
// programs started without a shell, whatever the names hold.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/testkit.hpp"

namespace {

namespace tk = kelvaro::testkit;
namespace fs = std::filesystem;

// TMPDIR set for the length of a test.
class TmpDir {
 public:
  explicit TmpDir(const std::string& to) {
    if (const char* old = std::getenv("TMPDIR")) old_ = old, had_ = true;
    setenv("TMPDIR", to.c_str(), 1);
  }
  ~TmpDir() {
    if (had_) setenv("TMPDIR", old_.c_str(), 1);
    else unsetenv("TMPDIR");
  }

 private:
  std::string old_;
  bool had_ = false;
};

TEST(TestKit, ScratchFoldersGoUnderTmpdirOrFailTheTest) {
  tk::Scratch outer;
  const fs::path tmp = outer.dir() / "a tmp with 'quotes'";
  fs::create_directories(tmp);
  tk::write_file(tmp / "keep", "x");
  {
    const TmpDir set(tmp.string());
    {
      tk::Scratch inner;
      EXPECT_EQ(inner.dir().parent_path(), tmp);
    }
    // A TMPDIR that is a file: no folder can be made there, and nothing is
    // taken for it (so nothing is removed at the end).
    const TmpDir file((tmp / "keep").string());
    EXPECT_NONFATAL_FAILURE({ tk::Scratch none; }, "cannot make a scratch folder");
  }
  EXPECT_TRUE(tk::file_exists(tmp / "keep"));
}

TEST(TestKit, ProgramsStartWithoutAShell) {
  tk::Scratch s;
  const fs::path dir = s.dir() / "it's a folder";
  fs::create_directories(dir);
  // Arguments reach the program as they are: no word splitting, no quoting,
  // no expansion.
  const tk::Ran r = tk::exec({{"printf", "%s|", "a b", "it's", "$HOME", "*", "`x`"}, dir});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "a b|it's|$HOME|*|`x`|");
  // The folder, the environment, standard input and error.
  EXPECT_EQ(tk::exec(tk::Command{{"pwd"}, dir}).out, dir.string() + "\n");
  EXPECT_NE(tk::exec(tk::Command{{"env"}, {}, {"KV_X=x y"}}).out.find("\nKV_X=x y\n"), std::string::npos);
  EXPECT_EQ(tk::exec(tk::Command{{"cat"}, {}, {}, "input\n"}).out, "input\n");
  tk::Command c{{"ls", (s.dir() / "none").string()}};
  c.err = tk::Command::Err::CAPTURE;
  const tk::Ran e = tk::exec(c);
  EXPECT_NE(e.code, 0);
  EXPECT_EQ(e.out, "");
  EXPECT_NE(e.err.find("none"), std::string::npos);
  // An exit code, the signal that ended a program, one that never started.
  EXPECT_EQ(tk::exec({"false"}).code, 1);
  tk::Child sleeper({{"sleep", "30"}});
  sleeper.signal(SIGTERM);
  EXPECT_EQ(sleeper.wait().code, 128 + SIGTERM);
  EXPECT_EQ(tk::exec({(s.dir() / "none").string()}).code, 127);
  // A time limit, and output a closed pipe refuses.
  tk::Command slow{{"sleep", "30"}};
  slow.seconds = 1;
  EXPECT_EQ(tk::exec(slow).code, 128 + SIGKILL);
  tk::Command closed{{"yes"}};
  closed.closed_output = true;
  EXPECT_EQ(tk::exec(closed).code, 128 + SIGPIPE);
  EXPECT_EQ(tk::args_of("convert -o 'My Disk.po'  a.txt"), (std::vector<std::string>{"convert", "-o", "My Disk.po", "a.txt"}));
}

TEST(TestKit, SamplesStagedUnderShortNames) {
  tk::Scratch s;
  const fs::path deep = s.dir() / std::string(70, 'd');
  fs::create_directories(deep);
  tk::write_file(deep / "SAMPLE.DBF", "data");
  const std::string staged = tk::stage(s, deep / "SAMPLE.DBF");
  EXPECT_LE(staged.size(), 64u);
  EXPECT_EQ(tk::read_file(staged), "data");
  EXPECT_EQ(tk::stored_name("/tmp/kv1/in.dbf"), "/TMP/KV1/IN.DBF");
  EXPECT_EQ(tk::stored_name("/tmp/t dir/in.dbf"), "/tmp/t dir/in.dbf");
}

}  // namespace
