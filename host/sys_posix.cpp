// POSIX implementation of the host's operating-system layer.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>  // renameat2
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/sys.hpp"

namespace kelvaro::host::sys {
namespace {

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
  if (info_of(fd, i) != 0 || i.kind != Kind::FILE) {
    ::close(fd);
    return i.kind == Kind::FOLDER ? -EISDIR : -EINVAL;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

int create_new(const char* path) { return open_flags(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666); }

int create_or_truncate(const char* path) {
  return open_flags(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0666);
}

int close_fd(int fd) { return ::close(fd) == 0 ? 0 : neg_errno(); }

long read_full(int fd, std::span<std::uint8_t> buf) {
  std::size_t got = 0;
  while (got < buf.size()) {
    const ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return neg_errno();
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<long>(got);
}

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

int write_all(int fd, std::span<const std::uint8_t> buf) {
  std::size_t done = 0;
  while (done < buf.size()) {
    const ssize_t n = ::write(fd, buf.data() + done, buf.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return neg_errno();
    if (n == 0) return -ENOSPC;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

int copy_all(int from, int to) {
  std::array<std::uint8_t, 65536> buf;
  for (;;) {
    const long n = read_full(from, buf);
    if (n < 0) return static_cast<int>(n);
    if (n == 0) return 0;
    if (const int e = write_all(to, std::span(buf.data(), static_cast<std::size_t>(n)))) return e;
    if (static_cast<std::size_t>(n) < buf.size()) return 0;
  }
}

int sync_fd(int fd) { return ::fsync(fd) == 0 ? 0 : neg_errno(); }

int rename_over(const char* from, const char* to) { return ::rename(from, to) == 0 ? 0 : neg_errno(); }

int rename_new(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return neg_errno();
  // A file system without the flag: a hard link is made only when the name
  // is free, then the temporary name goes.
  if (::link(from, to) != 0) return neg_errno();
  ::unlink(from);
  return 0;
}

int remove_file(const char* path) { return ::unlink(path) == 0 ? 0 : neg_errno(); }

int make_folder(const char* path) { return ::mkdir(path, 0777) == 0 ? 0 : neg_errno(); }
int remove_folder(const char* path) { return ::rmdir(path) == 0 ? 0 : neg_errno(); }

int names_starting(const char* folder, std::string_view prefix, std::vector<std::string>& out) {
  DIR* d = ::opendir(folder);
  if (!d) return neg_errno();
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

std::uint64_t free_space(const char* path) {
  struct statvfs v{};
  if (::statvfs(path, &v) != 0) return 0;
  return static_cast<std::uint64_t>(v.f_bavail) * v.f_frsize;
}

bool executable(const char* path) { return ::access(path, X_OK) == 0; }

bool process_alive(long pid) {
  return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

long own_pid() { return static_cast<long>(::getpid()); }

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

std::string own_program() {
  std::array<char, 4096> buf;
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return {};
  return std::string(buf.data(), static_cast<std::size_t>(n));
}

void catch_stop_signals(void (*handler)(int)) {
  struct sigaction a{};
  a.sa_handler = handler;
  sigemptyset(&a.sa_mask);
  for (const int sig : STOP_SIGNALS) sigaddset(&a.sa_mask, sig);
  for (const int sig : STOP_SIGNALS) ::sigaction(sig, &a, nullptr);
}

void end_by_signal(int sig) {
  struct sigaction a{};
  a.sa_handler = SIG_DFL;
  ::sigaction(sig, &a, nullptr);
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
    const int e = neg_errno();
    ::close(fd);
    ::shm_unlink(name);
    return e;
  }
  return fd;
}

int remove_message_buffer(const char* name) { return ::shm_unlink(name) == 0 ? 0 : neg_errno(); }

const char* error_text(int negative_errno) { return std::strerror(-negative_errno); }

int open_folder(const char* path) { return open_flags(path, O_RDONLY | O_DIRECTORY, 0); }

int lock(int fd) {
  while (::flock(fd, LOCK_EX) != 0)
    if (errno != EINTR) return neg_errno();
  return 0;
}

int info_at(int folder, const char* name, Info& out) {
  struct stat st{};
  out = Info{};
  if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return neg_errno();
  fill(st, out);
  return 0;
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

int create_new_at(int folder, const char* name) {
  const int fd = ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  return fd < 0 ? neg_errno() : fd;
}

int rename_at(int folder, const char* from, const char* to) {
  return ::renameat(folder, from, folder, to) == 0 ? 0 : neg_errno();
}

int remove_at(int folder, const char* name) { return ::unlinkat(folder, name, 0) == 0 ? 0 : neg_errno(); }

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
