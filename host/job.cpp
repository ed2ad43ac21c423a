#include "host/job.hpp"

#include <cerrno>
#include <filesystem>

#include "host/names.hpp"
#include "host/sys.hpp"

namespace kelvaro::host::job {
namespace {

namespace fs = std::filesystem;

// Why a run failed, on one line.
std::string failure(const run::Outcome& o) {
  std::string m = one_line(o.shown);
  if (!o.cannot.empty()) return o.cannot;
  if (o.timed_out) return "stopped after " + std::to_string(o.seconds) + " seconds, the time limit for its input's size";
  if (o.signalled) return m + (m.empty() ? "" : "; ") + "ended by signal " + std::to_string(o.signal);
  if (m.empty()) m = "exit code " + std::to_string(o.exit_code);
  return m;
}

// The input, opened once, where the converter opens its name: its
// descriptor handed down where processes take one, else a private copy of
// what was opened. 0 or -errno.
int hand_input(int fd, const std::string& folder, const std::string& name, run::Request& req) {
  const std::string at = folder + "/" + name;
  if (const std::size_t slash = name.rfind('/'); slash != std::string::npos)
    if (const int e = sys::make_folders((folder + "/" + name.substr(0, slash)).c_str())) return e;
  if (run::passes_descriptors()) {
    if (const int e = sys::make_link(run::HANDED_INPUT, at.c_str())) return e;
    req.input_fd = fd;
    return 0;
  }
  const int out = sys::create_new(at.c_str());
  if (out < 0) return out;
  int e = sys::copy_all(fd, out);
  if (const int c = sys::close_fd(out); e == 0) e = c;
  return e;
}

}  // namespace

std::string fitting_name(const std::string& whole, const std::string& fallback) {
  // A long name keeps its start and its end, where an extension or the
  // #04LLLL suffix textout reads is; neither half splits a UTF-8 character.
  std::string n = whole;
  if (n.size() > names::NAME_LEN) {
    const auto inner = [&](std::size_t k) { return (static_cast<unsigned char>(whole[k]) & 0xC0) == 0x80; };
    std::size_t head = names::NAME_LEN - NAME_TAIL, tail = whole.size() - NAME_TAIL;
    while (head > 0 && inner(head)) --head;
    while (tail < whole.size() && inner(tail)) ++tail;
    n = whole.substr(0, head) + whole.substr(tail);
  }
  if (n.size() < 2 || n.size() > names::NAME_LEN || !names::safe_component(n) || names::is_device(n) || n[0] == '/') return fallback;
  for (const char c : n)
    if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\'') return fallback;
  return n;
}

void distinct_names(std::string& in, std::string& out) {
  if (names::upper_ascii(in) != names::upper_ascii(out)) return;
  // The input keeps its own name, in a form the converter tells apart:
  // "./a.txt" is still the file beside "A.TXT", "in/a.txt" a link of its own.
  const std::string kept = (in == out ? "in/" : "./") + in;
  if (in[0] != '/' && kept.size() <= names::NAME_LEN) {
    in = kept;
    return;
  }
  if (names::upper_ascii(in) != "INPUT") in = "input", out = "output";
  else out = "output";
}

std::string one_line(const std::string& s) {
  std::string r;
  for (char c : s) {
    if (c == '\n' || c == '\r') {
      // A break becomes one space, and none at the start or after a space: "A", CR, LF, "B" gives
      // "A B".
      if (!r.empty() && r.back() != ' ') r += ' ';
    } else {
      r += c;
    }
  }
  while (!r.empty() && r.back() == ' ') r.pop_back();
  while (!r.empty() && r.front() == ' ') r.erase(r.begin());
  return r;
}

Ran ran_of(const run::Outcome& o, std::uint64_t free_bytes) {
  if (!o.cannot.empty()) return Ran::CANNOT_RUN;
  if (o.timed_out) return Ran::TIMED_OUT;
  // A converter that could not write in its private folder says little
  // (its standard error went there too): the folder's disk tells.
  if (!o.signalled && free_bytes == 0) return Ran::NO_SPACE;
  return Ran::FAILED;
}

Result convert(const Job& j, const std::string& folder, run::Runner runner, place::Sink& sink) {
  Result res;
  run::Request req;
  int in_fd = -1;
  const auto done = [&](Result& r) -> Result& {
    if (in_fd >= 0) sys::close_fd(in_fd);
    return r;
  };
  if (j.input) {
    in_fd = inputs::open_source(*j.input);
    // A copy reads what was opened; a converter is handed it.
    const int e = in_fd < 0 ? in_fd : j.program ? hand_input(in_fd, folder, j.in_name, req) : 0;
    if (e != 0) {
      res.ran = e == -ESTALE || e == -ELOOP || e == -EINVAL ? Ran::CHANGED : Ran::CANNOT_RUN;
      res.detail = inputs::open_error(e);
      return done(res);
    }
  }
  const fs::path out_at = fs::path(folder) / j.out_name;
  std::error_code ec;
  if (j.out_name.find('/') != std::string::npos) sys::make_folders(out_at.parent_path().c_str());
  if (!j.program) {
    // Copied as it is: from what was opened, into the private folder first.
    const int out = sys::create_new(out_at.c_str());
    int e = out < 0 ? out : in_fd < 0 ? -EBADF : sys::copy_all(in_fd, out);
    if (out >= 0)
      if (const int c = sys::close_fd(out); e == 0) e = c;
    if (e != 0) {
      res.ran = e == -ENOSPC ? Ran::NO_SPACE : Ran::CANNOT_RUN;
      res.detail = std::string("cannot copy it: ") + sys::error_text(e);
      return done(res);
    }
    res.ran = Ran::DONE;
    res.placed = sink.put(out_at.string(), j.dest, j.replace);
    return done(res);
  }
  req.program = j.program;
  req.args = {j.in_name, j.out_name};
  req.args.insert(req.args.end(), j.options.begin(), j.options.end());
  req.folder = folder;
  if (sys::Info i; in_fd >= 0 && sys::info_of(in_fd, i) == 0) req.seconds = run::time_limit(i.size);
  const std::string diag = folder + "/diag.log";
  if (j.log) {
    // The log on the converter's printer: any name works.
    req.args.push_back("/DP");
    req.stdout_file = j.log_direct ? sys::absolute(j.log->c_str()) : diag;
  }
  const std::string errors = folder + "/stderr.txt";
  if (j.keep_stderr) req.stderr_file = errors;
  res.outcome = runner(req);
  if (j.log && !j.log_direct && res.outcome.cannot.empty()) {
    const std::string root = fs::path(*j.log).parent_path().string();
    sink.put(diag, {root, *j.log}, true);
  }
  if (res.outcome.failed()) {
    res.ran = ran_of(res.outcome, sys::free_space(folder.c_str()));
    res.detail = failure(res.outcome);
    if (j.keep_stderr) {
      const std::string line = run::last_line_of(errors);
      if (!line.empty() && res.detail.find(line) == std::string::npos)
        res.detail += (res.detail.empty() ? "" : "; ") + line;
    }
    if (res.ran == Ran::NO_SPACE) res.detail = "the temporary folder's disk is full (TMPDIR): " + res.detail;
    return done(res);
  }
  res.ran = Ran::DONE;
  res.detail = one_line(res.outcome.shown);
  if (j.put) res.placed = sink.put(out_at.string(), j.dest, j.replace);
  return done(res);
}

}  // namespace kelvaro::host::job
