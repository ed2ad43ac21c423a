// ROWSIN: delimited text to AppleWorks data-base file.
//
// Usage (started by the KELVARO host):  rowsin IN OUT /$seg:off [/D[log]]
//
// Every line (ended by CR, LF or CR LF) becomes a record, every field a text
// entry of its category. Fields are separated by "," or ";", or by tabs in a
// tab-separated file: one whose first line holds more tabs than commas and
// semicolons; elsewhere a tab is a space. A double quote anywhere opens a
// quoted section closed by the same character; an apostrophe at a field's
// start opens one only when its closing apostrophe stands before a separator
// or the line's end, so that '90s and O'Brien keep theirs. The quote
// characters are not stored, but a doubled one inside a section stands for
// itself, as CSV writers (rowsout among them) write a quote inside a field.
// A section opened by a double quote at a field's start goes on over a line
// break (as a space: an entry is one line) when its closing quote follows
// further on; one that the file ends inside is reported with its record's
// number and ends at its line. Characters above 127 are brought to plain
// ASCII in the file's character set (UTF-8, code page 437 or Latin-1, told
// from the start of the file). The categories are named "Category 1"
// onwards and are as wide as the longest value of their column (12 at
// least, 76 at most).
//
// The number and widths of the categories are known only at the end, so a
// header of full size is written first as a placeholder; at the end the
// output is reopened, the real header written over its start, the records
// moved down behind it and the file cut to its new length.
//
// Limits: 76 characters per field, 30 fields per line, 65,534 lines; the
// surplus is read and dropped. A line longer than the input window still
// makes one record: what the window held is converted, and the rest of the
// line up to its line end is read and dropped, never taken as further lines.
// A quoted section goes on over a line break only when its closing quote
// lies in the window.
#include "base/rowsin.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

#include "base/awdb.hpp"
#include "framework/ascii.hpp"
#include "framework/framework.hpp"

