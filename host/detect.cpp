#include "host/detect.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

#include "base/awdb.hpp"
#include "framework/bytes.hpp"
#include "base/dbase.hpp"
#include "host/names.hpp"
#include "office/into/recognise.hpp"
#include "sheet/awsheet.hpp"
#include "sheet/lotus.hpp"
#include "words/awp.hpp"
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

constexpr std::size_t WP_VARIABLE_MAX = 4096;  // longest variable command looked for

constexpr std::size_t WALK_ENOUGH = 8;  // records walked when the looked-at bytes end first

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

// Whether the bytes looked at are the whole file.
bool whole(Bytes head, std::uint64_t size) { return head.size() >= size; }

bool awp_header(Bytes h) {
  return h.size() >= awp::HDR_SIZE + awp::UNIT && h[awp::HDR_SIGNATURE] == awp::SIGNATURE;
}

// Text lines (count byte, 0, indent, length, text) and command lines up to
// the end marker.
bool awp_walk(Bytes h, std::uint64_t size) {
  std::size_t pos = awp::first_record(h[awp::HDR_MIN_VERSION]), lines = 0;
  while (pos + awp::UNIT <= h.size()) {
    const std::uint8_t p = h[pos], c = h[pos + 1];
    if (p == awp::CMD_END && c == awp::CMD_END) return true;
    ++lines;
    if (awp::is_command(c)) {
      pos += awp::UNIT;
      continue;
    }
    if (c != 0 || pos + awp::LINE_HEAD > h.size()) break;
    const std::size_t n = awp::text_count(h[pos + awp::LINE_LENGTH]);
    if (h[pos + awp::LINE_COUNT] != n + 2) return false;
    pos += awp::LINE_HEAD + n;
  }
  // Lines enough up to the end of what was looked at: the rest of the
  // file, or a file cut short, which converts as far as it goes.
  (void)size;
  return lines >= WALK_ENOUGH && pos + awp::UNIT > h.size();
}

bool adb_header(Bytes h) {
  if (h.size() < awdb::HDR_NAMES) return false;
  const std::size_t n = h[awdb::HDR_N_CAT];
  if (n == 0 || n > awdb::MAX_CATS) return false;
  const std::size_t header = fw::get_word(h, awdb::HDR_SIZE) + 2u;
  if (header < awdb::HDR_NAMES + awdb::NAME_SLOT * n || h.size() < awdb::HDR_NAMES + awdb::NAME_SLOT * n)
    return false;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t slot = awdb::HDR_NAMES + awdb::NAME_SLOT * i;
    const std::uint8_t len = h[slot];
    if (len == 0 || len > awdb::MAX_NAME) return false;
    for (std::size_t k = 1; k <= len; ++k)
      if ((h[slot + k] & 0x7F) < 0x20) return false;
  }
  return true;
}

// The standard-values record and the first records: items that end with FF
// exactly where the record's length word says.
bool adb_walk(Bytes h, std::uint64_t size) {
  std::size_t pos = fw::get_word(h, awdb::HDR_SIZE) + 2u + awdb::REPORT_SIZE * h[awdb::HDR_N_REPORTS];
  const std::size_t records = fw::get_word(h, awdb::HDR_N_RECS);
  for (std::size_t r = 0; r <= records; ++r) {
    if (pos + 2 > h.size()) return !whole(h, size) && r >= 1;
    const std::size_t len = fw::get_word(h, pos), end = pos + 2 + len;
    if (len == 0) return false;
    if (end > h.size()) return !whole(h, size) && r >= 1;
    std::size_t at = pos + 2;
    while (at < end && h[at] != awdb::END_OF_REC) at += h[at] < awdb::SKIP_BASE ? 1u + h[at] : 1u;
    if (at != end - 1) return false;
    if (r >= WALK_ENOUGH * 8) return true;
    pos = end;
  }
  return true;
}

bool asp_header(Bytes h) {
  if (h.size() < aw::HDR_SIZE + 2) return false;
  const std::uint8_t order = h[aw::HDR_CALC_ORDER], recalc = h[aw::HDR_RECALC];
  return (order == aw::ORDER_BY_COLUMNS || order == aw::ORDER_BY_ROWS) &&
         (recalc == aw::RECALC_AUTO || recalc == aw::RECALC_MANUAL);
}

