/*
 * Makes one temporary folder on the first request, hands out numbered subfolders under a lock, and
 * deletes the whole tree on destruction.
 */
#include "host/workdir.hpp"

#include <cstdlib>
#include <filesystem>

#include "host/sys.hpp"

namespace kelvaro::host {

Workdir::~Workdir() {
  if (!dir_.empty()) remove(dir_);
}

void Workdir::remove(const std::string& folder) {
  // The error code keeps remove_all from throwing on file-system errors, as the destructor calls
  // this.
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

std::optional<std::string> Workdir::fresh(const char* prefix) {
  const std::lock_guard lock(mutex_);
  if (dir_.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/kelvaro-XXXXXX";
    if (sys::make_temp_folder(tmpl) != 0) return std::nullopt;
    dir_ = tmpl;
  }
  const std::string p = dir_ + "/" + prefix + std::to_string(++seq_);
  if (sys::make_folder(p.c_str()) != 0) return std::nullopt;
  return p;
}

}  // namespace kelvaro::host
