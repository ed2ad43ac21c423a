#include "host/inputs.hpp"

#include <algorithm>
#include <cerrno>

#include "framework/platform.hpp"
#include "host/names.hpp"
#include "host/prodos_write.hpp"
#include "host/shrinkit.hpp"
#include "host/sys.hpp"

namespace kelvaro::host::inputs {

namespace {

bool read_head_of(int fd, std::size_t limit, std::vector<std::uint8_t>& head, std::uint64_t& size, std::string& why) {
  head.clear();
  size = 0;
  if (fd < 0) {
    why = open_error(fd);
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

prodos::Volume::Opened volume_of(std::vector<std::uint8_t> bytes, const std::string& path) {
  const std::string name = names::file_name(path);
  const auto s = names::split_suffix(name);
  return prodos::Volume::open(std::move(bytes), s && s->disk ? ".po" : names::lower_extension(name));
}

}  // namespace

std::string open_error(int e) {
  switch (e) {
    case -EINVAL:
      return "not a plain file (a FIFO, socket or device): not read";
    case -ESTALE:
      return "not the file planned: another file was put in its place";
    case -ELOOP:
      return "not the file planned: a link was put in its place";
    default:
      return std::string("cannot read it: ") + sys::error_text(e);
  }
}

bool read_head(const std::string& path, std::size_t limit, std::vector<std::uint8_t>& head, std::uint64_t& size,
               std::string& why) {
  return read_head_of(sys::open_input(path.c_str()), limit, head, size, why);
}

bool read_head(const Source& s, std::size_t limit, std::vector<std::uint8_t>& head, std::uint64_t& size,
               std::string& why) {
  return read_head_of(open_source(s), limit, head, size, why);
}

int copy_source(const Source& s, const std::string& to) {
  const int in = open_source(s);
  if (in < 0) return in;
  const int out = sys::create_new(to.c_str());
  int e = out < 0 ? out : sys::copy_all(in, out);
  if (out >= 0)
    if (const int c = sys::close_fd(out); e == 0) e = c;
  sys::close_fd(in);
  return e;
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
  return volume_of(std::move(bytes), p);
}

prodos::Volume::Opened open_image(const Source& s, std::string& why) {
  std::vector<std::uint8_t> bytes;
  std::uint64_t size = 0;
  if (!read_head(s, prodos::MAX_IMAGE_FILE, bytes, size, why)) return {};
  return volume_of(std::move(bytes), s.path);
}

std::optional<Disk> disk_output(const std::string& path) {
  const std::string ext = names::lower_extension(names::file_name(path));
  if (prodos::image_kind(ext)) return Disk::IMAGE;
  if (ext == ".shk" || ext == ".sdk" || ext == ".bxy") return Disk::ARCHIVE;
  return std::nullopt;
}

}  // namespace kelvaro::host::inputs
