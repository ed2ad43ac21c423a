// What the format modules' recognition ("bid") functions share: each looks
// at the first bytes of a file (up to the size of its head) and walks its
// records, never trusting one signature byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kelvaro::fw::bid {

using Bytes = std::span<const std::uint8_t>;

// Records walked when the looked-at bytes end first.
inline constexpr std::size_t WALK_ENOUGH = 8;

// Whether the bytes looked at are the whole file.
inline bool whole(Bytes head, std::uint64_t size) { return head.size() >= size; }

}  // namespace kelvaro::fw::bid
