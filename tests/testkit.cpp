#include "tests/testkit.hpp"

#include "framework/ascii.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>

extern char** environ;

namespace kelvaro::testkit {

Scratch::Scratch() {
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = (tmp && *tmp ? std::string(tmp) : std::string("/tmp")) + "/kvXXXXXX";
  if (const char* d = mkdtemp(tmpl.data())) {
    dir_ = fs::path(d);
    return;
  }
  const std::string why = std::strerror(errno);
  ADD_FAILURE() << "cannot make a scratch folder " << tmpl << ": " << why;
  // A test that goes on anyway writes where nothing exists, and nothing is removed.
  dir_ = "/nonexistent/kelvaro-scratch";
}

Scratch::~Scratch() {
  std::error_code ec;
  if (dir_.filename().string().rfind("kv", 0) == 0 && fs::is_directory(fs::symlink_status(dir_, ec)))
    fs::remove_all(dir_, ec);
}

void write_file(const fs::path& p, std::string_view bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void write_file(const fs::path& p, std::span<const std::uint8_t> bytes) {
  write_file(p, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// A missing file reads as an empty string; use file_exists to tell the two apart.
std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool file_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

namespace {
constexpr std::size_t NAME_MAX_CHARS = 64;
}  // namespace

fw::RunResult run(const fw::Program& prog, const std::vector<std::string>& args) {
  return fw::RUN_IN_PROCESS(prog, args);
}

Conversion convert(const fw::Program& prog, std::string_view input, bool log) {
  Scratch s;
  write_file(s.path("in"), input);
  std::vector<std::string> args{s.path("in"), s.path("out"), "/$1:1"};
  if (log) args.push_back("/DP");
  Conversion c;
  c.run = run(prog, args);
  c.out = read_file(s.path("out"));
  c.msgs = messages(c.run);
  return c;
}

std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += static_cast<char>(b);
  return s;
}

bool have_tool(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/bin:/bin";
  while (true) {
    const std::size_t colon = dirs.find(':');
    const fs::path dir(std::string(dirs.substr(0, colon)));
    if (access(((dir.empty() ? fs::path(".") : dir) / fs::path(std::string(name))).c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) return false;
    dirs.remove_prefix(colon + 1);
  }
}

// Each message ends with a NUL and the unused rest of the buffer is NULs. For "A", 0, "B", 0, 0, 0
// `end` becomes 3, and the loop runs up to and including index 3, the NUL that closes "B". An
// empty message between two others is kept.
std::vector<std::string> message_list(const fw::RunResult& r) {
  std::vector<std::string> list;
  std::string current;
  std::size_t end = r.msg.size();
  while (end > 0 && r.msg[end - 1] == 0) --end;
  if (end == 0) return list;  // an empty buffer holds no message
  for (std::size_t k = 0; k <= end && k < r.msg.size(); ++k) {
    if (r.msg[k] == 0) {
      list.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(r.msg[k]);
    }
  }
  return list;
}

std::string messages(const fw::RunResult& r) {
  std::string all;
  for (const std::string& m : message_list(r)) all += m;
  return all;
}

std::optional<fs::path> samples_dir(std::string_view kind) {
  const fs::path dir = fs::path(KELVARO_SOURCE_DIR) / ".." / "shared" / "samples" / kind;
  if (!file_exists(dir)) return std::nullopt;
  // canonical throws for a path that does not exist, hence the check before it.
  return fs::canonical(dir);
}

std::vector<fs::path> sample_files(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) files.push_back(e.path());
  // Directory order is unspecified; sorting keeps runs comparable.
  std::sort(files.begin(), files.end());
  return files;
}

std::string stage(const Scratch& s, const fs::path& sample) {
  fs::path to = s.dir() / sample.filename();
  if (to.string().size() > NAME_MAX_CHARS) to = s.dir() / ("in" + sample.extension().string());
  std::error_code ec;
  fs::copy_file(sample, to, fs::copy_options::overwrite_existing, ec);
  EXPECT_FALSE(ec) << "cannot stage " << sample << ": " << ec.message();
  // A dBase file's memo texts live in the file beside it, under its stem.
  for (const char* memo : {".dbt", ".DBT"}) {
    fs::path beside = sample;
    beside.replace_extension(memo);
    if (fs::is_regular_file(beside, ec)) {
      fs::path there = to;
      fs::copy_file(beside, there.replace_extension(memo), fs::copy_options::overwrite_existing, ec);
      EXPECT_FALSE(ec) << "cannot stage " << beside << ": " << ec.message();
    }
  }
  return to.string();
}

fs::path bin_dir() { return fs::path(KELVARO_BIN_DIR); }

std::string file_url(const fs::path& p) {
  std::string url = "file://";
  for (const char ch : fs::absolute(p).string()) {
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      url += ch;
    } else {
      static constexpr char HEX[] = "0123456789ABCDEF";
      url += '%';
      url += HEX[c >> 4];
      url += HEX[c & 15];
    }
  }
  return url;
}

namespace {

// The environment of the test with `over` (NAME=VALUE) put over it.
std::vector<std::string> environment_with(const std::vector<std::string>& over) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string_view v(*e);
    const std::string_view name = v.substr(0, v.find('='));
    const bool replaced = std::any_of(over.begin(), over.end(), [&](const std::string& o) {
      return std::string_view(o).substr(0, o.find('=')) == name;
    });
    if (!replaced) env.emplace_back(v);
  }
  env.insert(env.end(), over.begin(), over.end());
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (std::string& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Reads what is there on `fd` into `to`; false at its end.
bool drain(int fd, std::string& to) {
  std::array<char, 65536> buf;
  const ssize_t n = read(fd, buf.data(), buf.size());
  if (n > 0) {
    to.append(buf.data(), static_cast<std::size_t>(n));
    return true;
  }
  return n < 0 && errno == EINTR;
}

struct Started {
  int pid = -1;
  int in = -1, out = -1, err = -1;  // the test's ends
};

Started start(const Command& c) {
  Started st;
  std::vector<std::string> argv = c.argv, env = environment_with(c.env);
  std::vector<char*> av = pointers(argv), ev = pointers(env);
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1}, term = -1, term_child = -1;
  int file = -1;
  if (argv.empty() || pipe2(in, O_CLOEXEC) != 0) return st;
  if (c.terminal) {
    if (openpty(&term, &term_child, nullptr, nullptr, nullptr) != 0) return st;
    fcntl(term, F_SETFD, FD_CLOEXEC);
    fcntl(term_child, F_SETFD, FD_CLOEXEC);
  } else if (c.closed_output) {
    if (pipe2(out, O_CLOEXEC) != 0) return st;
    close_fd(out[0]);
  } else if (!c.out_file.empty()) {
    file = open(c.out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0) return st;
  } else if (pipe2(out, O_CLOEXEC) != 0) {
    return st;
  }
  if (c.err == Command::Err::CAPTURE && pipe2(err, O_CLOEXEC) != 0) return st;
  const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const std::string cwd = c.cwd.string();
  const pid_t pid = fork();
  if (pid == 0) {
    // Only what is safe between fork and exec. A closed pipe ends the
    // program as it would from a shell: the test's own ignoring it is not
    // inherited.
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &dfl, nullptr);
    const int to_out = c.terminal ? term_child : file >= 0 ? file : out[1];
    if (c.terminal) {  // a session of its own, the terminal its controlling one
      setsid();
      ioctl(term_child, TIOCSCTTY, 0);
    }
    dup2(c.terminal ? term_child : in[0], 0);
    dup2(to_out, 1);
    if (c.terminal || c.err == Command::Err::MERGE) dup2(to_out, 2);
    else if (c.err == Command::Err::DISCARD) dup2(devnull, 2);
    else if (c.err == Command::Err::CAPTURE) dup2(err[1], 2);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    execvpe(av[0], av.data(), ev.data());
    _exit(127);
  }
  close(in[0]);
  if (out[1] >= 0) close(out[1]);
  if (err[1] >= 0) close(err[1]);
  if (term_child >= 0) close(term_child);
  if (file >= 0) close(file);
  if (devnull >= 0) close(devnull);
  st.in = in[1];
  st.out = c.terminal ? term : out[0];
  st.err = err[0];
  if (pid < 0) {
    close_fd(st.in), close_fd(st.out), close_fd(st.err);
    return st;
  }
  st.pid = pid;
  return st;
}

int status_code(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Feeds `input`, reads standard output and error until both end (or the
// time is up: then the program is killed), and reaps it.
Ran finish(Started& st, std::string_view input, unsigned seconds) {
  Ran r;
  signal(SIGPIPE, SIG_IGN);  // a program that stops reading its input
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::size_t fed = 0;
  if (input.empty()) close_fd(st.in);
  while (st.in >= 0 || st.out >= 0 || st.err >= 0) {
    std::array<pollfd, 3> p{{{st.in, POLLOUT, 0}, {st.out, POLLIN, 0}, {st.err, POLLIN, 0}}};
    int wait_ms = -1;
    if (seconds) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        kill(st.pid, SIGKILL);
        break;
      }
      wait_ms = static_cast<int>(left.count());
    }
    if (poll(p.data(), p.size(), wait_ms) < 0 && errno != EINTR) break;
    if (st.in >= 0 && p[0].revents) {
      const ssize_t n = write(st.in, input.data() + fed, input.size() - fed);
      if (n > 0) fed += static_cast<std::size_t>(n);
      if (n < 0 || fed == input.size()) close_fd(st.in);
    }
    if (st.out >= 0 && p[1].revents && !drain(st.out, r.out)) close_fd(st.out);
    if (st.err >= 0 && p[2].revents && !drain(st.err, r.err)) close_fd(st.err);
  }
  close_fd(st.in), close_fd(st.out), close_fd(st.err);
  int status = 0;
  while (waitpid(st.pid, &status, 0) < 0 && errno == EINTR) {
  }
  r.code = status_code(status);
  return r;
}

}  // namespace

