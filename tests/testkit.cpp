/*
 * Gives the tests scratch folders, whole-file reads and writes, shell commands and in-process
 * program runs, and works out the text and log headers the programs should produce. A conversion
 * goes through a Scratch: the input is written there, the program runs on it, and the output and
 * messages are read back before the folder is removed. The two reference converters take the whole
 * input in memory and go byte by byte, so block handling in the programs can be checked against
 * them. File helpers report no errors, so a test that cares has to check for itself.
 */
#include "tests/testkit.hpp"

#include "framework/ascii.hpp"

#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>

namespace kelvaro::testkit {

Scratch::Scratch() {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
  // pointer to a literal.
  char tmpl[] = "/tmp/kvXXXXXX";
  const char* d = mkdtemp(tmpl);
  dir_ = d ? fs::path(d) : fs::temp_directory_path();
}

Scratch::~Scratch() {
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

void write_file(const fs::path& p, std::string_view bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void write_file(const fs::path& p, std::span<const std::uint8_t> bytes) {
  write_file(p, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// A missing file reads as an empty string; use file_exists to tell the two apart.
std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool file_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

fw::RunResult run(const fw::Program& prog, const std::vector<std::string>& args) {
  return fw::RUN_IN_PROCESS(prog, args);
}

Conversion convert(const fw::Program& prog, std::string_view input, bool log) {
  Scratch s;
  write_file(s.path("in"), input);
  std::vector<std::string> args{s.path("in"), s.path("out"), "/$1:1"};
  if (log) args.push_back("/DP");
  Conversion c;
  c.run = run(prog, args);
  c.out = read_file(s.path("out"));
  c.msgs = messages(c.run);
  return c;
}

std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += static_cast<char>(b);
  return s;
}

bool have_tool(std::string_view name) {
  return shell("command -v " + std::string(name) + " >/dev/null 2>&1") == 0;
}

// Each message ends with a NUL and the unused rest of the buffer is NULs. For "A", 0, "B", 0, 0, 0
// `end` becomes 3, and the loop runs up to and including index 3, the NUL that closes "B". An
// empty message between two others is kept.
std::vector<std::string> message_list(const fw::RunResult& r) {
  std::vector<std::string> list;
  std::string current;
  std::size_t end = r.msg.size();
  while (end > 0 && r.msg[end - 1] == 0) --end;
  if (end == 0) return list;  // an empty buffer holds no message
  for (std::size_t k = 0; k <= end && k < r.msg.size(); ++k) {
    if (r.msg[k] == 0) {
      list.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(r.msg[k]);
    }
  }
  return list;
}

std::string messages(const fw::RunResult& r) {
  std::string all;
  for (const std::string& m : message_list(r)) all += m;
  return all;
}

std::optional<fs::path> samples_dir(std::string_view kind) {
  const fs::path dir = fs::path(KELVARO_SOURCE_DIR) / ".." / "shared" / "samples" / kind;
  if (!file_exists(dir)) return std::nullopt;
  // canonical throws for a path that does not exist, hence the check before it.
  return fs::canonical(dir);
}

std::vector<fs::path> sample_files(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) files.push_back(e.path());
  // Directory order is unspecified; sorting keeps runs comparable.
  std::sort(files.begin(), files.end());
  return files;
}

fs::path bin_dir() { return fs::path(KELVARO_BIN_DIR); }

// Only standard output is caught, so a command that wants its errors must redirect them. -1 means
// the shell could not be started or did not exit normally.
int shell(const std::string& command, std::string* out) {
  FILE* p = popen(command.c_str(), "r");
  if (!p) return -1;
  std::array<char, 4096> buf;
  std::string text;
  // Read to the end before pclose, or a command with much output could block or be cut off.
  for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), p)) > 0;) text.append(buf.data(), n);
  const int status = pclose(p);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string date_line() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char date[64];
  // Numbers are padded with blanks, not zeros: 4 January 1989 gives " 1/ 4/89".
  std::snprintf(date, sizeof date, "\r\nDate: %2d/%2d/%2d\r\n", tm.tm_mon + 1, tm.tm_mday, tm.tm_year % 100);
  return date;
}

std::string apple_of_dos(std::string_view dos) {
  namespace ascii = fw::ascii;
  // The character set is told from the whole block, end-of-file bytes too.
  const std::size_t text_end = dos.find_last_not_of('\x1A') + 1;
  ascii::Folding f{};
  std::string out;
  const auto put = [&](char c) {
    if (c != 0) out += c;
  };
  for (std::size_t k = 0; k < text_end;) {
    const auto b = static_cast<std::uint8_t>(dos[k]);
    // The byte that cuts a character short is not used up: k stays, and the next turn handles it
    // afresh. C3h before "x" thus gives "?x".
    if (ascii::breaks(f, b)) {
      put(ascii::finish(f));
      continue;
    }
    // Blocks are counted from the start of the input: k = 8191 ends at 8192, k = 8192 at 16384, or
    // at the end of the input if sooner.
    const std::size_t block_end = std::min(dos.size(), (k / 8192 + 1) * 8192);
    if (b >= 0x80) {
      ascii::settle(f, {reinterpret_cast<const std::uint8_t*>(dos.data()) + k, block_end - k});
      put(ascii::fold_byte(f, b));
    } else if (b != '\n') {
      // Plain bytes bypass `put`, which drops zeros, so a NUL in the text is kept.
      out += static_cast<char>(b);
    }
    ++k;
  }
  put(ascii::finish(f));
  return out;
}

std::string dos_of_apple(std::string_view apple, std::size_t record_length) {
  std::string out;
  const auto put = [&](char c) {
    out += c;
    if (c == '\r') out += '\n';
  };
  if (record_length == 0) {
    for (const unsigned char b : apple) {
      const char c = static_cast<char>(b & 0x7F);
      // Bit 7 is already clear, so 80h counts as a NUL too. 41 0D 00 80 42 becomes 41 0D 0A 42,
      // while a NUL after a character stays.
      if (c != '\0' || (!out.empty() && out.back() != '\n')) put(c);
    }
    return out;
  }
  for (std::size_t at = 0; at < apple.size(); at += record_length) {
    std::string record(apple.substr(at, record_length));
    // Bits are cleared before the trim so that padding of 80h bytes goes as well.
    for (char& c : record) c = static_cast<char>(c & 0x7F);
    record.erase(record.find_last_not_of('\0') + 1);
    for (const char c : record) put(c);
    // An empty record is tested first: the line end already in `out` belongs to the record before,
    // and `out` may still be empty. With length 4, "A", CR and two NULs gain nothing more, and
    // four NULs give a bare line end.
    if (record.empty() || out.back() != '\n') out += "\r\n";
  }
  return out;
}

std::string log_header(fw::ProgramId id, std::string_view in, std::string_view out) {
  const fw::Identity& me = fw::identity(id);
  const std::string date = date_line();
  std::string h = "\r\nKELVARO (t.m.) ";
  // No blank is put between the name and "Program ", so the name has to bring its own.
  h += me.name;
  h += "Program ";
  h += me.version;
  h += "\r\n\r\n";
  h += fw::COPYRIGHT;
  h += "\r\n";
  h += me.description;
  h += "\r\nInput file ";
  h += in;
  h += "; Output file ";
  h += out;
  h += date;
  return h;
}

}  // namespace kelvaro::testkit