// Row records in ascending order, their entries ending with the end-of-row
// byte where the length word says, up to the end marker.
bool asp_walk(Bytes h, std::uint64_t size) {
  std::size_t pos = aw::HDR_SIZE + (h[aw::HDR_MIN_VERSION] ? aw::V3_GAP : 0), rows = 0;
  std::uint16_t last_row = 0;
  while (pos + 2 <= h.size()) {
    const std::size_t len = fw::get_word(h, pos);
    if (len == aw::END_MARKER) return true;
    const std::size_t end = pos + 2 + len;
    if (len < 3) return false;
    if (pos + aw::ROW_HEAD > h.size()) break;
    const std::uint16_t row = fw::get_word(h, pos + 2);
    if (row == 0 || row > aw::MAX_ROWS || row < last_row) return false;
    if (end > h.size()) break;
    std::size_t at = pos + aw::ROW_HEAD;
    while (at < end && h[at] != aw::END_OF_ROW) {
      if (h[at] == 0) return false;
      at += aw::entry_kind(h[at]) == aw::Entry::SKIP ? 1u : 1u + aw::cell_len(h[at]);
    }
    if (at != end - 1) return false;
    last_row = row;
    ++rows;
    pos = end;
  }
  return !whole(h, size) && rows >= WALK_ENOUGH;
}

enum class LotusCheck : std::uint8_t { NO, YES, NEWER };

// BOF of WKS or WK1, then records whose lengths lead to EOF.
LotusCheck lotus_walk(Bytes h, std::uint64_t size) {
  if (h.size() < 2 * lotus::REC_HEAD + lotus::BOF_LEN) return LotusCheck::NO;
  if (fw::get_word(h, lotus::REC_OPCODE) != lotus::code(lotus::Rec::BOF)) return LotusCheck::NO;
  const std::uint16_t bof_len = fw::get_word(h, lotus::REC_LENGTH);
  const std::uint16_t version = fw::get_word(h, lotus::REC_HEAD);
  if (bof_len != lotus::BOF_LEN) {
    // 1-2-3 release 3 and later open with a longer BOF and a version of 1000 up.
    const bool newer = bof_len >= 26 && version >= 0x1000 && version < 0x1100;
    return newer ? LotusCheck::NEWER : LotusCheck::NO;
  }
  if (version < lotus::BOF_VERSION || version > 0x0406) return LotusCheck::NO;
  std::size_t pos = 0, records = 0;
  while (pos + lotus::REC_HEAD <= h.size()) {
    const std::uint16_t op = fw::get_word(h, pos + lotus::REC_OPCODE);
    const std::size_t len = fw::get_word(h, pos + lotus::REC_LENGTH);
    if (op == lotus::code(lotus::Rec::END)) return records >= 1 ? LotusCheck::YES : LotusCheck::NO;
    if (op > 0x00FF) return LotusCheck::NO;  // WKS and WK1 opcodes are below 256
    ++records;
    pos += lotus::REC_HEAD + len;
  }
  // Records enough up to the end of what was looked at: the rest of the
  // file, or a worksheet cut short, which converts as far as it goes.
  (void)size;
  return records >= WALK_ENOUGH ? LotusCheck::YES : LotusCheck::NO;
}

// The 32-byte header and the field descriptors up to the terminator, whose
// widths add up to the record size.
bool dbf_structure(Bytes h, std::uint64_t size) {
  if (h.size() < dbf::FIRST_DESC + dbf::DESC_LEN + 1) return false;
  const std::uint8_t month = h[dbf::H_MONTH], day = h[dbf::H_DAY];
  if (month < 1 || month > 12 || day < 1 || day > 31) return false;
  const std::size_t header = fw::get_word(h, dbf::H_HEADER_SIZE), record = fw::get_word(h, dbf::H_RECORD_SIZE);
  if (header < dbf::FIRST_DESC + dbf::DESC_LEN + 1 || header > size || record < 2) return false;
  std::size_t pos = dbf::FIRST_DESC, widths = 1, fields = 0;
  while (true) {
    if (pos >= h.size() || pos >= header) return false;
    if (h[pos] == dbf::TERMINATOR) break;
    if (pos + dbf::DESC_LEN > header || pos + dbf::DESC_LEN > h.size()) return false;
    const auto is_name_char = [](std::uint8_t c) {
      return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    };
    if (!is_name_char(h[pos]) || (h[pos] >= '0' && h[pos] <= '9')) return false;
    for (std::size_t k = 1; k < dbf::D_NAME_BYTES && h[pos + k] != 0; ++k)
      if (!is_name_char(h[pos + k])) return false;
    const std::uint8_t type = h[pos + dbf::D_TYPE] & 0xDF;
    if (type < 'A' || type > 'Z' || h[pos + dbf::D_WIDTH] == 0) return false;
    widths += h[pos + dbf::D_WIDTH];
    ++fields;
    pos += dbf::DESC_LEN;
  }
  return fields >= 1 && widths == record;
}

