// POSIX implementation of the operating-system layer.
#include "framework/platform.hpp"

#include <fcntl.h>
#include <sys/mman.h>  // shm_open
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string_view>

namespace kelvaro::platform {

namespace {

// Wraps POSIX calls so that failures come back as negative errno values, while the yes-or-no tests
// answer false and free_space answers 0. File writes and message-buffer writes share one loop,
// which carries on after partial writes and interrupted calls. Stream output takes that loop too,
// unless capture is on; then it collects in strings until take_capture removes it. The capture
// flag and strings are shared by the whole process and have no lock.
bool capture_on = false;

// Made on first use: only in-process runs capture, and a program need not
// register their destruction at start.
std::array<std::string, 3>& captured() {
  // Indexed by descriptor number, so 1 and 2 are the streams and slot 0 only keeps the indexes
  // direct.
  static std::array<std::string, 3> streams;
  return streams;
}

// Falls back to -EIO so that a failure can never come out as 0, which callers read as success.
// Call it before anything else can change errno.
int neg_errno() { return errno ? -errno : -EIO; }

}  // namespace

int open_file(const char* path, Mode mode) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::READ: flags |= O_RDONLY; break;
    case Mode::CREATE: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case Mode::READ_WRITE: flags |= O_RDWR | O_CREAT; break;
  }
  int fd;
  do {
    fd = ::open(path, flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return neg_errno();
  // A directory opens for reading on Linux but is no file to convert.
  struct stat st{};
  // The descriptor is already open here, so it has to be closed before the refusal.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return -EISDIR;
  }
  return fd;
}

namespace {

// A plain file opened for reading; a FIFO or device is never waited on.
int open_plain(const char* path) {
  int fd;
  do {
    fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return neg_errno();
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -ENOENT;
  }
  return fd;
}

bool lower_letter(char c) { return c >= 'a' && c <= 'z'; }

}  // namespace

int open_companion(const char* path, std::string_view ext) {
  std::array<char, PATH_MAX> real{};
  const bool resolved = ::realpath(path, real.data()) != nullptr;
  int result = -ENOENT;
  for (const char* base : std::array<const char*, 2>{path, resolved ? real.data() : nullptr}) {
    if (!base) continue;
    const std::string_view name(base);
    const std::size_t slash = name.rfind('/');
    const std::size_t dot = name.rfind('.');
    const std::size_t stem = dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash) ? dot
                                                                                                          : name.size();
    if (stem + ext.size() + 1 > PATH_MAX) continue;
    const bool lower = stem + 1 < name.size() && lower_letter(name[stem + 1]);
    for (const bool as_lower : {lower, !lower}) {
      std::array<char, PATH_MAX> want{};
      std::memcpy(want.data(), base, stem);
      for (std::size_t k = 0; k < ext.size(); ++k) {
        const char c = ext[k];
        want[stem + k] = as_lower ? static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c)
                                  : static_cast<char>(lower_letter(c) ? c - 32 : c);
      }
      if (const int fd = open_plain(want.data()); fd >= 0) return fd;
      else result = fd;
    }
  }
  return result;
}

// Not repeated on EINTR: Linux has released the descriptor by then, and a second close could hit
// one opened since.
int close_file(int fd) { return ::close(fd) == 0 ? 0 : neg_errno(); }

long read_full(int fd, std::span<std::uint8_t> buf) {
  std::size_t got = 0;
  while (got < buf.size()) {
    const ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return neg_errno();
    }
    // End of file is not an error: a 10-byte file read into 16 bytes returns 10.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<long>(got);
}

