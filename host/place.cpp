#include "host/place.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "host/names.hpp"
#include "host/sys.hpp"

namespace kelvaro::host::place {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view TEMP_PREFIX = ".kelvaro-";
constexpr std::string_view TEMP_SUFFIX = ".part";
// Two digits for each random byte. The format in temp_name spells out four bytes, so it must
// change together with this number.
constexpr std::size_t TEMP_HEX = 8;

std::string folder_of(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  // A bare "out.txt" has an empty parent and gives ".".
  return parent.empty() ? std::string(".") : parent.string();
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

std::string temp_file_name() {
  std::array<std::uint8_t, TEMP_HEX / 2> r{};
  sys::random_bytes(r);
  char hex[TEMP_HEX + 1];
  std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x", r[0], r[1], r[2], r[3]);
  return std::string(TEMP_PREFIX) + std::to_string(sys::own_pid()) + "-" + hex + std::string(TEMP_SUFFIX);
}

std::string temp_name(const std::string& folder) { return folder + "/" + temp_file_name(); }

bool is_temp_name(std::string_view n, long& pid) {
  if (n.substr(0, TEMP_PREFIX.size()) != TEMP_PREFIX || n.size() < TEMP_PREFIX.size() + TEMP_SUFFIX.size())
    return false;
  if (n.substr(n.size() - TEMP_SUFFIX.size()) != TEMP_SUFFIX) return false;
  n.remove_prefix(TEMP_PREFIX.size());
  n.remove_suffix(TEMP_SUFFIX.size());
  const std::optional<long> p = names::run_pid(n, TEMP_HEX);
  if (!p) return false;
  for (std::size_t k = n.size() - TEMP_HEX; k < n.size(); ++k)
    if (!is_hex(n[k])) return false;
  pid = *p;
  return true;
}

void remove_stale_at(int dir) {
  // Only the names of temporaries are looked at: a folder of many outputs
  // costs one listing, not a look at each file.
  std::vector<std::string> found;
  if (sys::names_starting_at(dir, TEMP_PREFIX, found) != 0) return;
  for (const std::string& name : found) {
    long pid = 0;
    if (!is_temp_name(name, pid) || pid == sys::own_pid() || sys::process_alive(pid)) continue;
    sys::Info i;
    if (sys::info_at(dir, name.c_str(), i) != 0) continue;
    if (i.kind == sys::Kind::FOLDER) {
      sys::remove_tree_at(dir, name.c_str());
    } else if (i.kind == sys::Kind::FILE) {
      sys::remove_at(dir, name.c_str());
    }
  }
}

void remove_stale(const std::string& folder) {
  const int dir = sys::open_folder(folder.c_str(), true);
  if (dir < 0) return;
  remove_stale_at(dir);
  sys::close_fd(dir);
}

int open_folders(const std::string& root, const std::string& folder) {
  if (!root.empty()) {
    sys::Info i;
    if (sys::info(root.c_str(), i, true) != 0) {
      if (const int e = sys::make_folders(root.c_str())) return e;
    } else if (i.kind != sys::Kind::FOLDER) {
      return -ENOTDIR;
    }
  }
  const fs::path base = root.empty() ? fs::path(".") : fs::path(root);
  const fs::path rel = fs::path(folder).lexically_normal().lexically_relative(base.lexically_normal());
  if (rel.empty()) return -EXDEV;
  if (*rel.begin() == ".." || rel.is_absolute()) return -EXDEV;
  // The root as given (a link there is the person's choice), each folder
  // below it opened from the one above, never through a link.
  int dir = sys::open_folder(base.c_str(), true);
  if (dir < 0) return dir;
  for (const fs::path& part : rel) {
    if (part == ".") continue;
    const std::string name = part.string();
    int next = sys::open_folder_at(dir, name.c_str());
    if (next == -ENOENT) {
      if (const int e = sys::make_folder_at(dir, name.c_str()); e != 0 && e != -EEXIST) next = e;
      else next = sys::open_folder_at(dir, name.c_str());
    }
    sys::close_fd(dir);
    // A name that is a link (or a file) is no folder to write in.
    if (next < 0) return next == -ELOOP || next == -ENOTDIR ? -ELOOP : next;
    dir = next;
  }
  return dir;
}

int make_folders(const std::string& root, const std::string& folder) {
  const int dir = open_folders(root, folder);
  if (dir < 0) return dir;
  sys::close_fd(dir);
  return 0;
}

int put_file_at(const std::string& produced, int dir, const std::string& name, bool replace) {
  if (!replace) {
    sys::Info i;
    if (sys::info_at(dir, name.c_str(), i) == 0) return -EEXIST;
  }
  const int in = sys::open_input(produced.c_str(), false);
  if (in < 0) return in;
  const std::string temp = temp_file_name();
  const int out = sys::create_new_at(dir, temp.c_str());
  if (out < 0) {
    sys::close_fd(in);
    return out;
  }
  int e = sys::copy_all(in, out);
  sys::close_fd(in);
  if (const int c = sys::close_fd(out); e == 0) e = c;
  if (e == 0) e = sys::rename_at(dir, temp.c_str(), name.c_str(), replace);
  if (e != 0) sys::remove_at(dir, temp.c_str());
  return e;
}

int put_file(const std::string& produced, const std::string& to, bool replace) {
  const int dir = sys::open_folder(folder_of(to).c_str(), true);
  if (dir < 0) return dir;
  const int e = put_file_at(produced, dir, names::file_name(to), replace);
  sys::close_fd(dir);
  return e;
}

int move_file_at(const std::string& produced, int dir, const std::string& name, bool replace) {
  sys::Info i;
  if (sys::info(produced.c_str(), i, false) != 0 || i.kind != sys::Kind::FILE) return -ENOENT;
  const int e = sys::rename_into(produced.c_str(), dir, name.c_str(), replace);
  return e == -EXDEV ? put_file_at(produced, dir, name, replace) : e;
}

Placed FolderSink::put(const std::string& produced, const Target& t, bool replace) {
  const std::string folder = folder_of(t.path);
  const int dir = open_folders(t.root, folder);
  if (dir < 0) {
    if (dir == -ELOOP) return {Verdict::LINK, folder};
    return {Verdict::CANNOT_WRITE, "cannot make the folder " + folder + ": " + sys::error_text(dir)};
  }
  {
    const std::lock_guard lock(mutex_);
    if (swept_.insert(folder).second) remove_stale_at(dir);
  }
  const std::string name = names::file_name(t.path);
  const int e = move_ ? move_file_at(produced, dir, name, replace) : put_file_at(produced, dir, name, replace);
  sys::close_fd(dir);
  if (e == 0) return {Verdict::PLACED, {}};
  if (e == -EEXIST) return {Verdict::EXISTS, {}};
  if (e == -ENOENT) return {Verdict::NO_OUTPUT, {}};
  return {Verdict::CANNOT_WRITE, "cannot write " + t.path + ": " + sys::error_text(e)};
}

std::string verdict_text(const Placed& p) {
  switch (p.verdict) {
    case Verdict::PLACED:
      return {};
    case Verdict::EXISTS:
      return (p.detail.empty() ? std::string("output exists") : p.detail) + " (--overwrite replaces it)";
    case Verdict::NO_OUTPUT:
      return "the converter wrote no output";
    case Verdict::LINK:
      return "the folder " + p.detail + " is a link: not written through";
    case Verdict::TOO_LARGE:
      return "larger than a ProDOS file can be (16 MB)";
    case Verdict::DID_NOT_FIT:
      return "did not fit: " + p.detail;
    case Verdict::STOPPED:
      return "interrupted: the disk was left as it was";
    case Verdict::LOCKED:
    case Verdict::CANNOT_WRITE:
    case Verdict::NOT_WRITTEN:
      break;
  }
  return p.detail;
}

}  // namespace kelvaro::host::place
