#include "host/shrinkit.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "host/disk_sink.hpp"
#include "host/limits.hpp"
#include "host/names.hpp"
#include "host/prodos_write.hpp"
#include "host/place.hpp"
#include "host/spawn.hpp"
#include "host/sys.hpp"

namespace kelvaro::host::shrinkit {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::uint8_t, 6> NUFX_MAGIC{0x4E, 0xF5, 0x46, 0xE9, 0x6C, 0xE5};  // "NuFile"
constexpr std::array<std::uint8_t, 3> BINARY2_MAGIC{0x0A, 0x47, 0x4C};
constexpr std::size_t BINARY2_ID_AT = 18;
constexpr std::uint8_t BINARY2_ID = 0x02;

constexpr const char* NO_NULIB2 = "nulib2 is not installed (install the Debian package nulib2)";

std::optional<fs::path> find_nulib2() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string d; std::getline(dirs, d, ':');) {
    const fs::path p = fs::path(d.empty() ? "." : d) / "nulib2";
    // Absolute: it runs in the folder it extracts into.
    if (sys::executable(p.c_str())) return fs::path(sys::absolute(p.c_str()));
  }
  return std::nullopt;
}

// How long nulib2 may take over one archive. A damaged archive must never
// hold up a whole batch; a real one, even of a hard disk, takes a second.
// KELVARO_NULIB2_SECONDS sets another limit.
constexpr int DEFAULT_SECONDS = 120;

// A plain file's size, following a link; 0 when there is none.
std::uint64_t plain_size(const fs::path& p) {
  sys::Info i;
  return sys::info(p.c_str(), i, true) == 0 && i.kind == sys::Kind::FILE ? i.size : 0;
}

// A folder made, or one already there.
bool made_or_there(const fs::path& p) {
  const int e = sys::make_folder(p.c_str());
  sys::Info i;
  return e == 0 || (e == -EEXIST && sys::info(p.c_str(), i, true) == 0 && i.kind == sys::Kind::FOLDER);
}
constexpr int TIMED_OUT = -2;

int time_limit() { return seconds_setting("KELVARO_NULIB2_SECONDS", DEFAULT_SECONDS); }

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

