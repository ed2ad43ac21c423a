// kelvaro convert, list and detect: the kinds of files found by content,
// whole folders, ProDOS disk images and ShrinkIt archives in one call.
//
//   kelvaro convert [OPTIONS] INPUT...
//   kelvaro list IMAGE...
//   kelvaro detect FILE...
//
// convert first plans every file (its kind, converter and output name),
// then runs the converters, several at once, each in a private folder of
// its own with the names "input" and "output", and moves a result into
// place only when the conversion succeeded and no file of that name is
// there (unless --overwrite). Files taken out of images and archives live
// in a private temporary folder removed at the end. Damaged images, names
// that would leave the output folder and unreadable files become rows of
// the report; the rest converts.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/detect.hpp"
#include "host/names.hpp"
#include "host/prodos.hpp"
#include "host/shrinkit.hpp"
#include "host/spawn.hpp"

namespace kelvaro::host {
namespace {

namespace fs = std::filesystem;
using detect::Kind;

constexpr int MAX_NESTING = 4;  // archives and images inside each other

struct Options {
  std::vector<std::string> inputs;
  std::optional<fs::path> out_dir;
  std::optional<fs::path> log_dir;
  std::optional<Kind> as;
  detect::Target to = detect::Target::DEFAULT;
  unsigned jobs = 0;
  bool quiet = false, json = false, overwrite = false;
};

enum class Status : std::uint8_t { CONVERTED, FAILED, SKIPPED, PENDING };

struct Row {
  std::string input, kind = "-", converter = "-", output = "-";
  Status status = Status::PENDING;
  std::string message;
};

struct Task {
  std::size_t row;
  const fw::Identity* program;
  fs::path source;
  fs::path dest;
  std::optional<fs::path> log;
};

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

std::string lower_ext(const fs::path& p) { return lower(p.extension().string()); }

// A name without an extension of one to three characters ("LETTER.APL").
std::string without_short_ext(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name.size() - dot - 1 > 3 || name.size() - dot - 1 == 0)
    return name;
  return name.substr(0, dot);
}

bool safe_component(const std::string& n) {
  return !n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos &&
         n.find('\0') == std::string::npos;
}

// Whether `p` lies inside `base`, both taken lexically.
bool inside(const fs::path& base, const fs::path& p) {
  const fs::path from = base.empty() ? fs::path(".") : base.lexically_normal();
  const fs::path rel = (base.empty() ? "." / p : p).lexically_normal().lexically_relative(from);
  return !rel.empty() && *rel.begin() != ".." && !rel.is_absolute();
}

std::vector<std::uint8_t> read_head(const fs::path& p, std::size_t limit, std::uint64_t& size) {
  std::error_code ec;
  size = fs::file_size(p, ec);
  if (ec) size = 0;
  std::vector<std::uint8_t> b(std::min<std::uint64_t>(size, limit));
  std::ifstream f(p, std::ios::binary);
  f.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(b.size()));
  b.resize(static_cast<std::size_t>(std::max<std::streamsize>(f.gcount(), 0)));
  return b;
}

std::string_view converter_of(fw::ProgramId id) { return fw::identity(id).command; }

// What a file is and where it would go.
struct Naming {
  std::string base;  // the name without a # suffix
  std::optional<std::uint8_t> type;
  std::uint16_t aux = 0;
};

struct Choice {
  Kind kind = Kind::NONE;
  std::optional<detect::Route> route;
  std::string reason;  // when there is no route
  std::string out_name;
};

// The output's name; `number` above 1 tells apart outputs whose names would
// be the same (ProDOS names are cut at 15 characters).
std::string dos_name(const Naming& n, const detect::Route& r, unsigned number = 0) {
  std::string name = n.base;
  if (n.type && names::is_appleworks_type(*n.type) && names::is_prodos_name(name))
    name = names::appleworks_name(name, n.aux);
  else if (!n.type)
    name = without_short_ext(name);
  if (number > 1) name += "-" + std::to_string(number);
  return name + std::string(r.extension);
}

std::string apple_file_name(const Naming& n, const detect::Route& r, unsigned number = 0) {
  const std::string stem = n.type ? n.base : without_short_ext(n.base);
  names::AppleName a = names::apple_name(stem);
  if (number > 1) {
    const std::string tail = "." + std::to_string(number);
    std::size_t keep = std::min(a.name.size(), names::PRODOS_NAME_MAX - tail.size());
    while (keep > 1 && a.name[keep - 1] == '.') --keep;
    a.name = a.name.substr(0, keep) + tail;
    a.flags = static_cast<std::uint16_t>(a.flags & names::case_flags_below(keep));
  }
  const std::uint16_t aux = names::is_appleworks_type(r.prodos_type) ? a.flags : 0;
  return a.name + names::suffix(r.prodos_type, aux);
}

