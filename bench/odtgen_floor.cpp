// What libodfgen itself costs for a document the size of office_bench.sh's:
// the fewest librevenge calls that make it (paragraph and span styles
// defined once and named by id, as wordsodt gives them) into an
// OdtGenerator whose streams go to a handler that does nothing, on the
// allocator settings the converters use. No file is read and none written:
// the time is the generator's alone.
//
//   odtgen_floor [PARAGRAPHS]      (6408, the benchmark document's count)
#include <cstdlib>

#include <libodfgen/libodfgen.hxx>
#include <librevenge/librevenge.h>

#include "office/odf_package.hpp"

namespace {

class Nothing final : public OdfDocumentHandler {
 public:
  void startDocument() override {}
  void endDocument() override {}
  void startElement(const char*, const librevenge::RVNGPropertyList&) override {}
  void endElement(const char*) override {}
  void characters(const librevenge::RVNGString&) override {}
};

librevenge::RVNGPropertyList id(const char* name, int value) {
  librevenge::RVNGPropertyList p;
  p.insert(name, value);
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  const long paragraphs = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 6408;
  kelvaro::office::tune_allocator();
  Nothing content, styles;
  {
    OdtGenerator g;
    g.addDocumentHandler(&content, ODF_CONTENT_XML);
    g.addDocumentHandler(&styles, ODF_STYLES_XML);
    g.startDocument(librevenge::RVNGPropertyList());
    g.openPageSpan(librevenge::RVNGPropertyList());
    librevenge::RVNGPropertyList para = id("librevenge:paragraph-id", 0);
    para.insert("style:parent-style-name", librevenge::RVNGPropertyFactory::newStringProp("Standard"));
    g.defineParagraphStyle(para);
    const librevenge::RVNGPropertyList para_id = id("librevenge:paragraph-id", 0);
    librevenge::RVNGPropertyList span_ids[4];
    for (int s = 0; s < 4; ++s) {
      librevenge::RVNGPropertyList span = id("librevenge:span-id", s);
      span.insert("fo:font-size", 10.0 + s, librevenge::RVNG_POINT);
      g.defineCharacterStyle(span);
      span_ids[s] = id("librevenge:span-id", s);
    }
    // As the benchmark document: 9.5 spans a paragraph of 16 characters
    // each, nearly half of them after a kept space.
    const librevenge::RVNGString text("some words here.");
    for (long p = 0; p < paragraphs; ++p) {
      g.openParagraph(para_id);
      for (int k = 0; k < 9 + (p & 1); ++k) {
        g.openSpan(span_ids[k & 3]);
        if (k & 1) g.insertSpace();
        g.insertText(text);
        g.closeSpan();
      }
      g.closeParagraph();
    }
    g.closePageSpan();
    g.endDocument();
  }
  return 0;
}
