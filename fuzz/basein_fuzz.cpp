// BASEIN on fuzzed dBase III files, log on. Seed corpus: the samples in
// ../shared/samples/dbase.
#include "base/basein.hpp"
#include "fuzz/fuzzkit.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return kelvaro::fuzzkit::run_on_bytes(kelvaro::basein::PROGRAM, data, size);
}
