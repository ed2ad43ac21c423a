// The XML that libodfgen hands back, written out as text. libodfgen has no
// serializer of its own: it calls these five callbacks per stream.
//
// Escaping: character data arrives as the document's own text and is escaped
// whole. Attribute values arrive escaped by libodfgen for some properties
// (font names, fields, formulas) and raw for others, so there `&` is kept
// where it already starts an entity and escaped everywhere else; `<`, `>`
// and `"` are always escaped. Characters XML 1.0 cannot hold (controls
// other than tab, CR and LF) never reach the output.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <libodfgen/libodfgen.hxx>

namespace kelvaro::office {

class XmlText final : public OdfDocumentHandler {
 public:
  void startDocument() override;
  void endDocument() override;
  void startElement(const char* name, const librevenge::RVNGPropertyList& attributes) override;
  void endElement(const char* name) override;
  void characters(const librevenge::RVNGString& text) override;

  const std::string& text() const { return out_; }

  // An attribute given to every element of that name, for what the
  // generator does not write (a sheet's protection).
  void add_attribute(std::string element, std::string name, std::string value) {
    extra_.push_back({std::move(element), std::move(name), std::move(value)});
  }

 private:
  struct Extra {
    std::string element, name, value;
  };
  std::vector<Extra> extra_;
  void close_start();
  std::string out_;
  bool in_start_ = false;  // a start tag waits for its '>' or '/>'
};

// Appends `s` escaped as character data, or as an attribute value.
void append_text(std::string& out, std::string_view s);
void append_attribute(std::string& out, std::string_view s);

}  // namespace kelvaro::office
