#include "host/inputs.hpp"

#include <algorithm>
#include <cerrno>

#include "framework/platform.hpp"
#include "host/names.hpp"
#include "host/prodos_write.hpp"
#include "host/shrinkit.hpp"
#include "host/sys.hpp"

namespace kelvaro::host::inputs {

bool read_head(const std::string& path, std::size_t limit, std::vector<std::uint8_t>& head, std::uint64_t& size,
               std::string& why) {
  head.clear();
  size = 0;
  const int fd = sys::open_input(path.c_str());
  if (fd < 0) {
    why = fd == -EINVAL ? std::string("not a plain file (a FIFO, socket or device): not read")
                        : std::string("cannot read it: ") + sys::error_text(fd);
    return false;
  }
  sys::Info i;
  sys::info_of(fd, i);
  // Read whatever the size says: a file that cannot be read is told by
  // its read, not taken for an empty one.
  head.resize(static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::uint64_t>(i.size, 1), limit)));
  const long n = platform::read_full(fd, head);
  sys::close_fd(fd);
  if (n < 0) {
    why = std::string("cannot read it: ") + sys::error_text(static_cast<int>(n));
    head.clear();
    return false;
  }
  head.resize(static_cast<std::size_t>(n));
  size = std::max<std::uint64_t>(i.size, head.size());
  return true;
}

int open_source(const Source& s) {
  const int fd = sys::open_input(s.path.c_str(), s.follow);
  if (fd < 0) return fd;
  sys::Info i;
  if (sys::info_of(fd, i) != 0 || i.device != s.device || i.inode != s.inode) {
    sys::close_fd(fd);
    return -ESTALE;
  }
  return fd;
}

bool image_by_name(const std::string& p) {
  const std::string name = names::file_name(p);
  const auto s = names::split_suffix(name);
  return s ? s->disk : prodos::is_image_extension(names::lower_extension(name));
}

Container container_of(const std::string& p, std::span<const std::uint8_t> head) {
  if (image_by_name(p)) return Container::IMAGE;
  const std::string name = names::file_name(p);
  const bool suffixed = names::split_suffix(name).has_value();
  if ((!suffixed && shrinkit::is_archive_extension(names::lower_extension(name))) ||
      shrinkit::looks_like_archive(head))
    return Container::ARCHIVE;
  return Container::NONE;
}

prodos::Volume::Opened open_image(const std::string& p, std::string& why) {
  std::vector<std::uint8_t> bytes;
  std::uint64_t size = 0;
  if (!read_head(p, prodos::MAX_IMAGE_FILE, bytes, size, why)) return {};
  const std::string name = names::file_name(p);
  const auto s = names::split_suffix(name);
  return prodos::Volume::open(std::move(bytes), s && s->disk ? ".po" : names::lower_extension(name));
}

std::optional<Disk> disk_output(const std::string& path) {
  const std::string ext = names::lower_extension(names::file_name(path));
  if (prodos::image_kind(ext)) return Disk::IMAGE;
  if (ext == ".shk" || ext == ".sdk" || ext == ".bxy") return Disk::ARCHIVE;
  return std::nullopt;
}

}  // namespace kelvaro::host::inputs
