// The host's guards, each against the fault it keeps out: names and records
// that would leave the output folder, links in the input and output trees,
// outputs that would eat the run's own inputs, old files kept until a new
// one is whole, FIFOs, stop signals, expansion bombs, and the report's
// escaping. In-process through the host library where the guard lives
// there, through the kelvaro program where it is the process's behaviour.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "host/job.hpp"
#include "host/limits.hpp"
#include "host/list.hpp"
#include "host/names.hpp"
#include "host/place.hpp"
#include "host/plan.hpp"
#include "host/report.hpp"
#include "host/run.hpp"
#include "host/spawn.hpp"
#include "host/workdir.hpp"
#include "tests/diskkit.hpp"
#include "tests/testkit.hpp"

namespace kelvaro {
namespace {

namespace fs = std::filesystem;
namespace hp = host::plan;
using host::report::Status;
using testkit::read_file;
using testkit::Scratch;
using testkit::write_file;

// kelvaro run from `dir` with these arguments, its standard output
// (standard error too, with Err::MERGE).
testkit::Ran kelvaro(const fs::path& dir, std::vector<std::string> args,
                     testkit::Command::Err err = testkit::Command::Err::SHOW, std::vector<std::string> env = {}) {
  args.insert(args.begin(), (testkit::bin_dir() / "kelvaro").string());
  return testkit::exec({args, dir, std::move(env), {}, err});
}

// TMPDIR set for the length of a test: the private folder goes there.
class TempDirSet {
 public:
  explicit TempDirSet(const fs::path& p) {
    const char* old = std::getenv("TMPDIR");
    if (old) old_ = old;
    fs::create_directories(p);
    setenv("TMPDIR", p.c_str(), 1);
  }
  ~TempDirSet() {
    if (old_.empty())
      unsetenv("TMPDIR");
    else
      setenv("TMPDIR", old_.c_str(), 1);
  }

 private:
  std::string old_;
};

// A file of the plan, as its row will show it: to run, or settled at once.
struct PlanRow {
  std::string input;
  hp::Do status;
  std::string message;
  std::string kind, converter;
};

struct Planned {
  std::vector<PlanRow> rows;
  std::vector<hp::Task> tasks;  // those to run
  std::uint64_t taken = 0;      // bytes of the files put aside for converting
};

// The plan of these inputs, made in-process from the scratch folder.
Planned plan_of(const Scratch& s, const std::vector<std::string>& inputs, host::args::Convert o = {}) {
  const fs::path here = fs::current_path();
  fs::current_path(s.dir());
  TempDirSet tmp(s.dir() / "tmp");
  host::Workdir work;
  hp::Planner p(o, work);
  for (const std::string& in : inputs) p.input(in);
  p.finish();
  Planned planned;
  for (const hp::Task& t : p.tasks) {
    planned.rows.push_back({t.input, t.what, t.why, t.kind, t.converter});
    if (t.what != hp::Do::RUN) continue;
    planned.tasks.push_back(t);
    planned.taken += fs::file_size(t.source.path);
  }
  fs::current_path(here);
  return planned;
}

const PlanRow* row_of(const Planned& p, const std::string& input) {
  for (const auto& r : p.rows)
    if (r.input == input) return &r;
  return nullptr;
}

bool has_name_starting(const fs::path& dir, const std::string& start) {
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.path().filename().string().rfind(start, 0) == 0) return true;
  return false;
}

// ---- Nothing is written outside the output folder --------------------------------

TEST(HostNames, ContainerFoldersAreSafeNames) {
  struct Case {
    const char* file;
    const char* folder;
  };
  const Case cases[] = {
      {"disk.po", "disk"},          {"a.b.shk", "a.b"},       {"noext", "noext.files"},
      {"...po", "...po.files"},     {"..shk", "..shk.files"}, {".po", ".po.files"},
      {"....", ".....files"},
  };
  for (const Case& c : cases) EXPECT_EQ(host::names::container_folder(c.file), c.folder) << c.file;
}

TEST(HostPlan, ImageNamedWithDotsStaysInTheOutputFolder) {
  Scratch s;
  diskkit::Disk d;
  d.seedling(2, 1, "NOTE", 0x04, "a note\r");
  for (const char* name : {"...po", "..po"}) {
    SCOPED_TRACE(name);
    write_file(s.dir() / name, std::span<const std::uint8_t>(d.bytes));
    host::args::Convert o;
    o.output = "out";
    const Planned p = plan_of(s, {name}, o);
    ASSERT_EQ(p.tasks.size(), 1u);
    const fs::path dest = fs::path(p.tasks[0].dest.path).lexically_normal();
    EXPECT_EQ(*dest.begin(), "out") << dest;
    EXPECT_EQ(dest.filename(), "NOTE.txt");
    fs::remove(s.dir() / name);
  }
}

// A NuFX record carries its own path separator: the name "..<sep>..<sep>ee"
// with that separator would be written two folders above the private one.
std::string archive_with_separator(const Scratch& s, char sep) {
  write_file(s.dir() / "evil.txt", "escape\r\n");
  write_file(s.dir() / "fine.txt", "stay\r\n");
  EXPECT_EQ(testkit::exec({{"nulib2", "-a", "ok.shk", "evil.txt", "fine.txt"}, s.dir()}).code, 0);
  std::string a = read_file(s.dir() / "ok.shk");
  fs::remove(s.dir() / "ok.shk");
  fs::remove(s.dir() / "evil.txt");
  fs::remove(s.dir() / "fine.txt");
  const std::size_t rec = a.find("\x4E\xF5\x46\xD8");  // "NuFX", high bits alternating
  const std::size_t at = a.find("evil.txt");
  if (rec == std::string::npos || at == std::string::npos) return {};
  const std::string evil = std::string("..") + sep + ".." + sep + "ee";
  a.replace(at, evil.size(), evil);
  a[rec + 0x10] = sep;  // the record's separator
  // The header's CRC-16 (XMODEM) runs from its attribute count to the end of
  // its thread records.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(a[k]); };
  const std::size_t attribs = byte(rec + 6) | byte(rec + 7) << 8, threads = byte(rec + 10) | byte(rec + 11) << 8;
  unsigned crc = 0;
  for (std::size_t k = rec + 6; k < rec + attribs + 16 * threads; ++k) {
    crc ^= byte(k) << 8;
    for (int b = 0; b < 8; ++b) crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) & 0xFFFF : (crc << 1) & 0xFFFF;
  }
  a[rec + 4] = static_cast<char>(crc & 0xFF);
  a[rec + 5] = static_cast<char>(crc >> 8);
  return a;
}

