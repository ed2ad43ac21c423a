// Lengths as the readers meet them, in inches: librevenge's properties and
// the measures of ODF ("2.5cm", "12pt") and OOXML (twips).
#pragma once

#include <librevenge/librevenge.h>

#include <cstdlib>
#include <string_view>

namespace kelvaro::office {

inline double inches(const librevenge::RVNGProperty& p) {
  const double v = p.getDouble();
  switch (p.getUnit()) {
    case librevenge::RVNG_POINT: return v / 72;
    case librevenge::RVNG_TWIP: return v / 1440;
    default: return v;
  }
}

// An ODF length; 0 for what is no length.
inline double odf_inches(std::string_view s) {
  const std::string text(s);
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end == text.c_str()) return 0;
  const std::string_view unit(end);
  if (unit == "in" || unit == "inch") return v;
  if (unit == "cm") return v / 2.54;
  if (unit == "mm") return v / 25.4;
  if (unit == "pt") return v / 72;
  if (unit == "pc") return v / 6;
  if (unit == "px") return v / 96;
  return 0;
}

}  // namespace kelvaro::office
