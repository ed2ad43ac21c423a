// AppleWorks word-processor documents for the tests, built byte by byte from
// the format's rules (nothing of the converters), and an in-process run of a
// converter on one of them.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "framework/framework.hpp"

namespace kelvaro::testkit {

// Bytes from a list of values.
std::string bytes(std::initializer_list<int> list);

// A 300-byte header: signature, ruler (from offset 5), minimum left margin
// (offset 91) and minimum version (offset 183); all else 0.
std::string awp_header(std::string_view ruler = "", int min_margin = 10, int min_version = 0);

// A text line record: count, 0, indent, length (with 0x80 when it ends its
// paragraph), the text.
std::string awp_line(std::string_view text, bool cr = true, int indent = 0);

// A command line record: parameter, code.
std::string awp_cmd(int code, int param = 0);

inline constexpr int AWP_END = 0xFF;  // end marker code (parameter 0xFF)

struct Conversion {
  fw::RunResult run;
  std::string out;   // the output file
  std::string msgs;  // the message buffer, joined
};

// Runs the program on `input` in host mode, with the log to standard output
// (so `run.screen`) when `log` is set.
Conversion convert(const fw::Program& prog, std::string_view input, bool log = false);

}  // namespace kelvaro::testkit
