// The OpenDocument writers on the real-world samples, judged by readers of
// their own: LibreOffice (re-saving and recomputing, in one call per kind)
// and odfpy, through tests/office_oracle.py. Each test skips, saying why,
// when the samples, LibreOffice or python3-odf are not there.
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/rowsout.hpp"
#include "office/baseods.hpp"
#include "office/sheetods.hpp"
#include "office/wordsodt.hpp"
#include "tests/odfkit.hpp"
#include "tests/testkit.hpp"
#include "words/plainout.hpp"
#include "words/wordsout.hpp"

namespace {

namespace tk = kelvaro::testkit;
using std::string;

constexpr const char* PYTHON = "/usr/bin/python3";

// Why the oracles cannot run here, or nothing.
std::optional<string> oracles_missing() {
  if (!tk::have_tool("soffice")) return "LibreOffice (soffice) not installed";
  if (tk::run_tool({PYTHON, "-c", "import odf"}) != 0) return "python3-odf not installed";
  return std::nullopt;
}

std::vector<std::vector<string>> oracle(const string& kind, const tk::Scratch& s) {
  string out;
  const int rc = tk::run_tool({PYTHON, string(KELVARO_SOURCE_DIR) + "/tests/office_oracle.py", kind, s.dir().string()}, &out);
  EXPECT_EQ(rc, 0) << out;
  std::vector<std::vector<string>> lines;
  std::istringstream in(out);
  for (string line; std::getline(in, line);) {
    std::vector<string> words;
    std::istringstream ws(line);
    for (string w; ws >> w;) words.push_back(w);
    if (!words.empty()) lines.push_back(words);
  }
  EXPECT_FALSE(lines.empty() || lines.back() != std::vector<string>{"OK"}) << out;
  return lines;
}

// The samples of a kind, each converted by `prog` into NAME + ext and kept
// as NAME + source_ext; NAME is s0, s1... (the samples' names hold '#').
std::vector<string> convert_samples(const tk::Scratch& s, std::string_view kind, const kelvaro::fw::Program& prog,
                                    const string& source_ext, const string& ext) {
  std::vector<string> names;
  const auto dir = tk::samples_dir(kind);
  if (!dir) return names;
  for (const auto& f : tk::sample_files(*dir)) {
    const string name = "s" + std::to_string(names.size());
    const string bytes = tk::read_file(f);
    tk::write_file(s.path(name + source_ext), bytes);
    const tk::Conversion c = tk::convert(prog, bytes);
    EXPECT_EQ(c.msgs.find("unsuccessful"), string::npos) << f << ": " << c.msgs;
    tk::write_file(s.path(name + ext), c.out);
    names.push_back(name);
    std::cout << name << " = " << f.filename().string() << "\n";
  }
  return names;
}

TEST(OfficeSamples, WordProcessorFormattingLibreOfficeKeepsAndEveryWord) {
  if (const auto why = oracles_missing()) GTEST_SKIP() << *why;
  if (!tk::samples_dir("appleworks-wp")) GTEST_SKIP() << "samples not found";
  tk::Scratch s;
  const std::vector<string> names = convert_samples(s, "appleworks-wp", kelvaro::wordsodt::PROGRAM, ".awp", ".odt");
  for (const string& n : names) {
    const string bytes = tk::read_file(s.path(n + ".awp"));
    tk::write_file(s.path(n + ".txt"), tk::convert(kelvaro::plainout::PROGRAM, bytes).out);
    tk::write_file(s.path(n + ".wpd"), tk::convert(kelvaro::wordsout::PROGRAM, bytes).out);
  }
  // kind -> files holding it, kept after, kept before (through WordPerfect).
  std::map<string, std::array<int, 3>> census;
  for (const auto& l : oracle("wp", s)) {
    if (l[0] == "REFUSED") ADD_FAILURE() << "LibreOffice did not open " << l[1];
    if (l[0] == "MISSING") ADD_FAILURE() << l[1] << ": word missing (" << l[2] << "): " << l[3];
    if (l[0] != "CENSUS") continue;
    EXPECT_EQ(l[3], "1") << l[1] << ": LibreOffice lost " << l[2];
    auto& c = census[l[2]];
    ++c[0];
    c[1] += l[3] == "1";
    c[2] += l[4] == "1";
  }
  EXPECT_FALSE(census.empty());
  std::cout << "kind                 files  kept (ODT)  kept (WPD)\n";
  for (const auto& [kind, c] : census)
    std::cout << kind << string(kind.size() < 21 ? 21 - kind.size() : 1, ' ') << c[0] << "      " << c[1]
              << "           " << c[2] << "\n";
}

TEST(OfficeSamples, SpreadsheetValuesEqualAppleWorksAndLibreOfficeComputesTheCache) {
  if (const auto why = oracles_missing()) GTEST_SKIP() << *why;
  if (!tk::samples_dir("appleworks-ss")) GTEST_SKIP() << "samples not found";
  tk::Scratch s;
  convert_samples(s, "appleworks-ss", kelvaro::sheetods::PROGRAM, ".aws", ".ods");
  int recalculated = 0, cells = 0, empty_as_zero = 0;
  for (const auto& l : oracle("ss", s)) {
    if (l[0] == "CELL") ADD_FAILURE() << "cell " << l[2] << "," << l[3] << " of " << l[1] << ": " << l[4];
    if (l[0] == "COUNT") cells += std::stoi(l[2]);
    if (l[0] != "RECALC") continue;
    ++recalculated;
    if (l[4] == "2") {
      ++empty_as_zero;
      continue;
    }
    EXPECT_EQ(l[4], "1") << "formula at row " << l[2] << " column " << l[3] << " of " << l[1]
                         << ": LibreOffice computes " << l[6] << ", AppleWorks had " << l[5];
  }
  EXPECT_GT(cells, 0);
  EXPECT_GT(recalculated, 0);
  std::cout << recalculated << " formulas recomputed by LibreOffice, " << empty_as_zero
            << " of them naming an empty cell as text, which LibreOffice computes as 0\n";
}

TEST(OfficeSamples, DataBaseEveryEntryWithItsType) {
  if (const auto why = oracles_missing()) GTEST_SKIP() << *why;
  if (!tk::samples_dir("appleworks-db")) GTEST_SKIP() << "samples not found";
  tk::Scratch s;
  const std::vector<string> names = convert_samples(s, "appleworks-db", kelvaro::baseods::PROGRAM, ".adb", ".ods");
  for (const string& n : names)
    tk::write_file(s.path(n + ".csv"), tk::convert(kelvaro::rowsout::PROGRAM, tk::read_file(s.path(n + ".adb"))).out);
  int typed = 0;
  for (const auto& l : oracle("db", s)) {
    if (l[0] == "ENTRY") ADD_FAILURE() << "entry " << l[2] << "," << l[3] << " of " << l[1] << ": " << l[4];
    if (l[0] != "TYPE") continue;
    ++typed;
    // A column of numbers is a number column, a column of anything else
    // holds no number.
    const string kinds = l.size() > 4 ? l[4] : "";
    if (l[3] == "number") {
      EXPECT_EQ(kinds, "float") << l[1] << " column " << l[2];
    } else if (l[3] == "text") {
      EXPECT_EQ(kinds.find("float"), string::npos) << l[1] << " column " << l[2];
    }
  }
  EXPECT_GT(typed, 0);
}

}  // namespace
