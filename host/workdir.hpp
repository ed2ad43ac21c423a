// The host's private temporary folder: made on first use under TMPDIR (or
// /tmp), a fresh folder inside it for each job, everything removed when the
// Workdir goes. Safe to use from several threads at once. Its name holds
// the process's id (kelvaro-PID-XXXXXX), so that the folders a killed run
// left are removed by the next run that makes one: those of this user whose
// process is gone.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kelvaro::host {

class Workdir {
 public:
  Workdir() = default;
  Workdir(const Workdir&) = delete;
  Workdir& operator=(const Workdir&) = delete;
  ~Workdir();

  // A new empty folder, its name starting with `prefix`.
  std::optional<std::string> fresh(const char* prefix);
  // What the last fresh() that failed met, in words for a person.
  std::string trouble() const;
  // Removes a folder made by fresh() and all in it.
  static void remove(const std::string& folder);
  // Removes the private folders in `tmp` that runs now gone left.
  static void sweep(const std::string& tmp);
  // Whether a name in TMPDIR is a private folder's, and of which process.
  static bool is_private_name(std::string_view name, long& pid);

 private:
  std::string dir_;
  std::string trouble_ = "cannot make a temporary folder";
  mutable std::mutex mutex_;
  std::size_t seq_ = 0;
};

}  // namespace kelvaro::host
