// Sixteen bytes at a time for the text converters' byte loops, where the
// processor has byte shuffles; elsewhere they take no bytes and the callers'
// word and byte loops do all the work.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvaro::text {

struct Step {
  std::size_t in, out;  // bytes taken, bytes stored
};

// Makes every line end a CR: an LF after a CR is dropped, any other LF
// becomes a CR (`after_cr`: the byte before `in` was a CR). While at least
// 16 bytes are left in `in` and more than 16 bytes of room in `out`: it
// never fills `out`; it stops before sixteen bytes that hold one above 127.
Step cr_lines_wide(const std::uint8_t* in, std::size_t len, std::uint8_t* out, std::size_t room, bool after_cr);
// Clears bit 7 and puts an LF after every CR, while at least 16 bytes are
// left in `in` and more than 32 bytes of room in `out`; it stops before
// sixteen bytes that hold a NUL (00h or 80h) or an LF after a CR (which
// needs no other), `after_cr` telling of the byte before `in`.
Step add_lf_wide(const std::uint8_t* in, std::size_t len, std::uint8_t* out, std::size_t room, bool after_cr);

}  // namespace kelvaro::text
