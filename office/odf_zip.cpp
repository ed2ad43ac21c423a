#include "office/odf_zip.hpp"

#include <array>
#include <vector>

namespace kelvaro::office {
namespace {

// The table of each byte's CRC, and seven more of the byte followed by one
// to seven zero bytes: eight bytes are worked at a time.
constexpr std::array<std::array<std::uint32_t, 256>, 8> CRC_TABLES = [] {
  std::array<std::array<std::uint32_t, 256>, 8> t{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[0][n] = c;
  }
  for (std::size_t k = 1; k < 8; ++k)
    for (std::uint32_t n = 0; n < 256; ++n) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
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
  const auto& t = CRC_TABLES;
  const auto byte = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(data[k])); };
  std::uint32_t c = 0xFFFFFFFFu;
  std::size_t k = 0;
  for (; k + 8 <= data.size(); k += 8) {
    const std::uint32_t lo = c ^ (byte(k) | byte(k + 1) << 8 | byte(k + 2) << 16 | byte(k + 3) << 24);
    const std::uint32_t hi = byte(k + 4) | byte(k + 5) << 8 | byte(k + 6) << 16 | byte(k + 7) << 24;
    c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
        t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
  }
  for (; k < data.size(); ++k) c = t[0][(c ^ byte(k)) & 0xFF] ^ (c >> 8);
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
