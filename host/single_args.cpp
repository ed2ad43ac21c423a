// The command line of a single run: kelvaro PROGRAM INPUT OUTPUT [--log FILE].
#include <string_view>

#include "host/args.hpp"
#include "host/run.hpp"

namespace kelvaro::host::args {

int parse_single(int argc, char** argv, Single& o, void (*usage)(std::FILE*), std::string_view version) {
  std::vector<std::string> words;
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    if (a == "--help" || a == "-h") {
      usage(stdout);
      return -1;
    }
    if (a == "--version") {
      std::printf("kelvaro %.*s\n", static_cast<int>(version.size()), version.data());
      return -1;
    }
    if (a == "--log") {
      if (k + 1 >= argc) {
        std::fprintf(stderr, "kelvaro: --log needs a file name\n");
        return 2;
      }
      o.log = argv[++k];
      continue;
    }
    if (a.rfind("--log=", 0) == 0) {
      o.log = a.substr(6);
      continue;
    }
    words.push_back(a);
  }
  if (words.size() != 3) {
    usage(stderr);
    return 2;
  }
  o.program = run::find_program(words[0]);
  if (!o.program) {
    std::fprintf(stderr, "kelvaro: no program called %s (see kelvaro --help)\n", words[0].c_str());
    return 2;
  }
  o.input = words[1];
  o.output = words[2];
  return 0;
}

}  // namespace kelvaro::host::args
