// Runs a whole converter in-process on fuzzed bytes as its input file, in
// host mode and with the log on (so the listings run too).
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/framework.hpp"

namespace kelvaro::fuzzkit {

inline const std::string& scratch() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/kvfzXXXXXX";
    const char* d = mkdtemp(tmpl);
    return std::string(d ? d : "/tmp");
  }();
  return dir;
}

// The input file is named `in_name` in the scratch folder.
inline int run_on_bytes(const fw::Program& prog, const std::uint8_t* data, std::size_t size,
                        const std::string& in_name = "in") {
  const std::string in = scratch() + "/" + in_name, out = scratch() + "/out";
  if (FILE* f = std::fopen(in.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  const std::vector<std::string> args{in, out, "/$1:1", "/DP"};
  fw::RUN_IN_PROCESS(prog, args);
  std::remove(in.c_str());
  return 0;
}

}  // namespace kelvaro::fuzzkit
