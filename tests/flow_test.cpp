// The way of a convert run: options, plan, the run of each task, the sink's
// verdict, the report; and what a hostile user or a mistaken one does to
// it between those steps.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/identity.hpp"
#include "host/args.hpp"
#include "host/commands.hpp"
#include "host/disk_sink.hpp"
#include "host/job.hpp"
#include "host/limits.hpp"
#include "host/place.hpp"
#include "host/plan.hpp"
#include "host/prodos.hpp"
#include "host/run.hpp"
#include "host/spawn.hpp"
#include "host/sys.hpp"
#include "host/workdir.hpp"
#include "tests/diskkit.hpp"
#include "tests/testkit.hpp"

namespace kelvaro {
namespace {

namespace fs = std::filesystem;
namespace hp = host::plan;
namespace pd = host::prodos;
using testkit::read_file;
using testkit::Scratch;
using testkit::write_file;

bool built(const char* program) { return testkit::file_exists(testkit::bin_dir() / program); }

struct Ran {
  int code = -1;
  std::string out, err;
};

// kelvaro started without a shell, in `dir`, its streams kept.
Ran kelvaro(const fs::path& dir, std::vector<std::string> args) {
  args.insert(args.begin(), (testkit::bin_dir() / "kelvaro").string());
  std::vector<char*> argv = host::spawn::argv_of(args);
  const std::string out = (dir / ".out").string(), err = (dir / ".err").string();
  host::spawn::Start s;
  s.program = args[0].c_str();
  s.argv = argv.data();
  s.folder = dir.c_str();
  s.stdout_file = out.c_str();
  s.stderr_file = err.c_str();
  s.null_stdin = true;
  int error = 0;
  Ran r;
  const pid_t pid = host::spawn::start(s, error);
  if (pid < 0) return r;
  const host::spawn::Ended e = host::spawn::wait(pid, 120);
  r.code = e.signalled || e.timed_out ? -1 : e.exit_code;
  r.out = read_file(out);
  r.err = read_file(err);
  fs::remove(out);
  fs::remove(err);
  return r;
}

std::map<std::string, std::string> files_on(const fs::path& image) {
  std::map<std::string, std::string> out;
  const std::string bytes = read_file(image);
  const auto o = pd::Volume::open(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), image.extension().string());
  EXPECT_TRUE(o.volume) << o.why;
  if (!o.volume) return out;
  for (const pd::Entry& e : o.volume->entries()) {
    if (e.directory) continue;
    std::string why;
    const auto data = o.volume->read(e, why);
    out[e.path] = data ? std::string(data->begin(), data->end()) : "<" + why + ">";
  }
  return out;
}

// The plan of these inputs, made in-process in the scratch folder.
std::vector<hp::Task> plan_of(const Scratch& s, const std::vector<std::string>& inputs, host::args::Convert o,
                              host::Workdir& work) {
  const fs::path here = fs::current_path();
  fs::current_path(s.dir());
  hp::Planner p(o, work);
  for (const std::string& in : inputs) p.input(in);
  p.finish();
  fs::current_path(here);
  return p.tasks;
}

const hp::Task* task_of(const std::vector<hp::Task>& tasks, const std::string& input) {
  for (const hp::Task& t : tasks)
    if (t.input == input) return &t;
  return nullptr;
}

int parsed(std::vector<std::string> words, host::args::Convert& o) {
  words.insert(words.begin(), "convert");
  std::vector<char*> argv = host::spawn::argv_of(words);
  return host::args::parse_convert(static_cast<int>(words.size()), argv.data(), o);
}

// A Lotus worksheet of `cells` integer cells, with or without its EOF.
std::string worksheet(int cells, bool whole) {
  std::string w = testkit::bytes({0x00, 0x00, 0x02, 0x00, 0x04, 0x04});  // BOF, WK1
  for (int k = 0; k < cells; ++k)
    w += testkit::bytes({0x0D, 0x00, 0x07, 0x00, 0xFF, 0x00, 0x00, k, 0x00, k + 1, 0x00});
  if (whole) w += testkit::bytes({0x01, 0x00, 0x00, 0x00});
  return w;
}

// ---- Options: one type, told wrong before any work -------------------------------

TEST(FlowArgs, ShortOptionsTakeTheirValueJoinedOrApart) {
  struct Case {
    std::vector<std::string> words;
    unsigned jobs;
    const char* output;
  };
  const Case cases[] = {
      {{"-j4", "a"}, 4, ""},
      {{"-j=4", "a"}, 4, ""},
      {{"-j", "4", "a"}, 4, ""},
      {{"--jobs=3", "a"}, 3, ""},
      {{"-oout", "a"}, 0, "out"},
  };
  for (const Case& c : cases) {
    host::args::Convert o;
    EXPECT_EQ(parsed(c.words, o), 0) << c.words[0];
    EXPECT_EQ(o.jobs, c.jobs) << c.words[0];
    EXPECT_EQ(o.output.value_or(""), c.output) << c.words[0];
  }
  host::args::Convert o;
  EXPECT_EQ(parsed({"-j0", "a"}, o), 2);
}

TEST(FlowArgs, WhatCannotWorkIsAUsageErrorBeforeAnyWork) {
  Scratch s;
  const fs::path here = fs::current_path();
  fs::current_path(s.dir());
  const std::vector<std::vector<std::string>> wrong = {
      {"--size", "800k", "-o", "x.do", "a.txt"},  // a DOS-order image holds 140K
      {"--size", "1600", "-o", "x.dsk", "a.txt"},
      {"--log", "X.po", "-o", "X.po", "a.txt"},    // the logs would go onto the disk
      {"--log", "./X.po", "-o", "X.po", "a.txt"},  // in any spelling
      {"--log", "X.po/logs", "-o", "X.po", "a.txt"},  // a folder of the image's name
      {"--log", "./X.po/a/b", "-o", "X.po", "a.txt"},
  };
  for (const auto& w : wrong) {
    host::args::Convert o;
    EXPECT_EQ(parsed(w, o), 2) << w[1] << " " << w[3];
  }
  host::args::Convert ok;
  EXPECT_EQ(parsed({"--size", "140k", "-o", "x.do", "a.txt"}, ok), 0);
  EXPECT_EQ(parsed({"--log", "logs", "-o", "X.po", "a.txt"}, ok), 0);
  fs::current_path(here);
}

// ---- The plan ---------------------------------------------------------------------

// The output image given as an input, or inside an input folder, is not
// read: it would go onto itself a folder deeper each run.
TEST(FlowPlan, TheRunsOwnOutputIsNeverOneOfItsInputs) {
  Scratch s;
  diskkit::Disk d;
  d.seedling(2, 1, "ONE", 0x04, "one\r");
  fs::create_directories(s.dir() / "in");
  write_file(s.dir() / "in/disk.po", std::span<const std::uint8_t>(d.bytes));
  write_file(s.dir() / "in/two.txt", "two\r\n");
  for (const std::vector<std::string>& inputs : {std::vector<std::string>{"in"}, {"in/disk.po", "in/two.txt"}}) {
    host::Workdir work;
    host::args::Convert o;
    o.output = "in/disk.po";
    o.onto = host::inputs::Disk::IMAGE;
    const auto tasks = plan_of(s, inputs, o, work);
    const hp::Task* own = task_of(tasks, "in/disk.po");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->what, hp::Do::SKIP) << own->why;
    EXPECT_EQ(task_of(tasks, "in/disk.po/ONE"), nullptr) << "the output image was read";
    ASSERT_NE(task_of(tasks, "in/two.txt"), nullptr);
    EXPECT_EQ(task_of(tasks, "in/two.txt")->what, hp::Do::RUN);
  }
}

