#include "host/workdir.hpp"

#include <cstdlib>
#include <vector>

#include "host/names.hpp"
#include "host/sys.hpp"

namespace kelvaro::host {
namespace {
constexpr std::string_view PRIVATE_PREFIX = "kelvaro-";
constexpr std::size_t RANDOM_CHARS = 6;  // mkdtemp's
}  // namespace

bool Workdir::is_private_name(std::string_view n, long& pid) {
  if (n.substr(0, PRIVATE_PREFIX.size()) != PRIVATE_PREFIX) return false;
  n.remove_prefix(PRIVATE_PREFIX.size());
  const std::optional<long> p = names::run_pid(n, RANDOM_CHARS);
  if (!p) return false;
  pid = *p;
  return true;
}

void Workdir::sweep(const std::string& tmp) {
  std::vector<std::string> found;
  const int dir = sys::open_folder(tmp.c_str(), true);
  if (dir < 0) return;
  const int listed = sys::names_starting_at(dir, PRIVATE_PREFIX, found);
  sys::close_fd(dir);
  if (listed != 0) return;
  for (const std::string& name : found) {
    long pid = 0;
    if (!is_private_name(name, pid) || pid == sys::own_pid() || sys::process_alive(pid)) continue;
    const std::string path = tmp + "/" + name;
    if (sys::own_folder(path.c_str())) remove(path);
  }
}

Workdir::~Workdir() {
  if (!dir_.empty()) remove(dir_);
}

void Workdir::remove(const std::string& folder) {
  sys::remove_tree(folder.c_str());
}

std::optional<std::string> Workdir::fresh(const char* prefix) {
  const std::lock_guard lock(mutex_);
  if (dir_.empty()) {
    const char* env = std::getenv("TMPDIR");
    const std::string tmp = env && *env ? env : "/tmp";
    sweep(tmp);
    std::string tmpl = tmp + "/" + std::string(PRIVATE_PREFIX) + std::to_string(sys::own_pid()) + "-XXXXXX";
    if (const int e = sys::make_temp_folder(tmpl)) {
      // Said with the folder and why: a TMPDIR that is not there, not a
      // folder or not this user's to write is the usual cause.
      trouble_ = "cannot make a temporary folder in " + tmp + (env && *env ? " (TMPDIR)" : "") + ": " +
                 sys::error_text(e);
      return std::nullopt;
    }
    dir_ = tmpl;
  }
  const std::string p = dir_ + "/" + prefix + std::to_string(++seq_);
  if (const int e = sys::make_folder(p.c_str())) {
    trouble_ = "cannot make a temporary folder in " + dir_ + ": " + sys::error_text(e);
    return std::nullopt;
  }
  return p;
}

std::string Workdir::trouble() const {
  const std::lock_guard lock(mutex_);
  return trouble_;
}

}  // namespace kelvaro::host
