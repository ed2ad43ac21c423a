// Recognition of a dBase III file, beside its format.
#pragma once

#include "framework/bid.hpp"

namespace kelvaro::base::dbf {

// The 32-byte header and the field descriptors up to the terminator, whose
// widths add up to the record size.
bool bid(fw::bid::Bytes head, std::uint64_t size);

}  // namespace kelvaro::base::dbf