TEST(HostArchives, RecordsWithTheirOwnSeparatorNeverLeaveTheFolder) {
  if (!testkit::have_tool("nulib2")) GTEST_SKIP() << "nulib2 is not installed";
  for (const char sep : {':', '|', '\\', '/'}) {
    SCOPED_TRACE(std::string(1, sep));
    Scratch s;
    const std::string arc = archive_with_separator(s, sep);
    ASSERT_FALSE(arc.empty());
    fs::create_directories(s.dir() / "deep/er");
    write_file(s.dir() / "deep/er/bad.shk", arc);
    host::args::Convert o;
    o.output = "out";
    const Planned p = plan_of(s, {"deep/er/bad.shk"}, o);
    EXPECT_FALSE(has_name_starting(s.dir(), "ee")) << "a record was written outside the private folder";
    const std::string evil = std::string("deep/er/bad.shk/..") + sep + ".." + sep + "ee";
    const auto* refused = row_of(p, evil);
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->status, hp::Do::SKIP);
    const auto* fine = row_of(p, "deep/er/bad.shk/fine.txt#000000");
    ASSERT_NE(fine, nullptr);
    EXPECT_EQ(fine->status, hp::Do::RUN);
  }
}

TEST(HostPlace, LinksInTheOutputTreeAreNeverWrittenThrough) {
  Scratch s;
  const fs::path out = s.dir() / "out", away = s.dir() / "away";
  fs::create_directories(out);
  fs::create_directories(away);
  write_file(s.dir() / "new", "new bytes");
  write_file(away / "target", "keep me");
  fs::create_directory_symlink(away, out / "sub");
  fs::create_symlink(away / "target", out / "file");
  struct Case {
    const char* dest;
    bool replace;
    bool ok;
  };
  const Case cases[] = {
      {"sub/x", false, false},  // a folder on the way is a link
      {"sub/x", true, false},
      {"file", false, false},  // the link is there: an output exists
      {"file", true, true},    // the link itself is replaced
  };
  host::place::FolderSink sink;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dest) + (c.replace ? " replacing" : ""));
    const host::place::Placed p = sink.put((s.dir() / "new").string(), {out.string(), (out / c.dest).string()}, c.replace);
    EXPECT_EQ(p.ok(), c.ok) << host::place::verdict_text(p);
    EXPECT_EQ(read_file(away / "target"), "keep me");
    EXPECT_FALSE(fs::exists(away / "x"));
  }
  EXPECT_FALSE(fs::is_symlink(out / "file"));
  EXPECT_EQ(read_file(out / "file"), "new bytes");
}

// ---- Links while walking a folder ------------------------------------------------

TEST(HostPlan, LinksInsideFoldersAreFollowedOnlyWhenAsked) {
  Scratch s;
  fs::create_directories(s.dir() / "in");
  fs::create_directories(s.dir() / "other");
  write_file(s.dir() / "in/A#040000", "a\r");
  write_file(s.dir() / "other/B#040000", "b\r");
  fs::create_symlink(s.dir() / "other/B#040000", s.dir() / "in/L#040000");
  fs::create_directory_symlink(s.dir() / "other", s.dir() / "in/D");
  fs::create_directory_symlink(s.dir() / "in", s.dir() / "in/loop");
  fs::create_symlink(s.dir() / "other/B#040000", s.dir() / "given#040000");
  struct Case {
    bool follow;
    const char* input;
    hp::Do status;
    const char* message;  // a part of it
  };
  const Case cases[] = {
      {false, "in/L#040000", hp::Do::SKIP, "link"},
      {false, "in/D", hp::Do::SKIP, "link"},
      {false, "in/loop", hp::Do::SKIP, "link"},
      {false, "given#040000", hp::Do::RUN, ""},  // given by name: read
      {true, "in/D/B#040000", hp::Do::RUN, ""},
      {true, "in/L#040000", hp::Do::SKIP, "the same file as in/D/B#040000"},
      {true, "in/loop", hp::Do::SKIP, "already walked"},
  };
  for (const bool follow : {false, true}) {
    host::args::Convert o;
    o.output = "out";
    o.follow = follow;
    const Planned p = plan_of(s, {"in", "given#040000"}, o);
    for (const Case& c : cases) {
      if (c.follow != follow) continue;
      SCOPED_TRACE(std::string(c.input) + (follow ? " with --follow" : ""));
      const auto* r = row_of(p, c.input);
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r->status, c.status) << r->message;
      EXPECT_NE(r->message.find(c.message), std::string::npos) << r->message;
    }
  }
}

// ---- No run eats its own inputs --------------------------------------------------

TEST(HostPlan, OutputsOntoInputsOfTheSameRunAreRefused) {
  Scratch s;
  fs::create_directories(s.dir() / "d");
  write_file(s.dir() / "d/NOTE#040000", "apple\r");
  write_file(s.dir() / "d/NOTE.txt", "dos\r\n");  // the last run's output
  host::args::Convert o;
  o.overwrite = true;
  const Planned p = plan_of(s, {"d"}, o);
  EXPECT_TRUE(p.tasks.empty());
  for (const char* in : {"d/NOTE#040000", "d/NOTE.txt"}) {
    const auto* r = row_of(p, in);
    ASSERT_NE(r, nullptr) << in;
    EXPECT_EQ(r->status, hp::Do::SKIP) << in;
    EXPECT_EQ(r->message, "the output would replace an input of this run") << in;
  }
}

TEST(HostPlan, AFileReachedTwiceIsPlannedOnce) {
  Scratch s;
  fs::create_directories(s.dir() / "in");
  write_file(s.dir() / "in/A#040000", "a\r");
  fs::create_hard_link(s.dir() / "in/A#040000", s.dir() / "in/H#040000");
  host::args::Convert o;
  o.output = "out";
  const Planned p = plan_of(s, {"in", "in/A#040000"}, o);
  ASSERT_EQ(p.tasks.size(), 1u);
  EXPECT_EQ(row_of(p, "in/H#040000")->message, "the same file as in/A#040000");
  EXPECT_EQ(row_of(p, "in/A#040000")->status, hp::Do::RUN);
}

TEST(HostPlan, AnOutputFolderInsideTheInputIsNotWalked) {
  Scratch s;
  fs::create_directories(s.dir() / "in/out");
  write_file(s.dir() / "in/A#040000", "a\r");
  write_file(s.dir() / "in/out/A.txt", "a\r\n");
  host::args::Convert o;
  o.output = "in/out";
  const Planned p = plan_of(s, {"in"}, o);
  ASSERT_EQ(p.rows.size(), 1u);
  EXPECT_EQ(p.rows[0].input, "in/A#040000");
}

TEST(HostPlan, TowardOneSideOnly) {
  Scratch s;
  write_file(s.dir() / "A#040000", "apple\r");
  write_file(s.dir() / "README.txt", "dos\r\n");
  struct Case {
    host::args::Toward toward;
    const char* converted;
    const char* skipped;
  };
  const Case cases[] = {{host::args::Toward::DOS, "A#040000", "README.txt"},
                        {host::args::Toward::APPLE, "README.txt", "A#040000"}};
  for (const Case& c : cases) {
    host::args::Convert o;
    o.toward = c.toward;
    const Planned p = plan_of(s, {"A#040000", "README.txt"}, o);
    EXPECT_EQ(row_of(p, c.converted)->status, hp::Do::RUN) << c.converted;
    EXPECT_EQ(row_of(p, c.skipped)->status, hp::Do::SKIP) << c.skipped;
  }
}

// ---- Exit codes tell the truth ---------------------------------------------------