namespace kelvaro::rowsin {
namespace {

namespace db = base::awdb;
namespace ascii = fw::ascii;
using db::WR;
using fw::WIN_LEN;
using fw::WIN_POS;
using fw::WINDOW;

constexpr std::uint8_t CR = 0x0D;
constexpr std::uint8_t LF = 0x0A;
constexpr std::uint8_t TAB = 0x09;
constexpr std::uint8_t MIN_WIDTH = 12;

// What NEXT_CHR delivered.
enum class Next : std::uint8_t {
  CHAR,      // a character of the line
  LINE_END,  // the line end, now read
  CUT,       // the window ran out inside the line, whose rest was dropped
  DATA_END,  // the end of the input
};

// Where the closing quote of a section lies.
enum class Close : std::uint8_t {
  FOUND,      // before a separator or a line end
  ELSEWHERE,  // the next one stands inside a field, or none is in the window
  FILE_ENDS,  // the file ends first
};

struct Storage {
  std::uint8_t FLD;                               // field index of the line
  std::array<std::uint8_t, db::MAX_CATS> LONGEST;  // per column
  std::uint8_t N_CAT;
  std::uint16_t REC_COUNT;
  std::uint32_t REC_START;  // output offset of the records behind the placeholder
  bool OVERLONG;            // the window ran out inside the current line
  bool TABBED;              // tab-separated: a tab separates, "," and ";" are characters
  bool OPEN_AT_END;         // a quoted section was open when the file ended (told once)
  ascii::Folding FOLD;      // characters above 127
  bool FOLDED;              // the last character came from above 127: never a quote or separator
  char THEN;                // the second letter of a character folded to two, still to come
};

Storage S;

bool is_separator(std::uint8_t c) { return S.TABBED ? c == TAB : c == ',' || c == ';'; }

// Bytes NEXT_CHR passes over without a word.
bool ignored(std::uint8_t b) { return b < 0x20 && b != CR && b != LF && b != TAB; }

// A file is tab-separated when its first line that is not empty holds more
// tabs than commas and semicolons outside double quotes.
bool tab_separated() {
  std::uint16_t at = 0;
  while (at < WIN_LEN && (WINDOW[at] == CR || WINDOW[at] == LF)) ++at;
  unsigned tabs = 0, others = 0;
  bool quoted = false;
  for (; at < WIN_LEN && WINDOW[at] != CR && WINDOW[at] != LF; ++at) {
    const std::uint8_t b = WINDOW[at];
    if (b == '"') quoted = !quoted;
    else if (quoted) continue;
    else if (b == TAB) ++tabs;
    else if (b == ',' || b == ';') ++others;
  }
  return tabs > others;
}

// Where the closing `quote` of a section whose text starts at `from` lies:
// the first one not doubled, judged by the byte after it, which `found`
// gets the window position of. An apostrophe's section stays within its
// line; a double quote's may go on over line ends.
Close closing_quote(std::uint16_t from, std::uint8_t quote, std::uint16_t& found) {
  std::uint16_t at = from;
  for (;;) {
    if (at >= WIN_LEN) return WIN_LEN < fw::WINDOW_SIZE ? Close::FILE_ENDS : Close::ELSEWHERE;
    found = at;
    const std::uint8_t b = WINDOW[at++];
    if ((b == CR || b == LF) && quote == '\'') return Close::ELSEWHERE;
    if (b != quote) continue;
    while (at < WIN_LEN && ignored(WINDOW[at])) ++at;
    if (at >= WIN_LEN) return WIN_LEN < fw::WINDOW_SIZE ? Close::FOUND : Close::ELSEWHERE;
    const std::uint8_t after = WINDOW[at];
    if (after == quote) {
      ++at;  // a doubled quote, one character of the section
      continue;
    }
    return after == CR || after == LF || is_separator(after) ? Close::FOUND : Close::ELSEWHERE;
  }
}

// The file ends inside a quoted section: said once, with the record's number.
void open_at_end() {
  if (S.OPEN_AT_END) return;
  S.OPEN_AT_END = true;
  const fw::Decimal rec = fw::decimal(S.REC_COUNT + 1u);
  fw::log_fmt("#CRecord #S: the file ends inside a quoted field, which ends at its line.", rec.view());
  fw::SHOW_MSG("\r\n");
  fw::SHOW_MSG("The file ends inside a quoted field of record ");
  fw::SHOW_MSG(rec.view());
  fw::SHOW_MSG("; it ends at its line.");
}

// The window has run out in the middle of a line: the rest of the line, up
// to its line end, is read past the window and dropped.
void drop_rest_of_line() {
  for (;;) {
    if (WIN_POS >= WIN_LEN) {
      if (WIN_LEN < fw::WINDOW_SIZE || fw::SLIDE_WINDOW() == 0) return;
      S.OVERLONG = true;
    }
    const std::uint8_t b = WINDOW[WIN_POS++];
    if (b == LF) return;
    if (b == CR) break;
  }
  if (WIN_POS >= WIN_LEN && WIN_LEN == fw::WINDOW_SIZE) fw::SLIDE_WINDOW();
  if (WIN_POS < WIN_LEN && WINDOW[WIN_POS] == LF) ++WIN_POS;
}

// The next character of the line into c, or the line's end, which has then
// been read. A character above 127 comes folded (FOLDED says so); one left
// unfinished by the byte after it gives "?", and that byte is read afresh.
Next NEXT_CHR(std::uint8_t& c) {
  S.FOLDED = true;
  if (S.THEN != 0) {
    c = static_cast<std::uint8_t>(S.THEN);
    S.THEN = 0;
    return Next::CHAR;
  }
  for (;;) {
    if (WIN_POS >= WIN_LEN) {
      if (const char f = ascii::finish(S.FOLD); f != 0) {
        c = static_cast<std::uint8_t>(f);
        return Next::CHAR;
      }
      // A full window may stop inside a line that goes on.
      if (WIN_LEN < fw::WINDOW_SIZE) return Next::DATA_END;
      drop_rest_of_line();
      return Next::CUT;
    }
    const std::uint8_t b = WINDOW[WIN_POS];
    if (b >= 0x80 || S.FOLD.need != 0) {
      const ascii::Folded f = ascii::fold_next(S.FOLD, std::span(WINDOW).first(WIN_LEN).subspan(WIN_POS));
      WIN_POS += f.took;
      if (f.c == 0) continue;
      c = static_cast<std::uint8_t>(f.c);
      S.THEN = f.then;
      return Next::CHAR;
    }
    ++WIN_POS;
    if (b >= 0x20 || b == TAB) {
      S.FOLDED = false;
      c = b;
      return Next::CHAR;
    }
    if (b == LF) return Next::LINE_END;
    if (b == CR) {
      if (WIN_POS < WIN_LEN && WINDOW[WIN_POS] == LF) ++WIN_POS;
      return Next::LINE_END;
    }
  }
}

// One field into the record buffer; true when a separator ended it.
bool READ_FLD(std::uint8_t i) {
  const std::uint16_t p = WR.REC_FILL;
  db::ADD_REC_BYTE(0);
  std::uint8_t n = 0;
  std::uint8_t open = 0;    // the quote character of the open section
  std::uint8_t closed = 0;  // the quote that closed a section with the last character
  bool spans = false;       // the open section may go on over a line break
  bool reopened = false;    // the last character was a doubled quote
  std::uint16_t close_at = 0;  // where the open section's closing quote was found
  bool more = false;
  std::uint8_t c = 0;
  for (std::uint32_t taken = 0;; ++taken) {
    const Next got = NEXT_CHR(c);
    if (got != Next::CHAR) {
      // Delimited text of the old form, whose inner quotes were not doubled,
      // ends a text ending in a quote with a doubled quote at the line end:
      // such a section the file ends inside ends with its line without a word.
      if (open == '"' && spans) {
        if (got == Next::DATA_END && !reopened) open_at_end();
        if (got == Next::LINE_END) {
          // A closing quote found further on is not looked for again at
          // each line end before it: a field of many lines costs one look.
          const Close where = WIN_POS <= close_at ? Close::FOUND : closing_quote(WIN_POS, open, close_at);
          if (where == Close::FILE_ENDS && !reopened) open_at_end();
          if (where == Close::FOUND) {
            c = ' ';  // the line break
            if (n < db::MAX_ENTRY) {
              db::ADD_REC_BYTE(c);
              ++n;
            }
            continue;
          }
        }
      }
      break;
    }
    const std::uint8_t just_closed = closed;
    closed = 0;
    reopened = false;
    bool store = false;
    if (S.FOLDED) {
      store = true;
    } else if (open != 0) {
      if (c == open) {
        open = 0;
        closed = c;
      } else {
        store = true;
      }
    } else if (c == just_closed) {
      open = c;  // a doubled quote: one quote character, and the section goes on
      reopened = true;
      store = true;
    } else if (c == '"' || (c == '\'' && taken == 0 && closing_quote(WIN_POS, c, close_at) == Close::FOUND)) {
      open = c;
      spans = c == '"' && taken == 0;
    } else if (is_separator(c)) {
      more = true;
      break;
    } else {
      store = true;
    }
    if (store && n < db::MAX_ENTRY) {
      db::ADD_REC_BYTE(c == TAB ? ' ' : c);  // a tab that does not separate
      ++n;
    }
  }
  WR.REC_BUF[p] = n;
  S.LONGEST[i] = std::max(S.LONGEST[i], n);
  return more;
}

void READ_ROW() {
  db::begin_rec();
  S.FLD = 0;
  std::uint8_t run = 0;
  for (;;) {
    if (S.FLD == db::MAX_CATS) {
      std::uint8_t c = 0;
      while (NEXT_CHR(c) == Next::CHAR) {
      }
      break;
    }
    std::uint16_t p = WR.REC_FILL;
    const bool more = READ_FLD(S.FLD);
    ++S.FLD;
    if (WR.REC_BUF[p] == 0) {
      if (run > 0) --p;  // onto the run's control byte
      if (more) {
        ++run;
        WR.REC_BUF[p] = static_cast<std::uint8_t>(db::SKIP_BASE + run);
        WR.REC_FILL = static_cast<std::uint16_t>(p + 1);
      } else {
        WR.REC_FILL = p;  // empty fields at the end of a line are not stored
      }
    } else {
      run = 0;
    }
    if (!more) break;
  }
  db::end_rec();
  S.N_CAT = std::max(S.N_CAT, S.FLD);
  ++S.REC_COUNT;
}

void READ_ROWS() {
  db::write_std_values();
  S.REC_COUNT = 0;
  S.N_CAT = 0;
  while (fw::slide_when_past() != 0) {
    READ_ROW();
    if (S.REC_COUNT == db::MAX_RECORDS) break;
  }
  db::write_end_marker();
}

void MAKE_DB_HDR() {
  std::array<std::uint8_t, db::MAX_CATS> widths{};
  for (std::uint8_t i = 0; i < S.N_CAT; ++i) {
    std::array<char, db::MAX_NAME + 1> name{};
    const int len = std::snprintf(name.data(), name.size(), "Category %u", i + 1u);
    db::set_cat_name(i, std::string_view(name.data(), static_cast<std::size_t>(len)));
    widths[i] = std::max(std::min(S.LONGEST[i], db::MAX_ENTRY), MIN_WIDTH);
  }
  db::LAYOUT_DB_HDR(S.N_CAT, widths);
  db::set_n_recs(S.REC_COUNT);
}

void FIX_OUTPUT() {
  fw::CLOSE_OUT();
  fw::OUT_FILE = fw::OPEN_RW(fw::name_view(fw::OUT_NAME));
  if (fw::OUT_FILE == 0) fw::FATAL("Can't open output file for r/w access");
  db::write_db_hdr();
  std::uint32_t write_at = fw::GET_POS(fw::OUT_FILE);
  std::uint32_t read_at = S.REC_START;
  for (;;) {
    fw::SET_POS(fw::OUT_FILE, read_at);
    const std::uint16_t got = fw::READ_BLOCK(fw::OUT_FILE, WR.REC_BUF);
    if (got == 0) break;
    read_at += got;
    fw::SET_POS(fw::OUT_FILE, write_at);
    fw::WRITE_BLOCK(fw::OUT_FILE, std::span(WR.REC_BUF).first(got));
    write_at += got;
  }
  fw::SET_POS(fw::OUT_FILE, write_at);
  fw::CUT_FILE(fw::OUT_FILE);
}

// ---- The program ----------------------------------------------------------------------------

void reset() {
  fw::clear_storage(S);
  db::reset_db();
}

void convert() {
  fw::FILL_WINDOW();
  S.TABBED = tab_separated();
  if (S.TABBED) fw::log_fmt("#CTab-separated fields.");
  db::INIT_DB_HDR(db::HDR_MAX, db::MAX_CATS);
  fw::WRITE_BLOCK(fw::OUT_FILE, WR.HDR_BUF);
  S.REC_START = fw::GET_POS(fw::OUT_FILE);
  READ_ROWS();
  fw::CLOSE_IN();
  if (S.OVERLONG) fw::log_fmt("#CLines longer than the input buffer were cut.");
  MAKE_DB_HDR();
  FIX_OUTPUT();
}

void closing() { fw::WRITE_CLOSING(S.REC_COUNT); }

}  // namespace

const fw::Program PROGRAM{fw::ProgramId::ROWSIN, reset, convert, closing};

}  // namespace kelvaro::rowsin
