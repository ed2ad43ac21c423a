// kelvaro's commands; each takes its own argv (argv[0] the command) and
// returns the exit code.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "host/run.hpp"

namespace kelvaro::host {

// How far a convert run is: `done` of `total` conversions and the input of
// the last one to end; an empty name once all have ended.
using Progress = std::function<void(std::size_t done, std::size_t total, const std::string& name)>;

// convert with its progress drawn on a terminal, or with `progress` told
// and the converters run by `runner`.
int convert_main(int argc, char** argv);
int convert_run(int argc, char** argv, const Progress& progress, run::Runner runner = run::run_program);
int list_main(int argc, char** argv);
int detect_main(int argc, char** argv);

}  // namespace kelvaro::host