// A file that cannot be read, though it says it is empty, fails.
TEST(HostPlan, AnUnreadableFileFails) {
  const std::string file = "/proc/self/clear_refs";  // writable only: reading it is refused
  if (!fs::exists(file)) GTEST_SKIP() << file << " is absent";
  Scratch s;
  const Planned p = plan_of(s, {file});
  ASSERT_EQ(p.rows.size(), 1u);
  EXPECT_EQ(p.rows[0].status, hp::Do::FAIL) << p.rows[0].message;
  EXPECT_NE(p.rows[0].message.find("cannot read it"), std::string::npos) << p.rows[0].message;
}

// ---- Bounded work ----------------------------------------------------------------

// Entries of 16 MB whose index blocks all lead to one data block: a 140K
// image that would expand to 160 MB.
TEST(HostPlan, FilesOfAnImageAreBoundedInTotal) {
  Scratch s;
  diskkit::Disk d;
  constexpr int FILES = 10;
  d.bomb(FILES);
  write_file(s.dir() / "bomb.po", std::span<const std::uint8_t>(d.bytes));
  host::args::Convert o;
  o.output = "out";
  const Planned p = plan_of(s, {"bomb.po"}, o);
  EXPECT_LE(p.taken, host::expansion_limit(d.bytes.size()));
  EXPECT_FALSE(p.tasks.empty()) << "the files within the limit are converted";
  const auto* last = row_of(p, "bomb.po/BIG" + std::to_string(FILES));
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->status, hp::Do::FAIL);
  EXPECT_NE(last->message.find("not taken out"), std::string::npos) << last->message;
}

TEST(HostArchives, AnArchiveThatWouldExpandPastTheLimitIsNotExtracted) {
  if (!testkit::have_tool("nulib2")) GTEST_SKIP() << "nulib2 is not installed";
  Scratch s;
  // 70 MB of zeros pack into about 100 KB.
  write_file(s.dir() / "zeros", std::string(70u << 20, '\0'));
  ASSERT_EQ(testkit::exec({{"nulib2", "-a", "z.shk", "zeros"}, s.dir()}).code, 0);
  fs::remove(s.dir() / "zeros");
  const Planned p = plan_of(s, {"z.shk"});
  const auto* r = row_of(p, "z.shk");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->status, hp::Do::FAIL);
  EXPECT_NE(r->message.find("would expand to 73400320 bytes"), std::string::npos) << r->message;
  EXPECT_TRUE(p.tasks.empty());
}

// An archive cut short: the records nulib2 still reads convert, and the
// archive counts as damaged.
TEST(HostArchives, ACutShortArchiveGivesItsFirstRecords) {
  if (!testkit::have_tool("nulib2")) GTEST_SKIP() << "nulib2 is not installed";
  Scratch s;
  std::string text;
  for (int k = 0; k < 400; ++k) text += "line " + std::to_string(k * 7919 % 1000) + " of a note\r\n";
  for (const char* n : {"one.txt", "two.txt", "three.txt"}) write_file(s.dir() / n, text);
  ASSERT_EQ(testkit::exec({{"nulib2", "-a", "w.shk", "one.txt", "two.txt", "three.txt"}, s.dir()}).code, 0);
  for (const char* n : {"one.txt", "two.txt", "three.txt"}) fs::remove(s.dir() / n);
  const std::string whole = read_file(s.dir() / "w.shk");
  struct Want {
    const char* input;
    hp::Do status;
  };
  struct Cut {
    std::size_t keep;
    std::vector<Want> wants;
  };
  // Cut in the last record's data, where nulib2 still lists every record;
  // and in the second one's, where its listing fails after two names.
  const std::vector<Cut> cuts = {
      {whole.size() - 200,
       {{"cut.shk/one.txt#000000", hp::Do::RUN}, {"cut.shk/two.txt#000000", hp::Do::RUN},
        {"cut.shk/three.txt#000000", hp::Do::FAIL}}},
      {whole.size() * 2 / 3, {{"cut.shk/one.txt#000000", hp::Do::RUN}, {"cut.shk/two.txt#000000", hp::Do::FAIL}}},
  };
  for (const Cut& c : cuts) {
    SCOPED_TRACE(c.keep);
    write_file(s.dir() / "cut.shk", whole.substr(0, c.keep));
    const Planned p = plan_of(s, {"cut.shk"});
    const auto* arc = row_of(p, "cut.shk");
    ASSERT_NE(arc, nullptr);
    EXPECT_EQ(arc->status, hp::Do::FAIL);
    for (const Want& w : c.wants) {
      const auto* r = row_of(p, w.input);
      ASSERT_NE(r, nullptr) << w.input;
      EXPECT_EQ(r->status, w.status) << w.input << ": " << r->message;
    }
  }
}

// A child may be held to a size for each file it writes (nulib2 on an
// archive that lies about its sizes).
TEST(HostSpawn, AFileSizeLimitHoldsForTheChild) {
  Scratch s;
  const std::string file = (s.dir() / "big").string();
  std::vector<std::string> args{"/bin/dd", "if=/dev/zero", "of=" + file, "bs=1000", "count=100", "status=none"};
  std::vector<char*> argv = host::spawn::argv_of(args);
  host::spawn::Start st;
  st.program = "/bin/dd";
  st.argv = argv.data();
  st.file_size_limit = 4096;
  int error = 0;
  const pid_t pid = host::spawn::start(st, error);
  ASSERT_GT(pid, 0) << error;
  host::spawn::wait(pid);
  EXPECT_LE(fs::file_size(file), 4096u);
}

// ---- Old files survive -----------------------------------------------------------

// Writes that stop past a size, as on a full disk: the old output stays
// whole and no piece of the new one is left.
TEST(HostPlace, AFullDiskKeepsTheOldOutput) {
  Scratch s;
  write_file(s.dir() / "out", "old");
  write_file(s.dir() / "new", std::string(100000, 'n'));
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  void (*was)(int) = signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const int e = host::place::put_file((s.dir() / "new").string(), (s.dir() / "out").string(), true);
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, was);
  EXPECT_NE(e, 0);
  EXPECT_EQ(read_file(s.dir() / "out"), "old");
  EXPECT_FALSE(has_name_starting(s.dir(), ".kelvaro-"));
}

TEST(HostPlace, TheOldFileStaysUntilTheNewOneIsWhole) {
  Scratch s;
  write_file(s.dir() / "out", "old");
  fs::create_directories(s.dir() / "folder");
  // A result that cannot be read: nothing may have touched the old file.
  for (const char* produced : {"missing", "folder"}) {
    for (const bool replace : {false, true}) {
      EXPECT_NE(host::place::put_file((s.dir() / produced).string(), (s.dir() / "out").string(), replace), 0);
      EXPECT_EQ(read_file(s.dir() / "out"), "old") << produced;
    }
  }
  write_file(s.dir() / "new", "new");
  EXPECT_EQ(host::place::put_file((s.dir() / "new").string(), (s.dir() / "out").string(), true), 0);
  EXPECT_EQ(read_file(s.dir() / "out"), "new");
  EXPECT_FALSE(has_name_starting(s.dir(), ".kelvaro-")) << "no temporary file is left";
}

