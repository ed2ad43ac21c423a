// BASEIN on fuzzed dBase III files, log on, with the same bytes as the memo
// file beside it, so that memo fields name blocks the fuzzer shapes too.
// Seed corpus: the samples in ../shared/samples/dbase.
#include <cstdio>

#include "base/basein.hpp"
#include "fuzz/fuzzkit.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string memo = kelvaro::fuzzkit::scratch() + "/in.dbt";
  if (FILE* f = std::fopen(memo.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  kelvaro::fuzzkit::run_on_bytes(kelvaro::basein::PROGRAM, data, size, "in.dbf");
  std::remove(memo.c_str());
  return 0;
}
