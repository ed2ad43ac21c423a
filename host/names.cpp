#include "host/names.hpp"

#include <algorithm>
#include <span>
#include <array>
#include <cstdio>

#include "framework/ascii.hpp"
#include "framework/digits.hpp"
#include "framework/internal.hpp"

namespace kelvaro::host::names {
namespace {

constexpr bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// The flag bit of character i (0-based) of a name.
constexpr std::uint16_t flag_bit(std::size_t i) {
  // Character 9 gives 0x8000 >> 1 = 0x4000. Callers stop at PRODOS_NAME_MAX, so bit 0x0100, which
  // index 15 would get, stays unused.
  return static_cast<std::uint16_t>(i < 8 ? 0x80u >> i : 0x8000u >> (i - 8));
}

static_assert(flag_bit(0) == 0x0080 && flag_bit(7) == 0x0001 && flag_bit(8) == 0x8000 &&
              flag_bit(14) == 0x0200);

struct TypeName {
  std::uint8_t type;
  std::string_view name;
};

// The count must follow the rows: one row too many does not compile, one too few leaves a zeroed
// entry at the end.
constexpr std::array<TypeName, 40> TYPE_NAMES{{
    {0x00, "NON"}, {0x01, "BAD"}, {0x02, "PCD"}, {0x03, "PTX"}, {0x04, "TXT"}, {0x05, "PDA"}, {0x06, "BIN"},
    {0x07, "FNT"}, {0x08, "FOT"}, {0x0F, "DIR"}, {0x19, "ADB"}, {0x1A, "AWP"}, {0x1B, "ASP"}, {0x2A, "8SC"},
    {0x2B, "8OB"}, {0x50, "GWP"}, {0x51, "GSS"}, {0x52, "GDB"}, {0x53, "DRW"}, {0x54, "GDP"}, {0x5A, "CFG"},
    {0xA0, "WP "}, {0xB0, "SRC"}, {0xB3, "S16"}, {0xB5, "EXE"}, {0xB8, "NDA"}, {0xB9, "CDA"}, {0xBA, "TOL"},
    {0xBF, "DOC"}, {0xC0, "PNT"}, {0xC1, "PIC"}, {0xC8, "FON"}, {0xE0, "LBR"}, {0xEF, "PAS"}, {0xF0, "CMD"},
    {0xFA, "INT"}, {0xFC, "BAS"}, {0xFD, "VAR"}, {0xFE, "REL"}, {0xFF, "SYS"},
}};

}  // namespace

std::optional<Suffix> split_suffix(std::string_view n) {
  const std::size_t hash = n.rfind('#');
  // The last # counts, so "A#B#040000" has the base "A#B"; a # at the very start would leave no
  // base at all.
  if (hash == std::string_view::npos || hash == 0) return std::nullopt;
  std::string_view rest = n.substr(hash + 1);
  Suffix s;
  if (rest.size() == 7 && (rest[6] == 'r' || rest[6] == 'R')) s.resource = true;
  if (rest.size() == 7 && (rest[6] == 'i' || rest[6] == 'I')) s.disk = true;
  if (rest.size() == 7 && (s.resource || s.disk)) rest.remove_suffix(1);
  // Exactly six digits must be left once the optional letter is off. "LETTER#1a0005" gives v =
  // 0x1A0005, so type 0x1A and aux type 0x0005.
  if (rest.size() != 6) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : rest) {
    const int d = fw::hex_digit(c);
    if (d < 0) return std::nullopt;
    v = v * 16 + static_cast<std::uint32_t>(d);
  }
  s.base = std::string(n.substr(0, hash));
  s.type = static_cast<std::uint8_t>(v >> 16);
  s.aux = static_cast<std::uint16_t>(v & 0xFFFF);
  return s;
}

std::string suffix(std::uint8_t type, std::uint16_t aux) {
  char b[16];
  std::snprintf(b, sizeof b, "#%02x%04x", type, aux);
  return b;
}

bool is_prodos_name(std::string_view n) {
  if (n.empty() || n.size() > PRODOS_NAME_MAX || !is_letter(n[0])) return false;
  for (char c : n)
    if (!is_letter(c) && !is_digit(c) && c != '.') return false;
  return true;
}

std::string appleworks_name(std::string_view n, std::uint16_t flags) {
  std::string shown(n);
  // Characters past the fifteenth have no flag and stay as they are. "MY.FILE" with 0x006E comes
  // out as "My file".
  for (std::size_t i = 0; i < shown.size() && i < PRODOS_NAME_MAX; ++i) {
    if (!(flags & flag_bit(i))) continue;
    shown[i] = shown[i] == '.' ? ' ' : lower(shown[i]);
  }
  return shown;
}

std::string folded(std::string_view s) {
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  fw::ascii::Folding f{};
  std::string r;
  for (std::size_t k = 0; k < bytes.size();) {
    const fw::ascii::Folded step = fw::ascii::fold_next(f, bytes.subspan(k));
    if (step.c) r += step.c;
    if (step.took) ++k;
  }
  if (const char c = fw::ascii::finish(f)) r += c;
  return r;
}

bool is_device(std::string_view n) { return fw::detail::IS_DEVICE(n); }

