// A zip package as OOXML and ODF use it: its central directory, the kind of
// document it holds, and (zip_inflate.cpp, with zlib) the bytes of an entry.
// Every offset and size is checked against the bytes in hand; a package we
// cannot read whole says why.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kelvaro::office {

// Named apart from the ODF writer's ZipEntry (odf_zip.hpp): one program
// links both, and two types of one name break each other's code.
struct ZipMember {
  std::string name;
  std::uint16_t method = 0;  // 0 stored, 8 deflated
  std::uint32_t crc = 0, packed = 0, size = 0, local = 0;
};

// The most an entry may unpack to, and the most entries a package may list.
inline constexpr std::uint32_t MAX_ENTRY_SIZE = 64u << 20;
inline constexpr std::size_t MAX_ENTRIES = 65535;

class Zip {
 public:
  // False, with the reason, for what is no zip or one we cannot read.
  bool open(std::span<const std::uint8_t> bytes, std::string& why);
  const ZipMember* find(std::string_view name) const;
  // The entry's bytes; false, with the reason, when it is damaged.
  bool extract(const ZipMember& e, std::string& out, std::string& why) const;
  bool extract(std::string_view name, std::string& out, std::string& why) const;
  const std::vector<ZipMember>& entries() const { return entries_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::vector<ZipMember> entries_;
};

enum class ZipKind : std::uint8_t { NONE, DOCX, ODT, XLSX, ODS, OTHER };

// What a package holds, from its directory and its stored mimetype entry.
// NONE: no zip at all.
ZipKind zip_kind(std::span<const std::uint8_t> bytes);

}  // namespace kelvaro::office
