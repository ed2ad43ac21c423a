#include "host/shrinkit.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include "host/limits.hpp"
#include "host/spawn.hpp"
#include "host/sys.hpp"

namespace kelvaro::host::shrinkit {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::uint8_t, 6> NUFX_MAGIC{0x4E, 0xF5, 0x46, 0xE9, 0x6C, 0xE5};  // "NuFile"
constexpr std::array<std::uint8_t, 3> BINARY2_MAGIC{0x0A, 0x47, 0x4C};
constexpr std::size_t BINARY2_ID_AT = 18;
constexpr std::uint8_t BINARY2_ID = 0x02;

std::optional<fs::path> find_nulib2() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string d; std::getline(dirs, d, ':');) {
    const fs::path p = fs::path(d.empty() ? "." : d) / "nulib2";
    // Absolute: it runs in the folder it extracts into.
    std::error_code ec;
    if (sys::executable(p.c_str())) return fs::absolute(p, ec);
  }
  return std::nullopt;
}

// How long nulib2 may take over one archive. A damaged archive must never
// hold up a whole batch; a real one, even of a hard disk, takes a second.
// KELVARO_NULIB2_SECONDS sets another limit.
constexpr int DEFAULT_SECONDS = 120;
constexpr int TIMED_OUT = -2;

int time_limit() {
  const char* v = std::getenv("KELVARO_NULIB2_SECONDS");
  if (!v || !*v) return DEFAULT_SECONDS;
  char* end = nullptr;
  const long n = std::strtol(v, &end, 10);
  return *end == '\0' && n > 0 && n <= 86400 ? static_cast<int>(n) : DEFAULT_SECONDS;
}

// Runs nulib2 in `cwd`, standard output to `out`, standard error to `err`;
// returns its exit code, -1 when it could not run or was ended by a signal,
// TIMED_OUT when it was stopped at the time limit.
int run(const fs::path& nulib2, std::vector<std::string> args, const fs::path& cwd, const fs::path& out,
        const fs::path& err, std::uint64_t file_limit = 0) {
  args.insert(args.begin(), nulib2.string());
  std::vector<char*> argv = spawn::argv_of(args);
  spawn::Start s;
  s.program = nulib2.c_str();
  s.argv = argv.data();
  s.folder = cwd.c_str();
  s.stdout_file = out.c_str();
  s.stderr_file = err.c_str();
  s.null_stdin = true;
  s.file_size_limit = file_limit;
  int error = 0;
  const pid_t pid = spawn::start(s, error);
  if (pid < 0) return -1;
  const spawn::Ended e = spawn::wait(pid, time_limit());
  if (e.timed_out) return TIMED_OUT;
  return e.signalled ? -1 : e.exit_code;
}

std::string timed_out() { return "no answer within " + std::to_string(time_limit()) + " s: stopped"; }

std::string last_line(const fs::path& p) {
  std::ifstream f(p);
  std::string line, last;
  while (std::getline(f, line))
    if (!line.empty()) last = line;
  return last;
}

// A record carries its own path separator, any character at all ('/',
// ':', '|'...): every character but a letter, a digit, a period, a blank,
// '_' and '-' is taken for one. A name stays inside the folder when it does
// not start with one and has no "." or ".." part between them.
bool separates(char c) {
  const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == ' ' || c == '_' || c == '-';
  return !kept;
}

bool safe_name(const std::string& name) {
  if (name.empty() || separates(name[0])) return false;
  std::size_t from = 0;
  while (from <= name.size()) {
    std::size_t to = from;
    while (to < name.size() && !separates(name[to])) ++to;
    const std::string_view part(name.data() + from, to - from);
    if (part == ".." || part == ".") return false;
    from = to + 1;
  }
  return true;
}

// The total its records say they hold ("Uncomp: N" of nulib2 -v), or 0.
std::uint64_t uncompressed_total(const fs::path& listing) {
  std::ifstream f(listing);
  for (std::string line; std::getline(f, line);) {
    const std::size_t at = line.find("Uncomp:");
    if (at == std::string::npos) continue;
    return std::strtoull(line.c_str() + at + 7, nullptr, 10);
  }
  return 0;
}

}  // namespace

bool is_archive_extension(std::string_view e) {
  return e == ".shk" || e == ".sdk" || e == ".bxy" || e == ".bny" || e == ".bqy";
}

bool looks_like_archive(std::span<const std::uint8_t> h) {
  if (h.size() >= NUFX_MAGIC.size() && std::equal(NUFX_MAGIC.begin(), NUFX_MAGIC.end(), h.begin()))
    return true;
  return h.size() > BINARY2_ID_AT && std::equal(BINARY2_MAGIC.begin(), BINARY2_MAGIC.end(), h.begin()) &&
         h[BINARY2_ID_AT] == BINARY2_ID;
}

