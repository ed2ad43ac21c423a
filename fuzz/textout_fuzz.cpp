#include <cstdio>

#include "fuzz/fuzzkit.hpp"
#include "text/textout.hpp"

// The first two bytes give the aux type of the input's name (#04LLLL), so
// random-access records of every length are tried as well as plain text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return kelvaro::fuzzkit::run_on_bytes(kelvaro::textout::PROGRAM, data, size);
  char name[16];
  std::snprintf(name, sizeof name, "in#04%04X", static_cast<unsigned>(data[0] | data[1] << 8));
  return kelvaro::fuzzkit::run_on_bytes(kelvaro::textout::PROGRAM, data + 2, size - 2, name);
}