std::string file_name(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

AppleName apple_name(std::string_view given) {
  AppleName a;
  // Characters above 127 first lose their accents, as the converters fold text.
  const std::string dos = folded(given);
  // A name must start with a letter: leading characters that are not letters
  // are kept behind an A rather than dropped.
  std::string src;
  if (dos.empty() || !is_letter(dos[0])) src.push_back('A');
  src.append(dos);
  for (std::size_t i = 0; i < src.size() && a.name.size() < PRODOS_NAME_MAX; ++i) {
    const char c = src[i];
    const std::size_t at = a.name.size();
    if (is_letter(c)) {
      a.name += fw::ascii::upper(c);
      if (c != fw::ascii::upper(c)) a.flags = static_cast<std::uint16_t>(a.flags | flag_bit(at));
    } else if (is_digit(c)) {
      a.name += c;
    } else {
      a.name += '.';
      if (c == ' ') a.flags = static_cast<std::uint16_t>(a.flags | flag_bit(at));
    }
  }
  return a;
}

// With n = 3 this is 0x00E0; n above 15 gives the same mask as 15.
std::uint16_t case_flags_below(std::size_t n) {
  std::uint16_t m = 0;
  for (std::size_t i = 0; i < n && i < PRODOS_NAME_MAX; ++i) m = static_cast<std::uint16_t>(m | flag_bit(i));
  return m;
}

std::string type_name(std::uint8_t type) {
  for (const TypeName& t : TYPE_NAMES)
    if (t.type == type) return std::string(t.name);
  char b[8];
  std::snprintf(b, sizeof b, "$%02X", type);
  return b;
}

std::string lower_ascii(std::string s) {
  for (char& c : s) c = lower(c);
  return s;
}

std::string upper_ascii(std::string s) {
  for (char& c : s) c = fw::ascii::upper(c);
  return s;
}

std::string lower_extension(std::string_view n) {
  const std::size_t dot = n.rfind('.');
  // Neither ".profile" nor "NAME." has an extension here.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == n.size()) return {};
  return lower_ascii(std::string(n.substr(dot)));
}

std::string without_short_ext(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name.size() - dot - 1 == 0) return std::string(name);
  // Today's office packages carry four letters.
  const std::string ext = lower_ascii(std::string(name.substr(dot)));
  if (name.size() - dot - 1 > 3 && ext != ".docx" && ext != ".xlsx") return std::string(name);
  return std::string(name.substr(0, dot));
}

bool safe_component(std::string_view n) {
  return !n.empty() && n != "." && n != ".." && n.find('/') == std::string_view::npos &&
         n.find('\0') == std::string_view::npos;
}

FileNaming naming_of(std::string_view file) {
  FileNaming n;
  // Without a valid suffix the type stays unset, which the output names take as leave to drop a
  // short extension.
  if (const auto s = split_suffix(file)) {
    n.base = s->base;
    // #000000 is what archive tools give a file without a type.
    if (s->type != TYPE_NON || s->aux != 0) n.type = s->type;
    n.aux = s->aux;
  } else {
    n.base = std::string(file);
  }
  return n;
}

// The number goes between stem and extension: "LETTER.APL" without a type, numbered 2 for ".txt",
// gives "LETTER-2.txt". The extension must come in lower case, since only the name's end is
// lowered for the comparison.
std::string dos_output_name(const FileNaming& n, std::string_view extension, unsigned number) {
  std::string name = n.base;
  if (n.type && is_appleworks_type(*n.type) && is_prodos_name(name))
    name = appleworks_name(name, n.aux);
  else if (!n.type)
    name = without_short_ext(name);
  // "CALL.HELLO.TXT" to text is "CALL.HELLO.txt", not "CALL.HELLO.TXT.txt".
  if (!extension.empty() && name.size() > extension.size() &&
      lower_ascii(name.substr(name.size() - extension.size())) == extension)
    name.resize(name.size() - extension.size());
  if (number > 1) name.append(1, '-').append(std::to_string(number));
  return name.append(extension);
}

std::string apple_output_name(const FileNaming& n, std::uint8_t prodos_type, unsigned number) {
  const std::string stem = n.type ? n.base : without_short_ext(n.base);
  AppleName a = apple_name(stem);
  if (number > 1) {
    const std::string tail = std::string(1, '.').append(std::to_string(number));
    // The tail must fit within 15 characters: "QUARTERLY.REPORT" numbered 2 keeps 13 and gives
    // "QUARTERLY.REP.2". Periods at the cut are dropped so that two do not meet.
    std::size_t keep = std::min(a.name.size(), PRODOS_NAME_MAX - tail.size());
    while (keep > 1 && a.name[keep - 1] == '.') --keep;
    a.name = a.name.substr(0, keep) + tail;
    // The tail now stands where cut characters stood; their flags would show its period as a
    // space.
    a.flags = static_cast<std::uint16_t>(a.flags & case_flags_below(keep));
  }
  // The aux type holds case flags only for AppleWorks types; the others get 0.
  const std::uint16_t aux = is_appleworks_type(prodos_type) ? a.flags : 0;
  return a.name + suffix(prodos_type, aux);
}

std::string container_folder(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  const std::string stem(dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot));
  // "...po" and "..shk" would give ".." and ".": such a stem, or one of
  // periods only, keeps the whole name.
  const bool dots_only = stem.find_first_not_of('.') == std::string::npos;
  // A name without an extension gets ".files" too, so the folder never has the container's own
  // name: "DISK.po" gives "DISK", "DISK" gives "DISK.files".
  return stem == name || dots_only || !safe_component(stem) ? std::string(name) + ".files" : stem;
}

std::optional<long> run_pid(std::string_view rest, std::size_t tail_len) {
  const std::size_t dash = rest.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash > 10 || rest.size() - dash - 1 != tail_len)
    return std::nullopt;
  long pid = 0;
  for (std::size_t k = 0; k < dash; ++k) {
    if (rest[k] < '0' || rest[k] > '9') return std::nullopt;
    pid = pid * 10 + (rest[k] - '0');
  }
  return pid;
}

}  // namespace kelvaro::host::names
