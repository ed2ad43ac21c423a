// The host's processes, in the browser: a page has no processes, so what
// `kelvaro convert` starts runs here in the module instead. A converter runs
// in-process with a message buffer of its own; nulib2 is linked in and runs
// as a call of its main, with the folder and the standard streams its start
// asks for. The host's code above this layer is the one the command runs.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/basein.hpp"
#include "base/baseout.hpp"
#include "base/rowsin.hpp"
#include "base/rowsout.hpp"
#include "framework/framework.hpp"
#include "host/spawn.hpp"
#include "sheet/sheetin.hpp"
#include "sheet/sheetout.hpp"
#include "text/textin.hpp"
#include "text/textout.hpp"
#include "web/process.hpp"
#include "words/plainout.hpp"
#include "words/wordsin.hpp"
#include "words/wordsout.hpp"

namespace fs = std::filesystem;

namespace kelvaro::web {
namespace {

// Where the programs seem to be: the host finds its converters and nulib2
// by these paths, as it does on a disk.
constexpr std::string_view BIN = "/usr/lib/kelvaro";
constexpr std::string_view NULIB2 = "/usr/bin/nulib2";

const fw::Program* program_of(fw::ProgramId id) {
  switch (id) {
    case fw::ProgramId::SHEETIN: return &sheetin::PROGRAM;
    case fw::ProgramId::SHEETOUT: return &sheetout::PROGRAM;
    case fw::ProgramId::BASEOUT: return &baseout::PROGRAM;
    case fw::ProgramId::WORDSIN: return &wordsin::PROGRAM;
    case fw::ProgramId::BASEIN: return &basein::PROGRAM;
    case fw::ProgramId::WORDSOUT: return &wordsout::PROGRAM;
    case fw::ProgramId::ROWSOUT: return &rowsout::PROGRAM;
    case fw::ProgramId::ROWSIN: return &rowsin::PROGRAM;
    case fw::ProgramId::PLAINOUT: return &plainout::PROGRAM;
    case fw::ProgramId::TEXTOUT: return &textout::PROGRAM;
    case fw::ProgramId::TEXTIN: return &textin::PROGRAM;
  }
  return nullptr;
}

const fw::Program* program_at(const fs::path& path) {
  if (path.parent_path() != BIN) return nullptr;
  for (const fw::Identity& id : fw::IDENTITIES)
    if (path.filename() == id.command) return program_of(id.id);
  return nullptr;
}

// The place a program's standard stream points to, for the length of one
// run, and back.
class Redirect {
 public:
  Redirect(int fd, const char* path, int flags) : fd_(fd) {
    const int to = open(path, flags, 0600);
    if (to < 0) {
      error_ = errno;
      return;
    }
    std::fflush(nullptr);
    saved_ = dup(fd);
    dup2(to, fd);
    close(to);
  }
  ~Redirect() {
    if (saved_ < 0) return;
    std::fflush(nullptr);
    dup2(saved_, fd_);
    close(saved_);
  }
  Redirect(const Redirect&) = delete;
  Redirect& operator=(const Redirect&) = delete;
  int error() const { return error_; }

 private:
  int fd_;
  int saved_ = -1;
  int error_ = 0;
};

// The folder a run starts in, and back.
class InFolder {
 public:
  explicit InFolder(const char* dir) {
    if (!dir) return;
    std::error_code ec;
    back_ = fs::current_path(ec);
    if (chdir(dir) != 0) error_ = errno;
  }
  ~InFolder() {
    if (!back_.empty()) chdir(back_.c_str());
  }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;
  int error() const { return error_; }

 private:
  fs::path back_;
  int error_ = 0;
};

// The wait statuses of the runs not yet waited for, by their made-up ids.
std::map<pid_t, int> ENDED;
pid_t LAST_PID = 100;

constexpr int exited(int code) { return (code & 0xFF) << 8; }

// What a posix_spawn_file_actions_t holds here.
struct Actions {
  std::string chdir;
  struct Open {
    int fd;
    std::string path;
    int flags;
  };
  std::vector<Open> opens;
};

Actions*& actions_of(posix_spawn_file_actions_t* a) { return *reinterpret_cast<Actions**>(&a->__actions); }

struct NulibExit {
  int code;
};

}  // namespace

std::string messages_shown(std::span<const std::uint8_t> buffer, std::string& last) {
  // Each NUL ends a message; a CR LF pair is one line break.
  std::string text, current;
  for (std::size_t k = 0; k + 1 < buffer.size(); ++k) {
    if (buffer[k] != 0) {
      current += static_cast<char>(buffer[k]);
      continue;
    }
    if (!current.empty()) last = current;
    text += current;
    current.clear();
  }
  std::string shown;
  for (std::size_t k = 0; k < text.size(); ++k)
    if (!(text[k] == '\r' && k + 1 < text.size() && text[k + 1] == '\n')) shown += text[k];
  return shown;
}

void prepare_programs() {
  std::error_code ec;
  fs::create_directories(BIN, ec);
  fs::create_directories(fs::path(NULIB2).parent_path(), ec);
  std::vector<std::string> paths{std::string(NULIB2)};
  for (const fw::Identity& id : fw::IDENTITIES) paths.push_back(std::string(BIN) + "/" + std::string(id.command));
  for (const std::string& p : paths) {
    const int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0755);
    if (fd >= 0) close(fd);
  }
  setenv("PATH", std::string(fs::path(NULIB2).parent_path()).c_str(), 1);
}

}  // namespace kelvaro::web

