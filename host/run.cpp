#include "host/run.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <mutex>
#include <thread>

#include "framework/framework.hpp"
#include "framework/platform.hpp"
#include "host/names.hpp"
#include "host/spawn.hpp"
#include "host/sys.hpp"

namespace kelvaro::host::run {
namespace {

constexpr std::size_t BUFFER_SIZE = fw::MSG_BUF_SIZE;

struct Buffer {
  std::uint16_t seg = 0, off = 0;
  int fd = -1;
  std::string name;
};

// A buffer at a random segment:offset; both halves non-zero.
int make_buffer(Buffer& b) {
  // A zero half and a name already taken each use up one attempt; after 64 the caller gets
  // -EEXIST. Any other error ends the search at once.
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::array<std::uint8_t, 4> r{};
    if (const int e = sys::random_bytes(r)) return e;
    const auto seg = static_cast<std::uint16_t>(r[0] | r[1] << 8);
    const auto off = static_cast<std::uint16_t>(r[2] | r[3] << 8);
    if (seg == 0 || off == 0) continue;
    b.name = platform::message_buffer_name(seg, off);
    // A new object is all zeros; it is never mapped, only read once the
    // converter has ended, which costs less than a mapping and its faults.
    const int fd = sys::create_message_buffer(b.name.c_str(), BUFFER_SIZE);
    if (fd == -EEXIST) continue;
    if (fd < 0) return fd;
    b.seg = seg, b.off = off, b.fd = fd;
    return 0;
  }
  return -EEXIST;
}

}  // namespace

bool Outcome::failed() const {
  return !cannot.empty() || timed_out || signalled || exit_code != 0 || last == UNSUCCESSFUL;
}

bool passes_descriptors() { return spawn::passes_descriptors(); }

unsigned time_limit(std::uint64_t bytes) {
  // The slowest converter takes well under a second a megabyte.
  constexpr std::uint64_t BASE = 30, PER_SECOND = 64 * 1024, MOST = 3600;
  return static_cast<unsigned>(std::min<std::uint64_t>(MOST, BASE + bytes / PER_SECOND));
}

std::string messages_of(const std::uint8_t* mem, std::size_t size, std::string& last) {
  std::string text, current;
  // The last byte of the buffer is not looked at, and text with no NUL after it is left out. "A",
  // NUL, "B", NUL and then zeros give the text "AB" with "B" as the last message.
  for (std::size_t k = 0; k + 1 < size; ++k) {
    if (mem[k] == 0) {
      // The zeros that fill the rest of the buffer are empty messages and must not wipe out the
      // last real one.
      if (!current.empty()) last = current;
      text += current;
      current.clear();
      continue;
    }
    current += static_cast<char>(mem[k]);
  }
  std::string shown;
  // This runs on the joined text, so a "\r" that ends one message and a "\n" that opens the next
  // also make one line break. `last` keeps its bytes as they were.
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '\r' && k + 1 < text.size() && text[k + 1] == '\n') continue;
    shown += text[k];
  }
  return shown;
}

Outcome run_program(const Request& req) {
  Outcome o;
  const std::string program = program_path(*req.program);
  Buffer buf;
  if (const int e = make_buffer(buf)) {
    o.cannot = std::string("cannot make the message buffer: ") + sys::error_text(e);
    return o;
  }
  spawn::catch_signals();
  char address[16];
  std::snprintf(address, sizeof address, "/$%04X:%04X", buf.seg, buf.off);
  std::vector<std::string> args = req.args;
  args.insert(args.begin(), program);
  args.insert(args.begin() + std::min<std::ptrdiff_t>(3, static_cast<std::ptrdiff_t>(args.size())), address);
  std::vector<char*> argv = spawn::argv_of(args);

  spawn::Start s;
  s.program = program.c_str();
  s.argv = argv.data();
  s.folder = req.folder.empty() ? nullptr : req.folder.c_str();
  s.stdout_file = req.stdout_file.empty() ? nullptr : req.stdout_file.c_str();
  s.stderr_file = req.stderr_file.empty() ? nullptr : req.stderr_file.c_str();
  s.input_fd = req.input_fd;
  int error = 0;
  const pid_t pid = spawn::start(s, error);
  if (pid < 0) {
    o.cannot = "cannot start " + program + ": " + sys::error_text(-error);
  } else {
    const spawn::Ended e = spawn::wait(pid, static_cast<int>(req.seconds));
    o.timed_out = e.timed_out;
    o.seconds = req.seconds;
    o.signalled = e.signalled;
    o.signal = e.signal;
    o.exit_code = e.exit_code;
  }
  std::array<std::uint8_t, BUFFER_SIZE> mem{};
  sys::read_at(buf.fd, mem, 0);
  sys::close_fd(buf.fd);
  sys::remove_message_buffer(buf.name.c_str());
  o.shown = messages_of(mem.data(), mem.size(), o.last);
  return o;
}

std::string program_path(const fw::Identity& id) {
  // Worked out once, on the first call; the initialization of a static local is safe when pool
  // threads arrive together.
  static const std::string dir = [] {
    const std::string exe = sys::own_program();
    const std::size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string(".") : exe.substr(0, slash);
  }();
  return dir + "/" + std::string(id.command);
}

bool built(const fw::Identity& id) { return sys::executable(program_path(id).c_str()); }

const fw::Identity* find_program(std::string_view name) {
  // Either case: the commands are lower case.
  const std::string lower = names::lower_ascii(std::string(name));
  for (const fw::Identity& id : fw::IDENTITIES)
    if (id.command == lower) return &id;
  return nullptr;
}

std::string last_line_of(const std::string& path) {
  const int fd = sys::open_input(path.c_str(), false);
  if (fd < 0) return {};
  std::array<std::uint8_t, 4096> buf{};
  const long n = sys::read_full(fd, buf);
  sys::close_fd(fd);
  // A failed read gives a negative count, taken as an empty text.
  std::string text(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(std::max(0L, n)));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  const std::size_t nl = text.find_last_of("\r\n");
  return nl == std::string::npos ? text : text.substr(nl + 1);
}

void pool(std::size_t count, unsigned jobs, const std::function<void(std::size_t)>& job,
          const std::function<bool()>& stop, const std::function<void(std::size_t)>& skipped) {
  // Eight jobs for three items make three threads; a count of 0 still leaves one worker, which
  // finds nothing to do.
  jobs = std::clamp<unsigned>(jobs, 1, static_cast<unsigned>(std::max<std::size_t>(1, count)));
  std::atomic<std::size_t> next{0};
  const auto worker = [&] {
    // The atomic increment gives each index to one worker only. job, stop and skipped may be
    // called from several threads at once.
    for (std::size_t k; (k = next++) < count;) {
      // Jobs already running are finished; the indexes left are still drawn, so each gets either
      // job or skipped.
      if (stop()) {
        skipped(k);
        continue;
      }
      job(k);
    }
  };
  std::vector<std::thread> threads;
  // Counts from 1 because the calling thread is itself a worker.
  for (unsigned k = 1; k < jobs; ++k) threads.emplace_back(worker);
  worker();
  for (std::thread& t : threads) t.join();
}

}  // namespace kelvaro::host::run
