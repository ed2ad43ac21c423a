// An XML part of a package as a tree, parsed by expat. Names keep their
// prefixes ("w:p", "text:span"): the writers of DOCX and ODT use the usual
// ones. Text sits in children without a name, so mixed content keeps its
// order. Depth and node count are bounded.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvaro::office {

struct XNode {
  std::string name;  // empty: a text node
  std::vector<std::pair<std::string, std::string>> attrs;
  std::vector<XNode> kids;
  std::string text;

  const std::string* attr(std::string_view n) const {
    for (const auto& [k, v] : attrs)
      if (k == n) return &v;
    return nullptr;
  }
  std::string_view get(std::string_view n) const {
    const std::string* v = attr(n);
    return v ? std::string_view(*v) : std::string_view();
  }
  const XNode* child(std::string_view n) const {
    for (const XNode& k : kids)
      if (k.name == n) return &k;
    return nullptr;
  }
};

inline constexpr unsigned MAX_XML_DEPTH = 256;
inline constexpr std::size_t MAX_XML_NODES = 4u << 20;

bool parse_xml(const std::string& data, XNode& root, std::string& why);

class Zip;
// A package part as a tree. A part that is missing is an empty tree, unless
// `needed`; `why` names the part.
bool load_part(const Zip& z, const std::string& name, XNode& into, std::string& why, bool needed);

}  // namespace kelvaro::office
