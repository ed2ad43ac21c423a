// Starting programs: each child in a process group of its own, known to the
// host's signal handler so that SIGINT, SIGTERM and SIGHUP reach every
// process it started (a converter, nulib2 and its children) and then let
// the host finish and clean up. Safe to call from several threads at once.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kelvaro::host::spawn {

// The most children running at once.
inline constexpr unsigned MAX_CHILDREN = 320;

struct Start {
  const char* program = nullptr;  // an absolute path, or one from the current folder
  char* const* argv = nullptr;
  const char* folder = nullptr;       // where it starts, or the host's folder
  const char* stdout_file = nullptr;  // created or truncated (never through a link), or the host's
  const char* stderr_file = nullptr;  // likewise
  bool null_stdin = false;
  int input_fd = -1;  // becomes the child's descriptor 3
  std::uint64_t file_size_limit = 0;  // the most bytes it may write to one file, 0: no limit
};

// The argument vector of `args` for Start::argv, ended by a null pointer;
// `args` must outlive it. Here, not with the starting of processes, so that
// the browser's build, which starts none, has it too.
inline std::vector<char*> argv_of(std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

// The child's id, or -1 with `error` (an errno) set: a failed chdir, open or
// exec is reported here, not as an exit code.
pid_t start(const Start& s, int& error);

struct Ended {
  bool signalled = false;
  int signal = 0;
  int exit_code = 0;
  bool timed_out = false;  // killed at the time limit
};

// Waits for the child; with `seconds` above 0 a child still running then
// is killed with its group.
Ended wait(pid_t pid, int seconds = 0);

// Whether a started program gets Start::input_fd (the page's in-process
// runs take no descriptors).
bool passes_descriptors();

// Takes the stop signals from now on: each is stored and sent on to every
// child's group; the host decides when to end.
void catch_signals();
// The stop signal received, or 0.
int stop_signal();

}  // namespace kelvaro::host::spawn
