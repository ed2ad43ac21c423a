// WORDSODT: AppleWorks word-processor file to OpenDocument text (.odt).
//
// Usage (started by the KELVARO host):  wordsodt IN OUT /$seg:off [/D[log]]
//
// The records come through the word-processor reader PLAINOUT and WORDSOUT
// use. They are gathered into paragraphs first (a wrapped line keeps its
// space and runs on into the next; a line that ends its paragraph closes
// it), because the page's geometry must be known before the first
// paragraph is given to the generator; then the document is handed to
// libodfgen as librevenge calls, and the package is written in one piece.
//
// What becomes what:
//   platen width, paper length         page width and height
//   left/right/top/bottom margins      the page's margins, as first set;
//                                      later changes move the paragraphs
//   centred, flush right, justified    paragraph alignment
//   indent (lines after the first)     a hanging indent
//   single/double/triple, lines/inch   line height
//   skip lines, empty lines            empty paragraphs
//   new page                           a page break before the next paragraph
//   ruler stops ('|', and 3.0's '<')   left tab stops; the tab code a tab
//   bold, underline, super, subscript  the same character properties
//   characters per inch                Courier New at 120/cpi points
//   proportional 1 and 2               Times New Roman at 12 and 10 points
//   header and footer                  the page's header and footer
//   page-number, date, time codes      page-number, date and time fields
//   inverse characters                 white on a black background
//   MouseText                          Symbols for Legacy Computing and
//                                      their like; the two Apple logos,
//                                      which Unicode lacks, as the letter
//                                      AppleWorks stores
//   sticky space                       a no-break space
// The new-page-number command is only logged: the page numbers count on.
//
// Damaged input: only the signature is checked; the reader walks what the
// file holds, and a file cut short gives the document up to the cut.
#include "office/wordsodt.hpp"

#include <algorithm>
#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <libodfgen/libodfgen.hxx>
#include <librevenge/librevenge.h>

#include "framework/framework.hpp"
#include "office/mousetext.hpp"
#include "office/odf_package.hpp"
#include "words/awp.hpp"
#include "words/awreader.hpp"

