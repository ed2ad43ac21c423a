#include "text/wide.hpp"

#include <array>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace kelvaro::text {

#if defined(__x86_64__) || defined(__i386__)
namespace {

using Control = std::array<std::uint8_t, 16>;

// For a mask of eight bytes: the shuffle that packs the bytes not marked,
// taken from lanes `base`..`base`+7; 0x80 fills the rest with zeros.
constexpr std::array<Control, 256> packing(std::uint8_t base) {
  std::array<Control, 256> t{};
  for (unsigned m = 0; m < 256; ++m) {
    Control c{};
    c.fill(0x80);
    unsigned k = 0;
    for (unsigned i = 0; i < 8; ++i)
      if (!(m >> i & 1)) c[k++] = static_cast<std::uint8_t>(base + i);
    t[m] = c;
  }
  return t;
}

// For a mask of eight bytes in lanes 0..7 with LFs in lanes 8..15: the
// shuffle that writes each byte and, after a marked one, an LF.
constexpr std::array<Control, 256> spreading() {
  std::array<Control, 256> t{};
  for (unsigned m = 0; m < 256; ++m) {
    Control c{};
    unsigned k = 0;
    for (unsigned i = 0; i < 8; ++i) {
      c[k++] = static_cast<std::uint8_t>(i);
      if (m >> i & 1) c[k++] = 8;
    }
    while (k < 16) c[k++] = 8;
    t[m] = c;
  }
  return t;
}

// For at most one marked byte in sixteen, at lane k (16: none): the shuffle
// that drops it, and the one that opens a gap for an LF after it (0x80 in
// the gap, filled by GAP_LF).
constexpr std::array<Control, 17> dropping() {
  std::array<Control, 17> t{};
  for (unsigned k = 0; k <= 16; ++k)
    for (unsigned j = 0; j < 16; ++j) t[k][j] = static_cast<std::uint8_t>(j < k ? j : (j + 1 < 16 ? j + 1 : 0x80));
  return t;
}

constexpr std::array<Control, 17> opening() {
  std::array<Control, 17> t{};
  for (unsigned k = 0; k <= 16; ++k)
    for (unsigned j = 0; j < 16; ++j)
      t[k][j] = static_cast<std::uint8_t>(j <= k ? j : (j == k + 1 ? 0x80 : j - 1));
  return t;
}

constexpr std::array<Control, 17> gap_lf() {
  std::array<Control, 17> t{};
  for (unsigned k = 0; k + 1 < 16; ++k) t[k][k + 1] = 0x0A;
  return t;
}

constexpr std::array<std::uint8_t, 256> marks() {
  std::array<std::uint8_t, 256> t{};
  for (unsigned m = 0; m < 256; ++m) t[m] = static_cast<std::uint8_t>(__builtin_popcount(m));
  return t;
}

alignas(16) constexpr auto PACK_LOW = packing(0);
alignas(16) constexpr auto PACK_HIGH = packing(8);
alignas(16) constexpr auto SPREAD = spreading();
alignas(16) constexpr auto DROP_ONE = dropping();
alignas(16) constexpr auto OPEN_ONE = opening();
alignas(16) constexpr auto GAP_LF = gap_lf();
constexpr auto MARKS = marks();

const bool HAVE_SHUFFLE = __builtin_cpu_supports("ssse3");

__attribute__((target("ssse3"), always_inline)) inline __m128i control(const Control& c) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(c.data()));
}

// Sixteen bytes v with their LFs marked in m, packed to `out`: at most 16
// bytes are stored; returns how many count.
__attribute__((target("ssse3"), always_inline)) inline std::size_t drop16(__m128i v, unsigned m,
                                                                          std::uint8_t* out) {
  if ((m & (m - 1)) == 0) {  // lines are long: mostly no LF, or one
    const unsigned k = static_cast<unsigned>(__builtin_ctz(m | 0x10000));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(v, control(DROP_ONE[k])));
    return 16 - (m != 0);
  }
  const unsigned lo = m & 0xFF, hi = m >> 8;
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(v, control(PACK_LOW[lo])));
  const std::size_t n = 8 - MARKS[lo];
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + n), _mm_shuffle_epi8(v, control(PACK_HIGH[hi])));
  return n + 8 - MARKS[hi];
}

