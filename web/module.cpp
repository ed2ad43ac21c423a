// The module the page's worker loads: `kelvaro convert` over the module's
// in-memory file system, its report as JSON Lines on standard output and
// its progress on standard error, as the command gives them.
#include <emscripten/emscripten.h>

#include <string>
#include <string_view>
#include <vector>

#include "host/commands.hpp"
#include "host/spawn.hpp"
#include "web/process.hpp"

// Standard error is where the host shows its progress, which it does only
// on a terminal; the worker reads it from there.
extern "C" int isatty(int fd) { return fd == 2; }

// `words` holds the arguments after "convert", each ended by a NUL.
extern "C" EMSCRIPTEN_KEEPALIVE int kelvaro_convert(const char* words, int length) {
  static const bool prepared = (kelvaro::web::prepare_programs(), true);
  (void)prepared;
  std::vector<std::string> args{"convert"};
  const std::string_view all(words, static_cast<std::size_t>(length > 0 ? length : 0));
  for (std::size_t at = 0; at < all.size();) {
    const std::size_t end = std::min(all.find('\0', at), all.size());
    args.emplace_back(all.substr(at, end - at));
    at = end + 1;
  }
  std::vector<char*> argv = kelvaro::host::spawn::argv_of(args);
  const int rc = kelvaro::host::convert_main(static_cast<int>(args.size()), argv.data());
  std::fflush(nullptr);
  return rc;
}
