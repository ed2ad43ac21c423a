// SHEETIN on arbitrary bytes as its worksheet, with the log on so that the
// record and formula listings run too. Seed it with the real worksheets:
//   sheetin_fuzz corpus/ ../shared/samples/lotus/
#include "fuzz/fuzzkit.hpp"
#include "sheet/sheetin.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return kelvaro::fuzzkit::run_on_bytes(kelvaro::sheetin::PROGRAM, data, size);
}
