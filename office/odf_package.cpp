#include "office/odf_package.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <span>
#include <vector>

#include "framework/digits.hpp"
#include "framework/framework.hpp"
#include "office/odf_zip.hpp"

namespace kelvaro::office {

std::string Package::zip(std::string_view mimetype) const {
  std::vector<ZipEntry> entries{{"mimetype", mimetype}};
  const std::array<std::pair<std::string_view, const XmlText*>, 5> streams{{
      {"content.xml", &content},
      {"styles.xml", &styles},
      {"meta.xml", &meta},
      {"settings.xml", &settings},
      {"META-INF/manifest.xml", &manifest},
  }};
  for (const auto& [name, xml] : streams) {
    const std::string& text = xml == &settings && !settings_override.empty() ? settings_override : xml->text();
    if (!text.empty()) entries.push_back({name, text});
  }
  auto bytes = stored_zip(entries);
  if (!bytes) fw::FATAL("Document too large for an OpenDocument package.");
  return std::move(*bytes);
}

void tune_allocator() {
#ifdef __GLIBC__
  // Without fast bins: glibc sorts them back into the heap each time the
  // heap grows, and with the generator's hundreds of thousands of small
  // blocks those walks took a tenth of a run. The heap grows by 64 MB at a
  // time, which is then seldom.
  mallopt(M_MXFAST, 0);
  mallopt(M_TOP_PAD, 64 << 20);
#endif
}

void write_output(std::string_view bytes) {
  fw::WRITE_BLOCK(fw::OUT_FILE, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string plain(std::string_view raw) {
  std::string text;
  for (const char ch : raw) {
    const auto b = static_cast<std::uint8_t>(ch & 0x7F);
    text += b < 0x20 || b == 0x7F ? ' ' : static_cast<char>(b);
  }
  return text;
}

librevenge::RVNGProperty* exact(double v) {
  std::array<char, 40> text{};
  fw::shortest_digits(text, v);
  return librevenge::RVNGPropertyFactory::newStringProp(text.data());
}

}  // namespace kelvaro::office
