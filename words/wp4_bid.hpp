// Recognition of a WordPerfect 4.x document, beside its codes.
#pragma once

#include "framework/bid.hpp"

namespace kelvaro::words::wp {

// Text, codes and commands closed by their own byte where the length table
// says; the control characters a document holds and no others.
bool bid(fw::bid::Bytes head, std::uint64_t size);

}  // namespace kelvaro::words::wp
