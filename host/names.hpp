// File names between the Apple II and DOS sides: the `NAME#TTAAAA` suffix
// that carries a ProDOS type and aux type, the ProDOS name rules, the
// lower-case flags AppleWorks keeps in the aux type of its files, and the
// ProDOS type names a catalog shows.
//
// Case flags of an AppleWorks aux type: bit 7 of the low byte stands for the
// first character of the name, down to bit 0 for the eighth; bit 7 of the
// high byte for the ninth, down to bit 1 for the fifteenth. A set bit shows a
// letter in lower case and a period as a space.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/framework.hpp"

namespace kelvaro::host::names {

inline constexpr std::size_t PRODOS_NAME_MAX = 15;

inline constexpr std::uint8_t TYPE_NON = 0x00;
inline constexpr std::uint8_t TYPE_TXT = 0x04;
inline constexpr std::uint8_t TYPE_DIR = 0x0F;
inline constexpr std::uint8_t TYPE_ADB = 0x19;
inline constexpr std::uint8_t TYPE_AWP = 0x1A;
inline constexpr std::uint8_t TYPE_ASP = 0x1B;
inline constexpr std::uint8_t TYPE_SRC = 0xB0;  // source text of APW, ORCA and Merlin

constexpr bool is_appleworks_type(std::uint8_t t) { return t == TYPE_ADB || t == TYPE_AWP || t == TYPE_ASP; }

// What a `#` suffix says. A resource fork (`r`) and a disk record (`i`, its
// aux type the size in blocks) are the forms disk-image tools add.
struct Suffix {
  std::string base;  // the name without its suffix
  std::uint8_t type = 0;
  std::uint16_t aux = 0;
  bool resource = false;
  bool disk = false;
};

// The suffix of a file name, when it ends in `#` and six hex digits
// (optionally `r` or `i`).
std::optional<Suffix> split_suffix(std::string_view file_name);

// `#ttaaaa` in lower-case hex.
std::string suffix(std::uint8_t type, std::uint16_t aux);

// At most 15 characters, a letter first, then letters, digits and periods
// (either case: GS/OS keeps lower case in names).
bool is_prodos_name(std::string_view name);

// The name as AppleWorks shows it, from a ProDOS name and its case flags.
std::string appleworks_name(std::string_view prodos_name, std::uint16_t flags);

// A valid ProDOS name for a DOS name (its extension already taken off) and
// the case flags that give back its lower-case letters and spaces.
struct AppleName {
  std::string name;
  std::uint16_t flags = 0;
};
AppleName apple_name(std::string_view dos_stem);

// The case flags of the first `n` characters.
std::uint16_t case_flags_below(std::size_t n);

// The three-letter name of a ProDOS type ("TXT"), or "$xx".
std::string type_name(std::uint8_t type);

// ---- Names of files on the DOS side ----------------------------------------

// What the converters keep of a name: its length, and the one-letter
// devices P, T and N (in either case).
inline constexpr std::size_t NAME_LEN = fw::NAME_LEN;
bool is_device(std::string_view name);

// The last part of a path (all of it when it has no '/').
std::string file_name(std::string_view path);

// Characters above 127 brought to plain ones, as the converters fold text
// (UTF-8, code page 437 or Latin-1, told from the name itself).
std::string folded(std::string_view name);

std::string lower_ascii(std::string s);
std::string upper_ascii(std::string s);
// The extension of a file name, lower case, with its period ("" for none).
std::string lower_extension(std::string_view file_name);

// A name without an extension of one to three characters ("LETTER.APL"),
// or of a DOCX or XLSX package.
std::string without_short_ext(std::string_view name);

// One part of a path that stays where it is put: not empty, not "." or
// "..", no '/' and no NUL.
bool safe_component(std::string_view n);

// What a file's name says of it: its name without a # suffix, and the
// ProDOS type and aux type the suffix or a catalog gives.
struct FileNaming {
  std::string base;
  std::optional<std::uint8_t> type;
  std::uint16_t aux = 0;
};
FileNaming naming_of(std::string_view file_name);

// The output's name towards DOS (`extension` with its period) or towards the
// Apple (`prodos_type`); `number` above 1 tells apart outputs whose names
// would be the same (ProDOS names are cut at 15 characters).
std::string dos_output_name(const FileNaming& n, std::string_view extension, unsigned number = 0);
std::string apple_output_name(const FileNaming& n, std::uint8_t prodos_type, unsigned number = 0);

// The folder a disk image's or archive's files go to: the name without its
// extension, always a safe component.
std::string container_folder(std::string_view file_name);

// The process of a name the host gives what a run leaves about (a private
// folder, a temporary beside an output): `rest` is the name without its
// prefix and suffix, "PID-TAIL" with a tail of `tail_len` characters; the
// PID, or nothing when the name is not one of those.
std::optional<long> run_pid(std::string_view rest, std::size_t tail_len);

}  // namespace kelvaro::host::names
