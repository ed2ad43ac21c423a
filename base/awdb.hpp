// The AppleWorks data-base file: its header, records and entries, with the
// reader routines ROWSOUT and BASEOUT share and the writer routines ROWSIN
// and BASEIN share. Every offset and code of the format is told here once.
//
// Usage: include "base/awdb.hpp"; everything lives in kelvaro::base::awdb.
// A program calls reset_db() from its own reset.
//
// File layout (words little-endian):
//
//   0                  hdr size + 2   header: 357 fixed bytes, then 22-byte
//                                     name slots, one per category
//   hdr size + 2       600 x r        report records (skipped, never written)
//   then               2 + length     standard-values record (skipped;
//                                     writers write 01 00 FF)
//   then               2 + length     data records, as many as announced
//   then               2              end marker FF FF (never read)
//
// Header fields (decimal offsets):
//   0    2    header size: header length - 2
//   35   1    number of categories, 0..30
//   36   2    number of records
//   38   1    number of report formats
//   42   30   column width of category i (writers: width + 1, else 16)
//   78   30   column order, i + 1
//   114  30   form column, 1 or 41
//   150  30   form row, 7..21
//   186  30   form order
//   222  1    columns on screen
//   357  22xn name slots: length byte, up to 20 characters, zeros
//
// Record: length word (bytes after it), then items, one per category, ended
// by FF. Item control byte c: 00..7F an entry of c bytes for the current
// category; 80..FE the next c - 80 categories are empty; FF end of record.
// A record whose first control byte is FF is a null record.
//
// Entry: first byte C0 a date (C0, two year digits, month letter A..L, two
// day characters, the first maybe a space); first byte D4 a time (D4, hour
// letter A..X, two minute digits); anything else text. An entry of length 0
// is empty text.
//
// The readers hold a record where it lies in the input window: WIN_POS is the
// record pointer, on the first byte after the record's length word. Damaged
// input never takes them outside the window's data: a record that does not
// lie whole in the data ends the run, and a walk never leaves its record.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "framework/bytes.hpp"