namespace {

// Writes everything: at offset `at` when it is not negative, else at the
// file's position.
int write_fully(int fd, std::span<const std::uint8_t> buf, long long at) {
  std::size_t done = 0;
  while (done < buf.size()) {
    const void* from = buf.data() + done;
    const std::size_t count = buf.size() - done;
    // Both forms resume after a partial write; with `at` 96 and 4 bytes done, the next pwrite goes
    // to 100. pwrite leaves the file position alone.
    const ssize_t n = at < 0 ? ::write(fd, from, count) : ::pwrite(fd, from, count, static_cast<off_t>(at + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return neg_errno();
    }
    // Without this, a write that takes nothing would repeat forever.
    if (n == 0) return -ENOSPC;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

int write_all(int fd, std::span<const std::uint8_t> buf) { return write_fully(fd, buf, -1); }

long long seek_to(int fd, std::uint64_t offset) {
  const off_t r = ::lseek(fd, static_cast<off_t>(offset), SEEK_SET);
  return r < 0 ? neg_errno() : static_cast<long long>(r);
}

long long seek_end(int fd) {
  const off_t r = ::lseek(fd, 0, SEEK_END);
  return r < 0 ? neg_errno() : static_cast<long long>(r);
}

long long position(int fd) {
  const off_t r = ::lseek(fd, 0, SEEK_CUR);
  return r < 0 ? neg_errno() : static_cast<long long>(r);
}

int truncate_here(int fd) {
  // ftruncate wants an absolute length, so the current position is looked up first.
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at < 0) return neg_errno();
  return ::ftruncate(fd, at) == 0 ? 0 : neg_errno();
}

bool is_same_file(int fd, const char* path) {
  struct stat a{}, b{};
  if (::fstat(fd, &a) != 0 || ::stat(path, &b) != 0) return false;
  // An inode number is unique only within its device, so both must match.
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool is_same_path(const char* a, const char* b) {
  struct stat x{}, y{};
  if (::stat(a, &x) != 0 || ::stat(b, &y) != 0) return false;
  return x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

std::int64_t now() { return static_cast<std::int64_t>(std::time(nullptr)); }

Date local_date(std::int64_t seconds) {
  const auto t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  // tm_mon counts from 0 and tm_year from 1900: 3 and 89 become April 1989.
  return {tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900};
}

std::uint64_t free_space(const char* path) {
  struct statvfs vfs{};
  if (::statvfs(path, &vfs) != 0) return 0;
  // Widened before multiplying so that the product is computed in 64 bits.
  return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

namespace {

// "/kelvaro-SSSS-OOOO" into `to`, NUL-terminated.
void buffer_name(std::uint16_t seg, std::uint16_t off, std::array<char, 20>& to) {
  // Needs 9 + 4 + 1 + 4 characters and the NUL, 19 of the 20 bytes; a longer prefix needs a larger
  // array.
  constexpr std::string_view PREFIX = "/kelvaro-";
  constexpr std::string_view HEX = "0123456789ABCDEF";
  std::size_t n = 0;
  for (char c : PREFIX) to[n++] = c;
  const auto put = [&](std::uint16_t v) {
    // Highest digit first, always four: 0x1A2F gives 1, A, 2, F.
    for (int shift = 12; shift >= 0; shift -= 4) to[n++] = HEX[(v >> shift) & 0xF];
  };
  put(seg);
  to[n++] = '-';
  put(off);
  to[n] = '\0';
}

}  // namespace

std::string message_buffer_name(std::uint16_t seg, std::uint16_t off) {
  std::array<char, 20> name{};
  buffer_name(seg, off, name);
  return name.data();
}

int open_message_buffer(std::uint16_t seg, std::uint16_t off) {
  std::array<char, 20> name{};
  buffer_name(seg, off, name);
  const int fd = ::shm_open(name.data(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) return neg_errno();
  struct stat st{};
  if (::fstat(fd, &st) != 0 || st.st_size < 256) {
    ::close(fd);
    return -EINVAL;
  }
  return fd;
}

int write_message_buffer(int fd, std::size_t at, std::span<const std::uint8_t> bytes) {
  return write_fully(fd, bytes, static_cast<long long>(at));
}

// _exit runs no destructors or atexit handlers and flushes no stdio buffers.
void end_process(int code) { ::_exit(code); }

int write_stream(int stream, std::span<const std::uint8_t> buf) {
  if (capture_on) {
    captured()[static_cast<std::size_t>(stream)].append(reinterpret_cast<const char*>(buf.data()), buf.size());
    return 0;
  }
  return write_all(stream, buf);
}

// Clears both streams when switching off as well, so take the captured text first.
void set_capture(bool on) {
  capture_on = on;
  captured()[1].clear();
  captured()[2].clear();
}

std::string take_capture(int stream) {
  std::string s;
  // Swapping with an empty string also empties the stream, so a second take returns nothing.
  s.swap(captured()[static_cast<std::size_t>(stream)]);
  return s;
}

const char* error_text(int negative_errno) { return std::strerror(-negative_errno); }

void bound_resources(unsigned cpu_seconds, std::uint64_t memory_bytes) {
  const rlimit cpu{cpu_seconds, cpu_seconds + 1};
  ::setrlimit(RLIMIT_CPU, &cpu);
  // AddressSanitizer's shadow already fills more address space than any
  // bound: there the host's time limit and the sanitizer's own checks stand.
#if defined(__SANITIZE_ADDRESS__)
  (void)memory_bytes;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  (void)memory_bytes;
#else
  const rlimit mem{static_cast<rlim_t>(memory_bytes), static_cast<rlim_t>(memory_bytes)};
  ::setrlimit(RLIMIT_AS, &mem);
#endif
#else
  const rlimit mem{static_cast<rlim_t>(memory_bytes), static_cast<rlim_t>(memory_bytes)};
  ::setrlimit(RLIMIT_AS, &mem);
#endif
}

}  // namespace kelvaro::platform
