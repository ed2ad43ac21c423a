// The plan of a run: one walk of the inputs (files, folders, ProDOS disk
// images and ShrinkIt archives, inside each other) into the rows of the
// report and the conversions to run, or, for `list`, into the lines of a
// catalog. Nothing is converted or placed here; files taken out of images
// and archives go to the private folder.
#pragma once

#include <cstdint>
#include <optional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "framework/identity.hpp"
#include "host/args.hpp"
#include "host/detect.hpp"
#include "host/place.hpp"
#include "host/report.hpp"
#include "host/sys.hpp"
#include "host/workdir.hpp"

namespace kelvaro::host::plan {

struct Options {
  std::optional<std::string> out_dir;
  std::optional<std::string> log_dir;
  std::optional<detect::Kind> as;
  detect::Target to = detect::Target::DEFAULT;
  args::Toward toward = args::Toward::BOTH;
  bool overwrite = false;
  bool follow = false;   // links inside walked folders
  bool listing = false;  // a catalog: nothing put aside for converting
  // Results go onto an Apple II disk: Apple files are copied there as they
  // are, with their types; only DOS files are converted (towards the Apple).
  bool onto_disk = false;
};

Options from(const args::Convert& c);

struct Task {
  std::size_t row = 0;
  const fw::Identity* program = nullptr;  // none: the file is copied as it is
  std::string source;   // the file the converter reads
  std::string in_name;  // its name as the converter is to see it
  place::Target dest;
  std::optional<std::string> log;
  bool copy = false;  // already in the output's form: copied, no converter run
  std::optional<std::uint64_t> cut_short;  // where the input's records stop short of their end marker
};

// A line of a catalog.
struct Line {
  enum class What : std::uint8_t { HEADER, FILE, FOLDER, DAMAGED, REFUSED };
  What what = What::FILE;
  std::string text;  // HEADER: the whole line; else the path inside the container
  std::optional<std::uint8_t> type;
  std::uint16_t aux = 0;
  std::optional<std::uint64_t> size;
  std::optional<std::uint64_t> resource_size;
  std::string kind, converter;  // empty: none
  std::string why;              // DAMAGED, REFUSED
  bool failed = false;          // counts against the exit code
};

// A resource fork an archive tool took out beside its data fork (`NAME#ttaaaar`
// after `NAME#ttaaaa`) goes on the data fork's line, as a disk's forked file
// does; lines from `from` on are looked at.
void fold_resource_forks(std::vector<Line>& lines, std::size_t from);
// An archive's records by their names: the `#ttaaaa` an archive tool adds
// when it takes them out is shown in the type and aux columns only.
void drop_type_suffixes(std::vector<Line>& lines, std::size_t from);

class Planner {
 public:
  Planner(const Options& o, Workdir& w);

  // One input as the person gave it.
  void input(const std::string& arg);
  // After the last input: outputs that would replace an input of the run
  // are refused.
  void finish();

  std::vector<report::Row> rows;
  std::vector<Task> tasks;
  std::vector<Line> catalog;

 private:
  const Options& opt_;
  Workdir& work_;
  std::set<std::string> planned_;
  std::set<std::string> given_;
  std::string root_;  // the folder the current input's outputs go under
  std::int64_t entry_time_ = place::NO_TIME;  // the dates of the image entry being planned
  std::string entry_resource_;                // the file of its resource fork, if it has one
  std::set<std::pair<std::uint64_t, std::uint64_t>> walked_;              // folders, by device and inode
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::string> files_;  // files on disk, and as shown
  std::optional<sys::Info> out_identity_;                                  // the -o folder, when it exists
  std::set<std::string> containers_;                                       // their folders given out

  std::string container_out(const std::string& out, const std::string& name, bool disk_record);

  void fail_row(const std::string& shown, std::string why);
  void skip_row(const std::string& shown, std::string why, std::string kind = {});
  void walk(const std::string& dir, const std::string& shown, const std::string& out, int depth,
            const std::string& prefix);
  void file(const std::string& p, const std::string& shown, const std::string& out, int depth,
            const std::string& prefix);
  // `whole` is the file's bytes when they are at hand already (empty: read when needed).
  void plan(const std::string& source, std::span<const std::uint8_t> head, std::span<const std::uint8_t> whole,
            const std::string& shown, const detect::Choice& c, const names::FileNaming& n, const std::string& out);
  void copy(const std::string& source, const std::string& shown, const detect::Choice& c,
            const names::FileNaming& n, std::uint8_t type, const std::string& out);
  std::optional<std::uint8_t> apple_type(const detect::Choice& c, const names::FileNaming& n) const;
  std::int64_t time_of(const std::string& source) const;
  void archive(const std::string& p, const std::string& shown, const std::string& out, int depth,
               const std::string& prefix);
  void image(const std::string& p, const std::string& shown, const std::string& out, const std::string& prefix);
};

// The first bytes of a file (up to `limit`) and its size; false when it
// cannot be read, with `why`.
bool read_head(const std::string& path, std::size_t limit, std::vector<std::uint8_t>& head, std::uint64_t& size,
               std::string& why);

enum class Container : std::uint8_t { NONE, IMAGE, ARCHIVE };
// Disk images by their extension or a disk record's suffix, archives by
// their extension or opening bytes.
Container container_of(const std::string& path, std::span<const std::uint8_t> head);

}  // namespace kelvaro::host::plan
