#include "host/plan.hpp"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>

#include "host/disk_sink.hpp"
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
using report::Status;

constexpr int MAX_NESTING = 4;  // archives and images inside each other


std::string file_name(const std::string& p) { return fs::path(p).filename().string(); }

std::string joined(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  return a.back() == '/' ? a + b : a + "/" + b;
}

// Whether `p` lies inside `base`, both taken lexically.
bool inside(const fs::path& base, const fs::path& p) {
  const fs::path from = base.empty() ? fs::path(".") : base.lexically_normal();
  const fs::path rel = (base.empty() ? "." / p : p).lexically_normal().lexically_relative(from);
  return !rel.empty() && *rel.begin() != ".." && !rel.is_absolute();
}

bool image_by_name(const std::string& p) {
  const std::string name = file_name(p);
  const auto s = names::split_suffix(name);
  return s ? s->disk : prodos::is_image_extension(names::lower_extension(name));
}

// The image's bytes as a volume; a disk record of an archive is in block order.
prodos::Volume::Opened open_image(const std::string& p, std::string& why) {
  std::vector<std::uint8_t> bytes;
  std::uint64_t size = 0;
  if (!read_head(p, prodos::MAX_IMAGE_FILE, bytes, size, why)) return {};
  const auto s = names::split_suffix(file_name(p));
  return prodos::Volume::open(std::move(bytes), s && s->disk ? ".po" : names::lower_extension(file_name(p)));
}

// A ProDOS date as seconds, read as local time; -1 for no date.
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
  if (!c.route) return {};
  return c.route->copy ? std::string("copy") : std::string(fw::identity(c.route->program).command);
}

// The name the converter sees: the file's own, its record length dropped
// when the file holds no padded records (source files keep other numbers
// in the aux type).
std::string input_name(const std::string& source, std::span<const std::uint8_t> head) {
  std::string name = file_name(source);
  const auto s = names::split_suffix(name);
  if (s && s->type == names::TYPE_TXT && s->aux != 0 && !s->resource && !s->disk &&
      !detect::padded_records(head, s->aux))
    name = s->base;
  return name;
}

}  // namespace

Options from(const args::Convert& c) {
  Options o;
  o.out_dir = c.out_dir;
  o.log_dir = c.log_dir;
  o.as = c.as;
  o.to = c.to;
  o.toward = c.toward;
  o.overwrite = c.overwrite;
  o.follow = c.follow;
  o.onto_disk = c.out_dir && place::disk_output(*c.out_dir);
  return o;
}

bool read_head(const std::string& path, std::size_t limit, std::vector<std::uint8_t>& head, std::uint64_t& size,
               std::string& why) {
  head.clear();
  size = 0;
  const int fd = sys::open_input(path.c_str());
  if (fd < 0) {
    why = fd == -EINVAL ? std::string("not a plain file (a FIFO, socket or device): not read")
                        : std::string("cannot read it: ") + sys::error_text(fd);
    return false;
  }
  sys::Info i;
  sys::info_of(fd, i);
  // Read whatever the size says: a file that cannot be read is told by
  // its read, not taken for an empty one.
  head.resize(static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::uint64_t>(i.size, 1), limit)));
  const long n = sys::read_full(fd, head);
  sys::close_fd(fd);
  if (n < 0) {
    why = std::string("cannot read it: ") + sys::error_text(static_cast<int>(n));
    head.clear();
    return false;
  }
  head.resize(static_cast<std::size_t>(n));
  size = std::max<std::uint64_t>(i.size, head.size());
  return true;
}

Container container_of(const std::string& p, std::span<const std::uint8_t> head) {
  if (image_by_name(p)) return Container::IMAGE;
  const std::string name = file_name(p);
  const bool suffixed = names::split_suffix(name).has_value();
  if ((!suffixed && shrinkit::is_archive_extension(names::lower_extension(name))) ||
      shrinkit::looks_like_archive(head))
    return Container::ARCHIVE;
  return Container::NONE;
}

namespace {

Line line(Line::What what, std::string text, std::string why, bool failed) {
  Line l;
  l.what = what;
  l.text = std::move(text);
  l.why = std::move(why);
  l.failed = failed;
  return l;
}

}  // namespace

Planner::Planner(const Options& o, Workdir& w) : opt_(o), work_(w) {
  if (sys::Info i; o.out_dir && sys::info(o.out_dir->c_str(), i, true) == 0) out_identity_ = i;
}