// A sparse image says 32 MB and takes a few blocks: what it may make is
// bounded by the disk space it takes.
TEST(FlowPlan, AFileOnDiskMakesNoMoreThanItsDiskSpaceAllows) {
  Scratch s;
  diskkit::Disk d;
  d.bomb(10);
  write_file(s.dir() / "sparse.po", std::span<const std::uint8_t>(d.bytes));
  fs::resize_file(s.dir() / "sparse.po", 32u << 20);  // the rest a hole
  struct stat st{};
  ASSERT_EQ(::stat((s.dir() / "sparse.po").c_str(), &st), 0);
  const std::uint64_t allocated = static_cast<std::uint64_t>(st.st_blocks) * 512;
  if (allocated >= (4u << 20)) GTEST_SKIP() << "this file system keeps no holes";
  host::Workdir work;
  host::args::Convert o;
  o.output = "out";
  const auto tasks = plan_of(s, {"sparse.po"}, o, work);
  std::uint64_t taken = 0;
  for (const hp::Task& t : tasks)
    if (t.what == hp::Do::RUN) taken += fs::file_size(t.source.path);
  EXPECT_GT(taken, 0u) << "the files within the bound are converted";
  EXPECT_LE(taken, host::expansion_limit(allocated));
}

// A folder given is one input: its images share one budget, from the disk
// space they take together, and an archive met once it is spent is not
// taken out (nulib2's own limit would start again).
TEST(FlowPlan, AFoldersFilesShareOneBudget) {
  Scratch s;
  diskkit::Disk d;
  d.bomb(10);
  fs::create_directories(s.dir() / "in");
  std::uint64_t allocated = 0;
  for (int k = 1; k <= 6; ++k) {
    const fs::path p = s.dir() / "in" / ("bomb" + std::to_string(k) + ".po");
    write_file(p, std::span<const std::uint8_t>(d.bytes));
    fs::resize_file(p, 32u << 20);  // the rest a hole
    struct stat st{};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    allocated += static_cast<std::uint64_t>(st.st_blocks) * 512;
  }
  if (allocated >= (4u << 20)) GTEST_SKIP() << "this file system keeps no holes";
  host::Workdir work;
  host::args::Convert o;
  o.output = "out";
  const auto taken_by = [&](const std::vector<hp::Task>& tasks) {
    std::uint64_t taken = 0;
    for (const hp::Task& t : tasks)
      if (t.what == hp::Do::RUN) taken += fs::file_size(t.source.path);
    return taken;
  };
  const std::uint64_t taken = taken_by(plan_of(s, {"in"}, o, work));
  EXPECT_GT(taken, 0u) << "the files within the bound are converted";
  EXPECT_LE(taken, host::expansion_limit(allocated));
  // Four files of the most a file holds and one of 4 bytes spend 64 MB to
  // the byte; the archive after them, in name order, is not taken out.
  diskkit::Disk exact;
  exact.bomb(4);
  exact.seedling(2, 5, "TAIL", 0x04, "abc\r");
  fs::create_directories(s.dir() / "spent");
  write_file(s.dir() / "spent/a.po", std::span<const std::uint8_t>(exact.bytes));
  write_file(s.dir() / "spent/z.shk", "NuFile");
  const auto tasks = plan_of(s, {"spent"}, o, work);
  ASSERT_EQ(taken_by(tasks), host::expansion_limit(0));
  const hp::Task* arc = task_of(tasks, "spent/z.shk");
  ASSERT_NE(arc, nullptr);
  EXPECT_EQ(arc->what, hp::Do::FAIL);
  EXPECT_NE(arc->why.find("passes the bytes it may make"), std::string::npos) << arc->why;
}

