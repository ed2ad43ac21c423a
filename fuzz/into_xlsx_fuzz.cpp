// Our XLSX reader on fuzzed parts of a package (see into_parts_fuzz.hpp).
//   into_xlsx_fuzz corpus/
#include "fuzz/into_parts_fuzz.hpp"
#include "office/into/calcin.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return kelvaro::fuzzkit::run_on_parts(kelvaro::calcin::PROGRAM, data, size, {"xl/workbook.xml", "xl/worksheets/sheet1.xml", "xl/sharedStrings.xml", "xl/styles.xml"}, nullptr);
}