// Text, codes and commands closed by their own byte where the length table
// says; the control characters a document holds and no others.
bool wp4_walk(Bytes h, std::uint64_t size) {
  std::size_t pos = 0, codes = 0, lf = 0, crlf = 0;
  while (pos < h.size()) {
    const std::uint8_t b = h[pos];
    switch (wp::byte_class(b)) {
      case wp::Class::CONTROL: {
        const bool known = b == wp::PAGE_NUMBER_CHAR || b == wp::TAB || b == wp::HARD_RETURN ||
                           b == wp::SOFT_PAGE || b == wp::HARD_PAGE || b == wp::SOFT_RETURN;
        if (!known) return false;
        lf += b == wp::HARD_RETURN;
        crlf += b == wp::SOFT_RETURN && pos + 1 < h.size() && h[pos + 1] == wp::HARD_RETURN;
        ++pos;
        continue;
      }
      case wp::Class::TEXT:
        ++pos;
        continue;
      case wp::Class::SEPARATOR:
        return false;  // only inside a header or footer command
      case wp::Class::SINGLE:
        ++codes;
        ++pos;
        continue;
      case wp::Class::MULTI:
        break;
    }
    ++codes;
    if (const std::size_t len = wp::command_length(b)) {
      if (pos + len > h.size()) break;
      if (h[pos + len - 1] != b) return false;
      pos += len;
      continue;
    }
    std::size_t close = pos + 1;
    while (close < h.size() && close - pos <= WP_VARIABLE_MAX && h[close] != b) ++close;
    if (close >= h.size()) break;
    if (h[close] != b) return false;
    pos = close + 1;
  }
  if (pos < h.size() && whole(h, size)) return false;
  // DOS text in code page 437 can pass the walk; its lines end in CR LF.
  if (lf && crlf * 2 > lf) return false;
  return codes >= 1;
}

// Text already in DOS form: CR LF line ends, no CR alone, no high bits.
bool dos_line_ends(Bytes h) {
  std::size_t crlf = 0;
  for (std::size_t k = 0; k < h.size(); ++k) {
    if (h[k] >= 0x80) return false;
    if (h[k] != 0x0D) continue;
    if (k + 1 >= h.size() || h[k + 1] != 0x0A) return false;
    ++crlf;
  }
  return crlf > 0;
}

Finding text_kind(Bytes h, const Hint& hint) {
  std::size_t cr = 0, lf = 0, crlf = 0, high = 0, odd = 0, nul = 0;
  for (std::size_t k = 0; k < h.size(); ++k) {
    const std::uint8_t b = h[k], c = b & 0x7F;
    high += b >= 0x80;
    if (c == 0x0D) {
      if (k + 1 < h.size() && (h[k + 1] & 0x7F) == 0x0A) {
        ++crlf;
        ++k;
      } else {
        ++cr;
      }
    } else if (c == 0x0A) {
      ++lf;
    } else if (b == 0) {
      ++nul;
    } else if (c < 0x20 && c != 0x09 && c != 0x0C && c != 0x1A && c != 0x1B) {
      ++odd;
    }
  }
  // Old DOS text may use a few NULs as spacing; binary data has many, and
  // other control characters.
  if (odd * 100 > h.size() || nul * 10 > h.size() || (odd && h.size() < 100))
    return {Kind::NONE, "not a kind kelvaro converts (binary data)"};
  Kind k;
  if (cr > crlf + lf)
    k = Kind::APPLE_TEXT;
  else if (crlf + lf > 0)
    k = Kind::DOS_TEXT;
  else
    k = high ? Kind::APPLE_TEXT : Kind::DOS_TEXT;
  if (k == Kind::DOS_TEXT && hint.extension == ".csv") k = Kind::CSV;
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
        if (awp_header(h)) return {Kind::AWP, {}};
        return {Kind::NONE, "type " + type + " but no AppleWorks word-processor header"};
      case names::TYPE_ADB:
        if (adb_header(h)) return {Kind::ADB, {}};
        return {Kind::NONE, "type " + type + " but no AppleWorks data-base header"};
      case names::TYPE_ASP:
        if (asp_header(h)) return {Kind::ASP, {}};
        return {Kind::NONE, "type " + type + " but no AppleWorks spreadsheet header"};
      case names::TYPE_TXT:
      case names::TYPE_SRC:
        return {Kind::APPLE_TEXT, {}, dos_line_ends(h)};
      default:
        return {Kind::NONE, *type_not_converted(t)};
    }
  }
  switch (office::recognise(h, whole(h, size), hint.extension)) {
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
  if (awp_header(h) && awp_walk(h, size)) return {Kind::AWP, {}};
  if (adb_header(h) && adb_walk(h, size)) return {Kind::ADB, {}};
  if (asp_header(h) && asp_walk(h, size)) return {Kind::ASP, {}};
  switch (lotus_walk(h, size)) {
    case LotusCheck::YES:
      return {Kind::LOTUS, {}};
    case LotusCheck::NEWER:
      return {Kind::LOTUS_NEW, {}};
    case LotusCheck::NO:
      break;
  }
  if (dbf_structure(h, size)) {
    if (dbf::is_dbase3(h[dbf::H_VERSION])) return {Kind::DBASE, {}};
    return {Kind::NONE,
            "dBase file of another version (" + hex2(h[dbf::H_VERSION]) + "; only dBase III is converted)"};
  }
  if (wp4_walk(h, size)) return {Kind::WORDPERFECT, {}};
  return text_kind(h, hint);
}

