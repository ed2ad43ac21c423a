// BASEIN: dBase III file to AppleWorks data-base file.
//
// Usage (started by the KELVARO host):  basein IN OUT /$seg:off [/D[log]]
//
// Every field among the first 30 becomes a category named after it; every
// record not marked deleted becomes an AppleWorks record. D fields become
// date entries, all others text entries of the field's characters without
// trailing spaces; a numeric field loses its leading blanks too, the padding
// of its right-aligned number. A memo field holds the text of its block in
// the memo file beside the input (NAME.DBT), its line breaks as spaces and
// its first 76 characters kept. Characters above 127 are brought to plain
// ASCII in the file's character set (UTF-8, code page 437 or Latin-1, told
// from the records' text). The header is written first and rewritten at the
// end with the number of records written and the memo categories' widths.
//
// What AppleWorks cannot hold is told to the host and in the log: the fields
// after the 30th (with the values they held), memo texts without a memo
// file or cut to 76 characters, and dates outside 1900 to 1999, whose
// century a date entry cannot keep (each one in the log).
//
// Damaged input: a wrong signature byte, a header that does not lie in the
// data read, and a record size the input window cannot hold end the run
// before anything is written. Descriptors are read only within the header.
// A file that ends before the announced records gives the records it holds;
// a last record cut short by the end of the file is left out (and counted in
// the log), so nothing of a record is ever made up.
#include "base/basein.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "base/awdb.hpp"
#include "base/dbase.hpp"
#include "framework/ascii.hpp"
#include "framework/framework.hpp"

namespace kelvaro::basein {
namespace {

namespace aw = base::awdb;
namespace dbf = base::dbf;
namespace ascii = fw::ascii;
using ascii::upper;
using aw::WR;
using fw::WIN_LEN;
using fw::WIN_POS;
using fw::WINDOW;

inline constexpr std::size_t CAT_NAME_MAX = 15;  // ten characters and "_DATE"
inline constexpr std::string_view DATE_SUFFIX = "_DATE";

// Descriptors past the 30th that a header in the window can hold.
inline constexpr std::size_t MAX_DESCS = fw::WINDOW_SIZE / dbf::DESC_LEN;
// The memo file: blocks of 512 bytes, a text ended by 1Ah.
inline constexpr std::uint32_t MEMO_BLOCK = 512;
inline constexpr std::uint8_t MEMO_END = 0x1A;
inline constexpr std::uint8_t SOFT_CR = 0x8D;  // dBase's soft line break
// A memo text is read no further than this: one that has not ended by then
// holds more than an entry keeps.
inline constexpr std::uint32_t MEMO_READ_MAX = 2048;

struct Field {
  std::array<char, dbf::FIELD_NAME_MAX + 1> NAME;
  std::uint8_t NAME_LEN;
  char TYPE;
  std::uint8_t WIDTH;
};

struct Storage {
  std::uint32_t N_RECS;
  std::uint16_t HDR_SIZE;
  std::uint16_t REC_SIZE;
  std::array<Field, dbf::MAX_FIELDS> FLD;
  std::uint8_t N_FLDS;
  std::uint16_t FLD_SPAN;  // bytes of a record the used fields cover, flag included
  std::uint32_t COUNTED;
  std::uint32_t DELETED;
  std::uint16_t WRITTEN;
  std::uint32_t CUT_SHORT;
  std::array<char, CAT_NAME_MAX + 1> CAT_NAME;
  std::uint8_t CAT_LEN;
  std::array<std::uint8_t, dbf::MAX_FIELDS> WIDTHS;
  ascii::Folding FOLD;  // its charset lasts the run; a field ends any character under way

  // Fields past the 30th: their widths, and the values they held.
  std::uint16_t N_EXTRA;
  std::array<std::uint8_t, MAX_DESCS> EXTRA_WIDTH;
  std::uint32_t EXTRA_VALUES;

