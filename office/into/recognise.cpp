// Recognition of today's formats by their signatures (see recognise.hpp).
#include "office/into/recognise.hpp"

#include <algorithm>
#include <string_view>

#include "office/into/zip.hpp"

namespace kelvaro::office {
namespace {

using Bytes = std::span<const std::uint8_t>;

bool at(Bytes h, std::size_t off, std::initializer_list<std::uint8_t> sig) {
  if (h.size() < off + sig.size()) return false;
  return std::equal(sig.begin(), sig.end(), h.begin() + static_cast<std::ptrdiff_t>(off));
}

// A name in an OLE directory, in UTF-16 as it is stored there.
bool holds_utf16(Bytes h, std::string_view name) {
  if (h.size() < 2 * name.size()) return false;
  for (std::size_t i = 0; i + 2 * name.size() <= h.size(); ++i) {
    bool same = true;
    for (std::size_t k = 0; k < name.size() && same; ++k)
      same = h[i + 2 * k] == static_cast<std::uint8_t>(name[k]) && h[i + 2 * k + 1] == 0;
    if (same) return true;
  }
  return false;
}

constexpr std::uint8_t WPC_DOCUMENT = 10;  // file type byte of a document

}  // namespace

Format recognise(Bytes h, bool whole, std::string_view ext) {
  if (at(h, 0, {'P', 'K', 3, 4})) {
    if (whole) {
      switch (zip_kind(h)) {
        case ZipKind::DOCX: return Format::DOCX;
        case ZipKind::ODT: return Format::ODT;
        case ZipKind::XLSX: return Format::XLSX;
        case ZipKind::ODS: return Format::ODS;
        default: return Format::NONE;
      }
    }
    if (ext == ".docx") return Format::DOCX;
    if (ext == ".odt") return Format::ODT;
    if (ext == ".xlsx") return Format::XLSX;
    if (ext == ".ods") return Format::ODS;
    return Format::NONE;
  }
  if (at(h, 0, {0xFF, 'W', 'P', 'C'})) return h.size() > 9 && h[9] == WPC_DOCUMENT ? Format::WORDPERFECT : Format::NONE;
  // Works 4 and later keep their text in the stream "MatOST".
  if (at(h, 0, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1})) return holds_utf16(h, "MatOST") ? Format::WORKS : Format::NONE;
  // Write and Word for DOS: the word 0xBE31 or 0xBE32, then 0, then 0xAB00.
  if ((at(h, 0, {0x31, 0xBE, 0, 0, 0, 0xAB}) || at(h, 0, {0x32, 0xBE, 0, 0, 0, 0xAB})) && h.size() >= 128)
    return Format::WORKS;
  if (at(h, 4, {'B', 'O', 'B', 'O'})) return Format::MAC;  // ClarisWorks, Mac AppleWorks
  // Word for the Mac 1 to 5.
  if (at(h, 0, {0xFE, 0x32, 0}) || at(h, 0, {0xFE, 0x34, 0}) || at(h, 0, {0xFE, 0x37, 0})) return Format::MAC;
  return Format::NONE;
}

}  // namespace kelvaro::office