std::optional<Route> route(Kind k, Target t) {
  using P = fw::ProgramId;
  switch (k) {
    case Kind::AWP:
      return t == Target::TXT ? Route{P::PLAINOUT, false, ".txt", 0} : Route{P::WORDSOUT, false, ".wpd", 0};
    case Kind::ADB:
      return t == Target::CSV ? Route{P::ROWSOUT, false, ".csv", 0} : Route{P::BASEOUT, false, ".dbf", 0};
    case Kind::ASP:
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

bool has_end_marker(Kind k) { return k == Kind::AWP || k == Kind::ASP || k == Kind::LOTUS; }

std::optional<std::uint64_t> cut_short(Kind k, Bytes h) {
  std::size_t pos = 0;
  switch (k) {
    case Kind::AWP:
      if (!awp_header(h)) return std::nullopt;
      pos = awp::first_record(h[awp::HDR_MIN_VERSION]);
      while (pos + awp::UNIT <= h.size()) {
        const std::uint8_t p = h[pos], c = h[pos + 1];
        if (p == awp::CMD_END && c == awp::CMD_END) return std::nullopt;
        if (awp::is_command(c)) {
          pos += awp::UNIT;
          continue;
        }
        if (c != 0) return std::nullopt;  // not the structure: the converter's to judge
        if (pos + awp::LINE_HEAD > h.size()) break;
        const std::size_t next = pos + awp::LINE_HEAD + awp::text_count(h[pos + awp::LINE_LENGTH]);
        if (next > h.size()) break;
        pos = next;
      }
      return pos;
    case Kind::ASP:
      if (!asp_header(h)) return std::nullopt;
      pos = aw::HDR_SIZE + (h[aw::HDR_MIN_VERSION] ? aw::V3_GAP : 0);
      while (pos + 2 <= h.size()) {
        const std::size_t len = fw::get_word(h, pos);
        if (len == aw::END_MARKER) return std::nullopt;
        if (pos + 2 + len > h.size()) break;
        pos += 2 + len;
      }
      return pos;
    case Kind::LOTUS:
      while (pos + lotus::REC_HEAD <= h.size()) {
        const std::uint16_t op = fw::get_word(h, pos + lotus::REC_OPCODE);
        const std::size_t len = fw::get_word(h, pos + lotus::REC_LENGTH);
        if (op == lotus::code(lotus::Rec::END)) return std::nullopt;
        if (pos + lotus::REC_HEAD + len > h.size()) break;
        pos += lotus::REC_HEAD + len;
      }
      return pos;
    default:
      return std::nullopt;
  }
}

std::string output_name(const names::FileNaming& n, const Route& r, unsigned number) {
  return r.to_apple ? names::apple_output_name(n, r.prodos_type, number)
                    : names::dos_output_name(n, r.extension, number);
}

bool padded_records(Bytes h, std::uint16_t length) {
  if (length == 0) return false;
  const auto nul = [](std::uint8_t c) { return (c & 0x7F) == 0; };
  if (std::none_of(h.begin(), h.end(), nul)) return false;
  for (std::size_t end = length; end <= h.size(); end += length)
    if (const std::uint8_t last = h[end - 1]; !nul(last) && (last & 0x7F) != 0x0D) return false;
  return true;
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
    c.copy = f.dos_lines;
  }
  c.route = route(c.kind, to);
  // textout would make CR LF into CR LF LF: such a file is copied.
  if (c.route && c.copy && !c.route->to_apple) c.route->copy = true;
  if (c.route) c.out_name = output_name(n, *c.route);
  return c;
}

}  // namespace kelvaro::host::detect
