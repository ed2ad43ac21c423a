// File access and the 16384-byte input window, driven from inside a run of a
// small program of the test's own (they need the files that OPEN_FILES
// opens).
#include "framework/bytes.hpp"
#include "framework/framework.hpp"
#include "tests/testkit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fw = kelvaro::fw;
using kelvaro::testkit::read_file;
using kelvaro::testkit::Scratch;
using kelvaro::testkit::write_file;
using std::string;

// A message buffer nothing was written to.
const std::array<std::uint8_t, 256> EMPTY_BUFFER{};

// Bytes with no period that a slide by 8192 could hide.
string noise(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

string INPUT;            // what the run's input file holds
void (*STEP)() = [] {};  // the probe's conversion step
bool RAN;

void probe_reset() { RAN = false; }
void probe_convert() {
  STEP();
  RAN = true;
}
void probe_closing() {}
const fw::Program PROBE{fw::ProgramId::SHEETOUT, probe_reset, probe_convert, probe_closing};

// Runs the probe on an input holding `input`; returns the output file.
string run_on(const string& input, void (*step)(), fw::RunResult* result = nullptr) {
  Scratch s;
  INPUT = input;
  write_file(s.path("in"), input);
  STEP = step;
  const fw::RunResult r = kelvaro::testkit::run(PROBE, {s.path("in"), s.path("out"), "/$1:1"});
  EXPECT_TRUE(RAN) << r.errors << kelvaro::testkit::messages(r);
  EXPECT_EQ(r.exit_code, 0) << r.errors;
  if (result) *result = r;
  return read_file(s.path("out"));
}

string window_text(std::size_t from, std::size_t n) {
  return string(reinterpret_cast<const char*>(fw::WINDOW.data()) + from, n);
}

TEST(Window, EmptyInput) {
  run_on("", [] {
    EXPECT_EQ(fw::FILL_WINDOW(), 0);
    EXPECT_EQ(fw::WIN_LEN, 0);
    EXPECT_EQ(fw::SLIDE_WINDOW(), 0);
    EXPECT_EQ(fw::WIN_LEN, 0);
    EXPECT_EQ(fw::WIN_BASE, 0u);
    EXPECT_EQ(fw::WIN_POS, 0);
  });
}

TEST(Window, TenThousandBytes) {
  run_on(noise(10000, 1), [] {
    EXPECT_EQ(fw::FILL_WINDOW(), 10000);
    EXPECT_EQ(window_text(0, 10000), INPUT);
    fw::WIN_POS = 8200;  // eight bytes consumed beyond 8192
    EXPECT_EQ(fw::SLIDE_WINDOW(), 1800);
    EXPECT_EQ(fw::WIN_LEN, 1808);
    EXPECT_EQ(fw::WIN_BASE, 8192u);
    EXPECT_EQ(fw::WIN_POS, 8);
    EXPECT_EQ(window_text(0, 1808), INPUT.substr(8192));
    // Fewer than 8192 bytes left: nothing changes.
    EXPECT_EQ(fw::SLIDE_WINDOW(), 0);
    EXPECT_EQ(fw::WIN_LEN, 1808);
    EXPECT_EQ(fw::WIN_BASE, 8192u);
    EXPECT_EQ(fw::WIN_POS, 8);
    EXPECT_EQ(window_text(0, 1808), INPUT.substr(8192));
  });
}

TEST(Window, FortyThousandBytesInSmallRecords) {
  static std::vector<int> refills;
  static string consumed;
  refills.clear();
  consumed.clear();
  run_on(noise(40000, 2), [] {
    EXPECT_EQ(fw::FILL_WINDOW(), 16384);
    // A full window reads nothing more.
    EXPECT_EQ(fw::FILL_WINDOW(), 16384);
    EXPECT_EQ(fw::GET_POS(fw::IN_FILE), 16384u);
    // The position test before each 10-byte record.
    for (;;) {
      if (fw::WIN_POS > 8192) {
        const int before = fw::WIN_LEN - 8192;
        const std::uint16_t left = fw::SLIDE_WINDOW();
        refills.push_back(fw::WIN_LEN - before);
        EXPECT_EQ(left, fw::WIN_LEN - fw::WIN_POS);
        if (left == 0) break;
      }
      if (fw::WIN_POS >= fw::WIN_LEN) break;
      const std::size_t n = std::min<std::size_t>(10, fw::WIN_LEN - fw::WIN_POS);
      // The window holds the file from WIN_BASE on.
      ASSERT_EQ(consumed.size(), fw::WIN_BASE + fw::WIN_POS);
      consumed += window_text(fw::WIN_POS, n);
      fw::WIN_POS = static_cast<std::uint16_t>(fw::WIN_POS + n);
    }
    EXPECT_EQ(fw::WIN_BASE, 32768u);
    EXPECT_EQ(fw::WIN_LEN, 7232);
    EXPECT_EQ(fw::FILL_WINDOW(), 7232);  // at the end: nothing more
    // A second pass starts from offset 0 again.
    fw::REWIND_WINDOW();
    EXPECT_EQ(fw::WIN_LEN, 16384);
    EXPECT_EQ(fw::WIN_BASE, 0u);
    EXPECT_EQ(fw::WIN_POS, 0);
    EXPECT_EQ(window_text(0, 16384), INPUT.substr(0, 16384));
  });
  EXPECT_EQ(refills, (std::vector<int>{8192, 8192, 7232, 0}));
  EXPECT_EQ(consumed, INPUT);
}

// A run never sees what the run before it in the same process left: the
// window, its counts and the message buffer start at zero, as in a fresh
// program.
TEST(Window, EachRunStartsFromZeroedStorage) {
  fw::RunResult first;
  run_on(noise(20000, 4), [] {
    EXPECT_FALSE(fw::fresh_storage());  // in-process runs clear, always
    fw::FILL_WINDOW();
    fw::WINDOW[fw::WINDOW_SIZE - 1] = 0xAA;  // a converter's own scribble
    fw::WIN_POS = 9000;
    fw::SLIDE_WINDOW();
    fw::SHOW_MSG("left over");
  }, &first);
  ASSERT_NE(first.msg, EMPTY_BUFFER);
  fw::RunResult second;
  run_on("x", [] {
    EXPECT_FALSE(fw::fresh_storage());
    EXPECT_TRUE(std::all_of(fw::WINDOW.begin(), fw::WINDOW.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(fw::WIN_LEN, 0);
    EXPECT_EQ(fw::WIN_POS, 0);
    EXPECT_EQ(fw::WIN_BASE, 0u);
    EXPECT_EQ(fw::MSG_POS, 0);
  }, &second);
  EXPECT_EQ(second.msg, EMPTY_BUFFER);
}

TEST(FileAccess, InputPositions) {
  run_on(noise(100, 3), [] {
    std::array<std::uint8_t, 200> buf{};
    const auto got = [&](std::size_t n) { return string(reinterpret_cast<const char*>(buf.data()), n); };
    EXPECT_EQ(fw::GET_POS(fw::IN_FILE), 0u);
    EXPECT_EQ(fw::READ_BLOCK(fw::IN_FILE, std::span(buf).first(10)), 10);
    EXPECT_EQ(got(10), INPUT.substr(0, 10));
    EXPECT_EQ(fw::GET_POS(fw::IN_FILE), 10u);
    EXPECT_EQ(fw::READ_BLOCK(fw::IN_FILE, std::span(buf).first(0)), 0);
    EXPECT_EQ(fw::GET_POS(fw::IN_FILE), 10u);
    fw::SET_POS(fw::IN_FILE, 40);
    EXPECT_EQ(fw::READ_BLOCK(fw::IN_FILE, std::span(buf).first(10)), 10);
    EXPECT_EQ(got(10), INPUT.substr(40, 10));
    EXPECT_EQ(fw::GET_POS(fw::IN_FILE), 50u);
    fw::SET_POS(fw::IN_FILE, 95);
    EXPECT_EQ(fw::READ_BLOCK(fw::IN_FILE, buf), 5);  // fewer at the end
    EXPECT_EQ(got(5), INPUT.substr(95));
    EXPECT_EQ(fw::READ_BLOCK(fw::IN_FILE, buf), 0);
    // Past the end: at the end.
    fw::SET_POS(fw::IN_FILE, 500);
    EXPECT_EQ(fw::GET_POS(fw::IN_FILE), 100u);
    EXPECT_EQ(fw::READ_BLOCK(fw::IN_FILE, buf), 0);
    fw::SET_POS(fw::IN_FILE, 100);
    EXPECT_EQ(fw::GET_POS(fw::IN_FILE), 100u);
    fw::SET_POS(fw::IN_FILE, 0);
    EXPECT_EQ(fw::READ_BLOCK(fw::IN_FILE, buf), 100);
    EXPECT_EQ(got(100), INPUT);
  });
}

TEST(FileAccess, OutputIsReadWriteSeekAndCut) {
  const string out = run_on(noise(100, 4), [] {
    const auto bytes = [](const string& s) {
      return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    fw::WRITE_BLOCK(fw::OUT_FILE, bytes(INPUT));
    fw::WRITE_BLOCK(fw::OUT_FILE, bytes(""));
    EXPECT_EQ(fw::GET_POS(fw::OUT_FILE), 100u);
    fw::SET_POS(fw::OUT_FILE, 500);  // not extended
    EXPECT_EQ(fw::GET_POS(fw::OUT_FILE), 100u);
    // The output can be read back.
    fw::SET_POS(fw::OUT_FILE, 0);
    std::array<std::uint8_t, 100> back{};
    EXPECT_EQ(fw::READ_BLOCK(fw::OUT_FILE, back), 100);
    EXPECT_EQ(string(back.begin(), back.end()), INPUT);
    // A header written again at the start.
    fw::SET_POS(fw::OUT_FILE, 0);
    fw::WRITE_TEXT(fw::OUT_FILE, "ZZ");
    EXPECT_EQ(fw::GET_POS(fw::OUT_FILE), 2u);
    fw::SET_POS(fw::OUT_FILE, 50);
    fw::CUT_FILE(fw::OUT_FILE);
    EXPECT_EQ(fw::GET_POS(fw::OUT_FILE), 50u);
    fw::SET_POS(fw::OUT_FILE, 60);
    EXPECT_EQ(fw::GET_POS(fw::OUT_FILE), 50u);
    fw::WRITE_FMT(fw::OUT_FILE, "X#SY", "-");
  });
  EXPECT_EQ(out, "ZZ" + INPUT.substr(2, 48) + "X-Y");
}

TEST(FileAccess, OpenReadWrite) {
  Scratch s;
  static string dir;
  dir = s.dir().string();
  write_file(s.path("old"), "existing content");
  run_on("", [] {
    const fw::Handle fresh = fw::OPEN_RW(dir + "/fresh");
    ASSERT_NE(fresh, 0);
    EXPECT_TRUE(kelvaro::testkit::file_exists(dir + "/fresh"));
    fw::WRITE_TEXT(fresh, "hello");
    fw::SET_POS(fresh, 0);
    std::array<std::uint8_t, 16> buf{};
    EXPECT_EQ(fw::READ_BLOCK(fresh, buf), 5);
    EXPECT_EQ(string(reinterpret_cast<const char*>(buf.data()), 5), "hello");

    const fw::Handle old = fw::OPEN_RW(dir + "/old");
    ASSERT_NE(old, 0);
    EXPECT_EQ(fw::GET_POS(old), 0u);
    EXPECT_EQ(fw::READ_BLOCK(old, std::span(buf).first(8)), 8);
    EXPECT_EQ(string(reinterpret_cast<const char*>(buf.data()), 8), "existing");
    fw::SET_POS(old, 0);
    fw::WRITE_TEXT(old, "EXISTING");

    EXPECT_EQ(fw::OPEN_RW(dir + "/no/such"), 0);
    EXPECT_NE(fw::OPEN_RW("N"), 0);  // the null device
  });
  EXPECT_EQ(read_file(s.path("fresh")), "hello");
  EXPECT_EQ(read_file(s.path("old")), "EXISTING content");
}

TEST(FileAccess, OpenReadWriteReopensTheOutputByItsStoredName) {
  // The stored name is upper-cased; the file is the one the user named.
  const string out = run_on("", [] {
    fw::WRITE_TEXT(fw::OUT_FILE, "records");
    fw::CLOSE_OUT();
    fw::OUT_FILE = fw::OPEN_RW(fw::name_view(fw::OUT_NAME));
    ASSERT_NE(fw::OUT_FILE, 0);
    fw::WRITE_TEXT(fw::OUT_FILE, "HEAD");
  });
  EXPECT_EQ(out, "HEADrds");
}

// Output in pieces of every small size and in blocks larger than a write
// buffer, across its boundary many times, to the output and to a second
// file in turn: each file holds its own bytes in order, and the positions
// count them all.
string SECOND;  // the second file's name
TEST(FileAccess, OutputInPiecesOfAnySize) {
  Scratch s;
  SECOND = s.path("second");
  const string out = run_on(noise(300000, 5), [] {
    const fw::Handle second = fw::OPEN_RW(SECOND);
    ASSERT_NE(second, 0);
    const auto* in = reinterpret_cast<const std::uint8_t*>(INPUT.data());
    std::size_t at = 0;
    for (std::size_t k = 0; at < INPUT.size(); ++k) {
      const std::size_t want = k % 50 == 49 ? 70000 : 1 + k % 17;
      const std::size_t n = std::min(want, INPUT.size() - at);
      fw::WRITE_BLOCK(fw::OUT_FILE, std::span(in + at, n));
      // The same bytes backwards, so that the two files differ everywhere.
      for (std::size_t j = 0; j < n; ++j) fw::WRITE_TEXT(second, INPUT[INPUT.size() - 1 - (at + j)]);
      at += n;
      if (k % 1000 == 0) {
        ASSERT_EQ(fw::GET_POS(fw::OUT_FILE), at);
        ASSERT_EQ(fw::GET_POS(second), at);
      }
    }
  });
  EXPECT_EQ(out.size(), INPUT.size());
  EXPECT_TRUE(out == INPUT);
  const string second = read_file(SECOND);
  EXPECT_EQ(second.size(), INPUT.size());
  EXPECT_TRUE(second == string(INPUT.rbegin(), INPUT.rend()));
}

TEST(FileAccess, RefusedRequestsEndTheRunAtOnce) {
  const std::vector<void (*)()> refused = {
      [] { fw::WRITE_TEXT(fw::IN_FILE, "x"); },  // the input is read-only
      [] {
        const fw::Handle out = fw::OUT_FILE;
        fw::CLOSE_OUT();
        fw::WRITE_TEXT(out, "x");  // a handle no longer open
      },
      [] {
        std::array<std::uint8_t, 4> b{};
        fw::READ_BLOCK(77, b);
      },
      [] { fw::SET_POS(99, 0); },
  };
  for (void (*step)() : refused) {
    Scratch s;
    write_file(s.path("in"), "input");
    STEP = step;
    const fw::RunResult r = kelvaro::testkit::run(PROBE, {s.path("in"), s.path("out"), "/$1:1"});
    EXPECT_FALSE(RAN);
    EXPECT_EQ(r.exit_code, 1);
    // One line on standard error naming the program; nothing for the host.
    EXPECT_NE(r.errors.find("SHEETOUT"), string::npos) << r.errors;
    EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), '\n'), 1) << r.errors;
    EXPECT_EQ(r.errors.back(), '\n');
    EXPECT_EQ(r.msg, EMPTY_BUFFER);
    EXPECT_EQ(r.screen, "");
    EXPECT_EQ(read_file(s.path("in")), "input");
  }
}

// The word routines' callers keep their index inside the span; the Debug
// and sanitizer builds check that they do.
TEST(Bytes, AWordOutsideItsSpanStopsACheckedBuild) {
#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__)
  const std::array<std::uint8_t, 3> b{1, 2, 3};
  EXPECT_EQ(fw::get_word(b, 1), 0x0302);
  EXPECT_DEATH(fw::get_word(std::span(b).first(2), 1), "");
#else
  GTEST_SKIP() << "spans check their indexes only in the Debug and sanitizer builds";
#endif
}

}  // namespace