Extraction extract(const fs::path& archive, const fs::path& into, std::uint64_t budget) {
  Extraction x;
  const auto nulib2 = find_nulib2();
  if (!nulib2) {
    x.error = NO_NULIB2;
    return x;
  }
  const fs::path abs = sys::absolute(archive.c_str());
  const fs::path listing = into.string() + ".list", errors = into.string() + ".err";
  const auto unreadable = [&](int rc) {
    const std::string why = rc == TIMED_OUT ? timed_out() : last_line(errors);
    x.error = "nulib2 cannot read it" + (why.empty() ? std::string() : ": " + why);
    sys::remove_file(listing.c_str()), sys::remove_file(errors.c_str());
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
    const std::uint64_t size = plain_size(abs);
    const auto expansion_limit = [&](std::uint64_t of) {
      return budget ? std::min(budget, host::expansion_limit(of)) : host::expansion_limit(of);
    };
    const std::uint64_t free = sys::free_space(into.c_str());
    if (total > expansion_limit(size) || (free != 0 && total > free)) {
      x.error = "would expand to " + std::to_string(total) + " bytes, past " +
                (total > expansion_limit(size) ? "the limit of " + std::to_string(expansion_limit(size)) + " bytes for its size"
                                     : "the " + std::to_string(free) + " bytes free for taking it out") +
                ": not extracted";
      sys::remove_file(listing.c_str()), sys::remove_file(errors.c_str());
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
  std::set<std::string> seen;
  for (const std::string& n : names) {
    if (!seen.insert(n).second) {
      x.doubled.push_back(n);
      continue;
    }
    (safe_name(n) ? safe : x.refused).push_back(n);
  }
  const std::string damage = damaged ? last_line(errors) : std::string();
  std::vector<std::string> args{"-xe", abs.string()};
  if (!x.refused.empty() || damaged) args.insert(args.end(), safe.begin(), safe.end());
  const std::uint64_t size = plain_size(abs);
  const std::uint64_t limit = budget ? std::min(budget, expansion_limit(size)) : expansion_limit(size);
  if (const int rc = safe.empty() ? 0 : run(*nulib2, args, into, listing, errors, limit); rc != 0) {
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
      sys::remove_file((into / name).c_str());
      x.broken.push_back(std::move(name));
    }
  }
  if (damaged && x.error.empty())
    x.error = "damaged: only its first " + std::to_string(names.size()) + " records could be read" +
              (damage.empty() ? std::string() : " (" + damage + ")");
  sys::remove_file(listing.c_str()), sys::remove_file(errors.c_str());
  // Whatever nulib2 made, only plain files and folders are taken.
  std::vector<sys::Named> made;
  sys::walk_folder(into.c_str(), made);
  for (const sys::Named& m : made)
    if (m.info.kind == sys::Kind::LINK) sys::remove_file((into / m.name).c_str());
  return x;
}

namespace {

// A NuFX archive in a Binary II wrapper of one file, as a `.bxy` holds it:
// a 128-byte header (a file of type $E0, aux type $8002, named after the
// archive) and the archive padded to 128 bytes.
constexpr std::size_t BINARY2_HEADER = 128;
std::vector<std::uint8_t> binary2_wrapped(std::span<const std::uint8_t> nufx, const std::string& stem,
                                          std::int64_t newest) {
  std::vector<std::uint8_t> out(BINARY2_HEADER, 0);
  std::copy(BINARY2_MAGIC.begin(), BINARY2_MAGIC.end(), out.begin());
  const auto put16 = [&](std::size_t at, std::uint32_t v) {
    out[at] = static_cast<std::uint8_t>(v);
    out[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  const auto size = static_cast<std::uint32_t>(nufx.size());
  const std::uint32_t blocks = (size + 511) / 512;
  out[3] = 0xE3;  // access: destroy, rename, write, read
  out[4] = 0xE0;  // LBR
  put16(5, 0x8002);  // a ShrinkIt archive
  out[7] = 1;
  put16(8, blocks);
  const prodos::Stamp when = newest == INT64_MIN ? prodos::Stamp{} : prodos::stamp_of(static_cast<std::time_t>(newest));
  put16(10, when.date), put16(12, when.time), put16(14, when.date), put16(16, when.time);
  out[BINARY2_ID_AT] = BINARY2_ID;
  put16(20, size), out[22] = static_cast<std::uint8_t>(size >> 16);
  std::string name = names::apple_name(stem).name;
  if (name.size() + 4 <= names::PRODOS_NAME_MAX) name += ".SHK";
  out[23] = static_cast<std::uint8_t>(name.size());
  std::copy(name.begin(), name.end(), out.begin() + 24);
  put16(117, blocks);  // disk space the files need
  out.insert(out.end(), nufx.begin(), nufx.end());
  out.resize((out.size() + BINARY2_HEADER - 1) / BINARY2_HEADER * BINARY2_HEADER, 0);
  return out;
}

// The system bounds a command line (E2BIG past it, 2 MB or less): nulib2 is
// run on as many records at a time as this many bytes of names hold.
constexpr std::size_t BATCH_BYTES = 64 * 1024;

// Runs `nulib2 OPTION ARCHIVE` over the groups of names in batches, a group
// never split: 0 or the first failing run's code.
int run_batches(const fs::path& nulib2, const char* option, const fs::path& archive,
                const std::vector<std::vector<std::string>>& groups, const fs::path& cwd, const fs::path& out,
                const fs::path& err) {
  std::vector<std::string> args{option, archive.string()};
  std::size_t bytes = 0;
  const auto flush = [&] {
    const int rc = args.size() > 2 ? run(nulib2, args, cwd, out, err) : 0;
    args.resize(2);
    bytes = 0;
    return rc;
  };
  for (const auto& g : groups) {
    std::size_t size = 0;
    for (const std::string& n : g) size += n.size() + 1;
    if (bytes + size > BATCH_BYTES)
      if (const int rc = flush(); rc != 0) return rc;
    args.insert(args.end(), g.begin(), g.end());
    bytes += size;
  }
  return flush();
}

// The record name nulib2 gives a file of the folder: its path, ':' between
// folders, without the type suffix; upper case, as names are compared.
std::string record_of(const fs::path& relative) {
  std::string r;
  for (const auto& part : relative) {
    std::string name = part.string();
    if (const auto s = names::split_suffix(name)) name = s->base;
    if (!r.empty()) r += ':';
    r += name;
  }
  for (char& c : r) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c == '/' ? ':' : c);
  return r;
}

}  // namespace

Archived write_archive(const fs::path& folder, const fs::path& archive, bool overwrite) {
  Archived a;
  const auto nulib2 = find_nulib2();
  if (!nulib2) {
    a.error = NO_NULIB2;
    return a;
  }
  // Read, added to and replaced while no other run can.
  place::LockedTarget target(archive.string());
  if (!target.error().empty()) {
    a.error = target.error();
    return a;
  }
  const bool existing = target.exists();
  // nulib2 builds in a private folder beside `folder`, under a short name:
  // Debian's nulib2 3.1.0 overruns its heap adding to an archive whose file
  // name passes about 20 characters.
  const fs::path work = sys::absolute((folder.string() + ".nufx").c_str());
  if (!made_or_there(work)) {
    a.error = "cannot make a temporary folder";
    return a;
  }
  const fs::path temp = work / "a.shk", out = work / "out", err = work / "err";
  const auto tidy = [&] { sys::remove_tree(work.c_str()); };
  const auto fail = [&](const std::string& what, int rc) {
    const std::string why = rc == TIMED_OUT ? timed_out() : last_line(err);
    a.error = what + (why.empty() ? std::string() : ": " + why);
    tidy();
    a.added.clear();
    return a;
  };
  std::vector<std::string> there;
  if (existing) {
    const int from = target.open_old();
    const int to = from < 0 ? from : sys::create_new(temp.c_str());
    int e = to < 0 ? to : sys::copy_all(from, to);
    if (from >= 0) sys::close_fd(from);
    if (to >= 0)
      if (const int c = sys::close_fd(to); e == 0) e = c;
    if (e != 0) return fail(std::string("cannot copy the archive beside itself: ") + sys::error_text(e), 0);
    if (const int rc = run(*nulib2, {"-t", temp.string()}, folder, out, err); rc != 0)
      return fail("nulib2 cannot read it", rc);
    std::ifstream f(out);
    for (std::string line; std::getline(f, line);)
      if (!line.empty()) there.push_back(record_of(line));
  }
  // Files only, in a fixed order, never through a link; the newest of them
  // dates a Binary II wrapper.
  std::vector<fs::path> files;
  std::int64_t newest = INT64_MIN;
  std::vector<sys::Named> under;
  sys::walk_folder(folder.c_str(), under);
  for (const sys::Named& u : under)
    if (u.info.kind == sys::Kind::FILE) {
      files.emplace_back(u.name);
      newest = std::max(newest, u.info.mtime);
    }
  std::sort(files.begin(), files.end());
  std::set<std::string> present(there.begin(), there.end());
  const std::set<fs::path> all(files.begin(), files.end());
  // The folders the records stand in, each record's path up to each ':'.
  std::set<std::string> folders;
  const auto add_folders = [&](const std::string& record) {
    for (std::size_t at = record.find(':'); at != std::string::npos; at = record.find(':', at + 1))
      folders.insert(record.substr(0, at));
  };
  const auto under_a_record = [&](const std::string& record) {
    for (std::size_t at = record.find(':'); at != std::string::npos; at = record.find(':', at + 1))
      if (present.count(record.substr(0, at))) return true;
    return false;
  };
  for (const std::string& r : there) add_folders(r);
  // Each record's files together: its data fork, then its resource fork.
  std::vector<std::vector<std::string>> adds, removes;
  for (const fs::path& f : files) {
    if (const auto s = names::split_suffix(f.filename().string()); s && s->resource) {
      fs::path data = f;
      data.replace_filename(f.filename().string().substr(0, f.filename().string().size() - 1));
      if (all.count(data)) continue;  // goes with its data fork
    }
    const std::string record = record_of(f);
    if (folders.count(record)) {
      a.a_folder.push_back(record);
      continue;
    }
    if (under_a_record(record)) {
      a.a_file.push_back(record);
      continue;
    }
    const bool clash = present.count(record) != 0;
    if (clash && !overwrite) {
      a.skipped.push_back(record);
      continue;
    }
    if (clash) removes.push_back({record});
    std::vector<std::string> record_files{f.generic_string()};
    if (fs::path r = f.string() + "r"; all.count(r)) record_files.push_back(r.generic_string());
    adds.push_back(std::move(record_files));
    a.added.push_back(record);
    present.insert(record);
    add_folders(record);
  }
  if (a.added.empty()) {
    tidy();
    return a;
  }
  // Deleting an archive's last record deletes the archive: the add makes it anew.
  if (const int rc = run_batches(*nulib2, "-d", temp, removes, folder, out, err); rc != 0)
    return fail("nulib2 could not replace", rc);
  if (const int rc = run_batches(*nulib2, "-ae", temp, adds, folder, out, err); rc != 0)
    return fail("nulib2 could not add", rc);
  // Copied beside the archive and renamed over it only when whole; a new
  // `.bxy` wrapped in Binary II (nulib2 keeps the wrapper of one it adds to).
  const int built = sys::open_input(temp.c_str(), false);
  const bool wrap = names::lower_extension(archive.filename().string()) == ".bxy";
  const auto write = [&](int fd) {
    if (!wrap) return sys::copy_all(built, fd);
    sys::Info i;
    if (const int ie = sys::info_of(built, i)) return ie;
    std::vector<std::uint8_t> nufx(static_cast<std::size_t>(i.size));
    if (const long n = sys::read_full(built, nufx); n < 0) return static_cast<int>(n);
    if (nufx.size() < NUFX_MAGIC.size() || !std::equal(NUFX_MAGIC.begin(), NUFX_MAGIC.end(), nufx.begin()))
      return sys::write_all(fd, nufx);
    if (nufx.size() > 0xFFFFFF) return -EFBIG;
    return sys::write_all(fd, binary2_wrapped(nufx, archive.stem().string(), newest));
  };
  const int e = built < 0 ? built : target.replace(write);
  if (built >= 0) sys::close_fd(built);
  if (e != 0) return fail(std::string("cannot be written: ") + sys::error_text(e), 0);
  tidy();
  return a;
}

}  // namespace kelvaro::host::shrinkit
