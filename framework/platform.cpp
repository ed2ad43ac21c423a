// POSIX implementation of the operating-system layer.
#include "framework/platform.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace kelvaro::platform {

namespace {

bool capture_on = false;
std::string captured[3];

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
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return -EISDIR;
  }
  return fd;
}

int close_file(int fd) { return ::close(fd) == 0 ? 0 : neg_errno(); }

long read_full(int fd, std::span<std::uint8_t> buf) {
  std::size_t got = 0;
  while (got < buf.size()) {
    const ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return neg_errno();
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<long>(got);
}

int write_all(int fd, std::span<const std::uint8_t> buf) {
  std::size_t done = 0;
  while (done < buf.size()) {
    const ssize_t n = ::write(fd, buf.data() + done, buf.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return neg_errno();
    }
    if (n == 0) return -ENOSPC;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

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
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at < 0) return neg_errno();
  return ::ftruncate(fd, at) == 0 ? 0 : neg_errno();
}

bool is_same_file(int fd, const char* path) {
  struct stat a{}, b{};
  if (::fstat(fd, &a) != 0 || ::stat(path, &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool is_same_path(const char* a, const char* b) {
  struct stat x{}, y{};
  if (::stat(a, &x) != 0 || ::stat(b, &y) != 0) return false;
  return x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

Date today() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  return {tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900};
}

std::uint64_t free_space(const char* path) {
  struct statvfs vfs{};
  if (::statvfs(path, &vfs) != 0) return 0;
  return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

std::string message_buffer_name(std::uint16_t seg, std::uint16_t off) {
  char name[32];
  std::snprintf(name, sizeof name, "/kelvaro-%04X-%04X", seg, off);
  return name;
}

std::uint8_t* map_message_buffer(std::uint16_t seg, std::uint16_t off) {
  const std::string name = message_buffer_name(seg, off);
  const int fd = ::shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  struct stat st{};
  void* p = MAP_FAILED;
  if (::fstat(fd, &st) == 0 && st.st_size >= 256)
    p = ::mmap(nullptr, 256, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  return p == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(p);
}

void unmap_message_buffer(std::uint8_t* buf) {
  if (buf) ::munmap(buf, 256);
}

int write_stream(int stream, std::span<const std::uint8_t> buf) {
  if (capture_on) {
    captured[stream].append(reinterpret_cast<const char*>(buf.data()), buf.size());
    return 0;
  }
  return write_all(stream, buf);
}

void set_capture(bool on) {
  capture_on = on;
  captured[1].clear();
  captured[2].clear();
}

std::string take_capture(int stream) {
  std::string s;
  s.swap(captured[stream]);
  return s;
}

const char* error_text(int negative_errno) { return std::strerror(-negative_errno); }

}  // namespace kelvaro::platform
