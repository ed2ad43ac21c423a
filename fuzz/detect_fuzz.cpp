// Kind detection and the name rules on fuzzed bytes. The first byte gives
// the ProDOS type hint (0 for none), the second the extension. Seed corpus:
// the samples in ../shared/samples.
#include <cstdint>
#include <string>

#include "host/detect.hpp"
#include "host/names.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace detect = kelvaro::host::detect;
  namespace names = kelvaro::host::names;
  if (size < 2) return 0;
  constexpr const char* EXTENSIONS[] = {"", ".csv", ".txt", ".wk1"};
  detect::Hint hint;
  if (data[0]) hint.prodos_type = data[0];
  hint.extension = EXTENSIONS[data[1] % 4];
  const detect::Finding f = detect::detect({data + 2, size - 2}, size - 2, hint);
  detect::route(f.kind, static_cast<detect::Target>(data[1] % 3));
  const std::string text(reinterpret_cast<const char*>(data + 2), std::min<std::size_t>(size - 2, 64));
  if (const auto s = names::split_suffix(text)) names::appleworks_name(s->base, s->aux);
  const names::AppleName a = names::apple_name(text);
  if (!names::is_prodos_name(a.name)) __builtin_trap();  // a made name is always valid
  return 0;
}
