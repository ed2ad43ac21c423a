// The shortest text of a double (see digits.hpp).
#include "framework/digits.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kelvaro::fw {

std::size_t shortest_text(double v, std::span<char> out) {
  // The fewest significant digits that read back as the same double.
  char sci[40];
  int digits = 1;
  for (; digits < 17; ++digits) {
    std::snprintf(sci, sizeof sci, "%.*e", digits - 1, v);
    if (std::strtod(sci, nullptr) == v) break;
  }
  std::snprintf(sci, sizeof sci, "%.*e", digits - 1, v);
  // Taken apart into sign, digits and exponent.
  const char* p = sci;
  const bool negative = *p == '-';
  if (negative) ++p;
  if (*p < '0' || *p > '9') {  // inf or nan: as printf spells it
    const std::size_t n = std::strlen(sci);
    if (n > out.size()) return 0;
    std::memcpy(out.data(), sci, n);
    return n;
  }
  char d[20];
  int nd = 0;
  for (; *p && *p != 'e'; ++p)
    if (*p != '.') d[nd++] = *p;
  const int exp = *p == 'e' ? std::atoi(p + 1) : 0;
  // Fixed and scientific notation; the shorter is given, fixed on a tie.
  char fixed[400];
  std::size_t f = 0;
  if (negative) fixed[f++] = '-';
  if (exp < 0) {
    fixed[f++] = '0';
    fixed[f++] = '.';
    for (int k = -1; k > exp; --k) fixed[f++] = '0';
    for (int k = 0; k < nd; ++k) fixed[f++] = d[k];
  } else if (exp >= nd - 1) {
    // A whole number is written with every digit of its exact value, as
    // to_chars does, not padded with zeros.
    f = static_cast<std::size_t>(std::snprintf(fixed, sizeof fixed, "%.0f", v));
  } else {
    for (int k = 0; k <= exp || k < nd; ++k) {
      if (k == exp + 1) fixed[f++] = '.';
      fixed[f++] = k < nd ? d[k] : '0';
    }
  }
  char scientific[40];
  std::size_t s = 0;
  if (negative) scientific[s++] = '-';
  scientific[s++] = d[0];
  if (nd > 1) {
    scientific[s++] = '.';
    for (int k = 1; k < nd; ++k) scientific[s++] = d[k];
  }
  s += static_cast<std::size_t>(std::snprintf(scientific + s, sizeof scientific - s, "e%c%02d", exp < 0 ? '-' : '+',
                                              exp < 0 ? -exp : exp));
  const char* best = f <= s ? fixed : scientific;
  const std::size_t n = f <= s ? f : s;
  if (n > out.size()) return 0;
  std::memcpy(out.data(), best, n);
  return n;
}

}  // namespace kelvaro::fw
