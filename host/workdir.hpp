// The host's private temporary folder: made on first use under TMPDIR (or
// /tmp), a fresh folder inside it for each job, everything removed when the
// Workdir goes. Safe to use from several threads at once.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>

namespace kelvaro::host {

class Workdir {
 public:
  Workdir() = default;
  Workdir(const Workdir&) = delete;
  Workdir& operator=(const Workdir&) = delete;
  ~Workdir();

  // A new empty folder, its name starting with `prefix`.
  std::optional<std::string> fresh(const char* prefix);
  // Removes a folder made by fresh() and all in it.
  static void remove(const std::string& folder);

 private:
  std::string dir_;
  std::mutex mutex_;
  std::size_t seq_ = 0;
};

}  // namespace kelvaro::host
