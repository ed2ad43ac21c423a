// The report of a convert run: one row a file, as a table or as JSON Lines,
// and the totals.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace kelvaro::host::report {

enum class Status : std::uint8_t { CONVERTED, FAILED, SKIPPED };

struct Row {
  std::string input;
  std::string kind;       // empty: none found
  std::string converter;  // empty: none
  std::string output;     // empty: none planned
  Status status = Status::FAILED;
  std::string message;
};

std::string_view status_word(Status s);

// A JSON string; bytes that are not UTF-8 are taken as Latin-1.
std::string json_string(const std::string& s);
// A name as the table shows it: control characters escaped as \\xHH.
std::string table_text(const std::string& s);

// The columns a text takes on a terminal: a UTF-8 character is one, as is
// any other byte.
std::size_t columns(const std::string& s);
// The text with spaces after it up to `width` columns.
std::string padded(std::string s, std::size_t width);

struct Style {
  bool json = false;
  bool quiet = false;  // failures only, and the totals
};

void print(std::FILE* to, std::span<const Row> rows, const Style& style);

// 1 when a row failed, else 0.
int exit_code(std::span<const Row> rows);

}  // namespace kelvaro::host::report
