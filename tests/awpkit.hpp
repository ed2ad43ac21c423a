// AppleWorks word-processor documents for the tests, built byte by byte from
// the format's rules (nothing of the converters).
#pragma once

#include <string>
#include <string_view>

#include "tests/testkit.hpp"

namespace kelvaro::testkit {

// A 300-byte header: signature, ruler (from offset 5), minimum left margin
// (offset 91) and minimum version (offset 183); all else 0.
std::string awp_header(std::string_view ruler = "", int min_margin = 10, int min_version = 0);

// A text line record: count, 0, indent, length (with 0x80 when it ends its
// paragraph), the text.
std::string awp_line(std::string_view text, bool cr = true, int indent = 0);

// A command line record: parameter, code.
std::string awp_cmd(int code, int param = 0);

inline constexpr int AWP_END = 0xFF;  // end marker code (parameter 0xFF)

}  // namespace kelvaro::testkit