std::vector<std::string> args_of(std::string_view line) {
  std::vector<std::string> args;
  std::size_t at = 0;
  while ((at = line.find_first_not_of(' ', at)) != std::string_view::npos) {
    std::string arg;
    for (bool quoted = false; at < line.size() && (quoted || line[at] != ' '); ++at) {
      if (line[at] == '\'') quoted = !quoted;
      else arg += line[at];
    }
    args.push_back(arg);
  }
  return args;
}

Ran exec(const Command& c) {
  Started st = start(c);
  if (st.pid < 0) return {};
  return finish(st, c.input, c.seconds);
}

Child::Child(const Command& c) : how_(c.err) {
  Started st = start(c);
  pid_ = st.pid;
  close_fd(st.in);
  out_ = st.out;
  err_ = st.err;
}

Child::~Child() {
  if (pid_ > 0 && !waited_) {
    kill(pid_, SIGKILL);
    wait();
  }
}

void Child::signal(int sig) const {
  if (pid_ > 0 && !waited_) kill(pid_, sig);
}

Ran Child::wait() {
  if (pid_ < 0 || waited_) return {};
  waited_ = true;
  Started st{pid_, -1, out_, err_};
  out_ = err_ = -1;
  return finish(st, {}, 0);
}

std::string date_line() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char date[64];
  // Numbers are padded with blanks, not zeros: 4 January 1989 gives " 1/ 4/89".
  std::snprintf(date, sizeof date, "\r\nDate: %2d/%2d/%2d\r\n", tm.tm_mon + 1, tm.tm_mday, tm.tm_year % 100);
  return date;
}

