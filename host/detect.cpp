#include "host/detect.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

#include "base/adb_bid.hpp"
#include "base/dbase.hpp"
#include "base/dbf_bid.hpp"
#include "framework/bytes.hpp"
#include "host/names.hpp"
#include "office/into/recognise.hpp"
#include "sheet/asp_bid.hpp"
#include "sheet/lotus_bid.hpp"
#include "text/text_bid.hpp"
#include "words/awp_bid.hpp"
#include "words/wp4_bid.hpp"
#include "words/wpcodes.hpp"

namespace kelvaro::host::detect {
namespace {

using Bytes = std::span<const std::uint8_t>;
namespace aw = sheet::aw;
namespace lotus = sheet::lotus;
namespace awp = words::awp;
namespace awdb = base::awdb;
namespace dbf = base::dbf;
namespace wp = words::wp;

// The value is masked to one byte, so the result has two hex digits: 9 gives "$09".
std::string hex2(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "$%02X", v & 0xFF);
  return b;
}

// "$1A AWP"; an unknown type has no name to add: "$09".
std::string type_label(std::uint8_t t) {
  const std::string hex = hex2(t), name = names::type_name(t);
  return name == hex ? hex : hex + " " + name;
}

Finding text_kind(Bytes h, const Hint& hint) {
  Kind k = Kind::NONE;
  switch (text::bid(h)) {
    case text::TextKind::NOT_TEXT:
      return {Kind::NONE, "not a kind kelvaro converts (binary data)"};
    case text::TextKind::APPLE_TEXT:
      k = Kind::APPLE_TEXT;
      break;
    case text::TextKind::DOS_TEXT:
      k = hint.extension == ".csv" ? Kind::CSV : Kind::DOS_TEXT;
      break;
  }
  return {k, {}};
}

struct KindName {
  Kind kind;
  std::string_view name;
};

constexpr std::array<KindName, 18> KIND_NAMES{{
    {Kind::AWP, "appleworks-wp"},
    {Kind::ADB, "appleworks-db"},
    {Kind::ASP, "appleworks-ss"},
    {Kind::APPLE_TEXT, "apple-text"},
    {Kind::WORDPERFECT, "wordperfect"},
    {Kind::DBASE, "dbase"},
    {Kind::LOTUS, "lotus"},
    {Kind::CSV, "csv"},
    {Kind::DOS_TEXT, "dos-text"},
    {Kind::WORDPERFECT_NEW, "wordperfect-5"},
    {Kind::WORKS, "works"},
    {Kind::MAC_WP, "mac-wp"},
    {Kind::DOCX, "docx"},
    {Kind::ODT, "odt"},
    {Kind::XLSX, "xlsx"},
    {Kind::ODS, "ods"},
    {Kind::LOTUS_NEW, "lotus-3"},
    {Kind::NONE, "-"},
}};

}  // namespace

std::string_view kind_name(Kind k) {
  for (const KindName& n : KIND_NAMES)
    if (n.kind == k) return n.name;
  return "-";
}

std::optional<Kind> kind_from_name(std::string_view name) {
  // NONE has a printed name, but asking for "-" finds nothing.
  for (const KindName& n : KIND_NAMES)
    if (n.name == name && n.kind != Kind::NONE) return n.kind;
  return std::nullopt;
}

std::optional<std::string> type_not_converted(std::uint8_t t) {
  if (t == names::TYPE_NON || t == names::TYPE_TXT || t == names::TYPE_SRC || names::is_appleworks_type(t))
    return std::nullopt;
  return "ProDOS type " + type_label(t) + " is not a kind kelvaro converts";
}

Finding detect(Bytes h, std::uint64_t size, const Hint& hint) {
  if (size == 0 || h.empty()) return {Kind::NONE, "empty file"};
  if (hint.prodos_type && *hint.prodos_type != names::TYPE_NON) {
    const std::uint8_t t = *hint.prodos_type;
    const std::string type = type_label(t);
    switch (t) {
      case names::TYPE_AWP:
        if (awp::bid_header(h)) return {Kind::AWP, {}};
        return {Kind::NONE, "type " + type + " but no AppleWorks word-processor header"};
      case names::TYPE_ADB:
        if (awdb::bid_header(h)) return {Kind::ADB, {}};
        return {Kind::NONE, "type " + type + " but no AppleWorks data-base header"};
      case names::TYPE_ASP:
        if (aw::bid_header(h)) return {Kind::ASP, {}};
        return {Kind::NONE, "type " + type + " but no AppleWorks spreadsheet header"};
      case names::TYPE_TXT:
      case names::TYPE_SRC:
        if (text::binary_data(h)) {
          Finding f{Kind::APPLE_TEXT, {}, false};
          f.binary = true;
          return f;
        }
        return {Kind::APPLE_TEXT, {}, text::dos_lines(h)};
      default:
        return {Kind::NONE, *type_not_converted(t)};
    }
  }
  switch (office::recognise(h, h.size() >= size, hint.extension)) {
    case office::Format::WORDPERFECT: return {Kind::WORDPERFECT_NEW, {}};
    case office::Format::WORKS: return {Kind::WORKS, {}};
    case office::Format::MAC: return {Kind::MAC_WP, {}};
    case office::Format::DOCX: return {Kind::DOCX, {}};
    case office::Format::ODT: return {Kind::ODT, {}};
    case office::Format::XLSX: return {Kind::XLSX, {}};
    case office::Format::ODS: return {Kind::ODS, {}};
    case office::Format::NONE: break;
  }
  if (wp::starts_wpc(h)) return {Kind::NONE, "WordPerfect file that is not a document"};
  if (awp::bid_header(h) && awp::bid_walk(h, size)) return {Kind::AWP, {}};
  if (awdb::bid_header(h) && awdb::bid_walk(h, size)) return {Kind::ADB, {}};
  if (aw::bid_header(h) && aw::bid_walk(h, size)) return {Kind::ASP, {}};
  switch (lotus::bid(h, size)) {
    case lotus::Bid::YES:
      return {Kind::LOTUS, {}};
    case lotus::Bid::NEWER:
      return {Kind::LOTUS_NEW, {}};
    case lotus::Bid::NO:
      break;
  }
  if (dbf::bid(h, size)) {
    if (dbf::is_dbase3(h[dbf::H_VERSION])) return {Kind::DBASE, {}};
    return {Kind::NONE,
            "dBase file of another version (" + hex2(h[dbf::H_VERSION]) + "; only dBase III is converted)"};
  }
  if (wp::bid(h, size)) return {Kind::WORDPERFECT, {}};
  return text_kind(h, hint);
}

