// Recognition of an AppleWorks word-processor file, beside its format.
#pragma once

#include <optional>

#include "framework/bid.hpp"

namespace kelvaro::words::awp {

// The header: its signature and room for the first record.
bool bid_header(fw::bid::Bytes head);
// Text lines (count byte, 0, indent, length, text) and command lines up to
// the end marker, or enough of them up to the end of what was looked at.
bool bid_walk(fw::bid::Bytes head, std::uint64_t size);
// Where the records stop short of the end marker, in the whole file: the
// offset of the record cut short; nothing when the marker is there.
std::optional<std::uint64_t> cut_short(fw::bid::Bytes whole);

}  // namespace kelvaro::words::awp
