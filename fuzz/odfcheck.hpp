// The OpenDocument writers' output held to what a reader needs: a zip whose
// first entry is the stored `mimetype`, every entry's CRC right, every XML
// stream well-formed (expat). A fault aborts the run, which libFuzzer
// reports as a crash.
#pragma once

#include <expat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "office/odf_zip.hpp"

namespace kelvaro::fuzzkit {

inline void fault(const char* what) {
  std::fprintf(stderr, "odf check: %s\n", what);
  std::abort();
}

inline std::uint32_t le(std::string_view s, std::size_t at, int n) {
  if (at + static_cast<std::size_t>(n) > s.size()) fault("header past the end");
  std::uint32_t v = 0;
  for (int k = n - 1; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(s[at + static_cast<std::size_t>(k)]);
  return v;
}

inline void check_xml(std::string_view xml) {
  XML_Parser p = XML_ParserCreate("UTF-8");
  const bool ok = XML_Parse(p, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(p);
  if (!ok) fault("XML not well-formed");
}

// The output file at `path`, when there is one.
inline void check_odf(const std::string& path, std::string_view mimetype) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return;
  const std::string z((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (z.empty()) return;
  std::size_t at = 0;
  bool first = true;
  while (le(z, at, 4) == 0x04034B50) {
    if (le(z, at + 8, 2) != 0) fault("entry not stored");
    const std::uint32_t crc = le(z, at + 14, 4), size = le(z, at + 18, 4);
    const std::uint32_t name_len = le(z, at + 26, 2), extra = le(z, at + 28, 2);
    const std::size_t data = at + 30 + name_len + extra;
    if (data + size > z.size()) fault("entry past the end");
    const std::string_view name(z.data() + at + 30, name_len), body(z.data() + data, size);
    if (office::crc32(body) != crc) fault("CRC");
    if (first && (name != "mimetype" || body != mimetype)) fault("mimetype not first");
    if (name.size() > 4 && name.substr(name.size() - 4) == ".xml") check_xml(body);
    first = false;
    at = data + size;
  }
  if (first) fault("no entries");
}

}  // namespace kelvaro::fuzzkit
