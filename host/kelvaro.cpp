// kelvaro: the host that runs one converter for a person.
//
//   kelvaro PROGRAM INPUT OUTPUT [--log FILE]
//   kelvaro convert | list | detect ...
//   kelvaro --help | --version
//
// It makes the 256-byte message buffer (a shared-memory object named after a
// random segment:offset address), starts PROGRAM from its own directory with
// the two names and /$SSSS:OOOO, waits, and shows what the converter left in
// the buffer. The converter writes in a private folder; its output replaces
// OUTPUT only when it succeeded. Exit code 0 on success, 1 when the
// conversion failed, 2 when the command line is wrong.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "framework/identity.hpp"
#include "host/args.hpp"
#include "host/commands.hpp"
#include "host/job.hpp"
#include "host/names.hpp"
#include "host/place.hpp"
#include "host/run.hpp"
#include "host/spawn.hpp"
#include "host/sys.hpp"
#include "host/version.hpp"
#include "host/workdir.hpp"

namespace kelvaro::host {
namespace {

namespace fs = std::filesystem;

void usage(FILE* to) {
  std::fprintf(to,
               "usage: kelvaro PROGRAM INPUT OUTPUT [--log FILE]\n"
               "       kelvaro convert [OPTIONS] INPUT...\n"
               "       kelvaro list IMAGE...\n"
               "       kelvaro detect FILE...\n"
               "       kelvaro --help | --version\n\n"
               "Converts files between AppleWorks (Apple II) and DOS formats.\n\n"
               "subcommands:\n"
               "  convert   detect each file's kind and run its converter, over files,\n"
               "            folders, disk images and ShrinkIt archives\n"
               "              kelvaro convert -o out/ disk.po letters/\n"
               "  list      the catalog of a disk image or archive\n"
               "              kelvaro list disk.po\n"
               "  detect    each file's kind and the converter convert would use\n"
               "              kelvaro detect LETTER#1a0000 budget.wk1\n"
               "  PROGRAM   run one converter\n"
               "              kelvaro textin letter.txt LETTER.APL\n"
               "(kelvaro convert --help shows its options)\n\n"
               "programs:\n");
  for (const fw::Identity& id : fw::IDENTITIES)
    std::fprintf(to, "  %-9s %.*s%s\n", std::string(id.command).c_str(), static_cast<int>(id.converts.size()),
                 id.converts.data(), run::built(id) ? "" : " (not built yet)");
  std::fprintf(to,
               "\n--log FILE writes the converter's diagnostics log to FILE.\n"
               "INPUT and OUTPUT may be P (standard output), T (standard error)\n"
               "or N (the null device).\n");
}

using names::is_device;

// The converters keep 64 characters of a name: a longer one is passed in
// its relative form when that fits.
std::optional<std::string> fit_name(const std::string& name) {
  if (name.size() <= names::NAME_LEN) return name;
  const fs::path rel = fs::path(sys::absolute(name.c_str())).lexically_normal().lexically_relative(fs::path(sys::absolute(".")).lexically_normal());
  if (!rel.empty() && rel.string().size() <= names::NAME_LEN) return rel.string();
  return std::nullopt;
}

// A name of the current folder: it can stand for itself in the private folder.
bool mirrors(const std::string& n) { return n.find('/') == std::string::npos && job::fitting_name(n, "") == n; }

int show(const fw::Identity& id, const run::Outcome& o) {
  if (!o.cannot.empty()) {
    std::fprintf(stderr, "kelvaro: %s\n", o.cannot.c_str());
    return 1;
  }
  if (!o.shown.empty()) {
    std::fputs(o.shown.c_str(), stdout);
    if (o.shown.back() != '\n') std::fputc('\n', stdout);
  }
  if (o.signalled) {
    std::fprintf(stderr, "kelvaro: %s ended by signal %d\n", std::string(id.command).c_str(), o.signal);
    return 1;
  }
  return o.failed() ? 1 : 0;
}

// The converter on the names as given, where nothing can be lost: the
// output is a device, is the input under another name (the converter
// refuses it) or lies in a folder that is not there (it cannot be opened).
int run_direct(const fw::Identity& id, const std::string& in, const std::string& out,
               const std::optional<std::string>& log) {
  const auto in_name = fit_name(in), out_name = fit_name(out);
  for (const auto* n : {&in_name, &out_name})
    if (!*n) {
      std::fprintf(stderr, "kelvaro: %s: name too long (a converter takes 64 characters)\n",
                   (n == &in_name ? in : out).c_str());
      return 2;
    }
  run::Request req;
  req.program = &id;
  req.args = {*in_name, *out_name};
  if (log) {
    req.args.push_back("/DP");
    req.stdout_file = *log;
  }
  return show(id, run::run_program(req));
}

// An input given by name: read through a link, as the person asked, and
// only the file it was when looked at.
kelvaro::host::inputs::Source given(const std::string& path) {
  sys::Info i;
  sys::info(path.c_str(), i, true);
  return {path, i.device, i.inode, true};
}

int run_single(const fw::Identity& id, const std::string& in, const std::string& out,
               const std::optional<std::string>& log) {
  if (!run::built(id)) {
    std::fprintf(stderr, "kelvaro: %.*s is not built yet.\n", static_cast<int>(id.name.size() - 1), id.name.data());
    return 1;
  }
  if (log) {
    // Checked by one spelling of each, whether or not the files exist yet.
    for (const std::string* f : {&in, &out}) {
      if (is_device(*f)) continue;
      if (sys::same_place(log->c_str(), f->c_str())) {
        std::fprintf(stderr, "kelvaro: the log %s would overwrite %s\n", log->c_str(), f->c_str());
        return 2;
      }
    }
  }
  // A FIFO or a device would hold the converter at its open: only plain
  // files, and the three device names, are read.
  if (sys::Info ii; !is_device(in) && sys::info(in.c_str(), ii, true) == 0 && ii.kind != sys::Kind::FILE) {
    std::fprintf(stderr, "kelvaro: %s: not a plain file (a FIFO, socket, device or folder): not read\n", in.c_str());
    return 1;
  }
  sys::Info oi;
  const bool out_there = !is_device(out) && sys::info(out.c_str(), oi, false) == 0;
  const fs::path out_folder = fs::path(out).parent_path();
  sys::Info fi;
  const bool folder_there = out_folder.empty() || sys::info(out_folder.c_str(), fi, true) == 0;
  if (is_device(out) || (out_there && oi.kind != sys::Kind::FILE && oi.kind != sys::Kind::LINK) ||
      (out_there && sys::same_place(in.c_str(), out.c_str())) || !folder_there)
    return run_direct(id, in, out, log);

  spawn::catch_signals();
  int rc = 1;
  {
    // The private folder beside the output, so that the result is renamed
    // into place; under TMPDIR where that folder takes none.
    Workdir work;
    std::optional<std::string> dir = place::temp_name(out_folder.empty() ? std::string(".") : out_folder.string());
    const bool beside = sys::make_folder(dir->c_str()) == 0;
    if (!beside) dir = work.fresh("s");
    if (!dir) {
      std::fprintf(stderr, "kelvaro: %s\n", work.trouble().c_str());
      return 1;
    }
    job::Job j;
    j.program = &id;
    // The converter shows the names as given where it can take them.
    const std::string in_file = names::file_name(in), out_file = names::file_name(out);
    const std::string in_abs = is_device(in) ? in : fs::path(sys::absolute(in.c_str())).lexically_normal().string();
    if (is_device(in) || (in[0] == '/' && in.size() <= names::NAME_LEN)) {
      j.in_name = in;  // read where it is
    } else if (mirrors(in)) {
      j.input = given(in);
      j.in_name = in;
    } else if (in_abs.size() <= names::NAME_LEN) {
      j.in_name = in_abs;
    } else {
      j.input = given(in);
      j.in_name = job::fitting_name(in_file, "input");
    }
    j.out_name = mirrors(out) ? out : job::fitting_name(out_file, "output");
    job::distinct_names(j.in_name, j.out_name);
    // Placed under the output's own folder, wherever it is ("../dir/OUT").
    j.dest = {out_folder.empty() ? std::string(".") : out_folder.string(), out};
    j.replace = true;
    if (log) j.log = *log, j.log_direct = true;
    j.keep_stderr = false;
    place::FolderSink sink(true);
    const job::Result r = job::convert(j, *dir, run::run_program, sink);
    // What the folder holds once the result is renamed out: the input's
    // link at most; a walk of it only when something else is left.
    if (beside) {
      const bool emptied = !j.input || sys::remove_file((*dir + "/" + j.in_name).c_str()) == 0;
      if (!emptied || sys::remove_folder(dir->c_str()) != 0) Workdir::remove(*dir);
    }
    if (r.ran == job::Ran::CHANGED || (r.ran == job::Ran::CANNOT_RUN && r.outcome.cannot.empty())) {
      std::fprintf(stderr, "kelvaro: %s: %s\n", in.c_str(), r.detail.c_str());
      rc = 1;
    } else {
      rc = show(id, r.outcome);
      if (rc == 0 && !(r.placed && r.placed->ok())) {
        std::fprintf(stderr, "kelvaro: %s\n", r.placed ? place::verdict_text(*r.placed).c_str() : r.detail.c_str());
        rc = 1;
      }
    }
  }
  if (const int sig = spawn::stop_signal()) sys::end_by_signal(sig);
  return rc;
}

}  // namespace
}  // namespace kelvaro::host

int main(int argc, char** argv) {
  using namespace kelvaro::host;
  // A report piped into `head` ends when head does; the cleanup goes on.
  sys::ignore_closed_pipes();
  if (argc > 1) {
    const std::string_view sub = argv[1];
    if (sub == "convert") return convert_main(argc - 1, argv + 1);
    if (sub == "list") return list_main(argc - 1, argv + 1);
    if (sub == "detect") return detect_main(argc - 1, argv + 1);
  }
  args::Single single;
  if (const int rc = args::parse_single(argc, argv, single, usage, VERSION)) return rc < 0 ? 0 : rc;
  return run_single(*single.program, single.input, single.output, single.log);
}
