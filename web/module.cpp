// The module the page's worker loads: `kelvaro convert` over the module's
// in-memory file system, its report as JSON Lines on standard output, its
// progress as numbers handed to the worker's onProgress.
#include <emscripten/emscripten.h>

#include <string>
#include <string_view>
#include <vector>

#include "host/commands.hpp"
#include "host/spawn.hpp"
#include "web/process.hpp"

EM_JS(void, kelvaro_progress, (int done, int total, const char* name), {
  if (Module.onProgress) Module.onProgress(done, total, UTF8ToString(name));
});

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
  const int rc = kelvaro::host::convert_run(static_cast<int>(args.size()), argv.data(),
                                            [](std::size_t done, std::size_t total, const std::string& name) {
                                              if (!name.empty())
                                                kelvaro_progress(static_cast<int>(done), static_cast<int>(total),
                                                                 name.c_str());
                                            });
  std::fflush(nullptr);
  return rc;
}