namespace kelvaro::base::awdb {

// ---- Header -----------------------------------------------------------------

inline constexpr std::uint16_t HDR_SIZE = 0;          // word
inline constexpr std::uint16_t HDR_N_CAT = 35;        // byte
inline constexpr std::uint16_t HDR_N_RECS = 36;       // word
inline constexpr std::uint16_t HDR_N_REPORTS = 38;    // byte
inline constexpr std::uint16_t HDR_COL_WIDTH = 42;    // 30 bytes
inline constexpr std::uint16_t HDR_COL_ORDER = 78;    // 30 bytes
inline constexpr std::uint16_t HDR_FORM_COL = 114;    // 30 bytes
inline constexpr std::uint16_t HDR_FORM_ROW = 150;    // 30 bytes
inline constexpr std::uint16_t HDR_FORM_ORDER = 186;  // 30 bytes
inline constexpr std::uint16_t HDR_SCREEN_COLS = 222;
inline constexpr std::uint16_t HDR_NAMES = 357;       // first name slot

inline constexpr std::uint16_t HDR_FIXED = 357;
inline constexpr std::uint16_t NAME_SLOT = 22;
inline constexpr std::uint8_t MAX_NAME = 20;         // characters in a slot
inline constexpr std::uint8_t NAME_TAKEN = 21;       // length byte and 20 characters
inline constexpr std::uint8_t MAX_CATS = 30;
inline constexpr std::uint16_t HDR_MAX = HDR_FIXED + NAME_SLOT * MAX_CATS;  // 1017
inline constexpr std::uint16_t REPORT_SIZE = 600;
inline constexpr std::uint16_t HDR_DUMP_MAX = 1024;

inline constexpr std::uint8_t DEFAULT_WIDTH = 16;    // column width byte of unused slots
inline constexpr std::uint8_t SCREEN_WIDTH = 76;     // characters the columns on screen share
inline constexpr std::uint8_t FORM_LEFT = 1;
inline constexpr std::uint8_t FORM_RIGHT = 41;
inline constexpr std::uint8_t FORM_TOP = 7;
inline constexpr std::uint8_t FORM_ROWS = 15;        // rows of the form's left column

// Header length for n categories, and its size word.
constexpr std::uint16_t hdr_len(std::uint8_t n) {
  return static_cast<std::uint16_t>(HDR_FIXED + NAME_SLOT * n);
}
constexpr std::uint16_t hdr_size_word(std::uint8_t n) {
  return static_cast<std::uint16_t>(hdr_len(n) - 2);
}
constexpr std::uint16_t name_slot(std::uint8_t i) {
  return static_cast<std::uint16_t>(HDR_NAMES + NAME_SLOT * i);
}

// ---- Records and entries ------------------------------------------------------

inline constexpr std::uint8_t END_OF_REC = 0xFF;
inline constexpr std::uint8_t SKIP_BASE = 0x80;      // skip item = SKIP_BASE + categories
inline constexpr std::uint8_t MAX_ENTRY = 76;        // characters a reader keeps
inline constexpr std::uint8_t DATE_MARK = 0xC0;
inline constexpr std::uint8_t TIME_MARK = 0xD4;
inline constexpr std::uint8_t DATE_LEN = 6;
inline constexpr std::uint16_t MAX_RECORDS = 65534;

inline constexpr std::array<std::uint8_t, 3> STD_VALUES_REC{0x01, 0x00, 0xFF};
inline constexpr std::array<std::uint8_t, 2> END_MARKER{0xFF, 0xFF};

inline constexpr std::uint16_t REC_BUF_SIZE = 4096;
// Control byte and entry characters, and the NUL PD_STR puts after them.
inline constexpr std::uint8_t ENTRY_BUF_SIZE = 1 + MAX_ENTRY + 1;

enum class Kind : std::uint8_t { TEXT, DATE, TIME };

// The kind of the entry in an entry buffer (control byte first): the first
// byte alone decides; an empty entry is text.
constexpr Kind entry_kind(std::span<const std::uint8_t> e) {
  if (e.size() < 2 || e[0] == 0) return Kind::TEXT;
  if (e[1] == DATE_MARK) return Kind::DATE;
  if (e[1] == TIME_MARK) return Kind::TIME;
  return Kind::TEXT;
}

// ---- Dates and times ----------------------------------------------------------

// A date entry read: two characters each.
struct DateText {
  std::array<char, 2> year, month, day;
};
// A time entry read.
struct TimeText {
  std::array<char, 2> hour, minute;
};

// From an entry buffer (control byte first) holding a date or time entry;
// bytes the entry lacks read as zero.
DateText decode_date(std::span<const std::uint8_t> e);
TimeText decode_time(std::span<const std::uint8_t> e);

// The month letter of the two month characters of an eight-digit date.
constexpr std::uint8_t month_letter(char tens, char ones) {
  return static_cast<std::uint8_t>('A' - 1 + (tens == '1' ? 10 : 0) + (ones - '0'));
}

// The six bytes of the date entry for an eight-digit date YYYYMMDD.
std::array<std::uint8_t, DATE_LEN> encode_date(std::span<const std::uint8_t, 8> yyyymmdd);

// ---- Little-endian access -------------------------------------------------------

using fw::get_word;
using fw::put_word;

// ---- Strings ------------------------------------------------------------------------

// The length-prefixed string at s[0] (length byte, characters) becomes a
// NUL-terminated one in place; returns its characters. The length is cut to
// what s can hold. A string inside the input window's data ends the run.
std::string_view PD_STR(std::span<std::uint8_t> s);

// The NUL-terminated string at s becomes length-prefixed in place (at most
// s.size() - 1 characters, and 255).
void STR_PD(std::span<std::uint8_t> s);

// ---- Reader ---------------------------------------------------------------------------

struct Reader {
  std::uint16_t HDR_SIZE;
  std::uint8_t A_N_CAT;
  std::uint16_t N_RECS;
  std::uint8_t N_REPORTS;
  bool REC_RESET;          // the next NEXT_REC goes to the standard-values record
  std::uint16_t REC_END;   // window position just past the current record
  std::uint16_t ITEM;      // the walk's position in the window
  std::uint16_t A_I_FLD;   // category index of the walk
  std::uint8_t FLD_SZ;     // control byte of the walk
  bool KEEP_CUT;           // a record cut by the end of the file is entered (set by the program)
  bool CUT;                // the record at the pointer is cut by the end of the file
  std::array<std::uint8_t, ENTRY_BUF_SIZE> ENTRY;  // control byte, then the entry
};
extern Reader RD;

// Takes the four header values from the window (after the first FILL_WINDOW).
// Bytes past the file's data read as zero.
void GET_DB_HDR();
void LOG_DB_HDR();
void DUMP_DB_HDR();
// Ends the run, before anything is written, when the header announces more
// than 30 categories or the header and report records do not leave the
// standard-values record in the first 16384 bytes. Call after DUMP_DB_HDR.
void check_db_hdr();

// The next NEXT_REC places the pointer on the standard-values record.
void reset_rec_ptr();
// Moves the record pointer (WIN_POS) to the next record and returns it. The
// record then lies whole in the window's data; one that does not ends the
// run with "E-O-F before all records read.", unless KEEP_CUT is set and the
// record starts in the data before the end of the file: it is then entered
// as far as the data go, with CUT set.
std::uint16_t NEXT_REC();
// Ends the run with "E-O-F before all records read." when the record at the
// pointer is cut: call it once what the record holds has been written.
void end_if_cut();
// Whether the record at the pointer is a null record.
bool is_null_rec();

// The entry walk over the record at the pointer:
//   begin_walk();
//   while (walking()) {
//     if (at_entry()) { take_entry(); ...entry of category RD.A_I_FLD...; step_item(); }
//     else { k = step_item(); ...k categories skipped... }
//   }
// A control byte past the record's end reads as FF; in a cut record the walk
// ends before an entry that is not whole.
void begin_walk();
bool walking();
bool at_entry();
// Copies the entry at the walk into RD.ENTRY: the control byte, cut to 76,
// then at most 76 characters, zeros after them. Bytes the record lacks read
// as zero.
void take_entry();
// Steps past the current item (an entry by its full length), advances
// A_I_FLD and takes the next control byte; returns the categories advanced.
std::uint8_t step_item();

// The first 21 bytes of category i's name slot (zero past the file's data)
// into `to`, with a zero after them.
void copy_name_slot(std::uint8_t i, std::span<std::uint8_t, NAME_SLOT> to);

// ---- Writer ---------------------------------------------------------------------------

struct Writer {
  std::array<std::uint8_t, HDR_MAX> HDR_BUF;
  std::array<std::uint8_t, REC_BUF_SIZE> REC_BUF;
  std::uint16_t REC_FILL;
};
extern Writer WR;

// Starting values of the header; the writer gives its placeholder header
// size word and number of categories.
void INIT_DB_HDR(std::uint16_t size_word, std::uint8_t n_cat);
// Puts a name into slot i (cleared first) through STR_PD; at most 20
// characters are kept.
void set_cat_name(std::uint8_t i, std::string_view name);
// Lays out n categories of the given widths (each at most 76).
void LAYOUT_DB_HDR(std::uint8_t n, std::span<const std::uint8_t> widths);
void set_n_recs(std::uint16_t n);
// The header's length as laid out: 357 + 22 x n.
std::uint16_t laid_out_len();
// Writes the header's length of bytes at the output's current position.
void write_db_hdr();

// Record framing: begin_rec puts the two placeholder bytes; end_rec appends
// FF, stores the length and writes the record with one block write.
void begin_rec();
void ADD_REC_BYTE(std::uint8_t b);
void end_rec();
void write_std_values();
void write_end_marker();

// Zeroes the reader and writer storage.
void reset_db();

}  // namespace kelvaro::base::awdb