std::string out_name(const Naming& n, const detect::Route& r, unsigned number = 0) {
  return r.to_apple ? apple_file_name(n, r, number) : dos_name(n, r, number);
}

Choice choose(std::span<const std::uint8_t> head, std::uint64_t size, const Naming& n, const std::string& ext,
              const Options& opt) {
  Choice c;
  if (opt.as) {
    c.kind = *opt.as;
  } else {
    const detect::Finding f = detect::detect(head, size, {n.type, ext});
    c.kind = f.kind;
    c.reason = f.reason;
  }
  c.route = detect::route(c.kind, opt.to);
  if (c.route) c.out_name = out_name(n, *c.route);
  return c;
}

// The naming of a file on disk: its `#` suffix, if any.
Naming naming_of(const fs::path& p) {
  Naming n;
  const std::string file = p.filename().string();
  if (const auto s = names::split_suffix(file)) {
    n.base = s->base;
    // #000000 is what archive tools give a file without a type.
    if (s->type != names::TYPE_NON || s->aux != 0) n.type = s->type;
    n.aux = s->aux;
  } else {
    n.base = file;
  }
  return n;
}

enum class Container : std::uint8_t { NONE, IMAGE, ARCHIVE };

// Disk images by their extension or a disk record's suffix, archives by
// their extension or opening bytes.
bool image_by_name(const fs::path& p) {
  const auto s = names::split_suffix(p.filename().string());
  return s ? s->disk : prodos::is_image_extension(lower_ext(p));
}

Container container_of(const fs::path& p, std::span<const std::uint8_t> head) {
  if (image_by_name(p)) return Container::IMAGE;
  const bool suffixed = names::split_suffix(p.filename().string()).has_value();
  if ((!suffixed && shrinkit::is_archive_extension(lower_ext(p))) || shrinkit::looks_like_archive(head))
    return Container::ARCHIVE;
  return Container::NONE;
}

// A ProDOS volume holds at most 32 MB; an image file may carry a header.
constexpr std::uint64_t MAX_IMAGE = 64ull << 20;

// The image's bytes as a volume; a disk record of an archive is in block order.
prodos::Volume::Opened open_image(const fs::path& p) {
  std::uint64_t size = 0;
  std::vector<std::uint8_t> bytes = read_head(p, MAX_IMAGE, size);
  const auto s = names::split_suffix(p.filename().string());
  return prodos::Volume::open(std::move(bytes), s && s->disk ? ".po" : lower_ext(p));
}

class Work {
 public:
  ~Work() {
    if (!dir_.empty()) {
      std::error_code ec;
      fs::remove_all(dir_, ec);
    }
  }
  // A fresh folder inside the private temporary folder.
  std::optional<fs::path> fresh(const char* prefix) {
    const std::lock_guard lock(mutex_);
    if (dir_.empty()) {
      const char* tmp = std::getenv("TMPDIR");
      std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/kelvaro-XXXXXX";
      if (!mkdtemp(tmpl.data())) return std::nullopt;
      dir_ = tmpl;
    }
    const fs::path p = dir_ / (prefix + std::to_string(++seq_));
    std::error_code ec;
    if (!fs::create_directory(p, ec)) return std::nullopt;
    return p;
  }

 private:
  fs::path dir_;
  std::mutex mutex_;
  std::size_t seq_ = 0;
};

class Planner {
 public:
  Planner(const Options& o, Work& w) : opt_(o), work_(w) {}

  std::vector<Row> rows;
  std::vector<Task> tasks;

  void input(const std::string& arg) {
    const fs::path p(arg);
    std::error_code ec;
    const auto st = fs::status(p, ec);
    if (ec || !fs::exists(st)) return fail_row(arg, "no such file or folder");
    const fs::path parent = p.parent_path();  // empty for a name in the current folder
    const std::string same = fs::weakly_canonical(p, ec).string();
    if (!given_.insert(same).second) return skip_row(arg, "given twice");
    if (fs::is_directory(st)) {
      const fs::path base = opt_.out_dir ? *opt_.out_dir : p;
      walk(p, arg, base, 0);
      return;
    }
    file(p, arg, opt_.out_dir ? *opt_.out_dir : parent, 0);
  }

 private:
  const Options& opt_;
  Work& work_;
  std::set<std::string> planned_;
  std::set<std::string> given_;

  void fail_row(const std::string& shown, std::string why) {
    rows.push_back({shown, "-", "-", "-", Status::FAILED, std::move(why)});
  }
  void skip_row(const std::string& shown, std::string why, std::string kind = "-") {
    rows.push_back({shown, std::move(kind), "-", "-", Status::SKIPPED, std::move(why)});
  }

