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

// A fresh folder with a short name (the converters keep 64 characters of a
// file name), removed with everything in it at the end of the test.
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

// Where the built programs and the host are.
fs::path bin_dir();

// Runs a command line through the shell; returns its exit code and puts
// what it wrote to standard output in `out`.
int shell(const std::string& command, std::string* out = nullptr);

// The log header the framework writes for a program, today, with these names.
std::string log_header(fw::ProgramId id, std::string_view in, std::string_view out);
// The log's date line for today: month, day and the year within its century.
std::string date_line();

// The text converters' byte rules, byte by byte, to hold the programs to.
// DOS to Apple: LFs dropped, characters above 127 folded (the character set
// told from the rest of the block holding the first of them), the 1Ah
// bytes that end the input gone.
std::string apple_of_dos(std::string_view dos);
// Apple to DOS: bit 7 cleared, an LF after each CR. With a record length,
// each record loses the NULs after its last character and ends with a line
// end; without one, NULs at the start of a line are dropped.
std::string dos_of_apple(std::string_view apple, std::size_t record_length = 0);

}  // namespace kelvaro::testkit