TEST(HostPlace, StaleTemporariesOfKilledRunsAreRemoved) {
  long pid = 0;
  struct Case {
    const char* name;
    bool temp;
  };
  const Case names[] = {{".kelvaro-4242-0123abcd.part", true}, {".kelvaro-4242-0123abcd.txt", false},
                        {".kelvaro--0123abcd.part", false},     {".kelvaro-42x-0123abcd.part", false},
                        {"kelvaro-4242-0123abcd.part", false},  {".kelvaro-4242-0123ABCD.part", false}};
  for (const Case& c : names) EXPECT_EQ(host::place::is_temp_name(c.name, pid), c.temp) << c.name;
  Scratch s;
  // A process id no process has (above the kernel's largest), a running
  // one and this one.
  const std::string dead = ".kelvaro-99999999-0123abcd.part", alive = ".kelvaro-1-0123abcd.part";
  const std::string mine = ".kelvaro-" + std::to_string(getpid()) + "-0123abcd.part";
  for (const std::string& n : {dead, alive, mine, std::string("keep.txt")}) write_file(s.dir() / n, "x");
  // The private folder a killed single run left beside its output.
  const std::string dead_folder = ".kelvaro-99999999-4567cdef.part";
  fs::create_directories(s.dir() / dead_folder);
  write_file(s.dir() / dead_folder / "output", "half");
  write_file(s.dir() / "new", "new");
  host::place::FolderSink sink;
  ASSERT_TRUE(sink.put((s.dir() / "new").string(), {s.dir().string(), (s.dir() / "out").string()}, false).ok());
  EXPECT_FALSE(fs::exists(s.dir() / dead));
  EXPECT_FALSE(fs::exists(s.dir() / dead_folder));
  for (const std::string& n : {alive, mine, std::string("keep.txt")}) EXPECT_TRUE(fs::exists(s.dir() / n)) << n;
}

// ---- The run's messages ----------------------------------------------------------

// A runner that fails the way a converter does on a full disk: a line on
// its standard error and the termination message.
host::run::Outcome full_disk(const host::run::Request& r) {
  write_file(r.stderr_file, "TEXTOUT: No space left on device\n");
  host::run::Outcome o;
  o.exit_code = 1;
  o.shown = o.last = std::string(host::run::UNSUCCESSFUL);
  return o;
}

TEST(HostRun, TheConvertersStandardErrorReachesTheReport) {
  Scratch s;
  write_file(s.dir() / "NOTE#040000", "x\r");
  write_file(s.dir() / "NOTE.txt", "old");
  fs::create_directories(s.dir() / "job");
  host::job::Job j;
  j.program = &fw::identity(fw::ProgramId::TEXTOUT);
  j.input = hp::private_source((s.dir() / "NOTE#040000").string());
  j.in_name = "NOTE#040000";
  j.out_name = "NOTE.txt";
  j.dest = {s.dir().string(), (s.dir() / "NOTE.txt").string()};
  j.replace = true;
  host::place::FolderSink sink;
  const host::job::Result r = host::job::convert(j, (s.dir() / "job").string(), full_disk, sink);
  EXPECT_EQ(r.ran, host::job::Ran::FAILED);
  EXPECT_NE(r.detail.find("No space left on device"), std::string::npos) << r.detail;
  EXPECT_EQ(read_file(s.dir() / "NOTE.txt"), "old");
}

// What the report prints of the rows.
std::string printed(std::span<const host::report::Row> rows, const host::report::Style& style) {
  char* text = nullptr;
  std::size_t size = 0;
  FILE* f = open_memstream(&text, &size);
  host::report::print(f, rows, style);
  std::fclose(f);
  std::string out(text, size);
  std::free(text);
  return out;
}

TEST(HostReport, ControlCharactersOfNamesAreEscaped) {
  const std::vector<host::report::Row> rows{
      {"evil\x1b]0;title\x07name", "apple-text", "textout", "out/x\ry", Status::FAILED, "bad\x1b[2J"}};
  const std::string table = printed(rows, {});
  EXPECT_EQ(table.find('\x1b'), std::string::npos) << table;
  EXPECT_EQ(table.find('\r'), std::string::npos) << table;
  EXPECT_NE(table.find("evil\\x1B]0;title\\x07name"), std::string::npos) << table;
}

// ---- Through the program ---------------------------------------------------------

TEST(HostProgram, AFailedSingleRunLeavesTheOutputAsItWas) {
  if (!testkit::file_exists(testkit::bin_dir() / "sheetout")) GTEST_SKIP() << "sheetout is not built";
  Scratch s;
  write_file(s.dir() / "junk", std::string(40, 'x'));
  write_file(s.dir() / "old.wk1", "keep me");
  EXPECT_EQ(kelvaro(s.dir(), {"sheetout", "junk", "old.wk1"}).code, 1);
  EXPECT_EQ(read_file(s.dir() / "old.wk1"), "keep me");
  EXPECT_EQ(kelvaro(s.dir(), {"sheetout", "junk", "new.wk1"}).code, 1);
  EXPECT_FALSE(fs::exists(s.dir() / "new.wk1"));
  EXPECT_FALSE(has_name_starting(s.dir(), ".kelvaro-"));
}

TEST(HostProgram, TheLogIsNeverTheOutput) {
  Scratch s;
  write_file(s.dir() / "in.txt", "A\r\n");
  fs::create_directories(s.dir() / "sub");
  struct Case {
    std::string out, log;
    int code;
  };
  const std::vector<Case> cases = {
      {"out.txt", "./out.txt", 2},
      {"out.txt", (s.dir() / "out.txt").string(), 2},
      {"out.txt", "sub/../out.txt", 2},
      {"./x/../out.txt", "out.txt", 2},
      {"out.txt", "OUT.TXT", 0},  // another file on Linux
      {"out.txt", "to-out.log", 2},   // a link to the output not yet made
      {"out.txt", "via.log", 2},      // a link to that link
  };
  fs::create_symlink("out.txt", s.dir() / "to-out.log");
  fs::create_symlink("sub/../to-out.log", s.dir() / "via.log");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out + " with the log " + c.log);
    fs::remove(s.dir() / "out.txt");
    fs::remove(s.dir() / "OUT.TXT");
    fs::create_directories(s.dir() / "x");
    const int rc =
        kelvaro(s.dir(), {"textin", "in.txt", c.out, "--log", c.log}, testkit::Command::Err::DISCARD).code;
    EXPECT_EQ(rc, c.code);
    if (c.code == 2) {
      EXPECT_FALSE(fs::exists(s.dir() / "out.txt"));
    } else {
      EXPECT_EQ(read_file(s.dir() / "out.txt"), "A\r");
      EXPECT_NE(read_file(s.dir() / "OUT.TXT").find("Translation completed"), std::string::npos);
    }
  }
  // Names that differ in case only are two files to the converter too.
  fs::copy_file(s.dir() / "in.txt", s.dir() / "a.txt");
  EXPECT_EQ(kelvaro(s.dir(), {"textin", "a.txt", "A.TXT"}).code, 0);
  EXPECT_EQ(read_file(s.dir() / "A.TXT"), "A\r");
}

