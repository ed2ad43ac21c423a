// Parsing a package part with expat into a tree (see xml.hpp).
#include "office/into/xml.hpp"

#include <expat.h>

#include "office/into/zip.hpp"

namespace kelvaro::office {
namespace {

struct Build {
  XML_Parser parser;
  std::vector<XNode*> path;
  std::size_t nodes = 0;
  bool too_big = false;
};

void stop(Build& b) {
  b.too_big = true;
  XML_StopParser(b.parser, XML_FALSE);
}

void on_start(void* data, const XML_Char* name, const XML_Char** atts) {
  auto& b = *static_cast<Build*>(data);
  if (b.path.size() >= MAX_XML_DEPTH || ++b.nodes > MAX_XML_NODES) return stop(b);
  XNode& parent = *b.path.back();
  XNode& n = parent.kids.emplace_back();
  n.name = name;
  for (std::size_t i = 0; atts[i] && atts[i + 1]; i += 2) n.attrs.emplace_back(atts[i], atts[i + 1]);
  b.path.push_back(&n);
}

void on_end(void* data, const XML_Char*) {
  auto& b = *static_cast<Build*>(data);
  if (b.path.size() > 1) b.path.pop_back();
}

void on_text(void* data, const XML_Char* s, int len) {
  auto& b = *static_cast<Build*>(data);
  XNode& parent = *b.path.back();
  if (!parent.kids.empty() && parent.kids.back().name.empty()) {
    parent.kids.back().text.append(s, static_cast<std::size_t>(len));
    return;
  }
  if (++b.nodes > MAX_XML_NODES) return stop(b);
  parent.kids.emplace_back().text.assign(s, static_cast<std::size_t>(len));
}

}  // namespace

bool parse_xml(const std::string& data, XNode& root, std::string& why) {
  root = XNode{};
  Build b;
  b.parser = XML_ParserCreate(nullptr);
  if (!b.parser) {
    why = "expat could not start";
    return false;
  }
  b.path.push_back(&root);
  XML_SetUserData(b.parser, &b);
  XML_SetElementHandler(b.parser, on_start, on_end);
  XML_SetCharacterDataHandler(b.parser, on_text);
  const bool ok = XML_Parse(b.parser, data.data(), static_cast<int>(data.size()), XML_TRUE) == XML_STATUS_OK;
  if (!ok) {
    why = b.too_big ? std::string("the XML nests too deep or holds too much")
                    : std::string("XML error at line ") + std::to_string(XML_GetCurrentLineNumber(b.parser)) + ": " +
                          XML_ErrorString(XML_GetErrorCode(b.parser));
  }
  XML_ParserFree(b.parser);
  return ok;
}

bool load_part(const Zip& z, const std::string& name, XNode& into, std::string& why, bool needed) {
  std::string data;
  if (!z.find(name)) {
    if (needed) why = "the package lacks " + name;
    return !needed;
  }
  if (!z.extract(name, data, why)) return false;
  if (!parse_xml(data, into, why)) {
    why = name + ": " + why;
    return false;
  }
  return true;
}

}  // namespace kelvaro::office
