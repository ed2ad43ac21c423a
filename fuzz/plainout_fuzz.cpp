// PLAINOUT on fuzzed AppleWorks word-processor files, log on. Seed corpus: the
// samples in ../shared/samples/appleworks-wp.
#include "fuzz/fuzzkit.hpp"
#include "words/plainout.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return kelvaro::fuzzkit::run_on_bytes(kelvaro::plainout::PROGRAM, data, size);
}