// ---- Inputs opened once -----------------------------------------------------------

// Between the plan and the conversion an input becomes a link to a secret,
// another file or a FIFO: nothing of it is read, and nothing waits.
TEST(FlowOpen, AnInputSwappedAfterThePlanIsNotRead) {
  if (!built("textin")) GTEST_SKIP() << "textin not built";
  enum class Swap { LINK, OTHER_FILE, FIFO, FOLDER };
  for (const Swap swap : {Swap::LINK, Swap::OTHER_FILE, Swap::FIFO, Swap::FOLDER}) {
    SCOPED_TRACE(static_cast<int>(swap));
    Scratch s;
    fs::create_directories(s.dir() / "in/sub");
    fs::create_directories(s.dir() / "victim");
    write_file(s.dir() / "in/sub/a.txt", "planned\r\n");
    write_file(s.dir() / "secret", "SECRET\r\n");
    write_file(s.dir() / "victim/a.txt", "SECRET\r\n");
    host::Workdir work;
    host::args::Convert o;
    o.output = (s.dir() / "out").string();
    const auto tasks = plan_of(s, {(s.dir() / "in").string()}, o, work);
    ASSERT_EQ(tasks.size(), 1u);
    ASSERT_EQ(tasks[0].what, hp::Do::RUN);
    // Moved away, not removed: another file put there is another file.
    const fs::path at = s.dir() / "in/sub/a.txt";
    if (swap == Swap::FOLDER) {
      fs::rename(s.dir() / "in/sub", s.dir() / "moved");
      fs::create_directory_symlink(s.dir() / "victim", s.dir() / "in/sub");
    } else {
      fs::rename(at, s.dir() / "moved");
    }
    if (swap == Swap::LINK) fs::create_symlink(s.dir() / "secret", at);
    if (swap == Swap::OTHER_FILE) fs::copy_file(s.dir() / "secret", at);
    if (swap == Swap::FIFO) {
      ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
    }
    host::job::Job j;
    j.program = tasks[0].program;
    j.input = tasks[0].source;
    j.in_name = "a.txt";
    j.out_name = "A#040000";
    j.dest = tasks[0].dest;
    fs::create_directories(s.dir() / "job");
    host::place::FolderSink sink;
    const auto started = std::chrono::steady_clock::now();
    const host::job::Result r = host::job::convert(j, (s.dir() / "job").string(), host::run::run_program, sink);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(r.ran, host::job::Ran::CHANGED) << r.detail;
    EXPECT_FALSE(r.placed.has_value());
    EXPECT_FALSE(fs::exists(s.dir() / "out")) << "something was written";
  }
}

// An image or archive swapped for a link to another after the walk: not
// read, neither its catalog nor its files.
TEST(FlowOpen, AContainerSwappedForALinkIsNotRead) {
  Scratch s;
  diskkit::Disk mine, secret;
  mine.seedling(2, 1, "ONE", 0x04, "one\r");
  secret.seedling(2, 1, "SECRET", 0x04, "secret\r");
  write_file(s.dir() / "a.po", std::span<const std::uint8_t>(mine.bytes));
  write_file(s.dir() / "secret.po", std::span<const std::uint8_t>(secret.bytes));
  const hp::Source src = hp::private_source((s.dir() / "a.po").string());
  std::string why;
  ASSERT_TRUE(host::inputs::open_image(src, why).volume) << why;
  fs::rename(s.dir() / "a.po", s.dir() / "moved.po");
  fs::create_symlink(s.dir() / "secret.po", s.dir() / "a.po");
  EXPECT_FALSE(host::inputs::open_image(src, why).volume);
  EXPECT_EQ(why, "not the file planned: a link was put in its place");
  EXPECT_EQ(host::inputs::copy_source(src, (s.dir() / "copy").string()), -ELOOP);
  EXPECT_FALSE(fs::exists(s.dir() / "copy"));
}

