// DOCIN on arbitrary bytes: the recognition of libwpd, libwps and libmwaw,
// their parsers where they take the bytes, our zip reader, and the writer.
// Seed it with documents:
//   docin_fuzz corpus/ ../shared/samples/wordperfect/
#include "fuzz/fuzzkit.hpp"
#include "office/into/docin.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return kelvaro::fuzzkit::run_on_bytes(kelvaro::docin::PROGRAM, data, size);
}
