// ROWSOUT on fuzzed AppleWorks data bases, log on. Seed corpus: the samples
// in ../shared/samples/appleworks-db.
#include "base/rowsout.hpp"
#include "fuzz/fuzzkit.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return kelvaro::fuzzkit::run_on_bytes(kelvaro::rowsout::PROGRAM, data, size);
}
