// The host's processes, in the browser: a page has no processes, so what
// the host starts runs here in the module instead. A converter runs
// in-process and leaves its messages in the host's buffer as a program
// would; nulib2 is linked in and runs as a call of its main, in the folder
// and with the standard streams its start asks for. The host's code above
// this layer is the one the command runs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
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
#include "framework/platform.hpp"
#include "host/run.hpp"
#include "host/spawn.hpp"
#include "office/baseods.hpp"
#include "office/into/calcin.hpp"
#include "office/into/docin.hpp"
#include "office/sheetods.hpp"
#include "office/wordsodt.hpp"
#include "sheet/sheetin.hpp"
#include "sheet/sheetout.hpp"
#include "text/textin.hpp"
#include "text/textout.hpp"
#include "web/process.hpp"
#include "web/syscall.hpp"
#include "words/plainout.hpp"
#include "words/wordsin.hpp"
#include "words/wordsout.hpp"

namespace fs = std::filesystem;

namespace kelvaro::web {
namespace {

// Where the programs seem to be: the host finds its converters beside
// itself and nulib2 on the PATH, as it does on a disk.
constexpr std::string_view BIN = "/usr/lib/kelvaro";
constexpr std::string_view HOST = "/usr/lib/kelvaro/kelvaro";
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
    case fw::ProgramId::WORDSODT: return &wordsodt::PROGRAM;
    case fw::ProgramId::SHEETODS: return &sheetods::PROGRAM;
    case fw::ProgramId::BASEODS: return &baseods::PROGRAM;
    case fw::ProgramId::DOCIN: return &docin::PROGRAM;
    case fw::ProgramId::CALCIN: return &calcin::PROGRAM;
    case fw::ProgramId::CALCDB: return &calcdb::PROGRAM;
  }
  return nullptr;
}

// The converter a program path names: one beside the host, nothing else.
const fw::Program* program_at(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos || path.substr(0, slash) != BIN) return nullptr;
  const fw::Identity* id = host::run::find_program(path.substr(slash + 1));
  return id && id->command == path.substr(slash + 1) ? program_of(id->id) : nullptr;
}

// One of a program's standard streams pointed elsewhere for its run.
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

// How the runs not yet waited for ended, by their made-up ids.
std::map<pid_t, host::spawn::Ended> ENDED;
pid_t LAST_PID = 100;

struct NulibExit {
  int code;
};

bool write_file(const char* path, std::string_view bytes) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// The buffer a converter was given, from its /$SSSS:OOOO argument.
int buffer_of(const std::vector<std::string>& args) {
  for (const std::string& a : args) {
    unsigned seg = 0, off = 0;
    if (a.size() == 11 && a.rfind("/$", 0) == 0 && std::sscanf(a.c_str() + 2, "%4x:%4x", &seg, &off) == 2)
      return platform::open_message_buffer(static_cast<std::uint16_t>(seg), static_cast<std::uint16_t>(off));
  }
  return -ENOENT;
}

int run_converter(const fw::Program& prog, const host::spawn::Start& s) {
  std::vector<std::string> args;
  for (char* const* a = s.argv + 1; *a; ++a) args.emplace_back(*a);
  const fw::RunResult r = fw::RUN_IN_PROCESS(prog, args);
  // What a program leaves in the host's buffer, the run leaves there too.
  if (const int fd = buffer_of(args); fd >= 0) {
    platform::write_message_buffer(fd, 0, r.msg);
    platform::close_file(fd);
  }
  if (s.stdout_file) write_file(s.stdout_file, r.screen);
  if (s.stderr_file) write_file(s.stderr_file, r.errors);
  return r.exit_code;
}

}  // namespace

void prepare_programs() {
  std::error_code ec;
  for (const char* dir : {"/usr/lib/kelvaro", "/usr/bin", "/dev/shm"}) fs::create_directories(dir, ec);
  std::vector<std::string> paths{std::string(NULIB2), std::string(HOST)};
  // Only the programs the page holds look built to the host.
  for (const fw::Identity& id : fw::IDENTITIES)
    if (program_of(id.id)) paths.push_back(std::string(BIN) + "/" + std::string(id.command));
  for (const std::string& p : paths) {
    const int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0755);
    if (fd >= 0) close(fd);
  }
  // The host finds its own folder by this link, as on Linux.
  fs::create_directories("/proc/self", ec);
  symlink(std::string(HOST).c_str(), "/proc/self/exe");
  setenv("PATH", "/usr/bin", 1);
}

}  // namespace kelvaro::web

// ---- The process layer the host starts its programs through ----------------

extern "C" int nulib2_main(int argc, char** argv);

// nulib2 ends by exit(); its calls are renamed to this, which unwinds back
// to its start below.
extern "C" [[noreturn]] void nulib2_exit(int code) { throw kelvaro::web::NulibExit{code}; }

namespace kelvaro::host::spawn {

pid_t start(const Start& s, int& error) {
  using namespace kelvaro::web;
  error = 0;
  const fw::Program* prog = program_at(s.program);
  if (!prog && std::string_view(s.program) != NULIB2) {
    error = ENOENT;
    return -1;
  }
  Ended ended;
  {
    const InFolder folder(s.folder);
    if (folder.error()) {
      error = folder.error();
      return -1;
    }
    std::vector<std::unique_ptr<Redirect>> streams;
    if (!prog) {
      // nulib2 writes to its standard streams; a converter's are its run's.
      if (s.null_stdin) streams.push_back(std::make_unique<Redirect>(0, "/dev/null", O_RDONLY));
      if (s.stdout_file) streams.push_back(std::make_unique<Redirect>(1, s.stdout_file, O_WRONLY | O_CREAT | O_TRUNC));
      if (s.stderr_file) streams.push_back(std::make_unique<Redirect>(2, s.stderr_file, O_WRONLY | O_CREAT | O_TRUNC));
      for (const auto& r : streams)
        if (r->error()) {
          error = r->error();
          return -1;
        }
    }
    if (prog) {
      ended.exit_code = run_converter(*prog, s);
    } else {
      int argc = 0;
      while (s.argv[argc]) ++argc;
      try {
        ended.exit_code = nulib2_main(argc, const_cast<char**>(s.argv));
      } catch (const NulibExit& e) {
        ended.exit_code = e.code;
      }
    }
  }
  const pid_t pid = ++LAST_PID;
  ENDED[pid] = ended;
  return pid;
}

// A run here has ended by the time it is waited for: no time limit applies.
Ended wait(pid_t pid, int) {
  using namespace kelvaro::web;
  const auto it = ENDED.find(pid);
  if (it == ENDED.end()) return Ended{true, 9, 0, false};
  const Ended e = it->second;
  ENDED.erase(it);
  return e;
}

// A run here is handed a private copy of its input, not a descriptor.
bool passes_descriptors() { return false; }

// A page has no signals.
void catch_signals() {}
int stop_signal() { return 0; }

}  // namespace kelvaro::host::spawn

// The C library's own, natively (where this file is only compiled, so that a
// change of a host header breaks the page's build and the native one alike).
#ifdef __EMSCRIPTEN__
extern "C" int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  // One thread: nothing can take the name between the look and the rename.
  struct stat st{};
  if ((flags & RENAME_NOREPLACE) && fstatat(to_dir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return -1;
  }
  return renameat(from_dir, from, to_dir, to);
}

// The host's random buffer addresses: the browser's C library has the
// entropy call alone.
extern "C" ssize_t getrandom(void* buf, size_t length, unsigned) {
  if (length > 256) length = 256;
  return getentropy(buf, length) == 0 ? static_cast<ssize_t>(length) : -1;
}
#endif
