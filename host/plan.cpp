#include "host/plan.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>

#include "host/image_sink.hpp"
#include "host/names.hpp"
#include "host/prodos.hpp"
#include "host/run.hpp"
#include "host/shrinkit.hpp"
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
  if (s.date == 0) return -1;
  std::tm tm{};
  const int year = s.date >> 9;
  tm.tm_year = year < 40 ? year + 100 : year;
  tm.tm_mon = ((s.date >> 5) & 0x0F) - 1;
  tm.tm_mday = s.date & 0x1F;
  tm.tm_hour = s.time >> 8;
  tm.tm_min = s.time & 0xFF;
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  return t == static_cast<std::time_t>(-1) ? -1 : static_cast<std::int64_t>(t);
}

std::string kind_text(const detect::Choice& c) { return std::string(detect::kind_name(c.kind)); }
std::string converter_text(const detect::Choice& c) {
  return c.route ? std::string(fw::identity(c.route->program).command) : std::string();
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
    why = std::string("cannot read it: ") + sys::error_text(fd);
    return false;
  }
  sys::Info i;
  sys::info_of(fd, i);
  size = i.size;
  head.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, limit)));
  const long n = sys::read_full(fd, head);
  sys::close_fd(fd);
  if (n < 0) {
    why = std::string("cannot read it: ") + sys::error_text(static_cast<int>(n));
    head.clear();
    return false;
  }
  head.resize(static_cast<std::size_t>(n));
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
      catalog.push_back({Line::What::HEADER, arg + ": not a file", {}, 0, {}, {}, {}, {}, true});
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
    const std::string name = e.path().filename().string();
    const std::string sub = joined(shown, name);
    if (e.is_symlink(ec) && !e.is_regular_file(ec)) continue;  // links to folders are not followed
    if (e.is_directory(ec)) {
      walk(e.path().string(), sub, (fs::path(out) / name).string(), depth, joined(prefix, name));
    } else if (e.is_regular_file(ec)) {
      file(e.path().string(), sub, out, depth, joined(prefix, name));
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
    if (suffix && suffix->disk) return image(p, shown, {}, prefix + "/");
    read_head(p, detect::HEAD_BYTES, head, size, why);
    Line l{Line::What::FILE, prefix, {}, 0, size, {}, {}, {}, false};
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
  if (suffix && suffix->resource) return skip_row(shown, "resource fork (only data forks are converted)");
  const names::FileNaming n = names::naming_of(name);
  // An image is read whole by itself; its name tells it.
  if (image_by_name(p)) return image(p, shown, (fs::path(out) / names::container_folder(n.base)).string(), {});
  read_head(p, detect::HEAD_BYTES, head, size, why);
  if (container_of(p, head) == Container::ARCHIVE) {
    if (depth >= MAX_NESTING) return skip_row(shown, "archive nested too deep");
    return archive(p, shown, (fs::path(out) / names::container_folder(n.base)).string(), depth, {});
  }
  plan(p, shown, detect::choose(head, size, n, opt_.as, opt_.to), n, out);
}

void Planner::plan(const std::string& source, const std::string& shown, const detect::Choice& c,
                   const names::FileNaming& n, const std::string& out) {
  const std::optional<std::uint8_t> apple = opt_.onto_disk ? apple_type(c, n) : std::nullopt;
  if (apple) return copy(source, shown, c, n, *apple, out);
  if (!c.route) return skip_row(shown, c.reason.empty() ? "not a kind kelvaro converts" : c.reason);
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
  } else if (!run::built(id)) {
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
  tasks.push_back({rows.size() - 1, &id, source, {root_, dest.string(), time_of(source)}, log});
}

std::int64_t Planner::time_of(const std::string& source) const {
  if (entry_time_ >= 0) return entry_time_;
  std::error_code ec;
  const auto t = fs::last_write_time(source, ec);
  if (ec) return -1;
  const auto s = std::chrono::file_clock::to_sys(t);
  return std::chrono::duration_cast<std::chrono::seconds>(s.time_since_epoch()).count();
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
  tasks.push_back({rows.size() - 1, nullptr, source, {root_, dest.string(), time_of(source)}, {}});
}

void Planner::archive(const std::string& p, const std::string& shown, const std::string& out, int depth,
                      const std::string& prefix) {
  const auto dir = work_.fresh("a");
  if (!dir) {
    if (opt_.listing) {
      catalog.push_back({Line::What::HEADER, shown + ": cannot make a temporary folder", {}, 0, {}, {}, {}, {}, true});
      return;
    }
    return fail_row(shown, "cannot make a temporary folder");
  }
  const shrinkit::Extraction x = shrinkit::extract(p, *dir);
  std::error_code ec;
  if (opt_.listing) {
    if (!x.error.empty()) catalog.push_back({Line::What::HEADER, shown + ": " + x.error, {}, 0, {}, {}, {}, {}, true});
    catalog.push_back({Line::What::HEADER, shown + ": ShrinkIt archive", {}, 0, {}, {}, {}, {}, false});
    for (const std::string& r : x.refused)
      catalog.push_back({Line::What::REFUSED, r, {}, 0, {}, {}, {}, "the name would leave the output folder", true});
  } else {
    for (const std::string& r : x.refused)
      skip_row(shown + "/" + r, "record name would leave the output folder: not extracted");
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
  walk(*dir, shown, out, depth + 1, prefix);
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
      catalog.push_back({Line::What::HEADER, shown + ": " + (o.why.empty() ? why : o.why), {}, 0, {}, {}, {}, {},
                         !o.dos33});
      return;
    }
    if (o.dos33) return skip_row(shown, o.why, "dos33-disk");
    return fail_row(shown, o.why.empty() ? why : o.why);
  }
  const prodos::Volume& v = *o.volume;
  if (opt_.listing) {
    catalog.push_back({Line::What::HEADER,
                       shown + ": ProDOS volume /" + v.name() + ", " + std::to_string(v.total_blocks()) + " blocks, " +
                           (v.order() == prodos::Order::DOS ? "DOS sector" : "ProDOS block") + " order",
                       {}, 0, {}, {}, {}, {}, false});
  }
  for (const prodos::Entry& e : v.entries()) {
    const std::string sub = shown + "/" + e.path;
    const std::string listed = prefix + e.path;
    if (opt_.listing) {
      Line l{Line::What::FILE, listed, e.type, e.aux, {}, {}, {}, {}, false};
      if (!e.problem.empty()) {
        l.what = Line::What::DAMAGED, l.why = e.problem, l.failed = true;
      } else if (e.directory) {
        l.what = Line::What::FOLDER;
      } else if (!opt_.as && detect::type_not_converted(e.type)) {
        l.size = e.eof;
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
      skip_row(sub, e.problem);
      continue;
    }
    // Files of the other types are not read at all, unless they go onto a disk.
    if (const auto not_converted = detect::type_not_converted(e.type);
        not_converted && !opt_.as && !opt_.onto_disk) {
      skip_row(sub, *not_converted);
      continue;
    }
    std::string bad;
    const auto data = v.read(e, bad);
    if (!data) {
      fail_row(sub, bad);
      continue;
    }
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
    const std::string copy = *dir + "/data";
    const int fd = sys::create_new(copy.c_str());
    const int e2 = fd < 0 ? fd : sys::write_all(fd, *data);
    if (fd >= 0) sys::close_fd(fd);
    if (e2 != 0) {
      fail_row(sub, "cannot write a temporary copy");
      continue;
    }
    entry_time_ = entry_seconds(e.modified);
    plan(copy, sub, c, n, target.string());
    entry_time_ = -1;
  }
}

}  // namespace kelvaro::host::plan
