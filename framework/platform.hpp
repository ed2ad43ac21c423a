// The operating-system layer: the only code that calls POSIX. Files, the
// standard streams, the date, free disk space and the host's message buffer.
// Every call reports failure by value (a negative errno); what a failure
// means is the framework's decision.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kelvaro::platform {

enum class Mode { READ, CREATE, READ_WRITE };

// Returns a descriptor, or -errno.
int open_file(const char* path, Mode mode);
int close_file(int fd);
// Opens for reading the plain file beside `path` whose name is path's own
// with its extension (or none) replaced by `ext`, in the case of path's
// extension first, then in the other case: beside the name as given, then
// beside the file its links lead to. Returns a descriptor, or -errno.
int open_companion(const char* path, std::string_view ext);
// Reads until `buf` is full or the end of the file; returns the count or -errno.
long read_full(int fd, std::span<std::uint8_t> buf);
// Writes everything; a write the system takes only in part is a failure.
// Returns 0 or -errno (-ENOSPC when the system stops taking bytes).
int write_all(int fd, std::span<const std::uint8_t> buf);
// Returns the new offset, or -errno.
long long seek_to(int fd, std::uint64_t offset);
long long seek_end(int fd);
long long position(int fd);
int truncate_here(int fd);

// True when `path` exists and is the file open on `fd` (hard or symbolic
// links, other spellings of the same path).
bool is_same_file(int fd, const char* path);
// True when both paths exist and name one file.
bool is_same_path(const char* a, const char* b);

// The clock, in seconds: cheap to read. The local date of it is not: it
// loads the time-zone rules.
std::int64_t now();
struct Date {
  int day, month, year;  // 1..31, 1..12, full year
};
Date local_date(std::int64_t seconds);

// Free bytes for an unprivileged user on the file system holding `path`;
// 0 when it cannot be told.
std::uint64_t free_space(const char* path);

// The host's message buffer: the shared-memory object /kelvaro-SSSS-OOOO,
// opened read-write, never created. Returns a descriptor, or -errno when it
// cannot be used (missing, or shorter than 256 bytes). It is written in
// place, never mapped: a successful run writes nothing to it.
int open_message_buffer(std::uint16_t seg, std::uint16_t off);
// Writes `bytes` at offset `at` of the buffer; returns 0 or -errno.
int write_message_buffer(int fd, std::size_t at, std::span<const std::uint8_t> bytes);
// The object's name for the given address, as the host creates it.
std::string message_buffer_name(std::uint16_t seg, std::uint16_t off);

// Ends the process at once with the exit code; everything worth keeping has
// been written by then.
[[noreturn]] void end_process(int code);

// Bounds the process's processor time (the system ends it past them) and
// its address space (allocation fails past it). For converters whose
// readers are libraries that may loop or grow on a crafted file.
void bound_resources(unsigned cpu_seconds, std::uint64_t memory_bytes);

// Standard output (1) and standard error (2). With capture on, what would be
// written is kept instead, for in-process runs.
int write_stream(int stream, std::span<const std::uint8_t> buf);
void set_capture(bool on);
std::string take_capture(int stream);

const char* error_text(int negative_errno);

}  // namespace kelvaro::platform
