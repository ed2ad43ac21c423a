// Placing results. A finished result is copied to a temporary file beside
// its target and renamed into place only when whole: an old file of that
// name stays until then, and a kill at any moment leaves the old file or
// the whole new one, never a cut one. Nothing is created through a link:
// files are made new (O_EXCL, O_NOFOLLOW), a folder on the way that is a
// link is refused, and replacing an output replaces a link there, never
// what it points to.
//
// Where results go is a Sink: a folder here; a disk image or an archive
// can take their place beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaro::host::place {

// What a sink did with one result. The verdict decides the report's
// status; the detail is only shown.
enum class Verdict : std::uint8_t {
  PLACED,        // in place (for a disk: held until the disk is built)
  EXISTS,        // something has the name and nothing is replaced
  LOCKED,        // a locked file of the name on the disk
  NO_OUTPUT,     // the converter wrote nothing
  LINK,          // a folder on the way is a link
  CANNOT_WRITE,  // the system refused; the detail says what
  TOO_LARGE,     // more than a file of the disk can hold
  DID_NOT_FIT,   // the disk is full; nothing of the run went on it
  NOT_WRITTEN,   // the disk or archive was left as it was; the detail says why
  STOPPED,       // a stop signal came before it went in
};

struct Placed {
  Verdict verdict = Verdict::CANNOT_WRITE;
  std::string detail;
  bool ok() const { return verdict == Verdict::PLACED; }
  // Left out for a reason the person chose (no --overwrite, a locked file).
  bool kept_old() const { return verdict == Verdict::EXISTS || verdict == Verdict::LOCKED; }
};

// The words a report gives a verdict that is not PLACED.
std::string verdict_text(const Placed& p);

// A target: `root` is the folder the run writes into (made if missing, its
// own path taken as given), `path` the file below it.
inline constexpr std::int64_t NO_TIME = INT64_MIN;  // a time not known (any other value is one, 1969 too)

struct Target {
  std::string root;
  std::string path;
  std::int64_t mtime = NO_TIME;  // the input's modification time, for a disk's dates
  std::size_t order = 0;         // its place in the run's plan: clashing names are numbered in this order
  std::string resource{};        // not empty: the file of its resource fork, which goes with it onto a disk
  std::vector<std::uint8_t> finder{};  // an extended file's Finder information, from the disk it came from
};

class Sink {
 public:
  virtual ~Sink() = default;
  // Puts the finished file `produced` at the target; what is there is
  // replaced only with `replace`.
  virtual Placed put(const std::string& produced, const Target& t, bool replace) = 0;
};

// Outputs as files in folders.
class FolderSink final : public Sink {
 public:
  // With `move`, a result in the target's folder is renamed there, not copied.
  explicit FolderSink(bool move = false) : move_(move) {}
  Placed put(const std::string& produced, const Target& t, bool replace) override;

 private:
  bool move_;
  std::mutex mutex_;
  std::set<std::string> swept_;  // folders whose stale temporaries are gone
};

// Copies `produced` to a temporary file in the folder of `to` and renames
// it to `to`: 0 or -errno (-EEXIST when `to` exists and not `replace`).
int put_file(const std::string& produced, const std::string& to, bool replace);
// The same into the folder open on `dir`, as `name`.
int put_file_at(const std::string& produced, int dir, const std::string& name, bool replace);
// Renames `produced` into the folder where both are on one file system,
// else puts a copy as put_file does.
int move_file_at(const std::string& produced, int dir, const std::string& name, bool replace);

// The folders from `root` down to `folder` made and opened one by one, each
// from the one above; one that is a link (or not a folder) below `root` is
// refused. The descriptor of `folder`, or -errno (-ELOOP for a link).
int open_folders(const std::string& root, const std::string& folder);
// The same, for a caller that needs only the folders made: 0 or -errno.
int make_folders(const std::string& root, const std::string& folder);

// A temporary file's name: ".kelvaro-PID-XXXXXXXX.part"; and with its folder.
std::string temp_file_name();
std::string temp_name(const std::string& folder);
// Whether a file name is one of those, and of which process.
bool is_temp_name(std::string_view file_name, long& pid);
// Removes the temporaries (files, and private folders) a run that was
// killed left in the folder.
void remove_stale(const std::string& folder);
void remove_stale_at(int dir);

}  // namespace kelvaro::host::place
