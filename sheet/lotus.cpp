// The Lotus worksheet file: everything about it is a compile-time table in
// lotus.hpp; this unit holds the checks that tie those tables to the figures
// of the format.
#include "sheet/lotus.hpp"

namespace kelvaro::sheet::lotus {
namespace {

// A relative reference to the cell one column left, same row.
static_assert(relative_word(-1) == 0xBFFF && relative_word(0) == 0x8000);

// Preamble data lengths as the record headers state them.
static_assert(get_word(PRE_TABLE, REC_LENGTH) == 25 && get_word(PRE_QRANGE, REC_LENGTH) == 25);
static_assert(get_word(PRE_KRANGE2, REC_LENGTH) == 9 && get_word(PRE_TITLES, REC_LENGTH) == 16);
static_assert(get_word(PRE_GRAPH, REC_LENGTH) == GRAPH_LEN &&
              get_word(PRE_SETUP, REC_LENGTH) == SETUP_LEN);
static_assert(window1_record(FMT_GENERAL, 9)[REC_HEAD + WIN1_ROWS_SHOWN] == 0x14 &&
              window1_record(FMT_GENERAL, 9)[2] == WINDOW1_LEN);
static_assert(colw1_record(3, 12) == std::array<std::uint8_t, 7>{0x08, 0, 3, 0, 3, 0, 12});

// Every byte of GRAPH past the ranges and the settings bytes is zero.
constexpr bool graph_tail_zero() {
  for (std::size_t i = 113; i <= 432; ++i)
    if (PRE_GRAPH[REC_HEAD + i] != 0) return false;
  return PRE_GRAPH[REC_HEAD + 105] == 0 && PRE_GRAPH[REC_HEAD + 106] == 0 &&
         PRE_GRAPH[REC_HEAD + 436] == 0;
}
static_assert(graph_tail_zero());

}  // namespace
}  // namespace kelvaro::sheet::lotus
