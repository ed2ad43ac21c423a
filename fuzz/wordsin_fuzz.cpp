// WORDSIN on arbitrary bytes as its WordPerfect document, with the log on so
// that its log lines are written too. Seed it with the real documents:
//   wordsin_fuzz corpus/ ../shared/samples/wordperfect/
#include "fuzz/fuzzkit.hpp"
#include "words/wordsin.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return kelvaro::fuzzkit::run_on_bytes(kelvaro::wordsin::PROGRAM, data, size);
}
