// The command line of list and detect: files only.
#include <cstdio>
#include <string_view>

#include "host/args.hpp"

namespace kelvaro::host::args {

int parse_files(int argc, char** argv, std::vector<std::string>& files) {
  for (int k = 1; k < argc; ++k) {
    const std::string_view a = argv[k];
    if (a == "--help" || a == "-h") {
      std::printf("usage: kelvaro %s FILE...\n", argv[0]);
      return -1;
    }
    if (!a.empty() && a[0] == '-' && a != "-") {
      std::fprintf(stderr, "kelvaro: %s takes no options\n", argv[0]);
      return 2;
    }
    files.emplace_back(a);
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: kelvaro %s FILE...\n", argv[0]);
    return 2;
  }
  return 0;
}

}  // namespace kelvaro::host::args
