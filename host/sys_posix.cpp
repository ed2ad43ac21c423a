// POSIX implementation of the host's operating-system layer.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>  // renameat2
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/sys.hpp"

namespace kelvaro::host::sys {
namespace {

// Must be called straight after the failing call, before anything else can change errno. The -EIO
// stands in for an errno of 0, so that a failure can't come back as 0, which callers take for
// success.
int neg_errno() { return errno ? -errno : -EIO; }

Kind kind_of(mode_t m) {
  if (S_ISREG(m)) return Kind::FILE;
  if (S_ISDIR(m)) return Kind::FOLDER;
  if (S_ISLNK(m)) return Kind::LINK;
  return Kind::OTHER;
}

void fill(const struct stat& st, Info& out) {
  out.kind = kind_of(st.st_mode);
  out.size = static_cast<std::uint64_t>(st.st_size);
  out.allocated = static_cast<std::uint64_t>(st.st_blocks) * 512;
  out.device = st.st_dev;
  out.inode = st.st_ino;
  out.links = static_cast<std::uint32_t>(st.st_nlink);
  out.mtime = static_cast<std::int64_t>(st.st_mtime);
  out.mode = static_cast<std::uint32_t>(st.st_mode & 07777);
  out.owner = st.st_uid;
  out.group = st.st_gid;
}

// Not tried again on EINTR: an open that a stop signal interrupts ends.
int open_flags(const char* path, int flags, mode_t mode) {
  const int fd = ::open(path, flags | O_CLOEXEC, mode);
  return fd < 0 ? neg_errno() : fd;
}

constexpr std::array<int, 3> STOP_SIGNALS{SIGINT, SIGTERM, SIGHUP};

}  // namespace

// `out` is reset before the call, so after a failure its kind is NONE and same_file() is false.
int info(const char* path, Info& out, bool follow) {
  struct stat st{};
  out = Info{};
  if ((follow ? ::stat(path, &st) : ::lstat(path, &st)) != 0) return neg_errno();
  fill(st, out);
  return 0;
}

int info_of(int fd, Info& out) {
  struct stat st{};
  out = Info{};
  if (::fstat(fd, &st) != 0) return neg_errno();
  fill(st, out);
  return 0;
}

int open_input(const char* path, bool follow) {
  // O_NONBLOCK: opening a FIFO with no writer must not wait for one.
  const int fd = open_flags(path, O_RDONLY | O_NONBLOCK | (follow ? 0 : O_NOFOLLOW), 0);
  if (fd < 0) return fd;
  Info i;
  // The type is checked on the open descriptor, not the path, so the file judged is the one that
  // will be read even if the path changes meanwhile. A folder gives -EISDIR; when info_of fails
  // the kind stays NONE and the result is -EINVAL.
  if (info_of(fd, i) != 0 || i.kind != Kind::FILE) {
    ::close(fd);
    return i.kind == Kind::FOLDER ? -EISDIR : -EINVAL;
  }
  // O_NONBLOCK was needed only for the open; the other status flags are kept.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

int create_new(const char* path) { return open_flags(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666); }

int create_or_truncate(const char* path) {
  return open_flags(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0666);
}

int close_fd(int fd) { return ::close(fd) == 0 ? 0 : neg_errno(); }

// pread leaves the descriptor's own position alone, so the offset advances by hand: from 300,
// after 100 bytes, the next read is at 400.
long read_at(int fd, std::span<std::uint8_t> buf, std::uint64_t offset) {
  std::size_t got = 0;
  while (got < buf.size()) {
    const ssize_t n = ::pread(fd, buf.data() + got, buf.size() - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return neg_errno();
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<long>(got);
}

int copy_all(int from, int to) {
  std::array<std::uint8_t, 65536> buf;
  for (;;) {
    const long n = read_full(from, buf);
    if (n < 0) return static_cast<int>(n);
    if (n == 0) return 0;
    if (const int e = write_all(to, std::span(buf.data(), static_cast<std::size_t>(n)))) return e;
    // A short block is the last one. 150000 bytes go as 65536, 65536 and 18928, then it returns;
    // exactly 131072 bytes need a third read, which gives 0.
    if (static_cast<std::size_t>(n) < buf.size()) return 0;
  }
}

int sync_fd(int fd) { return ::fsync(fd) == 0 ? 0 : neg_errno(); }

int rename_over(const char* from, const char* to) { return ::rename(from, to) == 0 ? 0 : neg_errno(); }

int remove_file(const char* path) { return ::unlink(path) == 0 ? 0 : neg_errno(); }

int make_folder(const char* path) { return ::mkdir(path, 0777) == 0 ? 0 : neg_errno(); }
int remove_folder(const char* path) { return ::rmdir(path) == 0 ? 0 : neg_errno(); }

int open_folder(const char* path, bool follow) {
  return open_flags(path, O_RDONLY | O_DIRECTORY | (follow ? 0 : O_NOFOLLOW), 0);
}

int open_folder_at(int dir, const char* name) {
  const int fd = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  return fd < 0 ? neg_errno() : fd;
}

int make_folder_at(int dir, const char* name) { return ::mkdirat(dir, name, 0777) == 0 ? 0 : neg_errno(); }

int info_at(int dir, const char* name, Info& out) {
  struct stat st{};
  out = Info{};
  if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return neg_errno();
  fill(st, out);
  return 0;
}

int create_new_at(int dir, const char* name) {
  const int fd = ::openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  return fd < 0 ? neg_errno() : fd;
}

int rename_into(const char* from, int dir, const char* to, bool replace) {
  if (replace) return ::renameat(AT_FDCWD, from, dir, to) == 0 ? 0 : neg_errno();
  if (::renameat2(AT_FDCWD, from, dir, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return neg_errno();
  // A file system without the flag: a hard link is made only when the name
  // is free, then the temporary name goes.
  if (::linkat(AT_FDCWD, from, dir, to, 0) != 0) return neg_errno();
  ::unlink(from);
  return 0;
}

int rename_at(int dir, const char* from, const char* to, bool replace) {
  if (replace) return ::renameat(dir, from, dir, to) == 0 ? 0 : neg_errno();
  if (::renameat2(dir, from, dir, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return neg_errno();
  if (::linkat(dir, from, dir, to, 0) != 0) return neg_errno();
  ::unlinkat(dir, from, 0);
  return 0;
}

int remove_at(int dir, const char* name) { return ::unlinkat(dir, name, 0) == 0 ? 0 : neg_errno(); }
int remove_folder_at(int dir, const char* name) { return ::unlinkat(dir, name, AT_REMOVEDIR) == 0 ? 0 : neg_errno(); }

int remove_tree_at(int dir, const char* name) {
  Info i;
  if (const int e = info_at(dir, name, i); e != 0) return e;
  if (i.kind != Kind::FOLDER) return remove_at(dir, name);
  const int sub = open_folder_at(dir, name);
  if (sub >= 0) {
    std::vector<std::string> all;
    names_starting_at(sub, "", all);
    for (const std::string& n : all)
      if (n != "." && n != "..") remove_tree_at(sub, n.c_str());
    close_fd(sub);
  }
  return remove_folder_at(dir, name);
}

int remove_tree(const char* path) { return remove_tree_at(AT_FDCWD, path); }

int names_starting_at(int dir, std::string_view prefix, std::vector<std::string>& out) {
  const int mine = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (mine < 0) return neg_errno();
  DIR* d = ::fdopendir(mine);
  if (!d) {
    const int e = neg_errno();
    ::close(mine);
    return e;
  }
  errno = 0;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name(e->d_name);
    if (name.substr(0, prefix.size()) == prefix) out.emplace_back(name);
    errno = 0;
  }
  const int e = errno ? -errno : 0;
  ::closedir(d);
  return e;
}

namespace {

// The path with its longest existing folder resolved, the rest as written;
// a link that leads nowhere yet by where it leads.
std::string resolved(const char* path) {
  std::string p = path;
  if (p.empty()) return p;
  if (p[0] != '/') {
    std::array<char, 4096> here{};
    if (::getcwd(here.data(), here.size())) p = std::string(here.data()) + "/" + p;
  }
  for (int hops = 0; hops < 40; ++hops) {
    std::array<char, PATH_MAX> to{};
    struct stat st{};
    if (::stat(p.c_str(), &st) == 0) break;
    const ssize_t n = ::readlink(p.c_str(), to.data(), to.size() - 1);
    if (n <= 0) break;
    const std::string target(to.data(), static_cast<std::size_t>(n));
    p = target[0] == '/' ? target : p.substr(0, p.rfind('/') + 1) + target;
  }
  std::string rest;
  while (!p.empty()) {
    std::array<char, PATH_MAX> real{};
    if (::realpath(p.c_str(), real.data())) return std::string(real.data()) + rest;
    const std::size_t slash = p.rfind('/');
    if (slash == std::string::npos) break;
    rest = p.substr(slash) + rest;
    p.erase(slash);
  }
  return rest;
}

// "a/./b", "a//b" and "a/b/" as "a/b"; ".." is left, as a link may lead it elsewhere.
std::string tidy(const std::string& p) {
  std::string r;
  std::size_t k = 0;
  while (k < p.size()) {
    const std::size_t to = std::min(p.find('/', k), p.size());
    const std::string part = p.substr(k, to - k);
    if (!part.empty() && part != ".") r += "/" + part;
    k = to + 1;
  }
  return r.empty() ? "/" : r;
}

}  // namespace

std::string one_spelling(const char* path) { return tidy(resolved(path)); }

std::string absolute(const char* path) {
  if (path[0] == '/') return path;
  std::array<char, PATH_MAX> here{};
  if (!::getcwd(here.data(), here.size())) return path;
  const std::string cwd = here.data();
  return cwd == "/" ? cwd + path : cwd + "/" + path;
}

bool same_place(const char* a, const char* b) {
  Info ia, ib;
  if (info(a, ia, true) == 0 && info(b, ib, true) == 0) return ia.same_file(ib);
  return one_spelling(a) == one_spelling(b);
}

int list_folder(const char* path, std::vector<Named>& out, const Info* expect) {
  const int dir = open_folder(path, true);
  if (dir < 0) return dir;
  if (Info i; expect && (info_of(dir, i) != 0 || !i.same_file(*expect))) {
    ::close(dir);
    return -ESTALE;
  }
  std::vector<std::string> all;
  const int e = names_starting_at(dir, "", all);
  for (const std::string& n : all) {
    if (n == "." || n == "..") continue;
    Named entry{n, {}};
    if (info_at(dir, n.c_str(), entry.info) == 0) out.push_back(std::move(entry));
  }
  ::close(dir);
  return e;
}

namespace {

int walk_at(int dir, const std::string& from, std::vector<Named>& out) {
  std::vector<std::string> names;
  if (const int e = names_starting_at(dir, "", names); e != 0) return e;
  for (const std::string& n : names) {
    if (n == "." || n == "..") continue;
    Named entry{from + n, {}};
    if (const int e = info_at(dir, n.c_str(), entry.info); e != 0) return e;
    const bool folder = entry.info.kind == Kind::FOLDER;
    out.push_back(std::move(entry));
    if (!folder) continue;
    const int sub = open_folder_at(dir, n.c_str());
    if (sub < 0) return sub;
    const int e = walk_at(sub, from + n + "/", out);
    close_fd(sub);
    if (e != 0) return e;
  }
  return 0;
}

}  // namespace

int walk_folder(const char* path, std::vector<Named>& out) {
  const int dir = open_folder(path, true);
  if (dir < 0) return dir;
  const int e = walk_at(dir, "", out);
  close_fd(dir);
  return e;
}

int make_folders(const char* path) {
  Info i;
  if (info(path, i, true) == 0) return i.kind == Kind::FOLDER ? 0 : -ENOTDIR;
  std::string p = path;
  for (std::size_t k = 1; k <= p.size(); ++k) {
    if (k < p.size() && p[k] != '/') continue;
    const std::string part = p.substr(0, k);
    if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return neg_errno();
  }
  if (info(path, i, true) != 0 || i.kind != Kind::FOLDER) return -ENOTDIR;
  return 0;
}

int make_link(const char* target, const char* at) { return ::symlink(target, at) == 0 ? 0 : neg_errno(); }

int make_temp_folder(std::string& tmpl) { return ::mkdtemp(tmpl.data()) ? 0 : neg_errno(); }

int random_bytes(std::span<std::uint8_t> out) {
  std::size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::getrandom(out.data() + got, out.size() - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return neg_errno();
    got += static_cast<std::size_t>(n);
  }
  return 0;
}

bool executable(const char* path) { return ::access(path, X_OK) == 0; }

bool process_alive(long pid) {
  // Signal 0 only checks and sends nothing. An id of 0 or below would address process groups,
  // hence the test first; EPERM means the process exists but belongs to another user.
  return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

long own_pid() { return static_cast<long>(::getpid()); }

bool own_folder(const char* path) {
  struct stat st{};
  return ::lstat(path, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

void ignore_closed_pipes() {
  struct sigaction a{};
  a.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &a, nullptr);
}

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

std::string own_program() {
  std::array<char, 4096> buf;
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  // readlink adds no terminator and doesn't report a cut, so a result that fills the buffer counts
  // as cut and gives an empty string.
  if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return {};
  return std::string(buf.data(), static_cast<std::size_t>(n));
}

void catch_stop_signals(void (*handler)(int)) {
  struct sigaction a{};
  a.sa_handler = handler;
  sigemptyset(&a.sa_mask);
  // All three are blocked while the handler runs, so one stop signal can't interrupt the handling
  // of another. SA_RESTART is not set, so blocking calls may end with EINTR, which the read and
  // write loops above retry.
  for (const int sig : STOP_SIGNALS) sigaddset(&a.sa_mask, sig);
  for (const int sig : STOP_SIGNALS) ::sigaction(sig, &a, nullptr);
}

void end_by_signal(int sig) {
  struct sigaction a{};
  a.sa_handler = SIG_DFL;
  ::sigaction(sig, &a, nullptr);
  // Inside its own handler the signal is blocked, and raise would only leave it pending; it is
  // unblocked after the default action is back in place.
  sigset_t s;
  sigemptyset(&s);
  sigaddset(&s, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &s, nullptr);
  ::raise(sig);
}

int create_message_buffer(const char* name, std::size_t size) {
  const int fd = ::shm_open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return neg_errno();
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    // The error is saved before the clean-up calls can change errno.
    const int e = neg_errno();
    ::close(fd);
    ::shm_unlink(name);
    return e;
  }
  return fd;
}

int remove_message_buffer(const char* name) { return ::shm_unlink(name) == 0 ? 0 : neg_errno(); }

const char* error_text(int negative_errno) { return std::strerror(-negative_errno); }

int try_lock(int fd) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
  return errno == EWOULDBLOCK ? -EWOULDBLOCK : neg_errno();
}

void nap(int ms) {
  const timespec t{ms / 1000, (ms % 1000) * 1'000'000L};
  ::nanosleep(&t, nullptr);
}

int open_input_at(int folder, const char* name) {
  const int fd = ::openat(folder, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return neg_errno();
  Info i;
  if (info_of(fd, i) != 0 || i.kind != Kind::FILE) {
    ::close(fd);
    return -EINVAL;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

bool may_write_at(int folder, const char* name, const Info& i) {
  // Root passes access() for any file; a file no one may write is still
  // read-only to us.
  if ((i.mode & 0222) == 0) return false;
  return ::faccessat(folder, name, W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
}

int take_mode_and_owner(int fd, const Info& like) {
  Info now;
  if (const int e = info_of(fd, now)) return e;
  if ((now.owner != like.owner || now.group != like.group) &&
      ::fchown(fd, static_cast<uid_t>(like.owner), static_cast<gid_t>(like.group)) != 0)
    return neg_errno();
  return ::fchmod(fd, static_cast<mode_t>(like.mode)) == 0 ? 0 : neg_errno();
}

int set_mtime(const char* path, std::int64_t seconds) {
  struct timespec t[2]{};
  t[0].tv_sec = t[1].tv_sec = static_cast<time_t>(seconds);
  return ::utimensat(AT_FDCWD, path, t, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : neg_errno();
}

}  // namespace kelvaro::host::sys
