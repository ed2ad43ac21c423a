// Results put on an Apple II disk: a ProDOS disk image (.po .hdv .2mg .2img
// .do .dsk) or a ShrinkIt archive (.shk, or .bxy in a Binary II wrapper;
// a .sdk is read, not written) in place of the output folder. Each finished file is held under
// its ProDOS name, type and aux type (from its `NAME#ttaaaa` name), with its
// resource fork when it has one, folders made valid ProDOS names and every
// name unique within its folder; finish() then builds the image or archive
// whole, beside the target, its folder locked from the first read of the
// old one to the rename, and renames it in only when all went in. Targets
// outside the image (diagnostics logs) go to their folders.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "host/inputs.hpp"
#include "host/place.hpp"
#include "host/prodos.hpp"
#include "host/prodos_write.hpp"
#include "host/sys.hpp"

namespace kelvaro::host::place {

using inputs::Disk;

// Why a disk output of that name is not written (a kind read, not made, or
// a file there this user may not write); nothing when it is.
std::optional<std::string> disk_output_refused(const std::string& path);

// An image or archive file to be replaced whole, its folder locked from
// the first look at it until the new file is renamed in: two runs onto one
// target take turns, and the later one reads what the earlier one wrote.
class LockedTarget {
 public:
  explicit LockedTarget(const std::string& path);
  ~LockedTarget();
  LockedTarget(const LockedTarget&) = delete;
  LockedTarget& operator=(const LockedTarget&) = delete;

  // Not empty: the target is not to be written (a link, not a file, one
  // this user may not write, no folder).
  const std::string& error() const { return error_; }
  bool exists() const { return there_; }
  std::uint64_t size() const { return old_.size; }
  // The file there, opened for reading: a descriptor or -errno.
  int open_old() const;
  // A new file written by `write` into a temporary beside the target and
  // synced, given the old file's mode and owner, renamed over it, and the
  // folder synced: 0 or -errno, the target as it was on an error.
  int replace(const std::function<int(int fd)>& write);

 private:
  int folder_ = -1;
  std::string name_;
  bool there_ = false;
  sys::Info old_;
  std::string error_;
};

struct DiskOptions {
  std::string volume;        // a new image's name; empty: from the file's name
  std::uint32_t blocks = 0;  // a new image's size; 0: the smallest that holds all
  bool overwrite = false;
};

class DiskSink final : public Sink {
 public:
  DiskSink(std::string target, Disk kind, DiskOptions opts, std::string staging);

  Placed put(const std::string& produced, const Target& t, bool replace) override;

  // What became of a file put, by its target's place in the plan.
  struct Final {
    Placed placed{Verdict::PLACED, {}};  // PLACED: it is on the disk
    std::string at;  // where it is on the disk, as a target path
  };
  struct Finished {
    std::string error;  // not empty: the target was left as it was
    std::map<std::size_t, Final> by_order;
    std::vector<std::string> notes;  // what the person is told besides the rows
  };
  // Builds the image or archive of everything put; after a stop signal
  // nothing is renamed in and every file put is STOPPED.
  Finished finish();
  bool empty() const { return held_.empty(); }

 private:
  struct Held {
    std::string target;              // the target path it was put at
    std::vector<std::string> parts;  // the target's folders and name below the image
    std::size_t order = 0;           // the target's place in the plan
    std::string path;                // its ProDOS path, given when the disk is built
    std::uint8_t type = 0;
    std::uint16_t aux = 0;
    std::vector<std::uint8_t> data;  // an image's file; an archive's waits in `spool`
    std::optional<std::vector<std::uint8_t>> resource;  // an image's file's resource fork; an archive's in `spool`r
    std::string spool;
    prodos::FinderInfo finder{};
    std::int64_t mtime = NO_TIME;
    prodos::Stamp stamp;
  };

  std::string target_;
  Disk kind_;
  DiskOptions opts_;
  std::string staging_;  // a private folder, for an archive's files
  std::mutex mutex_;
  std::vector<Held> held_;
  std::size_t spooled_ = 0;
  std::uint64_t held_bytes_ = 0;  // of an image's files: no more than a disk holds are kept
  std::map<std::string, std::string> folders_;  // parent ProDOS path + '/' + name given -> ProDOS name
  std::set<std::string> taken_;                 // ProDOS paths in use, upper case
  FolderSink elsewhere_;

  std::string unique(const std::string& parent, const std::string& name);
  void name_on_disk(Held& h);
  void name_all();
  void name_all_at(Finished& f);
  void finish_image(Finished& f);
  void finish_archive(Finished& f);
};

}  // namespace kelvaro::host::place
