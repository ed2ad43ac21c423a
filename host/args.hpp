// The command lines of kelvaro's commands. Each parser returns 0 to go on,
// -1 when it has shown the help or the version (exit 0), 2 on a wrong
// command line (said on standard error).
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/identity.hpp"
#include "host/detect.hpp"
#include "host/inputs.hpp"

namespace kelvaro::host::args {

// Which way files may be converted.
enum class Toward : std::uint8_t { BOTH, DOS, APPLE };

// kelvaro convert: the one description of a run, read by the plan, the
// conversions and the sink alike.
struct Convert {
  std::vector<std::string> inputs;
  std::optional<std::string> output;  // a folder, or a disk image or archive
  std::optional<inputs::Disk> onto;   // what the output is when it is a disk image or archive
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

// kelvaro PROGRAM INPUT OUTPUT [--log FILE].
struct Single {
  const fw::Identity* program = nullptr;
  std::string input, output;
  std::optional<std::string> log;
};
// `argv` is kelvaro's own; `usage` shows the help, --version `version`.
int parse_single(int argc, char** argv, Single& o, void (*usage)(std::FILE*), std::string_view version);

}  // namespace kelvaro::host::args
