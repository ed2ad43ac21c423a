// Recognition of a Lotus 1-2-3 worksheet, beside its format.
#pragma once

#include <optional>

#include "framework/bid.hpp"

namespace kelvaro::sheet::lotus {

enum class Bid : std::uint8_t { NO, YES, NEWER };  // NEWER: release 3 or later
// BOF of WKS or WK1, then records whose lengths lead to EOF.
Bid bid(fw::bid::Bytes head, std::uint64_t size);
// Where the records stop short of EOF, in the whole file.
std::optional<std::uint64_t> cut_short(fw::bid::Bytes whole);

}  // namespace kelvaro::sheet::lotus