std::string apple_of_dos(std::string_view dos) {
  namespace ascii = fw::ascii;
  // The character set is told from the whole block, end-of-file bytes too.
  const std::size_t text_end = dos.find_last_not_of('\x1A') + 1;
  ascii::Folding f{};
  std::string out;
  bool cr = false;
  const auto put = [&](char c) {
    if (c == 0) return;
    out += c;
    cr = c == '\r';
  };
  for (std::size_t k = 0; k < text_end;) {
    const auto b = static_cast<std::uint8_t>(dos[k]);
    if (ascii::breaks(f, b)) {
      put(ascii::finish(f));
      continue;
    }
    const std::size_t block_end = std::min(dos.size(), (k / 8192 + 1) * 8192);
    if (b >= 0x80) {
      ascii::settle(f, {reinterpret_cast<const std::uint8_t*>(dos.data()) + k, block_end - k});
      put(ascii::fold_byte(f, b));
      const char c = out.empty() ? '\0' : out.back();
      if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') put(ascii::second_letter(f, b));
    } else if (b != '\n') {
      out += static_cast<char>(b);  // a NUL too
      cr = b == '\r';
    } else if (!cr) {
      put('\r');
      cr = false;  // a CR made of an LF has no LF of its own to come
    } else {
      cr = false;
    }
    ++k;
  }
  put(ascii::finish(f));
  return out;
}

std::string dos_of_apple(std::string_view apple, std::size_t record_length) {
  std::string out;
  bool cr = false;  // the last byte was a CR: an LF after it is already there
  const auto put = [&](char c) {
    if (!(c == '\n' && cr)) out += c;
    cr = c == '\r';
    if (cr) out += '\n';
  };
  if (record_length == 0) {
    for (const unsigned char b : apple) {
      const char c = static_cast<char>(b & 0x7F);
      if (c != '\0' || (!out.empty() && out.back() != '\n')) put(c);
      else cr = false;
    }
    return out;
  }
  for (std::size_t at = 0; at < apple.size(); at += record_length) {
    std::string record(apple.substr(at, record_length));
    for (char& c : record) c = static_cast<char>(c & 0x7F);
    const std::size_t whole = record.size();
    record.erase(record.find_last_not_of('\0') + 1);
    for (const char c : record) put(c);
    if (record.size() < whole) cr = false;  // NULs came after its last character
    if (record.empty() || out.back() != '\n') out += "\r\n";
  }
  return out;
}

std::string stored_name(std::string_view name) {
  std::string s(name);
  if (s.find(' ') != std::string::npos || s.find('\t') != std::string::npos || (!s.empty() && s[0] == '"')) return s;
  for (char& c : s) c = fw::ascii::upper(c);
  return s;
}

std::string log_header(fw::ProgramId id, std::string_view in, std::string_view out) {
  const fw::Identity& me = fw::identity(id);
  const std::string date = date_line();
  std::string h = "\r\nKELVARO (t.m.) ";
  // No blank is put between the name and "Program ", so the name has to bring its own.
  h += me.name;
  h += "Program ";
  h += me.version;
  h += "\r\n\r\n";
  h += fw::COPYRIGHT;
  h += "\r\n";
  h += me.description;
  h += "\r\nInput file ";
  h += in;
  h += "; Output file ";
  h += out;
  h += date;
  return h;
}

}  // namespace kelvaro::testkit
