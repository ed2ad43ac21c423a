// kelvaro detect: each file's kind, its converter and the output's name, as
// convert would give them.
#include <cstdio>
#include <filesystem>

#include "host/args.hpp"
#include "host/commands.hpp"
#include "host/detect.hpp"
#include "host/names.hpp"
#include "host/plan.hpp"
#include "host/run.hpp"

namespace kelvaro::host {

int detect_main(int argc, char** argv) {
  std::vector<std::string> files;
  // A negative result means the command has already been answered, which counts as success; a
  // positive one becomes the exit code.
  if (const int rc = args::parse_files(argc, argv, files)) return rc < 0 ? 0 : rc;
  int rc = 0;
  for (const std::string& in : files) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(in, ec)) {
      // symlink_status does not follow the link, so a link whose target is gone is reported as
      // "not a file", not as missing.
      const bool there = std::filesystem::exists(std::filesystem::symlink_status(in, ec));
      std::printf("%s: %s\n", in.c_str(), there ? "not a file" : "no such file");
      rc = 1;
      continue;
    }
    std::vector<std::uint8_t> head;
    std::uint64_t size = 0;
    std::string why;
    if (!plan::read_head(in, detect::HEAD_BYTES, head, size, why)) {
      std::printf("%s: %s\n", in.c_str(), why.c_str());
      rc = 1;
      continue;
    }
    // Containers are recognised before choose is called, since the kinds it knows describe single
    // files. They leave the exit code unchanged.
    const plan::Container box = plan::container_of(in, head);
    if (box != plan::Container::NONE) {
      std::printf("%s: %s (kelvaro list shows its files)\n", in.c_str(),
                  box == plan::Container::IMAGE ? "disk image" : "ShrinkIt archive");
      continue;
    }
    // Only the last part of the path is used for naming, so folder names cannot affect the type or
    // the output.
    const detect::Choice c = detect::choose(head, size, names::naming_of(std::filesystem::path(in).filename().string()),
                                            std::nullopt, detect::Target::DEFAULT);
    // A skipped file does not change rc; only missing or unreadable inputs make it 1.
    if (!c.route) {
      std::printf("%s: skipped: %s\n", in.c_str(), c.reason.c_str());
      continue;
    }
    const fw::Identity& id = fw::identity(c.route->program);
    // A copy runs no converter, so whether one is built is asked only for a real conversion.
    std::printf("%s: %s, %s -> %s%s\n", in.c_str(), std::string(detect::kind_name(c.kind)).c_str(),
                c.route->copy ? "copy" : std::string(id.command).c_str(), c.out_name.c_str(),
                c.route->copy || run::built(id) ? "" : " (not built)");
  }
  return rc;
}

}  // namespace kelvaro::host