void Planner::finish() {
  // What the run reads, by device and inode: an output planned onto one of
  // them (a folder of the last run's outputs converted again) would eat it.
  std::set<std::pair<std::uint64_t, std::uint64_t>> read;
  for (const Task& t : tasks)
    if (sys::Info i; sys::info(t.source.c_str(), i, true) == 0) read.insert({i.device, i.inode});
  for (const Task& t : tasks) {
    sys::Info i;
    if (sys::info(t.dest.path.c_str(), i, true) != 0 || !read.count({i.device, i.inode})) continue;
    rows[t.row].status = Status::SKIPPED;
    rows[t.row].message = "the output would replace an input of this run";
  }
  std::erase_if(tasks, [&](const Task& t) { return rows[t.row].status != Status::PENDING; });
}

void fold_resource_forks(std::vector<Line>& lines, std::size_t from) {
  std::size_t kept = from;
  for (std::size_t k = from; k < lines.size(); ++k) {
    Line& l = lines[k];
    const auto s = names::split_suffix(fs::path(l.text).filename().string());
    if (s && s->resource && l.size && kept > from) {
      Line& data = lines[kept - 1];
      if (data.what == Line::What::FILE && !data.resource_size && data.text + l.text.back() == l.text) {
        data.resource_size = l.size;
        continue;
      }
    }
    if (kept != k) lines[kept] = std::move(l);
    ++kept;
  }
  lines.resize(kept);
}

void drop_type_suffixes(std::vector<Line>& lines, std::size_t from) {
  for (std::size_t k = from; k < lines.size(); ++k) {
    Line& l = lines[k];
    if (l.what != Line::What::FILE && l.what != Line::What::DAMAGED) continue;
    const std::size_t slash = l.text.rfind('/'), hash = l.text.rfind('#');
    if (hash == std::string::npos || (slash != std::string::npos && hash < slash)) continue;
    const auto s = names::split_suffix(l.text.substr(slash == std::string::npos ? 0 : slash + 1));
    if (s && !s->disk) l.text.erase(hash);
  }
}

void Planner::fail_row(const std::string& shown, std::string why) {
  rows.push_back({shown, {}, {}, {}, Status::FAILED, std::move(why)});
}

void Planner::skip_row(const std::string& shown, std::string why, std::string kind) {
  rows.push_back({shown, std::move(kind), {}, {}, Status::SKIPPED, std::move(why)});
}

void Planner::input(const std::string& arg) {
  std::error_code ec;
  const fs::path p(arg);
  if (opt_.listing) {
    if (!fs::is_regular_file(p, ec)) {
      const bool there = fs::exists(fs::symlink_status(p, ec));
      catalog.push_back(line(Line::What::HEADER, arg + (there ? ": not a file" : ": no such file"), std::string(), true));
      return;
    }
    std::vector<std::uint8_t> head;
    std::uint64_t size = 0;
    std::string why;
    read_head(arg, 64, head, size, why);
    if (container_of(arg, head) == Container::ARCHIVE)
      archive(arg, arg, {}, 0, {});
    else
      image(arg, arg, {}, {});
    return;
  }
  const auto st = fs::status(p, ec);
  if (ec || !fs::exists(st)) return fail_row(arg, "no such file or folder");
  const std::string parent = p.parent_path().string();  // empty for a name in the current folder
  const std::string same = fs::weakly_canonical(p, ec).string();
  if (!given_.insert(same).second) return skip_row(arg, "given twice");
  if (fs::is_directory(st)) {
    sys::Info i;
    if (sys::info(arg.c_str(), i, true) == 0 && !walked_.insert({i.device, i.inode}).second)
      return skip_row(arg, "folder already walked");
  }
  root_ = opt_.out_dir ? *opt_.out_dir : fs::is_directory(st) ? arg : parent;
  if (fs::is_directory(st)) return walk(arg, arg, root_, 0, {});
  file(arg, arg, root_, 0, {});
}