TEST(HostProgram, FifosAreRefusedWithoutBlocking) {
  if (!testkit::have_tool("timeout")) GTEST_SKIP() << "timeout (coreutils) is absent";
  Scratch s;
  ASSERT_EQ(mkfifo((s.dir() / "pipe#040000").c_str(), 0600), 0);
  fs::create_directories(s.dir() / "in");
  ASSERT_EQ(mkfifo((s.dir() / "in/pipe#040000").c_str(), 0600), 0);
  const std::string k = (testkit::bin_dir() / "kelvaro").string();
  struct Case {
    std::vector<std::string> argv;
    int code;
  };
  for (const Case& c : {Case{{k, "convert", "pipe#040000"}, 1}, Case{{k, "convert", "-o", "out", "in"}, 0},
                        Case{{k, "textout", "pipe#040000", "out.txt"}, 1}}) {
    testkit::Command cmd{c.argv, s.dir()};
    cmd.err = testkit::Command::Err::MERGE;
    cmd.seconds = 20;
    const testkit::Ran r = testkit::exec(cmd);
    EXPECT_EQ(r.code, c.code) << c.argv[1];
    EXPECT_NE(r.out.find("not a plain file"), std::string::npos) << r.out;
  }
}

// Each stop signal ends the run and every process it started: nulib2 (a
// stand-in that starts a child of its own and waits) and that child too.
TEST(HostProgram, StopSignalsReachEveryChildAndLeaveTheReport) {
  Scratch s;
  fs::create_directories(s.dir() / "fake");
  write_file(s.dir() / "fake/nulib2", "#!/bin/sh\nsleep 60 &\necho $! > \"$KV_CHILD\"\nwait\n");
  fs::permissions(s.dir() / "fake/nulib2", fs::perms::owner_all);
  write_file(s.dir() / "a.shk", "NuFile");
  for (const char* sig : {"INT", "TERM", "HUP"}) {
    SCOPED_TRACE(sig);
    const fs::path child = s.dir() / (std::string("child.") + sig);
    const auto start = std::chrono::steady_clock::now();
    testkit::Child run({{(testkit::bin_dir() / "kelvaro").string(), "convert", "--json", "a.shk"},
                        s.dir(),
                        {"KV_CHILD=" + child.string(), "PATH=fake:/usr/bin:/bin", "KELVARO_NULIB2_SECONDS=30"},
                        {},
                        testkit::Command::Err::SHOW,
                        s.dir() / (std::string("report.") + sig)});
    for (int i = 0; i < 100 && read_file(child).empty(); ++i) usleep(50000);
    run.signal(sig == std::string("INT") ? SIGINT : sig == std::string("TERM") ? SIGTERM : SIGHUP);
    const int rc = run.wait().code;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << "the stop did not reach nulib2";
    EXPECT_NE(rc, 0) << "the run ended by the signal";
    std::string pid = read_file(child);
    while (!pid.empty() && pid.back() == '\n') pid.pop_back();
    ASSERT_FALSE(pid.empty());
    // Gone, or ended and waiting to be reaped by a first process that reaps
    // nothing; a killed process may take a moment to get there.
    std::string stat;
    bool ended = false;
    for (int k = 0; k < 100 && !ended; ++k) {
      stat = read_file("/proc/" + pid + "/stat");
      const std::size_t paren = stat.rfind(')');
      ended = stat.empty() || (paren != std::string::npos && stat.substr(paren + 2, 1) == "Z");
      if (!ended) usleep(20000);
    }
    EXPECT_TRUE(ended) << "nulib2's child is still running: " << stat;
    EXPECT_NE(read_file(s.dir() / (std::string("report.") + sig)).find("\"input\":\"a.shk\""), std::string::npos);
  }
}

// ---- What real disks showed ------------------------------------------------------

