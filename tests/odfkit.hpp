// OpenDocument packages for the tests: the stored zip read back entry by
// entry, XML held to well-formedness (expat), and programs such as
// LibreOffice and python3 started without a shell.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaro::testkit {

// The entries of a zip of stored entries, by name, in order of their names;
// nothing when it is not one (a CRC that does not match included).
// `first` gets the first entry's name.
std::optional<std::map<std::string, std::string>> unzip_stored(std::string_view zip, std::string* first = nullptr);

// Empty when `xml` is well-formed, else expat's reason.
std::string xml_fault(std::string_view xml);

// Runs argv[0] (looked up on the PATH) with its standard output and error
// to `out`; returns its exit code, -1 when it could not be started.
int run_tool(const std::vector<std::string>& argv, std::string* out = nullptr);

}  // namespace kelvaro::testkit