// A folder, its files in name order, outputs under `out` keeping the tree.
void Planner::walk(const std::string& dir, const std::string& shown, const std::string& out, int depth,
                   const std::string& prefix) {
  std::vector<fs::directory_entry> entries;
  std::error_code ec;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    entries.push_back(*it);
  if (ec) return fail_row(shown, "cannot read the folder: " + ec.message());
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  for (const auto& e : entries) {
    if (spawn::stop_signal()) return;
    const std::string name = e.path().filename().string();
    const std::string sub = joined(shown, name);
    const std::string path = e.path().string();
    sys::Info here;
    if (sys::info(path.c_str(), here, false) != 0) continue;  // gone since the listing
    // A link inside a folder may lead anywhere, a folder above it too:
    // followed only when asked, and a folder is never walked twice.
    if (here.kind == sys::Kind::LINK) {
      if (!opt_.follow) {
        if (!opt_.listing) skip_row(sub, "link (--follow follows links)");
        continue;
      }
      if (sys::info(path.c_str(), here, true) != 0) {
        if (!opt_.listing) fail_row(sub, "link to nothing");
        continue;
      }
    }
    if (here.kind == sys::Kind::FOLDER) {
      if (!walked_.insert({here.device, here.inode}).second) {
        if (!opt_.listing) skip_row(sub, "folder already walked (a link loop)");
        continue;
      }
      // An output folder inside the input is never taken as input.
      if (out_identity_ && out_identity_->same_file(here)) continue;
      walk(path, sub, (fs::path(out) / name).string(), depth, joined(prefix, name));
    } else if (here.kind == sys::Kind::FILE) {
      file(path, sub, out, depth, joined(prefix, name));
    } else if (!opt_.listing) {
      skip_row(sub, "not a plain file (a FIFO, socket or device): not read");
    }
  }
}

// One file on disk: an image, an archive or a file to convert.
void Planner::file(const std::string& p, const std::string& shown, const std::string& out, int depth,
                   const std::string& prefix) {
  const std::string name = file_name(p);
  const auto suffix = names::split_suffix(name);
  std::vector<std::uint8_t> head;
  std::uint64_t size = 0;
  std::string why;
  if (opt_.listing) {
    // A disk record's files under the record's name, its suffix left out.
    if (suffix && suffix->disk) return image(p, shown, {}, prefix.substr(0, prefix.rfind('#')) + "/");
    if (!read_head(p, detect::HEAD_BYTES, head, size, why)) {
      catalog.push_back(line(Line::What::DAMAGED, prefix, why, true));
      return;
    }
    Line l = line(Line::What::FILE, prefix, {}, false);
    l.size = size;
    if (suffix) l.type = suffix->type, l.aux = suffix->aux;
    if (suffix && suffix->resource) {
      l.kind = "resource-fork";
    } else {
      const detect::Choice c = detect::choose(head, size, names::naming_of(name), opt_.as, opt_.to);
      l.kind = kind_text(c);
      l.converter = converter_text(c);
    }
    catalog.push_back(std::move(l));
    return;
  }
  if (suffix && suffix->resource) {
    // Onto a disk it goes with its data fork, as one file of two forks.
    if (sys::Info d; opt_.onto_disk && sys::info(p.substr(0, p.size() - 1).c_str(), d, false) == 0 &&
                     d.kind == sys::Kind::FILE)
      return;
    return skip_row(shown, "resource fork (only data forks are converted)");
  }
  // One file reached twice (a folder and its name, a hard link) is planned once.
  if (sys::Info i; depth == 0 && sys::info(p.c_str(), i, true) == 0 && i.kind == sys::Kind::FILE) {
    const auto [at, fresh] = files_.insert({{i.device, i.inode}, shown});
    if (!fresh) return skip_row(shown, at->second == shown ? "given twice" : "the same file as " + at->second);
  }
  const names::FileNaming n = names::naming_of(name);
  // An image is read whole by itself; its name tells it.
  if (image_by_name(p)) return image(p, shown, container_out(out, n.base, suffix && suffix->disk), {});
  if (!read_head(p, detect::HEAD_BYTES, head, size, why)) return fail_row(shown, why);
  if (container_of(p, head) == Container::ARCHIVE) {
    if (depth >= MAX_NESTING) return skip_row(shown, "archive nested too deep");
    return archive(p, shown, container_out(out, n.base, false), depth, {});
  }
  // A head that holds the whole file serves for its records too.
  const std::span<const std::uint8_t> whole = head.size() == size ? std::span<const std::uint8_t>(head)
                                                                  : std::span<const std::uint8_t>();
  plan(p, head, whole, shown, detect::choose(head, size, n, opt_.as, opt_.to), n, out);
}

