// ROWSOUT: AppleWorks data-base file to delimited text.
//
// Usage (started by the KELVARO host):  rowsout IN OUT /$seg:off [/D[log]]
//
// One line per record, ended by CR LF, one field per category, separated by
// commas; a null record gives an empty line. No line of category names is
// written. A text entry is quoted unless all of its characters are digits,
// ".", "-", "+" or blanks; a double quote inside it is doubled, so that CSV
// readers keep the field whole. Dates become "MM/DD/YY", times HHMM.
//
// Damaged input: the header is taken as it stands, but more than 30
// categories, or a header too large for the input window, end the run before
// anything is written. A record cut by the end of the file gives the line of
// the entries it holds whole, and then the run ends with "E-O-F before all
// records read." (the lines written so far stay); a record is never read
// past its length, and a skip running past the last category still gives a
// line of exactly as many fields as categories.
#include "base/rowsout.hpp"

#include <array>
#include <cstdint>
#include <string_view>

#include "base/awdb.hpp"
#include "framework/framework.hpp"

namespace kelvaro::rowsout {
namespace {

namespace db = base::awdb;
using db::RD;

constexpr std::string_view NUMERIC_SET = "0123456789.-+ ";
constexpr std::uint16_t F_BUF_SIZE = 256;
constexpr std::string_view SEP = ",";
constexpr std::string_view LINE_END = "\r\n";

struct Storage {
  std::array<std::uint8_t, F_BUF_SIZE> F_BUF;  // one field before it is written
  std::uint16_t F_LEN;
};

Storage S;

void out_text(std::string_view s) { fw::WRITE_TEXT(fw::OUT_FILE, s); }

void separators(unsigned n) {
  for (unsigned i = 0; i < n; ++i) out_text(SEP);
}

void f_add(char c) {
  if (S.F_LEN < F_BUF_SIZE) S.F_BUF[S.F_LEN++] = static_cast<std::uint8_t>(c);
}

void f_write() { fw::WRITE_BLOCK(fw::OUT_FILE, std::span(S.F_BUF).first(S.F_LEN)); }

void PUT_ENTRY() {
  S.F_LEN = 0;
  switch (db::entry_kind(RD.ENTRY)) {
    case db::Kind::DATE: {
      const db::DateText d = db::decode_date(RD.ENTRY);
      for (const char c : {'"', d.month[0], d.month[1], '/', d.day[0], d.day[1], '/', d.year[0],
                           d.year[1], '"'})
        f_add(c);
      break;
    }
    case db::Kind::TIME: {
      const db::TimeText t = db::decode_time(RD.ENTRY);
      for (const char c : {t.hour[0], t.hour[1], t.minute[0], t.minute[1]}) f_add(c);
      break;
    }
    case db::Kind::TEXT: {
      const std::string_view text = db::PD_STR(RD.ENTRY);
      const bool quoted = text.find_first_not_of(NUMERIC_SET) != std::string_view::npos;
      if (quoted) f_add('"');
      for (const char ch : text) {
        char c = static_cast<char>(ch & 0x7F);
        if (c < 0x20) c = ' ';
        f_add(c);
        if (c == '"') f_add('"');  // only a quoted field can hold one
      }
      if (quoted) f_add('"');
      break;
    }
  }
  f_write();
}

// A separator before every category but the first, whatever the skips say,
// so that every line has as many fields as the file has categories.
void PUT_ROW() {
  if (db::is_null_rec()) return;
  unsigned seps = 0;  // separators written: the line has reached category `seps`
  db::begin_walk();
  while (db::walking()) {
    if (db::at_entry()) {
      separators(RD.A_I_FLD - seps);
      seps = RD.A_I_FLD;
      db::take_entry();
      PUT_ENTRY();
    }
    db::step_item();
  }
  if (RD.A_N_CAT > 0) separators(RD.A_N_CAT - 1u - seps);
}

void PUT_ROWS() {
  db::reset_rec_ptr();
  db::NEXT_REC();
  for (std::uint16_t r = 0; r < RD.N_RECS; ++r) {
    db::NEXT_REC();
    PUT_ROW();
    out_text(LINE_END);
    db::end_if_cut();
  }
}

// ---- The program ----------------------------------------------------------------------------

void reset() {
  fw::clear_storage(S);
  db::reset_db();
}

void convert() {
  fw::FILL_WINDOW();
  RD.KEEP_CUT = true;
  db::GET_DB_HDR();
  db::LOG_DB_HDR();
  db::DUMP_DB_HDR();
  db::check_db_hdr();
  PUT_ROWS();
}

// ROWSOUT discards no record.
void closing() { fw::WRITE_CLOSING(0, RD.N_RECS); }

}  // namespace

const fw::Program PROGRAM{fw::ProgramId::ROWSOUT, reset, convert, closing};

}  // namespace kelvaro::rowsout