TEST(HostNames, OutputNamesOfFilesThatAlreadyEndInTheExtension) {
  struct Case {
    const char* base;
    std::optional<std::uint8_t> type;
    const char* ext;
    const char* out;
  };
  const Case cases[] = {
      {"CALL.HELLO.TXT", 0x04, ".txt", "CALL.HELLO.txt"},
      {"NOTES.txt", 0x04, ".txt", "NOTES.txt"},
      {"README", 0x04, ".txt", "README.txt"},
      {"TXT", 0x04, ".txt", "TXT.txt"},
      {"BUDGET.WK1", 0x1B, ".wk1", "BUDGET.wk1"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(host::names::dos_output_name({c.base, c.type, 0}, c.ext), c.out) << c.base;
}

TEST(HostPlan, ContainersOfOneNameGetAFolderEach) {
  Scratch s;
  diskkit::Disk d;
  d.seedling(2, 1, "NOTE", 0x04, "a note\r");
  write_file(s.dir() / "a.po", std::span<const std::uint8_t>(d.bytes));
  write_file(s.dir() / "a.hdv", std::span<const std::uint8_t>(d.bytes));
  host::args::Convert o;
  o.output = "out";
  const Planned p = plan_of(s, {"a.po", "a.hdv"}, o);
  ASSERT_EQ(p.tasks.size(), 2u);
  EXPECT_EQ(p.tasks[0].dest.path, "out/a/NOTE.txt");
  EXPECT_EQ(p.tasks[1].dest.path, "out/a.hdv.files/NOTE.txt");
}

// The table's columns line up for names of UTF-8 characters (the names
// GS/OS archives carry): a character is one column, not its bytes.
TEST(HostReport, ColumnsLineUpForUtf8Names) {
  const std::vector<host::report::Row> rows{{"Sample\xE2\x84\xA2", "-", "", "", Status::SKIPPED, "x"},
                                            {"Samples!!", "-", "", "", Status::SKIPPED, "x"}};
  const std::string table = printed(rows, {});
  const std::size_t first = table.find('\n') + 1, second = table.find('\n', first) + 1;
  const std::string a = table.substr(first, table.find('\n', first) - first);
  const std::string b = table.substr(second, table.find('\n', second) - second);
  EXPECT_EQ(host::report::columns(a), host::report::columns(b)) << table;
  EXPECT_EQ(host::report::columns("\xFF" "ab"), 3u);  // a byte that is no UTF-8 is a column
}

// An archive's resource fork shows on its data fork's line; one without
// its data fork, or after another file, keeps a line of its own.
TEST(HostPlan, ResourceForksOfArchivesGoOnTheirDataForksLine) {
  const auto file = [](const char* name, std::uint64_t size) {
    host::list::Line l;
    l.text = name;
    l.size = size;
    return l;
  };
  // Line 0 is the archive before these: its files are not looked at.
  std::vector<host::list::Line> lines{file("A#505445", 10),    file("A#505445r", 20),  file("D/B#505445", 10),
                              file("D/B#505445r", 30),  file("D/B#505445R", 31), file("D/E#040000", 40),
                              file("D/F#505445r", 50)};
  host::list::fold_resource_forks(lines, 1);
  struct Want {
    const char* text;
    std::optional<std::uint64_t> resource;
  };
  const Want want[] = {{"A#505445", {}},       {"A#505445r", {}},  {"D/B#505445", 30},
                       {"D/B#505445R", {}},    {"D/E#040000", {}}, {"D/F#505445r", {}}};
  ASSERT_EQ(lines.size(), std::size(want));
  for (std::size_t k = 0; k < lines.size(); ++k) {
    EXPECT_EQ(lines[k].text, want[k].text) << k;
    EXPECT_EQ(lines[k].resource_size, want[k].resource) << k;
  }
}

// A disk record beside other records of an archive, as nulib2 names it:
// its folder is its name, without the suffix and with its own periods.
TEST(HostPlan, ADiskRecordsFolderIsItsName) {
  Scratch s;
  diskkit::Disk d;
  d.seedling(2, 1, "NOTE", 0x04, "a note\r");
  fs::create_directories(s.dir() / "in");
  write_file(s.dir() / "in/Prime.3#000118i", std::span<const std::uint8_t>(d.bytes));
  host::args::Convert o;
  o.output = "out";
  const Planned p = plan_of(s, {"in"}, o);
  ASSERT_EQ(p.tasks.size(), 1u);
  EXPECT_EQ(p.tasks[0].dest.path, "out/Prime.3/NOTE.txt");
}

TEST(HostPlan, SourceFilesConvertAsAppleText) {
  Scratch s;
  write_file(s.dir() / "HELLO.S#b00000", " LDA #$00\r RTS\r");
  const Planned p = plan_of(s, {"HELLO.S#b00000"});
  ASSERT_EQ(p.tasks.size(), 1u);
  EXPECT_EQ(p.rows[0].kind, "apple-text");
  EXPECT_EQ(p.rows[0].converter, "textout");
}

// A 2IMG file cut short: the files in the part still there convert, the
// image is reported as cut short.
TEST(HostPlan, ACutShort2ImgIsReadAsFarAsItGoes) {
  Scratch s;
  diskkit::Disk d;
  d.seedling(2, 1, "EARLY", 0x04, "still here\r");
  std::string img(64, '\0');
  img.replace(0, 8, "2IMGtest");
  const auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) img[at + k] = static_cast<char>(v >> (8 * k));
  };
  img[8] = 64, img[0x0A] = 1;
  put32(0x0C, 1);
  put32(0x14, diskkit::Disk::BLOCKS);
  put32(0x18, 64);
  put32(0x1C, diskkit::Disk::BLOCKS * 512);
  img.append(reinterpret_cast<const char*>(d.bytes.data()), 40 * 512);  // 40 of 280 blocks
  write_file(s.dir() / "cut.2mg", img);
  host::args::Convert o;
  o.output = "out";
  const Planned p = plan_of(s, {"cut.2mg"}, o);
  const auto* image = row_of(p, "cut.2mg");
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->status, hp::Do::FAIL);
  EXPECT_NE(image->message.find("cut short"), std::string::npos) << image->message;
  ASSERT_EQ(p.tasks.size(), 1u);
  EXPECT_EQ(p.tasks[0].input, "cut.2mg/EARLY");
}

TEST(HostProgram, ListShowsBothForksAndItsHeadings) {
  Scratch s;
  diskkit::Disk d;
  const std::uint16_t key = d.alloc(), data = d.alloc(), res = d.alloc();
  std::memcpy(d.block(data), "forked\r", 7);
  std::uint8_t* k = d.block(key);
  k[0] = 1, diskkit::Disk::put16(k + 1, data), diskkit::Disk::put16(k + 3, 1), diskkit::Disk::put24(k + 5, 7);
  k[0x100] = 1, diskkit::Disk::put16(k + 0x101, res), diskkit::Disk::put16(k + 0x103, 1),
  diskkit::Disk::put24(k + 0x105, 300);
  d.set_entry(d.entry(2, 1), 5, "FORKED", 0x04, key, 512);
  write_file(s.dir() / "f.po", std::span<const std::uint8_t>(d.bytes));
  std::string out;
  testkit::Ran r = kelvaro(s.dir(), {"list", "f.po"});
  out = r.out;
  EXPECT_EQ(r.code, 0);
  const std::size_t at = out.find("  FORKED ");
  ASSERT_NE(at, std::string::npos) << out;
  const std::string line = out.substr(at, out.find('\n', at) - at);
  EXPECT_NE(line.find(" 7  apple-text"), std::string::npos) << line;
  EXPECT_NE(line.find("(resource fork 300 bytes)"), std::string::npos) << line;
  EXPECT_NE(out.find("  file "), std::string::npos) << "column headings\n" << out;
  r = kelvaro(s.dir(), {"detect", "none.txt"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "none.txt: no such file\n");
}

TEST(HostReport, JsonHasNullForWhatIsMissingAndTotalsWhenQuiet) {
  const std::vector<host::report::Row> rows{{"a", "", "", "", Status::SKIPPED, "empty file"},
                                            {"b", "dos-text", "textin", "B#040000", Status::FAILED, "x"}};
  const std::string json = printed(rows, {true, true});
  EXPECT_EQ(json,
            "{\"input\":\"b\",\"kind\":\"dos-text\",\"converter\":\"textin\",\"output\":\"B#040000\",\"status\":"
            "\"failed\",\"message\":\"x\"}\n"
            "{\"totals\":{\"files\":2,\"converted\":0,\"failed\":1,\"skipped\":1}}\n");
  const std::string one = printed(std::span(rows).first(1), {true, false});
  EXPECT_NE(one.find("\"kind\":null,\"converter\":null,\"output\":null"), std::string::npos) << one;
}

// A text file of the Apple side whose lines already end in CR LF is DOS
// text, copied; textout gives no CR that has its LF another.
TEST(HostProgram, AppleTextWithDosLineEndsIsCopied) {
  Scratch s;
  struct Case {
    std::string in, converter, out, message = "converted";
  };
  const std::string zeros(15259, '\0');
  const std::vector<Case> cases = {
      {"one\r\ntwo\r\n", "copy", "one\r\ntwo\r\n", "already DOS text: copied with its line ends"},
      {zeros, "copy", zeros, "binary data typed as text (mostly NULs and control codes): copied unchanged"},
      {"one\rtwo\r", "textout", "one\r\ntwo\r\n"},
      {"one\r\ntwo\r", "textout", "one\r\ntwo\r\n"},    // a CR alone: Apple text
      {"\xC1\xC2\r\n", "textout", "AB\r\n"},              // high bits: Apple text
  };
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(k);
    const std::string name = "N" + std::to_string(k) + "#040000";
    write_file(s.dir() / name, c.in);
    std::string out;
    const testkit::Ran r = kelvaro(s.dir(), {"convert", "--json", "-o", "out", name});
    out = r.out;
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(out.find("\"converter\":\"" + c.converter + "\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"status\":\"converted\""), std::string::npos) << out;
    if (c.converter == "copy") {
      EXPECT_NE(out.find("\"message\":\"" + c.message + "\""), std::string::npos) << out;
    }
    EXPECT_EQ(read_file(s.dir() / "out" / ("N" + std::to_string(k) + ".txt")), c.out);
  }
}

