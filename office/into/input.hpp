// The whole input of a run in memory, for the readers that need it so (the
// libraries and zip packages seek all over a file). Bounded: a larger file
// ends the run with a message.
#pragma once

#include <cstdint>
#include <vector>

namespace kelvaro::office {

inline constexpr std::uint32_t MAX_INPUT_BYTES = 64u << 20;

// Ends the run (FATAL) when the input passes MAX_INPUT_BYTES.
std::vector<std::uint8_t> read_whole_input();

// The resource bounds a converter process runs under: the libraries have
// hung and grown without end on crafted files.
inline constexpr unsigned CPU_SECONDS = 60;
inline constexpr std::uint64_t MEMORY_BYTES = 2ull << 30;

}  // namespace kelvaro::office
