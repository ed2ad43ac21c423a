// Our ODT reader on fuzzed parts of a package (see into_parts_fuzz.hpp).
//   into_odt_fuzz corpus/
#include "fuzz/into_parts_fuzz.hpp"
#include "office/into/docin.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return kelvaro::fuzzkit::run_on_parts(kelvaro::docin::PROGRAM, data, size, {"content.xml", "styles.xml"}, "application/vnd.oasis.opendocument.text");
}
