// The AppleWorks data-base reader and writer routines. The layout itself is
// told in awdb.hpp.
#include "base/awdb.hpp"

#include <algorithm>
#include <cstring>

#include "framework/framework.hpp"

namespace kelvaro::base::awdb {

Reader RD;
Writer WR;

namespace {

using fw::WIN_LEN;
using fw::WIN_POS;
using fw::WINDOW;

// A byte of the current record; past its end the record is over.
std::uint8_t rec_byte(std::uint16_t at) { return at < RD.REC_END ? WINDOW[at] : END_OF_REC; }

// File offset just past the standard-values record's length word: the
// header, its size word two short of it, then the report records.
std::uint32_t first_rec() { return RD.HDR_SIZE + std::uint32_t{REPORT_SIZE} * RD.N_REPORTS + 4; }

[[noreturn]] void ended_early() { fw::FATAL("E-O-F before all records read."); }

// Two decimal digits of v (kept to its last two).
std::array<char, 2> two_digits(unsigned v) {
  v %= 100;
  return {static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
}

// Byte i of an entry buffer; bytes the entry lacks read as zero.
std::uint8_t entry_byte(std::span<const std::uint8_t> e, std::size_t i) {
  return !e.empty() && i <= e[0] && i < e.size() ? e[i] : 0;
}

// Places the pointer at window position p, just past a length word, once the
// record it starts lies whole in the data. The standard-values record may
// lie so far in that the window must first move on.
void enter_rec(std::uint32_t p) {
  for (bool slid = false;; slid = true) {
    if (p >= 2 && p <= WIN_LEN) {
      const std::uint32_t end = p + fw::window_word(p - 2);
      if (end <= WIN_LEN) {
        WIN_POS = static_cast<std::uint16_t>(p);
        RD.REC_END = static_cast<std::uint16_t>(end);
        return;
      }
    }
    const bool slides = !slid && WIN_LEN == fw::WINDOW_SIZE && p >= fw::WINDOW_STEP + 2u &&
                        p <= fw::WINDOW_SIZE + 2u;
    if (!slides) break;
    WIN_POS = static_cast<std::uint16_t>(p - 2);
    fw::SLIDE_WINDOW();
    p = WIN_POS + 2u;
  }
  // A short window holds the end of the file; a full one a record longer
  // than any data base makes.
  if (WIN_LEN < fw::WINDOW_SIZE) {
    if (RD.KEEP_CUT && p >= 2 && p < WIN_LEN) {
      // Cut by the end of the file: what the data hold of it is walked.
      WIN_POS = static_cast<std::uint16_t>(p);
      RD.REC_END = WIN_LEN;
      RD.CUT = true;
      return;
    }
    ended_early();
  }
  fw::log_fmt("#CRecord at offset #L does not fit in the input buffer.", static_cast<std::int64_t>(fw::WIN_BASE + p - 2));
  fw::FATAL("Record too long for the input buffer.");
}

}  // namespace

// ---- Dates and times ----------------------------------------------------------

DateText decode_date(std::span<const std::uint8_t> e) {
  DateText d{};
  d.year = {static_cast<char>(entry_byte(e, 2)), static_cast<char>(entry_byte(e, 3))};
  d.month = two_digits(static_cast<std::uint8_t>(entry_byte(e, 4) - 'A' + 1));
  const std::uint8_t first = entry_byte(e, 5);
  d.day = {first == ' ' ? '0' : static_cast<char>(first), static_cast<char>(entry_byte(e, 6))};
  return d;
}

TimeText decode_time(std::span<const std::uint8_t> e) {
  TimeText t{};
  t.hour = two_digits(static_cast<std::uint8_t>(entry_byte(e, 2) - 'A'));
  t.minute = {static_cast<char>(entry_byte(e, 3)), static_cast<char>(entry_byte(e, 4))};
  return t;
}

std::array<std::uint8_t, DATE_LEN> encode_date(std::span<const std::uint8_t, 8> d) {
  return {DATE_MARK, d[2], d[3], month_letter(static_cast<char>(d[4]), static_cast<char>(d[5])),
          d[6], d[7]};
}

// ---- Strings ------------------------------------------------------------------------

std::string_view PD_STR(std::span<std::uint8_t> s) {
  const std::uint8_t* w = WINDOW.data();
  if (s.data() >= w && s.data() < w + WIN_LEN)
    fw::FATAL("FUNC PD_STR: Tried to convert string inside buffer");
  if (s.empty()) return {};
  const std::size_t n = std::min<std::size_t>(s[0], s.size() - 1);
  std::memmove(s.data(), s.data() + 1, n);
  s[n] = 0;
  return {reinterpret_cast<const char*>(s.data()), n};
}

void STR_PD(std::span<std::uint8_t> s) {
  if (s.empty()) return;
  std::size_t n = 0;
  while (n + 1 < s.size() && n < 0xFF && s[n] != 0) ++n;
  std::memmove(s.data() + 1, s.data(), n);
  s[0] = static_cast<std::uint8_t>(n);
}

// ---- Reader ---------------------------------------------------------------------------

void GET_DB_HDR() {
  RD.HDR_SIZE = fw::window_word(HDR_SIZE);
  RD.A_N_CAT = fw::window_byte(HDR_N_CAT);
  RD.N_RECS = fw::window_word(HDR_N_RECS);
  RD.N_REPORTS = fw::window_byte(HDR_N_REPORTS);
}

void LOG_DB_HDR() {
  fw::log_fmt("#CHeader size:              $#H", RD.HDR_SIZE);
  fw::log_fmt("#CNumber of categories:     #I", RD.A_N_CAT);
  fw::log_fmt("#CNumber of records:        #W", RD.N_RECS);
  fw::log_fmt("#CNumber of report formats: #I", RD.N_REPORTS);
}

void DUMP_DB_HDR() {
  // Only what the file holds is shown.
  const std::uint16_t n = std::min({RD.HDR_SIZE, HDR_DUMP_MAX, WIN_LEN});
  fw::log_fmt("#C#w byte AppleWorks data base header:#c", n);
  fw::log_dump(std::span(WINDOW).first(n));
}

void check_db_hdr() {
  if (RD.A_N_CAT > MAX_CATS) {
    fw::log_fmt("#C#I categories announced; 30 at most.", RD.A_N_CAT);
    fw::FATAL("Data base has more than 30 categories.");
  }
  const std::uint32_t first = first_rec();
  if (first >= fw::WINDOW_SIZE) {
    fw::log_fmt("#CRecords start at offset #L, past the input buffer.", static_cast<std::int64_t>(first - 2));
    fw::FATAL("Data base header and reports too large for the input buffer.");
  }
}

void reset_rec_ptr() { RD.REC_RESET = true; }

std::uint16_t NEXT_REC() {
  if (RD.REC_RESET) {
    RD.REC_RESET = false;
    const std::uint32_t first = first_rec();
    if (first < fw::WIN_BASE) ended_early();
    enter_rec(first - fw::WIN_BASE);
    return WIN_POS;
  }
  WIN_POS = RD.REC_END;  // where the next length word lies
  if (fw::slide_when_past() == 0) ended_early();
  enter_rec(WIN_POS + 2u);
  return WIN_POS;
}

bool is_null_rec() { return rec_byte(WIN_POS) == END_OF_REC; }

void begin_walk() {
  RD.ITEM = WIN_POS;
  RD.A_I_FLD = 0;
  RD.FLD_SZ = rec_byte(RD.ITEM);
}

bool walking() {
  // In a record cut by the end of the file the walk ends before an entry
  // that the data do not hold whole.
  const bool whole = !RD.CUT || RD.FLD_SZ >= SKIP_BASE || RD.ITEM + 1u + RD.FLD_SZ <= RD.REC_END;
  return RD.FLD_SZ != END_OF_REC && RD.A_I_FLD < RD.A_N_CAT && whole;
}

void end_if_cut() {
  if (RD.CUT) ended_early();
}

bool at_entry() { return RD.FLD_SZ < SKIP_BASE; }

void take_entry() {
  const std::uint8_t kept = std::min(RD.FLD_SZ, MAX_ENTRY);
  RD.ENTRY.fill(0);
  RD.ENTRY[0] = kept;
  for (std::uint16_t i = 1; i <= kept; ++i) {
    const std::uint32_t at = RD.ITEM + i;
    RD.ENTRY[i] = at < RD.REC_END ? WINDOW[at] : 0;
  }
}

std::uint8_t step_item() {
  std::uint8_t k = 1;
  if (RD.FLD_SZ < SKIP_BASE) {
    RD.ITEM = static_cast<std::uint16_t>(std::min<std::uint32_t>(RD.ITEM + 1u + RD.FLD_SZ, RD.REC_END));
  } else {
    k = static_cast<std::uint8_t>(RD.FLD_SZ - SKIP_BASE);
    RD.ITEM = static_cast<std::uint16_t>(std::min<std::uint32_t>(RD.ITEM + 1u, RD.REC_END));
  }
  RD.A_I_FLD = static_cast<std::uint16_t>(RD.A_I_FLD + k);
  RD.FLD_SZ = rec_byte(RD.ITEM);
  return k;
}

void copy_name_slot(std::uint8_t i, std::span<std::uint8_t, NAME_SLOT> to) {
  const std::uint32_t at = name_slot(i);
  for (std::uint8_t k = 0; k < NAME_TAKEN; ++k) to[k] = fw::window_byte(at + k);
  to[NAME_TAKEN] = 0;
}

// ---- Writer ---------------------------------------------------------------------------

void INIT_DB_HDR(std::uint16_t size_word, std::uint8_t n_cat) {
  WR.HDR_BUF.fill(0);
  for (std::uint8_t i = 0; i < MAX_CATS; ++i) {
    WR.HDR_BUF[HDR_COL_WIDTH + i] = DEFAULT_WIDTH;
    WR.HDR_BUF[HDR_COL_ORDER + i] = static_cast<std::uint8_t>(i + 1);
  }
  WR.HDR_BUF[HDR_FORM_COL] = FORM_LEFT;
  WR.HDR_BUF[HDR_FORM_ROW] = FORM_TOP;
  WR.HDR_BUF[HDR_FORM_ORDER] = 1;
  WR.HDR_BUF[HDR_SCREEN_COLS] = 1;
  set_cat_name(0, "Category 1");
  set_n_recs(1);
  put_word(WR.HDR_BUF, HDR_SIZE, size_word);
  WR.HDR_BUF[HDR_N_CAT] = n_cat;
}

void set_cat_name(std::uint8_t i, std::string_view name) {
  if (i >= MAX_CATS) return;
  const std::span<std::uint8_t> slot(WR.HDR_BUF.data() + name_slot(i), NAME_SLOT);
  std::fill(slot.begin(), slot.end(), std::uint8_t{0});
  const std::size_t n = std::min<std::size_t>(name.size(), MAX_NAME);
  std::memcpy(slot.data(), name.data(), n);
  STR_PD(slot.first(MAX_NAME + 1u));
}

void LAYOUT_DB_HDR(std::uint8_t n, std::span<const std::uint8_t> widths) {
  n = std::min({n, MAX_CATS, static_cast<std::uint8_t>(std::min<std::size_t>(widths.size(), MAX_CATS))});
  auto& h = WR.HDR_BUF;
  h[HDR_SCREEN_COLS] = 0;
  unsigned total = 0;
  for (std::uint8_t i = 0; i < n; ++i) {
    h[HDR_COL_WIDTH + i] = static_cast<std::uint8_t>(widths[i] + 1);
    total += widths[i];
    if (total <= SCREEN_WIDTH) ++h[HDR_SCREEN_COLS];
    h[HDR_COL_ORDER + i] = static_cast<std::uint8_t>(i + 1);
  }
  std::uint8_t r = 0;
  for (std::uint8_t i = 0; i < n; ++i) {
    h[HDR_FORM_ORDER + i] = static_cast<std::uint8_t>(r + 1);
    h[HDR_FORM_COL + i] = FORM_LEFT;
    h[HDR_FORM_ROW + i] = static_cast<std::uint8_t>(FORM_TOP + r);
    if (i % 2 == 1 && FORM_ROWS + r <= n) {
      // Beside the previous category in the right-hand column.
      h[HDR_FORM_ORDER + i] = static_cast<std::uint8_t>(FORM_ROWS + r);
      h[HDR_FORM_COL + i] = FORM_RIGHT;
      h[HDR_FORM_ROW + i] = static_cast<std::uint8_t>(FORM_TOP - 1 + r);
    } else {
      ++r;
    }
  }
  h[HDR_N_CAT] = n;
  put_word(h, HDR_SIZE, hdr_size_word(n));
}

void set_n_recs(std::uint16_t n) { put_word(WR.HDR_BUF, HDR_N_RECS, n); }

std::uint16_t laid_out_len() { return hdr_len(std::min(WR.HDR_BUF[HDR_N_CAT], MAX_CATS)); }

void write_db_hdr() { fw::WRITE_BLOCK(fw::OUT_FILE, std::span(WR.HDR_BUF).first(laid_out_len())); }

void begin_rec() {
  WR.REC_FILL = 0;
  ADD_REC_BYTE(0);
  ADD_REC_BYTE(0);
}

void ADD_REC_BYTE(std::uint8_t b) {
  // 30 entries of 76 characters never come near; the guard keeps the buffer.
  if (WR.REC_FILL >= REC_BUF_SIZE) fw::FATAL("Record too long for the record buffer.");
  WR.REC_BUF[WR.REC_FILL++] = b;
}

void end_rec() {
  ADD_REC_BYTE(END_OF_REC);
  put_word(WR.REC_BUF, 0, static_cast<std::uint16_t>(WR.REC_FILL - 2));
  fw::WRITE_BLOCK(fw::OUT_FILE, std::span(WR.REC_BUF).first(WR.REC_FILL));
}

void write_std_values() { fw::WRITE_BLOCK(fw::OUT_FILE, STD_VALUES_REC); }

void write_end_marker() { fw::WRITE_BLOCK(fw::OUT_FILE, END_MARKER); }

void reset_db() {
  fw::clear_storage(RD);
  fw::clear_storage(WR);
}

}  // namespace kelvaro::base::awdb
