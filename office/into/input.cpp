#include "office/into/input.hpp"

#include <array>

#include "framework/framework.hpp"

namespace kelvaro::office {

std::vector<std::uint8_t> read_whole_input() {
  std::vector<std::uint8_t> all;
  std::array<std::uint8_t, 0x8000> chunk{};
  for (;;) {
    const std::uint16_t n = fw::READ_BLOCK(fw::IN_FILE, chunk);
    if (n == 0) break;
    if (all.size() + n > MAX_INPUT_BYTES) fw::FATAL("The input is larger than 64 MB; it is not converted.");
    all.insert(all.end(), chunk.begin(), chunk.begin() + n);
  }
  return all;
}

}  // namespace kelvaro::office