// ---- What the host asks of its processes ------------------------------------

namespace kelvaro::host {

fs::path own_directory() { return fs::path(web::BIN); }

fs::path program_path(const fw::Identity& id) { return own_directory() / std::string(id.command); }

bool built(const fw::Identity& id) { return web::program_at(program_path(id)) != nullptr; }

// A page has no signals.
void catch_signals(std::atomic<int>*) {}

bool Spawned::failed() const {
  if (!buffer || error != 0 || WIFSIGNALED(status)) return true;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return true;
  return last == UNSUCCESSFUL;
}

Spawned spawn_converter(const fs::path& program, std::vector<std::string> args,
                        const std::optional<std::string>& stdout_file, const std::optional<fs::path>& cwd) {
  Spawned r;
  const fw::Program* prog = web::program_at(program);
  if (!prog) {
    r.error = ENOENT;
    return r;
  }
  const web::InFolder folder(cwd ? cwd->c_str() : nullptr);
  if (folder.error()) {
    r.error = folder.error();
    return r;
  }
  // The buffer's address says only that there is one: in-process, each run
  // has its own.
  args.insert(args.begin() + std::min<std::ptrdiff_t>(2, static_cast<std::ptrdiff_t>(args.size())), "/$0001:0001");
  const fw::RunResult run = fw::RUN_IN_PROCESS(*prog, args);
  r.status = web::exited(run.exit_code);
  if (stdout_file) {
    if (FILE* f = std::fopen(stdout_file->c_str(), "wb")) {
      std::fwrite(run.screen.data(), 1, run.screen.size(), f);
      std::fclose(f);
    }
  }
  r.shown = web::messages_shown(run.msg, r.last);
  return r;
}

}  // namespace kelvaro::host

// ---- nulib2, started by the host's archive reader ----------------------------

extern "C" int nulib2_main(int argc, char** argv);

// nulib2 ends by exit(); its calls are renamed to this, which unwinds back
// to the start below.
extern "C" [[noreturn]] void nulib2_exit(int code) { throw kelvaro::web::NulibExit{code}; }

extern "C" {

int posix_spawn_file_actions_init(posix_spawn_file_actions_t* a) {
  kelvaro::web::actions_of(a) = new kelvaro::web::Actions();
  return 0;
}

int posix_spawn_file_actions_destroy(posix_spawn_file_actions_t* a) {
  delete kelvaro::web::actions_of(a);
  kelvaro::web::actions_of(a) = nullptr;
  return 0;
}

int posix_spawn_file_actions_addchdir_np(posix_spawn_file_actions_t* __restrict a, const char* __restrict dir) {
  kelvaro::web::actions_of(a)->chdir = dir;
  return 0;
}

int posix_spawn_file_actions_addopen(posix_spawn_file_actions_t* __restrict a, int fd, const char* __restrict path,
                                     int flags, mode_t) {
  kelvaro::web::actions_of(a)->opens.push_back({fd, path, flags});
  return 0;
}

int posix_spawn(pid_t* __restrict pid, const char* __restrict path, const posix_spawn_file_actions_t* a,
                const posix_spawnattr_t* __restrict, char* const* __restrict argv, char* const* __restrict) {
  using namespace kelvaro::web;
  if (std::string_view(path) != NULIB2) return ENOENT;
  const Actions* actions = a ? *reinterpret_cast<Actions* const*>(&a->__actions) : nullptr;
  int code = 127;
  {
    const InFolder folder(actions && !actions->chdir.empty() ? actions->chdir.c_str() : nullptr);
    if (folder.error()) return folder.error();
    std::vector<std::unique_ptr<Redirect>> streams;
    if (actions)
      for (const Actions::Open& o : actions->opens) {
        streams.push_back(std::make_unique<Redirect>(o.fd, o.path.c_str(), o.flags));
        if (streams.back()->error()) return streams.back()->error();
      }
    int argc = 0;
    while (argv[argc]) ++argc;
    try {
      code = nulib2_main(argc, const_cast<char**>(argv));
    } catch (const NulibExit& e) {
      code = e.code;
    }
  }
  *pid = ++LAST_PID;
  ENDED[*pid] = exited(code);
  return 0;
}

pid_t waitpid(pid_t pid, int* status, int) {
  using namespace kelvaro::web;
  const auto it = ENDED.find(pid);
  if (it == ENDED.end()) {
    errno = ECHILD;
    return -1;
  }
  if (status) *status = it->second;
  ENDED.erase(it);
  return pid;
}

// The archive reader asks for a descriptor of the child to wait on; a run
// here has ended by the time it asks, so waitpid alone answers.
long syscall(long, ...) {
  errno = ENOSYS;
  return -1;
}

}  // extern "C"
