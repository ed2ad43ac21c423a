// The host's operating-system layer: the only host code that calls POSIX,
// but for the starting of processes (host/spawn.cpp), built on the
// framework's platform layer, whose reads, writes and free-space look-up it
// shares. Every call returns a value or a negative errno; what a failure
// means is the caller's decision. Outputs are created only new, never
// through a link, relative to a folder opened as a handle: a folder swapped
// for a link after it was opened changes nothing.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/platform.hpp"

namespace kelvaro::host::sys {

// Reads until the buffer is full or the end (the count or -errno); writes
// everything (0 or -errno); free bytes on a file system.
using platform::free_space;
using platform::read_full;
using platform::write_all;

enum class Kind : std::uint8_t { NONE, FILE, FOLDER, LINK, OTHER };

struct Info {
  Kind kind = Kind::NONE;
  std::uint64_t size = 0;
  std::uint64_t allocated = 0;  // bytes the file takes on its disk (less than its size when sparse)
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

long read_at(int fd, std::span<std::uint8_t> buf, std::uint64_t offset);
// Copies the rest of `from` to `to`: 0 or -errno.
int copy_all(int from, int to);
int sync_fd(int fd);

// Renames over whatever `to` is (a link there is replaced, not followed).
int rename_over(const char* from, const char* to);
int remove_file(const char* path);
int make_folder(const char* path);
// Removes an empty folder: 0 or -errno.
int remove_folder(const char* path);
// mkdtemp on a template ending in XXXXXX, replaced in place.
int make_temp_folder(std::string& tmpl);

// ---- Folders as handles ------------------------------------------------------

// A folder opened for the calls below (O_DIRECTORY); the last name never
// followed when it is a link unless `follow`.
int open_folder(const char* path, bool follow);
// A folder inside `dir`, never through a link.
int open_folder_at(int dir, const char* name);
int make_folder_at(int dir, const char* name);
// What `name` in `dir` is, a link itself.
int info_at(int dir, const char* name, Info& out);
// A file of `dir` that must not exist yet, never through a link.
int create_new_at(int dir, const char* name);
// Renames within `dir`: over what is there (a link is replaced, not
// followed) with `replace`, else only when `to` is free (-EEXIST).
int rename_at(int dir, const char* from, const char* to, bool replace);
// A file from anywhere renamed into `dir` (-EXDEV across file systems).
int rename_into(const char* from, int dir, const char* to, bool replace);
int remove_at(int dir, const char* name);
int remove_folder_at(int dir, const char* name);
// A folder of `dir` with all it holds, or a file or link there; a link is
// removed, never followed. 0 or -errno.
int remove_tree_at(int dir, const char* name);
// The same for a path, relative to the current folder.
int remove_tree(const char* path);
// The names in the folder that start with `prefix`: 0 or -errno.
int names_starting_at(int dir, std::string_view prefix, std::vector<std::string>& out);

// A folder's entries (not "." and ".."), each as it is, a link itself: 0 or
// -errno; -ESTALE when the folder opened is not `expect` (one put in its place).
struct Named {
  std::string name;
  Info info;
};
int list_folder(const char* path, std::vector<Named>& out, const Info* expect = nullptr);
// Everything under a folder, each by its path from it ("sub/name") as it
// is, a link itself and never followed, by handle: 0, or the first -errno
// with what was found before it.
int walk_folder(const char* path, std::vector<Named>& out);
// The folders of `path` made where missing: 0 or -errno.
int make_folders(const char* path);
// A symbolic link at `at` that leads to `target`.
int make_link(const char* target, const char* at);

// The path from the root, the current folder before a relative one; no
// link resolved.
std::string absolute(const char* path);
// A path as one spelling: absolute, its folders resolved where they exist.
std::string one_spelling(const char* path);
// Whether two paths name one place: the same file, or, where they do not
// exist yet, the same path once the folders that exist are resolved.
bool same_place(const char* a, const char* b);

// Random bytes from the system: 0 or -errno.
int random_bytes(std::span<std::uint8_t> out);

bool executable(const char* path);
// Whether a process of that id is running (one of another user counts).
bool process_alive(long pid);
long own_pid();
// Whether `path` is a folder itself (no link) that this user owns.
bool own_folder(const char* path);
// A write to a pipe whose reader has gone fails (EPIPE) instead of ending
// the process: its cleanup still runs.
void ignore_closed_pipes();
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

// ---- A disk image or archive replaced within its folder ------------------------

// An exclusive lock on an open file or folder, taken when free now: 0,
// -EWOULDBLOCK while another holds it, or -errno.
int try_lock(int fd);
// Waits `ms` milliseconds (less when a signal comes).
void nap(int ms);
// A plain file of `dir` opened for reading, never through a link.
int open_input_at(int dir, const char* name);
// Whether this user may write the file (its permission bits, for root too).
bool may_write_at(int folder, const char* name, const Info& i);
// Gives an open file the permission bits and owner of `like`: 0 or -errno.
int take_mode_and_owner(int fd, const Info& like);
// Sets the modification (and access) time of a file: 0 or -errno.
int set_mtime(const char* path, std::int64_t seconds);

}  // namespace kelvaro::host::sys