  // A folder, its files in name order, outputs under `out` keeping the tree.
  void walk(const fs::path& dir, const std::string& shown, const fs::path& out, int depth) {
    std::vector<fs::directory_entry> entries;
    std::error_code ec;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
      entries.push_back(*it);
    if (ec) return fail_row(shown, "cannot read the folder: " + ec.message());
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    for (const auto& e : entries) {
      const std::string name = e.path().filename().string();
      const std::string sub =
          shown.empty() ? name : (shown.back() == '/' ? shown + name : shown + "/" + name);
      if (e.is_symlink(ec)) {
        if (!e.is_regular_file(ec)) continue;  // links to folders are not followed
      }
      if (e.is_directory(ec)) {
        walk(e.path(), sub, out / name, depth);
      } else if (e.is_regular_file(ec)) {
        file(e.path(), sub, out, depth);
      }
    }
  }

  // One file on disk: an image, an archive or a file to convert.
  void file(const fs::path& p, const std::string& shown, const fs::path& out, int depth) {
    const auto suffix = names::split_suffix(p.filename().string());
    if (suffix && suffix->resource) return skip_row(shown, "resource fork (only data forks are converted)");
    const Naming n = naming_of(p);
    // An image is read whole by itself; its name tells it.
    if (image_by_name(p)) return image(p, shown, out / container_folder(n.base));
    std::uint64_t size = 0;
    const std::vector<std::uint8_t> head = read_head(p, detect::HEAD_BYTES, size);
    if (container_of(p, head) == Container::ARCHIVE) {
      if (depth >= MAX_NESTING) return skip_row(shown, "archive nested too deep");
      return archive(p, shown, out / container_folder(n.base), depth);
    }
    plan(p, shown, choose(head, size, n, lower_ext(n.base), opt_), n, out);
  }

  std::string container_folder(const std::string& name) {
    const fs::path stem = fs::path(name).stem();
    return stem.empty() || stem == name ? name + ".files" : stem.string();
  }

  void plan(const fs::path& source, const std::string& shown, const Choice& c, const Naming& n,
            const fs::path& out) {
    if (!c.route) return skip_row(shown, c.reason.empty() ? "not a kind kelvaro converts" : c.reason);
    Row r{shown,
          std::string(detect::kind_name(c.kind)),
          std::string(converter_of(c.route->program)),
          "-",
          Status::PENDING,
          {}};
    const fw::Identity& id = fw::identity(c.route->program);
    fs::path dest = out / c.out_name;
    for (unsigned k = 2; k < 1000 && planned_.count(dest.lexically_normal().string()); ++k)
      dest = out / out_name(n, *c.route, k);
    r.output = dest.string();
    std::error_code ec;
    if (!safe_component(dest.filename().string()) || !inside(out, dest)) {
      r.status = Status::SKIPPED;
      r.message = "output name would leave the output folder";
    } else if (!built(id)) {
      r.status = Status::SKIPPED;
      r.message = std::string(id.command) + " not built";
    } else if (planned_.count(dest.lexically_normal().string())) {
      r.status = Status::SKIPPED;
      r.message = "another input gives the same output name";
    } else if (fs::exists(fs::symlink_status(dest, ec)) && fs::equivalent(dest, source, ec)) {
      r.status = Status::SKIPPED;
      r.message = "the output would replace the input";
    } else if (fs::exists(fs::symlink_status(dest, ec)) && !opt_.overwrite) {
      r.status = Status::SKIPPED;
      r.message = "output exists (--overwrite replaces it)";
    }
    rows.push_back(r);
    if (rows.back().status != Status::PENDING) return;
    planned_.insert(dest.lexically_normal().string());
    std::optional<fs::path> log;
    if (opt_.log_dir) {
      const fs::path root = opt_.out_dir ? *opt_.out_dir : fs::path(".");
      fs::path rel = dest.lexically_normal().lexically_relative(root.lexically_normal());
      if (rel.empty() || *rel.begin() == ".." || rel.is_absolute()) rel = dest.filename();
      log = *opt_.log_dir / (rel.string() + ".log");
    }
    tasks.push_back({rows.size() - 1, &id, source, dest, log});
  }

