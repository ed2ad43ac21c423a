// kelvaro: the host that runs one converter for a person.
//
//   kelvaro PROGRAM INPUT OUTPUT [--log FILE]
//   kelvaro --help | --version
//
// It makes the 256-byte message buffer (a shared-memory object named after a
// random segment:offset address), starts PROGRAM from its own directory with
// the two names and /$SSSS:OOOO, waits, and shows what the converter left in
// the buffer. Exit code 0 on success, 1 when the conversion failed, 2 when
// the command line is wrong.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/identity.hpp"
#include "framework/platform.hpp"
#include "host/spawn.hpp"
#include "host/version.hpp"

extern char** environ;

namespace kelvaro::host {
namespace {

namespace fs = std::filesystem;
constexpr std::size_t NAME_LEN = 64;

// The names of the buffers in use, kept where a signal handler can reach
// them: one slot for each converter running at the same time.
constexpr std::size_t SLOTS = MAX_JOBS;
char shm_names[SLOTS][64];
std::mutex slots_mutex;

// Set by a caller that stops and cleans up by itself on a signal.
std::atomic<int>* stop_flag = nullptr;

// The signals whose handler removes the buffers; a converter gets them at
// their default.
constexpr std::array<int, 3> CAUGHT{SIGINT, SIGTERM, SIGHUP};

void remove_buffer_on_signal(int sig) {
  if (stop_flag) {
    stop_flag->store(sig);
    return;
  }
  for (auto& name : shm_names)
    if (name[0]) shm_unlink(name);
  signal(sig, SIG_DFL);
  raise(sig);
}

// Starts `program` with `argv`, in `cwd` and with `stdout_file` created as
// its standard output when they are given. A small conversion costs little
// more than the start of its program, so this does the least: vfork and
// exec, which copy nothing, and only the host's own handlers set back to
// default (posix_spawn resets every signal, a system call each). The child
// shares the host's memory until its exec: it calls nothing but the system,
// on what is prepared here, and leaves the error of a failed start in
// `error`. Returns the child's id, or -1 with `error` set.
pid_t start_child(const char* program, char* const* argv, const char* stdout_file, const char* cwd, int& error) {
  volatile int child_error = 0;
  sigset_t all, old;
  sigfillset(&all);
  // No signal may reach a handler of the host while the child runs in its
  // memory; the child sets the caught ones back to default before it
  // unblocks anything. Other threads of the host go on as they were.
  pthread_sigmask(SIG_BLOCK, &all, &old);
  const pid_t pid = vfork();
  if (pid == 0) {
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    for (const int sig : CAUGHT) sigaction(sig, &dfl, nullptr);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (cwd && chdir(cwd) != 0) {
      child_error = errno;
      _exit(127);
    }
    if (stdout_file) {
      const int fd = open(stdout_file, O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (fd < 0 || (fd != 1 && (dup2(fd, 1) < 0 || close(fd) < 0))) {
        child_error = errno;
        _exit(127);
      }
    }
    execve(program, argv, environ);
    child_error = errno;
    _exit(127);
  }
  error = pid < 0 ? errno : child_error;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (pid > 0 && error != 0) {
    wait_child(pid);
    return -1;
  }
  return pid;
}

const fw::Identity* find_program(std::string_view name) {
  for (const fw::Identity& id : fw::IDENTITIES) {
    if (id.command.size() != name.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < name.size(); ++k)
      same = same && (name[k] | 0x20) == id.command[k];
    if (same) return &id;
  }
  return nullptr;
}

void usage(FILE* to) {
  std::fprintf(to,
               "usage: kelvaro PROGRAM INPUT OUTPUT [--log FILE]\n"
               "       kelvaro convert [OPTIONS] INPUT...\n"
               "       kelvaro list IMAGE...\n"
               "       kelvaro detect FILE...\n"
               "       kelvaro --help | --version\n\n"
               "Converts files between AppleWorks (Apple II) and DOS formats.\n\n"
               "subcommands:\n"
               "  convert   detect each file's kind and run its converter, over files,\n"
               "            folders, disk images and ShrinkIt archives\n"
               "              kelvaro convert -o out/ disk.po letters/\n"
               "  list      the catalog of a disk image or archive\n"
               "              kelvaro list disk.po\n"
               "  detect    each file's kind and the converter convert would use\n"
               "              kelvaro detect LETTER#1a0000 budget.wk1\n"
               "  PROGRAM   run one converter\n"
               "              kelvaro textin letter.txt LETTER.APL\n"
               "(kelvaro convert --help shows its options)\n\n"
               "programs:\n");
  for (const fw::Identity& id : fw::IDENTITIES)
    std::fprintf(to, "  %-9s %.*s%s\n", std::string(id.command).c_str(),
                 static_cast<int>(id.converts.size()), id.converts.data(),
                 built(id) ? "" : " (not built yet)");
  std::fprintf(to,
               "\n--log FILE writes the converter's diagnostics log to FILE.\n"
               "INPUT and OUTPUT may be P (standard output), T (standard error)\n"
               "or N (the null device).\n");
}

// The converters keep 64 characters of a name. A longer one is passed in its
// relative form when that fits; otherwise it is refused here rather than
// cut to a name that could be some other file.
std::optional<std::string> fit_name(const std::string& name) {
  if (name.size() <= NAME_LEN) return name;
  std::error_code ec;
  const fs::path rel = fs::relative(fs::absolute(name, ec), fs::current_path(ec), ec);
  if (!ec && !rel.empty() && rel.string().size() <= NAME_LEN) return rel.string();
  return std::nullopt;
}

struct Buffer {
  std::uint16_t seg = 0, off = 0;
  int fd = -1;
  std::size_t slot = 0;
};

// A slot for the buffer's name, or SLOTS when all are taken.
std::size_t take_slot(const std::string& name) {
  const std::lock_guard lock(slots_mutex);
  for (std::size_t k = 0; k < SLOTS; ++k)
    if (!shm_names[k][0]) {
      std::snprintf(shm_names[k], sizeof shm_names[k], "%s", name.c_str());
      return k;
    }
  return SLOTS;
}

void free_slot(std::size_t k) {
  const std::lock_guard lock(slots_mutex);
  shm_unlink(shm_names[k]);
  shm_names[k][0] = 0;
}

std::optional<Buffer> make_buffer() {
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::uint16_t r[2] = {0, 0};
    if (getrandom(r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) return std::nullopt;
    if (r[0] == 0 || r[1] == 0) continue;  // both halves must be non-zero
    const std::string name = platform::message_buffer_name(r[0], r[1]);
    const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return std::nullopt;
    }
    // A new object is all zeros; it is never mapped, only read once the
    // converter has ended, which costs less than a mapping and its faults.
    const std::size_t slot = take_slot(name);
    if (slot >= SLOTS || ftruncate(fd, 256) != 0) {
      const int e = errno;
      close(fd);
      if (slot < SLOTS) free_slot(slot);
      else shm_unlink(name.c_str());
      errno = e;
      return std::nullopt;
    }
    return Buffer{r[0], r[1], fd, slot};
  }
  return std::nullopt;
}

// The messages as one text: each NUL ends a message, "\r\n" is a line break.
std::string messages_of(const std::uint8_t* mem, std::string& last) {
  std::string text, current;
  for (std::size_t k = 0; k < 255; ++k) {
    if (mem[k] == 0) {
      if (!current.empty()) last = current;
      text += current;
      current.clear();
      continue;
    }
    current += static_cast<char>(mem[k]);
  }
  std::string shown;
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '\r' && k + 1 < text.size() && text[k + 1] == '\n') continue;
    shown += text[k];
  }
  return shown;
}

