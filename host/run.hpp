// Running the converters: one run of a program on two names, its messages
// and its standard-error line kept, and the pool that runs many at once.
// A run goes through a Runner: the one here starts the converter's program
// with a message buffer of its own; a build without processes puts one that
// runs the converter in-process in its place.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/identity.hpp"

namespace kelvaro::host::run {

inline constexpr std::string_view UNSUCCESSFUL = "Conversion terminated (unsuccessful).";

// The most converters running at once; each holds a message buffer.
inline constexpr unsigned MAX_JOBS = 256;

struct Request {
  const fw::Identity* program = nullptr;
  std::vector<std::string> args;  // the two names and any /D option; the runner adds the buffer's
  std::string folder;             // where it runs; empty: the host's folder
  std::string stdout_file;        // its printer, when not the host's standard output
  std::string stderr_file;        // its standard error, when not the host's
  int input_fd = -1;              // the input, opened by the host: the converter's HANDED_INPUT
  unsigned seconds = 0;           // the time limit; 0: none
};

// Where a converter finds the input the host opened for it: its
// descriptor 3 (a link of this name in its folder leads there).
inline constexpr const char* HANDED_INPUT = "/proc/self/fd/3";
// Whether the runs take a descriptor (processes do; the page's in-process
// runs are handed a private copy instead).
bool passes_descriptors();

// The time a converter is given for an input of `bytes`: ample for the
// slowest at its slowest, and bounded, so that a converter that hangs
// ends.
unsigned time_limit(std::uint64_t bytes);

struct Outcome {
  std::string cannot;  // not empty: it could not be run, and why
  bool signalled = false;
  int signal = 0;
  bool timed_out = false;  // stopped at its time limit of `seconds`
  unsigned seconds = 0;
  int exit_code = 0;
  std::string shown;  // the messages as the host shows them
  std::string last;   // the last message

  // Not run, a signal, a non-zero exit or the termination message last.
  bool failed() const;
};

using Runner = Outcome (*)(const Request&);

// Starts the converter's program beside the host and waits for it.
Outcome run_program(const Request& r);

// Where the converter's program is: beside the host.
std::string program_path(const fw::Identity& id);
bool built(const fw::Identity& id);
const fw::Identity* find_program(std::string_view command);

// The messages of a buffer as one text: each NUL ends a message, "\r\n" is
// a line break; `last` gets the last message.
std::string messages_of(const std::uint8_t* mem, std::size_t size, std::string& last);

// The last line of a file that is not empty (a converter's standard error).
std::string last_line_of(const std::string& path);

// Runs `job(k)` for k below `count` on `jobs` threads; stops taking new
// ones once `stop` says so, and calls `skipped(k)` for those.
void pool(std::size_t count, unsigned jobs, const std::function<void(std::size_t)>& job,
          const std::function<bool()>& stop, const std::function<void(std::size_t)>& skipped);

}  // namespace kelvaro::host::run
