// The zip reader and the formula translation on arbitrary bytes: the
// directory, every entry (stored or deflated), and the bytes as a formula.
#include <string>

#include "office/into/recognise.hpp"
#include "office/into/sheet_model.hpp"
#include "office/into/zip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  kelvaro::office::Zip z;
  std::string why, out;
  if (z.open(bytes, why))
    for (const kelvaro::office::ZipMember& e : z.entries()) z.extract(e, out, why);
  (void)kelvaro::office::recognise(bytes, true, ".docx");
  std::vector<std::uint8_t> tokens;
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)kelvaro::office::translate(kelvaro::office::tokens_of(text), 3, 3, 117, tokens);
  return 0;
}
