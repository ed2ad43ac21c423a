// BASEOUT: AppleWorks data-base file to dBase III file.
//
// Usage (started by the KELVARO host):  baseout IN OUT /$seg:off [/D[log]] [/Cnn]
//
// /Cnn: the century of the two-digit years of AppleWorks dates, nn its first
// two digits (/C20: 2000 to 2099); without it 19, as AppleWorks files hold
// dates of the twentieth century.
//
// Every category becomes a field named after it. The file carries no types,
// so the records are read twice: a scan pass classifies every entry and
// settles each field's type (C, N or D), width and decimals; after a check
// of the free disk space the write pass writes the dBase header and one
// record per AppleWorks record. Null records are left out. A category is a
// character field when a number would lose what it holds: digits with a
// leading zero (ZIP codes, county codes), or a date that names no day of
// the calendar (12/00/57), which then stays MM/DD/YY text.
//
// Damaged input: a header announcing more than 30 categories, or one whose
// report records push the records out of the first 16384 bytes, and a record
// that runs past the data of the file, end the run with a message (the last
// one in the scan pass, before anything is written). Records whose items run
// past the last category are noted in the log and still give records of
// exactly the record size.
#include "base/baseout.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/awdb.hpp"
#include "base/dbase.hpp"
#include "framework/ascii.hpp"
#include "framework/framework.hpp"

namespace kelvaro::baseout {
namespace {

namespace aw = base::awdb;
namespace dbf = base::dbf;
using aw::RD;

// Kinds of entry a category holds (bit values).
inline constexpr std::uint8_t K_TIME = 1;
inline constexpr std::uint8_t K_DATE = 2;
inline constexpr std::uint8_t K_NUMBER = 4;
inline constexpr std::uint8_t K_TEXT = 8;

inline constexpr std::string_view ID_CYCLE = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
// Characters of a category name that become "_" in the field name.
inline constexpr std::string_view NAME_BREAKS = " ./:;-&+()[]$#@!";
// Characters besides digits and spaces that a number may carry.
inline constexpr std::string_view NUMBER_MARKS = "$-,.%+";
inline constexpr std::string_view NUMBER_SKIPS = " +-$,%";

inline constexpr std::uint8_t MAX_N_WIDTH = 19;
inline constexpr std::uint8_t EMPTY_WIDTH = 8;
inline constexpr std::uint8_t TIME_WIDTH = 5;
inline constexpr std::uint8_t FLD_BUF_SIZE = 255;
inline constexpr std::uint8_t MAX_DIGITS = 80;  // fraction digits kept (an entry has 76 characters)

struct Field {
  std::array<char, dbf::FIELD_NAME_MAX + 1> NAME;
  std::uint8_t NAME_LEN;
  std::uint8_t KINDS;
  std::uint8_t LONGEST;
  std::uint8_t INT_DIGITS;
  std::uint8_t DECIMALS;
  char TYPE;
  std::uint8_t WIDTH;
  std::uint8_t DEC_PL;
};

struct Storage {
  std::array<Field, aw::MAX_CATS> FLD;
  std::array<std::uint8_t, aw::NAME_SLOT> CAT_NAME;
  std::uint16_t NULL_RECS;
  std::uint16_t REC_SIZE;
  std::uint16_t RECS_OUT;
  std::uint16_t DBF_HDR_SIZE;
  std::uint8_t ID_POS;

  // The current number: a 64-bit magnitude, a sign, and the digits after the
  // point exactly as written.
  std::uint64_t INT_VAL;
  bool NEGATIVE;
  std::array<char, MAX_DIGITS> FRACTION;
  std::uint8_t FRAC_LEN;

  std::array<std::uint8_t, FLD_BUF_SIZE + 1> FLD_BUF;
  std::array<char, 2> CENTURY;

