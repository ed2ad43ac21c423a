// kelvaro convert: every file of the inputs planned first (its kind,
// converter and output name), then converted, several at once, each in a
// private folder of its own, a result put in place only when its
// conversion succeeded; the report at the end. Damaged images, names that
// would leave the output folder and unreadable files become rows of the
// report; the rest converts.
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "host/args.hpp"
#include "host/commands.hpp"
#include "host/disk_sink.hpp"
#include "host/job.hpp"
#include "host/plan.hpp"
#include "host/report.hpp"
#include "host/run.hpp"
#include "host/spawn.hpp"
#include "host/sys.hpp"
#include "host/workdir.hpp"

namespace kelvaro::host {
namespace {

using report::Status;

class Progress {
 public:
  explicit Progress(std::size_t total) : total_(total), on_(sys::is_terminal(2)) {}
  void done(const std::string& name) {
    if (!on_) return;
    const std::lock_guard lock(m_);
    ++done_;
    std::fprintf(stderr, "\r\033[K%zu/%zu %s", done_, total_, report::table_text(name).c_str());
    std::fflush(stderr);
  }
  void finish() {
    if (on_ && done_) std::fprintf(stderr, "\r\033[K");
    done_ = 0;
  }

 private:
  std::size_t total_, done_ = 0;
  bool on_;
  std::mutex m_;
};

std::string file_name(const std::string& p) {
  const std::size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// A task's job: the names the converter shows are the files' own.
job::Job job_of(const plan::Task& t, bool overwrite) {
  job::Job j;
  j.program = t.program;
  j.input = t.source;
  j.in_name = job::fitting_name(t.in_name, "input");
  j.out_name = job::fitting_name(file_name(t.dest.path), "output");
  job::distinct_names(j.in_name, j.out_name);
  j.dest = t.dest;
  j.replace = overwrite;
  j.log = t.log;
  return j;
}

// The disk built of all that was put; the rows of files that did not go on
// it say why.
void finish_disk(place::DiskSink& disk, std::vector<report::Row>& rows) {
  if (disk.empty()) return;
  const place::DiskSink::Finished f = disk.finish();
  for (const std::string& n : f.notes) std::fprintf(stderr, "kelvaro: %s\n", n.c_str());
  for (const auto& [order, fin] : f.by_order) {
    report::Row& r = rows[order];
    if (r.status != Status::CONVERTED) continue;
    r.output = fin.at;
    if (fin.placed.ok()) continue;
    r.status = fin.placed.kept_old() ? Status::SKIPPED : Status::FAILED;
    r.message = place::verdict_text(fin.placed);
  }
}

}  // namespace

int convert_main(int argc, char** argv) {
  args::Convert opt;
  if (const int rc = args::parse_convert(argc, argv, opt)) return rc < 0 ? 0 : rc;
  // A stop signal lets the running converters end (they get it too), starts
  // no more, and removes the private folder before the host ends.
  spawn::catch_signals();
  int rc = 0;
  {
    Workdir work;
    const plan::Options popt = plan::from(opt);
    plan::Planner planner(popt, work);
    for (const std::string& in : opt.inputs) planner.input(in);
    planner.finish();

    place::FolderSink folders;
    std::optional<place::DiskSink> disk;
    const std::optional<std::string> staging = popt.onto_disk ? work.fresh("d") : std::nullopt;
    if (popt.onto_disk) {
      if (!staging) {
        std::fprintf(stderr, "kelvaro: cannot make a temporary folder\n");
        return 1;
      }
      disk.emplace(*opt.out_dir, *place::disk_output(*opt.out_dir),
                   place::DiskOptions{opt.volume.value_or(""), opt.blocks, opt.overwrite}, *staging);
    }
    place::Sink& sink = disk ? static_cast<place::Sink&>(*disk) : folders;
    Progress progress(planner.tasks.size());
    const unsigned jobs = opt.jobs ? opt.jobs : std::max(1u, std::thread::hardware_concurrency());
    run::pool(
        planner.tasks.size(), jobs,
        [&](std::size_t k) {
          const plan::Task& t = planner.tasks[k];
          report::Row& row = planner.rows[t.row];
          if (t.copy) {
            const place::Placed p = sink.put(t.source, t.dest, opt.overwrite);
            row.status = p.ok() ? Status::CONVERTED : p.kept_old() ? Status::SKIPPED : Status::FAILED;
            // Without a converter, a file that goes onto a disk as it is.
            row.message = !p.ok() ? place::verdict_text(p) : t.program ? "already DOS text: copied with its line ends" : "copied";
            progress.done(row.input);
            return;
          }
          const auto dir = work.fresh("j");
          if (!dir) {
            row.status = Status::FAILED;
            row.message = "cannot make a temporary folder";
            return;
          }
          // A partial conversion never replaces an output that is there.
          const job::Result r = job::convert(job_of(t, opt.overwrite && !t.cut_short), *dir, run::run_program, sink);
          Workdir::remove(*dir);
          row.status = r.status;
          row.message = r.message;
          if (t.cut_short && r.status != Status::FAILED) {
            row.message = "partial: cut short at byte " + std::to_string(*t.cut_short) +
                          (r.placed ? std::string() : "; " + r.message);
            row.status = Status::FAILED;
          }
          progress.done(row.input);
        },
        [] { return spawn::stop_signal() != 0; },
        [&](std::size_t k) {
          report::Row& row = planner.rows[planner.tasks[k].row];
          row.status = Status::FAILED;
          row.message = "interrupted";
        });
    progress.finish();
    if (disk) finish_disk(*disk, planner.rows);
    report::print(stdout, planner.rows, {opt.json, opt.quiet});
    std::fflush(stdout);
    rc = report::exit_code(planner.rows);
  }
  if (const int sig = spawn::stop_signal()) sys::end_by_signal(sig);
  return rc;
}

}  // namespace kelvaro::host
