#include "host/job.hpp"

#include <filesystem>

#include "framework/ascii.hpp"

#include "host/names.hpp"
#include "host/sys.hpp"

namespace kelvaro::host::job {
namespace {

namespace fs = std::filesystem;

std::string upper(std::string s) {
  for (char& c : s) c = fw::ascii::upper(c);
  return s;
}

bool device_name(const std::string& n) { return n.size() == 1 && std::string("PTN").find(upper(n)[0]) != std::string::npos; }

// Why a run failed, on one line.
std::string failure(const run::Outcome& o) {
  std::string m = one_line(o.shown);
  if (!o.cannot.empty()) return o.cannot;
  if (o.signalled) return m + (m.empty() ? "" : "; ") + "ended by signal " + std::to_string(o.signal);
  if (m.empty()) m = "exit code " + std::to_string(o.exit_code);
  return m;
}

}  // namespace

std::string fitting_name(const std::string& whole, const std::string& fallback) {
  // A long name keeps its start and its end, where an extension or the
  // #04LLLL suffix textout reads is; neither half splits a UTF-8 character.
  std::string n = whole;
  if (n.size() > NAME_LEN) {
    const auto inner = [&](std::size_t k) { return (static_cast<unsigned char>(whole[k]) & 0xC0) == 0x80; };
    std::size_t head = NAME_LEN - NAME_TAIL, tail = whole.size() - NAME_TAIL;
    while (head > 0 && inner(head)) --head;
    while (tail < whole.size() && inner(tail)) ++tail;
    n = whole.substr(0, head) + whole.substr(tail);
  }
  if (n.size() < 2 || n.size() > NAME_LEN || !names::safe_component(n) || device_name(n) || n[0] == '/') return fallback;
  for (const char c : n)
    if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\'') return fallback;
  return n;
}

void distinct_names(std::string& in, std::string& out) {
  if (upper(in) != upper(out)) return;
  // The input keeps its own name, in a form the converter tells apart:
  // "./a.txt" is still the file beside "A.TXT", "in/a.txt" a link of its own.
  const std::string kept = (in == out ? "in/" : "./") + in;
  if (in[0] != '/' && kept.size() <= NAME_LEN) {
    in = kept;
    return;
  }
  if (upper(in) != "INPUT") in = "input", out = "output";
  else out = "output";
}

std::string one_line(const std::string& s) {
  std::string r;
  for (char c : s) {
    if (c == '\n' || c == '\r') {
      if (!r.empty() && r.back() != ' ') r += ' ';
    } else {
      r += c;
    }
  }
  while (!r.empty() && r.back() == ' ') r.pop_back();
  while (!r.empty() && r.front() == ' ') r.erase(r.begin());
  return r;
}

Result convert(const Job& j, const std::string& folder, run::Runner runner, place::Sink& sink) {
  Result res;
  std::error_code ec;
  if (!j.input.empty()) {
    const fs::path link = fs::path(folder) / j.in_name;
    fs::create_directories(link.parent_path(), ec);
    fs::create_symlink(fs::absolute(j.input, ec), link, ec);
    if (ec) {
      res.message = "cannot link the input: " + ec.message();
      return res;
    }
  }
  const fs::path out_at = fs::path(folder) / j.out_name;
  fs::create_directories(out_at.parent_path(), ec);
  run::Request req;
  req.program = j.program;
  req.args = {j.in_name, j.out_name};
  req.folder = folder;
  const std::string diag = folder + "/diag.log";
  if (j.log) {
    // The log on the converter's printer: any name works.
    req.args.push_back("/DP");
    req.stdout_file = j.log_direct ? fs::absolute(*j.log, ec).string() : diag;
  }
  const std::string errors = folder + "/stderr.txt";
  if (j.keep_stderr) req.stderr_file = errors;
  res.outcome = runner(req);
  if (j.log && !j.log_direct && res.outcome.cannot.empty()) {
    const std::string root = fs::path(*j.log).parent_path().string();
    sink.put(diag, {root, *j.log}, true);
  }
  if (res.outcome.failed()) {
    res.message = failure(res.outcome);
    if (j.keep_stderr) {
      const std::string line = run::last_line_of(errors);
      if (!line.empty() && res.message.find(line) == std::string::npos)
        res.message += (res.message.empty() ? "" : "; ") + line;
    }
    return res;
  }
  const place::Placed p = sink.put(out_at.string(), j.dest, j.replace);
  if (!p.ok()) {
    res.status = p.kept_old() ? report::Status::SKIPPED : report::Status::FAILED;
    res.message = place::verdict_text(p);
    return res;
  }
  res.placed = true;
  res.status = report::Status::CONVERTED;
  res.message = one_line(res.outcome.shown);
  return res;
}

}  // namespace kelvaro::host::job
