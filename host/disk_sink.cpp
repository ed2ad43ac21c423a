#include "host/disk_sink.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "host/names.hpp"
#include "host/prodos_write.hpp"
#include "host/shrinkit.hpp"
#include "host/spawn.hpp"
#include "host/sys.hpp"

namespace kelvaro::host::place {
namespace {

namespace fs = std::filesystem;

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
  if (kind_ == Disk::ARCHIVE) {
    // An archive's files wait in the private folder, not in memory.
    {
      const std::lock_guard lock(mutex_);
      h.spool = staging_ + "/.spool-" + std::to_string(spooled_++);
    }
    const int out = sys::create_new(h.spool.c_str());
    int e = out < 0 ? out : sys::copy_all(fd, out);
    if (out >= 0)
      if (const int c = sys::close_fd(out); e == 0) e = c;
    sys::close_fd(fd);
    if (e != 0) return {Verdict::CANNOT_WRITE, std::string("cannot keep the result: ") + sys::error_text(e)};
  } else {
    // An image holds 32 MB at most: files past what the disk can take are
    // refused as they come, not all held until the disk is built.
    const std::uint64_t room = (opts_.blocks ? opts_.blocks : prodos::SIZE_32M) * std::uint64_t{prodos::BLOCK};
    {
      const std::lock_guard lock(mutex_);
      if (held_bytes_ + info.size > room) {
        sys::close_fd(fd);
        return {Verdict::DID_NOT_FIT, "the disk is full (" + std::to_string(held_bytes_ + info.size - room) +
                                          " bytes more than its " + std::to_string(room) + ")"};
      }
      held_bytes_ += info.size;
    }
    try {
      h.data.resize(static_cast<std::size_t>(info.size));
    } catch (const std::bad_alloc&) {
      sys::close_fd(fd);
      return {Verdict::CANNOT_WRITE, "out of memory for the disk's files"};
    }
    const long n = sys::read_full(fd, h.data);
    sys::close_fd(fd);
    if (n < 0)
      return {Verdict::CANNOT_WRITE, std::string("cannot read the result: ") + sys::error_text(static_cast<int>(n))};
    h.data.resize(static_cast<std::size_t>(n));
  }
  h.stamp = prodos::stamp_of(t.mtime >= 0 ? static_cast<std::time_t>(t.mtime) : std::time(nullptr));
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

DiskSink::Finished DiskSink::finish() {
  Finished f;
  // Names that clash are numbered in the plan's order, whatever order the
  // conversions ended in, so that one command always gives one disk.
  std::stable_sort(held_.begin(), held_.end(), [](const Held& a, const Held& b) { return a.order < b.order; });
  for (Held& h : held_) name_on_disk(h);
  std::sort(held_.begin(), held_.end(), [](const Held& a, const Held& b) { return a.path < b.path; });
  for (const Held& h : held_) f.by_order[h.order].at = under(target_, h.path) + names::suffix(h.type, h.aux);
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

void DiskSink::finish_image(Finished& f) {
  std::vector<prodos::NewFile> files;
  for (const Held& h : held_) files.push_back({h.path, false, h.type, h.aux, h.data, h.stamp, h.stamp});
  prodos::WriteOptions w;
  w.volume = prodos_name(opts_.volume.empty() ? fs::path(target_).stem().string() : opts_.volume);
  w.blocks = opts_.blocks;
  w.created = prodos::stamp_of(std::time(nullptr));
  w.overwrite = opts_.overwrite;
  const prodos::Written r = write_image(w, files);
  if (spawn::stop_signal() != 0) {
    for (const Held& h : held_) f.by_order[h.order].placed = {Verdict::STOPPED, {}};
    return;
  }
  std::map<std::string, const Held*> by_path;
  for (const Held& h : held_) by_path[names::upper_ascii(h.path)] = &h;
  if (!r.error.empty()) {
    f.error = target_ + ": " + r.error;
    // Those that did not fit say so; the others went nowhere with them.
    for (const Held& h : held_)
      f.by_order[h.order].placed =
          r.did_not_fit.empty() ? Placed{Verdict::NOT_WRITTEN, "not put on the disk: " + r.error}
                                : Placed{Verdict::NOT_WRITTEN, "not put on the disk (" + r.full + ", nothing was written)"};
    for (const std::string& p : r.did_not_fit)
      if (const auto it = by_path.find(names::upper_ascii(p)); it != by_path.end())
        f.by_order[it->second->order].placed = {Verdict::DID_NOT_FIT, r.full + ", nothing was written"};
    return;
  }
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

// The image with the files added (or a new one), written to a temporary
// file beside it and renamed over it when whole.
prodos::Written DiskSink::write_image(const prodos::WriteOptions& w, std::span<const prodos::NewFile> files) {
  prodos::Written r;
  const std::string ext = names::lower_extension(names::file_name(target_));
  sys::Info i;
  const bool there = sys::info(target_.c_str(), i, false) == 0;
  if (there && i.kind == sys::Kind::LINK) {
    r.error = "a link: not written through";
  } else if (there && i.kind != sys::Kind::FILE) {
    r.error = "not a file";
  } else if (there && i.size > prodos::MAX_IMAGE_FILE) {
    r.error = "too large for a ProDOS disk image";
  }
  if (!r.error.empty()) return r;
  if (there) {
    std::vector<std::uint8_t> old(static_cast<std::size_t>(i.size));
    const int fd = sys::open_input(target_.c_str(), false);
    const long n = fd < 0 ? fd : sys::read_full(fd, old);
    if (fd >= 0) sys::close_fd(fd);
    if (n < 0) {
      r.error = std::string("cannot read it: ") + sys::error_text(static_cast<int>(n));
      return r;
    }
    old.resize(static_cast<std::size_t>(n));
    r = prodos::add_to_image(old, ext, w, files);
  } else {
    r = prodos::make_image(*prodos::image_kind(ext), w, files);
  }
  if (!r.error.empty()) return r;
  const fs::path parent = fs::path(target_).parent_path();
  const std::string temp = temp_name(parent.empty() ? "." : parent.string());
  const int fd = sys::create_new(temp.c_str());
  int e = fd < 0 ? fd : sys::write_all(fd, r.image);
  if (fd >= 0)
    if (const int c = sys::close_fd(fd); e == 0) e = c;
  // A stop signal while the disk was built: the old one stays.
  if (e == 0 && spawn::stop_signal() != 0) e = -EINTR;
  if (e == 0) e = sys::rename_over(temp.c_str(), target_.c_str());
  if (e != 0) {
    if (fd >= 0) sys::remove_file(temp.c_str());
    r = {};
    r.error = std::string("cannot be written: ") + sys::error_text(e);
  }
  return r;
}

void DiskSink::finish_archive(Finished& f) {
  std::map<std::string, const Held*> by_record;
  for (const Held& h : held_) {
    const fs::path file = fs::path(staging_) / (h.path + names::suffix(h.type, h.aux));
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    const int e = sys::rename_over(h.spool.c_str(), file.c_str());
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
    for (const Held& h : held_) f.by_order[h.order].placed = {Verdict::NOT_WRITTEN, "not put in the archive: " + f.error};
    return;
  }
  for (const std::string& s : a.skipped)
    if (const auto it = by_record.find(s); it != by_record.end())
      f.by_order[it->second->order].placed = {Verdict::EXISTS, s + " is already in the archive"};
}

}  // namespace kelvaro::host::place
