// A plain reading of an AppleWorks data base, straight from the file bytes
// with nothing of the converters, for the tests to hold converted files
// against; and a small builder of data-base files for fixtures.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaro::testkit {

// A byte and a little-endian word of a file; past its end they read as zero.
unsigned byte_at(std::string_view f, std::size_t at);
unsigned word_at(std::string_view f, std::size_t at);

struct DbEntry {
  enum class Kind { TEXT, DATE, TIME };
  Kind kind = Kind::TEXT;
  std::string bytes;  // the entry as stored
};

struct DbRecord {
  bool null = false;                          // first control byte FF
  std::vector<std::optional<DbEntry>> cats;   // one per category; empty ones unset
};

struct DbDump {
  unsigned header_size = 0, n_cat = 0, n_recs = 0, n_reports = 0;
  std::vector<std::string> names;
  std::vector<unsigned> widths;  // column width bytes
  std::vector<DbRecord> records;
  bool complete = false;  // every announced record was read whole
};

DbDump db_dump(std::string_view file);

// How a person reads an entry: text with bit 7 cleared, a date as
// MM/DD/YY, a time as HH:MM.
std::string shown(const DbEntry& e);

// ---- Building files ---------------------------------------------------------

std::string le16(unsigned v);
// s filled with spaces to the width.
std::string pad(std::string_view s, std::size_t width);
// Items: a text entry, a date entry from its stored characters ("89L 5"),
// a time entry ("X07"), a skip of k categories.
std::string text(std::string_view s);
std::string date_entry(std::string_view yymdd);
std::string time_entry(std::string_view hmm);
std::string skip(unsigned k);
// A record: length word, the items, FF.
std::string rec(std::string_view items);
// A data base of these category names (22-byte slots) and records, with the
// record count the header announces (default: the records given) and r
// report records of 600 bytes.
std::string db_file(const std::vector<std::string>& names, const std::vector<std::string>& recs,
                    int announced = -1, unsigned reports = 0);
// The 357-byte fixed header as the writers' rules give it for n categories
// and n_recs records, before any layout.
std::string fixed_header(unsigned n_cat, unsigned n_recs);

}  // namespace kelvaro::testkit
