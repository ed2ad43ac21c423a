// The command line: the DOS command tail re-formed from the shell's
// arguments, and split again by the DOS rules.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace kelvaro::fw::cmdline {

inline constexpr std::size_t MAX_ARGS = 15;
inline constexpr std::size_t TAIL_MAX = 4096;

// All zeros to start with, so that a static one needs no code at start-up.
struct Split {
  // Each argument as stored (unquoted letters upper-cased) and as typed.
  std::array<std::string_view, MAX_ARGS> stored{};
  std::array<std::string_view, MAX_ARGS> typed{};
  std::size_t count = 0;
  std::array<char, TAIL_MAX> stored_text{};
  std::array<char, TAIL_MAX> typed_text{};
};

// Joins argv elements with blanks; an element that holds a blank, starts
// with a quote or is empty is written in double quotes, inner ones doubled.
// Returns the length (cut at the buffer's size).
std::size_t FORM_TAIL(std::span<const std::string> argv, std::span<char> out);
std::size_t FORM_TAIL(std::span<const std::string_view> argv, std::span<char> out);

// Splits a command tail into at most 15 arguments.
void SPLIT_TAIL(std::string_view tail, Split& out);

}  // namespace kelvaro::fw::cmdline
