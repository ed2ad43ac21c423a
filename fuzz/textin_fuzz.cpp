/*
 * Runs TEXTIN on fuzzed bytes as its input, log on.
 */
#include "fuzz/fuzzkit.hpp"
#include "text/textin.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return kelvaro::fuzzkit::run_on_bytes(kelvaro::textin::PROGRAM, data, size);
}
