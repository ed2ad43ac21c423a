// The skeleton every converter runs: the command line, the message channel
// to the host, the refusal banner, FATAL, the log header, and the two ways to
// run a program (as a process, or in-process for tests and fuzzers).
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "framework/ascii.hpp"
#include "framework/cmdline.hpp"
#include "framework/digits.hpp"
#include "framework/internal.hpp"
#include "framework/platform.hpp"

namespace kelvaro::fw {

Name IN_NAME;
Name OUT_NAME;
Name LOG_NAME;
Handle IN_FILE;
Handle OUT_FILE;
Handle LOG_FILE;
std::uint8_t HOST_MODE;
std::uint16_t MSG_SEG;
std::uint16_t MSG_OFF;
std::uint16_t MSG_POS;

namespace {

constexpr std::string_view CRLF = "\r\n";
constexpr std::string_view SAME_NAME = "Can't have output file name = input file name.";

struct Stop {
  int code;
};

// The shell's arguments are never kept beyond this many: DOS takes 15 and
// the tail is cut at its size anyway.
constexpr std::size_t MAX_ARGV = 64;

const Identity* CURRENT = &identity(ProgramId::TEXTIN);
std::span<const std::string_view> ARGV;
constinit cmdline::Split SPLIT;
std::array<char, cmdline::TAIL_MAX> TAIL;

// The names as the user typed them: the files are opened under these, so
// that case-sensitive names work; the stored names are what is shown.
Name IN_TYPED;
Name OUT_TYPED;

// The host's buffer while host mode is on: the run's private one in-process,
// else the host's object, written in place through MSG_FD.
std::uint8_t* MSG_BUF;
int MSG_FD = -1;
bool IN_PROCESS;
std::array<std::uint8_t, MSG_BUF_SIZE> PRIVATE_MSG;

// The clock is read at start; the date of it, which costs the time-zone
// rules, only when the run asks for it.
std::int64_t START_TIME;
bool DATE_KNOWN;
platform::Date TODAY;

// Storage the loader has zeroed needs no clearing: only the first run of a
// real program finds it so. In-process runs always clear, whatever the
// process did before them.
bool RAN_BEFORE;
bool FRESH;

void set_name(Name& to, std::string_view from) {
  to.fill('\0');
  std::memcpy(to.data(), from.data(), std::min(from.size(), NAME_LEN));
}

void release_message_buffer() {
  if (MSG_FD >= 0) platform::close_file(MSG_FD);
  MSG_FD = -1;
  MSG_BUF = nullptr;
}

bool have_message_buffer() { return MSG_BUF != nullptr || MSG_FD >= 0; }

void put_message_bytes(std::size_t at, std::span<const std::uint8_t> bytes) {
  if (MSG_BUF) {
    std::memcpy(MSG_BUF + at, bytes.data(), bytes.size());
  } else if (MSG_FD >= 0) {
    // A buffer the host has taken away loses the message, as memory would.
    platform::write_message_buffer(MSG_FD, at, bytes);
  }
}

void reset_framework() {
  IN_NAME = {};
  OUT_NAME = {};
  LOG_NAME = {};
  IN_TYPED = {};
  OUT_TYPED = {};
  IN_FILE = OUT_FILE = LOG_FILE = 0;
  HOST_MODE = 0;
  MSG_SEG = MSG_OFF = MSG_POS = 0;
  release_message_buffer();
  DATE_KNOWN = false;
  FRESH = !RAN_BEFORE && !IN_PROCESS;
  RAN_BEFORE = true;
  if (!FRESH) PRIVATE_MSG.fill(0);
  detail::RESET_FILES(FRESH);
}

// Reads one number of the /$ option at `at`; `at` moves only when a number
// was read. No digits, or more than 16 bits, is no number and gives 0.
std::uint16_t read_hex(std::string_view v, std::size_t& at) {
  std::size_t i = at;
  while (i < v.size() && v[i] == ' ') ++i;
  bool negative = false;
  if (i < v.size() && (v[i] == '+' || v[i] == '-')) negative = v[i++] == '-';
  std::uint32_t value = 0;
  std::size_t digits = 0;
  for (int d; i < v.size() && (d = hex_digit(v[i])) >= 0; ++i, ++digits)
    value = std::min<std::uint32_t>(value * 16 + static_cast<std::uint32_t>(d), 0x10000);
  if (digits == 0 || value > 0xFFFF) return 0;
  if (negative) {
    if (value > 0x7FFF) return 0;
    value = (0x10000 - value) & 0xFFFF;
  }
  at = i;
  return static_cast<std::uint16_t>(value);
}

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

int run(const Program& prog, std::span<const std::string_view> args) {
  CURRENT = &identity(prog.id);
  ARGV = args;
  reset_framework();
  START_TIME = platform::now();
  prog.reset();
  try {
    GET_ARGS();
    OPEN_FILES();
    LOG_HEADER();
    prog.convert();
    CLOSE_IN();
    CLOSE_OUT();
    if (LOG_FILE != 0) prog.closing();
    CLOSE_LOG();
    detail::END(0);
  } catch (const Stop& stop) {
    return stop.code;
  }
}

}  // namespace

namespace cmdline {

namespace {

template <typename Text>
std::size_t form_tail(std::span<const Text> argv, std::span<char> out) {
  std::size_t n = 0;
  const auto put = [&](char c) {
    if (n < out.size()) out[n++] = c;
  };
  for (std::size_t k = 0; k < argv.size(); ++k) {
    const std::string_view a = argv[k];
    if (k) put(' ');
    const bool quote = a.empty() || a.find(' ') != std::string_view::npos || a[0] == '"' || a[0] == '\'';
    if (!quote) {
      for (char c : a) put(c);
      continue;
    }
    put('"');
    for (char c : a) {
      put(c);
      if (c == '"') put('"');
    }
    put('"');
  }
  return n;
}

}  // namespace

std::size_t FORM_TAIL(std::span<const std::string> argv, std::span<char> out) { return form_tail(argv, out); }
std::size_t FORM_TAIL(std::span<const std::string_view> argv, std::span<char> out) {
  return form_tail(argv, out);
}

void SPLIT_TAIL(std::string_view tail, Split& out) {
  out.count = 0;
  std::size_t used = 0;  // both text buffers fill in step
  std::size_t i = 0;
  const auto put = [&](char stored, char typed) {
    if (used < TAIL_MAX) {
      out.stored_text[used] = stored;
      out.typed_text[used] = typed;
      ++used;
    }
  };
  while (out.count < MAX_ARGS) {
    while (i < tail.size() && tail[i] == ' ') ++i;
    if (i == tail.size()) break;
    const std::size_t start = used;
    const char q = tail[i];
    if (q == '"' || q == '\'') {
      ++i;
      while (i < tail.size()) {
        const char c = tail[i++];
        if (c != q) {
          put(c, c);
        } else if (i < tail.size() && tail[i] == q) {
          put(c, c);  // a doubled quote stands for one
          ++i;
        } else {
          break;  // the closing quote ends the argument, blank or not
        }
      }
    } else {
      for (; i < tail.size() && tail[i] != ' '; ++i) {
        const char c = tail[i];
        put(ascii::upper(c), c);
      }
    }
    out.stored[out.count] = std::string_view(out.stored_text.data() + start, used - start);
    out.typed[out.count] = std::string_view(out.typed_text.data() + start, used - start);
    ++out.count;
  }
}

}  // namespace cmdline

const Identity& THIS_PROGRAM() { return *CURRENT; }

bool fresh_storage() { return FRESH; }

Date RUN_DATE() {
  if (!DATE_KNOWN) {
    TODAY = platform::local_date(START_TIME);
    DATE_KNOWN = true;
  }
  return {static_cast<std::uint8_t>(TODAY.day), static_cast<std::uint8_t>(TODAY.month),
          static_cast<std::uint8_t>(TODAY.year - 1900)};
}

std::uint64_t FREE_SPACE() {
  const bool device = detail::IS_DEVICE(name_view(OUT_NAME));
  return platform::free_space(device || OUT_TYPED[0] == '\0' ? "." : OUT_TYPED.data());
}

void GET_ARGS() {
  const std::size_t len = cmdline::FORM_TAIL(ARGV, TAIL);
  cmdline::SPLIT_TAIL(std::string_view(TAIL.data(), len), SPLIT);
  if (SPLIT.count < 3) NOT_FROM_DOS();
  set_name(IN_NAME, SPLIT.stored[0]);
  set_name(IN_TYPED, SPLIT.typed[0]);
  set_name(OUT_NAME, SPLIT.stored[1]);
  set_name(OUT_TYPED, SPLIT.typed[1]);
  for (std::size_t k = 2; k < SPLIT.count; ++k) {
    const std::string_view arg = SPLIT.stored[k];
    if (arg.size() < 2 || arg[0] != '/') continue;
    const char letter = ascii::upper(arg[1]);
    const std::string_view value = arg.substr(2);
    if (letter == '$') {
      std::size_t at = 0;
      MSG_SEG = read_hex(value, at);
      if (at < value.size()) ++at;  // the separator, whatever it is
      MSG_OFF = read_hex(value, at);
      HOST_MODE = MSG_SEG > 0 && MSG_OFF > 0;
    } else if (letter == 'D') {
      if (LOG_FILE > PRINTER) detail::CLOSE_HANDLE(LOG_FILE);  // replaced by this one
      LOG_FILE = PRINTER;
      if (!value.empty() && is_letter(value[0])) {
        set_name(LOG_NAME, value);
        Name typed{};
        set_name(typed, SPLIT.typed[k].substr(2));
        // The log is created before the files are opened: one that names
        // the input or the output would destroy it, so it counts as a log
        // that cannot be created.
        const bool clash = !detail::IS_DEVICE(name_view(LOG_NAME)) &&
                           (name_view(LOG_NAME) == name_view(IN_NAME) ||
                           name_view(LOG_NAME) == name_view(OUT_NAME) ||
                           platform::is_same_path(typed.data(), IN_TYPED.data()) ||
                           platform::is_same_path(typed.data(), OUT_TYPED.data()));
        LOG_FILE = clash ? 0
                         : detail::OPEN_NAMED(name_view(LOG_NAME), name_view(typed), platform::Mode::CREATE);
      }
    }
  }
  if (HOST_MODE) {
    if (IN_PROCESS)
      MSG_BUF = PRIVATE_MSG.data();
    else
      MSG_FD = platform::open_message_buffer(MSG_SEG, MSG_OFF);
    if (!have_message_buffer()) HOST_MODE = 0;  // no usable buffer
  }
  if (LOG_FILE == 0 && HOST_MODE == 0) NOT_FROM_DOS();
}

bool OPTION(char letter, std::string_view& value) {
  bool found = false;
  for (std::size_t k = 2; k < SPLIT.count; ++k) {
    const std::string_view arg = SPLIT.stored[k];
    if (arg.size() < 2 || arg[0] != '/' || ascii::upper(arg[1]) != ascii::upper(letter)) continue;
    value = arg.substr(2);
    found = true;
  }
  return found;
}

void OPEN_FILES() {
  if (name_view(IN_NAME) == name_view(OUT_NAME)) FATAL(SAME_NAME);
  IN_FILE = detail::OPEN_NAMED(name_view(IN_NAME), name_view(IN_TYPED), platform::Mode::READ);
  if (IN_FILE == 0) {
    SHOW_MSG(CRLF);
    SHOW_MSG("Input file ");
    SHOW_MSG(name_view(IN_NAME));
    FATAL(" Cannot be opened.");
  }
  // Another path to the input (a link, "./", a directory around it) would
  // truncate it when the output is created. Only P, T and N are devices: any
  // other one-letter name is a file and may be such a path too.
  if (const int fd = detail::DESCRIPTOR(IN_FILE);
      fd >= 0 && !detail::IS_DEVICE(name_view(OUT_NAME)) && platform::is_same_file(fd, OUT_TYPED.data()))
    FATAL(SAME_NAME);
  OUT_FILE = detail::OPEN_NAMED(name_view(OUT_NAME), name_view(OUT_TYPED), platform::Mode::CREATE);
  if (OUT_FILE == 0) {
    SHOW_MSG(CRLF);
    SHOW_MSG("Output file ");
    SHOW_MSG(name_view(OUT_NAME));
    FATAL(" Cannot be opened.");
  }
}

void SHOW_MSG(std::string_view msg) {
  if (!HOST_MODE) {
    WRITE_TEXT(SCREEN, msg);
    return;
  }
  // The host's buffer holds NUL-terminated messages below byte 255; one that
  // does not fit is dropped whole, so a shorter one later may still go in.
  if (MSG_POS + msg.size() + 1 < MSG_BUF_SIZE) {
    std::array<std::uint8_t, MSG_BUF_SIZE> text;
    std::memcpy(text.data(), msg.data(), msg.size());
    text[msg.size()] = 0;
    put_message_bytes(MSG_POS, std::span(text.data(), msg.size() + 1));
    MSG_POS = static_cast<std::uint16_t>(MSG_POS + msg.size() + 1);
  }
}

void FATAL(std::string_view msg) {
  CLOSE_IN();
  CLOSE_OUT();
  SHOW_MSG(CRLF);
  SHOW_MSG(msg);
  CLOSE_LOG();
  if (HOST_MODE) {
    SHOW_MSG(CRLF);
    const std::uint16_t before = MSG_POS;
    SHOW_MSG("Conversion terminated (unsuccessful).");
    // A buffer too full to say so would pass for a success: the exit code
    // tells the host instead.
    detail::END(MSG_POS != before ? 0 : 1);
  }
  WRITE_FMT(SCREEN, "#C#S#C", CURRENT->termination);
  detail::END(1);
}

void NOT_FROM_DOS() {
  WRITE_TEXT(SCREEN, CRLF, "Program ", CURRENT->name, CURRENT->version);
  WRITE_TEXT(SCREEN, CRLF, COPYRIGHT);
  WRITE_TEXT(SCREEN, CRLF, "This program is part of ", PRODUCT);
  WRITE_TEXT(SCREEN, CRLF, "and is not intended to be run from DOS.");
  WRITE_FMT(SCREEN, "#CProgram terminated.");
  detail::END(1);
}

void CLOSE_IN() {
  if (const Handle h = IN_FILE) {
    IN_FILE = 0;
    detail::CLOSE_HANDLE(h);
  }
}

void CLOSE_OUT() {
  if (const Handle h = OUT_FILE) {
    OUT_FILE = 0;
    detail::CLOSE_HANDLE(h);
  }
}

void CLOSE_LOG() {
  if (const Handle h = LOG_FILE) {
    LOG_FILE = 0;
    detail::CLOSE_HANDLE(h);
  }
}

void LOG_HEADER() {
  if (LOG_FILE == 0) return;
  const Identity& me = *CURRENT;
  WRITE_TEXT(LOG_FILE, CRLF, PRODUCT, me.name, "Program ", me.version, CRLF);
  WRITE_TEXT(LOG_FILE, CRLF, COPYRIGHT);
  WRITE_TEXT(LOG_FILE, CRLF, me.description);
  WRITE_TEXT(LOG_FILE, CRLF, "Input file ", name_view(IN_NAME), "; Output file ", name_view(OUT_NAME));
  // The year within its century, as the line's two columns expect; a year
  // from 2000 on is no longer taken for one of three digits.
  const Date d = RUN_DATE();
  WRITE_FMT(LOG_FILE, "#CDate: #2w/#2w/#2w#C", d.month, d.day, d.year % 100);
}

namespace detail {

void END(int code) {
  FLUSH_ALL_QUIETLY();
  CLOSE_ALL_QUIETLY();
  release_message_buffer();
  // Only an in-process run unwinds to its caller; a program just ends, which
  // spares it the first exception's search of the unwind tables.
  if (!IN_PROCESS) platform::end_process(code);
  throw Stop{code};
}

std::string_view TYPED_SPELLING(std::string_view stored) {
  if (stored == name_view(OUT_NAME)) return name_view(OUT_TYPED);
  if (stored == name_view(IN_NAME)) return name_view(IN_TYPED);
  return stored;
}

void REFUSED(std::string_view what, Handle h, int error) {
  std::array<char, 256> line{};
  const std::string_view file = HANDLE_NAME(h);
  std::size_t n = 0;
  for (const std::string_view part :
       {CURRENT->name.substr(0, CURRENT->name.size() - 1), std::string_view(": cannot "), what,
        std::string_view(" "), file, std::string_view(": "),
        std::string_view(platform::error_text(error)), std::string_view("\n")}) {
    const std::size_t k = std::min(part.size(), line.size() - n);
    std::memcpy(line.data() + n, part.data(), k);
    n += k;
  }
  platform::write_stream(2, std::span(reinterpret_cast<const std::uint8_t*>(line.data()), n));
  // The failure report is the only word; the host must not read a success
  // or a half-told story from the buffer.
  if (have_message_buffer()) {
    const std::array<std::uint8_t, MSG_BUF_SIZE - 1> zeros{};
    put_message_bytes(0, zeros);
  }
  HOST_MODE = 0;
  END(1);
}

}  // namespace detail

RunResult RUN_IN_PROCESS(const Program& prog, std::span<const std::string> args) {
  IN_PROCESS = true;
  platform::set_capture(true);
  std::array<std::string_view, MAX_ARGV> views;
  const std::size_t n = std::min(args.size(), views.size());
  std::copy_n(args.begin(), n, views.begin());
  RunResult r;
  r.exit_code = run(prog, std::span<const std::string_view>(views.data(), n));
  r.screen = platform::take_capture(1);
  r.errors = platform::take_capture(2);
  r.msg = PRIVATE_MSG;
  platform::set_capture(false);
  IN_PROCESS = false;
  return r;
}

int RUN_MAIN(const Program& prog, int argc, char** argv) {
  std::array<std::string_view, MAX_ARGV> args;
  std::size_t n = 0;
  for (int k = 1; k < argc && n < args.size(); ++k) args[n++] = argv[k];
  return run(prog, std::span<const std::string_view>(args.data(), n));
}

}  // namespace kelvaro::fw
