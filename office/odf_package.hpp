// An OpenDocument package: the XML streams a libodfgen generator writes,
// zipped with the `mimetype` entry first and stored, and written to the
// converter's output file in one piece once the document is whole.
#pragma once

#include <string>
#include <string_view>

#include <librevenge/librevenge.h>
#include <libodfgen/libodfgen.hxx>

#include "office/odf_xml.hpp"

namespace kelvaro::office {

inline constexpr std::string_view MIME_ODT = "application/vnd.oasis.opendocument.text";
inline constexpr std::string_view MIME_ODS = "application/vnd.oasis.opendocument.spreadsheet";

struct Package {
  XmlText content, styles, meta, settings, manifest;

  template <class Generator>
  void attach(Generator& g) {
    g.addDocumentHandler(&content, ODF_CONTENT_XML);
    g.addDocumentHandler(&styles, ODF_STYLES_XML);
    g.addDocumentHandler(&meta, ODF_META_XML);
    g.addDocumentHandler(&settings, ODF_SETTINGS_XML);
    g.addDocumentHandler(&manifest, ODF_MANIFEST_XML);
  }

  // A settings stream of the writer's own, in place of the generator's.
  std::string settings_override;

  // The zipped package; a stream the generator left empty is left out.
  // Ends the run (FATAL) when the package would be too large for a zip.
  std::string zip(std::string_view mimetype) const;
};

// Writes the bytes to the output file.
void write_output(std::string_view bytes);

// Sets the C library's allocator for what libodfgen asks of it: a few small
// objects made and freed for every element.
void tune_allocator();

// Runs `put` on a fresh generator of the kind given, whose streams are
// zipped into a package and written to the output file; `settings`, when
// not empty, stands for the generator's settings stream.
template <class Generator, class Put>
void write_document(std::string_view mimetype, Put&& put, std::string settings = {},
                    bool protect_sheets = false) {
  tune_allocator();
  Package pkg;
  if (protect_sheets) pkg.content.add_attribute("table:table", "table:protected", "true");
  {
    Generator g;
    pkg.attach(g);
    put(g);
  }
  pkg.settings_override = std::move(settings);
  write_output(pkg.zip(mimetype));
}

// A string property as it stands. librevenge's own insert of a string
// first tries to read it as a number, a length and a truth value, which
// costs more than all the rest of a property.
inline void put_string(librevenge::RVNGPropertyList& p, const char* name, const char* value) {
  p.insert(name, librevenge::RVNGPropertyFactory::newStringProp(value));
}

// Text given to a generator with its runs of spaces kept: libodfgen folds
// them into one, as XML readers would, unless each space after the first
// is a space element.
template <class Interface>
void insert_spaced(Interface& g, const std::string& text) {
  std::size_t from = 0;
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] != ' ' || (k > 0 && text[k - 1] != ' ')) continue;
    if (k > from) g.insertText(librevenge::RVNGString(text.substr(from, k - from).c_str()));
    g.insertSpace();
    from = k + 1;
  }
  // The rest runs to the string's end, and so to its terminating NUL.
  if (from < text.size()) g.insertText(librevenge::RVNGString(text.c_str() + from));
}

// A sheet cell's text: one paragraph of one span. Their styles are defined
// once, for the first cell, and named by id after: the generator would
// otherwise copy, print and look up both property lists for every cell.
class CellText {
 public:
  void put(librevenge::RVNGSpreadsheetInterface& g, const std::string& text) {
    if (!defined_) define(g);
    g.openParagraph(paragraph_);
    g.openSpan(span_);
    insert_spaced(g, text);
    g.closeSpan();
    g.closeParagraph();
  }

 private:
  void define(librevenge::RVNGSpreadsheetInterface& g) {
    paragraph_.insert("librevenge:paragraph-id", 0);
    span_.insert("librevenge:span-id", 0);
    librevenge::RVNGPropertyList paragraph(paragraph_);
    // The parent the generator gives a paragraph in a cell, which a
    // defined style stands in for.
    put_string(paragraph, "style:parent-style-name", "Table_Contents");
    g.defineParagraphStyle(paragraph);
    g.defineCharacterStyle(span_);
    defined_ = true;
  }
  bool defined_ = false;
  librevenge::RVNGPropertyList paragraph_, span_;
};

// AppleWorks text as the screen shows it: seven-bit characters, a control
// character as a blank.
std::string plain(std::string_view raw);

// A number as a property that keeps every digit (the shortest text that
// reads back as the same double): the double's own properties keep eight,
// and a text that looks like a number is read back as one.
librevenge::RVNGProperty* exact(double v);

}  // namespace kelvaro::office
