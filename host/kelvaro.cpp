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
//
// A conversion of a small file costs little more than starting two
// processes, so the host does as little as it can around the converter: the
// buffer is never mapped (it is read once, after the converter has ended),
// and the converter is started by vfork and exec, which copies nothing and
// resets only the signals the host itself catches.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "framework/identity.hpp"
#include "framework/platform.hpp"
#include "host/version.hpp"

extern char** environ;

namespace kelvaro::host {
namespace {

namespace fs = std::filesystem;
constexpr std::size_t NAME_LEN = 64;
constexpr std::string_view UNSUCCESSFUL = "Conversion terminated (unsuccessful).";

// The buffer's name, kept where a signal handler can reach it.
char shm_name[64];
// The signals whose handler removes it; the converter gets them at default.
constexpr std::array<int, 3> CAUGHT{SIGINT, SIGTERM, SIGHUP};

void remove_buffer_on_signal(int sig) {
  if (shm_name[0]) shm_unlink(shm_name);
  signal(sig, SIG_DFL);
  raise(sig);
}

// The folder kelvaro was started from, read once.
const std::string& own_directory() {
  static const std::string dir = [] {
    std::array<char, 4096> exe{};
    const ssize_t n = readlink("/proc/self/exe", exe.data(), exe.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= exe.size()) return std::string(".");
    const std::string path(exe.data(), static_cast<std::size_t>(n));
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return std::string(".");
    return path.substr(0, slash == 0 ? 1 : slash);
  }();
  return dir;
}

std::string program_path(const fw::Identity& id) {
  const std::string& dir = own_directory();
  return dir + (dir.back() == '/' ? "" : "/") + std::string(id.command);
}

bool built(const fw::Identity& id) { return access(program_path(id).c_str(), X_OK) == 0; }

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
               "       kelvaro --help | --version\n\n"
               "Converts one file between AppleWorks (Apple II) and DOS formats.\n\n"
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
};

// Makes the buffer: a new object of 256 zero bytes, under a name no other
// run has at the moment. Nothing when it cannot be made (errno tells why).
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
    std::snprintf(shm_name, sizeof shm_name, "%s", name.c_str());
    if (ftruncate(fd, 256) != 0) {
      const int e = errno;
      close(fd);
      shm_unlink(shm_name);
      shm_name[0] = 0;
      errno = e;
      return std::nullopt;
    }
    return Buffer{r[0], r[1], fd};
  }
  return std::nullopt;
}

// What the converter left in the buffer; the buffer is gone afterwards.
std::array<std::uint8_t, 256> take_buffer(const Buffer& buf) {
  std::array<std::uint8_t, 256> mem{};
  std::size_t got = 0;
  while (got < mem.size()) {
    const ssize_t n = pread(buf.fd, mem.data() + got, mem.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(buf.fd);
  shm_unlink(shm_name);
  shm_name[0] = 0;
  return mem;
}

// Starts `program` with `argv` and, when `stdout_file` is given, that file
// created as its standard output. The child shares the host's memory until
// its exec: it calls nothing but the system, on what is prepared here, and
// leaves the error of a failed start in `error`. Returns the child's id, or
// -1 with `error` set.
pid_t start_child(const char* program, char* const* argv, const char* stdout_file, volatile int* error) {
  *error = 0;
  sigset_t all, old;
  sigfillset(&all);
  // No signal may reach a handler of the host while the child runs in its
  // memory; the child sets the caught ones back to default before it
  // unblocks anything.
  pthread_sigmask(SIG_BLOCK, &all, &old);
  const pid_t pid = vfork();
  if (pid == 0) {
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    for (const int sig : CAUGHT) sigaction(sig, &dfl, nullptr);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (stdout_file) {
      const int fd = open(stdout_file, O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (fd < 0 || (fd != 1 && (dup2(fd, 1) < 0 || close(fd) < 0))) {
        *error = errno;
        _exit(127);
      }
    }
    execve(program, argv, environ);
    *error = errno;
    _exit(127);
  }
  if (pid < 0) *error = errno;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (pid > 0 && *error != 0) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return -1;
  }
  return pid;
}

// What one run of a converter left: its wait status and its buffer, or the
// error that kept it from starting.
struct Outcome {
  int start_error = 0;
  int status = 0;
  std::array<std::uint8_t, 256> buffer{};
};

// One run of a converter as the host makes it: the message buffer, the
// program started with the two names, the buffer's address and the log
// option, waited for, and the buffer read back and removed. Nothing when the
// buffer cannot be made (errno tells why).
std::optional<Outcome> run_converter(const std::string& program, const std::string& in, const std::string& out,
                                     const std::optional<std::string>& log) {
  const std::optional<Buffer> buf = make_buffer();
  if (!buf) return std::nullopt;
  for (int sig : CAUGHT) signal(sig, remove_buffer_on_signal);

  char address[16];
  std::snprintf(address, sizeof address, "/$%04X:%04X", buf->seg, buf->off);
  std::vector<std::string> args{program, in, out, address};

  // A log name the converter can take (a letter first, 64 characters) is
  // passed on; any other goes to the converter's printer, which is its
  // standard output, sent here to the file.
  const char* stdout_file = nullptr;
  if (log) {
    const char c = log->empty() ? 0 : (*log)[0];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (letter && log->size() <= NAME_LEN && log->size() > 1 && log->find(' ') == std::string::npos) {
      args.push_back("/D" + *log);
    } else {
      args.push_back("/DP");
      stdout_file = log->c_str();
    }
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  Outcome result;
  volatile int error = 0;
  const pid_t pid = start_child(program.c_str(), argv.data(), stdout_file, &error);
  result.start_error = error;
  if (pid > 0) {
    while (waitpid(pid, &result.status, 0) < 0 && errno == EINTR) {
    }
  }
  result.buffer = take_buffer(*buf);
  return result;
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
  const std::string program = program_path(id);
  if (access(program.c_str(), X_OK) != 0) {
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

  const std::optional<Outcome> outcome = run_converter(program, *in_name, *out_name, log);
  if (!outcome) {
    std::fprintf(stderr, "kelvaro: cannot make the message buffer: %s\n", std::strerror(errno));
    return 1;
  }
  std::string last;
  const std::string shown = messages_of(outcome->buffer.data(), last);
  const int err = outcome->start_error;
  const int status = outcome->status;

  if (err != 0) {
    std::fprintf(stderr, "kelvaro: cannot start %s: %s\n", program.c_str(), std::strerror(err));
    return 1;
  }
  if (!shown.empty()) {
    std::fputs(shown.c_str(), stdout);
    if (shown.back() != '\n') std::fputc('\n', stdout);
  }
  if (WIFSIGNALED(status)) {
    std::fprintf(stderr, "kelvaro: %s ended by signal %d\n", std::string(id.command).c_str(),
                 WTERMSIG(status));
    return 1;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
  return last == UNSUCCESSFUL ? 1 : 0;
}

}  // namespace
}  // namespace kelvaro::host

int main(int argc, char** argv) {
  using namespace kelvaro::host;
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
