// Recognition of an AppleWorks spreadsheet file, beside its format.
#pragma once

#include <optional>

#include "framework/bid.hpp"

namespace kelvaro::sheet::aw {

// The header: a known calculation order and recalculation.
bool bid_header(fw::bid::Bytes head);
// Row records in ascending order, their entries ending with the end-of-row
// byte where the length word says, up to the end marker.
bool bid_walk(fw::bid::Bytes head, std::uint64_t size);
// Where the records stop short of the end marker, in the whole file.
std::optional<std::uint64_t> cut_short(fw::bid::Bytes whole);

}  // namespace kelvaro::sheet::aw
