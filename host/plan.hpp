// The plan of a convert run: one walk of the inputs (files, folders, ProDOS
// disk images and ShrinkIt archives, inside each other) into its tasks, one
// a file, in the report's order. A task is run (converted or copied), or
// was settled by the walk itself (skipped or failed, and why). Nothing is
// converted or placed here; files taken out of images and archives go to
// the private folder.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "framework/identity.hpp"
#include "host/args.hpp"
#include "host/detect.hpp"
#include "host/inputs.hpp"
#include "host/place.hpp"
#include "host/sys.hpp"
#include "host/workdir.hpp"

namespace kelvaro::host::plan {

// What the plan does with a file.
enum class Do : std::uint8_t { RUN, SKIP, FAIL };

using inputs::Source;

struct Task {
  Do what = Do::RUN;
  std::string input;            // as the report shows it
  std::string kind, converter;  // empty: none
  std::string why;              // SKIP, FAIL: the reason
  // RUN:
  const fw::Identity* program = nullptr;  // none: the file is copied as it is
  bool copy = false;                      // no converter run: copied as it is (DOS text with its line ends)
  Source source;
  std::string in_name;  // the input's name as the converter is to see it
  place::Target dest;   // dest.order is the task's place in the plan
  std::optional<std::string> log;
  std::optional<std::uint64_t> cut_short;  // where the input's records stop short of their end marker
  detect::AsIs as_is = detect::AsIs::NO;   // why a copy is one
};

// A folder given is one top-level input: its files share one budget, from
// the disk space they take together. (Declared outside the planner, whose
// optional of it clang would otherwise find not constructible.)
struct SharedBudget {
  std::uint64_t on_disk = 0;  // the space of its files met so far
  std::uint64_t taken = 0;    // what their containers made
  std::uint64_t granted = 0;  // the budget last handed to one of them
};

class Planner {
 public:
  Planner(const args::Convert& o, Workdir& w);

  // One input as the person gave it.
  void input(const std::string& arg);
  // After the last input: outputs that would replace an input of the run
  // are refused.
  void finish();

  std::vector<Task> tasks;

 private:
  const args::Convert& opt_;
  Workdir& work_;
  std::set<std::string> planned_;
  std::set<std::string> given_;
  std::string root_;              // the folder the current input's outputs go under
  std::int64_t entry_time_ = place::NO_TIME;  // the dates of the image entry being planned
  std::string entry_resource_;                // the file of its resource fork, if it has one
  std::vector<std::uint8_t> entry_finder_;    // and its Finder information
  std::uint64_t budget_ = 0;      // what the current top-level input may still make
  std::optional<SharedBudget> shared_;
  bool follow_given_ = false;     // the file being planned was given by name
  std::set<std::pair<std::uint64_t, std::uint64_t>> walked_;              // folders, by device and inode
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::string> files_;  // files on disk, and as shown
  std::optional<sys::Info> out_identity_;                                  // the -o folder or image, when it exists
  std::set<std::string> containers_;                                       // their folders given out

  std::string container_out(const std::string& out, const std::string& name, bool disk_record);

  Task& settled(Do what, const std::string& shown, std::string why, std::string kind = {});
  // `expect`: the folder the parent listing showed (none for a private folder).
  void walk(const std::string& dir, const std::string& shown, const std::string& out, int depth,
            const sys::Info* expect);
  // `walked`: what the folder's listing found there.
  void file(const std::string& p, const std::string& shown, const std::string& out, int depth,
            const sys::Info* walked = nullptr);
  // `whole` is the file's bytes when they are at hand already (empty: read when needed).
  void conversion(const Source& source, std::span<const std::uint8_t> head, std::span<const std::uint8_t> whole,
                  const std::string& shown, const detect::Choice& c, const names::FileNaming& n,
                  const std::string& out);
  void copy(const Source& source, const std::string& shown, const detect::Choice& c, const names::FileNaming& n,
            std::uint8_t type, const std::string& out);
  std::optional<std::uint8_t> apple_type(const detect::Choice& c, const names::FileNaming& n, std::string& why) const;
  std::int64_t time_of(const std::string& source) const;
  void archive(const Source& src, const std::string& shown, const std::string& out, int depth);
  void image(const Source& src, const std::string& shown, const std::string& out);
};

// A file of the private folder, read only by the run.
Source private_source(const std::string& path);

}  // namespace kelvaro::host::plan
