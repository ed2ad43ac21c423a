#include "host/report.hpp"

#include <algorithm>
#include <array>

namespace kelvaro::host::report {
namespace {

// The length of the UTF-8 sequence at s[k], or 0 when it is not one.
std::size_t utf8_length(const std::string& s, std::size_t k) {
  const auto c = static_cast<unsigned char>(s[k]);
  // The top bits of the first byte give the length: 0xC3 is 110 in binary, then five bits, so 2. A
  // continuation byte in first place, such as 0xA9, gives 0.
  const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (n == 0 || k + n > s.size()) return 0;
  for (std::size_t i = 1; i < n; ++i)
    if ((static_cast<unsigned char>(s[k + i]) & 0xC0) != 0x80) return 0;
  return n;
}

std::string json_or_null(const std::string& s) { return s.empty() ? "null" : json_string(s); }

std::string shown_or_dash(const std::string& s) { return s.empty() ? "-" : table_text(s); }

std::string result_text(const Row& r) {
  // A converter's word on what the result could not hold goes with it.
  if (r.status == Status::CONVERTED) return r.message.empty() ? "converted" : "converted: " + table_text(r.message);
  return std::string(status_word(r.status)) + ": " + table_text(r.message);
}

}  // namespace

std::string_view status_word(Status s) {
  switch (s) {
    case Status::CONVERTED:
      return "converted";
    case Status::FAILED:
      return "failed";
    case Status::SKIPPED:
      break;
  }
  return "skipped";
}

std::string json_string(const std::string& s) {
  std::string r = "\"";
  for (std::size_t k = 0; k < s.size();) {
    const auto c = static_cast<unsigned char>(s[k]);
    const std::size_t n = utf8_length(s, k);
    char b[8];
    if (c == '"' || c == '\\') {
      r += '\\';
      r += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F || n == 0) {
      std::snprintf(b, sizeof b, "\\u%04x", c);
      r += b;
    } else {
      r.append(s, k, n);
      k += n;
      continue;
    }
    // Only one byte is passed after an escape, so the byte after a broken sequence is tried as a
    // start of its own.
    ++k;
  }
  return r + "\"";
}

std::string table_text(const std::string& s) {
  std::string r;
  for (const char ch : s) {
    // Without the cast, a signed char of 0x80 or above would be negative and count as a control
    // character, and UTF-8 names would be escaped.
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02X", c);
      r += b;
    } else {
      r += ch;
    }
  }
  return r;
}

std::size_t columns(const std::string& s) {
  std::size_t n = 0;
  // utf8_length gives 0 for a stray byte; the minimum of 1 keeps the loop moving. The bytes C3 A9
  // FF make two columns.
  for (std::size_t k = 0; k < s.size(); ++n) k += std::max<std::size_t>(1, utf8_length(s, k));
  return n;
}

// A text already at or past the width comes back whole, never cut.
std::string padded(std::string s, std::size_t width) {
  const std::size_t n = columns(s);
  if (n < width) s.append(width - n, ' ');
  return s;
}

void print(std::FILE* to, std::span<const Row> rows, const Style& style) {
  std::array<std::size_t, 3> counts{};  // by Status
  for (const Row& r : rows) ++counts[static_cast<std::size_t>(r.status)];
  const auto shown = [&](const Row& r) { return !style.quiet || r.status == Status::FAILED; };
  if (style.json) {
    for (const Row& r : rows) {
      if (!shown(r)) continue;
      std::fprintf(to, "{\"input\":%s,\"kind\":%s,\"converter\":%s,\"output\":%s,\"status\":%s,\"message\":%s}\n",
                   json_string(r.input).c_str(), json_or_null(r.kind).c_str(), json_or_null(r.converter).c_str(),
                   json_or_null(r.output).c_str(), json_string(std::string(status_word(r.status))).c_str(),
                   json_string(r.message).c_str());
    }
    // The totals even when quiet: a program reading the lines needs them.
    std::fprintf(to, "{\"totals\":{\"files\":%zu,\"converted\":%zu,\"failed\":%zu,\"skipped\":%zu}}\n",
                 rows.size(), counts[0], counts[1], counts[2]);
    return;
  }
  std::array<std::size_t, 4> w{5, 4, 9, 6};
  for (const Row& r : rows) {
    if (!shown(r)) continue;
    w[0] = std::max(w[0], columns(table_text(r.input)));
    w[1] = std::max(w[1], columns(shown_or_dash(r.kind)));
    w[2] = std::max(w[2], columns(shown_or_dash(r.converter)));
    w[3] = std::max(w[3], columns(shown_or_dash(r.output)));
  }
  const auto line = [&](const std::string& a, const std::string& b, const std::string& c, const std::string& d,
                        const std::string& e) {
    std::fprintf(to, "%s  %s  %s  %s  %s\n", padded(a, w[0]).c_str(), padded(b, w[1]).c_str(),
                 padded(c, w[2]).c_str(), padded(d, w[3]).c_str(), e.c_str());
  };
  if (!style.quiet || counts[1]) line("input", "kind", "converter", "output", "result");
  for (const Row& r : rows) {
    if (!shown(r)) continue;
    line(table_text(r.input), shown_or_dash(r.kind), shown_or_dash(r.converter), shown_or_dash(r.output),
         result_text(r));
  }
  if (!style.quiet)
    std::fprintf(to, "%zu files: %zu converted, %zu failed, %zu skipped\n", rows.size(), counts[0], counts[1],
                 counts[2]);
}

int exit_code(std::span<const Row> rows) {
  return std::any_of(rows.begin(), rows.end(), [](const Row& r) { return r.status == Status::FAILED; }) ? 1 : 0;
}

}  // namespace kelvaro::host::report