  void archive(const fs::path& p, const std::string& shown, const fs::path& out, int depth) {
    const auto dir = work_.fresh("a");
    if (!dir) return fail_row(shown, "cannot make a temporary folder");
    const shrinkit::Extraction x = shrinkit::extract(p, *dir);
    for (const std::string& r : x.refused)
      skip_row(shown + "/" + r, "record name would leave the output folder: not extracted");
    std::error_code ec;
    if (!x.error.empty()) {
      fail_row(shown, x.error);
      if (fs::is_empty(*dir, ec)) return;
    }
    // A single disk record is the archive's volume: its files go straight
    // into the archive's folder.
    std::vector<fs::path> top;
    for (auto it = fs::directory_iterator(*dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
      top.push_back(it->path());
    if (top.size() == 1 && fs::is_regular_file(top[0], ec)) {
      const auto s = names::split_suffix(top[0].filename().string());
      if (s && s->disk) return image(top[0], shown + "/" + top[0].filename().string(), out);
    }
    walk(*dir, shown, out, depth + 1);
  }

  void image(const fs::path& p, const std::string& shown, const fs::path& out) {
    std::error_code ec;
    const std::uint64_t size = fs::file_size(p, ec);
    if (ec) return fail_row(shown, "cannot read it: " + ec.message());
    if (size > MAX_IMAGE) return skip_row(shown, "too large for a ProDOS disk image");
    prodos::Volume::Opened o = open_image(p);
    if (!o.volume) {
      if (o.dos33) return skip_row(shown, o.why, "dos33-disk");
      return fail_row(shown, o.why);
    }
    const prodos::Volume& v = *o.volume;
    for (const prodos::Entry& e : v.entries()) {
      const std::string sub = shown + "/" + e.path;
      if (e.directory) {
        if (!e.problem.empty()) fail_row(sub, e.problem);
        continue;
      }
      if (!e.problem.empty()) {
        skip_row(sub, e.problem);
        continue;
      }
      // Files of the other types are not read at all.
      if (const auto why = detect::type_not_converted(e.type); why && !opt_.as) {
        skip_row(sub, *why);
        continue;
      }
      std::string why;
      const auto data = v.read(e, why);
      if (!data) {
        fail_row(sub, why);
        continue;
      }
      const fs::path rel = fs::path(e.path).parent_path();
      const fs::path target = out / rel;
      if (!inside(out, target / "x")) {
        skip_row(sub, "path would leave the output folder");
        continue;
      }
      const Naming n{fs::path(e.path).filename().string(), e.type, e.aux};
      const std::span<const std::uint8_t> head(data->data(), std::min(data->size(), detect::HEAD_BYTES));
      // The file is put on disk for its converter only when it has one.
      const Choice c = choose(head, data->size(), n, lower_ext(n.base), opt_);
      if (!c.route) {
        skip_row(sub, c.reason.empty() ? "not a kind kelvaro converts" : c.reason);
        continue;
      }
      const auto dir = work_.fresh("f");
      if (!dir) {
        fail_row(sub, "cannot make a temporary folder");
        continue;
      }
      const fs::path copy = *dir / "data";
      {
        std::ofstream f(copy, std::ios::binary);
        f.write(reinterpret_cast<const char*>(data->data()), static_cast<std::streamsize>(data->size()));
        if (!f) {
          fail_row(sub, "cannot write a temporary copy");
          continue;
        }
      }
      plan(copy, sub, c, n, target);
    }
  }
};

// Copies `from` to `to`, creating it (never replacing it unless `replace`).
bool place(const fs::path& from, const fs::path& to, bool replace, std::string& why) {
  std::error_code ec;
  fs::create_directories(to.parent_path().empty() ? fs::path(".") : to.parent_path(), ec);
  if (ec) {
    why = "cannot make the folder " + to.parent_path().string() + ": " + ec.message();
    return false;
  }
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    why = "the converter wrote no output";
    return false;
  }
  const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL), 0644);
  if (out < 0) {
    why = errno == EEXIST ? "output exists (--overwrite replaces it)"
                          : "cannot write " + to.string() + ": " + std::strerror(errno);
    close(in);
    return false;
  }
  char buf[65536];
  bool ok = true;
  for (ssize_t n; (n = ::read(in, buf, sizeof buf)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buf + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  close(in);
  if (close(out) != 0) ok = false;
  if (!ok) {
    why = "cannot write " + to.string() + ": " + std::strerror(errno);
    fs::remove(to, ec);
  }
  return ok;
}

std::string one_line(const std::string& s) {
  std::string r;
  for (char c : s) {
    if (c == '\n' || c == '\r') {
      if (!r.empty() && r.back() != ' ') r += ' ';
    } else {
      r += c;
    }
  }
  while (!r.empty() && r.back() == ' ') r.pop_back();
  while (!r.empty() && r.front() == ' ') r.erase(r.begin());
  return r;
}

void run_in(const fs::path& dir, const Task& t, Row& row, bool overwrite) {
  std::error_code ec;
  fs::create_symlink(fs::absolute(t.source, ec), dir / "input", ec);
  if (ec) {
    row.status = Status::FAILED;
    row.message = "cannot link the input: " + ec.message();
    return;
  }
  std::vector<std::string> args{"input", "output"};
  if (t.log) args.push_back("/Ddiag.log");
  const fs::path program = program_path(*t.program);
  const Spawned s = spawn_converter(program, args, std::nullopt, dir);
  std::string why;
  if (t.log) place(dir / "diag.log", *t.log, true, why);
  if (s.failed()) {
    row.status = Status::FAILED;
    std::string m = one_line(s.shown);
    if (!s.buffer)
      m = "cannot make the message buffer";
    else if (s.error)
      m = std::string("cannot start ") + std::string(t.program->command) + ": " + std::strerror(s.error);
    else if (WIFSIGNALED(s.status))
      m += (m.empty() ? "" : "; ") + std::string("ended by signal ") + std::to_string(WTERMSIG(s.status));
    else if (m.empty())
      m = "exit code " + std::to_string(WEXITSTATUS(s.status));
    row.message = m;
    return;
  }
  if (!place(dir / "output", t.dest, overwrite, why)) {
    row.status = why.rfind("output exists", 0) == 0 ? Status::SKIPPED : Status::FAILED;
    row.message = why;
    return;
  }
  row.status = Status::CONVERTED;
  row.message = one_line(s.shown);
}

// A converter's run in a folder of its own, removed once its output is in
// place.
void run_task(const Task& t, Row& row, Work& work, bool overwrite) {
  const auto dir = work.fresh("j");
  if (!dir) {
    row.status = Status::FAILED;
    row.message = "cannot make a temporary folder";
    return;
  }
  run_in(*dir, t, row, overwrite);
  std::error_code ec;
  fs::remove_all(*dir, ec);
}

// The length of the UTF-8 sequence at s[k], or 0 when it is not one.
std::size_t utf8_length(const std::string& s, std::size_t k) {
  const auto c = static_cast<unsigned char>(s[k]);
  const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (n == 0 || k + n > s.size()) return 0;
  for (std::size_t i = 1; i < n; ++i)
    if ((static_cast<unsigned char>(s[k + i]) & 0xC0) != 0x80) return 0;
  return n;
}

// A JSON string; bytes of a name that are not UTF-8 are taken as Latin-1.
std::string json_string(const std::string& s) {
  std::string r = "\"";
  for (std::size_t k = 0; k < s.size();) {
    const auto c = static_cast<unsigned char>(s[k]);
    const std::size_t n = utf8_length(s, k);
    char b[8];
    if (c == '"' || c == '\\') {
      r += '\\';
      r += static_cast<char>(c);
    } else if (c < 0x20 || n == 0) {
      std::snprintf(b, sizeof b, "\\u%04x", c);
      r += b;
    } else {
      r.append(s, k, n);
      k += n;
      continue;
    }
    ++k;
  }
  return r + "\"";
}

std::string_view status_word(Status s) {
  switch (s) {
    case Status::CONVERTED:
      return "converted";
    case Status::FAILED:
      return "failed";
    case Status::SKIPPED:
      return "skipped";
    case Status::PENDING:
      break;
  }
  return "pending";
}

std::string result_text(const Row& r) {
  if (r.status == Status::CONVERTED) return "converted";
  return std::string(status_word(r.status)) + ": " + r.message;
}

void report(const std::vector<Row>& rows, const Options& opt) {
  std::size_t counts[4] = {0, 0, 0, 0};  // by Status
  for (const Row& r : rows) ++counts[static_cast<int>(r.status)];
  if (opt.json) {
    for (const Row& r : rows) {
      if (opt.quiet && r.status != Status::FAILED) continue;
      std::printf("{\"input\":%s,\"kind\":%s,\"converter\":%s,\"output\":%s,\"status\":%s,\"message\":%s}\n",
                  json_string(r.input).c_str(), json_string(r.kind).c_str(), json_string(r.converter).c_str(),
                  json_string(r.output).c_str(), json_string(std::string(status_word(r.status))).c_str(),
                  json_string(r.message).c_str());
    }
    if (!opt.quiet)
      std::printf("{\"totals\":{\"files\":%zu,\"converted\":%zu,\"failed\":%zu,\"skipped\":%zu}}\n",
                  rows.size(), counts[0], counts[1], counts[2]);
    return;
  }
  std::size_t w[4] = {5, 4, 9, 6};
  for (const Row& r : rows) {
    if (opt.quiet && r.status != Status::FAILED) continue;
    w[0] = std::max(w[0], r.input.size());
    w[1] = std::max(w[1], r.kind.size());
    w[2] = std::max(w[2], r.converter.size());
    w[3] = std::max(w[3], r.output.size());
  }
  const auto line = [&](const std::string& a, const std::string& b, const std::string& c,
                        const std::string& d, const std::string& e) {
    std::printf("%-*s  %-*s  %-*s  %-*s  %s\n", static_cast<int>(w[0]), a.c_str(), static_cast<int>(w[1]),
                b.c_str(), static_cast<int>(w[2]), c.c_str(), static_cast<int>(w[3]), d.c_str(), e.c_str());
  };
  if (!opt.quiet || counts[1]) line("input", "kind", "converter", "output", "result");
  for (const Row& r : rows) {
    if (opt.quiet && r.status != Status::FAILED) continue;
    line(r.input, r.kind, r.converter, r.output, result_text(r));
  }
  if (!opt.quiet)
    std::printf("%zu files: %zu converted, %zu failed, %zu skipped\n", rows.size(), counts[0], counts[1],
                counts[2]);
}

void convert_usage(FILE* to) {
  std::fprintf(to,
               "usage: kelvaro convert [OPTIONS] INPUT...\n\n"
               "Converts every file of the INPUTs (files, folders, ProDOS disk images\n"
               ".po .hdv .2mg .2img .do .dsk, ShrinkIt archives .shk .sdk .bxy .bny .bqy),\n"
               "each by its detected kind.\n\n"
               "  -o DIR        outputs under DIR, keeping the folder structure\n"
               "                (default: beside each input)\n"
               "  -j N          N conversions at once (default: the number of cores)\n"
               "  --as KIND     take every file as KIND: appleworks-wp appleworks-db\n"
               "                appleworks-ss apple-text wordperfect dbase lotus csv dos-text\n"
               "  --to txt      AppleWorks word processor to text (plainout), not WordPerfect\n"
               "  --to csv      AppleWorks data base to delimited text (rowsout), not dBase\n"
               "  --log DIR     keep each converter's diagnostics log under DIR\n"
               "  --overwrite   replace outputs that exist (default: skip them)\n"
               "  --json        the report as JSON Lines on standard output\n"
               "  -q            report only failures\n\n"
               "Exit code: 0 every file converted or was skipped for a stated reason,\n"
               "1 a conversion failed, 2 the command line is wrong.\n");
}

// Options shared by the subcommands; returns 0 to go on, else the exit code.
int parse(int argc, char** argv, Options& o, bool convert) {
  for (int k = 1; k < argc; ++k) {
    std::string a = argv[k];
    std::optional<std::string> value;
    const std::size_t eq = a.find('=');
    if (a.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = a.substr(eq + 1);
      a = a.substr(0, eq);
    }
    const auto need = [&]() -> std::optional<std::string> {
      if (value) return value;
      if (k + 1 < argc) return std::string(argv[++k]);
      std::fprintf(stderr, "kelvaro: %s needs a value\n", a.c_str());
      return std::nullopt;
    };
    if (a == "--help" || a == "-h") {
      if (convert)
        convert_usage(stdout);
      else
        std::printf("usage: kelvaro %s FILE...\n", argv[0]);
      return -1;
    }
    if (!convert || a.empty() || a[0] != '-' || a == "-") {
      if (!a.empty() && a[0] == '-' && a != "-" && !convert) {
        std::fprintf(stderr, "kelvaro: %s takes no options\n", argv[0]);
        return 2;
      }
      o.inputs.push_back(argv[k]);
      continue;
    }
    if (a == "--") {
      for (++k; k < argc; ++k) o.inputs.push_back(argv[k]);
      break;
    }
    if (a == "-q" || a == "--quiet") {
      o.quiet = true;
    } else if (a == "--json") {
      o.json = true;
    } else if (a == "--overwrite") {
      o.overwrite = true;
    } else if (a == "-o" || a == "--output") {
      const auto v = need();
      if (!v || v->empty()) return 2;
      o.out_dir = *v;
    } else if (a == "--log") {
      const auto v = need();
      if (!v || v->empty()) return 2;
      o.log_dir = *v;
    } else if (a == "-j" || a == "--jobs") {
      const auto v = need();
      if (!v) return 2;
      char* end = nullptr;
      const long n = std::strtol(v->c_str(), &end, 10);
      if (v->empty() || *end || n < 1 || n > static_cast<long>(MAX_JOBS)) {
        std::fprintf(stderr, "kelvaro: -j takes a number from 1 to %u\n", MAX_JOBS);
        return 2;
      }
      o.jobs = static_cast<unsigned>(n);
    } else if (a == "--as") {
      const auto v = need();
      if (!v) return 2;
      o.as = detect::kind_from_name(lower(*v));
      if (!o.as) {
        std::fprintf(stderr, "kelvaro: unknown kind %s (see kelvaro convert --help)\n", v->c_str());
        return 2;
      }
    } else if (a == "--to") {
      const auto v = need();
      if (!v) return 2;
      const std::string t = lower(*v);
      if (t == "txt")
        o.to = detect::Target::TXT;
      else if (t == "csv")
        o.to = detect::Target::CSV;
      else if (t == "wpd" || t == "dbf")
        o.to = detect::Target::DEFAULT;
      else {
        std::fprintf(stderr, "kelvaro: --to takes txt, csv, wpd or dbf\n");
        return 2;
      }
    } else {
      std::fprintf(stderr, "kelvaro: unknown option %s (see kelvaro convert --help)\n", a.c_str());
      return 2;
    }
  }
  if (o.inputs.empty()) {
    if (convert)
      convert_usage(stderr);
    else
      std::fprintf(stderr, "usage: kelvaro %s FILE...\n", argv[0]);
    return 2;
  }
  return 0;
}

class Progress {
 public:
  explicit Progress(std::size_t total) : total_(total), on_(isatty(2) == 1) {}
  void done(const std::string& name) {
    if (!on_) return;
    const std::lock_guard lock(m_);
    ++done_;
    std::fprintf(stderr, "\r\033[K%zu/%zu %s", done_, total_, name.c_str());
    std::fflush(stderr);
  }
  void finish() {
    if (on_ && done_) std::fprintf(stderr, "\r\033[K");
    done_ = 0;
  }

 private:
  std::size_t total_, done_ = 0;
  bool on_;
  std::mutex m_;
};

int convert(const Options& opt, const std::atomic<int>& interrupted);

}  // namespace

