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
  std::vector<std::string> doubled;  // records of a name an earlier record has: nulib2 takes out the first only
  std::string error;                 // not empty: nothing could be read
};

// Extracts `archive` into the empty folder `into`.
// `budget`, when not 0, caps what it may take out below the limit of its size.
Extraction extract(const std::filesystem::path& archive, const std::filesystem::path& into, std::uint64_t budget = 0);

// Writing: every file under `folder` (a private one, with nothing beside it
// named `folder`.nufx) goes into `archive` by `nulib2 -ae`,
// a `NAME#ttaaaa` file as the record NAME of that type and aux type (with
// `NAME#ttaaaar` beside it as its resource fork), files in folders as
// records with the folders in their names, given to nulib2 in batches that
// a command line holds. A new archive, or a copy of the existing one with
// the files added, is built privately and renamed over it only when nulib2
// succeeded, the archive's folder locked meanwhile (place::LockedTarget) and
// its mode and owner kept; the archive is otherwise left as it was. A record
// name already in the archive is skipped, or with `overwrite` its record is
// deleted first.
struct Archived {
  std::vector<std::string> added;    // record names, ':' between folders
  std::vector<std::string> skipped;  // already in the archive
  std::string error;                 // not empty: the archive was not changed
};
Archived write_archive(const std::filesystem::path& folder, const std::filesystem::path& archive, bool overwrite);

}  // namespace kelvaro::host::shrinkit
