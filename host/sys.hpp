// The host's operating-system layer: the only host code that calls POSIX,
// but for the starting of processes (host/spawn.cpp). Every call returns a
// value or a negative errno; what a failure means is the caller's decision.
// Outputs are created only new and never through a link.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaro::host::sys {

enum class Kind : std::uint8_t { NONE, FILE, FOLDER, LINK, OTHER };

struct Info {
  Kind kind = Kind::NONE;
  std::uint64_t size = 0;
  std::uint64_t device = 0, inode = 0;
  std::uint32_t links = 0;
  std::int64_t mtime = 0;  // seconds since 1970
  std::uint32_t mode = 0;  // permission bits
  std::uint32_t owner = 0, group = 0;
  bool same_file(const Info& o) const { return kind != Kind::NONE && device == o.device && inode == o.inode; }
};

// What `path` is; a link itself (lstat) unless `follow`. 0 or -errno.
int info(const char* path, Info& out, bool follow);
int info_of(int fd, Info& out);

// An input opened for reading, never blocking on a FIFO or device: the
// descriptor of a plain file, -EINVAL for anything else, -ELOOP for a link
// when `follow` is off.
int open_input(const char* path, bool follow = true);
// A file that must not exist yet, never through a link (O_EXCL|O_NOFOLLOW).
int create_new(const char* path);
// A file that may exist, created or truncated but never through a link.
int create_or_truncate(const char* path);
int close_fd(int fd);

// Reads until `buf` is full or the end; the count or -errno.
long read_full(int fd, std::span<std::uint8_t> buf);
long read_at(int fd, std::span<std::uint8_t> buf, std::uint64_t offset);
// Writes everything: 0 or -errno (-ENOSPC when the system stops taking bytes).
int write_all(int fd, std::span<const std::uint8_t> buf);
// Copies the rest of `from` to `to`: 0 or -errno.
int copy_all(int from, int to);
int sync_fd(int fd);

// Renames over whatever `to` is (a link there is replaced, not followed).
int rename_over(const char* from, const char* to);
// Renames only when `to` does not exist: -EEXIST when it does.
int rename_new(const char* from, const char* to);
int remove_file(const char* path);
int make_folder(const char* path);
// Removes an empty folder: 0 or -errno.
int remove_folder(const char* path);
// The names in a folder that start with `prefix`, read without a look at
// each entry: 0 or -errno.
int names_starting(const char* folder, std::string_view prefix, std::vector<std::string>& out);
// mkdtemp on a template ending in XXXXXX, replaced in place.
int make_temp_folder(std::string& tmpl);

// Random bytes from the system: 0 or -errno.
int random_bytes(std::span<std::uint8_t> out);
// Free bytes for an unprivileged user on the file system of `path`; 0 when
// it cannot be told.
std::uint64_t free_space(const char* path);

bool executable(const char* path);
// Whether a process of that id is running (one of another user counts).
bool process_alive(long pid);
long own_pid();
bool is_terminal(int fd);
// The path of the running program, or empty.
std::string own_program();

// SIGINT, SIGTERM and SIGHUP to `handler`.
void catch_stop_signals(void (*handler)(int));
// The signal at its default action, raised again: the host ends as it would
// have without a handler.
void end_by_signal(int sig);

// The 256-byte shared-memory object of a message buffer: created new with
// mode 0600, a descriptor or -errno.
int create_message_buffer(const char* name, std::size_t size);
int remove_message_buffer(const char* name);

const char* error_text(int negative_errno);

// Files within a folder opened as a handle: a disk image or archive is
// read, built and renamed in relative to its folder, which stays locked.
// The folder, opened to work in (links on its path followed): a
// descriptor or -errno.
int open_folder(const char* path);
// An exclusive lock on an open file or folder, waited for: 0 or -errno.
int lock(int fd);
int info_at(int folder, const char* name, Info& out);  // never through a link
int open_input_at(int folder, const char* name);     // a plain file, never a link
int create_new_at(int folder, const char* name);     // O_EXCL|O_NOFOLLOW
int rename_at(int folder, const char* from, const char* to);
int remove_at(int folder, const char* name);
// Whether this user may write the file (its permission bits, for root too).
bool may_write_at(int folder, const char* name, const Info& i);
// Gives an open file the permission bits and owner of `like`: 0 or -errno.
int take_mode_and_owner(int fd, const Info& like);
// Sets the modification (and access) time of a file: 0 or -errno.
int set_mtime(const char* path, std::int64_t seconds);

}  // namespace kelvaro::host::sys