int convert_main(int argc, char** argv) {
  Options opt;
  if (const int rc = parse(argc, argv, opt, true)) return rc < 0 ? 0 : rc;
  // An interrupt lets the running converters end (they get it too), starts
  // no more, and removes the private folder before the host ends.
  static std::atomic<int> interrupted{0};
  catch_signals(&interrupted);
  int rc = convert(opt, interrupted);
  if (const int sig = interrupted.load()) {
    signal(sig, SIG_DFL);
    raise(sig);
  }
  return rc;
}

namespace {

int convert(const Options& opt, const std::atomic<int>& interrupted) {
  Work work;
  Planner planner(opt, work);
  for (const std::string& in : opt.inputs) planner.input(in);

  unsigned jobs = opt.jobs ? opt.jobs : std::max(1u, std::thread::hardware_concurrency());
  jobs = std::min<unsigned>(jobs, static_cast<unsigned>(std::max<std::size_t>(1, planner.tasks.size())));
  Progress progress(planner.tasks.size());
  std::atomic<std::size_t> next{0};
  const auto worker = [&] {
    for (std::size_t k; (k = next++) < planner.tasks.size();) {
      const Task& t = planner.tasks[k];
      if (interrupted.load()) {
        planner.rows[t.row].status = Status::FAILED;
        planner.rows[t.row].message = "interrupted";
        continue;
      }
      run_task(t, planner.rows[t.row], work, opt.overwrite);
      progress.done(planner.rows[t.row].input);
    }
  };
  std::vector<std::thread> pool;
  for (unsigned k = 1; k < jobs; ++k) pool.emplace_back(worker);
  worker();
  for (std::thread& t : pool) t.join();
  progress.finish();

  report(planner.rows, opt);
  std::fflush(stdout);
  for (const Row& r : planner.rows)
    if (r.status == Status::FAILED) return 1;
  return 0;
}

}  // namespace

