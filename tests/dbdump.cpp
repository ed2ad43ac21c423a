/*
 * Reads data-base files into a DbDump and builds such files byte by byte. The reader goes through
 * the header, the category names, the reports and the standard-values record to the data records,
 * and sets complete only after the last one. On the building side, single entries are joined by
 * rec and a whole file by db_file. Both sides rely on the same offsets, so a change of layout has
 * to be made in both.
 */
#include "tests/dbdump.hpp"

namespace kelvaro::testkit {

// Past the end it gives 0, so fields can be read before their place is checked.
unsigned byte_at(std::string_view f, std::size_t at) {
  return at < f.size() ? static_cast<unsigned char>(f[at]) : 0;
}
unsigned word_at(std::string_view f, std::size_t at) { return byte_at(f, at) | byte_at(f, at + 1) << 8; }

DbDump db_dump(std::string_view f) {
  DbDump d;
  if (f.size() < 357) return d;
  d.header_size = word_at(f, 0);
  d.n_cat = byte_at(f, 35);
  d.n_recs = word_at(f, 36);
  d.n_reports = byte_at(f, 38);
  if (d.n_cat > 30) return d;
  for (unsigned i = 0; i < d.n_cat; ++i) {
    const std::size_t slot = 357 + 22 * i;
    d.names.emplace_back(f.substr(std::min(slot + 1, f.size()), std::min(byte_at(f, slot), 20u)));
    d.widths.push_back(byte_at(f, 42 + i));
  }
  // The size word does not count its own two bytes. Two categories give 357 + 44 - 2 = 399, and
  // the reports start at 401.
  std::size_t at = d.header_size + 2 + 600 * d.n_reports;  // standard-values record
  if (at + 2 > f.size()) return d;
  at += 2 + word_at(f, at);
  for (unsigned r = 0; r < d.n_recs; ++r) {
    if (at + 2 > f.size()) return d;
    const std::size_t end = at + 2 + word_at(f, at);
    if (end > f.size()) return d;
    DbRecord rec;
    rec.cats.resize(d.n_cat);
    std::size_t p = at + 2;
    rec.null = byte_at(f, p) == 0xFF;
    // A byte from 0x80 on skips categories, 0xFF ends the record, and a smaller one is the length
    // of an entry. 81 02 41 42 leaves category 0 empty and puts AB in category 1.
    for (unsigned cat = 0; p < end && cat < d.n_cat;) {
      const unsigned c = byte_at(f, p++);
      if (c == 0xFF) break;
      if (c >= 0x80) {
        cat += c - 0x80;
        continue;
      }
      DbEntry e;
      e.bytes = std::string(f.substr(p, std::min<std::size_t>(c, end - p)));
      if (c > 0 && byte_at(f, p) == 0xC0) e.kind = DbEntry::Kind::DATE;
      if (c > 0 && byte_at(f, p) == 0xD4) e.kind = DbEntry::Kind::TIME;
      rec.cats[cat++] = e;
      p += c;
    }
    d.records.push_back(rec);
    at = end;
  }
  d.complete = true;
  return d;
}

std::string shown(const DbEntry& e) {
  const auto at = [&](std::size_t i) { return i < e.bytes.size() ? e.bytes[i] : '\0'; };
  const auto two = [](int v) { return std::string{static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)}; };
  switch (e.kind) {
    case DbEntry::Kind::DATE:
      // The month is a letter from A: 94C05 after the marker shows as 03/05/94.
      return two(at(3) - 'A' + 1) + "/" + (at(4) == ' ' ? '0' : at(4)) + at(5) + "/" + at(1) + at(2);
    case DbEntry::Kind::TIME:
      return two(at(1) - 'A') + ":" + at(2) + at(3);
    case DbEntry::Kind::TEXT:
      break;
  }
  std::string s;
  for (const char c : e.bytes) s += static_cast<char>(c & 0x7F);
  return s;
}

std::string le16(unsigned v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
// The text must not be longer than width, or the unsigned difference wraps.
std::string pad(std::string_view s, std::size_t width) {
  return std::string(s) + std::string(width - s.size(), ' ');
}
std::string text(std::string_view s) { return static_cast<char>(s.size()) + std::string(s); }
std::string date_entry(std::string_view yymdd) { return "\x06\xC0" + std::string(yymdd); }
std::string time_entry(std::string_view hmm) { return "\x04\xD4" + std::string(hmm); }
// k stays below 127, which would give the end mark 0xFF.
std::string skip(unsigned k) { return std::string(1, static_cast<char>(0x80 + k)); }
// The length includes the closing 0xFF.
std::string rec(std::string_view items) { return le16(items.size() + 1) + std::string(items) + "\xFF"; }

std::string db_file(const std::vector<std::string>& names, const std::vector<std::string>& recs,
                    int announced, unsigned reports) {
  const unsigned n = static_cast<unsigned>(names.size());
  std::string h(357 + 22 * n, '\0');
  const std::string size = le16(357 + 22 * n - 2);
  h.replace(0, 2, size);
  h[35] = static_cast<char>(n);
  // A negative count means the true one; another lets the header disagree with the records.
  h.replace(36, 2, le16(announced < 0 ? recs.size() : static_cast<unsigned>(announced)));
  h[38] = static_cast<char>(reports);
  for (unsigned i = 0; i < n && i < 30; ++i) {
    h[42 + i] = 16;
    h[357 + 22 * i] = static_cast<char>(names[i].size());
    h.replace(358 + 22 * i, names[i].size(), names[i]);
  }
  std::string f = h + std::string(600 * reports, '\x55') + std::string("\x01\x00\xFF", 3);
  for (const auto& r : recs) f += r;
  return f + "\xFF\xFF";
}

std::string fixed_header(unsigned n_cat, unsigned n_recs) {
  std::string h(357, '\0');
  // The size already covers the category slots, which the caller has to append.
  h.replace(0, 2, le16(357 + 22 * n_cat - 2));
  h[35] = static_cast<char>(n_cat);
  h.replace(36, 2, le16(n_recs));
  for (int i = 0; i < 30; ++i) {
    h[42 + i] = 16;
    h[78 + i] = static_cast<char>(i + 1);
  }
  h[114] = 1;
  h[150] = 7;
  h[186] = 1;
  return h;
}

}  // namespace kelvaro::testkit
