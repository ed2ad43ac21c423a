// The AppleWorks word-processor side of DOCIN: a librevenge text interface
// that gathers a document as paragraphs AppleWorks can hold, and the writer
// that hands them to the line builder (words/linebuild.hpp) as records.
//
// Usage: give a Collector to a reader (libwpd, libwps, libmwaw, or our own
// DOCX and ODT readers, which call the same interface); afterwards write(doc)
// inside a conversion run. Nothing is written while a library parses: the
// libraries catch what unwinds through them, so the run's own ending must
// not start in a callback.
//
// What AppleWorks cannot hold is folded or dropped, and each kind is logged
// once per file: characters beyond ASCII fold to their plain form; images,
// shapes, equations and comments are dropped; a table's cells become one
// tab-separated line per row; a footnote or endnote becomes its text in
// brackets where its mark stood; fields other than the page number, date and
// time keep no text; headers and footers past the first of each are dropped.
#pragma once

#include <librevenge/librevenge.h>

#include <cstdint>
#include <string>
#include <vector>

#include "words/awp.hpp"

namespace kelvaro::office {

enum class Align : std::uint8_t { LEFT, CENTRE, RIGHT, JUSTIFY };
enum class Where : std::uint8_t { BODY, HEADER, FOOTER };

// What a conversion left out or changed in form; each logged once.
enum class Drop : std::uint8_t {
  IMAGES, TABLES, NOTES, COMMENTS, FIELDS, EXTRA_HEADERS, SHAPES, CHARACTERS, TOO_LONG,
};
inline constexpr std::size_t DROP_KINDS = 9;

// The text byte standing for a tab while paragraphs are gathered (AppleWorks
// 3.0's own tab code); the writer moves to the next ruler stop for it.
inline constexpr std::uint8_t TAB_MARK = words::awp::SC_TAB;

struct Paragraph {
  Where where = Where::BODY;
  Align align = Align::LEFT;
  double left = 0, right = 0, first = 0;  // inches from the page margins
  std::uint8_t spacing = 1;               // lines: 1, 2 or 3
  std::uint8_t cpi = 0;                   // characters per inch its type says; 0: none said
  bool page_break = false;
  std::vector<double> tabs;  // inches from the paragraph's left margin
  std::string text;          // ASCII, inverse and MouseText bytes, AppleWorks special codes, TAB_MARK
};

struct Page {
  double width = 8.5, height = 11, left = 1, right = 1, top = 1, bottom = 1;  // inches
};

struct Document {
  Page page;
  std::vector<Paragraph> paragraphs;  // headers and footers first, as AppleWorks wants them
  std::vector<Paragraph> body;
  bool dropped[DROP_KINDS] = {};
  std::size_t words = 0;  // counted for the log
};

// The most text a document may gather: far beyond any AppleWorks document,
// short of a memory bound.
inline constexpr std::size_t MAX_TEXT_BYTES = 8u << 20;

class Collector : public librevenge::RVNGTextInterface {
 public:
  Document doc;

