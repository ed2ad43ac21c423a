// The bytes of one zip entry, inflated by zlib (see zip.hpp).
#include <zlib.h>

#include <algorithm>

#include "office/into/zip.hpp"

namespace kelvaro::office {

bool Zip::extract(const ZipMember& e, std::string& out, std::string& why) const {
  const auto& b = bytes_;
  const std::size_t at = e.local;
  if (at > b.size() || b.size() - at < 30 || b[at] != 'P' || b[at + 1] != 'K' || b[at + 2] != 3 || b[at + 3] != 4) {
    why = e.name + ": its local header is missing";
    return false;
  }
  const std::size_t data = at + 30 + (b[at + 26] | b[at + 27] << 8) + (b[at + 28] | b[at + 29] << 8);
  if (data > b.size() || e.packed > b.size() - data) {
    why = e.name + ": its data run past the end of the file";
    return false;
  }
  if (e.size > MAX_ENTRY_SIZE) {
    why = e.name + ": it unpacks to more than 64 MB";
    return false;
  }
  const std::uint8_t* src = b.data() + data;
  if (e.method == 0) {
    if (e.packed != e.size) {
      why = e.name + ": stored entry of two sizes";
      return false;
    }
    out.assign(reinterpret_cast<const char*>(src), e.size);
  } else if (e.method == 8) {
    out.assign(e.size, '\0');
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) {
      why = "zlib could not start";
      return false;
    }
    z.next_in = const_cast<Bytef*>(src);
    z.avail_in = e.packed;
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = e.size;
    const int r = inflate(&z, Z_FINISH);
    const bool whole = r == Z_STREAM_END && z.total_out == e.size;
    inflateEnd(&z);
    if (!whole) {
      why = e.name + ": its compressed data are damaged";
      return false;
    }
  } else {
    why = e.name + ": compression method " + std::to_string(e.method) + " is not read";
    return false;
  }
  if (crc32(0, reinterpret_cast<const Bytef*>(out.data()), static_cast<uInt>(out.size())) != e.crc) {
    why = e.name + ": its checksum does not match";
    return false;
  }
  return true;
}

bool Zip::extract(std::string_view name, std::string& out, std::string& why) const {
  const ZipMember* e = find(name);
  if (!e) {
    why = "the package lacks " + std::string(name);
    return false;
  }
  return extract(*e, out, why);
}

}  // namespace kelvaro::office
