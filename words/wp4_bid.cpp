#include "words/wp4_bid.hpp"

#include "words/wpcodes.hpp"

namespace kelvaro::words::wp {
namespace {

constexpr std::size_t VARIABLE_MAX = 4096;  // longest variable command looked for

}  // namespace

namespace bid_ = fw::bid;
using bid_::Bytes;

bool bid(Bytes h, std::uint64_t size) {
  std::size_t pos = 0, codes = 0, lf = 0, crlf = 0;
  while (pos < h.size()) {
    const std::uint8_t b = h[pos];
    switch (byte_class(b)) {
      case Class::CONTROL: {
        const bool known = b == PAGE_NUMBER_CHAR || b == TAB || b == HARD_RETURN ||
                           b == SOFT_PAGE || b == HARD_PAGE || b == SOFT_RETURN;
        if (!known) return false;
        lf += b == HARD_RETURN;
        crlf += b == SOFT_RETURN && pos + 1 < h.size() && h[pos + 1] == HARD_RETURN;
        ++pos;
        continue;
      }
      case Class::TEXT:
        ++pos;
        continue;
      case Class::SEPARATOR:
        return false;  // only inside a header or footer command
      case Class::SINGLE:
        ++codes;
        ++pos;
        continue;
      case Class::MULTI:
        break;
    }
    ++codes;
    if (const std::size_t len = command_length(b)) {
      if (pos + len > h.size()) break;
      if (h[pos + len - 1] != b) return false;
      pos += len;
      continue;
    }
    std::size_t close = pos + 1;
    while (close < h.size() && close - pos <= VARIABLE_MAX && h[close] != b) ++close;
    if (close >= h.size()) break;
    if (h[close] != b) return false;
    pos = close + 1;
  }
  if (pos < h.size() && bid_::whole(h, size)) return false;
  // DOS text in code page 437 can pass the walk; its lines end in CR LF.
  if (lf && crlf * 2 > lf) return false;
  return codes >= 1;
}

}  // namespace kelvaro::words::wp
