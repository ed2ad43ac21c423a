// A zip package of stored entries, for the tests and fuzzers of the
// package readers.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kelvaro::testkit {

// The entries in order; `bad_crc` gives each a checksum one bit off.
std::string stored_zip(const std::vector<std::pair<std::string, std::string>>& entries, bool bad_crc = false);

}  // namespace kelvaro::testkit
