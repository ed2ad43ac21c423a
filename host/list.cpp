// kelvaro list: the catalog of disk images and archives, each file with its
// ProDOS type, size, kind and converter, and an AppleWorks file's name as
// AppleWorks shows it. A walk of its own over the shared inputs: nothing is
// planned or converted.
#include <algorithm>
#include <cstdio>

#include "host/args.hpp"
#include "host/commands.hpp"
#include "host/detect.hpp"
#include "host/inputs.hpp"
#include "host/list.hpp"
#include "host/names.hpp"
#include "host/report.hpp"
#include "host/shrinkit.hpp"
#include "host/spawn.hpp"
#include "host/sys.hpp"
#include "host/workdir.hpp"

namespace kelvaro::host {

void list::fold_resource_forks(std::vector<Line>& lines, std::size_t from) {
  std::size_t kept = from;
  for (std::size_t k = from; k < lines.size(); ++k) {
    Line& l = lines[k];
    const auto s = names::split_suffix(names::file_name(l.text));
    if (s && s->resource && l.size && kept > from) {
      Line& data = lines[kept - 1];
      if (data.what == Line::What::FILE && !data.resource_size && data.text + l.text.back() == l.text) {
        data.resource_size = l.size;
        continue;
      }
    }
    if (kept != k) lines[kept] = std::move(l);
    ++kept;
  }
  lines.resize(kept);
}

void list::drop_type_suffixes(std::vector<Line>& lines, std::size_t from) {
  for (std::size_t k = from; k < lines.size(); ++k) {
    Line& l = lines[k];
    if (l.what != Line::What::FILE && l.what != Line::What::DAMAGED) continue;
    const std::size_t slash = l.text.rfind('/'), hash = l.text.rfind('#');
    if (hash == std::string::npos || (slash != std::string::npos && hash < slash)) continue;
    const auto s = names::split_suffix(l.text.substr(slash == std::string::npos ? 0 : slash + 1));
    if (s && !s->disk) l.text.erase(hash);
  }
}

namespace {

using list::Line;

Line line(Line::What what, std::string text, std::string why = {}, bool failed = false) {
  Line l;
  l.what = what;
  l.text = std::move(text);
  l.why = std::move(why);
  l.failed = failed;
  return l;
}

std::string kind_text(const detect::Choice& c) { return std::string(detect::kind_name(c.kind)); }
std::string converter_text(const detect::Choice& c) {
  if (!c.route) return {};
  return c.route->copy ? std::string("copy") : std::string(fw::identity(c.route->program).command);
}

class Lister {
 public:
  explicit Lister(Workdir& w) : work_(w) {}
  std::vector<Line> lines;

  void input(const std::string& arg) {
    sys::Info i;
    if (sys::info(arg.c_str(), i, true) != 0 || i.kind != sys::Kind::FILE) {
      const bool there = sys::info(arg.c_str(), i, false) == 0;
      lines.push_back(line(Line::What::HEADER, arg + (there ? ": not a file" : ": no such file"), {}, true));
      return;
    }
    std::vector<std::uint8_t> head;
    std::uint64_t size = 0;
    std::string why;
    inputs::read_head(arg, 64, head, size, why);
    if (inputs::container_of(arg, head) == inputs::Container::ARCHIVE)
      archive(arg);
    else
      image(arg, arg, {});
  }

 private:
  Workdir& work_;
  std::string archive_;  // the archive being listed, as given

  void archive(const std::string& p) {
    const auto dir = work_.fresh("a");
    if (!dir) {
      lines.push_back(line(Line::What::HEADER, p + ": " + work_.trouble(), {}, true));
      return;
    }
    archive_ = p;
    shrinkit::Extraction x = shrinkit::extract(p, *dir);
    if (spawn::stop_signal()) x.error = "interrupted";
    if (!x.error.empty()) lines.push_back(line(Line::What::HEADER, p + ": " + x.error, {}, true));
    lines.push_back(line(Line::What::HEADER, p + ": ShrinkIt archive"));
    for (const std::string& r : x.refused)
      lines.push_back(line(Line::What::REFUSED, r, "the name would leave the output folder", true));
    for (const std::string& r : x.doubled)
      lines.push_back(line(Line::What::DAMAGED, r, "a second record of this name: nulib2 takes out only the first", true));
    const std::size_t from = lines.size();
    folder(*dir, {});
    list::fold_resource_forks(lines, from);
    list::drop_type_suffixes(lines, from);
  }

  // The files an archive gave, in name order; never through a link.
  void folder(const std::string& dir, const std::string& prefix) {
    std::vector<sys::Named> entries;
    sys::list_folder(dir.c_str(), entries);
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    for (const sys::Named& e : entries) {
      const std::string& name = e.name;
      const std::string path = dir + "/" + name;
      const std::string listed = prefix.empty() ? name : prefix + "/" + name;
      const sys::Info& here = e.info;
      if (here.kind == sys::Kind::FOLDER)
        folder(path, listed);
      else if (here.kind == sys::Kind::FILE)
        file(path, listed);
    }
  }

