#include "framework/platform.hpp"
#include "office/into/docin.hpp"
#include "office/into/input.hpp"

int main(int argc, char** argv) {
  kelvaro::platform::bound_resources(kelvaro::office::CPU_SECONDS, kelvaro::office::MEMORY_BYTES);
  return kelvaro::fw::RUN_MAIN(kelvaro::docin::PROGRAM, argc, argv);
}
