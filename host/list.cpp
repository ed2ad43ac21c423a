// kelvaro list: the catalog of disk images and archives, each file with its
// ProDOS type, size, kind and converter, and an AppleWorks file's name as
// AppleWorks shows it.
#include <algorithm>
#include <cstdio>

#include "host/args.hpp"
#include "host/commands.hpp"
#include "host/names.hpp"
#include "host/plan.hpp"
#include "host/report.hpp"
#include "host/workdir.hpp"

namespace kelvaro::host {
namespace {

void print_line(const plan::Line& l) {
  using What = plan::Line::What;
  const std::string path = report::table_text(l.text);
  switch (l.what) {
    case What::HEADER:
      std::printf("%s\n", path.c_str());
      return;
    case What::DAMAGED:
      std::printf("  %s damaged: %s\n", report::padded(path, 40).c_str(), l.why.c_str());
      return;
    case What::REFUSED:
      std::printf("  %s refused: %s\n", report::padded(path, 40).c_str(), l.why.c_str());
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
  if (!folder && l.type && names::is_appleworks_type(t)) {
    const std::size_t slash = l.text.rfind('/');
    shown = names::appleworks_name(slash == std::string::npos ? l.text : l.text.substr(slash + 1), l.aux);
  }
  const std::string resource =
      l.resource_size ? "  (resource fork " + std::to_string(*l.resource_size) + " bytes)" : std::string();
  std::printf("  %s %-3s $%02X  $%04X  %9s  %-13s  %s", report::padded(folder ? path + "/" : path, 40).c_str(),
              type.c_str(), t,
              folder ? 0 : l.aux, l.size ? std::to_string(*l.size).c_str() : "-",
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
  plan::Options opt;
  opt.listing = true;
  plan::Planner planner(opt, work);
  int rc = 0;
  for (const std::string& f : files) {
    planner.catalog.clear();
    planner.input(f);
    for (std::size_t k = 0; k < planner.catalog.size(); ++k) {
      const plan::Line& l = planner.catalog[k];
      print_line(l);
      if (l.failed) rc = 1;
      // The headings above each container's files.
      if (l.what == plan::Line::What::HEADER && k + 1 < planner.catalog.size() &&
          planner.catalog[k + 1].what != plan::Line::What::HEADER)
        std::printf("  %-40s %-7s  %-5s  %9s  %-13s  %-9s %s\n", "file", "type", "aux", "bytes", "kind",
                    "converter", "AppleWorks name");
    }
  }
  return rc;
}

}  // namespace kelvaro::host