// The folder of a container's files; two containers of one name ("a.po"
// and "a.dsk") get a folder each.
std::string Planner::container_out(const std::string& out, const std::string& name, bool disk_record) {
  // A disk record's name has no extension to drop ("Prime.3#000640i").
  const std::string folder =
      disk_record && names::safe_component(name) ? name : names::container_folder(name);
  std::string at = (fs::path(out) / folder).lexically_normal().string();
  if (!containers_.insert(at).second) {
    at = (fs::path(out) / (name + ".files")).lexically_normal().string();
    for (unsigned k = 2; !containers_.insert(at).second && k < 1000; ++k)
      at = (fs::path(out) / (name + ".files-" + std::to_string(k))).lexically_normal().string();
  }
  return at;
}

void Planner::plan(const std::string& source, std::span<const std::uint8_t> head,
                   std::span<const std::uint8_t> whole, const std::string& shown, const detect::Choice& c,
                   const names::FileNaming& n, const std::string& out) {
  const std::optional<std::uint8_t> apple = opt_.onto_disk ? apple_type(c, n) : std::nullopt;
  if (apple) return copy(source, shown, c, n, *apple, out);
  if (!c.route) return skip_row(shown, c.reason.empty() ? "not a kind kelvaro converts" : c.reason);
  if ((opt_.toward == args::Toward::DOS && c.route->to_apple) ||
      (opt_.toward == args::Toward::APPLE && !c.route->to_apple))
    return skip_row(shown, c.route->to_apple ? "a DOS file (--toward dos converts Apple files only)"
                                             : "an Apple file (--toward apple converts DOS files only)",
                    kind_text(c));
  report::Row r{shown, kind_text(c), converter_text(c), {}, Status::PENDING, {}};
  const fw::Identity& id = fw::identity(c.route->program);
  fs::path dest = fs::path(out) / c.out_name;
  for (unsigned k = 2; k < 1000 && planned_.count(dest.lexically_normal().string()); ++k)
    dest = fs::path(out) / detect::output_name(n, *c.route, k);
  r.output = dest.string();
  std::error_code ec;
  const bool there = fs::exists(fs::symlink_status(dest, ec));
  if (!names::safe_component(dest.filename().string()) || !inside(out, dest)) {
    r.status = Status::SKIPPED;
    r.message = "output name would leave the output folder";
  } else if (!c.route->copy && !run::built(id)) {
    r.status = Status::SKIPPED;
    r.message = std::string(id.command) + " not built";
  } else if (planned_.count(dest.lexically_normal().string())) {
    r.status = Status::SKIPPED;
    r.message = "another input gives the same output name";
  } else if (there && fs::equivalent(dest, source, ec)) {
    r.status = Status::SKIPPED;
    r.message = "the output would replace the input";
  } else if (there && !opt_.overwrite) {
    r.status = Status::SKIPPED;
    r.message = "output exists (--overwrite replaces it)";
  }
  rows.push_back(r);
  if (rows.back().status != Status::PENDING) return;
  planned_.insert(dest.lexically_normal().string());
  std::optional<std::string> log;
  if (opt_.log_dir) {
    const fs::path root = opt_.out_dir ? fs::path(*opt_.out_dir) : fs::path(".");
    fs::path rel = dest.lexically_normal().lexically_relative(root.lexically_normal());
    if (rel.empty() || *rel.begin() == ".." || rel.is_absolute()) rel = dest.filename();
    log = (fs::path(*opt_.log_dir) / (rel.string() + ".log")).string();
  }
  std::optional<std::uint64_t> cut;
  if (detect::has_end_marker(c.kind)) {
    std::vector<std::uint8_t> read;
    std::uint64_t size = 0;
    std::string why;
    if (!whole.empty())
      cut = detect::cut_short(c.kind, whole);
    else if (read_head(source, prodos::MAX_IMAGE_FILE, read, size, why))
      cut = detect::cut_short(c.kind, read);
  }
  tasks.push_back({rows.size() - 1, &id, source, input_name(source, head), {root_, dest.string(), time_of(source), rows.size() - 1},
                   log, c.route->copy, cut});
}

std::int64_t Planner::time_of(const std::string& source) const {
  // Only a disk keeps dates; a folder's outputs get their own.
  if (!opt_.onto_disk) return place::NO_TIME;
  if (entry_time_ != place::NO_TIME) return entry_time_;
  // From the system layer: the browser's C++ library has no clock to turn
  // a file time into a date.
  sys::Info i;
  return sys::info(source.c_str(), i, true) == 0 ? i.mtime : place::NO_TIME;
}

