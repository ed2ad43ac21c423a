// CALCDB on arbitrary bytes: the sheets of CALCIN (libwps, XLSX, ODS),
// written as an AppleWorks data base.
//   calcdb_fuzz corpus/ ../shared/samples/lotus/
#include "fuzz/fuzzkit.hpp"
#include "office/into/calcin.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return kelvaro::fuzzkit::run_on_bytes(kelvaro::calcdb::PROGRAM, data, size);
}
