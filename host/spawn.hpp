// Starting one converter the way `kelvaro PROGRAM` does: its own message
// buffer, the program started from the host's folder, waited for, and its
// messages collected. Safe to call from several threads at once.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/identity.hpp"

namespace kelvaro::host {

inline constexpr std::string_view UNSUCCESSFUL = "Conversion terminated (unsuccessful).";

// The most converters running at once; each holds a message buffer.
inline constexpr unsigned MAX_JOBS = 256;

// The wait status of the child `pid`, waited for through interruptions.
inline int wait_child(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

struct Spawned {
  bool buffer = true;  // the message buffer could be made
  int error = 0;       // errno of a failed start, or 0
  int status = 0;      // waitpid status
  std::string shown;   // the messages as the host shows them
  std::string last;    // the last message

  // Whether the conversion failed: not started, a signal, a non-zero exit or
  // the termination message last.
  bool failed() const;
};

// Runs `program` with `args` (the two names and any /D option; the /$
// option is added). `stdout_file`, when given, receives the converter's
// standard output (its printer); `cwd` is the folder it starts in.
Spawned spawn_converter(const std::filesystem::path& program, std::vector<std::string> args,
                        const std::optional<std::string>& stdout_file = std::nullopt,
                        const std::optional<std::filesystem::path>& cwd = std::nullopt);

// Takes SIGINT, SIGTERM and SIGHUP: the message buffers in use are removed
// and the signal ends the host; with `stop`, the signal is only stored there,
// for a caller that finishes its runs and cleans up itself.
void catch_signals(std::atomic<int>* stop = nullptr);

std::filesystem::path own_directory();
// Where the converter of `id` is: beside the host.
std::filesystem::path program_path(const fw::Identity& id);
bool built(const fw::Identity& id);

// The subcommands (host/convert.cpp).
int convert_main(int argc, char** argv);
int list_main(int argc, char** argv);
int detect_main(int argc, char** argv);

}  // namespace kelvaro::host
