// The ProDOS image reader on fuzzed images: every entry listed is read, an
// extended file's resource fork too. An
// odd-sized input is opened as a .do (DOS order tried first), an even one as
// a .po. Seed corpus: the images in ../shared/samples/disk-images.
#include <cstdint>
#include <vector>

#include "host/prodos.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kelvaro::host::prodos::Volume;
  auto o = Volume::open(std::vector<std::uint8_t>(data, data + size), size % 2 ? ".do" : ".po");
  if (!o.volume) return 0;
  // Ends of file may claim 16 MB each: the reads stop at a total.
  std::size_t total = 0;
  for (const auto& e : o.volume->entries()) {
    if (total > (64u << 20)) break;
    std::string why;
    if (const auto bytes = o.volume->read(e, why)) total += bytes->size() + 4096;
    if (const auto fork = o.volume->read_resource(e, why)) total += fork->size() + 4096;
  }
  return 0;
}
