// Shared help for the tests: scratch folders, files, in-process runs, the
// real-world samples and the built programs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/framework.hpp"

namespace kelvaro::testkit {

namespace fs = std::filesystem;

// A fresh folder under TMPDIR (or /tmp), removed with everything in it at
// the end of the test. When it cannot be made the test fails there: nothing
// else is ever taken for it, so nothing else is ever removed.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const fs::path& dir() const { return dir_; }
  std::string path(std::string_view name) const { return (dir_ / name).string(); }

 private:
  fs::path dir_;
};

void write_file(const fs::path& p, std::string_view bytes);
void write_file(const fs::path& p, std::span<const std::uint8_t> bytes);
std::string read_file(const fs::path& p);
bool file_exists(const fs::path& p);

// Runs the program in-process with these arguments.
fw::RunResult run(const fw::Program& prog, const std::vector<std::string>& args);

struct Conversion {
  fw::RunResult run;
  std::string out;   // the output file
  std::string msgs;  // the message buffer, joined
};

// Runs the program on `input` in host mode, with the log to standard output
// (so `run.screen`) when `log` is set.
Conversion convert(const fw::Program& prog, std::string_view input, bool log = false);

// Bytes from a list of values.
std::string bytes(std::initializer_list<int> list);

// Whether a program of that name is on the PATH (a peer reader, say).
bool have_tool(std::string_view name);

// The messages of the buffer, in order.
std::vector<std::string> message_list(const fw::RunResult& r);
// All messages joined, as the host would show them (NULs left out).
std::string messages(const fw::RunResult& r);

// A folder of ../shared/samples, or nothing when the samples are absent.
std::optional<fs::path> samples_dir(std::string_view kind);
// Every regular file of a samples folder, sorted.
std::vector<fs::path> sample_files(const fs::path& dir);
// A copy of a sample in `s` under a name short enough for a converter (its
// own name where the path fits in 64 characters, else "in" and its
// extension), whatever the path of the checkout; a dBase file's memo file
// beside it goes along under the same stem.
std::string stage(const Scratch& s, const fs::path& sample);

// Where the built programs and the host are.
fs::path bin_dir();

// A path as a file: URL, its bytes outside the plain ones %-escaped (a
// LibreOffice profile under a TMPDIR with a blank or a quote).
std::string file_url(const fs::path& p);

// A program to start, without a shell: its arguments (the first names it,
// looked up on the PATH when it holds no slash) and what it is given.
struct Command {
  std::vector<std::string> argv;
  fs::path cwd{};                // empty: the test's own folder
  std::vector<std::string> env{};  // NAME=VALUE, over the test's environment
  std::string input{};           // its standard input
  enum class Err : std::uint8_t { SHOW, DISCARD, MERGE, CAPTURE } err = Err::SHOW;
  fs::path out_file{};           // standard output into this file rather than `out`
  bool terminal = false;         // standard output and error on a pseudo-terminal
  bool closed_output = false;    // standard output a pipe whose reader is gone (`| head -0`)
  unsigned seconds = 0;          // killed after this long (0: no limit)
};

struct Ran {
  int code = -1;     // the exit code, 128 + the signal that ended it, -1 if it never started
  std::string out;   // standard output (and error, with Err::MERGE or on a terminal)
  std::string err;   // standard error, with Err::CAPTURE
};

// A line of arguments split at its blanks; 'single quotes' keep blanks in
// one (nothing else is special, and no shell is involved).
std::vector<std::string> args_of(std::string_view line);

// Starts the program, waits for it to end, and gives what it wrote.
Ran exec(const Command& c);
inline Ran exec(std::vector<std::string> argv) { return exec(Command{std::move(argv)}); }

// A program left running while the test acts on it; waited for (killed
// first) when the test forgets.
class Child {
 public:
  explicit Child(const Command& c);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  int pid() const { return pid_; }
  void signal(int sig) const;
  Ran wait();

 private:
  int pid_ = -1;
  int out_ = -1, err_ = -1;
  bool waited_ = false;
  Command::Err how_;
};

// A name as a converter stores it from its command line: upper case,
// unless it holds a blank or starts with a quote (then it is quoted, and
// keeps its case). A scratch folder under a TMPDIR with a blank keeps its.
std::string stored_name(std::string_view name);

// The log header the framework writes for a program, today, with these names.
std::string log_header(fw::ProgramId id, std::string_view in, std::string_view out);
// The log's date line for today: month, day and the year within its century.
std::string date_line();

// The text converters' byte rules, byte by byte, to hold the programs to.
// DOS to Apple: an LF after a CR dropped, any other LF a CR, characters
// above 127 folded (the character set told from the rest of the block
// holding the first of them; two letters where one character is two), the
// 1Ah bytes that end the input gone.
std::string apple_of_dos(std::string_view dos);
// Apple to DOS: bit 7 cleared, an LF after each CR that has none after it. With a record length,
// each record loses the NULs after its last character and ends with a line
// end; without one, NULs at the start of a line are dropped.
std::string dos_of_apple(std::string_view apple, std::size_t record_length = 0);

}  // namespace kelvaro::testkit
