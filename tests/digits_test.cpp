// A double's shortest text, which the browser build writes without the
// C++ library's to_chars: the same text as to_chars gives natively.
#include "framework/digits.hpp"

#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace {

std::string ours(double v) {
  std::array<char, 64> t{};
  return {t.data(), kelvaro::fw::shortest_text(v, t)};
}

std::string library(double v) {
  std::array<char, 64> t{};
  return {t.data(), std::to_chars(t.data(), t.data() + t.size(), v).ptr};
}

TEST(ShortestText, SameAsToCharsOnTheEdges) {
  const double cases[] = {0.0, -0.0, 1.0, -1.0, 0.1, 0.5, 1.5, 10.0, 100.0, 123456.0, 1e15, 1e16, 1e17,
                          1e20, 1e21, 1e22, 1e23, 1e-5, 1e-6, 1e-7, 0.0001, 0.00012, 1.25e-10, 3.14159,
                          2.0 / 3.0, 1.0 / 3.0, 123.456, 9007199254740993.0, 4.35, 1e100, 1.7976931348623157e308,
                          2.2250738585072014e-308, 5e-324, 12345678901234567890.0, 1200000.0, 12000000.0,
                          0.000123456789, -987.65};
  for (const double v : cases) EXPECT_EQ(ours(v), library(v)) << v;
}

TEST(ShortestText, SameAsToCharsOnRandomDoubles) {
  std::mt19937_64 bits(20270105);
  std::uniform_real_distribution<double> scale(-30.0, 30.0);
  for (int k = 0; k < 20000; ++k) {
    std::uint64_t raw = bits();
    double v = 0;
    std::memcpy(&v, &raw, sizeof v);
    if (!std::isfinite(v)) continue;
    ASSERT_EQ(ours(v), library(v)) << raw;
    // Numbers as sheets hold them: few digits, near one.
    const double near = std::round(std::pow(10.0, scale(bits)) * 1000.0) / 1000.0;
    ASSERT_EQ(ours(near), library(near)) << near;
  }
}

TEST(ShortestText, TooSmallABufferWritesNothing) {
  std::array<char, 3> t{};
  EXPECT_EQ(kelvaro::fw::shortest_text(123.25, t), 0u);
  EXPECT_EQ(kelvaro::fw::shortest_text(12.0, t), 2u);
}

}  // namespace