// A folder of an input tree swapped for a link after its parent was read:
// the walk lists only the folder the parent showed, never the one the link
// leads to.
TEST(FlowOpen, AFolderSwappedForALinkIsNotListed) {
  Scratch s;
  fs::create_directories(s.dir() / "in/sub");
  fs::create_directories(s.dir() / "secret");
  write_file(s.dir() / "in/sub/a.txt", "one\r\n");
  write_file(s.dir() / "secret/s.txt", "secret\r\n");
  const std::string sub = (s.dir() / "in/sub").string();
  host::sys::Info shown;
  ASSERT_EQ(host::sys::info(sub.c_str(), shown, false), 0);
  std::vector<host::sys::Named> entries;
  ASSERT_EQ(host::sys::list_folder(sub.c_str(), entries, &shown), 0);
  ASSERT_EQ(entries.size(), 1u);
  fs::rename(s.dir() / "in/sub", s.dir() / "in/moved");
  fs::create_symlink(s.dir() / "secret", s.dir() / "in/sub");
  entries.clear();
  EXPECT_EQ(host::sys::list_folder(sub.c_str(), entries, &shown), -ESTALE);
  EXPECT_TRUE(entries.empty()) << entries[0].name;
}

// A tree with a file in each of its folders, a link to a folder outside
// it (one with a file of its own) and a link to that file.
void make_linked_tree(const fs::path& at) {
  fs::create_directories(at / "tree/sub");
  fs::create_directories(at / "outside");
  write_file(at / "tree/a.txt", "one");
  write_file(at / "tree/sub/b.txt", "two");
  write_file(at / "outside/keep.txt", "keep");
  fs::create_directory_symlink(at / "outside", at / "tree/sub/to_folder");
  fs::create_symlink(at / "outside/keep.txt", at / "tree/to_file");
}

// A tree removed takes its links, never what they lead to; a link removed
// as the tree is only the link.
TEST(FlowOpen, RemovingATreeNeverFollowsItsLinks) {
  Scratch s;
  make_linked_tree(s.dir());
  fs::create_directory_symlink(s.dir() / "outside", s.dir() / "link");
  EXPECT_EQ(host::sys::remove_tree((s.dir() / "tree").c_str()), 0);
  EXPECT_EQ(host::sys::remove_tree((s.dir() / "link").c_str()), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(s.dir() / "tree")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(s.dir() / "link")));
  EXPECT_TRUE(fs::exists(s.dir() / "outside/keep.txt"));
  EXPECT_EQ(host::sys::remove_tree((s.dir() / "gone").c_str()), -ENOENT);
}

// A walk lists each link as a link and never what it leads to.
TEST(FlowOpen, AWalkOfAFolderNeverFollowsItsLinks) {
  Scratch s;
  make_linked_tree(s.dir());
  std::vector<host::sys::Named> found;
  ASSERT_EQ(host::sys::walk_folder((s.dir() / "tree").c_str(), found), 0);
  std::map<std::string, host::sys::Kind> kinds;
  for (const host::sys::Named& n : found) kinds[n.name] = n.info.kind;
  using K = host::sys::Kind;
  const std::map<std::string, K> want{{"a.txt", K::FILE}, {"sub", K::FOLDER}, {"sub/b.txt", K::FILE},
                                      {"sub/to_folder", K::LINK}, {"to_file", K::LINK}};
  EXPECT_EQ(kinds, want);
}

// The converter is handed the file the host opened: its descriptor, not
// its path again.
TEST(FlowOpen, TheConverterReadsTheFileTheHostOpened) {
  if (!built("textin")) GTEST_SKIP() << "textin not built";
  Scratch s;
  write_file(s.dir() / "a.txt", "line one\r\n");
  host::job::Job j;
  j.program = &fw::identity(fw::ProgramId::TEXTIN);
  j.input = hp::private_source((s.dir() / "a.txt").string());
  j.in_name = "a.txt";
  j.out_name = "A#040000";
  j.dest = {s.dir().string(), (s.dir() / "A#040000").string()};
  fs::create_directories(s.dir() / "job");
  host::place::FolderSink sink;
  const host::job::Result r = host::job::convert(j, (s.dir() / "job").string(), host::run::run_program, sink);
  ASSERT_EQ(r.ran, host::job::Ran::DONE) << r.detail;
  ASSERT_TRUE(r.placed && r.placed->ok());
  EXPECT_EQ(read_file(s.dir() / "A#040000"), "line one\r");
  EXPECT_EQ(fs::read_symlink(s.dir() / "job/a.txt"), host::run::HANDED_INPUT);
}

// ---- Time limits ------------------------------------------------------------------

