// ROWSIN on fuzzed delimited text, log on. Seed corpus: the text samples in
// ../shared/samples/dos-text.
#include "base/rowsin.hpp"
#include "fuzz/fuzzkit.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return kelvaro::fuzzkit::run_on_bytes(kelvaro::rowsin::PROGRAM, data, size);
}