std::optional<Route> route(Kind k, Target t) {
  using P = fw::ProgramId;
  switch (k) {
    case Kind::AWP:
      if (t == Target::ODT || t == Target::ODF) return Route{P::WORDSODT, false, ".odt", 0};
      return t == Target::TXT ? Route{P::PLAINOUT, false, ".txt", 0} : Route{P::WORDSOUT, false, ".wpd", 0};
    case Kind::ADB:
      if (t == Target::ODS || t == Target::ODF) return Route{P::BASEODS, false, ".ods", 0};
      return t == Target::CSV ? Route{P::ROWSOUT, false, ".csv", 0} : Route{P::BASEOUT, false, ".dbf", 0};
    case Kind::ASP:
      if (t == Target::ODS || t == Target::ODF) return Route{P::SHEETODS, false, ".ods", 0};
      return Route{P::SHEETOUT, false, ".wk1", 0};
    case Kind::APPLE_TEXT:
      return Route{P::TEXTOUT, false, ".txt", 0};
    case Kind::WORDPERFECT:
      return Route{P::WORDSIN, true, {}, names::TYPE_AWP};
    case Kind::DBASE:
      return Route{P::BASEIN, true, {}, names::TYPE_ADB};
    case Kind::LOTUS:
      return Route{P::SHEETIN, true, {}, names::TYPE_ASP};
    case Kind::CSV:
      return Route{P::ROWSIN, true, {}, names::TYPE_ADB};
    case Kind::DOS_TEXT:
      return Route{P::TEXTIN, true, {}, names::TYPE_TXT};
    case Kind::WORDPERFECT_NEW:
    case Kind::WORKS:
    case Kind::MAC_WP:
    case Kind::DOCX:
    case Kind::ODT:
      return Route{P::DOCIN, true, {}, names::TYPE_AWP};
    case Kind::LOTUS_NEW:
      return Route{P::CALCIN, true, {}, names::TYPE_ASP};
    case Kind::XLSX:
    case Kind::ODS:
      return t == Target::ADB ? Route{P::CALCDB, true, {}, names::TYPE_ADB} : Route{P::CALCIN, true, {}, names::TYPE_ASP};
    case Kind::NONE:
      break;
  }
  return std::nullopt;
}

// Must list the same kinds as the cases of cut_short.
bool has_end_marker(Kind k) { return k == Kind::AWP || k == Kind::ASP || k == Kind::LOTUS; }

std::optional<std::uint64_t> cut_short(Kind k, Bytes h) {
  switch (k) {
    case Kind::AWP:
      return awp::cut_short(h);
    case Kind::ASP:
      return aw::cut_short(h);
    case Kind::LOTUS:
      return lotus::cut_short(h);
    default:
      return std::nullopt;
  }
}

std::string output_name(const names::FileNaming& n, const Route& r, unsigned number) {
  return r.to_apple ? names::apple_output_name(n, r.prodos_type, number)
                    : names::dos_output_name(n, r.extension, number);
}

bool padded_records(Bytes h, std::uint16_t length) {
  // A length of 0 would keep the loop below from advancing.
  if (length == 0) return false;
  const auto nul = [](std::uint8_t c) { return (c & 0x7F) == 0; };
  if (std::none_of(h.begin(), h.end(), nul)) return false;
  // Only complete records are tested: with length 100 and 250 bytes, the bytes at 99 and 199 are
  // looked at and the last 50 are not.
  for (std::size_t end = length; end <= h.size(); end += length)
    if (const std::uint8_t last = h[end - 1]; !nul(last) && (last & 0x7F) != 0x0D) return false;
  return true;
}

std::string_view as_is_text(AsIs a) {
  switch (a) {
    case AsIs::DOS_LINES:
      return "already DOS text: copied with its line ends";
    case AsIs::BINARY_DATA:
      return "binary data typed as text (mostly NULs and control codes): copied unchanged";
    case AsIs::NO:
      break;
  }
  return "copied";
}

Choice choose(Bytes head, std::uint64_t size, const names::FileNaming& n, std::optional<Kind> as, Target to) {
  Choice c;
  if (as) {
    c.kind = *as;
  } else {
    const std::string ext = names::lower_extension(n.base);
    const Finding f = detect(head, size, {n.type, ext});
    c.kind = f.kind;
    c.reason = f.reason;
    c.as_is = f.binary ? AsIs::BINARY_DATA : f.dos_lines ? AsIs::DOS_LINES : AsIs::NO;
  }
  c.route = route(c.kind, to);
  if (c.route && c.as_is != AsIs::NO && !c.route->to_apple) c.route->copy = true;
  if (c.route) c.out_name = output_name(n, *c.route);
  return c;
}

}  // namespace kelvaro::host::detect
