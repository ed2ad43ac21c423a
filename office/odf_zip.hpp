// A zip archive of stored (uncompressed) entries, as an OpenDocument package
// needs: its first entry, `mimetype`, must be stored, and LibreOffice opens
// packages whose every entry is. Entries keep the order given.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kelvaro::office {

struct ZipEntry {
  std::string_view name;
  std::string_view data;
};

// The CRC-32 (polynomial EDB88320) zip records for each entry.
std::uint32_t crc32(std::string_view data);

// The whole archive, or nothing when it would outgrow the 32-bit sizes and
// offsets of a zip without its 64-bit extension.
std::optional<std::string> stored_zip(std::span<const ZipEntry> entries);

}  // namespace kelvaro::office
