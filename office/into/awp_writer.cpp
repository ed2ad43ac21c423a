// The gathering of a document and its writing as AppleWorks records (see
// awp_writer.hpp).
#include "office/into/awp_writer.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "framework/ascii.hpp"
#include "framework/framework.hpp"
#include "office/into/units.hpp"
#include "office/mousetext.hpp"
#include "office/into/utf8.hpp"
#include "words/awp.hpp"
#include "words/linebuild.hpp"

namespace kelvaro::office {
namespace {

namespace awp = words::awp;
using words::LAYOUT;
using words::LINES;
using librevenge::RVNGPropertyList;

std::string str(const RVNGPropertyList& p, const char* key) {
  const librevenge::RVNGProperty* v = p[key];
  return v ? std::string(v->getStr().cstr()) : std::string();
}

bool starts(const std::string& s, const char* with) { return s.rfind(with, 0) == 0; }

// The tab stops of a paragraph: libodfgen's key, and the one its header names.
void read_tabs(const RVNGPropertyList& p, std::vector<double>& tabs) {
  const librevenge::RVNGPropertyListVector* v = p.child("style:tab-stops");
  if (!v) v = p.child("librevenge:tab-stops");
  if (!v) return;
  for (unsigned long i = 0; i < v->count() && tabs.size() < 64; ++i) {
    if (const librevenge::RVNGProperty* pos = (*v)[i]["style:position"]) {
      const double at = inches(*pos);
      if (at >= 0 && at < 20) tabs.push_back(at);
    }
  }
}

// A character shown white on black: 40..5F as 80..9F, the rest with bit 7 set.
constexpr std::uint8_t inverse_byte(std::uint8_t c) {
  return c >= 0x40 && c < 0x60 ? static_cast<std::uint8_t>(c + awp::INVERSE_CAPS_SHIFT) : static_cast<std::uint8_t>(c | 0x80);
}
static_assert(awp::text_byte(inverse_byte('A')) == 'A' && awp::text_byte(inverse_byte('a')) == 'a' &&
              awp::text_byte(inverse_byte('1')) == '1');

// The pitches AppleWorks's characters-per-inch command takes.
constexpr std::uint8_t MIN_CPI = 4, MAX_CPI = 24;

// A fixed pitch: Courier at s points sets 120/s characters to the inch (12
// points is the usual 10), within what AppleWorks offers; 0 for any other type.
std::uint8_t cpi_of(const RVNGPropertyList& p) {
  const librevenge::RVNGProperty* size = p["fo:font-size"];
  if (!size || str(p, "style:font-name").find("Courier") == std::string::npos) return 0;
  const double pt = inches(*size) * 72;
  if (!(pt > 0)) return 0;
  return static_cast<std::uint8_t>(std::clamp(std::round(120 / pt), double(MIN_CPI), double(MAX_CPI)));
}

}  // namespace

// ---- Gathering ----------------------------------------------------------------

Paragraph* Collector::current() { return in_para_ ? &para_ : nullptr; }

void Collector::openPageSpan(const RVNGPropertyList& p) {
  if (page_seen_) return;  // AppleWorks keeps one page layout: the first
  page_seen_ = true;
  const auto take = [&](const char* key, double& to, double lo, double hi) {
    if (const librevenge::RVNGProperty* v = p[key]) {
      const double d = inches(*v);
      if (std::isfinite(d) && d >= lo && d <= hi) to = d;
    }
  };
  take("fo:page-width", doc.page.width, 1, 25);
  take("fo:page-height", doc.page.height, 1, 25);
  take("fo:margin-left", doc.page.left, 0, 12);
  take("fo:margin-right", doc.page.right, 0, 12);
  take("fo:margin-top", doc.page.top, 0, 12);
  take("fo:margin-bottom", doc.page.bottom, 0, 12);
}

void Collector::open_margin_text(Where w, const RVNGPropertyList&) {
  bool& had = w == Where::HEADER ? had_header_ : had_footer_;
  if (in_para_) finish();
  where_ = w;
  margin_skipped_ = had;
  margin_paras_ = 0;
  if (had) drop(Drop::EXTRA_HEADERS);
  had = true;
}

void Collector::close_margin_text() {
  if (in_para_) finish();
  where_ = Where::BODY;
  margin_skipped_ = false;
}

void Collector::start(const RVNGPropertyList& p) {
  para_ = Paragraph{};
  para_.where = where_;
  const std::string a = str(p, "fo:text-align");
  if (a == "center") para_.align = Align::CENTRE;
  else if (a == "end" || a == "right") para_.align = Align::RIGHT;
  else if (a == "justify") para_.align = Align::JUSTIFY;
  const auto take = [&](const char* key, double& to) {
    if (const librevenge::RVNGProperty* v = p[key]) {
      const double d = inches(*v);
      if (std::isfinite(d) && std::fabs(d) < 20) to = d;
    }
  };
  take("fo:margin-left", para_.left);
  take("fo:margin-right", para_.right);
  take("fo:text-indent", para_.first);
  if (const librevenge::RVNGProperty* lh = p["fo:line-height"]; lh && lh->getUnit() == librevenge::RVNG_PERCENT) {
    const double f = lh->getDouble();
    para_.spacing = f >= 2.5 ? 3 : f >= 1.75 ? 2 : 1;
  }
  if (str(p, "fo:break-before") == "page" || page_break_pending_) para_.page_break = true;
  page_break_pending_ = false;
  read_tabs(p, para_.tabs);
  shown_ = Style{};
  in_para_ = true;
}

void Collector::finish() {
  close_styles();
  in_para_ = false;
  if (margin_skipped_) return;
  if (where_ == Where::BODY) {
    doc.body.push_back(std::move(para_));
  } else if (margin_paras_++ > 0 && !doc.paragraphs.empty()) {
    // AppleWorks's header or footer is one paragraph: the later ones run on.
    doc.paragraphs.back().text += ' ' + para_.text;
  } else {
    doc.paragraphs.push_back(std::move(para_));
  }
}

void Collector::openParagraph(const RVNGPropertyList& p) {
  if (comment_depth_ > 0) return;
  if (inline_depth_ > 0 && in_para_) {
    // A note's or a cell's second paragraph runs on after a space.
    if (paras_in_inline_++ > 0) put(' ');
    return;
  }
  if (in_para_) finish();
  start(p);
}

void Collector::closeParagraph() {
  if (comment_depth_ > 0 || inline_depth_ > 0) return;
  if (in_para_) finish();
}

void Collector::put(std::uint8_t b) {
  if (total_ >= MAX_TEXT_BYTES) {
    drop(Drop::TOO_LONG);
    return;
  }
  if (!in_para_) start(RVNGPropertyList());
  para_.text.push_back(static_cast<char>(b));
  ++total_;
}

void Collector::sync_style() {
  const Style want = spans_.empty() ? Style{} : spans_.back();
  const auto flip = [&](bool& have, bool need, std::uint8_t on, std::uint8_t off) {
    if (have == need) return;
    put(need ? on : off);
    have = need;
  };
  flip(shown_.bold, want.bold, awp::SC_BOLD_BEGIN, awp::SC_BOLD_END);
  flip(shown_.underline, want.underline, awp::SC_UNDERLINE_BEGIN, awp::SC_UNDERLINE_END);
  flip(shown_.super, want.super, awp::SC_SUPER_BEGIN, awp::SC_SUPER_END);
  flip(shown_.sub, want.sub, awp::SC_SUB_BEGIN, awp::SC_SUB_END);
}

void Collector::close_styles() {
  if (!in_para_) return;
  const std::vector<Style> keep = std::move(spans_);
  spans_.clear();
  sync_style();
  spans_ = keep;
}

void Collector::openSpan(const RVNGPropertyList& p) {
  Style s = spans_.empty() ? Style{} : spans_.back();
  if (p["fo:font-weight"]) s.bold = str(p, "fo:font-weight") == "bold" || std::atoi(str(p, "fo:font-weight").c_str()) >= 600;
  const std::string ut = str(p, "style:text-underline-type"), us = str(p, "style:text-underline-style");
  if (!ut.empty() || !us.empty()) s.underline = (ut.empty() || ut != "none") && (us.empty() || us != "none");
  if (p["fo:background-color"]) s.inverse = str(p, "fo:background-color") == "#000000";
  if (p["style:text-position"]) {
    const std::string tp = str(p, "style:text-position");
    s.super = starts(tp, "super") || (!tp.empty() && tp[0] != '-' && std::atof(tp.c_str()) > 0);
    s.sub = starts(tp, "sub") || (!tp.empty() && tp[0] == '-');
  }
  if (in_para_ && para_.cpi == 0)
    if (const std::uint8_t cpi = cpi_of(p)) para_.cpi = cpi;
  if (spans_.size() < 256) spans_.push_back(s);
}

void Collector::closeSpan() {
  if (!spans_.empty()) spans_.pop_back();
}

void Collector::text(const char* utf8) {
  if (comment_depth_ > 0) return;
  for (const char* c = utf8; *c;) {
    const std::uint32_t code = next_utf8(c);
    char out = 0;
    if (code == '\t') {
      insertTab();
      continue;
    }
    if (code == '\n' || code == '\r') {
      insertLineBreak();
      continue;
    }
    if (code < 0x20 || code == 0x7F) continue;
    if (const std::uint8_t m = mousetext_byte(code)) {
      legacy_symbols_ |= code >= 0x1FB00 && code < 0x1FC00;
      sync_style();
      put(m);
      continue;
    }
    if (code < 0x80) {
      out = static_cast<char>(!spans_.empty() && spans_.back().inverse ? inverse_byte(static_cast<std::uint8_t>(code)) : code);
    } else if (code == 0x0313 || code == 0x2019 || code == 0x2018) {
      out = '\'';  // libwpd's apostrophe arrives as a combining comma
    } else if (code >= 0x0300 && code < 0x0370) {
      continue;  // other combining marks add nothing to the letter before
    } else {
      out = fw::ascii::fold_code(code);
      if (out == 0) continue;
      drop(Drop::CHARACTERS);
    }
    sync_style();
    put(static_cast<std::uint8_t>(out));
  }
}

void Collector::insertTab() {
  if (comment_depth_ > 0) return;
  sync_style();
  put(TAB_MARK);
}

void Collector::insertLineBreak() {
  if (comment_depth_ > 0) return;
  if (inline_depth_ > 0) {
    put(' ');
    return;
  }
  // AppleWorks breaks a line only at a paragraph's end: the rest of the
  // paragraph becomes one of its own, in the same layout.
  if (!in_para_) start(RVNGPropertyList());
  Paragraph next = para_;
  next.text.clear();
  next.page_break = false;
  const std::vector<Style> keep = spans_;
  finish();
  para_ = std::move(next);
  in_para_ = true;
  shown_ = Style{};
  spans_ = keep;
}

void Collector::insertField(const RVNGPropertyList& p) {
  const std::string type = str(p, "librevenge:field-type");
  const std::uint8_t code = type == "text:page-number" ? awp::SC_PAGE_NUMBER
                            : type == "text:date"      ? awp::SC_DATE
                            : type == "text:time"      ? awp::SC_TIME
                                                       : 0;
  if (code != 0) {
    sync_style();
    put(code);
    return;
  }
  drop(Drop::FIELDS);
}

void Collector::openOrderedListLevel(const RVNGPropertyList&) {
  if (list_counters_.size() < 64) list_counters_.push_back(0);
}
void Collector::openUnorderedListLevel(const RVNGPropertyList&) {
  if (list_counters_.size() < 64) list_counters_.push_back(-1);
}
void Collector::closeOrderedListLevel() {
  if (!list_counters_.empty()) list_counters_.pop_back();
}
void Collector::closeUnorderedListLevel() { closeOrderedListLevel(); }

void Collector::openListElement(const RVNGPropertyList& p) {
  openParagraph(p);
  if (comment_depth_ > 0 || list_counters_.empty()) return;
  int& n = list_counters_.back();
  if (n < 0) {
    text("* ");
  } else {
    text((std::to_string(++n) + ". ").c_str());
  }
}

void Collector::open_note() {
  drop(Drop::NOTES);
  if (comment_depth_ > 0) return;
  if (!in_para_) start(RVNGPropertyList());
  if (++inline_depth_ == 1) paras_in_inline_ = 0;
  // The note's text stands plain, whatever style its mark had.
  spans_.push_back(Style{});
  text(" [");
  note_start_ = para_.text.size();
}

void Collector::close_note() {
  if (comment_depth_ > 0 || inline_depth_ == 0) return;
  // The note's own mark and the gap after it (DOCX and ODT put a tab or
  // blank there) stand for nothing in brackets.
  std::size_t blank = note_start_;
  while (blank < para_.text.size() &&
         (para_.text[blank] == ' ' || static_cast<std::uint8_t>(para_.text[blank]) == TAB_MARK))
    ++blank;
  if (note_start_ <= para_.text.size()) para_.text.erase(note_start_, blank - note_start_);
  text("]");
  if (!spans_.empty()) spans_.pop_back();
  --inline_depth_;
}

void Collector::openComment(const RVNGPropertyList&) {
  drop(Drop::COMMENTS);
  ++comment_depth_;
}
void Collector::closeComment() {
  if (comment_depth_ > 0) --comment_depth_;
}

void Collector::openTable(const RVNGPropertyList&) {
  drop(Drop::TABLES);
  if (in_para_ && inline_depth_ == 0) finish();
  ++table_depth_;
}

void Collector::openTableRow(const RVNGPropertyList&) {
  if (table_depth_ > 1) return;  // a nested table's rows run on in its cell
  if (in_para_ && inline_depth_ == 0) finish();
  first_cell_ = true;
}

void Collector::openTableCell(const RVNGPropertyList&) {
  if (table_depth_ > 1) {
    put(' ');
    return;
  }
  if (inline_depth_ == 0) start(RVNGPropertyList());
  if (!first_cell_) insertTab();
  first_cell_ = false;
  ++inline_depth_;
  paras_in_inline_ = 0;
}

void Collector::insertCoveredTableCell(const RVNGPropertyList&) {}

void Collector::closeTableRow() {
  if (table_depth_ > 1) return;
  if (inline_depth_ > 0) inline_depth_ = 0;
  if (in_para_) finish();
}

void Collector::closeTable() {
  if (table_depth_ > 0) --table_depth_;
  if (table_depth_ == 0) {
    inline_depth_ = 0;
    if (in_para_) finish();
  }
}

void Collector::endDocument() {
  inline_depth_ = 0;
  comment_depth_ = 0;
  if (in_para_) finish();
  // Symbols for Legacy Computing are MouseText's own: a document holding
  // them keeps MouseText. Elsewhere the arrows, bars and marks MouseText
  // shares with everyday text fold to their plain forms.
  if (legacy_symbols_) return;
  for (std::vector<Paragraph>* list : {&doc.paragraphs, &doc.body})
    for (Paragraph& p : *list) {
      std::string kept;
      for (const char ch : p.text) {
        const auto b = static_cast<std::uint8_t>(ch);
        if (b < MOUSETEXT_FIRST || b >= MOUSETEXT_FIRST + MOUSETEXT_CHARS.size()) {
          kept += ch;
          continue;
        }
        drop(Drop::CHARACTERS);
        if (const char folded = fw::ascii::fold_code(MOUSETEXT_CHARS[b - MOUSETEXT_FIRST])) kept += folded;
      }
      p.text = std::move(kept);
    }
}

// ---- Writing ------------------------------------------------------------------

namespace {

// Tenths of an inch, held in a byte.
std::uint8_t tenths(double inch) {
  const double t = std::round(inch * awp::TENTHS);
  return static_cast<std::uint8_t>(std::clamp(t, 0.0, 255.0));
}

struct Shown {
  Align align = Align::LEFT;
  std::uint8_t spacing = 1;
};

std::uint8_t left_of(const Document& d, const Paragraph& p) {
  return tenths(d.page.left + p.left + std::min(p.first, 0.0));
}

std::uint8_t right_of(const Document& d, const Paragraph& p) {
  return tenths(std::max(0.0, d.page.right + p.right));
}

void set_ruler(const Document& d) {
  std::fill_n(LINES.RULER.begin(), words::RULER_SIZE - 1, awp::RULER_NO_STOP);
  LINES.RULER[words::RULER_SIZE - 1] = 0;
  bool any = false;
  // A stop is a character column at the pitch of its paragraph, counted on
  // the ruler from the leftmost margin's column at that pitch.
  std::uint8_t cpi = LAYOUT.CPI;
  for (const Paragraph& p : d.body) {
    if (p.cpi != 0) cpi = p.cpi;
    for (double t : p.tabs) {
      const double col = std::round((d.page.left + p.left + t) * cpi) - awp::left_column(cpi, LAYOUT.MIN_MARGIN) +
                         LAYOUT.MIN_MARGIN;
      if (col > 0 && col < words::RULER_SIZE - 1) {
        LINES.RULER[static_cast<std::size_t>(col)] = awp::RULER_STOP;
        any = true;
      }
    }
  }
  // Without stops of its own a document keeps the usual half inch.
  if (!any)
    for (std::uint16_t i = 0; i < words::RULER_SIZE - 1; ++i)
      if (i % 5 == 0) LINES.RULER[i] = awp::RULER_STOP;
}

void put_paragraph(const Document& d, const Paragraph& p, Shown& shown) {
  if (p.page_break && p.where == Where::BODY) words::PUT_COMMAND(awp::CMD_NEW_PAGE, 0);
  if (p.where != Where::BODY) words::PUT_COMMAND(p.where == Where::HEADER ? awp::CMD_HEADER : awp::CMD_FOOTER, 0);
  if (const std::uint8_t l = left_of(d, p); l != LAYOUT.LEFT_MARGIN) {
    LAYOUT.LEFT_MARGIN = l;
    words::PUT_COMMAND(awp::CMD_LEFT_MARGIN, l);
  }
  if (const std::uint8_t r = right_of(d, p); r != LAYOUT.RIGHT_MARGIN) {
    LAYOUT.RIGHT_MARGIN = r;
    words::PUT_COMMAND(awp::CMD_RIGHT_MARGIN, r);
  }
  if (p.cpi != 0 && p.cpi != LAYOUT.CPI) {
    LAYOUT.CPI = p.cpi;
    words::PUT_COMMAND(awp::CMD_CPI, p.cpi);
  }
  if (p.align != shown.align) {
    static constexpr std::uint8_t CMDS[] = {awp::CMD_UNJUSTIFIED, awp::CMD_CENTRED, awp::CMD_RIGHT_ALIGNED,
                                            awp::CMD_JUSTIFIED};
    words::PUT_COMMAND(CMDS[static_cast<std::size_t>(p.align)], 0);
    shown.align = p.align;
  }
  LAYOUT.CENTRING = p.align == Align::CENTRE;
  if (p.spacing != shown.spacing) {
    words::PUT_COMMAND(p.spacing == 3 ? awp::CMD_TRIPLE : p.spacing == 2 ? awp::CMD_DOUBLE : awp::CMD_SINGLE, 0);
    shown.spacing = p.spacing;
  }
  LINES.WP_COL = LAYOUT.LEFT_MARGIN;
  words::restart_line();
  // A hanging paragraph: its later lines start further in, as AppleWorks's
  // indent says; a first line further in gets blanks.
  if (p.first < 0) LAYOUT.PENDING_INDENT = static_cast<std::uint8_t>(std::min(60.0, std::round(-p.first * LAYOUT.CPI)));
  const auto one = [](std::uint8_t b) {
    if (LINES.SCREEN_COL < awp::WRAP_COLUMN) words::ADD_CHAR(b);
    else words::WRAP_LINE(b);
    ++LINES.WP_COL;
  };
  if (p.first > 0)
    for (int i = 0, n = static_cast<int>(std::min(40.0, std::round(p.first * LAYOUT.CPI))); i < n; ++i) one(' ');
  for (const char ch : p.text) {
    const auto b = static_cast<std::uint8_t>(ch);
    if (b == TAB_MARK) words::TAB_TO_STOP();
    else if (awp::is_style_mark(b) || b == awp::SC_PAGE_NUMBER || b == awp::SC_DATE || b == awp::SC_TIME) words::ADD_CHAR(b);
    else one(b);
  }
  LINES.WRAP_COUNT = 0;
  words::end_paragraph();
  LAYOUT.PENDING_INDENT = 0;
  LAYOUT.INDENT = 0;
  words::restart_line();
}

}  // namespace

void write(const Document& d) {
  fw::clear_storage(LAYOUT);
  words::reset_lines();
  // The ruler counts in the pitch the body starts at.
  const auto pitched = std::find_if(d.body.begin(), d.body.end(), [](const Paragraph& p) { return p.cpi != 0; });
  LAYOUT.CPI = pitched != d.body.end() ? pitched->cpi : awp::DEF_CPI;
  LAYOUT.PLATEN = tenths(d.page.width);
  LAYOUT.LEFT_MARGIN = tenths(d.page.left);
  LAYOUT.RIGHT_MARGIN = tenths(d.page.right);
  std::uint8_t min = LAYOUT.LEFT_MARGIN;
  for (const Paragraph& p : d.body) min = std::min(min, left_of(d, p));
  for (const Paragraph& p : d.paragraphs) min = std::min(min, left_of(d, p));
  LAYOUT.MIN_MARGIN = min;
  set_ruler(d);
  words::NEW_LINE();
  // Flush-right lines are a 3.0 command: earlier versions must not take the file.
  const auto right = [](const Paragraph& p) { return p.align == Align::RIGHT; };
  const bool v3 = std::any_of(d.body.begin(), d.body.end(), right) ||
                  std::any_of(d.paragraphs.begin(), d.paragraphs.end(), right);
  words::WRITE_HEADER(v3 ? awp::V3_MIN_VERSION : 0);
  words::PUT_COMMAND(awp::CMD_PLATEN, LAYOUT.PLATEN);
  words::PUT_COMMAND(awp::CMD_LEFT_MARGIN, LAYOUT.LEFT_MARGIN);
  words::PUT_COMMAND(awp::CMD_RIGHT_MARGIN, LAYOUT.RIGHT_MARGIN);
  words::PUT_COMMAND(awp::CMD_PAPER_LENGTH, tenths(d.page.height));
  words::PUT_COMMAND(awp::CMD_TOP_MARGIN, tenths(d.page.top));
  words::PUT_COMMAND(awp::CMD_BOTTOM_MARGIN, tenths(d.page.bottom));
  if (LAYOUT.CPI != awp::DEF_CPI) words::PUT_COMMAND(awp::CMD_CPI, LAYOUT.CPI);
  Shown shown;
  for (const Paragraph& p : d.paragraphs) put_paragraph(d, p, shown);
  for (const Paragraph& p : d.body) put_paragraph(d, p, shown);
  words::PUT_COMMAND(awp::CMD_END, 0xFF);
}

void log_drops(const Document& d) {
  static constexpr const char* WHAT[DROP_KINDS] = {
      "Images dropped.",
      "Tables written as one tab-separated line per row.",
      "Footnotes and endnotes written as bracketed text where their marks stood.",
      "Comments dropped.",
      "Fields other than the page number, date and time dropped.",
      "Headers and footers past the first of each dropped.",
      "Shapes and equations dropped.",
      "Characters beyond ASCII written in their plain form.",
      "Text past the most one document may hold dropped.",
  };
  for (std::size_t k = 0; k < DROP_KINDS; ++k)
    if (d.dropped[k]) fw::log_fmt("#C  #S", WHAT[k]);
}

}  // namespace kelvaro::office
