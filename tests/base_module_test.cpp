// The shared AppleWorks data-base routines, where the programs do not show
// them whole.
#include "base/awdb.hpp"
#include "tests/testkit.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

namespace db = kelvaro::base::awdb;
namespace fw = kelvaro::fw;
namespace tk = kelvaro::testkit;
using std::string;

TEST(AwDb, DateEncoding) {
  struct Case {
    const char* date;
    std::array<std::uint8_t, 6> entry;
  };
  for (const Case& c : {Case{"19890105", {0xC0, '8', '9', 'A', '0', '5'}},
                        Case{"19891231", {0xC0, '8', '9', 'L', '3', '1'}},
                        Case{"20001009", {0xC0, '0', '0', 'J', '0', '9'}}}) {
    std::array<std::uint8_t, 8> d{};
    for (int i = 0; i < 8; ++i) d[i] = static_cast<std::uint8_t>(c.date[i]);
    EXPECT_EQ(db::encode_date(d), c.entry) << c.date;
  }
}

TEST(AwDb, DateAndTimeDecoding) {
  const std::array<std::uint8_t, 7> date{6, 0xC0, '8', '9', 'L', ' ', '5'};
  const db::DateText d = db::decode_date(date);
  EXPECT_EQ(string(d.month.data(), 2) + string(d.day.data(), 2) + string(d.year.data(), 2), "120589");
  const std::array<std::uint8_t, 5> time{4, 0xD4, 'X', '0', '7'};
  const db::TimeText t = db::decode_time(time);
  EXPECT_EQ(string(t.hour.data(), 2) + string(t.minute.data(), 2), "2307");
  // A cut entry: what it lacks reads as zero, never what the buffer held.
  const std::array<std::uint8_t, 7> cut{2, 0xC0, '8', '9', 'L', '3', '1'};
  const db::DateText c = db::decode_date(cut);
  EXPECT_EQ(c.year[1], '\0');
  EXPECT_EQ(c.day[1], '\0');
}

TEST(AwDb, StringConversionsInPlace) {
  std::array<std::uint8_t, 8> s{5, 'h', 'e', 'l', 'l', 'o', 'X', 'X'};
  EXPECT_EQ(db::PD_STR(s), "hello");
  EXPECT_EQ(s[5], 0);
  db::STR_PD(s);
  EXPECT_EQ(s, (std::array<std::uint8_t, 8>{5, 'h', 'e', 'l', 'l', 'o', 'X', 'X'}));
  // A length byte claiming more than the buffer holds is cut to it.
  std::array<std::uint8_t, 4> over{200, 'a', 'b', 'c'};
  EXPECT_EQ(db::PD_STR(over), "abc");
}

// A converter whose step converts a string inside the input window.
void bad_reset() { db::reset_db(); }
void bad_convert() {
  fw::FILL_WINDOW();
  db::PD_STR(std::span(fw::WINDOW).first(4));
}
void no_closing() {}

TEST(AwDb, StringInsideTheWindowIsRefused) {
  tk::Scratch s;
  tk::write_file(s.path("in"), string("\x03" "abc", 4));
  const fw::Program bad{fw::ProgramId::ROWSOUT, bad_reset, bad_convert, no_closing};
  const auto r = tk::run(bad, {s.path("in"), s.path("out"), "/$1:1"});
  EXPECT_NE(tk::messages(r).find("FUNC PD_STR: Tried to convert string inside buffer"), string::npos);
  EXPECT_EQ(fw::WINDOW[0], 3) << "the input is left as it was";
}

}  // namespace