// Text in every charset the folding reads reaches textin, not "binary data".
TEST(HostProgram, DosTextOfEachCharsetIsConverted) {
  Scratch s;
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"Caf\x82 au lait\r\nMore text\r\n", "Cafe au lait\rMore text\r"},
      {"Zu\xCC\x88rich\n", "Zurich\r"},
      {"\xE2\x82\xACuro", "?uro"},
      {"\xEF\xBB\xBFStra\xC3\x9F" "e\n", "Strasse\r"},
      {"jumpe\xE4 ove\xF2 the lazy do\xE7.\x8D\x0A", "jumped over the lazy dog.\r"},
      {"line one\nline two\n", "line one\rline two\r"},
  };
  for (std::size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(k);
    const std::string name = "d" + std::to_string(k) + ".txt";
    write_file(s.dir() / name, cases[k].in);
    const testkit::Ran r = kelvaro(s.dir(), {"convert", "--json", "-o", "out", name});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("\"converter\":\"textin\""), std::string::npos) << r.out;
    EXPECT_EQ(read_file(s.dir() / "out" / ("D" + std::to_string(k) + "#040000")), cases[k].out);
  }
}

// A record of an archive without a type (as nulib2 adds a Linux file) is
// read by its content: its LF lines become the Apple's CR lines. Onto a
// disk it is copied.
TEST(HostProgram, TypelessArchiveRecordKeepsItsLines) {
  if (!testkit::have_tool("nulib2")) GTEST_SKIP() << "nulib2 is not installed";
  Scratch s;
  write_file(s.dir() / "notes.txt", "line one\nline two\n");
  ASSERT_EQ(testkit::exec({{"nulib2", "-a", "a.shk", "notes.txt"}, s.dir()}).code, 0);
  const testkit::Ran r = kelvaro(s.dir(), {"convert", "--json", "-o", "out", "a.shk"});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("\"input\":\"a.shk/notes.txt#000000\",\"kind\":\"dos-text\",\"converter\":\"textin\""),
            std::string::npos)
      << r.out;
  EXPECT_EQ(read_file(s.dir() / "out" / "a" / "NOTES#040000"), "line one\rline two\r");
  // Onto a disk the files of an archive go as they are, with their types:
  // this one with none, its bytes whole.
  const testkit::Ran d = kelvaro(s.dir(), {"convert", "--json", "-o", "d.po", "a.shk"});
  EXPECT_EQ(d.code, 0) << d.out;
  EXPECT_NE(d.out.find("\"converter\":\"copy\",\"output\":\"d.po/A/NOTES#000000\""), std::string::npos) << d.out;
  const testkit::Ran l = kelvaro(s.dir(), {"list", "d.po"});
  EXPECT_NE(l.out.find("A/NOTES                                  NON $00  $0000         18"), std::string::npos) << l.out;
}

// The name a converter is given for a file: its own where it can take it.
TEST(HostJob, NamesTheConverterIsGiven) {
  struct Case {
    std::string name, given;
  };
  const std::string a60(60, 'a'), e = "\xC3\xA9";  // e: an accented letter in UTF-8
  const std::vector<Case> cases = {
      {"LETTER.TXT", "LETTER.TXT"},
      {a60 + ".txt", a60 + ".txt"},                                      // 64: fits
      {a60 + "b.txt", a60.substr(0, 57) + "aab.txt"},                    // 65: cut in the middle
      {a60 + "RANDOM#040800", a60.substr(0, 57) + "#040800"},            // the suffix kept
      {std::string(56, 'a') + e + "x" + e + "yyyyyy", std::string(56, 'a') + "yyyyyy"},  // no character cut
      {"P", "input"},
      {"it's", "input"},
      {std::string("a\tb"), "input"},
  };
  for (const Case& c : cases) EXPECT_EQ(host::job::fitting_name(c.name, "input"), c.given) << c.name;
}

// The converter sees each file of an image under the file's own name: the
// log names it, a name that differs from the output's only in case is kept
// (in a form the converter tells apart), and a text file of padded records
// carries its record length, so that textout drops the padding; a source
// file whose aux type is no record length keeps its lines whole.
TEST(HostProgram, ConvertersSeeTheFilesOwnNames) {
  Scratch s;
  diskkit::Disk d;
  const std::string records = std::string("AB") + std::string(14, '\0') + "CD" + std::string(14, '\0');
  d.seedling(2, 1, "REC", 0x04, records, 0x0010);
  d.seedling(2, 2, "PROG.S", 0x04, " LDA #1\r RTS\r", 0x0004);
  d.seedling(2, 3, "CALL.HELLO.TXT", 0x04, "HI\r");
  d.seedling(2, 4, "notes.txt", 0x04, "lower\r");
  write_file(s.dir() / "d.po", std::span<const std::uint8_t>(d.bytes));
  std::string out;
  const testkit::Ran run = kelvaro(s.dir(), {"convert", "-o", "out", "--log", "logs", "d.po"});
  out = run.out;
  ASSERT_EQ(run.code, 0) << out;
  struct Case {
    const char* output;
    std::string text;
    const char* log_names;
  };
  const Case cases[] = {
      {"REC.txt", "AB\r\nCD\r\n", "Input file REC#040010; Output file REC.TXT"},
      {"PROG.S.txt", " LDA #1\r\n RTS\r\n", "Input file PROG.S; Output file PROG.S.TXT"},
      {"CALL.HELLO.txt", "HI\r\n", "Input file ./CALL.HELLO.TXT; Output file CALL.HELLO.TXT"},
      {"notes.txt", "lower\r\n", "Input file IN/NOTES.TXT; Output file NOTES.TXT"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_file(s.dir() / "out/d" / c.output), c.text) << c.output;
    const std::string log = read_file(s.dir() / "logs/d" / (std::string(c.output) + ".log"));
    EXPECT_NE(log.find(c.log_names), std::string::npos) << c.output << "\n" << log;
  }
}

