// SHEETODS on fuzzed AppleWorks files, log on; every package it writes must be
// one a reader takes. Seed corpus: the samples in ../shared/samples/appleworks-ss.
#include "fuzz/fuzzkit.hpp"
#include "fuzz/odfcheck.hpp"
#include "office/odf_package.hpp"
#include "office/sheetods.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string out = kelvaro::fuzzkit::scratch() + "/out";
  std::remove(out.c_str());
  kelvaro::fuzzkit::run_on_bytes(kelvaro::sheetods::PROGRAM, data, size);
  kelvaro::fuzzkit::check_odf(out, kelvaro::office::MIME_ODS);
  return 0;
}
