#include "fuzz/fuzzkit.hpp"
#include "text/textout.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return kelvaro::fuzzkit::run_on_bytes(kelvaro::textout::PROGRAM, data, size);
}
