#include "tests/zipkit.hpp"

#include <cstdint>

namespace kelvaro::testkit {
namespace {

std::uint32_t crc_of(const std::string& s) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (const char ch : s) {
    c ^= static_cast<std::uint8_t>(ch);
    for (int k = 0; k < 8; ++k) c = c & 1 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
  }
  return ~c;
}

void put16(std::string& s, unsigned v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8 & 0xFF);
}
void put32(std::string& s, std::uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

}  // namespace

std::string stored_zip(const std::vector<std::pair<std::string, std::string>>& entries, bool bad_crc) {
  std::string out, dir;
  for (const auto& [name, data] : entries) {
    const std::uint32_t at = static_cast<std::uint32_t>(out.size());
    const std::uint32_t crc = crc_of(data) ^ (bad_crc ? 1u : 0u);
    out += "PK\x03\x04";
    put16(out, 20), put16(out, 0), put16(out, 0), put16(out, 0), put16(out, 0);
    put32(out, crc), put32(out, static_cast<std::uint32_t>(data.size())), put32(out, static_cast<std::uint32_t>(data.size()));
    put16(out, static_cast<unsigned>(name.size())), put16(out, 0);
    out += name + data;
    dir += "PK\x01\x02";
    put16(dir, 20), put16(dir, 20), put16(dir, 0), put16(dir, 0), put16(dir, 0), put16(dir, 0);
    put32(dir, crc), put32(dir, static_cast<std::uint32_t>(data.size())), put32(dir, static_cast<std::uint32_t>(data.size()));
    put16(dir, static_cast<unsigned>(name.size())), put16(dir, 0), put16(dir, 0), put16(dir, 0), put16(dir, 0);
    put32(dir, 0), put32(dir, at);
    dir += name;
  }
  const std::uint32_t dir_at = static_cast<std::uint32_t>(out.size());
  out += dir;
  out += "PK\x05\x06";
  put16(out, 0), put16(out, 0), put16(out, static_cast<unsigned>(entries.size())), put16(out, static_cast<unsigned>(entries.size()));
  put32(out, static_cast<std::uint32_t>(dir.size())), put32(out, dir_at), put16(out, 0);
  return out;
}

}  // namespace kelvaro::testkit
