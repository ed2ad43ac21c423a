// The AppleWorks spreadsheet file: the parts of its layout that are not
// compile-time constants. The layout itself is told in awsheet.hpp.
#include "sheet/awsheet.hpp"

#include <bit>
#include <cstring>

namespace kelvaro::sheet::aw {

static_assert(std::endian::native == std::endian::little,
              "values are stored as little-endian doubles and copied unchanged");

double get_double(std::span<const std::uint8_t> b, std::size_t at) {
  double v = 0;
  std::memcpy(&v, b.subspan(at, 8).data(), 8);
  return v;
}

void put_double(std::span<std::uint8_t> b, std::size_t at, double v) {
  std::memcpy(b.subspan(at, 8).data(), &v, 8);
}

}  // namespace kelvaro::sheet::aw