int run(const fw::Identity& id, const std::string& in, const std::string& out,
        const std::optional<std::string>& log) {
  const fs::path program = program_path(id);
  if (!built(id)) {
    std::fprintf(stderr, "kelvaro: %.*s is not built yet.\n", static_cast<int>(id.name.size() - 1),
                 id.name.data());
    return 1;
  }
  const auto in_name = fit_name(in), out_name = fit_name(out);
  for (const auto* n : {&in_name, &out_name})
    if (!*n) {
      std::fprintf(stderr, "kelvaro: %s: name too long (a converter takes 64 characters)\n",
                   (n == &in_name ? in : out).c_str());
      return 2;
    }

  if (log) {
    // The log is created first: naming the input or the output would lose it.
    for (const std::string* f : {&in, &out}) {
      std::error_code ec;
      if (*log == *f || fs::equivalent(*log, *f, ec)) {
        std::fprintf(stderr, "kelvaro: the log %s would overwrite %s\n", log->c_str(), f->c_str());
        return 2;
      }
    }
  }

  std::vector<std::string> args{*in_name, *out_name};
  // A log name the converter can take (a letter first, 64 characters) is
  // passed on; any other goes to the converter's printer, which is its
  // standard output, sent here to the file.
  std::optional<std::string> printer;
  if (log) {
    const char c = log->empty() ? 0 : (*log)[0];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (letter && log->size() <= NAME_LEN && log->size() > 1 && log->find(' ') == std::string::npos) {
      args.push_back("/D" + *log);
    } else {
      args.push_back("/DP");
      printer = *log;
    }
  }
  const Spawned r = spawn_converter(program, args, printer);
  if (!r.buffer) {
    std::fprintf(stderr, "kelvaro: cannot make the message buffer: %s\n", std::strerror(r.error));
    return 1;
  }
  if (r.error != 0) {
    std::fprintf(stderr, "kelvaro: cannot start %s: %s\n", program.c_str(), std::strerror(r.error));
    return 1;
  }
  if (!r.shown.empty()) {
    std::fputs(r.shown.c_str(), stdout);
    if (r.shown.back() != '\n') std::fputc('\n', stdout);
  }
  if (WIFSIGNALED(r.status)) {
    std::fprintf(stderr, "kelvaro: %s ended by signal %d\n", std::string(id.command).c_str(),
                 WTERMSIG(r.status));
    return 1;
  }
  return r.failed() ? 1 : 0;
}

}  // namespace

