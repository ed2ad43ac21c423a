// ShrinkIt (NuFX) and Binary II archives, read by running Debian's nulib2 as
// a program: the records are extracted with their ProDOS types kept in the
// names (`NAME#ttaaaa`, a disk record as `NAME#00bbbbi`) into a folder the
// caller owns and removes. Record names that would leave that folder are
// never extracted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaro::host::shrinkit {

bool is_archive_extension(std::string_view lower_ext);

// NuFX or Binary II by their opening bytes.
bool looks_like_archive(std::span<const std::uint8_t> head);

struct Extraction {
  std::vector<std::string> refused;  // record names not extracted: they would escape
  std::vector<std::string> broken;   // files nulib2 failed to take out whole (removed)
  std::string error;                 // not empty: nothing could be read
};

// Extracts `archive` into the empty folder `into`.
Extraction extract(const std::filesystem::path& archive, const std::filesystem::path& into);

}  // namespace kelvaro::host::shrinkit