  // Each category name's characters as field names take them, not yet cut.
  std::array<std::array<char, aw::MAX_NAME>, aw::MAX_CATS> WHOLE;
  std::array<std::uint8_t, aw::MAX_CATS> WHOLE_LEN;  // the first two digits of a date's year
};

Storage S;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_one_of(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }
char seven_bit(char c) { return static_cast<char>(c & 0x7F); }

std::string_view field_name(const Field& f) { return {f.NAME.data(), f.NAME_LEN}; }

// ---- Field names ------------------------------------------------------------------

char NEXT_ID_CHR() {
  const char c = ID_CYCLE[S.ID_POS];
  S.ID_POS = static_cast<std::uint8_t>((S.ID_POS + 1) % ID_CYCLE.size());
  return c;
}

// Whether another field among 0..last than `self` has this name.
bool name_taken(std::uint8_t self, std::uint8_t last, std::string_view name) {
  for (std::uint8_t k = 0; k <= last; ++k)
    if (k != self && field_name(S.FLD[k]) == name) return true;
  return false;
}

std::string_view whole_name(std::uint8_t i) { return {S.WHOLE[i].data(), S.WHOLE_LEN[i]}; }

// The field name of category i cut to ten characters, with its whole form
// kept in WHOLE; "FIELD_" and i for a name without a character to take.
std::string_view first_fld_name(std::uint8_t i) {
  aw::copy_name_slot(i, S.CAT_NAME);
  const std::string_view cat = aw::PD_STR(S.CAT_NAME);
  Field& f = S.FLD[i];
  f.NAME_LEN = 0;
  S.WHOLE_LEN[i] = 0;
  for (std::size_t k = 0; k < cat.size() && S.WHOLE_LEN[i] < aw::MAX_NAME; ++k) {
    const char c = fw::ascii::upper(cat[k]);
    if ((c >= 'A' && c <= 'Z') || is_digit(c) || c == '_') S.WHOLE[i][S.WHOLE_LEN[i]++] = c;
    else if (c != '\0' && is_one_of(c, NAME_BREAKS)) S.WHOLE[i][S.WHOLE_LEN[i]++] = '_';
  }
  for (const char c : whole_name(i).substr(0, dbf::FIELD_NAME_MAX)) f.NAME[f.NAME_LEN++] = c;
  if (f.NAME_LEN == 0) {
    for (const char c : std::string_view("FIELD_")) f.NAME[f.NAME_LEN++] = c;
    const fw::Decimal number = fw::decimal(i);
    for (const char c : number.view()) f.NAME[f.NAME_LEN++] = c;
  }
  f.NAME[f.NAME_LEN] = '\0';
  return cat;
}

// The whole name of category i with every word before the last cut to k
// letters, into `to`; its length, or 0 when it is one word or does not fit
// ten characters.
std::size_t short_name(std::uint8_t i, std::size_t k, std::array<char, dbf::FIELD_NAME_MAX>& to) {
  const std::string_view whole = whole_name(i);
  const std::size_t last_break = whole.find_last_of('_');
  if (last_break == std::string_view::npos) return 0;
  const std::string_view last = whole.substr(last_break + 1);
  std::size_t n = 0;
  bool fits = !last.empty();
  const auto put = [&](char c) {
    if (n < to.size()) to[n++] = c;
    else fits = false;
  };
  for (std::size_t at = 0; at < last_break;) {
    const std::size_t end = std::min(whole.find('_', at), last_break);
    if (end > at) {
      for (const char c : whole.substr(at, std::min(end - at, k))) put(c);
      put('_');
    }
    at = end + 1;
  }
  for (const char c : last) put(c);
  return fits && n > last.size() ? n : 0;
}

// Long names that the cut at ten characters makes equal keep what tells
// them apart: the last word whole, the words before it cut alike to the
// most letters that let every name of the group fit ("Inauguration Date",
// "Inauguration Age": INAUG_DATE, INAUG_AGE). A group where no cut fits
// keeps the names the cut gave, for the clash renaming to tell apart.
void tell_cut_names_apart() {
  const std::uint8_t n = RD.A_N_CAT;
  std::array<bool, aw::MAX_CATS> done{};
  for (std::uint8_t i = 0; i < n; ++i) {
    if (done[i] || S.WHOLE_LEN[i] <= dbf::FIELD_NAME_MAX) continue;
    std::array<bool, aw::MAX_CATS> group{};
    bool differ = false;
    for (std::uint8_t j = i; j < n; ++j) {
      group[j] = !done[j] && S.WHOLE_LEN[j] > dbf::FIELD_NAME_MAX && field_name(S.FLD[j]) == field_name(S.FLD[i]);
      differ = differ || (group[j] && whole_name(j) != whole_name(i));
      done[j] = done[j] || group[j];
    }
    if (!differ) continue;
    std::array<char, dbf::FIELD_NAME_MAX> name{};
    for (std::size_t k = dbf::FIELD_NAME_MAX - 1; k > 0; --k) {
      bool all = true;
      for (std::uint8_t j = i; j < n && all; ++j) all = !group[j] || short_name(j, k, name) != 0;
      if (!all) continue;
      for (std::uint8_t j = i; j < n; ++j) {
        if (!group[j]) continue;
        Field& f = S.FLD[j];
        f.NAME_LEN = static_cast<std::uint8_t>(short_name(j, k, name));
        std::copy_n(name.begin(), f.NAME_LEN, f.NAME.begin());
        f.NAME[f.NAME_LEN] = '\0';
      }
      break;
    }
  }
}

// A clash renames the earlier field. Its new last character is drawn again
// while that would give a name some other field already has, so that no two
// fields of the file share a name.
void MAKE_FLD_NAME(std::uint8_t i) {
  const std::string_view mine = field_name(S.FLD[i]);
  for (std::uint8_t j = 0; j < i; ++j) {
    Field& other = S.FLD[j];
    if (field_name(other) != mine) continue;
    do other.NAME[other.NAME_LEN - 1] = NEXT_ID_CHR();
    while (name_taken(j, i, field_name(other)));
  }
}

void MAKE_FLD_NAMES() {
  for (std::uint8_t i = 0; i < RD.A_N_CAT; ++i) first_fld_name(i);
  tell_cut_names_apart();
  fw::log_text("\r\n", "Cat. Catetory Name          Field Name", "\r\n");
  for (std::uint8_t i = 0; i < RD.A_N_CAT; ++i) {
    MAKE_FLD_NAME(i);
    aw::copy_name_slot(i, S.CAT_NAME);
    fw::log_fmt("#3W  #22S #11S#C", i, aw::PD_STR(S.CAT_NAME), field_name(S.FLD[i]));
  }
}

// ---- The scan pass ------------------------------------------------------------------

void raise(std::uint8_t& item, std::uint8_t v) { item = std::max(item, v); }

// Two digits as a number; -1 when they are not two digits.
int two_digits(std::array<char, 2> t) { return is_digit(t[0]) && is_digit(t[1]) ? (t[0] - '0') * 10 + (t[1] - '0') : -1; }

// Whether a date names a day of the calendar, in the century a D field
// gives it: every dBase reader refuses a file with any other.
bool calendar_date(const aw::DateText& d) {
  constexpr std::array<std::uint8_t, 12> DAYS{31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int year = two_digits(d.year), month = two_digits(d.month), day = two_digits(d.day);
  if (year < 0 || month < 1 || month > 12 || day < 1 || day > DAYS[static_cast<std::size_t>(month - 1)]) return false;
  const int full = two_digits(S.CENTURY) * 100 + year;
  return month != 2 || day != 29 || (full % 4 == 0 && (full % 100 != 0 || full % 400 == 0));  // 1900 was no leap year
}

// The /C option: the century of two-digit years, 19 without it.
void take_century() {
  S.CENTURY = {'1', '9'};
  std::string_view v;
  if (!fw::OPTION('C', v)) return;
  if (v.size() != 2 || !is_digit(v[0]) || !is_digit(v[1])) {
    fw::log_text("\r\n", "The /C option takes the two first digits of a century: ", v);
    fw::FATAL("Invalid century option (two digits, as /C20)");
  }
  S.CENTURY = {v[0], v[1]};
  fw::log_fmt("#CTwo-digit years are the years #S00 to #S99.", v, v);
}

void SCAN_ENTRY(std::uint8_t k) {
  Field& f = S.FLD[k];
  switch (aw::entry_kind(RD.ENTRY)) {
    // A date or time keeps its full text in a mixed category's C field.
    case aw::Kind::DATE:
      f.KINDS |= calendar_date(aw::decode_date(RD.ENTRY)) ? K_DATE : K_DATE | K_TEXT;
      raise(f.LONGEST, dbf::DATE_WIDTH);
      return;
    case aw::Kind::TIME:
      f.KINDS |= K_TIME;
      raise(f.LONGEST, TIME_WIDTH);
      return;
    case aw::Kind::TEXT: break;
  }
  const std::string_view text = aw::PD_STR(RD.ENTRY);
  std::uint8_t count = 0, ints = 0, decs = 0;
  bool digit = false, point = false, number = true;
  char prev = '\0';
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = seven_bit(text[at]);
    if (c == ' ') {
      ++count;
    } else if (is_digit(c)) {
      // A leading zero before another digit belongs to a code, which a
      // number would lose.
      const bool leading_zero = !digit && c == '0' && at + 1 < text.size() && is_digit(seven_bit(text[at + 1]));
      if ((prev == '-' && digit) || leading_zero) {
        number = false;
        break;
      }
      digit = true;
      ++count;
      ++(point ? decs : ints);
    } else if (is_one_of(c, NUMBER_MARKS)) {
      if (c == '.') point = true;
      ++count;
    } else {
      number = false;
      break;
    }
    prev = c;
  }
  if (!number) count = static_cast<std::uint8_t>(text.size());
  f.KINDS |= number ? K_NUMBER : K_TEXT;
  raise(f.LONGEST, count);
  raise(f.INT_DIGITS, ints);
  raise(f.DECIMALS, decs);
}

void SCAN_REC() {
  aw::begin_walk();
  while (aw::walking()) {
    if (aw::at_entry()) {
      aw::take_entry();
      SCAN_ENTRY(static_cast<std::uint8_t>(RD.A_I_FLD));
    }
    aw::step_item();
  }
  if (RD.FLD_SZ != aw::END_OF_REC && RD.A_I_FLD != RD.A_N_CAT) {
    fw::log_text("\r\n", "***Diagnostic, SCAN_REC: # categories doesn't match e-o-r ($FF) mark:");
    fw::log_fmt("#C***  A_N_CAT=#I, FLD_SZ=$#H,A_I_FLD=#I", RD.A_N_CAT, RD.FLD_SZ, RD.A_I_FLD);
  }
}

void SCAN_ALL() {
  for (Field& f : S.FLD) f.KINDS = f.LONGEST = f.INT_DIGITS = f.DECIMALS = 0;
  aw::reset_rec_ptr();
  aw::NEXT_REC();
  for (std::uint16_t r = 0; r < RD.N_RECS; ++r) {
    aw::NEXT_REC();
    if (aw::is_null_rec()) ++S.NULL_RECS;
    else SCAN_REC();
  }
}

void SET_FLD_TYPES() {
  SCAN_ALL();
  fw::log_text("\r\n", "Fld Field Name Kind Width D.Pl.", "\r\n");
  for (std::uint8_t i = 0; i < RD.A_N_CAT; ++i) {
    Field& f = S.FLD[i];
    f.TYPE = dbf::TYPE_TEXT;
    f.DEC_PL = 0;
    const unsigned n_width = 2u + f.INT_DIGITS + f.DECIMALS;
    if (f.KINDS == 0) {
      f.WIDTH = EMPTY_WIDTH;
    } else if (f.KINDS == K_DATE) {
      f.TYPE = dbf::TYPE_DATE;
      f.WIDTH = dbf::DATE_WIDTH;
    } else if (f.KINDS == K_TIME) {
      f.WIDTH = TIME_WIDTH;
    } else if (f.KINDS == K_NUMBER && n_width <= MAX_N_WIDTH) {
      f.TYPE = dbf::TYPE_NUMBER;
      f.WIDTH = static_cast<std::uint8_t>(n_width);
      f.DEC_PL = f.DECIMALS;
    } else {
      f.WIDTH = static_cast<std::uint8_t>(1 + f.LONGEST);
    }
    fw::log_fmt("#3W #11S  #1S ", i, field_name(f), f.TYPE);
    fw::log_fmt(" #3I  #2I#C", f.WIDTH, f.DEC_PL);
  }
}

// ---- The disk check and the header ------------------------------------------------------

void CHECK_DISK() {
  S.REC_SIZE = 1;
  for (std::uint8_t i = 0; i < RD.A_N_CAT; ++i) S.REC_SIZE = static_cast<std::uint16_t>(S.REC_SIZE + S.FLD[i].WIDTH);
  S.RECS_OUT = static_cast<std::uint16_t>(RD.N_RECS - S.NULL_RECS);
  S.DBF_HDR_SIZE = dbf::header_size(RD.A_N_CAT);
  fw::log_fmt("#CdBase Header size = #W ($#h)", S.DBF_HDR_SIZE, S.DBF_HDR_SIZE);
  fw::log_fmt("#C      Record size = #W ($#h)#C", S.REC_SIZE, S.REC_SIZE);
  fw::log_fmt("#C      Number recs = #W (#W null Apple recs skipped)", S.RECS_OUT, S.NULL_RECS);
  // Today's disks hold far more than 65535 K bytes: sizes stay 64-bit.
  const std::uint64_t needed_k = (std::uint64_t{S.RECS_OUT} * S.REC_SIZE + S.DBF_HDR_SIZE + 512) / 1024;
  const std::uint64_t free_k = fw::FREE_SPACE() / 1024;
  const fw::Decimal needed = fw::decimal(needed_k);
  fw::log_fmt("#C      Disk space needed = #SK bytes", needed.view());
  fw::log_fmt("#C      Disk space available = #SK bytes", fw::decimal(free_k).view());
  if (free_k < needed_k) {
    fw::SHOW_MSG("\r\n");
    fw::SHOW_MSG("dBase file needs ");
    fw::SHOW_MSG(needed.view());
    fw::SHOW_MSG("K bytes disk space.");
    fw::FATAL("Insufficient disk space");
  }
}

void PUT_DBF_HDR() {
  const fw::Date d = fw::RUN_DATE();
  fw::WRITE_BLOCK(fw::OUT_FILE,
                  dbf::file_header({d.year, d.month, d.day}, S.RECS_OUT, S.DBF_HDR_SIZE, S.REC_SIZE));
  for (std::uint8_t i = 0; i < RD.A_N_CAT; ++i) {
    const Field& f = S.FLD[i];
    fw::WRITE_BLOCK(fw::OUT_FILE, dbf::descriptor(field_name(f), f.TYPE, f.WIDTH, f.DEC_PL));
  }
  fw::WRITE_BLOCK(fw::OUT_FILE, dbf::HEADER_END);
}

// ---- The write pass ---------------------------------------------------------------------

// Writes the first n bytes of the field buffer.
void out_field(std::size_t n) { fw::WRITE_BLOCK(fw::OUT_FILE, std::span<const std::uint8_t>(S.FLD_BUF.data(), n)); }

// Writes the first n bytes of the field buffer left-aligned in the width,
// filled with spaces.
void out_left(std::size_t n, std::uint8_t width) {
  n = std::min<std::size_t>(n, width);
  std::fill(S.FLD_BUF.begin() + static_cast<std::ptrdiff_t>(n), S.FLD_BUF.begin() + width, ' ');
  out_field(width);
}

// Blank fields from..upto - 1.
void PAD_FLDS(std::uint16_t from, std::uint16_t upto) {
  for (std::uint16_t i = from; i < upto; ++i) out_left(0, S.FLD[i].WIDTH);
}

void GET_NUM(std::string_view text) {
  S.INT_VAL = 0;
  S.NEGATIVE = false;
  S.FRAC_LEN = 0;
  bool digit = false;
  char prev = '\0';
  for (std::size_t k = 0; k < text.size(); ++k) {
    const char c = seven_bit(text[k]);
    if (is_digit(c)) {
      S.INT_VAL = S.INT_VAL * 10 + static_cast<unsigned>(c - '0');
      digit = true;
    } else if (c == '.') {
      for (++k; k < text.size() && is_digit(seven_bit(text[k])) && S.FRAC_LEN < MAX_DIGITS; ++k)
        S.FRACTION[S.FRAC_LEN++] = seven_bit(text[k]);
      break;
    } else if (c == '-') {
      if (!digit) S.NEGATIVE = true;
    } else if (!is_one_of(c, NUMBER_SKIPS)) {
      break;
    }
    prev = c;
  }
  if (prev == '-') S.NEGATIVE = true;
}

// The current number right-aligned in w characters with d decimals, brought
// to d decimals half up. Every value the scan pass sized the field for fits;
// a leading zero gives way when a sign would not fit beside it.
void PUT_NUM(std::uint8_t w, std::uint8_t d) {
  std::array<char, MAX_DIGITS + 1> dec{};
  for (std::uint8_t k = 0; k < d; ++k) dec[k] = k < S.FRAC_LEN ? S.FRACTION[k] : '0';
  std::uint64_t whole = S.INT_VAL;
  if (S.FRAC_LEN > d && S.FRACTION[d] >= '5') {
    int k = d - 1;
    for (; k >= 0 && dec[k] == '9'; --k) dec[k] = '0';
    if (k >= 0) ++dec[k];
    else ++whole;
  }
  bool zero = whole == 0;
  for (std::uint8_t k = 0; k < d; ++k) zero = zero && dec[k] == '0';

  std::array<char, 24 + MAX_DIGITS> t{};
  std::size_t n = 0;
  if (S.NEGATIVE && !zero) t[n++] = '-';
  const fw::Decimal digits = fw::decimal(whole);
  const bool bare_point = d > 0 && whole == 0 && n + 1 + 1 + d > w;
  if (!bare_point)
    for (const char c : digits.view()) t[n++] = c;
  if (d > 0) {
    t[n++] = '.';
    for (std::uint8_t k = 0; k < d; ++k) t[n++] = dec[k];
  }
  if (n > w) {
    std::fill(S.FLD_BUF.begin(), S.FLD_BUF.begin() + w, '*');
  } else {
    const std::size_t lead = w - n;
    std::fill(S.FLD_BUF.begin(), S.FLD_BUF.begin() + static_cast<std::ptrdiff_t>(lead), ' ');
    std::copy(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(n), S.FLD_BUF.begin() + static_cast<std::ptrdiff_t>(lead));
  }
  out_field(w);
}

void PUT_DATE(const Field& f) {
  const aw::DateText dt = aw::decode_date(RD.ENTRY);
  const std::array<char, 8> ymd{S.CENTURY[0], S.CENTURY[1], dt.year[0], dt.year[1], dt.month[0], dt.month[1], dt.day[0], dt.day[1]};
  if (f.TYPE == dbf::TYPE_DATE) {
    std::copy(ymd.begin(), ymd.end(), S.FLD_BUF.begin());
  } else {
    const std::array<char, 8> mdy{ymd[4], ymd[5], '/', ymd[6], ymd[7], '/', ymd[2], ymd[3]};
    std::copy(mdy.begin(), mdy.end(), S.FLD_BUF.begin());
  }
  out_left(ymd.size(), f.WIDTH);
}

void PUT_TIME(const Field& f) {
  const aw::TimeText tt = aw::decode_time(RD.ENTRY);
  const std::array<char, 5> hm{tt.hour[0], tt.hour[1], ':', tt.minute[0], tt.minute[1]};
  std::copy(hm.begin(), hm.end(), S.FLD_BUF.begin());
  out_left(hm.size(), f.WIDTH);
}

void PUT_FLD(const Field& f) {
  switch (aw::entry_kind(RD.ENTRY)) {
    case aw::Kind::DATE: PUT_DATE(f); return;
    case aw::Kind::TIME: PUT_TIME(f); return;
    case aw::Kind::TEXT: break;
  }
  const std::string_view text = aw::PD_STR(RD.ENTRY);
  if (f.TYPE == dbf::TYPE_NUMBER) {
    GET_NUM(text);
    PUT_NUM(f.WIDTH, f.DEC_PL);
    return;
  }
  std::size_t n = 0;
  for (; n < text.size() && n < f.WIDTH; ++n) {
    const auto c = static_cast<std::uint8_t>(text[n] & 0x7F);
    S.FLD_BUF[n] = c < 0x20 ? ' ' : c;
  }
  out_left(n, f.WIDTH);
}

void PUT_DBF_REC() {
  if (aw::is_null_rec()) return;
  fw::WRITE_TEXT(fw::OUT_FILE, static_cast<char>(dbf::FLAG_LIVE));
  // Every field is written, an empty one as blanks, whatever the skips say.
  std::uint16_t next = 0;  // the first field not yet written
  aw::begin_walk();
  while (aw::walking()) {
    if (aw::at_entry()) {
      PAD_FLDS(next, RD.A_I_FLD);
      aw::take_entry();
      PUT_FLD(S.FLD[RD.A_I_FLD]);
      next = static_cast<std::uint16_t>(RD.A_I_FLD + 1);
    }
    aw::step_item();
  }
  PAD_FLDS(next, RD.A_N_CAT);
}

void PUT_DBF_RECS() {
  fw::REWIND_WINDOW();
  aw::reset_rec_ptr();
  aw::NEXT_REC();
  for (std::uint16_t r = 0; r < RD.N_RECS; ++r) {
    aw::NEXT_REC();
    PUT_DBF_REC();
  }
}

// ---- The program --------------------------------------------------------------------------

void reset() {
  fw::clear_storage(S);
  aw::reset_db();
}

void convert() {
  take_century();
  fw::FILL_WINDOW();
  aw::GET_DB_HDR();
  aw::LOG_DB_HDR();
  aw::DUMP_DB_HDR();
  aw::check_db_hdr();
  MAKE_FLD_NAMES();
  SET_FLD_TYPES();
  CHECK_DISK();
  PUT_DBF_HDR();
  PUT_DBF_RECS();
}

void closing() { fw::WRITE_CLOSING(S.NULL_RECS, RD.N_RECS); }

}  // namespace

const fw::Program PROGRAM{fw::ProgramId::BASEOUT, reset, convert, closing};

}  // namespace kelvaro::baseout