int detect_main(int argc, char** argv) {
  Options opt;
  if (const int rc = parse(argc, argv, opt, false)) return rc < 0 ? 0 : rc;
  int rc = 0;
  for (const std::string& in : opt.inputs) {
    std::error_code ec;
    if (!fs::is_regular_file(in, ec)) {
      std::printf("%s: not a file\n", in.c_str());
      rc = 1;
      continue;
    }
    std::uint64_t size = 0;
    const auto head = read_head(in, detect::HEAD_BYTES, size);
    const Naming n = naming_of(in);
    const Container box = container_of(in, head);
    if (box != Container::NONE) {
      std::printf("%s: %s (kelvaro list shows its files)\n", in.c_str(),
                  box == Container::IMAGE ? "disk image" : "ShrinkIt archive");
      continue;
    }
    const Choice c = choose(head, size, n, lower_ext(n.base), opt);
    if (!c.route) {
      std::printf("%s: skipped: %s\n", in.c_str(), c.reason.c_str());
      continue;
    }
    const fw::Identity& id = fw::identity(c.route->program);
    std::printf("%s: %s, %s -> %s%s\n", in.c_str(), std::string(detect::kind_name(c.kind)).c_str(),
                std::string(id.command).c_str(), c.out_name.c_str(), built(id) ? "" : " (not built)");
  }
  return rc;
}

