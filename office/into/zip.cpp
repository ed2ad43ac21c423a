// The central directory of a zip package (see zip.hpp).
#include "office/into/zip.hpp"

#include <algorithm>

namespace kelvaro::office {
namespace {

constexpr std::uint32_t EOCD_SIG = 0x06054b50, CENTRAL_SIG = 0x02014b50;
constexpr std::size_t EOCD_LEN = 22, CENTRAL_LEN = 46;
constexpr std::size_t MAX_COMMENT = 0xFFFF;

std::uint16_t u16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(u16(b, at)) | static_cast<std::uint32_t>(u16(b, at + 2)) << 16;
}

}  // namespace

bool Zip::open(std::span<const std::uint8_t> b, std::string& why) {
  bytes_ = b;
  entries_.clear();
  if (b.size() < EOCD_LEN || u32(b, 0) != 0x04034b50) {
    why = "not a zip package";
    return false;
  }
  // The end record, searched back over the longest comment it may carry.
  std::size_t end = b.size() - EOCD_LEN + 1;
  const std::size_t lowest = b.size() > EOCD_LEN + MAX_COMMENT ? b.size() - EOCD_LEN - MAX_COMMENT : 0;
  bool found = false;
  while (end-- > lowest) {
    if (u32(b, end) == EOCD_SIG) {
      found = true;
      break;
    }
  }
  if (!found) {
    why = "the zip package has no directory (cut short?)";
    return false;
  }
  const std::size_t count = u16(b, end + 10);
  const std::size_t dir_size = u32(b, end + 12), dir_at = u32(b, end + 16);
  if (count == 0xFFFF || dir_at == 0xFFFFFFFFu) {
    why = "zip64 packages are not read";
    return false;
  }
  if (dir_at > end || dir_size > end - dir_at) {
    why = "the zip directory lies outside the file";
    return false;
  }
  std::size_t at = dir_at;
  for (std::size_t i = 0; i < count && i < MAX_ENTRIES; ++i) {
    if (at + CENTRAL_LEN > end || u32(b, at) != CENTRAL_SIG) {
      why = "the zip directory is damaged";
      return false;
    }
    ZipMember e;
    e.method = u16(b, at + 10);
    e.crc = u32(b, at + 16);
    e.packed = u32(b, at + 20);
    e.size = u32(b, at + 24);
    const std::size_t name_len = u16(b, at + 28), extra = u16(b, at + 30), comment = u16(b, at + 32);
    e.local = u32(b, at + 42);
    if (at + CENTRAL_LEN + name_len > end) {
      why = "the zip directory is damaged";
      return false;
    }
    e.name.assign(reinterpret_cast<const char*>(b.data() + at + CENTRAL_LEN), name_len);
    entries_.push_back(std::move(e));
    at += CENTRAL_LEN + name_len + extra + comment;
  }
  return true;
}

const ZipMember* Zip::find(std::string_view name) const {
  for (const ZipMember& e : entries_)
    if (e.name == name) return &e;
  return nullptr;
}

ZipKind zip_kind(std::span<const std::uint8_t> b) {
  Zip z;
  std::string why;
  if (b.size() < 4 || b[0] != 'P' || b[1] != 'K' || b[2] != 3 || b[3] != 4) return ZipKind::NONE;
  if (!z.open(b, why)) return ZipKind::OTHER;
  // ODF's mimetype entry comes first and stored; its bytes are in the clear.
  if (const ZipMember* m = z.find("mimetype"); m && m->method == 0 && m->size < 128) {
    const std::size_t at = m->local;
    if (at + 30 <= b.size()) {
      const std::size_t data = at + 30 + u16(b, at + 26) + u16(b, at + 28);
      if (data <= b.size() && m->size <= b.size() - data) {
        const std::string_view mime(reinterpret_cast<const char*>(b.data() + data), m->size);
        if (mime == "application/vnd.oasis.opendocument.text") return ZipKind::ODT;
        if (mime == "application/vnd.oasis.opendocument.spreadsheet") return ZipKind::ODS;
      }
    }
  }
  if (z.find("word/document.xml")) return ZipKind::DOCX;
  if (z.find("xl/workbook.xml")) return ZipKind::XLSX;
  return ZipKind::OTHER;
}

}  // namespace kelvaro::office