  // Memo texts: the memo file (0: none beside the input), what became of them.
  fw::Handle MEMO;
  bool HAS_MEMO_FIELD;
  std::uint32_t MEMO_LOST;     // no memo file
  std::uint32_t MEMO_READ;
  std::uint32_t MEMO_CUT;      // longer than an entry
  std::uint32_t MEMO_MISSING;  // its block lies past the memo file's end
  std::array<std::uint8_t, MEMO_BLOCK> MEMO_BUF;
  ascii::Folding MEMO_FOLD;

  std::uint32_t FAR_DATES;  // years outside 1900..1999
};

Storage S;

// A long word of the window's data, zero past the data.
std::uint32_t data_long(std::uint32_t at) {
  return fw::window_word(at) | static_cast<std::uint32_t>(fw::window_word(at + 2)) << 16;
}

bool is_digit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// ---- The dBase header -----------------------------------------------------------

void CHECK_DBF_HDR() {
  if (!dbf::is_dbase3(fw::window_byte(dbf::H_VERSION))) {
    fw::SHOW_MSG("\r\n");
    fw::SHOW_MSG(fw::name_view(fw::IN_NAME));
    fw::FATAL("is not a valid dBase III file (invalid header signature byte)");
  }
  S.N_RECS = data_long(dbf::H_RECORDS);
  S.HDR_SIZE = fw::window_word(dbf::H_HEADER_SIZE);
  S.REC_SIZE = fw::window_word(dbf::H_RECORD_SIZE);
  fw::log_fmt("#CNumber of dBase records: #L", S.N_RECS);
  fw::log_fmt("#CRecord size: #w", S.REC_SIZE);
  fw::log_fmt("#CHeader size: $#4h#C", S.HDR_SIZE);
  if (S.HDR_SIZE > WIN_LEN) fw::FATAL("Invalid (truncated) input file - header size > file or buffer size");
  // Every record starts at most 8192 bytes in, where the window holds 8192
  // more; a longer record (dBase III's own stop at 4000) cannot be read.
  if (S.REC_SIZE == 0 || S.REC_SIZE > fw::WINDOW_STEP) {
    fw::log_fmt("#CRecord size #W is outside 1 to 8192.", S.REC_SIZE);
    fw::FATAL("Invalid input file - record size out of range");
  }
}

void GET_FLD_DESCS() {
  for (std::uint32_t at = dbf::FIRST_DESC; at < S.HDR_SIZE && fw::window_byte(at) != dbf::TERMINATOR;
       at += dbf::DESC_LEN) {
    // A descriptor cut by the header's end keeps what lies within it.
    auto desc_byte = [&](std::uint32_t k) { return at + k < S.HDR_SIZE ? fw::window_byte(at + k) : std::uint8_t{0}; };
    if (S.N_FLDS == dbf::MAX_FIELDS) {
      // Past the first 30: left out, and told.
      if (S.N_EXTRA < MAX_DESCS) S.EXTRA_WIDTH[S.N_EXTRA++] = desc_byte(dbf::D_WIDTH);
      continue;
    }
    Field& f = S.FLD[S.N_FLDS++];
    f.NAME_LEN = 0;
    while (f.NAME_LEN < dbf::FIELD_NAME_MAX && desc_byte(dbf::D_NAME + f.NAME_LEN) != 0)
      f.NAME[f.NAME_LEN] = static_cast<char>(desc_byte(dbf::D_NAME + f.NAME_LEN)), ++f.NAME_LEN;
    f.NAME[f.NAME_LEN] = '\0';
    f.TYPE = upper(static_cast<char>(desc_byte(dbf::D_TYPE)));
    f.WIDTH = desc_byte(dbf::D_WIDTH);
    S.HAS_MEMO_FIELD = S.HAS_MEMO_FIELD || f.TYPE == dbf::TYPE_MEMO;
  }
  S.FLD_SPAN = 1;
  for (std::uint8_t i = 0; i < S.N_FLDS; ++i) S.FLD_SPAN = static_cast<std::uint16_t>(S.FLD_SPAN + S.FLD[i].WIDTH);
  if (S.N_EXTRA != 0) fw::log_fmt("#C#W fields after the 30th left out.", S.N_EXTRA);
  WIN_POS = S.HDR_SIZE;
}

// ---- Category names -------------------------------------------------------------------

// Where `word` first occurs in the category name, letters in any case.
std::size_t find_word(std::string_view word) {
  const std::string_view name(S.CAT_NAME.data(), S.CAT_LEN);
  for (std::size_t at = 0; at + word.size() <= name.size(); ++at) {
    std::size_t k = 0;
    while (k < word.size() && upper(name[at + k]) == word[k]) ++k;
    if (k == word.size()) return at;
  }
  return std::string_view::npos;
}

// Its fourth letter becomes "_", so that only date categories say DATE.
void break_word(std::string_view word) {
  const std::size_t at = find_word(word);
  if (at != std::string_view::npos) S.CAT_NAME[at + 3] = '_';
}

void MAKE_CAT_NAMES() {
  fw::log_text("\r\n", "Fld Name        Size Kind  Apple Cat.", "\r\n");
  for (std::uint8_t i = 0; i < S.N_FLDS; ++i) {
    const Field& f = S.FLD[i];
    S.CAT_LEN = f.NAME_LEN;
    std::copy(f.NAME.begin(), f.NAME.begin() + f.NAME_LEN, S.CAT_NAME.begin());
    if (f.TYPE == dbf::TYPE_DATE) {
      if (find_word("DATE") == std::string_view::npos)
        for (const char c : DATE_SUFFIX) S.CAT_NAME[S.CAT_LEN++] = c;
    } else {
      break_word("DATE");
      break_word("TIME");
    }
    S.CAT_NAME[S.CAT_LEN] = '\0';
    const std::string_view cat(S.CAT_NAME.data(), S.CAT_LEN);
    fw::log_fmt("#2W  #12S #2W   #s", i, std::string_view(f.NAME.data(), f.NAME_LEN), f.WIDTH, f.TYPE);
    fw::log_text("    ", cat, "\r\n");
    aw::set_cat_name(i, cat);
    S.WIDTHS[i] = std::min(f.WIDTH, aw::MAX_ENTRY);
  }
  aw::LAYOUT_DB_HDR(S.N_FLDS, std::span(S.WIDTHS).first(S.N_FLDS));
}

void MAKE_APPLE_HDR() {
  CHECK_DBF_HDR();
  GET_FLD_DESCS();
  aw::INIT_DB_HDR(aw::hdr_len(1), 1);  // placeholders, laid out below
  MAKE_CAT_NAMES();
  fw::log_fmt("#CApple header size =$#h#C", aw::laid_out_len());
  aw::write_db_hdr();
}

// ---- Records ------------------------------------------------------------------------------

void PUT_DATE_ENTRY(std::uint16_t at, const Field& f) {
  // A field too narrow for YYYYMMDD holds no date.
  if (f.WIDTH < dbf::DATE_WIDTH || !is_digit(WINDOW[at + 3])) {
    aw::ADD_REC_BYTE(aw::SKIP_BASE + 1);
    return;
  }
  // A date entry holds two digits of the year, read as 19YY.
  if (WINDOW[at] != '1' || WINDOW[at + 1] != '9') {
    ++S.FAR_DATES;
    fw::log_fmt("#CRecord #L, field #S: the date #S keeps only the last two digits of its year.", S.COUNTED,
                std::string_view(f.NAME.data(), f.NAME_LEN),
                std::string_view(reinterpret_cast<const char*>(WINDOW.data() + at), dbf::DATE_WIDTH));
  }
  aw::ADD_REC_BYTE(aw::DATE_LEN);
  for (const std::uint8_t b : aw::encode_date(std::span<const std::uint8_t, 8>(WINDOW.data() + at, 8)))
    aw::ADD_REC_BYTE(b);
}

// The block number a memo field holds: its digits, blanks around them; 0
// for none, or for anything else.
std::uint32_t memo_block(std::uint16_t at, std::uint8_t width) {
  std::uint64_t block = 0;
  bool digits = false;
  for (std::uint16_t k = 0; k < width; ++k) {
    const std::uint8_t b = WINDOW[at + k];
    if (is_digit(b)) {
      block = std::min<std::uint64_t>(block * 10 + (b - '0'), UINT32_MAX);
      digits = true;
    } else if (b != ' ' && b != 0) {
      return 0;
    }
  }
  return digits ? static_cast<std::uint32_t>(block) : 0;
}

// Appends the characters of a memo text to the entry begun at `mark`: line
// breaks as spaces, other control bytes dropped, the rest folded. Returns
// whether it held more than the entry keeps (a text not ended within 2048
// bytes is taken so).
bool read_memo(std::uint32_t block, std::uint16_t mark) {
  fw::SET_POS(S.MEMO, block * MEMO_BLOCK);
  ascii::finish(S.MEMO_FOLD);  // nothing of the text before goes on
  std::uint8_t last = 0;  // the byte before, for CR LF and soft breaks
  const auto keep = [&](std::uint8_t c) {
    if (WR.REC_FILL - mark - 1 >= aw::MAX_ENTRY) return c != ' ';  // a character past the limit: cut
    aw::ADD_REC_BYTE(c);
    return false;
  };
  for (std::uint32_t read = 0; read < MEMO_READ_MAX;) {
    const std::uint16_t got = fw::READ_BLOCK(S.MEMO, S.MEMO_BUF);
    if (got == 0) return false;  // the memo file's end ends the text
    read += got;
    const std::span<const std::uint8_t> buf(S.MEMO_BUF.data(), got);
    for (std::uint16_t k = 0; k < got;) {
      const std::uint8_t b = buf[k];
      if (b == MEMO_END) return false;
      const bool after_break = last == '\r' || last == SOFT_CR;
      last = b;
      if (b >= 0x80 && b != SOFT_CR) {
        const ascii::Folded f = ascii::fold_next(S.MEMO_FOLD, buf.subspan(k));
        if (f.c != 0 && keep(static_cast<std::uint8_t>(f.c))) return true;
        if (f.took) ++k;
        continue;
      }
      if (const char q = ascii::finish(S.MEMO_FOLD); q != 0 && keep(static_cast<std::uint8_t>(q))) return true;
      ++k;
      if (b == '\n' && after_break) continue;  // the rest of a CR LF
      const std::uint8_t c = b == '\r' || b == '\n' || b == SOFT_CR || b == '\t' ? ' ' : b;
      if (c >= 0x20 && keep(c)) return true;
    }
  }
  return true;
}

// A memo field: the text its block holds in the memo file, if any.
void put_memo_entry(std::uint16_t at, std::uint8_t i) {
  const Field& f = S.FLD[i];
  const std::uint32_t block = memo_block(at, f.WIDTH);
  if (block == 0) {
    aw::ADD_REC_BYTE(aw::SKIP_BASE + 1);
    return;
  }
  if (S.MEMO == 0) {
    ++S.MEMO_LOST;
    aw::ADD_REC_BYTE(aw::SKIP_BASE + 1);
    return;
  }
  const std::uint16_t mark = WR.REC_FILL;
  aw::ADD_REC_BYTE(0);
  const bool cut = block <= UINT32_MAX / MEMO_BLOCK && read_memo(block, mark);
  while (WR.REC_FILL > mark + 1 && WR.REC_BUF[WR.REC_FILL - 1] == ' ') --WR.REC_FILL;
  const auto left = static_cast<std::uint8_t>(WR.REC_FILL - mark - 1);
  WR.REC_BUF[mark] = left == 0 ? aw::SKIP_BASE + 1 : left;
  S.WIDTHS[i] = std::max(S.WIDTHS[i], left);
  if (block > UINT32_MAX / MEMO_BLOCK || fw::GET_POS(S.MEMO) <= block * MEMO_BLOCK) {
    ++S.MEMO_MISSING;
    fw::log_fmt("#CRecord #L, field #S: memo block #L lies past the memo file's end.", S.COUNTED,
                std::string_view(f.NAME.data(), f.NAME_LEN), block);
    return;
  }
  ++S.MEMO_READ;
  if (cut) {
    ++S.MEMO_CUT;
    fw::log_fmt("#CRecord #L, field #S: memo text cut to 76 characters.", S.COUNTED,
                std::string_view(f.NAME.data(), f.NAME_LEN));
  }
}

// Counts the values the fields past the 30th hold in the record at `at`.
void count_extra_values(std::uint32_t at) {
  for (std::uint16_t k = 0; k < S.N_EXTRA; ++k) {
    const std::uint8_t w = S.EXTRA_WIDTH[k];
    bool blank = true;
    for (std::uint32_t j = at; j < at + w && j < WIN_LEN; ++j) blank = blank && (WINDOW[j] == ' ' || WINDOW[j] == 0);
    if (!blank) ++S.EXTRA_VALUES;
    at += w;
  }
}

// The field's characters, folded, the first 76 kept; the blanks before a
// number are its padding.
void put_text_entry(std::uint16_t at, std::uint8_t width, bool number) {
  const std::uint16_t mark = WR.REC_FILL;
  aw::ADD_REC_BYTE(0);
  const auto keep = [&](std::uint8_t c) {
    const bool padding = number && c == ' ' && WR.REC_FILL == mark + 1;
    if (!padding && WR.REC_FILL - mark - 1 < aw::MAX_ENTRY) aw::ADD_REC_BYTE(c);
  };
  const auto keep_folded = [&](char c) {
    if (c != 0) keep(static_cast<std::uint8_t>(c));
  };
  for (std::uint16_t k = 0; k < width;) {
    const std::uint8_t b = WINDOW[at + k];
    if (b < 0x80 && S.FOLD.need == 0) {
      keep(b);
      ++k;
      continue;
    }
    const ascii::Folded f = ascii::fold_next(S.FOLD, std::span(WINDOW).first(WIN_LEN).subspan(at + k));
    keep_folded(f.c);
    keep_folded(f.then);
    k = static_cast<std::uint16_t>(k + f.took);
  }
  keep_folded(ascii::finish(S.FOLD));
  while (WR.REC_FILL > mark + 1 && WR.REC_BUF[WR.REC_FILL - 1] == ' ') --WR.REC_FILL;
  const auto left = static_cast<std::uint8_t>(WR.REC_FILL - mark - 1);
  WR.REC_BUF[mark] = left == 0 ? aw::SKIP_BASE + 1 : left;
}

void CONV_REC() {
  const std::uint16_t end = static_cast<std::uint16_t>(WIN_POS + S.REC_SIZE);
  ++S.COUNTED;
  if (WINDOW[WIN_POS] == dbf::FLAG_DELETED) {
    ++S.DELETED;
    WIN_POS = end;
    return;
  }
  aw::begin_rec();
  std::uint16_t at = static_cast<std::uint16_t>(WIN_POS + 1);
  for (std::uint8_t i = 0; i < S.N_FLDS; ++i) {
    const Field& f = S.FLD[i];
    if (f.TYPE == dbf::TYPE_DATE) PUT_DATE_ENTRY(at, f);
    else if (f.TYPE == dbf::TYPE_MEMO) put_memo_entry(at, i);
    else put_text_entry(at, f.WIDTH, f.TYPE == dbf::TYPE_NUMBER);
    at = static_cast<std::uint16_t>(at + f.WIDTH);
  }
  if (S.N_EXTRA != 0) count_extra_values(at);
  aw::end_rec();
  ++S.WRITTEN;
  WIN_POS = end;
}

void CONV_ALL() {
  aw::write_std_values();
  while (S.COUNTED < S.N_RECS) {
    const std::uint16_t left = fw::slide_when_past();
    if (left == 0) break;
    // The record, and every field read from it, must lie in the file.
    if (left < std::max(S.REC_SIZE, S.FLD_SPAN)) {
      if (left != 1 || WINDOW[WIN_POS] != dbf::EOF_MARK) ++S.CUT_SHORT;
      break;
    }
    CONV_REC();
    if (S.WRITTEN == aw::MAX_RECORDS) break;
  }
  aw::write_end_marker();
}

void PATCH_DB_HDR() {
  // Memo categories are as wide as their longest text.
  if (S.HAS_MEMO_FIELD) aw::LAYOUT_DB_HDR(S.N_FLDS, std::span(S.WIDTHS).first(S.N_FLDS));
  aw::set_n_recs(S.WRITTEN);
  fw::SET_POS(fw::OUT_FILE, 0);
  aw::write_db_hdr();
}

// One line to the host: the pieces joined.
void tell(std::initializer_list<std::string_view> pieces) {
  std::array<char, fw::MSG_BUF_SIZE> line{};
  std::size_t n = 0;
  for (const std::string_view p : pieces)
    for (const char c : p)
      if (n < line.size()) line[n++] = c;
  fw::SHOW_MSG("\r\n");
  fw::SHOW_MSG(std::string_view(line.data(), n));
}

// What AppleWorks could not hold, to the host and the log.
void REPORT_LOSSES() {
  if (S.N_EXTRA != 0) {
    fw::log_fmt("#C#L values of the fields after the 30th left out.", S.EXTRA_VALUES);
    tell({"Left out: ", fw::decimal(S.N_EXTRA).view(), " fields after the 30th, ",
          fw::decimal(S.EXTRA_VALUES).view(), " values."});
  }
  if (S.MEMO_LOST != 0) {
    fw::log_fmt("#C#L memo texts left out: no memo file beside the input.", S.MEMO_LOST);
    tell({"Left out: ", fw::decimal(S.MEMO_LOST).view(), " memo texts, no memo file (.DBT) beside the input."});
  }
  if (S.MEMO_READ + S.MEMO_MISSING != 0)
    fw::log_fmt("#C#L memo texts read, #L cut to 76 characters, #L not in the memo file.", S.MEMO_READ, S.MEMO_CUT,
                S.MEMO_MISSING);
  if (S.MEMO_CUT != 0)
    tell({"Cut to 76 characters: ", fw::decimal(S.MEMO_CUT).view(), " of ", fw::decimal(S.MEMO_READ).view(),
          " memo texts."});
  if (S.MEMO_MISSING != 0)
    tell({"Left out: ", fw::decimal(S.MEMO_MISSING).view(), " memo texts not in the memo file."});
  if (S.FAR_DATES != 0) {
    fw::log_fmt("#C#L dates outside 1900 to 1999 keep only two digits of their year.", S.FAR_DATES);
    tell({"Dates outside 1900-1999, kept with two year digits: ", fw::decimal(S.FAR_DATES).view(), "."});
  }
}

// ---- The program --------------------------------------------------------------------------

void reset() {
  fw::clear_storage(S);
  aw::reset_db();
}

void convert() {
  fw::FILL_WINDOW();
  MAKE_APPLE_HDR();
  if (S.HAS_MEMO_FIELD) {
    S.MEMO = fw::OPEN_COMPANION(".DBT");
    fw::log_fmt(S.MEMO != 0 ? "#CMemo file read." : "#CNo memo file beside the input.");
  }
  CONV_ALL();
  PATCH_DB_HDR();
  REPORT_LOSSES();
}

void closing() {
  if (S.CUT_SHORT != 0)
    fw::log_fmt("#C#L dBase record cut short by the end of the file left out.", S.CUT_SHORT);
  fw::WRITE_CLOSING(S.DELETED, S.WRITTEN);
}

}  // namespace

const fw::Program PROGRAM{fw::ProgramId::BASEIN, reset, convert, closing};

}  // namespace kelvaro::basein
