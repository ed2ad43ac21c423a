#include "host/plan.hpp"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>

#include "host/inputs.hpp"
#include "host/limits.hpp"
#include "host/names.hpp"
#include "host/prodos.hpp"
#include "host/run.hpp"
#include "host/shrinkit.hpp"
#include "host/spawn.hpp"
#include "host/sys.hpp"

namespace kelvaro::host::plan {
namespace {

namespace fs = std::filesystem;
using names::file_name;

// Only archive raises the depth, by one for the walk over what it took out; image passes no depth
// on.
constexpr int MAX_NESTING = 4;  // archives and images inside each other

std::string joined(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  return a.back() == '/' ? a + b : a + "/" + b;
}

// Whether `p` lies inside `base`, both taken lexically.
bool inside(const fs::path& base, const fs::path& p) {
  // An empty base stands for the current folder. With base "out", "out/a" is inside, while
  // "out/../x" becomes "../x" and is not; the base itself counts as inside.
  const fs::path from = base.empty() ? fs::path(".") : base.lexically_normal();
  const fs::path rel = (base.empty() ? "." / p : p).lexically_normal().lexically_relative(from);
  return !rel.empty() && *rel.begin() != ".." && !rel.is_absolute();
}

// A ProDOS date as seconds, read as local time (before 1970 too).
std::int64_t entry_seconds(prodos::Stamp s) {
  if (s.date == 0) return place::NO_TIME;
  std::tm tm{};
  const int year = s.date >> 9;
  tm.tm_year = year < 40 ? year + 100 : year;
  tm.tm_mon = ((s.date >> 5) & 0x0F) - 1;
  tm.tm_mday = s.date & 0x1F;
  tm.tm_hour = s.time >> 8;
  tm.tm_min = s.time & 0xFF;
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  return static_cast<std::int64_t>(t);
}

std::string kind_text(const detect::Choice& c) { return std::string(detect::kind_name(c.kind)); }
std::string converter_text(const detect::Choice& c) {
  // No route means no converter, which the report shows as an empty field.
  if (!c.route) return {};
  return c.route->copy ? std::string("copy") : std::string(fw::identity(c.route->program).command);
}

// The name the converter sees: the file's own, its record length dropped
// when the file holds no padded records (source files keep other numbers
// in the aux type).
std::string input_name(const std::string& source, std::span<const std::uint8_t> head) {
  std::string name = file_name(source);
  const auto s = names::split_suffix(name);
  // A text file "DATA#040080" claims records of 128 bytes. If the head bears that out, the suffix
  // stays for the converter to see; if not, the converter gets plain "DATA".
  if (s && s->type == names::TYPE_TXT && s->aux != 0 && !s->resource && !s->disk &&
      !detect::padded_records(head, s->aux))
    name = s->base;
  return name;
}

Source source_of(const std::string& path, const sys::Info& i, bool follow) { return {path, i.device, i.inode, follow}; }

// The bytes of the files in a folder and below it.
std::uint64_t bytes_in(const std::string& dir) {
  std::vector<sys::Named> entries;
  sys::list_folder(dir.c_str(), entries);
  std::uint64_t n = 0;
  for (const sys::Named& e : entries)
    n += e.info.kind == sys::Kind::FILE ? e.info.size : e.info.kind == sys::Kind::FOLDER ? bytes_in(joined(dir, e.name)) : 0;
  return n;
}

}  // namespace

Source private_source(const std::string& path) {
  sys::Info i;
  sys::info(path.c_str(), i, false);
  return source_of(path, i, false);
}

Planner::Planner(const args::Convert& o, Workdir& w) : opt_(o), work_(w) {
  if (sys::Info i; o.output && sys::info(o.output->c_str(), i, true) == 0) out_identity_ = i;
}

Task& Planner::settled(Do what, const std::string& shown, std::string why, std::string kind) {
  Task t;
  t.what = what;
  t.input = shown;
  t.why = std::move(why);
  t.kind = std::move(kind);
  t.dest.order = tasks.size();
  tasks.push_back(std::move(t));
  return tasks.back();
}

void Planner::finish() {
  // What the run reads, by device and inode: an output planned onto one of
  // them (a folder of the last run's outputs converted again) would eat it.
  std::set<std::pair<std::uint64_t, std::uint64_t>> read;
  for (const Task& t : tasks)
    if (t.what == Do::RUN) read.insert({t.source.device, t.source.inode});
  for (Task& t : tasks) {
    sys::Info i;
    if (t.what != Do::RUN || sys::info(t.dest.path.c_str(), i, true) != 0 || !read.count({i.device, i.inode}))
      continue;
    t.what = Do::SKIP;
    t.why = "the output would replace an input of this run";
  }
}

void Planner::input(const std::string& arg) {
  sys::Info st;
  if (sys::info(arg.c_str(), st, true) != 0) {
    settled(Do::FAIL, arg, "no such file or folder");
    return;
  }
  const std::string parent = fs::path(arg).parent_path().string();  // empty for a name in the current folder
  if (!given_.insert(sys::one_spelling(arg.c_str())).second) {
    settled(Do::SKIP, arg, "given twice");
    return;
  }
  const bool folder = st.kind == sys::Kind::FOLDER;
  if (folder && !walked_.insert({st.device, st.inode}).second) {
    settled(Do::SKIP, arg, "folder already walked");
    return;
  }
  root_ = opt_.output ? *opt_.output : folder ? arg : parent;
  if (folder) {
    shared_.emplace();
    walk(arg, arg, root_, 0, &st);
    shared_.reset();
    return;
  }
  // A file given by name is read even when it is a link.
  follow_given_ = true;
  file(arg, arg, root_, 0);
  follow_given_ = false;
}

// A folder, its files in name order, outputs under `out` keeping the tree.
void Planner::walk(const std::string& dir, const std::string& shown, const std::string& out, int depth,
                   const sys::Info* expect) {
  std::vector<sys::Named> entries;
  // Listed only as the folder its parent showed: never through a link put there since.
  if (const int e = sys::list_folder(dir.c_str(), entries, expect); e != 0) {
    settled(Do::FAIL, shown,
            e == -ESTALE ? "not the folder planned: another was put in its place"
                         : std::string("cannot read the folder: ") + sys::error_text(e));
    return;
  }
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  for (const sys::Named& e : entries) {
    if (spawn::stop_signal()) return;
    const std::string& name = e.name;
    const std::string sub = joined(shown, name);
    const std::string path = joined(dir, name);
    sys::Info here = e.info;
    // A link inside a folder may lead anywhere, a folder above it too:
    // followed only when asked, and a folder is never walked twice.
    if (here.kind == sys::Kind::LINK) {
      if (!opt_.follow) {
        settled(Do::SKIP, sub, "link (--follow follows links)");
        continue;
      }
      if (sys::info(path.c_str(), here, true) != 0) {
        settled(Do::FAIL, sub, "link to nothing");
        continue;
      }
    }
    if (here.kind == sys::Kind::FOLDER) {
      if (!walked_.insert({here.device, here.inode}).second) {
        settled(Do::SKIP, sub, "folder already walked (a link loop)");
        continue;
      }
      // An output folder inside the input is never taken as input.
      if (out_identity_ && out_identity_->same_file(here)) continue;
      walk(path, sub, (fs::path(out) / name).string(), depth, &here);
    } else if (here.kind == sys::Kind::FILE) {
      file(path, sub, out, depth, &here);
    } else {
      settled(Do::SKIP, sub, "not a plain file (a FIFO, socket or device): not read");
    }
  }
}

// One file on disk: an image, an archive or a file to convert.
void Planner::file(const std::string& p, const std::string& shown, const std::string& out, int depth,
                   const sys::Info* walked) {
  const std::string name = file_name(p);
  const auto suffix = names::split_suffix(name);
  if (suffix && suffix->resource) {
    // Onto a disk it goes with its data fork, as one file of two forks.
    if (sys::Info d; opt_.onto && sys::info(p.substr(0, p.size() - 1).c_str(), d, false) == 0 &&
                     d.kind == sys::Kind::FILE)
      return;
    settled(Do::SKIP, shown, "resource fork (only data forks are converted)");
    return;
  }
  // The file as its folder's handle showed it, or a file given by name:
  // a folder above it swapped for a link since then is not followed to
  // another file.
  sys::Info i;
  const bool follow = follow_given_ || (depth == 0 && opt_.follow);
  if (walked) {
    i = *walked;
  } else if (sys::info(p.c_str(), i, depth > 0 ? false : follow) != 0) {
    settled(Do::FAIL, shown, "gone since the folder was read");
    return;
  }
  if (depth == 0) {
    // The run's own output is never one of its inputs.
    if (out_identity_ && out_identity_->same_file(i)) {
      settled(Do::SKIP, shown, "the output of this run: not read as an input");
      return;
    }
    // One file reached twice (a folder and its name, a hard link) is planned once.
    if (i.kind == sys::Kind::FILE) {
      const auto [at, fresh] = files_.insert({{i.device, i.inode}, shown});
      if (!fresh) {
        settled(Do::SKIP, shown, at->second == shown ? "given twice" : "the same file as " + at->second);
        return;
      }
    }
    // What a file on disk may make, in all the containers inside it: the
    // disk space it takes, not the size it says (a sparse image says 32 MB).
    const std::uint64_t on_disk = std::min(i.size, i.allocated);
    if (shared_) {
      shared_->taken += shared_->granted - budget_;
      shared_->on_disk += on_disk;
      const std::uint64_t limit = expansion_limit(shared_->on_disk);
      budget_ = shared_->granted = limit - std::min(limit, shared_->taken);
    } else {
      budget_ = expansion_limit(on_disk);
    }
  }
  const names::FileNaming n = names::naming_of(name);
  // Read only as the file the walk found: never through a link put there since.
  const Source src = source_of(p, i, depth == 0 && follow);
  // An image is read whole by itself; its name tells it.
  if (inputs::image_by_name(p)) return image(src, shown, container_out(out, n.base, suffix && suffix->disk));
  std::vector<std::uint8_t> head;
  std::uint64_t size = 0;
  std::string why;
  if (!inputs::read_head(src, detect::HEAD_BYTES, head, size, why)) {
    settled(Do::FAIL, shown, why);
    return;
  }
  if (inputs::container_of(p, head) == inputs::Container::ARCHIVE) {
    if (depth >= MAX_NESTING) {
      settled(Do::SKIP, shown, "archive nested too deep");
      return;
    }
    return archive(src, shown, container_out(out, n.base, false), depth);
  }
  // A head that holds the whole file serves for its records too.
  const std::span<const std::uint8_t> whole = head.size() == size ? std::span<const std::uint8_t>(head)
                                                                  : std::span<const std::uint8_t>();
  conversion(src, head, whole, shown, detect::choose(head, size, n, opt_.as, opt_.to), n, out);
}

// The folder of a container's files; two containers of one name ("a.po"
// and "a.dsk") get a folder each.
std::string Planner::container_out(const std::string& out, const std::string& name, bool disk_record) {
  // A disk record's name has no extension to drop ("Prime.3#000640i").
  const std::string folder =
      disk_record && names::safe_component(name) ? name : names::container_folder(name);
  // Normalised, so that two spellings of one path meet in the set.
  std::string at = (fs::path(out) / folder).lexically_normal().string();
  // "a.po" takes "out/a", then "a.dsk" gets "out/a.dsk.files", and a further clash adds "-2", "-3"
  // and so on.
  if (!containers_.insert(at).second) {
    at = (fs::path(out) / (name + ".files")).lexically_normal().string();
    for (unsigned k = 2; !containers_.insert(at).second && k < 1000; ++k)
      at = (fs::path(out) / (name + ".files-" + std::to_string(k))).lexically_normal().string();
  }
  return at;
}

void Planner::conversion(const Source& source, std::span<const std::uint8_t> head,
                         std::span<const std::uint8_t> whole, const std::string& shown, const detect::Choice& c,
                         const names::FileNaming& n, const std::string& out) {
  if (opt_.onto) {
    std::string why;
    std::optional<std::uint8_t> apple = apple_type(c, n, why);
    // A file without a type (#000000, as archive tools give one) is an Apple
    // file too: onto a disk it goes as it is, with no type.
    if (const auto s = names::split_suffix(file_name(source.path));
        !apple && why.empty() && s && !s->disk && s->type == names::TYPE_NON && s->aux == 0)
      apple = names::TYPE_NON;
    if (apple) return copy(source, shown, c, n, *apple, out);
    if (!why.empty()) {
      settled(Do::SKIP, shown, why, kind_text(c));
      return;
    }
  }
  if (!c.route) {
    settled(Do::SKIP, shown, c.reason.empty() ? "not a kind kelvaro converts" : c.reason);
    return;
  }
  if ((opt_.toward == args::Toward::DOS && c.route->to_apple) ||
      (opt_.toward == args::Toward::APPLE && !c.route->to_apple)) {
    settled(Do::SKIP, shown,
            c.route->to_apple ? "a DOS file (--toward dos converts Apple files only)"
                              : "an Apple file (--toward apple converts DOS files only)",
            kind_text(c));
    return;
  }
  const fw::Identity& id = fw::identity(c.route->program);
  fs::path dest = fs::path(out) / c.out_name;
  for (unsigned k = 2; k < 1000 && planned_.count(dest.lexically_normal().string()); ++k)
    dest = fs::path(out) / detect::output_name(n, *c.route, k);
  Task& t = settled(Do::RUN, shown, {}, kind_text(c));
  t.converter = converter_text(c);
  t.dest.path = dest.string();
  sys::Info at, src;
  const bool there = sys::info(dest.c_str(), at, false) == 0;
  const auto refuse = [&](std::string why) {
    t.what = Do::SKIP;
    t.why = std::move(why);
  };
  if (!names::safe_component(file_name(dest.string())) || !inside(out, dest)) {
    refuse("output name would leave the output folder");
  } else if (!c.route->copy && !run::built(id)) {
    refuse(std::string(id.command) + " not built");
  } else if (planned_.count(dest.lexically_normal().string())) {
    refuse("another input gives the same output name");
  } else if (there && sys::info(dest.c_str(), at, true) == 0 && sys::info(source.path.c_str(), src, true) == 0 &&
             at.same_file(src)) {
    refuse("the output would replace the input");
  } else if (there && !opt_.overwrite) {
    refuse("output exists (--overwrite replaces it)");
  }
  if (t.what != Do::RUN) return;
  planned_.insert(dest.lexically_normal().string());
  if (opt_.log_dir) {
    const fs::path root = opt_.output ? fs::path(*opt_.output) : fs::path(".");
    fs::path rel = dest.lexically_normal().lexically_relative(root.lexically_normal());
    if (rel.empty() || *rel.begin() == ".." || rel.is_absolute()) rel = dest.filename();
    t.log = (fs::path(*opt_.log_dir) / (rel.string() + ".log")).string();
  }
  if (detect::has_end_marker(c.kind)) {
    std::vector<std::uint8_t> read;
    std::uint64_t size = 0;
    std::string why;
    if (!whole.empty())
      t.cut_short = detect::cut_short(c.kind, whole);
    else if (inputs::read_head(source, prodos::MAX_IMAGE_FILE, read, size, why))
      t.cut_short = detect::cut_short(c.kind, read);
  }
  t.program = &id;
  t.copy = c.route->copy;
  t.as_is = c.as_is;
  t.source = source;
  t.in_name = input_name(source.path, head);
  t.dest.root = root_;
  t.dest.mtime = time_of(source.path);
}

std::int64_t Planner::time_of(const std::string& source) const {
  // Only a disk keeps dates; a folder's outputs get their own.
  if (!opt_.onto) return place::NO_TIME;
  if (entry_time_ != place::NO_TIME) return entry_time_;
  // From the system layer: the browser's C++ library has no clock to turn
  // a file time into a date.
  sys::Info i;
  return sys::info(source.c_str(), i, true) == 0 ? i.mtime : place::NO_TIME;
}

// The ProDOS type of a file that goes onto a disk as it is: the type its
// name or catalog gives, when its content is of that type, or that of the
// Apple kind it was found to be. A type its content belies is `why` not.
std::optional<std::uint8_t> Planner::apple_type(const detect::Choice& c, const names::FileNaming& n,
                                                std::string& why) const {
  const auto apple_kind = [](detect::Kind k) -> std::optional<std::uint8_t> {
    switch (k) {
      case detect::Kind::AWP:
        return names::TYPE_AWP;
      case detect::Kind::ADB:
        return names::TYPE_ADB;
      case detect::Kind::ASP:
        return names::TYPE_ASP;
      case detect::Kind::APPLE_TEXT:
        return names::TYPE_TXT;
      default:
        return std::nullopt;
    }
  };
  if (!n.type) return apple_kind(c.kind);
  // A folder is made by the disk, never copied as a file.
  if (*n.type == names::TYPE_DIR) {
    why = "a folder's type (DIR) on a file: not put on the disk";
    return std::nullopt;
  }
  // An AppleWorks type the content is not: what detect says of it.
  if (names::is_appleworks_type(*n.type) && apple_kind(c.kind) != n.type) {
    why = c.reason.empty() ? "its content is not of its type " + names::type_name(*n.type) : c.reason;
    return std::nullopt;
  }
  return n.type;
}

void Planner::copy(const Source& source, const std::string& shown, const detect::Choice& c,
                   const names::FileNaming& n, std::uint8_t type, const std::string& out) {
  // A name and suffix of its own are kept; a file found by its content is
  // named as a conversion towards the Apple would name it.
  const std::string name = n.type ? names::apple_name(n.base).name + names::suffix(type, n.aux)
                                  : names::apple_output_name(n, type);
  Task& t = settled(Do::RUN, shown, {}, kind_text(c));
  t.converter = "copy";
  t.copy = true;
  t.source = source;
  t.dest.root = root_;
  t.dest.path = (fs::path(out) / name).string();
  t.dest.mtime = time_of(source.path);
  // Its resource fork: an image entry's, or the `NAME#ttaaaar` file beside it.
  t.dest.resource = entry_resource_;
  t.dest.finder = entry_finder_;
  if (sys::Info r; t.dest.resource.empty() && n.type && names::split_suffix(file_name(source.path)) &&
                   sys::info((source.path + "r").c_str(), r, false) == 0 && r.kind == sys::Kind::FILE)
    t.dest.resource = source.path + "r";
}

void Planner::archive(const Source& src, const std::string& shown, const std::string& out, int depth) {
  const auto dir = work_.fresh("a");
  const auto copy = work_.fresh("c");
  if (!dir || !copy) {
    settled(Do::FAIL, shown, work_.trouble());
    return;
  }
  // A spent budget takes out nothing more (nulib2 would take 0 for none).
  if (budget_ == 0) {
    Workdir::remove(*dir), Workdir::remove(*copy);
    settled(Do::FAIL, shown, "not extracted: what its input made already passes the bytes it may make");
    return;
  }
  // nulib2 reads a private copy of the file opened, not the path again.
  const std::string taken = *copy + "/" + file_name(src.path);
  if (const int e = inputs::copy_source(src, taken); e != 0) {
    Workdir::remove(*copy);
    settled(Do::FAIL, shown, inputs::open_error(e));
    return;
  }
  shrinkit::Extraction x = shrinkit::extract(taken, *dir, budget_);
  Workdir::remove(*copy);
  // nulib2's words name the file it was given: the copy is shown as the
  // file the person gave, and no private path reaches the report.
  for (std::size_t at; (at = x.error.find(taken)) != std::string::npos;) x.error.replace(at, taken.size(), shown);
  if (spawn::stop_signal()) x.error = "interrupted";
  std::vector<sys::Named> top;
  sys::list_folder(dir->c_str(), top);
  for (const std::string& r : x.refused)
    settled(Do::SKIP, shown + "/" + r, "record name would leave the output folder: not extracted");
  for (const std::string& r : x.broken) settled(Do::FAIL, shown + "/" + r, "damaged record: nulib2 could not take it out");
  for (const std::string& r : x.doubled)
    settled(Do::FAIL, shown + "/" + r, "a second record of this name: nulib2 takes out only the first, so it is not converted");
  if (!x.error.empty()) {
    settled(Do::FAIL, shown, x.error);
    if (top.empty()) return;
  }
  // What was taken out counts against the budget of the file on disk.
  budget_ -= std::min(budget_, bytes_in(*dir));
  // A single disk record is the archive's volume: its files go straight
  // into the archive's folder.
  if (top.size() == 1 && top[0].info.kind == sys::Kind::FILE) {
    const auto s = names::split_suffix(top[0].name);
    if (s && s->disk) return image(private_source(joined(*dir, top[0].name)), shown + "/" + top[0].name, out);
  }
  walk(*dir, shown, out, depth + 1, nullptr);
}

void Planner::image(const Source& src, const std::string& shown, const std::string& out) {
  sys::Info i;
  if (const int e = sys::info(src.path.c_str(), i, src.follow); e != 0) {
    settled(Do::FAIL, shown, std::string("cannot read it: ") + sys::error_text(e));
    return;
  }
  if (i.size > prodos::MAX_IMAGE_FILE) {
    settled(Do::SKIP, shown, "too large for a ProDOS disk image");
    return;
  }
  std::string why;
  prodos::Volume::Opened o = inputs::open_image(src, why);
  if (!o.volume) {
    if (o.dos33)
      settled(Do::SKIP, shown, o.why, "dos33-disk");
    else
      settled(Do::FAIL, shown, o.why.empty() ? why : o.why);
    return;
  }
  const prodos::Volume& v = *o.volume;
  if (!o.cut_short.empty()) settled(Do::FAIL, shown, o.cut_short);
  // The files of the image are bounded with all else the file on disk
  // holds: blocks shared between entries, or sparse ones, must not make a
  // small image fill the disk.
  for (const prodos::Entry& e : v.entries()) {
    if (spawn::stop_signal()) return;
    const std::string sub = shown + "/" + e.path;
    if (!e.problem.empty()) {
      settled(Do::FAIL, sub, e.problem);
      continue;
    }
    if (e.directory) continue;
    // Files of the other types are not read at all, unless they go onto a disk.
    if (const auto not_converted = detect::type_not_converted(e.type);
        not_converted && !opt_.as && !opt_.onto) {
      settled(Do::SKIP, sub, *not_converted);
      continue;
    }
    if (e.eof > budget_) {
      settled(Do::FAIL, sub, "not taken out: the files of " + shown + " pass the bytes a file of its size may make");
      continue;
    }
    std::string bad;
    const auto data = v.read(e, bad);
    if (!data) {
      settled(Do::FAIL, sub, bad);
      continue;
    }
    budget_ -= std::min<std::uint64_t>(budget_, data->size());
    const fs::path target = fs::path(out) / fs::path(e.path).parent_path();
    if (!inside(out, target / "x")) {
      settled(Do::SKIP, sub, "path would leave the output folder");
      continue;
    }
    const names::FileNaming n{file_name(e.path), e.type, e.aux};
    const std::span<const std::uint8_t> head(data->data(), std::min(data->size(), detect::HEAD_BYTES));
    // The file is put on disk for its converter only when it has one.
    const detect::Choice c = detect::choose(head, data->size(), n, opt_.as, opt_.to);
    if (!c.route && !opt_.onto) {
      settled(Do::SKIP, sub, c.reason.empty() ? "not a kind kelvaro converts" : c.reason);
      continue;
    }
    const auto dir = work_.fresh("f");
    if (!dir) {
      settled(Do::FAIL, sub, work_.trouble());
      continue;
    }
    // The copy has the file's own name, which the converter shows; a text
    // file's record length goes with it, so that its records lose their
    // padding.
    std::string copy = *dir + "/" + n.base;
    if (e.type == names::TYPE_TXT && e.aux != 0) copy += names::suffix(e.type, e.aux);
    const int fd = sys::create_new(copy.c_str());
    const int e2 = fd < 0 ? fd : sys::write_all(fd, *data);
    if (fd >= 0) sys::close_fd(fd);
    if (e2 != 0) {
      settled(Do::FAIL, sub,
              std::string("cannot write a temporary copy: ") + sys::error_text(e2) + (e2 == -ENOSPC ? " (TMPDIR)" : ""));
      continue;
    }
    // An extended file's resource fork goes with it onto a disk, whole.
    if (opt_.onto && e.storage == prodos::EXTENDED) {
      std::string no;
      const auto fork = v.read_resource(e, no);
      const std::string at = *dir + "/.resource";
      const int rfd = fork ? sys::create_new(at.c_str()) : -EINVAL;
      const int re = rfd < 0 ? rfd : sys::write_all(rfd, *fork);
      if (rfd >= 0) sys::close_fd(rfd);
      if (!fork || re != 0) {
        settled(Do::FAIL, sub, fork ? "cannot write a temporary copy" : "resource fork: " + no);
        continue;
      }
      entry_resource_ = at;
      if (const auto fi = v.finder_info(e)) entry_finder_.assign(fi->begin(), fi->end());
    }
    entry_time_ = entry_seconds(e.modified);
    conversion(private_source(copy), head, *data, sub, c, n, target.string());
    entry_time_ = place::NO_TIME;
    entry_resource_.clear();
    entry_finder_.clear();
  }
}

}  // namespace kelvaro::host::plan
