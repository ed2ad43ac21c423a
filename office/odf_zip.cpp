#include "office/odf_zip.hpp"

#include <array>
#include <vector>

namespace kelvaro::office {
namespace {

constexpr std::array<std::uint32_t, 256> CRC_TABLE = [] {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[n] = c;
  }
  return t;
}();

void put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

constexpr std::uint32_t LOCAL_SIG = 0x04034B50;
constexpr std::uint32_t CENTRAL_SIG = 0x02014B50;
constexpr std::uint32_t END_SIG = 0x06054B50;
constexpr std::uint16_t VERSION = 20;
// 1 January 1980, 00:00, the earliest date the format holds: the package
// does not depend on the clock.
constexpr std::uint16_t DOS_TIME = 0;
constexpr std::uint16_t DOS_DATE = (0 << 9) | (1 << 5) | 1;
constexpr std::uint64_t LIMIT = 0xFFFFFFFFull;

// The fields local and central headers share, from "version needed" on.
void common(std::string& out, const ZipEntry& e, std::uint32_t crc) {
  put16(out, VERSION);
  put16(out, 0);  // flags
  put16(out, 0);  // stored
  put16(out, DOS_TIME);
  put16(out, DOS_DATE);
  put32(out, crc);
  put32(out, static_cast<std::uint32_t>(e.data.size()));
  put32(out, static_cast<std::uint32_t>(e.data.size()));
  put16(out, static_cast<std::uint32_t>(e.name.size()));
  put16(out, 0);  // extra field
}

}  // namespace

std::uint32_t crc32(std::string_view data) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (const char ch : data) c = CRC_TABLE[(c ^ static_cast<unsigned char>(ch)) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

std::optional<std::string> stored_zip(std::span<const ZipEntry> entries) {
  std::uint64_t total = 22;
  for (const ZipEntry& e : entries) total += 2 * (46 + e.name.size()) + e.data.size();
  if (total > LIMIT || entries.size() > 0xFFFF) return std::nullopt;
  for (const ZipEntry& e : entries)
    if (e.name.size() > 0xFFFF) return std::nullopt;
  std::string out;
  out.reserve(static_cast<std::size_t>(total));
  std::vector<std::uint32_t> offsets, crcs;
  for (const ZipEntry& e : entries) {
    offsets.push_back(static_cast<std::uint32_t>(out.size()));
    crcs.push_back(crc32(e.data));
    put32(out, LOCAL_SIG);
    common(out, e, crcs.back());
    out += e.name;
    out += e.data;
  }
  const auto central = static_cast<std::uint32_t>(out.size());
  for (std::size_t k = 0; k < entries.size(); ++k) {
    put32(out, CENTRAL_SIG);
    put16(out, VERSION);  // made by
    common(out, entries[k], crcs[k]);
    put16(out, 0);  // comment
    put16(out, 0);  // disk
    put16(out, 0);  // internal attributes
    put32(out, 0);  // external attributes
    put32(out, offsets[k]);
    out += entries[k].name;
  }
  const auto central_size = static_cast<std::uint32_t>(out.size() - central);
  put32(out, END_SIG);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put32(out, central_size);
  put32(out, central);
  put16(out, 0);
  return out;
}

}  // namespace kelvaro::office
