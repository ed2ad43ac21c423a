// kelvaro detect: each file's kind, its converter and the output's name, as
// convert would give them.
#include <cstdio>

#include "host/args.hpp"
#include "host/commands.hpp"
#include "host/detect.hpp"
#include "host/inputs.hpp"
#include "host/names.hpp"
#include "host/report.hpp"
#include "host/run.hpp"
#include "host/sys.hpp"

namespace kelvaro::host {

int detect_main(int argc, char** argv) {
  std::vector<std::string> files;
  if (const int rc = args::parse_files(argc, argv, files)) return rc < 0 ? 0 : rc;
  int rc = 0;
  for (const std::string& in : files) {
    // A name is shown with its control characters escaped: a file may be
    // named to move the terminal's cursor.
    const std::string shown = report::table_text(in);
    sys::Info i;
    if (sys::info(in.c_str(), i, true) != 0 || i.kind != sys::Kind::FILE) {
      const bool there = sys::info(in.c_str(), i, false) == 0;
      std::printf("%s: %s\n", shown.c_str(), there ? "not a file" : "no such file");
      rc = 1;
      continue;
    }
    std::vector<std::uint8_t> head;
    std::uint64_t size = 0;
    std::string why;
    if (!inputs::read_head(in, detect::HEAD_BYTES, head, size, why)) {
      std::printf("%s: %s\n", shown.c_str(), why.c_str());
      rc = 1;
      continue;
    }
    const inputs::Container box = inputs::container_of(in, head);
    if (box != inputs::Container::NONE) {
      std::printf("%s: %s (kelvaro list shows its files)\n", shown.c_str(),
                  box == inputs::Container::IMAGE ? "disk image" : "ShrinkIt archive");
      continue;
    }
    const detect::Choice c =
        detect::choose(head, size, names::naming_of(names::file_name(in)), std::nullopt, detect::Target::DEFAULT);
    if (!c.route) {
      std::printf("%s: skipped: %s\n", shown.c_str(), report::table_text(c.reason).c_str());
      continue;
    }
    const fw::Identity& id = fw::identity(c.route->program);
    std::printf("%s: %s, %s -> %s%s\n", shown.c_str(), std::string(detect::kind_name(c.kind)).c_str(),
                c.route->copy ? "copy" : std::string(id.command).c_str(), report::table_text(c.out_name).c_str(),
                c.route->copy || run::built(id) ? "" : " (not built)");
  }
  return rc;
}

}  // namespace kelvaro::host