namespace {

void list_line(const std::string& path, const std::string& type, std::uint8_t t, std::uint16_t aux,
               const std::string& size, const std::string& kind, const std::string& conv) {
  std::printf("  %-40s %-3s $%02X  $%04X  %9s  %-13s  %s\n", path.c_str(), type.c_str(), t, aux, size.c_str(),
              kind.c_str(), conv.c_str());
}

void list_choice(const std::string& path, std::uint8_t type, std::uint16_t aux,
                 std::span<const std::uint8_t> data, const Naming& n, const Options& opt) {
  const std::span<const std::uint8_t> head(data.data(), std::min(data.size(), detect::HEAD_BYTES));
  const Choice c = choose(head, data.size(), n, lower_ext(n.base), opt);
  list_line(path, names::type_name(type), type, aux, std::to_string(data.size()),
            std::string(detect::kind_name(c.kind)),
            c.route ? std::string(converter_of(c.route->program)) : "-");
}

int list_image(const fs::path& p, const std::string& shown, const std::string& prefix, const Options& opt) {
  prodos::Volume::Opened o = open_image(p);
  if (!o.volume) {
    std::printf("%s: %s\n", shown.c_str(), o.why.c_str());
    return o.dos33 ? 0 : 1;
  }
  const prodos::Volume& v = *o.volume;
  std::printf("%s: ProDOS volume /%s, %u blocks, %s order\n", shown.c_str(), v.name().c_str(),
              v.total_blocks(), v.order() == prodos::Order::DOS ? "DOS sector" : "ProDOS block");
  int rc = 0;
  for (const prodos::Entry& e : v.entries()) {
    const std::string path = prefix + e.path;
    if (!e.problem.empty()) {
      std::printf("  %-40s damaged: %s\n", path.c_str(), e.problem.c_str());
      rc = 1;
      continue;
    }
    if (e.directory) {
      list_line(path + "/", "DIR", names::TYPE_DIR, 0, "-", "-", "-");
      continue;
    }
    if (!opt.as && detect::type_not_converted(e.type)) {
      list_line(path, names::type_name(e.type), e.type, e.aux, std::to_string(e.eof), "-", "-");
      continue;
    }
    std::string why;
    const auto data = v.read(e, why);
    if (!data) {
      std::printf("  %-40s damaged: %s\n", path.c_str(), why.c_str());
      rc = 1;
      continue;
    }
    list_choice(path, e.type, e.aux, *data, {fs::path(e.path).filename().string(), e.type, e.aux}, opt);
  }
  return rc;
}

}  // namespace