host::run::Request captured;
host::run::Outcome capture(const host::run::Request& r) {
  captured = r;
  return {};
}

TEST(FlowRun, EveryConverterHasATimeLimitForItsInputsSize) {
  EXPECT_GT(host::run::time_limit(0), 0u);
  EXPECT_GT(host::run::time_limit(16u << 20), host::run::time_limit(1024));
  EXPECT_LE(host::run::time_limit(~std::uint64_t{0}), 3600u);
  Scratch s;
  write_file(s.dir() / "big.txt", std::string(3u << 20, 'x'));
  host::job::Job j;
  j.program = &fw::identity(fw::ProgramId::TEXTIN);
  j.input = hp::private_source((s.dir() / "big.txt").string());
  j.in_name = "big.txt";
  j.out_name = "BIG#040000";
  j.dest = {s.dir().string(), (s.dir() / "BIG#040000").string()};
  fs::create_directories(s.dir() / "job");
  host::place::FolderSink sink;
  host::job::convert(j, (s.dir() / "job").string(), capture, sink);
  EXPECT_EQ(captured.seconds, host::run::time_limit(3u << 20));
}

// A converter held at a FIFO ends at its limit, not when the FIFO is fed.
TEST(FlowRun, AConverterThatHangsIsStoppedAtItsLimit) {
  if (!built("textin")) GTEST_SKIP() << "textin not built";
  Scratch s;
  const std::string fifo = (s.dir() / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Fed and closed after six seconds, so that a run without its limit ends too.
  std::thread feeder([&] {
    std::this_thread::sleep_for(std::chrono::seconds(6));
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  });
  host::run::Request req;
  req.program = &fw::identity(fw::ProgramId::TEXTIN);
  req.args = {"pipe", "OUT"};
  req.folder = s.dir().string();
  req.seconds = 1;
  const auto started = std::chrono::steady_clock::now();
  const host::run::Outcome o = host::run::run_program(req);
  const auto took = std::chrono::steady_clock::now() - started;
  feeder.join();
  EXPECT_TRUE(o.timed_out);
  EXPECT_TRUE(o.failed());
  EXPECT_LT(took, std::chrono::seconds(5));
}

// The processes whose folder is `dir`, and that are not zombies.
std::vector<pid_t> running_in(const fs::path& dir) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (fs::read_symlink(e.path() / "cwd", ec) != dir || ec) continue;
    const std::string stat = read_file(e.path() / "stat");
    const std::size_t paren = stat.rfind(')');
    if (paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z') continue;
    found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return found;
}

// A host killed outright takes its converters with it: one held at a FIFO
// does not outlive it.
TEST(FlowRun, AConverterEndsWithItsHost) {
  if (!built("textin")) GTEST_SKIP() << "textin not built";
  Scratch s;
  const fs::path dir = fs::canonical(s.dir());
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  const pid_t host = ::fork();
  ASSERT_GE(host, 0);
  if (host == 0) {
    host::run::Request req;
    req.program = &fw::identity(fw::ProgramId::TEXTIN);
    req.args = {"pipe", "OUT"};
    req.folder = dir.string();
    host::run::run_program(req);
    std::_Exit(0);
  }
  std::vector<pid_t> converters;
  for (int k = 0; k < 100 && converters.empty(); ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    converters = running_in(dir);
  }
  ASSERT_FALSE(converters.empty()) << "the converter did not start";
  ::kill(host, SIGKILL);
  ::waitpid(host, nullptr, 0);
  for (int k = 0; k < 60 && !running_in(dir).empty(); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::vector<pid_t> left = running_in(dir);
  for (const pid_t p : left) ::kill(p, SIGKILL);
  EXPECT_TRUE(left.empty()) << "the converter outlived its host";
}

TEST(FlowJob, HowAFailedRunEndedIsTold) {
  struct Case {
    const char* what;
    host::run::Outcome outcome;
    std::uint64_t free;
    host::job::Ran ran;
  };
  host::run::Outcome cannot, timed, failed;
  cannot.cannot = "cannot start";
  timed.timed_out = true;
  failed.exit_code = 1;
  const Case cases[] = {
      {"not started", cannot, 1000, host::job::Ran::CANNOT_RUN},
      {"at its limit", timed, 1000, host::job::Ran::TIMED_OUT},
      {"a full TMPDIR", failed, 0, host::job::Ran::NO_SPACE},
      {"a failure", failed, 1000, host::job::Ran::FAILED},
  };
  for (const Case& c : cases) EXPECT_EQ(host::job::ran_of(c.outcome, c.free), c.ran) << c.what;
}

// ---- Outputs through folder handles -----------------------------------------------

// A folder of the output tree swapped for a link, again and again, while
// results are put there: nothing lands in the folder the link leads to.
TEST(FlowPlace, AFolderSwappedForALinkMidRunIsNeverWrittenThrough) {
  Scratch s;
  const fs::path out = s.dir() / "out", victim = s.dir() / "victim";
  fs::create_directories(out / "sub");
  fs::create_directories(victim);
  write_file(s.dir() / "new", "result");
  std::atomic<bool> done{false};
  std::thread swapper([&] {
    const std::string sub = (out / "sub").string(), real = (out / "real").string(), link = (out / "link").string();
    ::symlink(victim.c_str(), link.c_str());
    while (!done) {
      ::rename(sub.c_str(), real.c_str());
      ::rename(link.c_str(), sub.c_str());
      ::rename(sub.c_str(), link.c_str());
      ::rename(real.c_str(), sub.c_str());
    }
  });
  host::place::FolderSink sink;
  for (int k = 0; k < 3000; ++k)
    sink.put((s.dir() / "new").string(), {out.string(), (out / "sub" / ("f" + std::to_string(k))).string()}, false);
  done = true;
  swapper.join();
  EXPECT_TRUE(fs::is_empty(victim)) << "a result was written through the link";
}

// ---- Onto a disk ------------------------------------------------------------------

// A worksheet cut short converts as far as it goes into a folder, but never
// onto a disk, and never over a complete file there.
TEST(FlowDisk, APartialResultNeverGoesOntoADisk) {
  if (!built("sheetin")) GTEST_SKIP() << "sheetin not built";
  Scratch s;
  fs::create_directories(s.dir() / "whole");
  fs::create_directories(s.dir() / "cut");
  write_file(s.dir() / "whole/calc.wk1", worksheet(12, true));
  write_file(s.dir() / "cut/calc.wk1", worksheet(12, false));
  Ran r = kelvaro(s.dir(), {"convert", "--json", "-o", "d.po", "whole/calc.wk1"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  const auto before = files_on(s.dir() / "d.po");
  ASSERT_EQ(before.count("CALC"), 1u) << r.out;
  for (const bool overwrite : {false, true}) {
    SCOPED_TRACE(overwrite);
    std::vector<std::string> args{"convert", "--json", "-o", "d.po", "cut/calc.wk1"};
    if (overwrite) args.insert(args.begin() + 1, "--overwrite");
    r = kelvaro(s.dir(), args);
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find("\"status\":\"failed\",\"message\":\"partial: cut short at byte"), std::string::npos) << r.out;
    EXPECT_EQ(files_on(s.dir() / "d.po"), before);
  }
  r = kelvaro(s.dir(), {"convert", "--json", "-o", "new.po", "cut/calc.wk1"});
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_FALSE(fs::exists(s.dir() / "new.po") && files_on(s.dir() / "new.po").count("CALC")) << r.out;
}

// Two files of one name onto a disk that has it: each row says what became
// of its own file.
TEST(FlowDisk, EachRowTellsOfItsOwnFile) {
  Scratch s;
  fs::create_directories(s.dir() / "a");
  fs::create_directories(s.dir() / "b");
  write_file(s.dir() / "NOTES#040000", "old\r");
  write_file(s.dir() / "a/NOTES#040000", "from a\r");
  write_file(s.dir() / "b/NOTES#040000", "from b\r");
  ASSERT_EQ(kelvaro(s.dir(), {"convert", "-q", "-o", "d.po", "NOTES#040000"}).code, 0);
  const Ran r = kelvaro(s.dir(), {"convert", "--json", "-o", "d.po", "a", "b"});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("{\"input\":\"a/NOTES#040000\",\"kind\":\"apple-text\",\"converter\":\"copy\",\"output\":"
                       "\"d.po/NOTES#040000\",\"status\":\"skipped\""),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("{\"input\":\"b/NOTES#040000\",\"kind\":\"apple-text\",\"converter\":\"copy\",\"output\":"
                       "\"d.po/NOTES.2#040000\",\"status\":\"converted\""),
            std::string::npos)
      << r.out;
  const auto on = files_on(s.dir() / "d.po");
  EXPECT_EQ(on.at("NOTES"), "old\r");
  EXPECT_EQ(on.at("NOTES.2"), "from b\r");
}

// A name's type that its content belies is no Apple file to copy.
TEST(FlowDisk, TheContentDecidesWhatGoesOnAsAnAppleFile) {
  Scratch s;
  write_file(s.dir() / "F#0f0000", "not a folder");
  write_file(s.dir() / "LETTER#1a0000", testkit::bytes({0xFF, 'W', 'P', 'C', 0x10, 0, 0, 0, 1, 10}));
  write_file(s.dir() / "EMPTY#1b0000", "");
  write_file(s.dir() / "KEPT#060000", "binary");
  const Ran r = kelvaro(s.dir(), {"convert", "--json", "-o", "d.po", "F#0f0000", "LETTER#1a0000", "EMPTY#1b0000",
                                  "KEPT#060000"});
  EXPECT_EQ(r.code, 0) << r.out;
  for (const char* in : {"F#0f0000", "LETTER#1a0000", "EMPTY#1b0000"})
    EXPECT_NE(r.out.find(std::string("{\"input\":\"") + in), std::string::npos) << in;
  const auto on = files_on(s.dir() / "d.po");
  EXPECT_EQ(on.size(), 1u);
  EXPECT_EQ(on.count("KEPT"), 1u);
}

// What waits for the disk is bounded by what the disk holds.
TEST(FlowDisk, NoMoreIsHeldThanTheDiskHolds) {
  Scratch s;
  fs::create_directories(s.dir() / "staging");
  const std::string image = (s.dir() / "small.po").string();
  host::place::DiskSink sink(image, host::place::Disk::IMAGE, {"", pd::SIZE_140K, false}, (s.dir() / "staging").string());
  write_file(s.dir() / "f", std::string(100000, 'x'));
  EXPECT_TRUE(sink.put((s.dir() / "f").string(), {image, image + "/ONE#060000", -1, 0}, false).ok());
  const host::place::Placed second = sink.put((s.dir() / "f").string(), {image, image + "/TWO#060000", -1, 1}, false);
  EXPECT_EQ(second.verdict, host::place::Verdict::DID_NOT_FIT) << host::place::verdict_text(second);
}

TEST(FlowDisk, MoreFilesThanTheVolumeDirectoryHoldsAreToldFirst) {
  if (!built("textin")) GTEST_SKIP() << "textin not built";
  Scratch s;
  fs::create_directories(s.dir() / "in");
  for (std::size_t k = 0; k <= pd::VOLUME_DIR_ENTRIES; ++k)
    write_file(s.dir() / "in" / ("n" + std::to_string(k) + ".txt"), "x\r\n");
  const Ran r = kelvaro(s.dir(), {"convert", "-o", "root.po", "in"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("52 files and folders would be at the top of root.po"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "") << "something was converted";
  EXPECT_FALSE(fs::exists(s.dir() / "root.po"));
  // With those on a disk already: 50 there, two more would pass.
  fs::remove(s.dir() / "in/n0.txt");
  fs::remove(s.dir() / "in/n1.txt");
  ASSERT_EQ(kelvaro(s.dir(), {"convert", "-q", "-o", "root.po", "in"}).code, 0);
  fs::create_directories(s.dir() / "more");
  for (const char* n : {"a.txt", "b.txt"}) write_file(s.dir() / "more" / n, "x\r\n");
  const Ran more = kelvaro(s.dir(), {"convert", "-o", "root.po", "more"});
  EXPECT_EQ(more.code, 1);
  EXPECT_NE(more.err.find("52 files and folders would be at the top of root.po"), std::string::npos) << more.err;
  EXPECT_EQ(kelvaro(s.dir(), {"convert", "-q", "-o", "root.po", "more/a.txt"}).code, 0);
}

TEST(FlowDisk, MissingFoldersOfTheImageAreMade) {
  if (!built("textin")) GTEST_SKIP() << "textin not built";
  Scratch s;
  write_file(s.dir() / "a.txt", "a\r\n");
  const Ran r = kelvaro(s.dir(), {"convert", "-q", "-o", "no/such/x.po", "a.txt"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(files_on(s.dir() / "no/such/x.po").at("A"), "a\r");
}

// A stop signal while the disk is built: nothing is renamed in, and every
// file put says it was stopped. In a child of its own, where the signal
// stays.
TEST(FlowDisk, AStopSignalLeavesTheDiskAsItWas) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  if (!testkit::have_tool("nulib2")) GTEST_SKIP() << "nulib2 is not installed";
  for (const char* name : {"d.po", "d.shk"}) {
  SCOPED_TRACE(name);
  Scratch s;
  fs::create_directories(s.dir() / "staging");
  write_file(s.dir() / "f", "text\r");
  const std::string image = (s.dir() / name).string();
  const auto kind = *host::inputs::disk_output(image);
  EXPECT_EXIT(
      {
        host::place::DiskSink sink(image, kind, {}, (s.dir() / "staging").string());
        const bool put = sink.put((s.dir() / "f").string(), {image, image + "/F#040000", -1, 0}, false).ok();
        host::spawn::catch_signals();
        ::raise(SIGTERM);
        const auto f = sink.finish();
        const bool stopped = f.by_order.size() == 1 &&
                             f.by_order.at(0).placed.verdict == host::place::Verdict::STOPPED;
        std::_Exit(put && stopped && !fs::exists(image) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  }
}

// ---- Archives ---------------------------------------------------------------------

// An archive of two records of one name: nulib2 takes out one; the other
// has its row.
TEST(FlowArchive, ASecondRecordOfANameIsReported) {
  if (!testkit::have_tool("nulib2")) GTEST_SKIP() << "nulib2 is not installed";
  Scratch s;
  write_file(s.dir() / "FIRSTNOTE#040000", "one\r");
  write_file(s.dir() / "OTHERNOTE#040000", "two two\r");
  ASSERT_EQ(kelvaro(s.dir(), {"convert", "-q", "-o", "x.shk", "FIRSTNOTE#040000", "OTHERNOTE#040000"}).code, 0);
  std::string a = read_file(s.dir() / "x.shk");
  // The second record renamed as the first: its name is in its thread, not
  // under the header's check.
  const std::size_t at = a.find("OTHERNOTE");
  ASSERT_NE(at, std::string::npos);
  a.replace(at, 9, "FIRSTNOTE");
  write_file(s.dir() / "twice.shk", a);
  const Ran r = kelvaro(s.dir(), {"convert", "--json", "-o", "out", "twice.shk"});
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.out.find("a second record of this name"), std::string::npos) << r.out;
  const Ran listed = kelvaro(s.dir(), {"list", "twice.shk"});
  EXPECT_EQ(listed.code, 1) << listed.out;
  EXPECT_NE(listed.out.find("damaged: a second record of this name"), std::string::npos) << listed.out;
}

// nulib2 reads a private copy: its words name the archive as it was given.
TEST(FlowArchive, NoPrivatePathReachesTheReport) {
  if (!testkit::have_tool("nulib2")) GTEST_SKIP() << "nulib2 is not installed";
  Scratch s;
  fs::create_directories(s.dir() / "sub");
  write_file(s.dir() / "sub/cut.shk", testkit::bytes({0x4E, 0xF5, 0x46, 0xE9, 0x6C, 0xE5, 1, 2, 3}));
  const Ran r = kelvaro(s.dir(), {"convert", "-o", "out", "sub/cut.shk"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("'sub/cut.shk'"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("kelvaro-"), std::string::npos) << r.out;
}

// ---- The single run and detect ----------------------------------------------------

TEST(FlowSingle, AnOutputInAFolderAboveIsWritten) {
  if (!built("textin")) GTEST_SKIP() << "textin not built";
  Scratch s;
  fs::create_directories(s.dir() / "here");
  fs::create_directories(s.dir() / "dir");
  write_file(s.dir() / "in.txt", "a\r\n");
  const Ran r = kelvaro(s.dir() / "here", {"textin", "../in.txt", "../dir/OUT"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(read_file(s.dir() / "dir/OUT"), "a\r");
}

TEST(FlowDetect, NamesAreShownWithTheirControlCharactersEscaped) {
  Scratch s;
  const std::string name = "a\x1b[2Jb.txt";
  write_file(s.dir() / name, "x\r\n");
  const Ran r = kelvaro(s.dir(), {"detect", name});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("a\\x1B[2Jb.txt"), std::string::npos) << r.out;
}

host::run::Outcome out_of_memory(const host::run::Request&) { throw std::bad_alloc(); }

// Memory that runs out in a conversion fails its file; the run goes on to
// its report, and its private folder goes.
TEST(FlowRun, MemoryRunningOutFailsTheFileNotTheRun) {
  Scratch s;
  write_file(s.dir() / "A#040000", "a\r");
  const fs::path tmp = s.dir() / "tmp";
  fs::create_directories(tmp);
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  ::setenv("TMPDIR", tmp.c_str(), 1);
  const fs::path here = fs::current_path();
  fs::current_path(s.dir());
  std::vector<std::string> words{"convert", "-q", "-o", "out", "A#040000"};
  std::vector<char*> argv = host::spawn::argv_of(words);
  ::testing::internal::CaptureStdout();
  const int rc = host::convert_run(static_cast<int>(words.size()), argv.data(), {}, out_of_memory);
  const std::string report = ::testing::internal::GetCapturedStdout();
  fs::current_path(here);
  if (old) ::setenv("TMPDIR", saved.c_str(), 1); else ::unsetenv("TMPDIR");
  EXPECT_EQ(rc, 1);
  EXPECT_NE(report.find("failed: out of memory"), std::string::npos) << report;
  EXPECT_TRUE(fs::is_empty(tmp)) << "the private folder was left";
}

// ---- Progress as data -------------------------------------------------------------

TEST(FlowProgress, ConvertTellsItsProgressAsNumbers) {
  if (!built("textout")) GTEST_SKIP() << "textout not built";
  Scratch s;
  write_file(s.dir() / "A#040000", "a\r");
  write_file(s.dir() / "B#040000", "b\r");
  std::vector<std::pair<std::size_t, std::string>> told;
  std::size_t total = 0;
  const fs::path here = fs::current_path();
  fs::current_path(s.dir());
  std::vector<std::string> words{"convert", "-q", "-j", "1", "-o", "out", "A#040000", "B#040000"};
  std::vector<char*> argv = host::spawn::argv_of(words);
  const int rc = host::convert_run(static_cast<int>(words.size()), argv.data(),
                                   [&](std::size_t done, std::size_t all, const std::string& name) {
                                     told.emplace_back(done, name);
                                     total = all;
                                   });
  fs::current_path(here);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(total, 2u);
  const std::vector<std::pair<std::size_t, std::string>> want{{1, "A#040000"}, {2, "B#040000"}, {2, ""}};
  EXPECT_EQ(told, want);
}

}  // namespace
}  // namespace kelvaro