// A file whose records end before their end marker converts as far as it
// goes and is reported as partial; it never replaces an output that is there.
TEST(HostProgram, FilesCutShortAreReportedAsPartial) {
  const auto wp = testkit::samples_dir("appleworks-wp");
  const auto lotus = testkit::samples_dir("lotus");
  if (!wp || !lotus) GTEST_SKIP() << "../shared/samples is absent";
  struct Case {
    fs::path sample;
    const char* name;    // the cut file
    const char* output;  // its output
    std::size_t past;    // its records reach past this byte
  };
  const std::vector<Case> cases = {
      {*wp / "APPLEWORKS.TEST#1aee7b", "CUT#1a0000", "out/CUT.wpd", 0},
      {testkit::sample_files(*lotus).front(), "cut.wk1", "out/CUT#1b00e0", 0},
      // Cut past the first 64 KiB, which detection reads.
      {*lotus / "PEYNEVAL.WK1", "big.wk1", "out/BIG#1b00e0", 65536},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string tool = c.output[std::strlen(c.output) - 1] == 'd' ? "wordsout" : "sheetin";
    if (!testkit::file_exists(testkit::bin_dir() / tool)) continue;
    Scratch s;
    const std::string whole = read_file(c.sample);
    write_file(s.dir() / c.name, whole.substr(0, whole.size() * 2 / 3));
    std::string out;
    const auto convert = [&](std::vector<std::string> args) {
      const testkit::Ran r = kelvaro(s.dir(), args);
      out = r.out;
      return r.code;
    };
    EXPECT_EQ(convert({"convert", "--json", "-o", "out", c.name}), 1) << out;
    const std::size_t at = out.find("partial: cut short at byte ");
    ASSERT_NE(at, std::string::npos) << out;
    const unsigned long n = std::stoul(out.substr(at + 27));
    EXPECT_GT(n, c.past);
    EXPECT_LE(n, whole.size() * 2 / 3);
    EXPECT_TRUE(fs::exists(s.dir() / c.output)) << "converted as far as it goes";
    write_file(s.dir() / c.output, "keep me");
    EXPECT_EQ(convert({"convert", "--json", "-o", "out", "--overwrite", c.name}), 1) << out;
    EXPECT_EQ(read_file(s.dir() / c.output), "keep me");
    // The whole file is no partial one.
    write_file(s.dir() / c.name, whole);
    EXPECT_EQ(convert({"convert", "--json", "-o", "out", "--overwrite", c.name}), 0) << out;
    EXPECT_EQ(out.find("partial"), std::string::npos) << out;
  }
}

// A converter's log names the files it converted, not its private names.
TEST(HostProgram, LogsOfConvertNameTheRealFiles) {
  Scratch s;
  write_file(s.dir() / "LETTER#040000", "text\r");
  ASSERT_EQ(kelvaro(s.dir(), {"convert", "-o", "out", "--log", "logs", "LETTER#040000"}).code, 0);
  const std::string log = read_file(s.dir() / "logs/LETTER.txt.log");
  EXPECT_NE(log.find("Input file LETTER#040000; Output file LETTER.TXT"), std::string::npos) << log;
}

// ---- What killed runs leave ---------------------------------------------------------

// The id of a process that has ended.
long gone_pid() {
  testkit::Child c({{"true"}});
  const long pid = c.pid();
  c.wait();
  return pid;
}

// The private folders of runs that are gone are removed by the next run;
// those of live runs, and links, are left.
TEST(HostWorkdir, FoldersOfRunsThatAreGoneAreSwept) {
  Scratch s;
  const fs::path tmp = s.dir() / "tmp";
  const TempDirSet set(tmp);
  const std::string dead = "kelvaro-" + std::to_string(gone_pid()) + "-abcDEF";
  const std::string live = "kelvaro-" + std::to_string(getppid()) + "-abcDEF";
  for (const std::string& n : {dead, live}) {
    fs::create_directories(tmp / n);
    write_file(tmp / n / "left", "x");
  }
  fs::create_directories(s.dir() / "victim");
  write_file(s.dir() / "victim" / "keep", "x");
  fs::create_directory_symlink(s.dir() / "victim", tmp / ("kelvaro-" + std::to_string(gone_pid()) + "-linked"));
  write_file(tmp / "kelvaro-1-notours", "a file");
  {
    host::Workdir w;
    ASSERT_TRUE(w.fresh("j"));
    EXPECT_FALSE(fs::exists(tmp / dead));
    EXPECT_TRUE(fs::exists(tmp / live / "left"));
    EXPECT_TRUE(fs::exists(s.dir() / "victim" / "keep"));
    EXPECT_TRUE(fs::exists(tmp / "kelvaro-1-notours"));
  }
  long pid = 0;
  EXPECT_TRUE(host::Workdir::is_private_name(dead, pid));
  EXPECT_FALSE(host::Workdir::is_private_name("kelvaro-12-abc", pid));
  EXPECT_FALSE(host::Workdir::is_private_name("kelvaro-x2-abcdef", pid));
}

// A killed image or archive write leaves its temporary beside the target:
// the next write there removes it, not one of a live run.
TEST(HostProgram, TemporariesOfKilledImageWritesAreSwept) {
  Scratch s;
  write_file(s.dir() / "a.txt", "a\r\n");
  std::vector<std::string> targets{"d.po"};
  if (testkit::have_tool("nulib2")) targets.push_back("d.shk");
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    const std::string dead = ".kelvaro-" + std::to_string(gone_pid()) + "-0123abcd.part";
    const std::string live = ".kelvaro-" + std::to_string(getppid()) + "-0123abcd.part";
    write_file(s.dir() / dead, std::string(4096, 'x'));
    write_file(s.dir() / live, "x");
    const testkit::Ran r = kelvaro(s.dir(), {"convert", "-o", target, "a.txt"}, testkit::Command::Err::MERGE);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_FALSE(fs::exists(s.dir() / dead));
    EXPECT_TRUE(fs::exists(s.dir() / live));
    fs::remove(s.dir() / live);
  }
}

// A report piped into a program that stops reading ends the report, not
// the run: every conversion is done and the private folder removed.
TEST(HostProgram, AClosedReportPipeLeavesNothingBehind) {
  Scratch s;
  fs::create_directories(s.dir() / "in");
  for (int k = 0; k < 200; ++k) write_file(s.dir() / "in" / ("N" + std::to_string(k) + "#040000"), "x\r");
  testkit::Command c{{(testkit::bin_dir() / "kelvaro").string(), "convert", "--json", "-j", "2", "-o", "out", "in"},
                     s.dir(),
                     {"TMPDIR=" + s.path("tmp")}};
  fs::create_directories(s.dir() / "tmp");
  c.closed_output = true;
  const testkit::Ran r = testkit::exec(c);
  EXPECT_EQ(r.code, 0) << "not ended by SIGPIPE (141)";
  EXPECT_TRUE(fs::is_empty(s.dir() / "tmp"));
  EXPECT_EQ(read_file(s.dir() / "out" / "N199.txt"), "x\r\n");
}

// ---- Long paths ------------------------------------------------------------------

// The converters keep 64 characters of a name; a person's paths are longer.
TEST(HostProgram, AnyPathWorksForTheSingleRun) {
  Scratch s;
  const fs::path deep = s.dir() / std::string(70, 'd') / "and-a-folder-with-a-long-name-too";
  fs::create_directories(deep);
  write_file(deep / "in.txt", "A\r\n");
  const std::string in = (deep / "in.txt").string(), out = (deep / "OUT.APL").string();
  ASSERT_GT(in.size(), 64u);
  EXPECT_EQ(kelvaro({}, {"textin", in, out, "--log", (deep / "x.log").string()}).code, 0);
  EXPECT_EQ(read_file(out), "A\r");
  EXPECT_NE(read_file(deep / "x.log").find("Input file IN.TXT; Output file OUT.APL"), std::string::npos)
      << read_file(deep / "x.log");
  EXPECT_FALSE(has_name_starting(deep, ".kelvaro-")) << "the private folder is gone";
}

}  // namespace
}  // namespace kelvaro
