// The package readers on arbitrary parts: the fuzzed bytes, split at each
// "\x01\x02" into the parts named, go into a stored zip that the program
// converts. A zip of random bytes would seldom get past its directory.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzzkit.hpp"
#include "tests/zipkit.hpp"

namespace kelvaro::fuzzkit {

inline int run_on_parts(const fw::Program& prog, const std::uint8_t* data, std::size_t size,
                        const std::vector<std::string>& names, const char* mimetype) {
  const std::string all(reinterpret_cast<const char*>(data), size);
  std::vector<std::pair<std::string, std::string>> entries;
  if (mimetype) entries.emplace_back("mimetype", mimetype);
  std::size_t at = 0;
  for (std::size_t k = 0; k < names.size(); ++k) {
    const std::size_t cut = k + 1 < names.size() ? all.find("\x01\x02", at) : std::string::npos;
    entries.emplace_back(names[k], all.substr(at, cut == std::string::npos ? std::string::npos : cut - at));
    if (cut == std::string::npos) break;
    at = cut + 2;
  }
  const std::string zip = testkit::stored_zip(entries);
  return run_on_bytes(prog, reinterpret_cast<const std::uint8_t*>(zip.data()), zip.size());
}

}  // namespace kelvaro::fuzzkit
