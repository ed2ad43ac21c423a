#include "host/disk_sink.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "host/limits.hpp"
#include "host/names.hpp"
#include "host/prodos_write.hpp"
#include "host/shrinkit.hpp"
#include "host/spawn.hpp"
#include "host/sys.hpp"

namespace kelvaro::host::place {
namespace {

namespace fs = std::filesystem;

// How long a run waits for another writing into the same folder.
constexpr int LOCK_SECONDS = 300;

// The ProDOS name for a name given: valid, and a period for whatever is not.
std::string prodos_name(const std::string& given) { return names::apple_name(given).name; }

std::string under(const std::string& parent, const std::string& name) {
  if (parent.empty()) return name;
  std::string p = parent;
  p += '/';
  p += name;
  return p;
}

}  // namespace

std::optional<std::string> disk_output_refused(const std::string& path) {
  const std::string ext = names::lower_extension(fs::path(path).filename().string());
  // nulib2 makes no disk record.
  if (ext == ".sdk") return "kelvaro does not write ShrinkIt disk archives (.sdk): name the output .shk, or .po for a disk";
  // Told before any work; the disk build looks again, under its lock.
  const fs::path p(path);
  const std::string folder = p.has_parent_path() ? p.parent_path().string() : std::string(".");
  const int dir = sys::open_folder(folder.c_str(), true);
  if (dir < 0) return std::nullopt;  // made later, or said then
  sys::Info i;
  const bool read_only = sys::info_at(dir, p.filename().c_str(), i) == 0 && i.kind == sys::Kind::FILE &&
                         !sys::may_write_at(dir, p.filename().c_str(), i);
  std::vector<std::uint8_t> head(prodos::IMG_HEADER);
  const int fd = read_only ? -1 : sys::open_input_at(dir, p.filename().c_str());
  const long n = fd < 0 ? 0 : sys::read_full(fd, head);
  if (fd >= 0) sys::close_fd(fd);
  sys::close_fd(dir);
  if (read_only) return path + " is read-only for this user: not written";
  if (n > 0 && prodos::write_protected(std::span(head).first(static_cast<std::size_t>(n))))
    return path + ": its 2IMG header marks the disk write-protected: not written";
  return std::nullopt;
}

LockedTarget::LockedTarget(const std::string& path) {
  const fs::path p(path);
  const std::string folder = p.has_parent_path() ? p.parent_path().string() : std::string(".");
  name_ = p.filename().string();
  folder_ = sys::open_folder(folder.c_str(), true);
  if (folder_ < 0) {
    error_ = std::string("cannot be written: ") + sys::error_text(folder_);
    return;
  }
  // Waited for while another run writes there, as long as the largest
  // build takes: a lock held longer (anyone who may read a shared folder
  // may lock it) fails this run rather than hold it for ever. A stop
  // signal ends the wait.
  const int seconds = seconds_setting("KELVARO_LOCK_SECONDS", LOCK_SECONDS);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int locked = sys::try_lock(folder_);
  while (locked == -EWOULDBLOCK && spawn::stop_signal() == 0 && std::chrono::steady_clock::now() < until) {
    sys::nap(20);
    locked = sys::try_lock(folder_);
  }
  if (locked != 0) {
    error_ = spawn::stop_signal() != 0 ? "interrupted while another run was writing it"
             : locked == -EWOULDBLOCK
                 ? "another run held its folder locked for " + std::to_string(seconds) + " s: not written"
                 : std::string("cannot be locked: ") + sys::error_text(locked);
    return;
  }
  const int e = sys::info_at(folder_, name_.c_str(), old_);
  there_ = e == 0;
  if (e != 0 && e != -ENOENT)
    error_ = std::string("cannot be read: ") + sys::error_text(e);
  else if (there_ && old_.kind == sys::Kind::LINK)
    error_ = "a link: not written through";
  else if (there_ && old_.kind != sys::Kind::FILE)
    error_ = "not a file";
  else if (there_ && !sys::may_write_at(folder_, name_.c_str(), old_))
    error_ = "read-only for this user: not written";
}

LockedTarget::~LockedTarget() {
  if (folder_ >= 0) sys::close_fd(folder_);
}

int LockedTarget::open_old() const { return sys::open_input_at(folder_, name_.c_str()); }

int LockedTarget::replace(const std::function<int(int fd)>& write) {
  if (!error_.empty() || folder_ < 0) return -EINVAL;
  place::remove_stale_at(folder_);  // what a killed write left
  const std::string temp = temp_file_name();
  const int fd = sys::create_new_at(folder_, temp.c_str());
  if (fd < 0) return fd;
  int e = write(fd);
  if (e == 0 && there_) e = sys::take_mode_and_owner(fd, old_);
  // On the medium before the rename, or a power cut could leave the new
  // name on bytes never written.
  if (e == 0) e = sys::sync_fd(fd);
  if (const int c = sys::close_fd(fd); e == 0) e = c;
  if (e == 0) e = sys::rename_at(folder_, temp.c_str(), name_.c_str(), true);
  if (e != 0) {
    sys::remove_at(folder_, temp.c_str());
    return e;
  }
  there_ = true;
  return sys::sync_fd(folder_);
}

DiskSink::DiskSink(std::string target, Disk kind, DiskOptions opts, std::string staging)
    : target_(std::move(target)), kind_(kind), opts_(std::move(opts)), staging_(std::move(staging)) {}


// `name` within `parent`, told apart from the names this run put there by
// ".2", ".3"... in its last characters; the characters kept.
std::string DiskSink::unique(const std::string& parent, const std::string& name) {
  std::string n = name;
  for (unsigned k = 2; taken_.count(names::upper_ascii(under(parent, n))) && k < 10000; ++k) {
    char tail[8];
    const auto len = static_cast<std::size_t>(std::snprintf(tail, sizeof tail, ".%u", k));
    std::size_t keep = std::min(name.size(), names::PRODOS_NAME_MAX - len);
    while (keep > 1 && name[keep - 1] == '.') --keep;
    n = name.substr(0, keep);
    n += tail;
  }
  taken_.insert(names::upper_ascii(under(parent, n)));
  return n;
}

Placed DiskSink::put(const std::string& produced, const Target& t, bool replace) {
  if (t.root != target_) return elsewhere_.put(produced, t, replace);
  Held h;
  h.target = t.path;
  const int fd = sys::open_input(produced.c_str(), false);
  if (fd < 0) {
    if (fd == -ENOENT) return {Verdict::NO_OUTPUT, {}};
    return {Verdict::CANNOT_WRITE, std::string("cannot read the result: ") + sys::error_text(fd)};
  }
  sys::Info info;
  sys::info_of(fd, info);
  if (info.size > prodos::MAX_EOF) {
    sys::close_fd(fd);
    return {Verdict::TOO_LARGE, {}};
  }
  // Its resource fork, of a file that has two.
  sys::Info ri;
  int rfd = -1;
  if (!t.resource.empty()) {
    rfd = sys::open_input(t.resource.c_str(), false);
    const int e = rfd < 0 ? rfd : sys::info_of(rfd, ri);
    if (e != 0 || ri.size > prodos::MAX_EOF) {
      sys::close_fd(fd);
      if (rfd >= 0) sys::close_fd(rfd);
      if (e == 0) return {Verdict::TOO_LARGE, {}};
      return {Verdict::CANNOT_WRITE, std::string("cannot read its resource fork: ") + sys::error_text(e)};
    }
  }
  const auto done = [&] {
    sys::close_fd(fd);
    if (rfd >= 0) sys::close_fd(rfd);
  };
  if (kind_ == Disk::ARCHIVE) {
    // An archive's files wait in the private folder, not in memory.
    {
      const std::lock_guard lock(mutex_);
      h.spool = staging_ + "/.spool-" + std::to_string(spooled_++);
    }
    const auto keep = [](int from, const std::string& at) {
      const int out = sys::create_new(at.c_str());
      int e = out < 0 ? out : sys::copy_all(from, out);
      if (out >= 0)
        if (const int c = sys::close_fd(out); e == 0) e = c;
      return e;
    };
    int e = keep(fd, h.spool);
    if (e == 0 && rfd >= 0) e = keep(rfd, h.spool + "r");
    done();
    if (e != 0) return {Verdict::CANNOT_WRITE, std::string("cannot keep the result: ") + sys::error_text(e)};
    if (rfd >= 0) h.resource.emplace();
  } else {
    // An image holds 32 MB at most: files past what the disk can take are
    // refused as they come, not all held until the disk is built.
    const std::uint64_t room = (opts_.blocks ? opts_.blocks : prodos::SIZE_32M) * std::uint64_t{prodos::BLOCK};
    const std::uint64_t size = info.size + (rfd >= 0 ? ri.size : 0);
    {
      const std::lock_guard lock(mutex_);
      if (held_bytes_ + size > room) {
        done();
        const std::uint64_t over = held_bytes_ + size - room;
        return {Verdict::DID_NOT_FIT, "the disk is full (" + std::to_string((over + prodos::BLOCK - 1) / prodos::BLOCK) +
                                          " blocks short at least)"};
      }
      held_bytes_ += size;
    }
    const auto hold = [](int from, std::uint64_t n, std::vector<std::uint8_t>& into) -> long {
      try {
        into.resize(static_cast<std::size_t>(n));
      } catch (const std::bad_alloc&) {
        return -ENOMEM;
      }
      const long got = sys::read_full(from, into);
      if (got >= 0) into.resize(static_cast<std::size_t>(got));
      return got;
    };
    long n = hold(fd, info.size, h.data);
    if (n >= 0 && rfd >= 0) n = hold(rfd, ri.size, h.resource.emplace());
    done();
    if (n == -ENOMEM) return {Verdict::CANNOT_WRITE, "out of memory for the disk's files"};
    if (n < 0)
      return {Verdict::CANNOT_WRITE, std::string("cannot read the result: ") + sys::error_text(static_cast<int>(n))};
  }
  if (t.finder.size() == h.finder.size()) std::copy(t.finder.begin(), t.finder.end(), h.finder.begin());
  // A file whose time is unknown has no date: none comes from the clock.
  h.mtime = t.mtime;
  h.stamp = t.mtime == NO_TIME ? prodos::Stamp{} : prodos::stamp_of(static_cast<std::time_t>(t.mtime));
  const fs::path rel = fs::path(t.path).lexically_normal().lexically_relative(fs::path(target_).lexically_normal());
  std::vector<std::string> parts;
  for (const fs::path& part : rel) parts.push_back(part.string());
  if (parts.empty() || parts.front() == "..") return {Verdict::CANNOT_WRITE, "not a place on the disk"};
  h.parts = std::move(parts);
  h.order = t.order;
  const std::lock_guard lock(mutex_);
  held_.push_back(std::move(h));
  return {Verdict::PLACED, {}};
}

// The ProDOS path of a file put, its folders' names and its own made valid
// and unique within their folders.
void DiskSink::name_on_disk(Held& h) {
  std::string parent;
  for (std::size_t k = 0; k + 1 < h.parts.size(); ++k) {
    const std::string key = under(parent, "") + h.parts[k];
    auto it = folders_.find(key);
    if (it == folders_.end()) it = folders_.emplace(key, unique(parent, prodos_name(h.parts[k]))).first;
    parent = under(parent, it->second);
  }
  const auto s = names::split_suffix(h.parts.back());
  const std::string wanted = prodos_name(s ? s->base : h.parts.back());
  const std::string name = unique(parent, wanted);
  h.type = s ? s->type : names::TYPE_NON;
  h.aux = s ? s->aux : 0;
  // A shortened AppleWorks name keeps the case flags of what is left of it.
  if (name != wanted && names::is_appleworks_type(h.type))
    h.aux = static_cast<std::uint16_t>(h.aux & names::case_flags_below(name.rfind('.')));
  h.path = under(parent, name);
}

// Every file put named on the disk, in the plan's order whatever order the
// conversions ended in, so that one command always gives one disk.
void DiskSink::name_all() {
  std::stable_sort(held_.begin(), held_.end(), [](const Held& a, const Held& b) { return a.order < b.order; });
  for (Held& h : held_) name_on_disk(h);
  std::sort(held_.begin(), held_.end(), [](const Held& a, const Held& b) { return a.path < b.path; });
}

DiskSink::Finished DiskSink::finish() {
  Finished f;
  if (spawn::stop_signal() != 0) {
    for (const Held& h : held_) {
      Final& fin = f.by_order[h.order];
      fin.placed.verdict = Verdict::STOPPED;
      fin.at = h.target;
    }
    return f;
  }
  for (const Held& h : held_) f.by_order[h.order].at = h.target;
  // Its folder made when missing, as an output folder is.
  if (const std::string parent = fs::path(target_).parent_path().string(); !parent.empty())
    if (const int e = make_folders(parent, parent); e != 0) {
      f.error = "cannot make the folder " + parent + ": " + sys::error_text(e);
      for (const Held& h : held_) f.by_order[h.order].placed = {Verdict::NOT_WRITTEN, f.error};
      return f;
    }
  if (kind_ == Disk::ARCHIVE)
    finish_archive(f);
  else
    finish_image(f);
  return f;
}

namespace {

// Reads a whole file: 0 or -errno.
int read_whole(int fd, std::uint64_t size, std::vector<std::uint8_t>& out) {
  out.assign(static_cast<std::size_t>(size), 0);
  const long n = sys::read_full(fd, out);
  if (n < 0) return static_cast<int>(n);
  out.resize(static_cast<std::size_t>(n));
  return 0;
}

}  // namespace

// Where each file is on the disk, once named.
void DiskSink::name_all_at(Finished& f) {
  for (const Held& h : held_) f.by_order[h.order].at = under(target_, h.path) + names::suffix(h.type, h.aux);
}

void DiskSink::finish_image(Finished& f) {
  const auto refuse = [&](const std::string& why) {
    f.error = target_ + ": " + why;
    for (const Held& h : held_) f.by_order[h.order].placed = {Verdict::NOT_WRITTEN, "not put on the disk: " + why};
  };
  LockedTarget t(target_);
  if (!t.error().empty() && spawn::stop_signal() != 0) {
    for (const Held& h : held_) f.by_order[h.order].placed = {Verdict::STOPPED, {}};
    return;
  }
  if (!t.error().empty()) return refuse(t.error());
  const std::string ext = names::lower_extension(fs::path(target_).filename().string());
  std::vector<std::uint8_t> old;
  if (t.exists()) {
    if (t.size() > prodos::MAX_IMAGE_FILE) return refuse("too large for a ProDOS disk image");
    const int fd = t.open_old();
    const int e = fd < 0 ? fd : read_whole(fd, t.size(), old);
    if (fd >= 0) sys::close_fd(fd);
    if (e != 0) return refuse(std::string("cannot read it: ") + sys::error_text(e));
    if (!opts_.volume.empty() || opts_.blocks)
      f.notes.push_back(target_ + " exists: --volume and --size name a new image, and were not used");
  }
  name_all();
  name_all_at(f);
  std::vector<prodos::NewFile> files;
  for (const Held& h : held_) {
    files.push_back({h.path, false, h.type, h.aux, h.data, h.stamp, h.stamp});
    if (h.resource) files.back().resource = std::span<const std::uint8_t>(*h.resource);
    files.back().finder = h.finder;
  }
  prodos::WriteOptions w;
  // The Apple II spelling of a volume, "/WORK", names WORK.
  std::string volume = opts_.volume;
  if (!volume.empty() && volume.front() == '/') volume.erase(0, 1);
  w.volume = prodos_name(volume.empty() ? fs::path(target_).stem().string() : volume);
  w.blocks = opts_.blocks;
  // A hard-disk image by its name: room to add to later.
  if (w.blocks == 0 && ext == ".hdv") w.blocks = prodos::SIZE_32M;
  w.overwrite = opts_.overwrite;
  const prodos::Written r = t.exists() ? prodos::add_to_image(old, ext, w, files)
                                       : prodos::make_image(*prodos::image_kind(ext), w, files);
  std::map<std::string, const Held*> by_path;
  for (const Held& h : held_) by_path[names::upper_ascii(h.path)] = &h;
  if (r.failure == prodos::Failure::FULL) {
    f.error = target_ + ": " + r.error;
    // Those that did not fit say so; the others went nowhere with them.
    for (const Held& h : held_)
      f.by_order[h.order].placed = {Verdict::NOT_WRITTEN, "not put on the disk (" + r.full + ", nothing was written)"};
    for (const std::string& p : r.did_not_fit)
      if (const auto it = by_path.find(names::upper_ascii(p)); it != by_path.end())
        f.by_order[it->second->order].placed = {Verdict::DID_NOT_FIT, r.full + ", nothing was written"};
    return;
  }
  if (!r.error.empty()) return refuse(r.error);
  const int e = t.replace([&](int fd) {
    const int w2 = sys::write_all(fd, r.image);
    // A stop signal while the disk was built: the old one stays.
    return w2 == 0 && spawn::stop_signal() != 0 ? -EINTR : w2;
  });
  if (e == -EINTR && spawn::stop_signal() != 0) {
    for (const Held& h : held_) f.by_order[h.order].placed = {Verdict::STOPPED, {}};
    return;
  }
  if (e != 0) return refuse(std::string("cannot be written: ") + sys::error_text(e));
  for (const prodos::Skipped& s : r.skipped) {
    const auto it = by_path.find(names::upper_ascii(s.path));
    if (it == by_path.end()) continue;
    using R = prodos::Skipped::Reason;
    const Verdict v = s.reason == R::EXISTS ? Verdict::EXISTS
                      : s.reason == R::LOCKED ? Verdict::LOCKED
                      : s.reason == R::TOO_LARGE ? Verdict::TOO_LARGE
                                                 : Verdict::CANNOT_WRITE;
    f.by_order[it->second->order].placed = {v, s.why};
  }
}

void DiskSink::finish_archive(Finished& f) {
  name_all();
  name_all_at(f);
  if (!opts_.volume.empty() || opts_.blocks)
    f.notes.push_back(target_ + ": an archive has no volume name or size: --volume and --size were not used");
  std::map<std::string, const Held*> by_record;
  for (const Held& h : held_) {
    const fs::path file = fs::path(staging_) / (h.path + names::suffix(h.type, h.aux));
    sys::make_folders(file.parent_path().c_str());
    // nulib2 dates a record by its file: the input's time, when known.
    const auto stage = [&](const std::string& from, const fs::path& at) {
      int r = sys::rename_over(from.c_str(), at.c_str());
      if (r == 0 && h.mtime != NO_TIME) r = sys::set_mtime(at.c_str(), h.mtime);
      return r;
    };
    int e = stage(h.spool, file);
    if (e == 0 && h.resource) e = stage(h.spool + "r", file.string() + "r");
    if (e != 0) {
      f.error = "cannot write a temporary copy: " + std::string(sys::error_text(e));
      break;
    }
    std::string record = names::upper_ascii(h.path);
    for (char& c : record)
      if (c == '/') c = ':';
    by_record[record] = &h;
  }
  // A stop signal by now: the archive is left as it was.
  if (f.error.empty() && spawn::stop_signal() != 0) {
    for (const Held& h : held_) f.by_order[h.order].placed = {Verdict::STOPPED, {}};
    return;
  }
  const shrinkit::Archived a =
      f.error.empty() ? shrinkit::write_archive(staging_, target_, opts_.overwrite) : shrinkit::Archived{};
  if (f.error.empty()) f.error = a.error.empty() ? "" : target_ + ": " + a.error;
  if (!f.error.empty()) {
    const bool stopped = spawn::stop_signal() != 0;
    for (const Held& h : held_)
      f.by_order[h.order].placed = stopped ? Placed{Verdict::STOPPED, {}}
                                           : Placed{Verdict::NOT_WRITTEN, "not put in the archive: " + f.error};
    return;
  }
  const auto left = [&](const std::vector<std::string>& records, Verdict v, const char* why) {
    for (const std::string& s : records)
      if (const auto it = by_record.find(s); it != by_record.end()) f.by_order[it->second->order].placed = {v, s + why};
  };
  left(a.skipped, Verdict::EXISTS, " is already in the archive");
  left(a.a_folder, Verdict::CANNOT_WRITE, " is a folder in the archive");
  left(a.a_file, Verdict::CANNOT_WRITE, " is under a file of the archive");
}

}  // namespace kelvaro::host::place
