// What the commands read: files given or walked, opened once and never
// through a link or into a FIFO, and the containers among them (ProDOS disk
// images and ShrinkIt archives) told by their names and first bytes. Shared
// by convert's plan, list and detect.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/prodos.hpp"

namespace kelvaro::host::inputs {

// The file a task reads: where, and which file the walk found there, so
// that the one opened for the conversion is that file or none.
struct Source {
  std::string path;
  std::uint64_t device = 0, inode = 0;
  bool follow = false;  // a link given by name, or walked with --follow
};

// The source opened once, for reading, without waiting on a FIFO: the
// descriptor of that very plain file, or -errno (-ELOOP for a link where
// none is followed, -ESTALE for another file put in its place).
int open_source(const Source& s);

// The first bytes of a file (up to `limit`) and its size; false when it
// cannot be read, with `why`. Read through one descriptor: a plain file,
// opened without waiting on a FIFO or device.
bool read_head(const std::string& path, std::size_t limit, std::vector<std::uint8_t>& head, std::uint64_t& size,
               std::string& why);
// The same of a source: only the file the walk found there.
bool read_head(const Source& s, std::size_t limit, std::vector<std::uint8_t>& head, std::uint64_t& size,
               std::string& why);
// Why a source could not be opened (open_source's error).
std::string open_error(int negative_errno);

enum class Container : std::uint8_t { NONE, IMAGE, ARCHIVE };
// Disk images by their extension or a disk record's suffix, archives by
// their extension or opening bytes.
Container container_of(const std::string& path, std::span<const std::uint8_t> head);
// A disk image by its name alone.
bool image_by_name(const std::string& path);

// The image's bytes as a volume; a disk record of an archive is in block order.
prodos::Volume::Opened open_image(const std::string& path, std::string& why);
prodos::Volume::Opened open_image(const Source& s, std::string& why);
// A private copy, at `to`, of the source as opened: 0 or -errno.
int copy_source(const Source& s, const std::string& to);

// What an output named `path` is, by its extension; nothing for a folder.
enum class Disk : std::uint8_t { IMAGE, ARCHIVE };
std::optional<Disk> disk_output(const std::string& path);

}  // namespace kelvaro::host::inputs