fs::path own_directory() {
  static const fs::path dir = [] {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path(".") : exe.parent_path();
  }();
  return dir;
}

fs::path program_path(const fw::Identity& id) { return own_directory() / std::string(id.command); }

bool built(const fw::Identity& id) { return access(program_path(id).c_str(), X_OK) == 0; }

void catch_signals(std::atomic<int>* stop) {
  static std::once_flag handlers;
  std::call_once(handlers, [] {
    for (const int sig : CAUGHT) signal(sig, remove_buffer_on_signal);
  });
  if (stop) stop_flag = stop;
}

bool Spawned::failed() const {
  if (!buffer || error != 0 || WIFSIGNALED(status)) return true;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return true;
  return last == UNSUCCESSFUL;
}

Spawned spawn_converter(const fs::path& program, std::vector<std::string> args,
                        const std::optional<std::string>& stdout_file,
                        const std::optional<fs::path>& cwd) {
  Spawned r;
  const std::optional<Buffer> buf = make_buffer();
  if (!buf) {
    r.buffer = false;
    r.error = errno;
    return r;
  }
  catch_signals();

  char address[16];
  std::snprintf(address, sizeof address, "/$%04X:%04X", buf->seg, buf->off);
  args.insert(args.begin(), program.string());
  args.insert(args.begin() + 3, address);

  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t pid = start_child(program.c_str(), argv.data(), stdout_file ? stdout_file->c_str() : nullptr,
                                cwd ? cwd->c_str() : nullptr, r.error);
  if (pid > 0) r.status = wait_child(pid);
  std::array<std::uint8_t, 256> mem{};
  for (std::size_t got = 0; got < mem.size();) {
    const ssize_t n = pread(buf->fd, mem.data() + got, mem.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(buf->fd);
  r.shown = messages_of(mem.data(), r.last);
  free_slot(buf->slot);
  return r;
}

}  // namespace kelvaro::host

int main(int argc, char** argv) {
  using namespace kelvaro::host;
  if (argc > 1) {
    const std::string_view sub = argv[1];
    if (sub == "convert") return convert_main(argc - 1, argv + 1);
    if (sub == "list") return list_main(argc - 1, argv + 1);
    if (sub == "detect") return detect_main(argc - 1, argv + 1);
  }
  std::vector<std::string> words;
  std::optional<std::string> log;
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    if (a == "--help" || a == "-h") {
      usage(stdout);
      return 0;
    }
    if (a == "--version") {
      std::printf("kelvaro %.*s\n", static_cast<int>(VERSION.size()), VERSION.data());
      return 0;
    }
    if (a == "--log") {
      if (k + 1 >= argc) {
        std::fprintf(stderr, "kelvaro: --log needs a file name\n");
        return 2;
      }
      log = argv[++k];
      continue;
    }
    if (a.rfind("--log=", 0) == 0) {
      log = a.substr(6);
      continue;
    }
    words.push_back(a);
  }
  if (words.size() != 3) {
    usage(stderr);
    return 2;
  }
  const kelvaro::fw::Identity* id = find_program(words[0]);
  if (!id) {
    std::fprintf(stderr, "kelvaro: no program called %s (see kelvaro --help)\n", words[0].c_str());
    return 2;
  }
  return run(*id, words[1], words[2], log);
}
