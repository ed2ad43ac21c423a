// One conversion: the converter run in a private folder of its own on names
// that fit it (the files' own names where it can take them), its standard
// error kept, and its output placed only when it succeeded.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "framework/identity.hpp"
#include "host/place.hpp"
#include "host/report.hpp"
#include "host/run.hpp"

namespace kelvaro::host::job {

// The converters keep 64 characters of a name.
inline constexpr std::size_t NAME_LEN = 64;
// What a name cut to fit keeps of its end.
inline constexpr std::size_t NAME_TAIL = 7;

struct Job {
  const fw::Identity* program = nullptr;
  std::string input;      // the file it reads
  std::string in_name;    // the input's name as the converter is to show it
  std::string out_name;   // the output's likewise
  place::Target dest;     // where the output goes
  bool replace = false;   // an output there is replaced
  std::optional<std::string> log;  // its diagnostics log goes there
  bool log_direct = false;         // the log is written there by the converter itself
  bool keep_stderr = true;         // its standard error kept for the report, else the host's
  std::vector<std::string> options;  // the converter's own, as /C20
};

struct Result {
  report::Status status = report::Status::FAILED;
  std::string message;
  run::Outcome outcome;
  bool placed = false;
};

// A name a converter can be given for a file called `file_name`: the name
// itself (a long one cut in the middle) when it fits and means no device,
// else `fallback`.
std::string fitting_name(const std::string& file_name, const std::string& fallback);
// The two names, told apart as the converter compares them (in upper case).
void distinct_names(std::string& in, std::string& out);

// Runs the job in `folder` (empty and the job's own) with `runner`, placing
// the result through `sink`.
Result convert(const Job& j, const std::string& folder, run::Runner runner, place::Sink& sink);

// The messages on one line.
std::string one_line(const std::string& s);

}  // namespace kelvaro::host::job
