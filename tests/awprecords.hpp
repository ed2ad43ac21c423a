// The records of an AppleWorks word-processor file, read by the readers'
// rule (two-byte units) with nothing of the converters, and checked for the
// shape a writer must give them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvaro::testkit {

struct AwpRecord {
  bool command = false;
  int code = 0;    // command code
  int param = 0;   // command parameter
  int indent = 0;  // text line
  bool cr = false;
  std::string text;
};

struct AwpRecords {
  std::vector<AwpRecord> records;
  bool ended = false;     // the end marker FF FF closed the records
  std::string fault;      // the first record a writer should not have made
};

// Reads from offset 300 (302 for AppleWorks 3.0 files). A text line is taken
// whole when its head is count n + 2, 0, indent, length; any other head is a
// fault but reading goes on by units, as the converters read.
inline AwpRecords awp_records(const std::string& f) {
  AwpRecords r;
  std::size_t at = f.size() > 183 && f[183] != 0 ? 302 : 300;
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(f[k]); };
  const auto fault = [&](const std::string& what) {
    if (r.fault.empty()) r.fault = what + " at offset " + std::to_string(at);
  };
  while (at + 2 <= f.size()) {
    const std::uint8_t p = byte(at), c = byte(at + 1);
    if (c >= 0xD0) {
      if (r.ended) fault("a record after the end marker");
      r.records.push_back({true, c, p, 0, false, ""});
      if (c == 0xFF && p == 0xFF) r.ended = true;
      at += 2;
      continue;
    }
    if (at + 4 > f.size()) {
      fault("a text line cut short");
      break;
    }
    const std::uint8_t indent = byte(at + 2), len = byte(at + 3);
    const std::size_t n = len & 0x7F;
    if (c != 0 || p != n + 2) fault("a text line head that does not count its text");
    if (len >= 0xD0) fault("a paragraph-ending line of 80 bytes or more");
    if (r.ended) fault("a record after the end marker");
    AwpRecord rec{false, 0, 0, indent, (len & 0x80) != 0, f.substr(at + 4, n)};
    if (rec.text.size() < n) fault("a text line past the end of the file");
    r.records.push_back(rec);
    at += 4 + n;
  }
  if (at != f.size()) fault("a stray byte at the end");
  return r;
}

// The character a text byte shows, or the special code it is (below 0x20):
// 80..9F are inverse @, A-Z, [, \, ], ^, _; other bytes lose bit 7.
inline char awp_char(char raw) {
  const auto b = static_cast<std::uint8_t>(raw);
  return static_cast<char>(b >= 0x80 && b < 0xA0 ? b - 0x40 : b & 0x7F);
}

// The text of every text line, one after the other.
inline std::string awp_text(const AwpRecords& r) {
  std::string t;
  for (const AwpRecord& rec : r.records)
    if (!rec.command) t += rec.text;
  return t;
}

}  // namespace kelvaro::testkit