  void setDocumentMetaData(const librevenge::RVNGPropertyList&) override {}
  void startDocument(const librevenge::RVNGPropertyList&) override {}
  void endDocument() override;
  void definePageStyle(const librevenge::RVNGPropertyList&) override {}
  void defineEmbeddedFont(const librevenge::RVNGPropertyList&) override {}
  void openPageSpan(const librevenge::RVNGPropertyList& p) override;
  void closePageSpan() override {}
  void openHeader(const librevenge::RVNGPropertyList& p) override { open_margin_text(Where::HEADER, p); }
  void closeHeader() override { close_margin_text(); }
  void openFooter(const librevenge::RVNGPropertyList& p) override { open_margin_text(Where::FOOTER, p); }
  void closeFooter() override { close_margin_text(); }
  void defineParagraphStyle(const librevenge::RVNGPropertyList&) override {}
  void openParagraph(const librevenge::RVNGPropertyList& p) override;
  void closeParagraph() override;
  void defineCharacterStyle(const librevenge::RVNGPropertyList&) override {}
  void openSpan(const librevenge::RVNGPropertyList& p) override;
  void closeSpan() override;
  void openLink(const librevenge::RVNGPropertyList&) override {}
  void closeLink() override {}
  void defineSectionStyle(const librevenge::RVNGPropertyList&) override {}
  void openSection(const librevenge::RVNGPropertyList&) override {}
  void closeSection() override {}
  void insertTab() override;
  void insertSpace() override { text(" "); }
  void insertText(const librevenge::RVNGString& t) override { text(t.cstr()); }
  void insertLineBreak() override;
  void insertField(const librevenge::RVNGPropertyList& p) override;
  void openOrderedListLevel(const librevenge::RVNGPropertyList&) override;
  void openUnorderedListLevel(const librevenge::RVNGPropertyList&) override;
  void closeOrderedListLevel() override;
  void closeUnorderedListLevel() override;
  void openListElement(const librevenge::RVNGPropertyList& p) override;
  void closeListElement() override { closeParagraph(); }
  void openFootnote(const librevenge::RVNGPropertyList&) override { open_note(); }
  void closeFootnote() override { close_note(); }
  void openEndnote(const librevenge::RVNGPropertyList&) override { open_note(); }
  void closeEndnote() override { close_note(); }
  void openComment(const librevenge::RVNGPropertyList&) override;
  void closeComment() override;
  void openTextBox(const librevenge::RVNGPropertyList&) override { ++inline_depth_; }
  void closeTextBox() override { if (inline_depth_ > 0) --inline_depth_; }
  void openTable(const librevenge::RVNGPropertyList&) override;
  void openTableRow(const librevenge::RVNGPropertyList&) override;
  void closeTableRow() override;
  void openTableCell(const librevenge::RVNGPropertyList&) override;
  void closeTableCell() override {}
  void insertCoveredTableCell(const librevenge::RVNGPropertyList&) override;
  void closeTable() override;
  void openFrame(const librevenge::RVNGPropertyList&) override {}
  void closeFrame() override {}
  void insertBinaryObject(const librevenge::RVNGPropertyList&) override { drop(Drop::IMAGES); }
  void insertEquation(const librevenge::RVNGPropertyList&) override { drop(Drop::SHAPES); }
  void openGroup(const librevenge::RVNGPropertyList&) override {}
  void closeGroup() override {}
  void defineGraphicStyle(const librevenge::RVNGPropertyList&) override {}
  void drawRectangle(const librevenge::RVNGPropertyList&) override { drop(Drop::SHAPES); }
  void drawEllipse(const librevenge::RVNGPropertyList&) override { drop(Drop::SHAPES); }
  void drawPolygon(const librevenge::RVNGPropertyList&) override { drop(Drop::SHAPES); }
  void drawPolyline(const librevenge::RVNGPropertyList&) override { drop(Drop::SHAPES); }
  void drawPath(const librevenge::RVNGPropertyList&) override { drop(Drop::SHAPES); }
  void drawConnector(const librevenge::RVNGPropertyList&) override { drop(Drop::SHAPES); }

  // Gathered text, for readers that carry their own characters (UTF-8).
  void text(const char* utf8);
  void drop(Drop d) { doc.dropped[static_cast<std::size_t>(d)] = true; }

 private:
  struct Style {
    bool bold = false, underline = false, super = false, sub = false;
    bool inverse = false;  // white on black: AppleWorks's inverse characters
  };
  void open_margin_text(Where w, const librevenge::RVNGPropertyList& p);
  void close_margin_text();
  void open_note();
  void close_note();
  void start(const librevenge::RVNGPropertyList& p);
  void finish();
  Paragraph* current();
  void put(std::uint8_t b);
  void sync_style();
  void close_styles();

  Where where_ = Where::BODY;
  bool in_para_ = false;
  bool margin_skipped_ = false;  // a header or footer past the first, dropped
  unsigned margin_paras_ = 0;
  bool had_header_ = false, had_footer_ = false;
  bool page_break_pending_ = false;
  unsigned inline_depth_ = 0;  // notes, table cells, text boxes: their paragraphs run on
  unsigned paras_in_inline_ = 0;
  std::size_t note_start_ = 0;  // where the open note's text begins
  unsigned comment_depth_ = 0;
  unsigned table_depth_ = 0;
  bool first_cell_ = true;
  std::vector<Style> spans_;
  Style shown_;  // what the codes written so far in the paragraph turn on
  std::vector<int> list_counters_;  // -1 for an unordered level
  Paragraph para_;
  std::size_t total_ = 0;
  bool page_seen_ = false;
  bool legacy_symbols_ = false;  // a character of Symbols for Legacy Computing was met
};

// The document as AppleWorks records, written to the run's output.
void write(const Document& doc);

// Logs each kind of loss the document had, once.
void log_drops(const Document& doc);

}  // namespace kelvaro::office