int list_main(int argc, char** argv) {
  Options opt;
  if (const int rc = parse(argc, argv, opt, false)) return rc < 0 ? 0 : rc;
  int rc = 0;
  Work work;
  for (const std::string& in : opt.inputs) {
    std::error_code ec;
    if (!fs::is_regular_file(in, ec)) {
      std::printf("%s: not a file\n", in.c_str());
      rc = 1;
      continue;
    }
    std::uint64_t size = 0;
    const auto head = read_head(in, 64, size);
    if (container_of(in, head) != Container::ARCHIVE) {
      rc |= list_image(in, in, "", opt);
      continue;
    }
    const auto dir = work.fresh("a");
    if (!dir) return 1;
    const shrinkit::Extraction x = shrinkit::extract(in, *dir);
    if (!x.error.empty()) {
      std::printf("%s: %s\n", in.c_str(), x.error.c_str());
      rc = 1;
    }
    std::printf("%s: ShrinkIt archive\n", in.c_str());
    for (const std::string& r : x.refused) {
      std::printf("  %-40s refused: the name would leave the output folder\n", r.c_str());
      rc = 1;
    }
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(*dir, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
      if (it->is_regular_file(ec)) files.push_back(it->path());
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) {
      const std::string rel = f.lexically_relative(*dir).string();
      const auto s = names::split_suffix(f.filename().string());
      if (s && s->disk) {
        rc |= list_image(f, in + "/" + rel, rel + "/", opt);
        continue;
      }
      std::uint64_t fsize = 0;
      const auto data = read_head(f, detect::HEAD_BYTES, fsize);
      const Naming n = naming_of(f);
      if (s && s->resource) {
        list_line(rel, names::type_name(s->type), s->type, s->aux, std::to_string(fsize), "resource-fork",
                  "-");
        continue;
      }
      const Choice c = choose(data, fsize, n, lower_ext(n.base), opt);
      const std::uint8_t t = s ? s->type : 0;
      list_line(rel, s ? names::type_name(t) : "-", t, s ? s->aux : 0, std::to_string(fsize),
                std::string(detect::kind_name(c.kind)),
                c.route ? std::string(converter_of(c.route->program)) : "-");
    }
  }
  return rc;
}

}  // namespace kelvaro::host
