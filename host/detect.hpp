// Kind detection: which of the converted kinds a file is, from its content,
// helped by the ProDOS type it carries and, to break a tie, its extension.
// Each binary kind is recognised by its header and a short walk of its
// records, never by one signature byte; anything not recognised is reported
// with the reason, never guessed.
//
// Usage: detect::detect(first bytes of the file, its size, hint); then
// detect::route(kind, target) for the converter and the output's naming.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "framework/identity.hpp"
#include "host/names.hpp"

namespace kelvaro::host::detect {

enum class Kind : std::uint8_t {
  AWP,          // AppleWorks word processor
  ADB,          // AppleWorks data base
  ASP,          // AppleWorks spreadsheet
  APPLE_TEXT,   // CR line ends or high-bit characters
  WORDPERFECT,  // WordPerfect 4.x
  DBASE,        // dBase III
  LOTUS,        // Lotus 1-2-3 WKS or WK1
  CSV,          // delimited text
  DOS_TEXT,     // CR LF or LF line ends
  WORDPERFECT_NEW,  // WordPerfect 5 or later
  WORKS,        // Works, Write, Word for DOS (libwps)
  MAC_WP,       // a Mac word processor libmwaw reads
  DOCX,
  ODT,
  XLSX,
  ODS,
  LOTUS_NEW,    // Lotus 1-2-3 release 3 and later (libwps)
  NONE,
};

// The kind's name in reports and for --as.
std::string_view kind_name(Kind k);
std::optional<Kind> kind_from_name(std::string_view name);

// The bytes detection looks at: enough for a header and a short walk.
inline constexpr std::size_t HEAD_BYTES = 65536;

struct Hint {
  std::optional<std::uint8_t> prodos_type;  // from a suffix or a catalog
  std::string_view extension;               // lower case, with its period
};

struct Finding {
  Kind kind = Kind::NONE;
  std::string reason;  // why a file of kind NONE is skipped
  bool dos_lines = false;  // Apple text whose lines already end in CR LF, without high bits
  bool binary = false;     // typed text, but binary data: copied unchanged
};

// Why a file of ProDOS type t is not converted, when no kind has that type
// ($00, which says nothing, included among those that may be).
std::optional<std::string> type_not_converted(std::uint8_t t);

// `head` is the start of the file (up to HEAD_BYTES), `size` its length.
Finding detect(std::span<const std::uint8_t> head, std::uint64_t size, const Hint& hint);

// The output a kind is converted to.
// ODT and ODS take the word processor, and the spreadsheet and data base,
// to OpenDocument; ODF takes all three there. ADB takes a sheet of today's
// into an AppleWorks data base.
enum class Target : std::uint8_t { DEFAULT, TXT, CSV, ODT, ODS, ODF, ADB };

struct Route {
  fw::ProgramId program;
  bool to_apple;               // the output is an Apple file, named with a # suffix
  std::string_view extension;  // towards DOS
  std::uint8_t prodos_type;    // towards the Apple
  bool copy = false;           // already in the output's form: copied as it is, not converted
};

std::optional<Route> route(Kind k, Target t);

// Where a file whose records lead to an end marker (an AppleWorks word
// processor or spreadsheet, a Lotus worksheet) stops without reaching it:
// the offset of the record cut short, or nothing when the marker is there
// (or the kind has none). `whole` is the whole file.
std::optional<std::uint64_t> cut_short(Kind k, std::span<const std::uint8_t> whole);
// Whether cut_short has anything to say of the kind.
bool has_end_marker(Kind k);

// The output's name for a file of that naming on that route.
std::string output_name(const names::FileNaming& n, const Route& r, unsigned number = 0);

// What a file is and where it would go: the kind detected (or `as`), its
// route, the reason when there is none, and the output's name.
// Why a file is copied as it is rather than converted.
enum class AsIs : std::uint8_t {
  NO,
  DOS_LINES,    // Apple text whose lines end in CR LF already
  BINARY_DATA,  // typed text, but mostly NULs and control codes
};
// What the report says of such a copy.
std::string_view as_is_text(AsIs a);

struct Choice {
  Kind kind = Kind::NONE;
  std::optional<Route> route;
  std::string reason;
  std::string out_name;
  AsIs as_is = AsIs::NO;  // the file is already in the output's form, or cannot be converted
};
// Whether a text file holds records of `length` bytes padded with NULs:
// a NUL in it, and every whole record ending in a NUL or a CR. Only then is
// its aux type taken for a record length (source files keep other things
// there).
bool padded_records(std::span<const std::uint8_t> head, std::uint16_t length);

Choice choose(std::span<const std::uint8_t> head, std::uint64_t size, const names::FileNaming& n,
              std::optional<Kind> as, Target to);

}  // namespace kelvaro::host::detect
