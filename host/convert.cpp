// kelvaro convert: the inputs planned first (each file's kind, converter and
// output name, or why it is left), then run, several at once, each in a
// private folder of its own, each result handed to the sink (folders, or a
// disk image or archive, which has its say when it is built); the report's
// rows made at the end, one a task, from the task, its result and the
// sink's verdict.
#include <cstdio>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <thread>

#include "host/args.hpp"
#include "host/commands.hpp"
#include "host/disk_sink.hpp"
#include "host/job.hpp"
#include "host/plan.hpp"
#include "host/prodos.hpp"
#include "host/report.hpp"
#include "host/run.hpp"
#include "host/spawn.hpp"
#include "host/sys.hpp"
#include "host/workdir.hpp"

namespace kelvaro::host {
namespace {

using report::Status;

// The progress on a terminal: one line drawn over, cleared at the end.
void draw_progress(std::size_t done, std::size_t total, const std::string& name) {
  if (name.empty())
    std::fprintf(stderr, "\r\033[K");
  else
    std::fprintf(stderr, "\r\033[K%zu/%zu %s", done, total, report::table_text(name).c_str());
  std::fflush(stderr);
}

// A task's job: the names the converter shows are the files' own.
job::Job job_of(const plan::Task& t, const args::Convert& o) {
  job::Job j;
  j.program = t.copy ? nullptr : t.program;
  j.input = t.source;
  j.in_name = job::fitting_name(t.in_name.empty() ? names::file_name(t.source.path) : t.in_name, "input");
  j.out_name = job::fitting_name(names::file_name(t.dest.path), "output");
  job::distinct_names(j.in_name, j.out_name);
  j.dest = t.dest;
  // A partial conversion never replaces an output that is there, and never
  // goes onto a disk.
  j.replace = o.overwrite && !t.cut_short;
  j.put = !(t.cut_short && o.onto);
  j.log = t.log;
  if (o.century && j.program && j.program->id == fw::ProgramId::BASEOUT) j.options.push_back("/C" + *o.century);
  return j;
}

// The report's row of a task, made once from what the plan decided, what
// the run did and what the sink said.
report::Row row_of(const plan::Task& t, const std::optional<job::Result>& r, const std::string& output) {
  report::Row row{t.input, t.kind, t.converter, output, Status::FAILED, {}};
  if (t.what != plan::Do::RUN) {
    row.status = t.what == plan::Do::SKIP ? Status::SKIPPED : Status::FAILED;
    row.message = t.why;
    return row;
  }
  if (!r) {
    row.message = "interrupted";
    return row;
  }
  if (r->ran != job::Ran::DONE) {
    row.message = r->detail;
    return row;
  }
  const std::optional<place::Placed>& p = r->placed;
  if (t.cut_short) {
    row.message = "partial: cut short at byte " + std::to_string(*t.cut_short);
    if (!p)
      row.message += "; a partial result is not put on a disk";
    else if (!p->ok())
      row.message += "; " + place::verdict_text(*p);
    return row;
  }
  if (!p) {
    row.message = "not placed";
    return row;
  }
  if (!p->ok()) {
    row.status = p->kept_old() ? Status::SKIPPED : Status::FAILED;
    row.message = place::verdict_text(*p);
    return row;
  }
  row.status = Status::CONVERTED;
  row.message = !t.copy                        ? r->detail
                : t.as_is != detect::AsIs::NO ? std::string(detect::as_is_text(t.as_is))
                : t.program                   ? "already DOS text: copied with its line ends"
                                              : "copied";
  return row;
}

// A ProDOS volume directory holds 51 entries: a plan that puts more at the
// top of a disk, with those there already, is told before anything is
// converted.
std::size_t top_entries(const std::vector<plan::Task>& tasks, const std::string& image) {
  std::set<std::string> top;
  std::string why;
  if (sys::Info i; sys::info(image.c_str(), i, false) == 0 && i.kind == sys::Kind::FILE)
    if (const prodos::Volume::Opened o = inputs::open_image(image, why); o.volume)
      for (const prodos::Entry& e : o.volume->entries())
        if (e.path.find('/') == std::string::npos) top.insert(names::upper_ascii(e.path));
  const std::string below = image + "/";
  for (const plan::Task& t : tasks) {
    if (t.what != plan::Do::RUN || t.dest.path.rfind(below, 0) != 0) continue;
    const std::string rest = t.dest.path.substr(below.size());
    // The ProDOS name it will have, before any numbering.
    const std::string first = rest.substr(0, rest.find('/'));
    const auto suffix = names::split_suffix(first);
    top.insert(names::apple_name(suffix ? suffix->base : first).name);
  }
  return top.size();
}

}  // namespace

int convert_main(int argc, char** argv) {
  return convert_run(argc, argv, sys::is_terminal(2) ? Progress(draw_progress) : Progress());
}

int convert_run(int argc, char** argv, const Progress& progress, run::Runner runner) {
  args::Convert opt;
  if (const int rc = args::parse_convert(argc, argv, opt)) return rc < 0 ? 0 : rc;
  // A stop signal lets the running converters end (they get it too), starts
  // no more, and removes the private folder before the host ends.
  spawn::catch_signals();
  int rc = 0;
  {
    Workdir work;
    plan::Planner planner(opt, work);
    for (const std::string& in : opt.inputs) planner.input(in);
    planner.finish();
    const std::vector<plan::Task>& tasks = planner.tasks;
    if (opt.onto == inputs::Disk::IMAGE) {
      if (const std::size_t n = top_entries(tasks, *opt.output); n > prodos::VOLUME_DIR_ENTRIES) {
        std::fprintf(stderr,
                     "kelvaro: %zu files and folders would be at the top of %s, whose volume directory holds %zu: "
                     "nothing was converted (put the files in folders)\n",
                     n, opt.output->c_str(), prodos::VOLUME_DIR_ENTRIES);
        return 1;
      }
    }

    place::FolderSink folders;
    std::optional<place::DiskSink> disk;
    if (opt.onto) {
      const std::optional<std::string> staging = work.fresh("d");
      if (!staging) {
        std::fprintf(stderr, "kelvaro: %s\n", work.trouble().c_str());
        return 1;
      }
      disk.emplace(*opt.output, *opt.onto, place::DiskOptions{opt.volume.value_or(""), opt.blocks, opt.overwrite},
                   *staging);
    }
    place::Sink& sink = disk ? static_cast<place::Sink&>(*disk) : folders;

    std::vector<std::size_t> to_run;
    for (std::size_t k = 0; k < tasks.size(); ++k)
      if (tasks[k].what == plan::Do::RUN) to_run.push_back(k);
    std::vector<std::optional<job::Result>> results(tasks.size());
    std::mutex progress_lock;
    std::size_t done = 0;
    const unsigned jobs = opt.jobs ? opt.jobs : std::max(1u, std::thread::hardware_concurrency());
    run::pool(
        to_run.size(), jobs,
        [&](std::size_t k) {
          const plan::Task& t = tasks[to_run[k]];
          job::Result r;
          if (const auto dir = work.fresh("j")) {
            // Memory that runs out fails this file, not the run and its report.
            try {
              r = job::convert(job_of(t, opt), *dir, runner, sink);
            } catch (const std::bad_alloc&) {
              r = {};
              r.detail = "out of memory";
            }
            Workdir::remove(*dir);
          } else {
            r.detail = work.trouble();
          }
          results[to_run[k]] = std::move(r);
          if (progress) {
            const std::lock_guard lock(progress_lock);
            progress(++done, to_run.size(), t.input);
          }
        },
        [] { return spawn::stop_signal() != 0; }, [](std::size_t) {});
    if (progress && done) progress(done, to_run.size(), {});

    // The disk built: its verdict replaces the sink's first one.
    std::vector<std::string> outputs(tasks.size());
    for (std::size_t k = 0; k < tasks.size(); ++k) outputs[k] = tasks[k].dest.path;
    if (disk && !disk->empty()) {
      const place::DiskSink::Finished f = disk->finish();
      for (const std::string& n : f.notes) std::fprintf(stderr, "kelvaro: %s\n", n.c_str());
      for (const auto& [order, fin] : f.by_order) {
        if (order >= tasks.size() || !results[order] || !results[order]->placed) continue;
        results[order]->placed = fin.placed;
        outputs[order] = fin.at;
      }
    }
    std::vector<report::Row> rows;
    rows.reserve(tasks.size());
    for (std::size_t k = 0; k < tasks.size(); ++k) rows.push_back(row_of(tasks[k], results[k], outputs[k]));
    report::print(stdout, rows, {opt.json, opt.quiet});
    std::fflush(stdout);
    rc = report::exit_code(rows);
  }
  if (const int sig = spawn::stop_signal()) sys::end_by_signal(sig);
  return rc;
}

}  // namespace kelvaro::host
