#include "host/place.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "host/sys.hpp"

namespace kelvaro::host::place {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view TEMP_PREFIX = ".kelvaro-";
constexpr std::string_view TEMP_SUFFIX = ".part";
constexpr std::size_t TEMP_HEX = 8;

std::string folder_of(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

std::string temp_name(const std::string& folder) {
  std::array<std::uint8_t, TEMP_HEX / 2> r{};
  sys::random_bytes(r);
  char hex[TEMP_HEX + 1];
  std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x", r[0], r[1], r[2], r[3]);
  return folder + "/" + std::string(TEMP_PREFIX) + std::to_string(sys::own_pid()) + "-" + hex +
         std::string(TEMP_SUFFIX);
}

bool is_temp_name(std::string_view n, long& pid) {
  if (n.substr(0, TEMP_PREFIX.size()) != TEMP_PREFIX || n.size() < TEMP_PREFIX.size() + TEMP_SUFFIX.size())
    return false;
  if (n.substr(n.size() - TEMP_SUFFIX.size()) != TEMP_SUFFIX) return false;
  n.remove_prefix(TEMP_PREFIX.size());
  n.remove_suffix(TEMP_SUFFIX.size());
  const std::size_t dash = n.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash > 10 || n.size() - dash - 1 != TEMP_HEX) return false;
  pid = 0;
  for (std::size_t k = 0; k < dash; ++k) {
    if (n[k] < '0' || n[k] > '9') return false;
    pid = pid * 10 + (n[k] - '0');
  }
  for (std::size_t k = dash + 1; k < n.size(); ++k)
    if (!is_hex(n[k])) return false;
  return true;
}

void remove_stale(const std::string& folder) {
  // Only the names of temporaries are looked at: a folder of many outputs
  // costs one listing, not a look at each file.
  std::vector<std::string> found;
  if (sys::names_starting(folder.c_str(), TEMP_PREFIX, found) != 0) return;
  for (const std::string& name : found) {
    long pid = 0;
    if (!is_temp_name(name, pid) || pid == sys::own_pid() || sys::process_alive(pid)) continue;
    const std::string path = folder + "/" + name;
    sys::Info i;
    if (sys::info(path.c_str(), i, false) != 0) continue;
    if (i.kind == sys::Kind::FOLDER) {
      std::error_code gone;
      fs::remove_all(path, gone);
    } else if (i.kind == sys::Kind::FILE) {
      sys::remove_file(path.c_str());
    }
  }
}

int make_folders(const std::string& root, const std::string& folder) {
  std::error_code ec;
  if (!root.empty()) {
    sys::Info i;
    if (sys::info(root.c_str(), i, true) != 0) {
      fs::create_directories(root, ec);
      if (ec) return -ec.value();
    } else if (i.kind != sys::Kind::FOLDER) {
      return -ENOTDIR;
    }
  }
  const fs::path base = root.empty() ? fs::path(".") : fs::path(root);
  const fs::path rel = fs::path(folder).lexically_normal().lexically_relative(base.lexically_normal());
  if (rel.empty() || rel == ".") return 0;
  if (*rel.begin() == ".." || rel.is_absolute()) return -EXDEV;
  fs::path at = base;
  for (const fs::path& part : rel) {
    at /= part;
    sys::Info i;
    if (sys::info(at.c_str(), i, false) == 0) {
      if (i.kind == sys::Kind::LINK) return -ELOOP;
      if (i.kind != sys::Kind::FOLDER) return -ENOTDIR;
      continue;
    }
    if (const int e = sys::make_folder(at.c_str()); e != 0 && e != -EEXIST) return e;
    if (sys::info(at.c_str(), i, false) != 0 || i.kind != sys::Kind::FOLDER) return -ELOOP;
  }
  return 0;
}

int put_file(const std::string& produced, const std::string& to, bool replace) {
  if (!replace) {
    sys::Info i;
    if (sys::info(to.c_str(), i, false) == 0) return -EEXIST;
  }
  const int in = sys::open_input(produced.c_str(), false);
  if (in < 0) return in;
  const std::string temp = temp_name(folder_of(to));
  const int out = sys::create_new(temp.c_str());
  if (out < 0) {
    sys::close_fd(in);
    return out;
  }
  int e = sys::copy_all(in, out);
  sys::close_fd(in);
  if (const int c = sys::close_fd(out); e == 0) e = c;
  if (e == 0) e = replace ? sys::rename_over(temp.c_str(), to.c_str()) : sys::rename_new(temp.c_str(), to.c_str());
  if (e != 0) sys::remove_file(temp.c_str());
  return e;
}

int move_file(const std::string& produced, const std::string& to, bool replace) {
  sys::Info i;
  if (sys::info(produced.c_str(), i, false) != 0 || i.kind != sys::Kind::FILE) return -ENOENT;
  const int e = replace ? sys::rename_over(produced.c_str(), to.c_str()) : sys::rename_new(produced.c_str(), to.c_str());
  return e == -EXDEV ? put_file(produced, to, replace) : e;
}

bool FolderSink::exists(const Target& t) {
  sys::Info i;
  return sys::info(t.path.c_str(), i, false) == 0;
}

Placed FolderSink::put(const std::string& produced, const Target& t, bool replace) {
  const std::string folder = folder_of(t.path);
  if (const int e = make_folders(t.root, folder)) {
    if (e == -ELOOP) return {Verdict::LINK, folder};
    return {Verdict::CANNOT_WRITE, "cannot make the folder " + folder + ": " + sys::error_text(e)};
  }
  {
    const std::lock_guard lock(mutex_);
    if (swept_.insert(folder).second) remove_stale(folder);
  }
  const int e = move_ ? move_file(produced, t.path, replace) : put_file(produced, t.path, replace);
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
