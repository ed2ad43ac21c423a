// The command lines of kelvaro's subcommands. Each parser returns 0 to go
// on, -1 when it has shown the help (exit 0), 2 on a wrong command line
// (said on standard error).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/detect.hpp"

namespace kelvaro::host::args {

// Which way files may be converted.
enum class Toward : std::uint8_t { BOTH, DOS, APPLE };

struct Convert {
  std::vector<std::string> inputs;
  std::optional<std::string> out_dir;
  std::optional<std::string> log_dir;
  std::optional<detect::Kind> as;
  detect::Target to = detect::Target::DEFAULT;
  Toward toward = Toward::BOTH;
  std::optional<std::string> volume;  // a new disk image's name
  std::uint32_t blocks = 0;           // a new disk image's size; 0: the smallest that holds all
  unsigned jobs = 0;  // 0: one a core
  std::optional<std::string> century;  // baseout's: the first two digits of two-digit years
  bool quiet = false, json = false, overwrite = false, follow = false;
};

int parse_convert(int argc, char** argv, Convert& o);
void convert_usage(std::FILE* to);

// list and detect take files and nothing else; `argv[0]` is the command.
int parse_files(int argc, char** argv, std::vector<std::string>& files);

}  // namespace kelvaro::host::args