// The ProDOS type of a file that goes onto a disk as it is: the type its
// name or catalog gives, or that of the Apple kind it was found to be.
std::optional<std::uint8_t> Planner::apple_type(const detect::Choice& c, const names::FileNaming& n) const {
  if (n.type) return n.type;
  switch (c.kind) {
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
}

void Planner::copy(const std::string& source, const std::string& shown, const detect::Choice& c,
                   const names::FileNaming& n, std::uint8_t type, const std::string& out) {
  // A name and suffix of its own are kept; a file found by its content is
  // named as a conversion towards the Apple would name it.
  const std::string name = n.type ? names::apple_name(n.base).name + names::suffix(type, n.aux)
                                  : names::apple_output_name(n, type);
  const fs::path dest = fs::path(out) / name;
  rows.push_back({shown, kind_text(c), "copy", dest.string(), Status::PENDING, {}});
  // Its resource fork: an image entry's, or the `NAME#ttaaaar` file beside it.
  std::string resource = entry_resource_;
  if (sys::Info r; resource.empty() && n.type && sys::info((source + "r").c_str(), r, false) == 0 &&
                   r.kind == sys::Kind::FILE && names::split_suffix(file_name(source)))
    resource = source + "r";
  tasks.push_back({rows.size() - 1, nullptr, source, {}, {root_, dest.string(), time_of(source), rows.size() - 1, resource},
                   {}, true, {}});
}

void Planner::archive(const std::string& p, const std::string& shown, const std::string& out, int depth,
                      const std::string& prefix) {
  const auto dir = work_.fresh("a");
  if (!dir) {
    if (opt_.listing) {
      catalog.push_back(line(Line::What::HEADER, shown + ": cannot make a temporary folder", std::string(), true));
      return;
    }
    return fail_row(shown, "cannot make a temporary folder");
  }
  shrinkit::Extraction x = shrinkit::extract(p, *dir);
  if (spawn::stop_signal()) x.error = "interrupted";
  std::error_code ec;
  if (opt_.listing) {
    if (!x.error.empty()) catalog.push_back(line(Line::What::HEADER, shown + ": " + x.error, std::string(), true));
    catalog.push_back(line(Line::What::HEADER, shown + ": ShrinkIt archive", std::string(), false));
    for (const std::string& r : x.refused)
      catalog.push_back(line(Line::What::REFUSED, r, "the name would leave the output folder", true));
  } else {
    for (const std::string& r : x.refused)
      skip_row(shown + "/" + r, "record name would leave the output folder: not extracted");
    for (const std::string& r : x.broken) fail_row(shown + "/" + r, "damaged record: nulib2 could not take it out");
    if (!x.error.empty()) {
      fail_row(shown, x.error);
      if (fs::is_empty(*dir, ec)) return;
    }
  }
  // A single disk record is the archive's volume: its files go straight
  // into the archive's folder.
  std::vector<fs::path> top;
  for (auto it = fs::directory_iterator(*dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    top.push_back(it->path());
  if (!opt_.listing && top.size() == 1 && fs::is_regular_file(top[0], ec)) {
    const auto s = names::split_suffix(top[0].filename().string());
    if (s && s->disk) return image(top[0].string(), shown + "/" + top[0].filename().string(), out, {});
  }
  const std::size_t from = catalog.size();
  walk(*dir, shown, out, depth + 1, prefix);
  if (opt_.listing) {
    fold_resource_forks(catalog, from);
    drop_type_suffixes(catalog, from);
  }
}

void Planner::image(const std::string& p, const std::string& shown, const std::string& out,
                    const std::string& prefix) {
  std::error_code ec;
  const std::uint64_t size = fs::file_size(p, ec);
  std::string why;
  if (ec) why = "cannot read it: " + ec.message();
  if (!opt_.listing && ec) return fail_row(shown, why);
  if (!opt_.listing && size > prodos::MAX_IMAGE_FILE) return skip_row(shown, "too large for a ProDOS disk image");
  prodos::Volume::Opened o = open_image(p, why);
  if (!o.volume) {
    if (opt_.listing) {
      catalog.push_back(line(Line::What::HEADER, shown + ": " + (o.why.empty() ? why : o.why), std::string(), !o.dos33));
      return;
    }
    if (o.dos33) return skip_row(shown, o.why, "dos33-disk");
    return fail_row(shown, o.why.empty() ? why : o.why);
  }
  const prodos::Volume& v = *o.volume;
  if (!o.cut_short.empty()) {
    if (opt_.listing)
      catalog.push_back(line(Line::What::HEADER, shown + ": " + o.cut_short, std::string(), true));
    else
      fail_row(shown, o.cut_short);
  }
  // The files of one image are bounded in total: blocks shared between
  // entries, or sparse ones, must not make a small image fill the disk.
  std::uint64_t budget = expansion_limit(size);
  if (opt_.listing) {
    catalog.push_back(line(Line::What::HEADER, shown + ": ProDOS volume /" + v.name() + ", " + std::to_string(v.total_blocks()) + " blocks, " +
                           (v.order() == prodos::Order::DOS ? "DOS sector" : "ProDOS block") + " order", std::string(), false));
  }
  for (const prodos::Entry& e : v.entries()) {
    if (spawn::stop_signal()) return;
    const std::string sub = shown + "/" + e.path;
    const std::string listed = prefix + e.path;
    if (opt_.listing) {
      Line l = line(Line::What::FILE, listed, {}, false);
      l.type = e.type;
      l.aux = e.aux;
      const prodos::Volume::Forks forks = v.fork_sizes(e);
      l.resource_size = forks.resource;
      if (!e.problem.empty()) {
        l.what = Line::What::DAMAGED, l.why = e.problem, l.failed = true;
      } else if (e.directory) {
        l.what = Line::What::FOLDER;
      } else if (!opt_.as && detect::type_not_converted(e.type)) {
        l.size = forks.data;
      } else if (std::string bad; const auto data = v.read(e, bad)) {
        const std::span<const std::uint8_t> head(data->data(), std::min(data->size(), detect::HEAD_BYTES));
        const detect::Choice c = detect::choose(head, data->size(),
                                                {fs::path(e.path).filename().string(), e.type, e.aux}, opt_.as, opt_.to);
        l.size = data->size(), l.kind = kind_text(c), l.converter = converter_text(c);
      } else {
        l.what = Line::What::DAMAGED, l.why = bad, l.failed = true;
      }
      catalog.push_back(std::move(l));
      continue;
    }
    if (e.directory) {
      if (!e.problem.empty()) fail_row(sub, e.problem);
      continue;
    }
    if (!e.problem.empty()) {
      fail_row(sub, e.problem);
      continue;
    }
    // Files of the other types are not read at all, unless they go onto a disk.
    if (const auto not_converted = detect::type_not_converted(e.type);
        not_converted && !opt_.as && !opt_.onto_disk) {
      skip_row(sub, *not_converted);
      continue;
    }
    if (e.eof > budget) {
      fail_row(sub, "not taken out: the image's files pass " + std::to_string(expansion_limit(size)) +
                        " bytes, more than an image of its size holds");
      continue;
    }
    std::string bad;
    const auto data = v.read(e, bad);
    if (!data) {
      fail_row(sub, bad);
      continue;
    }
    budget -= std::min<std::uint64_t>(budget, data->size());
    const fs::path target = fs::path(out) / fs::path(e.path).parent_path();
    if (!inside(out, target / "x")) {
      skip_row(sub, "path would leave the output folder");
      continue;
    }
    const names::FileNaming n{fs::path(e.path).filename().string(), e.type, e.aux};
    const std::span<const std::uint8_t> head(data->data(), std::min(data->size(), detect::HEAD_BYTES));
    // The file is put on disk for its converter only when it has one.
    const detect::Choice c = detect::choose(head, data->size(), n, opt_.as, opt_.to);
    if (!c.route && !opt_.onto_disk) {
      skip_row(sub, c.reason.empty() ? "not a kind kelvaro converts" : c.reason);
      continue;
    }
    const auto dir = work_.fresh("f");
    if (!dir) {
      fail_row(sub, "cannot make a temporary folder");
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
      fail_row(sub, "cannot write a temporary copy");
      continue;
    }
    // An extended file's resource fork goes with it onto a disk, whole.
    if (opt_.onto_disk && e.storage == prodos::EXTENDED) {
      std::string no;
      const auto fork = v.read_resource(e, no);
      const std::string at = *dir + "/.resource";
      const int rfd = fork ? sys::create_new(at.c_str()) : -EINVAL;
      const int re = rfd < 0 ? rfd : sys::write_all(rfd, *fork);
      if (rfd >= 0) sys::close_fd(rfd);
      if (!fork || re != 0) {
        fail_row(sub, fork ? "cannot write a temporary copy" : "resource fork: " + no);
        continue;
      }
      entry_resource_ = at;
    }
    entry_time_ = entry_seconds(e.modified);
    plan(copy, head, *data, sub, c, n, target.string());
    entry_time_ = place::NO_TIME;
    entry_resource_.clear();
  }
}

}  // namespace kelvaro::host::plan
