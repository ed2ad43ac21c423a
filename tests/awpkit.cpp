/*
 * Builds the header and the line and command records as separate strings, which joined in order
 * make a document.
 */
#include "tests/awpkit.hpp"

namespace kelvaro::testkit {

std::string awp_header(std::string_view ruler, int min_margin, int min_version) {
  std::string h(300, '\0');
  h[4] = 0x4F;
  h.replace(5, ruler.size(), ruler);
  h[91] = static_cast<char>(min_margin);
  h[183] = static_cast<char>(min_version);
  return h;
}

std::string awp_line(std::string_view text, bool cr, int indent) {
  const auto n = static_cast<int>(text.size());
  // "abc" with cr and no indent gives 5, 0, 0, 0x83, then the text.
  return bytes({n + 2, 0, indent, n | (cr ? 0x80 : 0)}) + std::string(text);
}

std::string awp_cmd(int code, int param) { return bytes({param, code}); }

}  // namespace kelvaro::testkit
