#include "tests/awdump.hpp"

#include <cstdint>
#include <cmath>
#include <cstring>

namespace kelvaro::testkit {

namespace {

unsigned byte_at(std::string_view f, std::size_t at) { return static_cast<unsigned char>(f[at]); }
unsigned word_at(std::string_view f, std::size_t at) { return byte_at(f, at) | byte_at(f, at + 1) << 8; }

double double_at(std::string_view f, std::size_t at) {
  double v = 0;
  std::memcpy(&v, f.data() + at, 8);
  return v;
}

}  // namespace

AwDump aw_dump(std::string_view f) {
  AwDump d;
  if (f.size() < 300) return d;
  // AppleWorks 3.0 files (minimum version at 242) put two bytes before the rows.
  std::size_t at = byte_at(f, 242) != 0 ? 302 : 300;
  while (at + 2 <= f.size()) {
    const unsigned len = word_at(f, at);
    if (len == 0xFFFF) {
      d.complete = true;
      return d;
    }
    const std::size_t end = at + 2 + len;
    if (len < 3 || end > f.size()) return d;
    const unsigned row = word_at(f, at + 2);
    std::size_t p = at + 4;
    unsigned col = 0;
    bool row_ended = false;
    while (p < end) {
      const unsigned b = byte_at(f, p++);
      if (b == 0xFF) {
        row_ended = true;
        break;
      }
      if (b > 0x80) {
        col += b - 0x80;
        continue;
      }
      if (b == 0 || p + b > end) return d;
      ++col;
      const std::string_view c = f.substr(p, b);
      p += b;
      AwCell cell;
      cell.row = row;
      cell.col = col;
      cell.bytes = std::string(c);
      const unsigned flag = byte_at(c, 0);
      if (!(flag & 0x80)) {
        cell.kind = (flag & 0x20) ? AwCell::Kind::REPEAT : AwCell::Kind::LABEL;
        cell.text = std::string(c.substr(1, (flag & 0x20) ? 1 : std::string_view::npos));
      } else if (!(flag & 0x20) && byte_at(f, 242) != 0 && c.size() >= 2 && (byte_at(c, 1) & 0x08)) {
        // AppleWorks 3.0: a formula whose result is text keeps it as a
        // length-prefixed string where a number would be; tokens follow.
        cell.kind = AwCell::Kind::TEXT_FORMULA;
        if (c.size() >= 3) cell.text = std::string(c.substr(3, byte_at(c, 2)));
      } else if (c.size() < 10) {
        return d;
      } else if (flag & 0x20) {
        cell.value = double_at(c, 2);
        cell.kind = (flag & 0x40) && cell.value == 0 && std::signbit(cell.value) == false
                        ? AwCell::Kind::BLANK
                        : AwCell::Kind::CONSTANT;
      } else {
        cell.kind = AwCell::Kind::FORMULA;
        cell.value = double_at(c, 2);
      }
      d.cells.push_back(cell);
    }
    if (!row_ended || p != end) return d;
    at = end;
  }
  return d;
}

std::string describe(const AwCell& c) {
  // Indexed by the enum's value, so the order must follow AwCell::Kind.
  static constexpr const char* KIND[] = {"label", "repeat", "constant", "blank", "formula", "text formula"};
  return "row " + std::to_string(c.row) + " col " + std::to_string(c.col) + " " +
         KIND[static_cast<int>(c.kind)] + " [" + c.text + "] " + std::to_string(c.value);
}

}  // namespace kelvaro::testkit