// Sixteen bytes v with their CRs marked in m, spread to `out` with an LF
// after each CR: at most 32 bytes are stored; returns how many count.
__attribute__((target("ssse3"), always_inline)) inline std::size_t add16(__m128i v, unsigned m,
                                                                         std::uint8_t* out) {
  const __m128i lfs = _mm_set1_epi8(0x0A);
  if ((m & (m - 1)) == 0) {  // no CR, or one: its LF goes in after it
    const unsigned k = static_cast<unsigned>(__builtin_ctz(m | 0x10000));
    const __m128i moved = _mm_shuffle_epi8(v, control(OPEN_ONE[k]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(moved, control(GAP_LF[k])));
    out[16] = k == 15 ? std::uint8_t{0x0A} : static_cast<std::uint8_t>(_mm_extract_epi16(v, 7) >> 8);
    return 16 + (m != 0);
  }
  const unsigned lo = m & 0xFF, hi = m >> 8;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(_mm_unpacklo_epi64(v, lfs), control(SPREAD[lo])));
  const std::size_t n = 8 + MARKS[lo];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n),
                   _mm_shuffle_epi8(_mm_unpackhi_epi64(v, lfs), control(SPREAD[hi])));
  return n + 8 + MARKS[hi];
}

__attribute__((target("ssse3"))) Step cr_lines(const std::uint8_t* in, std::size_t len, std::uint8_t* out,
                                               std::size_t room, bool after_cr) {
  const __m128i lf = _mm_set1_epi8(0x0A), cr = _mm_set1_epi8(0x0D), lf_to_cr = _mm_set1_epi8(0x0A ^ 0x0D);
  std::size_t i = 0, o = 0;
  // The CRs of the sixteen bytes before; only its last lane counts.
  __m128i crs_before = after_cr ? _mm_set1_epi8(-1) : _mm_setzero_si128();
  while (len - i >= 16 && room - o > 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    if (_mm_movemask_epi8(v)) break;  // a byte above 127: the caller folds it
    const __m128i crs = _mm_cmpeq_epi8(v, cr), lfs = _mm_cmpeq_epi8(v, lf);
    const __m128i after = _mm_alignr_epi8(crs, crs_before, 15);  // each byte: a CR before it
    // A lone LF becomes a CR; one after a CR goes.
    const __m128i lone = _mm_andnot_si128(after, lfs);
    o += drop16(_mm_xor_si128(v, _mm_and_si128(lone, lf_to_cr)),
                static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(lfs, after))), out + o);
    crs_before = crs;
    i += 16;
  }
  return {i, o};
}

__attribute__((target("ssse3"))) Step add_lf(const std::uint8_t* in, std::size_t len, std::uint8_t* out,
                                             std::size_t room, bool after_cr) {
  const __m128i low7 = _mm_set1_epi8(0x7F), cr = _mm_set1_epi8(0x0D), lf = _mm_set1_epi8(0x0A),
                nul = _mm_setzero_si128();
  std::size_t i = 0, o = 0;
  unsigned carry = after_cr;
  while (len - i >= 16 && room - o > 32) {
    const __m128i v = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), low7);
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(v, nul))) break;  // padding: the byte loop decides
    const unsigned crs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)));
    if ((crs << 1 | carry) & static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)))) break;  // CR LF
    o += add16(v, crs, out + o);
    carry = crs >> 15;
    i += 16;
  }
  return {i, o};
}

}  // namespace

Step cr_lines_wide(const std::uint8_t* in, std::size_t len, std::uint8_t* out, std::size_t room, bool after_cr) {
  return HAVE_SHUFFLE ? cr_lines(in, len, out, room, after_cr) : Step{0, 0};
}

Step add_lf_wide(const std::uint8_t* in, std::size_t len, std::uint8_t* out, std::size_t room, bool after_cr) {
  return HAVE_SHUFFLE ? add_lf(in, len, out, room, after_cr) : Step{0, 0};
}

#else

Step cr_lines_wide(const std::uint8_t*, std::size_t, std::uint8_t*, std::size_t, bool) { return {0, 0}; }
Step add_lf_wide(const std::uint8_t*, std::size_t, std::uint8_t*, std::size_t, bool) { return {0, 0}; }

#endif

}  // namespace kelvaro::text
