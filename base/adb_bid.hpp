// Recognition of an AppleWorks data-base file, beside its format.
#pragma once

#include "framework/bid.hpp"

namespace kelvaro::base::awdb {

// The header: category names of a sane count and length.
bool bid_header(fw::bid::Bytes head);
// The standard-values record and the first records: items that end with FF
// exactly where the record's length word says.
bool bid_walk(fw::bid::Bytes head, std::uint64_t size);

}  // namespace kelvaro::base::awdb
