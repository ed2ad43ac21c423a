// The dBase III data file (.DBF, no memo file), as BASEOUT writes it and
// BASEIN reads it. Both programs take every offset and value from here.
//
// Usage: include "base/dbase.hpp"; everything lives in kelvaro::base::dbf.
//
// A file is a 32-byte header, one 32-byte descriptor per field, the header
// terminator, then the records (all numbers little-endian):
//
//   header         0   1   version: $03 (low seven bits 3; $83 has a memo file)
//                  1   1   date of last update: year - 1900
//                  2   1   month (1..12)
//                  3   1   day (1..31)
//                  4   4   number of records
//                  8   2   header size: offset of the first record
//                  10  2   record size: 1 + the sum of the field widths
//                  12  20  zero
//   descriptor     0   11  field name, at most 10 characters, NUL-filled
//                  11  1   type letter: C text, N number, D date, M memo
//                  12  4   zero
//                  16  1   field width
//                  17  1   decimal places (N), else 0
//                  18  14  zero
//   terminator         $0D (BASEOUT adds $00); a descriptor starting with
//                      $0D ends the list
//   record         0   1   deletion flag: a space, "*" for a deleted record
//                  1   ..  the fields in descriptor order, each its full width
//   end of file        $1A after the last record, from dBase (not BASEOUT)
//
// N fields hold the number right-aligned, a minus sign directly before the
// digits and exactly the declared decimals; D fields hold YYYYMMDD.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "framework/bytes.hpp"

namespace kelvaro::base::dbf {

// ---- Header --------------------------------------------------------------------

inline constexpr std::uint16_t HEADER_LEN = 32;

inline constexpr std::uint16_t H_VERSION = 0;
inline constexpr std::uint16_t H_YEAR = 1;
inline constexpr std::uint16_t H_MONTH = 2;
inline constexpr std::uint16_t H_DAY = 3;
inline constexpr std::uint16_t H_RECORDS = 4;      // 32 bits
inline constexpr std::uint16_t H_HEADER_SIZE = 8;  // word
inline constexpr std::uint16_t H_RECORD_SIZE = 10; // word

inline constexpr std::uint8_t VERSION_DBASE3 = 0x03;
inline constexpr std::uint8_t VERSION_MASK = 0x7F;  // bit 7: a memo file goes with it

constexpr bool is_dbase3(std::uint8_t version) { return (version & VERSION_MASK) == VERSION_DBASE3; }

// ---- Field descriptors ---------------------------------------------------------------

inline constexpr std::uint16_t DESC_LEN = 32;
inline constexpr std::uint16_t FIRST_DESC = HEADER_LEN;

inline constexpr std::uint16_t D_NAME = 0;
inline constexpr std::uint16_t D_NAME_BYTES = 11;
inline constexpr std::uint16_t D_TYPE = 11;
inline constexpr std::uint16_t D_WIDTH = 16;
inline constexpr std::uint16_t D_DECIMALS = 17;

inline constexpr std::size_t FIELD_NAME_MAX = 10;
inline constexpr std::uint8_t TERMINATOR = 0x0D;

// BASEOUT writes, and BASEIN uses, at most this many fields.
inline constexpr std::size_t MAX_FIELDS = 30;

// Header size with n fields: header, descriptors, $0D and $00.
constexpr std::uint16_t header_size(std::size_t n) {
  return static_cast<std::uint16_t>(HEADER_LEN + DESC_LEN * n + 2);
}

// ---- Records and field types -----------------------------------------------------------

inline constexpr std::uint8_t FLAG_LIVE = ' ';
inline constexpr std::uint8_t FLAG_DELETED = '*';

inline constexpr char TYPE_TEXT = 'C';
inline constexpr char TYPE_NUMBER = 'N';
inline constexpr char TYPE_DATE = 'D';
inline constexpr char TYPE_MEMO = 'M';

inline constexpr std::uint8_t DATE_WIDTH = 8;  // YYYYMMDD

// dBase itself ends the file with this byte after the last record; BASEOUT
// writes none.
inline constexpr std::uint8_t EOF_MARK = 0x1A;

// ---- Little-endian access ----------------------------------------------------------------

using fw::put_word;

constexpr void put_long(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// ---- Building the header (BASEOUT) ---------------------------------------------------------

struct Stamp {
  std::uint8_t year;  // less 1900
  std::uint8_t month;
  std::uint8_t day;
};

constexpr std::array<std::uint8_t, HEADER_LEN> file_header(Stamp date, std::uint32_t records,
                                                          std::uint16_t hdr_size, std::uint16_t rec_size) {
  std::array<std::uint8_t, HEADER_LEN> h{};
  h[H_VERSION] = VERSION_DBASE3;
  h[H_YEAR] = date.year;
  h[H_MONTH] = date.month;
  h[H_DAY] = date.day;
  put_long(h, H_RECORDS, records);
  put_word(h, H_HEADER_SIZE, hdr_size);
  put_word(h, H_RECORD_SIZE, rec_size);
  return h;
}

// A descriptor; the name is cut at FIELD_NAME_MAX characters.
constexpr std::array<std::uint8_t, DESC_LEN> descriptor(std::string_view name, char type, std::uint8_t width,
                                                       std::uint8_t decimals) {
  std::array<std::uint8_t, DESC_LEN> d{};
  for (std::size_t i = 0; i < name.size() && i < FIELD_NAME_MAX; ++i) d[D_NAME + i] = static_cast<std::uint8_t>(name[i]);
  d[D_TYPE] = static_cast<std::uint8_t>(type);
  d[D_WIDTH] = width;
  d[D_DECIMALS] = decimals;
  return d;
}

inline constexpr std::array<std::uint8_t, 2> HEADER_END{TERMINATOR, 0x00};

static_assert(header_size(3) == 130 && header_size(MAX_FIELDS) == 994);
static_assert(file_header({89, 1, 5}, 0x1234, 130, 50)[H_RECORDS] == 0x34 &&
              file_header({89, 1, 5}, 0x1234, 130, 50)[H_RECORDS + 1] == 0x12 &&
              file_header({89, 1, 5}, 0x1234, 130, 50)[H_HEADER_SIZE] == 130);
static_assert(descriptor("AMOUNT____", 'N', 7, 3)[9] == '_' && descriptor("AMOUNT____", 'N', 7, 3)[10] == 0 &&
              descriptor("X", 'C', 8, 0)[D_WIDTH] == 8);

}  // namespace kelvaro::base::dbf
