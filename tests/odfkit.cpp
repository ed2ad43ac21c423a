#include "tests/odfkit.hpp"

#include <expat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "office/odf_zip.hpp"
#include "tests/testkit.hpp"


namespace kelvaro::testkit {
namespace {

std::optional<std::uint32_t> le(std::string_view s, std::size_t at, int n) {
  if (at + static_cast<std::size_t>(n) > s.size()) return std::nullopt;
  std::uint32_t v = 0;
  for (int k = n - 1; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(s[at + static_cast<std::size_t>(k)]);
  return v;
}

}  // namespace

std::optional<std::map<std::string, std::string>> unzip_stored(std::string_view z, std::string* first) {
  std::map<std::string, std::string> entries;
  std::size_t at = 0;
  while (le(z, at, 4) == 0x04034B50u) {
    const auto method = le(z, at + 8, 2), crc = le(z, at + 14, 4), size = le(z, at + 18, 4);
    const auto name_len = le(z, at + 26, 2), extra = le(z, at + 28, 2);
    if (!method || !crc || !size || !name_len || !extra || *method != 0) return std::nullopt;
    const std::size_t data = at + 30 + *name_len + *extra;
    if (data + *size > z.size()) return std::nullopt;
    const std::string name(z.substr(at + 30, *name_len));
    const std::string_view body = z.substr(data, *size);
    if (office::crc32(body) != *crc) return std::nullopt;
    if (first && entries.empty()) *first = name;
    entries[name] = std::string(body);
    at = data + *size;
  }
  if (entries.empty() || le(z, at, 4) != 0x02014B50u) return std::nullopt;
  return entries;
}

std::string xml_fault(std::string_view xml) {
  XML_Parser p = XML_ParserCreate("UTF-8");
  const bool ok = XML_Parse(p, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_OK;
  std::string why = ok ? "" : XML_ErrorString(XML_GetErrorCode(p));
  if (!ok) why += " at line " + std::to_string(XML_GetCurrentLineNumber(p));
  XML_ParserFree(p);
  return why;
}

int run_tool(const std::vector<std::string>& argv, std::string* out) {
  // Standard error with the output, as a person would see it; ten minutes
  // at most, so a tool that hangs fails the test instead of the run.
  Command c{argv};
  c.err = Command::Err::MERGE;
  c.seconds = 600;
  const Ran r = exec(c);
  if (out) *out = r.out;
  return r.code;
}

}  // namespace kelvaro::testkit