Extraction extract(const fs::path& archive, const fs::path& into) {
  Extraction x;
  const auto nulib2 = find_nulib2();
  if (!nulib2) {
    x.error = "nulib2 is not installed (install the Debian package nulib2)";
    return x;
  }
  std::error_code ec;
  const fs::path abs = fs::absolute(archive, ec);
  const fs::path listing = into.string() + ".list", errors = into.string() + ".err";
  const auto unreadable = [&](int rc) {
    const std::string why = rc == TIMED_OUT ? timed_out() : last_line(errors);
    x.error = "nulib2 cannot read it" + (why.empty() ? std::string() : ": " + why);
    fs::remove(listing, ec), fs::remove(errors, ec);
    return x;
  };
  // Bounded work: an archive that says it expands past the limit, or past
  // the free space of the folder, is not extracted; one that lies about its
  // sizes meets the limit on each file nulib2 writes.
  // An archive cut short lists and extracts its first records, then fails:
  // those are taken, and the archive is reported as damaged.
  const int listed = run(*nulib2, {"-v", abs.string()}, into, listing, errors);
  if (listed == TIMED_OUT) return unreadable(listed);
  bool damaged = listed != 0;
  if (!damaged) {
    const std::uint64_t total = uncompressed_total(listing);
    std::uint64_t size = fs::file_size(abs, ec);
    if (ec) size = 0;
    const std::uint64_t free = sys::free_space(into.c_str());
    if (total > expansion_limit(size) || (free != 0 && total > free)) {
      x.error = "would expand to " + std::to_string(total) + " bytes, past " +
                (total > expansion_limit(size) ? "the limit of " + std::to_string(expansion_limit(size)) + " bytes for its size"
                                     : "the " + std::to_string(free) + " bytes free for taking it out") +
                ": not extracted";
      fs::remove(listing, ec), fs::remove(errors, ec);
      return x;
    }
  }
  // The names next: those that would leave the folder are left out.
  const int named = run(*nulib2, {"-t", abs.string()}, into, listing, errors);
  std::vector<std::string> names;
  {
    std::ifstream f(listing);
    for (std::string line; std::getline(f, line);)
      if (!line.empty()) names.push_back(line);
  }
  if (named != 0 && !names.empty() && names.back() == "Failed.") names.pop_back();
  if (named == TIMED_OUT || (named != 0 && names.empty())) return unreadable(named);
  if (named != 0) damaged = true;
  std::vector<std::string> safe;
  for (const std::string& n : names) (safe_name(n) ? safe : x.refused).push_back(n);
  const std::string damage = damaged ? last_line(errors) : std::string();
  std::vector<std::string> args{"-xe", abs.string()};
  if (!x.refused.empty() || damaged) args.insert(args.end(), safe.begin(), safe.end());
  std::uint64_t size = fs::file_size(abs, ec);
  if (ec) size = 0;
  if (const int rc = safe.empty() ? 0 : run(*nulib2, args, into, listing, errors, expansion_limit(size)); rc != 0) {
    const std::string why = rc == TIMED_OUT ? timed_out() : last_line(errors);
    x.error = "nulib2 could not extract it" + (why.empty() ? std::string() : ": " + why);
  }
  // A record nulib2 failed on leaves a file cut short, or empty: it goes,
  // and is reported.
  {
    std::ifstream f(listing);
    constexpr std::string_view EXTRACTING = "extracting  ", FAIL = "FAIL";
    for (std::string line; std::getline(f, line);) {
      const std::size_t at = line.find(EXTRACTING);
      if (at == std::string::npos || line.size() < FAIL.size() || line.compare(line.size() - FAIL.size(), FAIL.size(), FAIL) != 0)
        continue;
      // "extracting  NAME", then progress after carriage returns, "FAIL" last.
      const std::size_t from = at + EXTRACTING.size();
      const std::size_t to = std::min(line.find('\r', from), line.size() - FAIL.size());
      std::string name = line.substr(from, to - from);
      if (name.empty() || !safe_name(name)) continue;
      fs::remove(into / name, ec);
      x.broken.push_back(std::move(name));
    }
  }
  if (damaged && x.error.empty())
    x.error = "damaged: only its first " + std::to_string(names.size()) + " records could be read" +
              (damage.empty() ? std::string() : " (" + damage + ")");
  fs::remove(listing, ec), fs::remove(errors, ec);
  // Whatever nulib2 made, only plain files and folders are taken.
  for (auto it = fs::recursive_directory_iterator(into, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_symlink(ec)) fs::remove(it->path(), ec);
  }
  return x;
}

}  // namespace kelvaro::host::shrinkit
