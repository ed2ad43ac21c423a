// The conversion framework: the skeleton every converter runs, its message
// channel to the host, the diagnostics log, the # format language, file access
// and the 16384-byte input window.
//
// All state is static and is reset at the start of every run. Failures are
// never returned: FATAL, NOT_FROM_DOS and refused I/O end the run, which
// unwinds back to RUN_MAIN or RUN_IN_PROCESS.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "framework/identity.hpp"

namespace kelvaro::fw {

using Handle = std::uint16_t;

// Standard device handles. Handles 0 to 4 are never closed.
inline constexpr Handle SCREEN = 1;   // standard output
inline constexpr Handle AUX = 3;      // "T": standard error
inline constexpr Handle PRINTER = 4;  // "P": standard output

inline constexpr std::size_t NAME_LEN = 64;
inline constexpr std::size_t MSG_BUF_SIZE = 256;

// A stored file name: at most 64 characters, NUL-terminated.
using Name = std::array<char, NAME_LEN + 1>;

inline std::string_view name_view(const Name& n) { return std::string_view(n.data()); }

// ---- Framework state -------------------------------------------------------

extern Name IN_NAME;
extern Name OUT_NAME;
extern Name LOG_NAME;
extern Handle IN_FILE;
extern Handle OUT_FILE;
extern Handle LOG_FILE;
extern std::uint8_t HOST_MODE;
extern std::uint16_t MSG_SEG;
extern std::uint16_t MSG_OFF;
extern std::uint16_t MSG_POS;

// Whether the run keeps a diagnostics log: every log line is written only then.
inline bool logging() { return LOG_FILE != 0; }

// The program being run (its identity strings).
const Identity& THIS_PROGRAM();

// ---- Invocation, messages, termination -------------------------------------

void GET_ARGS();
void OPEN_FILES();
void SHOW_MSG(std::string_view msg);
[[noreturn]] void FATAL(std::string_view msg);
[[noreturn]] void NOT_FROM_DOS();
void CLOSE_IN();
void CLOSE_OUT();
void CLOSE_LOG();

// The value of the last option /letter of the command line (after its
// letter, as stored: unquoted letters in upper case); false when there is
// none. /$ and /D are the framework's own.
bool OPTION(char letter, std::string_view& value);

// ---- Diagnostics log and formatting ------------------------------------------

// One piece of WRITE_TEXT: a string (written without NUL) or one byte code.
struct Piece {
  std::string_view text;
  int code = -1;  // 0..255 when the piece is a single byte
  constexpr Piece(const char* s) : text(s) {}
  constexpr Piece(std::string_view s) : text(s) {}
  template <typename T>
    requires std::is_integral_v<T>
  constexpr Piece(T c) : code(static_cast<std::uint8_t>(c)) {}
};

// One argument of WRITE_FMT. Integers serve #W #I #H (low 16 bits), #L (low
// 32 bits, signed) and #S (a character code); doubles serve #R and #E;
// strings serve #S.
struct Arg {
  enum class Kind : std::uint8_t { NUMBER, REAL, STRING };
  Kind kind = Kind::NUMBER;
  std::int64_t number = 0;
  double real = 0;
  std::string_view text;
  template <typename T>
    requires std::is_integral_v<T>
  constexpr Arg(T v) : kind(Kind::NUMBER), number(static_cast<std::int64_t>(v)) {}
  constexpr Arg(double v) : kind(Kind::REAL), real(v) {}
  constexpr Arg(const char* s) : kind(Kind::STRING), text(s) {}
  constexpr Arg(std::string_view s) : kind(Kind::STRING), text(s) {}
  Arg(const Name& n) : kind(Kind::STRING), text(name_view(n)) {}
};

inline constexpr std::size_t FMT_MAX = 257;  // one WRITE_FMT writes at most this

// Formats into `out` (at least FMT_MAX bytes) and returns the length.
std::size_t FORMAT(std::span<char> out, std::string_view fmt, std::span<const Arg> args);

void WRITE_PIECES(Handle h, std::span<const Piece> pieces);
void WRITE_FMT_ARGS(Handle h, std::string_view fmt, std::span<const Arg> args);

template <typename... P>
void WRITE_TEXT(Handle h, const P&... pieces) {
  const std::array<Piece, sizeof...(P)> list{Piece(pieces)...};
  WRITE_PIECES(h, list);
}

template <typename... A>
void WRITE_FMT(Handle h, std::string_view fmt, const A&... args) {
  const std::array<Arg, sizeof...(A)> list{Arg(args)...};
  WRITE_FMT_ARGS(h, fmt, list);
}

void LOG_HEADER();

// A count in decimal digits, without leading zeros.
struct Decimal {
  std::array<char, 20> digits;
  std::uint8_t len;
  std::string_view view() const { return {digits.data(), len}; }
};
Decimal decimal(std::uint64_t v);

// A line of the diagnostics log, written only when the run keeps one; the
// conversion never depends on whether it does.
template <typename... A>
void log_fmt(std::string_view fmt, const A&... args) {
  if (logging()) WRITE_FMT(LOG_FILE, fmt, args...);
}
template <typename... P>
void log_text(const P&... pieces) {
  if (logging()) WRITE_TEXT(LOG_FILE, pieces...);
}

// Bytes in hexadecimal in the log, each written with `each` (a format of one
// hexadecimal directive); after every `per_line` bytes (0: never) the
// format `line_break`.
void log_bytes(std::span<const std::uint8_t> bytes, std::string_view each, std::size_t per_line = 0,
               std::string_view line_break = {});
// A dump of bytes in the log: lines of 16, each opened by the offset of its
// first byte in decimal and hexadecimal ("#C#4W ($#4H) = ") and each byte
// written " #2H"; then CR LF.
void log_dump(std::span<const std::uint8_t> bytes);

// Writes the program's closing line(s) of the log with the counts it prints.
template <typename... A>
void WRITE_CLOSING(const A&... counts) {
  WRITE_FMT(LOG_FILE, THIS_PROGRAM().closing, counts...);
}

// ---- File access ---------------------------------------------------------------

std::uint16_t READ_BLOCK(Handle h, std::span<std::uint8_t> buf);
void WRITE_BLOCK(Handle h, std::span<const std::uint8_t> buf);
void SET_POS(Handle h, std::uint32_t offset);
std::uint32_t GET_POS(Handle h);
void CUT_FILE(Handle h);
Handle OPEN_RW(std::string_view name);
// Opens for reading the file beside the input named like it with the
// extension `ext` (".DBT": a memo file), as Unix names go in either case;
// 0 when there is none.
Handle OPEN_COMPANION(std::string_view ext);

// The date taken at start: day of month, month, year less 1900.
struct Date {
  std::uint8_t day, month, year;
};
Date RUN_DATE();

// Free space of the file system holding the output file, in bytes.
std::uint64_t FREE_SPACE();

// ---- The input window ------------------------------------------------------------

inline constexpr std::uint16_t WINDOW_SIZE = 16384;
inline constexpr std::uint16_t WINDOW_STEP = 8192;

extern std::array<std::uint8_t, WINDOW_SIZE> WINDOW;
extern std::uint16_t WIN_LEN;
extern std::uint16_t WIN_POS;
extern std::uint32_t WIN_BASE;

// A byte and a little-endian word of the window's data; past the data they
// read as zero, so a short file never shows stale window bytes.
inline std::uint8_t window_byte(std::uint32_t at) { return at < WIN_LEN ? WINDOW[at] : 0; }
inline std::uint16_t window_word(std::uint32_t at) {
  return static_cast<std::uint16_t>(window_byte(at) | window_byte(at + 1) << 8);
}

std::uint16_t FILL_WINDOW();
std::uint16_t SLIDE_WINDOW();
// Slides the window once its position has passed 8192, the one point where
// every reader slides; returns the bytes left from the position on, after the
// slide or without one.
std::uint16_t slide_when_past();
// Restarts the window at an offset of the input (0: a second pass).
void WINDOW_AT(std::uint32_t offset);
void REWIND_WINDOW();

// ---- Running a program -------------------------------------------------------------

// What one converter adds to the skeleton. `reset` zeroes (and presets) its
// own storage; `convert` is its own step; `closing` writes its closing lines
// and is called only when the log is open.
struct Program {
  ProgramId id;
  void (*reset)();
  void (*convert)();
  void (*closing)();
};

// Result of an in-process run.
struct RunResult {
  int exit_code = 0;
  std::string screen;   // what went to standard output
  std::string errors;   // what went to standard error
  std::array<std::uint8_t, MSG_BUF_SIZE> msg{};  // the message buffer
};

// Runs the whole program in this process with the given argument list (the
// argv elements after the program name). Any /$ buffer is private to the run.
RunResult RUN_IN_PROCESS(const Program& prog, std::span<const std::string> args);

// The real program: argv as the shell gives it; returns the exit code.
int RUN_MAIN(const Program& prog, int argc, char** argv);

// True while the first run of a program in a fresh process starts: static
// storage is still as the loader zeroed it, and a `reset` may skip clearing
// it again (a small file would never reach most of it). False for every run
// in-process, which must clear what the run before left.
bool fresh_storage();

// A program's storage put back to all zeros, its state before any run; the
// clearing is skipped when the loader has only just zeroed it.
template <class T>
void clear_storage(T& storage) {
  static_assert(std::is_trivially_default_constructible_v<T>, "all zeros must be its state before a run");
  if (!fresh_storage()) storage = T{};
}

}  // namespace kelvaro::fw
