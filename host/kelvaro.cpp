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
#include <spawn.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

void remove_buffer_on_signal(int sig) {
  if (shm_name[0]) shm_unlink(shm_name);
  signal(sig, SIG_DFL);
  raise(sig);
}

fs::path own_directory() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path(".") : exe.parent_path();
}

bool built(const fw::Identity& id) {
  return access((own_directory() / std::string(id.command)).c_str(), X_OK) == 0;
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
  std::uint8_t* mem = nullptr;
};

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
    void* p = MAP_FAILED;
    if (ftruncate(fd, 256) == 0) p = mmap(nullptr, 256, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (p == MAP_FAILED) {
      shm_unlink(shm_name);
      shm_name[0] = 0;
      return std::nullopt;
    }
    std::memset(p, 0, 256);
    return Buffer{r[0], r[1], static_cast<std::uint8_t*>(p)};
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
  const fs::path program = own_directory() / std::string(id.command);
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

  const std::optional<Buffer> buf = make_buffer();
  if (!buf) {
    std::fprintf(stderr, "kelvaro: cannot make the message buffer: %s\n", std::strerror(errno));
    return 1;
  }
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, remove_buffer_on_signal);

  char address[16];
  std::snprintf(address, sizeof address, "/$%04X:%04X", buf->seg, buf->off);
  std::vector<std::string> args{program.string(), *in_name, *out_name, address};

  // A log name the converter can take (a letter first, 64 characters) is
  // passed on; any other goes to the converter's printer, which is its
  // standard output, sent here to the file.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (log) {
    const char c = log->empty() ? 0 : (*log)[0];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (letter && log->size() <= NAME_LEN && log->size() > 1 && log->find(' ') == std::string::npos) {
      args.push_back("/D" + *log);
    } else {
      args.push_back("/DP");
      posix_spawn_file_actions_addopen(&actions, 1, log->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    }
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int err = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (err == 0) {
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  std::string last;
  const std::string shown = messages_of(buf->mem, last);
  munmap(buf->mem, 256);
  shm_unlink(shm_name);
  shm_name[0] = 0;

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
