// SHEETOUT on fuzzed AppleWorks spreadsheets, log on. Seed corpus: the
// samples in ../shared/samples/appleworks-ss.
#include "fuzz/fuzzkit.hpp"
#include "sheet/sheetout.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return kelvaro::fuzzkit::run_on_bytes(kelvaro::sheetout::PROGRAM, data, size);
}
