// kelvaro's subcommands; each takes its own argv (argv[0] the command) and
// returns the exit code.
#pragma once

namespace kelvaro::host {

int convert_main(int argc, char** argv);
int list_main(int argc, char** argv);
int detect_main(int argc, char** argv);

}  // namespace kelvaro::host
