// kelvaro list's catalog lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvaro::host::list {

// A line of a catalog.
struct Line {
  enum class What : std::uint8_t { HEADER, FILE, FOLDER, DAMAGED, REFUSED };
  What what = What::FILE;
  std::string text;  // HEADER: the whole line; else the path inside the container
  std::optional<std::uint8_t> type;
  std::uint16_t aux = 0;
  std::optional<std::uint64_t> size;
  std::optional<std::uint64_t> resource_size;
  std::string kind, converter;  // empty: none
  std::string why;              // DAMAGED, REFUSED
  bool failed = false;          // counts against the exit code
};

// A resource fork an archive tool took out beside its data fork
// (`NAME#ttaaaar` after `NAME#ttaaaa`) goes on the data fork's line, as a
// disk's forked file does; lines from `from` on are looked at.
void fold_resource_forks(std::vector<Line>& lines, std::size_t from);
// An archive's records by their names: the `#ttaaaa` an archive tool adds
// when it takes them out is shown in the type and aux columns only.
void drop_type_suffixes(std::vector<Line>& lines, std::size_t from);

}  // namespace kelvaro::host::list