  void file(const std::string& p, const std::string& listed) {
    const auto suffix = names::split_suffix(names::file_name(p));
    // A disk record's files under the record's name, its suffix left out.
    if (suffix && suffix->disk) {
      const std::string record = listed.substr(0, listed.rfind('#'));
      return image(p, archive_ + "/" + record, record + "/");
    }
    std::vector<std::uint8_t> head;
    std::uint64_t size = 0;
    std::string why;
    if (!inputs::read_head(p, detect::HEAD_BYTES, head, size, why)) {
      lines.push_back(line(Line::What::DAMAGED, listed, why, true));
      return;
    }
    Line l = line(Line::What::FILE, listed);
    l.size = size;
    if (suffix) l.type = suffix->type, l.aux = suffix->aux;
    if (suffix && suffix->resource) {
      l.kind = "resource-fork";
    } else {
      const detect::Choice c =
          detect::choose(head, size, names::naming_of(names::file_name(p)), std::nullopt, detect::Target::DEFAULT);
      l.kind = kind_text(c);
      l.converter = converter_text(c);
    }
    lines.push_back(std::move(l));
  }

  void image(const std::string& p, const std::string& shown, const std::string& prefix) {
    std::string why;
    prodos::Volume::Opened o = inputs::open_image(p, why);
    if (!o.volume) {
      lines.push_back(line(Line::What::HEADER, shown + ": " + (o.why.empty() ? why : o.why), {}, !o.dos33));
      return;
    }
    const prodos::Volume& v = *o.volume;
    if (!o.cut_short.empty()) lines.push_back(line(Line::What::HEADER, shown + ": " + o.cut_short, {}, true));
    lines.push_back(line(Line::What::HEADER, shown + ": ProDOS volume /" + v.name() + ", " +
                                                 std::to_string(v.total_blocks()) + " blocks, " +
                                                 (v.order() == prodos::Order::DOS ? "DOS sector" : "ProDOS block") +
                                                 " order"));
    for (const prodos::Entry& e : v.entries()) {
      if (spawn::stop_signal()) return;
      Line l = line(Line::What::FILE, prefix + e.path);
      l.type = e.type;
      l.aux = e.aux;
      const prodos::Volume::Forks forks = v.fork_sizes(e);
      l.resource_size = forks.resource;
      if (!e.problem.empty()) {
        l.what = Line::What::DAMAGED, l.why = e.problem, l.failed = true;
      } else if (e.directory) {
        l.what = Line::What::FOLDER;
      } else if (detect::type_not_converted(e.type)) {
        l.size = forks.data;
      } else if (std::string bad; const auto data = v.read(e, bad)) {
        const std::span<const std::uint8_t> head(data->data(), std::min(data->size(), detect::HEAD_BYTES));
        const detect::Choice c = detect::choose(head, data->size(), {names::file_name(e.path), e.type, e.aux},
                                                std::nullopt, detect::Target::DEFAULT);
        l.size = data->size(), l.kind = kind_text(c), l.converter = converter_text(c);
      } else {
        l.what = Line::What::DAMAGED, l.why = bad, l.failed = true;
      }
      lines.push_back(std::move(l));
    }
  }
};

void print_line(const Line& l) {
  using What = Line::What;
  const std::string path = report::table_text(l.text);
  switch (l.what) {
    case What::HEADER:
      std::printf("%s\n", path.c_str());
      return;
    case What::DAMAGED:
      std::printf("  %s damaged: %s\n", report::padded(path, 40).c_str(), report::table_text(l.why).c_str());
      return;
    case What::REFUSED:
      std::printf("  %s refused: %s\n", report::padded(path, 40).c_str(), report::table_text(l.why).c_str());
      return;
    case What::FOLDER:
    case What::FILE:
      break;
  }
  const bool folder = l.what == What::FOLDER;
  const std::uint8_t t = folder ? names::TYPE_DIR : l.type.value_or(0);
  const std::string type = folder ? "DIR" : l.type ? names::type_name(t) : "-";
  // An AppleWorks file shows the name AppleWorks gives it, from its case flags.
  std::string shown;
  if (!folder && l.type && names::is_appleworks_type(t)) shown = names::appleworks_name(names::file_name(l.text), l.aux);
  const std::string resource =
      l.resource_size ? "  (resource fork " + std::to_string(*l.resource_size) + " bytes)" : std::string();
  std::printf("  %s %-3s $%02X  $%04X  %9s  %-13s  %s", report::padded(folder ? path + "/" : path, 40).c_str(),
              type.c_str(), t, folder ? 0 : l.aux, l.size ? std::to_string(*l.size).c_str() : "-",
              l.kind.empty() ? "-" : l.kind.c_str(), l.converter.empty() ? "-" : l.converter.c_str());
  // The name after the converter's column ("-" for none), 10 wide.
  const std::size_t used = std::max<std::size_t>(1, l.converter.size());
  if (!shown.empty())
    std::printf("%*s\"%s\"", static_cast<int>(used < 9 ? 10 - used : 1), "", report::table_text(shown).c_str());
  std::printf("%s\n", resource.c_str());
}

}  // namespace

int list_main(int argc, char** argv) {
  std::vector<std::string> files;
  if (const int rc = args::parse_files(argc, argv, files)) return rc < 0 ? 0 : rc;
  Workdir work;
  Lister lister(work);
  int rc = 0;
  for (const std::string& f : files) {
    lister.lines.clear();
    lister.input(f);
    const std::vector<Line>& lines = lister.lines;
    for (std::size_t k = 0; k < lines.size(); ++k) {
      const Line& l = lines[k];
      print_line(l);
      if (l.failed) rc = 1;
      // The headings above each container's files.
      if (l.what == Line::What::HEADER && k + 1 < lines.size() && lines[k + 1].what != Line::What::HEADER)
        std::printf("  %-40s %-7s  %-5s  %9s  %-13s  %-9s %s\n", "file", "type", "aux", "bytes", "kind",
                    "converter", "AppleWorks name");
    }
  }
  return rc;
}

}  // namespace kelvaro::host