namespace kelvaro::wordsodt {
namespace {

namespace awp = words::awp;
namespace rd = words::reader;
using librevenge::RVNG_INCH;
using librevenge::RVNG_PERCENT;
using librevenge::RVNG_POINT;
using librevenge::RVNGPropertyList;
using librevenge::RVNGPropertyListVector;


enum class Align : std::uint8_t { LEFT, CENTRE, RIGHT, JUSTIFY };
enum class Pitch : std::uint8_t { CPI, P1, P2 };
enum class Piece : std::uint8_t { TEXT, TAB, PAGE_NUMBER, DATE, TIME };
enum class Place : std::uint8_t { BODY, HEADER, FOOTER };

struct Style {
  bool bold = false, underline = false, super = false, sub = false, inverse = false;
  Pitch pitch = Pitch::CPI;
  std::uint8_t cpi = awp::DEF_CPI;
  auto operator<=>(const Style&) const = default;
};

struct Run {
  Piece piece;
  Style style;
  std::string text;
};

struct Layout {
  awp::Across across;
  std::uint8_t paper = awp::DEF_PAPER_LENGTH;
  std::uint8_t top = awp::DEF_TOP_MARGIN;
  std::uint8_t bottom = awp::DEF_BOTTOM_MARGIN;
  std::uint8_t lpi = awp::DEF_LPI;
  std::uint8_t spacing = 1;
  std::uint8_t indent = 0;  // characters
  Align align = Align::LEFT;
  Pitch pitch = Pitch::CPI;
};

struct Para {
  Place place;
  Layout layout;
  bool page_break;
  std::vector<Run> runs;
};

struct State {
  Layout layout;
  Style style;  // the special codes' switches, which run on across lines
  std::vector<Para> paras;
  bool open = false;  // the last paragraph takes the next line
  bool break_pending = false;
  Place place_pending = Place::BODY;
  std::array<bool, awp::RULER_LEN> stops{};
  std::uint8_t min_margin = 0;
  std::uint32_t skipped = 0;  // blank lines the skip commands made so far
};

// Two bytes of a skip command make 255 blank lines: a small hostile file
// could make millions of paragraphs. Past this many (some 160 pages, more
// than AppleWorks holds) further skips are left out.
constexpr std::uint32_t MAX_SKIPPED_LINES = 8192;

std::unique_ptr<State> S;

// ---- MouseText ------------------------------------------------------------------

using office::MOUSETEXT_CHARS;

void append_utf8(std::string& s, char32_t c) {
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// ---- Gathering ---------------------------------------------------------------------

Para& current() {
  if (!S->open) {
    S->paras.push_back(Para{S->place_pending, S->layout, S->break_pending, {}});
    S->break_pending = false;
    S->open = true;
  }
  return S->paras.back();
}

void end_paragraph() {
  if (S->open && S->paras.back().place != Place::BODY) S->place_pending = Place::BODY;
  S->open = false;
}

void empty_paragraph() {
  end_paragraph();
  current();
  end_paragraph();
}

Style text_style() {
  Style st = S->style;
  st.pitch = S->layout.pitch;
  st.cpi = S->layout.across.cpi;
  return st;
}

void add_piece(Para& p, Piece piece, const Style& st, std::string_view text = {}) {
  if (piece == Piece::TEXT && !p.runs.empty() && p.runs.back().piece == Piece::TEXT && p.runs.back().style == st) {
    p.runs.back().text += text;
    return;
  }
  p.runs.push_back(Run{piece, st, std::string(text)});
}

void special(Para& p, std::uint8_t c) {
  Style& st = S->style;
  switch (c) {
    case awp::SC_BOLD_BEGIN: st.bold = true; break;
    case awp::SC_BOLD_END: st.bold = false; break;
    case awp::SC_SUPER_BEGIN: st.super = true; break;
    case awp::SC_SUPER_END: st.super = false; break;
    case awp::SC_SUB_BEGIN: st.sub = true; break;
    case awp::SC_SUB_END: st.sub = false; break;
    case awp::SC_UNDERLINE_BEGIN: st.underline = true; break;
    case awp::SC_UNDERLINE_END: st.underline = false; break;
    case awp::SC_PAGE_NUMBER: add_piece(p, Piece::PAGE_NUMBER, text_style()); break;
    case awp::SC_DATE: add_piece(p, Piece::DATE, text_style()); break;
    case awp::SC_TIME: add_piece(p, Piece::TIME, text_style()); break;
    case awp::SC_TAB: add_piece(p, Piece::TAB, text_style()); break;
    case awp::SC_HARD_SPACE: add_piece(p, Piece::TEXT, text_style(), "\u00A0"); break;
    default: break;  // the tab's fill and codes that print nothing
  }
}

void PUT_TEXT(std::span<const std::uint8_t> text, bool cr) {
  Para& p = current();
  std::string ch;
  for (std::size_t k = 0; k < text.size(); ++k) {
    const std::uint8_t raw = text[k];
    if (raw < awp::FIRST_CHAR) {
      special(p, raw);
      continue;
    }
    Style st = text_style();
    if (raw < 0x80) {
      // A run of plain characters goes in whole.
      std::size_t end = k + 1;
      while (end < text.size() && text[end] >= awp::FIRST_CHAR && text[end] < 0x80) ++end;
      add_piece(p, Piece::TEXT, st,
                std::string_view(reinterpret_cast<const char*>(text.data()) + k, end - k));
      k = end - 1;
      continue;
    }
    ch.clear();
    if (raw >= office::MOUSETEXT_FIRST && raw < office::MOUSETEXT_FIRST + MOUSETEXT_CHARS.size()) {
      const char32_t u = MOUSETEXT_CHARS[raw - office::MOUSETEXT_FIRST];
      append_utf8(ch, u ? u : awp::text_byte(raw));
    } else {
      st.inverse = true;
      ch += static_cast<char>(awp::text_byte(raw));
    }
    add_piece(p, Piece::TEXT, st, ch);
  }
  if (cr) end_paragraph();
}

void DO_CMD(std::uint8_t code, std::uint8_t p) {
  Layout& l = S->layout;
  switch (code) {
    case awp::CMD_CR: empty_paragraph(); break;
    case awp::CMD_PLATEN: l.across.platen = p; break;
    case awp::CMD_LEFT_MARGIN: l.across.left = p; break;
    case awp::CMD_RIGHT_MARGIN: l.across.right = p; break;
    case awp::CMD_CPI:
      l.across.cpi = p;
      l.pitch = Pitch::CPI;
      break;
    case awp::CMD_PROPORTIONAL_1: l.pitch = Pitch::P1; break;
    case awp::CMD_PROPORTIONAL_2: l.pitch = Pitch::P2; break;
    case awp::CMD_INDENT: l.indent = p; break;
    case awp::CMD_JUSTIFIED: l.align = Align::JUSTIFY; break;
    case awp::CMD_UNJUSTIFIED: l.align = Align::LEFT; break;
    case awp::CMD_CENTRED: l.align = Align::CENTRE; break;
    case awp::CMD_RIGHT_ALIGNED: l.align = Align::RIGHT; break;
    case awp::CMD_PAPER_LENGTH: l.paper = p; break;
    case awp::CMD_TOP_MARGIN: l.top = p; break;
    case awp::CMD_BOTTOM_MARGIN: l.bottom = p; break;
    case awp::CMD_LPI: l.lpi = p; break;
    case awp::CMD_SINGLE: l.spacing = 1; break;
    case awp::CMD_DOUBLE: l.spacing = 2; break;
    case awp::CMD_TRIPLE: l.spacing = 3; break;
    case awp::CMD_NEW_PAGE:
      end_paragraph();
      S->break_pending = true;
      break;
    case awp::CMD_HEADER:
      end_paragraph();
      S->place_pending = Place::HEADER;
      break;
    case awp::CMD_FOOTER:
      end_paragraph();
      S->place_pending = Place::FOOTER;
      break;
    case awp::CMD_SKIP_LINES:
      for (std::uint8_t i = 0; i < p; ++i) {
        if (S->skipped == MAX_SKIPPED_LINES) {
          fw::log_fmt("#CSkipped lines past #W left out.", MAX_SKIPPED_LINES);
          ++S->skipped;
        }
        if (S->skipped > MAX_SKIPPED_LINES) break;
        ++S->skipped;
        empty_paragraph();
      }
      break;
    case awp::CMD_PAGE_NUMBER:
    case awp::CMD_PAGE_NUMBER_HI:
      fw::log_fmt("#CNew page number #W not carried over.",
                  code == awp::CMD_PAGE_NUMBER ? p : awp::PAGE_HI_BASE + p);
      break;
    default: break;
  }
}

constexpr rd::Handlers HANDLERS{DO_CMD, PUT_TEXT};

// ---- Writing ---------------------------------------------------------------------------

double inches(unsigned tenths) { return tenths / 10.0; }

// The page as the first paragraph found it, made sound: a page at least an
// inch wide and long, and margins that leave half an inch of it.
struct Page {
  double width, height, left, right, top, bottom;
};

Page page_of(const Layout& l) {
  Page pg{std::max(1.0, inches(l.across.platen)), std::max(1.0, inches(l.paper)), inches(l.across.left),
          inches(l.across.right), inches(l.top), inches(l.bottom)};
  const auto fit = [](double size, double& a, double& b) {
    const double room = size - 0.5;
    if (a + b > room) {
      const double k = room / (a + b);
      a *= k;
      b *= k;
    }
  };
  fit(pg.width, pg.left, pg.right);
  fit(pg.height, pg.top, pg.bottom);
  return pg;
}

double char_width(const Layout& l) { return 1.0 / (l.across.cpi ? l.across.cpi : awp::DEF_CPI); }

// What a paragraph's properties are made of.
struct ParaKey {
  Align align;
  std::uint8_t indent, left, right, platen, cpi, lpi, spacing;
  bool page_break;
  auto operator<=>(const ParaKey&) const = default;
};

ParaKey key_of(const Para& p) {
  const Layout& l = p.layout;
  return {l.align, l.indent, l.across.left, l.across.right, l.across.platen, l.across.cpi, l.lpi, l.spacing, p.page_break};
}

RVNGPropertyList paragraph_props(const Para& p, const Page& pg) {
  using office::put_string;
  const Layout& l = p.layout;
  RVNGPropertyList props;
  static constexpr std::array<const char*, 4> ALIGN{"start", "center", "end", "justify"};
  put_string(props, "fo:text-align", ALIGN[static_cast<std::size_t>(l.align)]);
  const double hang = l.indent * char_width(l);
  const double left = inches(l.across.left) - pg.left + hang;
  const double right_edge = inches(static_cast<std::uint8_t>(l.across.platen - l.across.right));
  // Past the page's margin, as the left one may be: a right margin of 0.
  const double right = (pg.width - pg.right) - right_edge;
  props.insert("fo:margin-left", left, RVNG_INCH);
  props.insert("fo:margin-right", right, RVNG_INCH);
  if (hang > 0) props.insert("fo:text-indent", -hang, RVNG_INCH);
  const double lpi = l.lpi ? l.lpi : awp::DEF_LPI;
  props.insert("fo:line-height", l.spacing * awp::DEF_LPI / lpi, RVNG_PERCENT);
  if (p.page_break) put_string(props, "fo:break-before", "page");
  // Ruler stops, measured from where the paragraph's lines start.
  RVNGPropertyListVector tabs;
  const double first = inches(l.across.left) + hang;
  const std::uint8_t cpi = l.across.cpi ? l.across.cpi : awp::DEF_CPI;
  for (std::size_t i = 0; i < S->stops.size(); ++i) {
    if (!S->stops[i]) continue;
    const double at = (awp::left_column(cpi, S->min_margin) + i) / static_cast<double>(cpi) - first;
    if (at <= 0.01) continue;
    RVNGPropertyList stop;
    put_string(stop, "style:type", "left");
    stop.insert("style:position", at, RVNG_INCH);
    tabs.append(stop);
  }
  if (tabs.count()) props.insert("style:tab-stops", tabs);
  return props;
}

RVNGPropertyList span_props(const Style& st) {
  using office::put_string;
  RVNGPropertyList span;
  if (st.pitch == Pitch::CPI) {
    put_string(span, "style:font-name", "Courier New");
    span.insert("fo:font-size", 120.0 / (st.cpi ? st.cpi : awp::DEF_CPI), RVNG_POINT);
  } else {
    put_string(span, "style:font-name", "Times New Roman");
    span.insert("fo:font-size", st.pitch == Pitch::P1 ? 12.0 : 10.0, RVNG_POINT);
  }
  if (st.bold) put_string(span, "fo:font-weight", "bold");
  if (st.underline) {
    put_string(span, "style:text-underline-type", "single");
    put_string(span, "style:text-underline-style", "solid");
  }
  if (st.super)
    put_string(span, "style:text-position", "super 58%");
  else if (st.sub)
    put_string(span, "style:text-position", "sub 58%");
  if (st.inverse) {
    put_string(span, "fo:background-color", "#000000");
    put_string(span, "fo:color", "#ffffff");
  }
  return span;
}

// The body's paragraph and span styles, each defined once to the generator
// and named by its id after that: libodfgen otherwise copies, prints and
// looks up every property list it is given.
class Styles {
 public:
  const RVNGPropertyList& paragraph(librevenge::RVNGTextInterface& g, const Para& p, const Page& pg) {
    const ParaKey k = key_of(p);
    auto it = para_.find(k);
    if (it == para_.end()) {
      RVNGPropertyList props = paragraph_props(p, pg);
      // The generator's own parent for a body paragraph: a defined style
      // stands for the whole list.
      office::put_string(props, "style:parent-style-name", "Standard");
      it = para_.emplace(k, define(g, props, "librevenge:paragraph-id", para_ids_, para_by_text_, false)).first;
    }
    return para_ids_[it->second];
  }

  const RVNGPropertyList& span(librevenge::RVNGTextInterface& g, const Style& st) {
    auto it = span_.find(st);
    if (it == span_.end())
      it = span_.emplace(st, define(g, span_props(st), "librevenge:span-id", span_ids_, span_by_text_, true)).first;
    return span_ids_[it->second];
  }

 private:
  // The id of these properties; lists that read the same share one.
  static int define(librevenge::RVNGTextInterface& g, RVNGPropertyList props, const char* id_name,
                    std::vector<RVNGPropertyList>& ids, std::map<std::string, int>& by_text, bool span) {
    const auto [at, fresh] = by_text.emplace(props.getPropString().cstr(), static_cast<int>(ids.size()));
    if (!fresh) return at->second;
    props.insert(id_name, at->second);
    if (span) g.defineCharacterStyle(props); else g.defineParagraphStyle(props);
    RVNGPropertyList id;
    id.insert(id_name, at->second);
    ids.push_back(std::move(id));
    return at->second;
  }

  std::map<ParaKey, int> para_;
  std::map<Style, int> span_;
  std::vector<RVNGPropertyList> para_ids_, span_ids_;
  std::map<std::string, int> para_by_text_, span_by_text_;
};

void put_runs(librevenge::RVNGTextInterface& g, const Para& p, Styles* styles) {
  for (const Run& r : p.runs) {
    if (styles) g.openSpan(styles->span(g, r.style)); else g.openSpan(span_props(r.style));
    RVNGPropertyList field;
    switch (r.piece) {
      case Piece::TEXT: office::insert_spaced(g, r.text); break;
      case Piece::TAB: g.insertTab(); break;
      case Piece::PAGE_NUMBER:
        office::put_string(field, "librevenge:field-type", "text:page-number");
        office::put_string(field, "style:num-format", "1");
        g.insertField(field);
        break;
      case Piece::DATE:
        office::put_string(field, "librevenge:field-type", "text:date");
        g.insertField(field);
        break;
      case Piece::TIME:
        office::put_string(field, "librevenge:field-type", "text:time");
        g.insertField(field);
        break;
    }
    g.closeSpan();
  }
}

// A header's or footer's paragraph: its styles live among the page's, so
// they go the generator's own way, by their whole property lists.
void put_paragraph(librevenge::RVNGTextInterface& g, const Para& p, const Page& pg) {
  g.openParagraph(paragraph_props(p, pg));
  put_runs(g, p, nullptr);
  g.closeParagraph();
}

void put_body_paragraph(librevenge::RVNGTextInterface& g, const Para& p, const Page& pg, Styles& styles) {
  g.openParagraph(styles.paragraph(g, p, pg));
  put_runs(g, p, &styles);
  g.closeParagraph();
}

void put_document(librevenge::RVNGTextInterface& g) {
  const auto body = std::find_if(S->paras.begin(), S->paras.end(), [](const Para& p) { return p.place == Place::BODY; });
  const Page pg = page_of(body != S->paras.end() ? body->layout : S->layout);
  g.startDocument(RVNGPropertyList());
  RVNGPropertyList page;
  page.insert("fo:page-width", pg.width, RVNG_INCH);
  page.insert("fo:page-height", pg.height, RVNG_INCH);
  page.insert("fo:margin-left", pg.left, RVNG_INCH);
  page.insert("fo:margin-right", pg.right, RVNG_INCH);
  page.insert("fo:margin-top", pg.top, RVNG_INCH);
  page.insert("fo:margin-bottom", pg.bottom, RVNG_INCH);
  g.openPageSpan(page);
  // The first header and footer serve every page: ODF gives a page style
  // one of each.
  for (const Place place : {Place::HEADER, Place::FOOTER}) {
    const auto hf = std::find_if(S->paras.begin(), S->paras.end(), [place](const Para& p) { return p.place == place; });
    if (hf == S->paras.end()) continue;
    RVNGPropertyList occurrence;
    occurrence.insert("librevenge:occurrence", "all");
    if (place == Place::HEADER) g.openHeader(occurrence); else g.openFooter(occurrence);
    put_paragraph(g, *hf, pg);
    if (place == Place::HEADER) g.closeHeader(); else g.closeFooter();
  }
  std::size_t written = 0;
  Styles styles;
  for (const Para& p : S->paras) {
    if (p.place != Place::BODY) continue;
    put_body_paragraph(g, p, pg, styles);
    ++written;
  }
  if (written == 0) {
    g.openParagraph(RVNGPropertyList());
    g.closeParagraph();
  }
  g.closePageSpan();
  g.endDocument();
  fw::log_fmt("#C#L paragraphs written.", static_cast<std::int64_t>(written));
}

// ---- The program --------------------------------------------------------------------------

void reset() {
  S = std::make_unique<State>();
  rd::reset();
}

void convert() {
  fw::FILL_WINDOW();
  rd::CHK_HDR();
  const std::span<const std::uint8_t> hdr = rd::header();
  S->min_margin = hdr[awp::HDR_MIN_MARGIN];
  for (std::size_t i = 0; i < S->stops.size(); ++i) {
    const std::uint8_t b = hdr[awp::HDR_RULER + i];
    S->stops[i] = b == awp::RULER_STOP || b == awp::RULER_LEFT_STOP;
  }
  rd::SCAN_LINES(HANDLERS);
  end_paragraph();

  office::write_document<OdtGenerator>(office::MIME_ODT, [](OdtGenerator& g) { put_document(g); });
  S.reset();
}

void closing() { fw::WRITE_CLOSING(); }

}  // namespace

const fw::Program PROGRAM{fw::ProgramId::WORDSODT, reset, convert, closing};

}  // namespace kelvaro::wordsodt
