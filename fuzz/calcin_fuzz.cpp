// CALCIN on arbitrary bytes: libwps's spreadsheets (Lotus, Quattro Pro,
// Works), our XLSX and ODS readers, the formula translation and the writer.
//   calcin_fuzz corpus/ ../shared/samples/lotus/
#include "fuzz/fuzzkit.hpp"
#include "office/into/calcin.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return kelvaro::fuzzkit::run_on_bytes(kelvaro::calcin::PROGRAM, data, size);
}
