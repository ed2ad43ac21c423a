// One conversion: the input opened once and handed to the converter, which
// runs in a private folder of its own on names that fit it (the files' own
// names where it can take them), its standard error kept, and its output
// put through the sink only when it succeeded.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "framework/identity.hpp"
#include "host/inputs.hpp"
#include "host/names.hpp"
#include "host/place.hpp"
#include "host/run.hpp"

namespace kelvaro::host::job {

// What a long name cut to fit keeps of its end.
inline constexpr std::size_t NAME_TAIL = 7;

struct Job {
  const fw::Identity* program = nullptr;  // none: the input is copied as it is
  std::optional<inputs::Source> input;    // none: the converter opens in_name itself (a device, a path)
  std::string in_name;                    // the input's name as the converter is to show it
  std::string out_name;                   // the output's likewise
  place::Target dest;                     // where the output goes
  bool replace = false;                   // an output there is replaced
  bool put = true;                        // the result goes to the sink (not a partial one onto a disk)
  std::optional<std::string> log;         // its diagnostics log goes there
  bool log_direct = false;                // the log is written there by the converter itself
  bool keep_stderr = true;                // its standard error kept for the report, else the host's
  std::vector<std::string> options;       // the converter's own, as /C20
};

// What became of the run, before the sink had its say.
enum class Ran : std::uint8_t {
  DONE,        // converted (or copied)
  FAILED,      // the converter failed; the detail says how
  CANNOT_RUN,  // it could not be started, or its input not opened
  CHANGED,     // the input is no longer the file planned (a link or another file in its place)
  TIMED_OUT,   // stopped at the time limit for its input's size
  NO_SPACE,    // the private folder's file system is full
};

struct Result {
  Ran ran = Ran::CANNOT_RUN;
  std::string detail;  // the converter's messages, or why it failed
  run::Outcome outcome;
  std::optional<place::Placed> placed;  // the sink's verdict; none when nothing was put
};

// A name a converter can be given for a file called `file_name`: the name
// itself (a long one cut in the middle) when it fits and means no device,
// else `fallback`.
std::string fitting_name(const std::string& file_name, const std::string& fallback);
// The two names, told apart as the converter compares them (in upper case).
void distinct_names(std::string& in, std::string& out);

// How a failed run ended, from its outcome and the bytes free where it ran.
Ran ran_of(const run::Outcome& o, std::uint64_t free_bytes);

// Runs the job in `folder` (empty and the job's own) with `runner`, placing
// the result through `sink`.
Result convert(const Job& j, const std::string& folder, run::Runner runner, place::Sink& sink);

// The messages on one line.
std::string one_line(const std::string& s);

}  // namespace kelvaro::host::job
