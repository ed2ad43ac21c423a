// Real AppleWorks spreadsheets through SHEETOUT, held against a plain dump of
// the file, against Gnumeric's reading of the Lotus result, and against the
// cells SHEETIN makes of that result again.
#include "sheet/sheetin.hpp"
#include "sheet/sheetout.hpp"
#include "tests/awdump.hpp"
#include "tests/testkit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

namespace tk = kelvaro::testkit;
using tk::AwCell;
using std::string;


using Grid = std::vector<std::vector<string>>;

Grid read_csv(const string& text) {
  Grid g(1);
  string field;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (quoted) {
      if (ch == '"' && i + 1 < text.size() && text[i + 1] == '"') field += '"', ++i;
      else if (ch == '"') quoted = false;
      else field += ch;
    } else if (ch == '"') {
      quoted = true;
    } else if (ch == ',') {
      g.back().push_back(field), field.clear();
    } else if (ch == '\n') {
      g.back().push_back(field), field.clear();
      g.emplace_back();
    } else if (ch != '\r') {
      field += ch;
    }
  }
  if (!field.empty() || !g.back().empty()) g.back().push_back(field);
  return g;
}

// The worksheet as Gnumeric reads it, values unformatted. Formulas show the
// results stored with them, as the dump does: Gnumeric 1.12 reads a negative
// relative reference of a worksheet (column word BFF6, ten to the left) as a
// positive one, so its own recalculation cannot stand for the sheet's.
Grid gnumeric_cells(const string& wk1, const tk::Scratch& s) {
  const string csv = s.path("gnumeric.csv");
  if (tk::exec({{"ssconvert", "-T", "Gnumeric_stf:stf_assistant", "-O", "separator=, format=raw", wk1, csv},
                {},
                {},
                {},
                tk::Command::Err::DISCARD})
          .code != 0)
    return {};
  return read_csv(tk::read_file(csv));
}

string at(const Grid& g, unsigned row, unsigned col) {
  if (row == 0 || col == 0 || row > g.size() || col > g[row - 1].size()) return "";
  return g[row - 1][col - 1];
}

// Lotus cell positions (1-based) in file order.
std::vector<std::pair<unsigned, unsigned>> lotus_cells(const string& f) {
  std::vector<std::pair<unsigned, unsigned>> out;
  auto w = [&f](std::size_t i) {
    return static_cast<unsigned>(static_cast<unsigned char>(f[i]) | static_cast<unsigned char>(f[i + 1]) << 8);
  };
  for (std::size_t i = 0; i + 4 <= f.size();) {
    const unsigned op = w(i), len = w(i + 2);
    if (i + 4 + len > f.size()) break;
    if (op >= 0x0C && op <= 0x10 && len >= 5) out.emplace_back(w(i + 7) + 1, w(i + 5) + 1);
    i += 4 + len;
  }
  return out;
}

void expect_shown(const Grid& g, const AwCell& c, const string& where) {
  const string got = at(g, c.row, c.col);
  switch (c.kind) {
    case AwCell::Kind::LABEL:
    case AwCell::Kind::REPEAT:
    case AwCell::Kind::TEXT_FORMULA:
      EXPECT_EQ(got, c.text) << where << tk::describe(c);
      break;
    case AwCell::Kind::BLANK:
      EXPECT_EQ(got, "") << where << tk::describe(c);
      break;
    case AwCell::Kind::CONSTANT:
    case AwCell::Kind::FORMULA: {
      if (std::isnan(c.value)) {  // the not-a-number of @NA and @ERROR results
        EXPECT_EQ(got.substr(0, 1), "#") << where << tk::describe(c);
        break;
      }
      char* end = nullptr;
      const double v = std::strtod(got.c_str(), &end);
      EXPECT_TRUE(!got.empty() && *end == 0) << where << tk::describe(c) << " shows [" << got << "]";
      EXPECT_NEAR(v, c.value, 1e-9 * std::max(1.0, std::fabs(c.value))) << where << tk::describe(c);
      break;
    }
  }
}

bool same_cell(const AwCell& a, const AwCell& b) {
  return a.kind == b.kind && a.text == b.text && std::memcmp(&a.value, &b.value, 8) == 0;
}

// The cells SHEETIN makes of the Lotus form of `cells` (in file order) by its
// placement rules: a label stays one cell, whole (an AppleWorks label holds
// no more than SHEETIN keeps); a cell for a column already passed is
// dropped; an empty label gives no cell but takes its column. A text formula
// arrives as a label of its text.
std::vector<AwCell> placed_back(const std::vector<AwCell>& cells) {
  std::vector<AwCell> out;
  unsigned row = 0, next = 1;  // the first column of the row still free
  for (const AwCell& c : cells) {
    if (c.row != row) row = c.row, next = 1;
    if (c.col < next) continue;
    next = c.col + 1;
    if (c.kind != AwCell::Kind::LABEL && c.kind != AwCell::Kind::TEXT_FORMULA) {
      out.push_back(c);
      continue;
    }
    if (c.text.empty()) continue;
    AwCell label = c;
    label.kind = AwCell::Kind::LABEL;
    out.push_back(label);
  }
  return out;
}

TEST(SheetSamples, AppleWorksSpreadsheetsConvertAndReadBackAlike) {
  const auto dir = tk::samples_dir("appleworks-ss");
  if (!dir) GTEST_SKIP() << "no ../shared/samples/appleworks-ss: real-world sheets not checked";
  const bool gnumeric = tk::have_tool("ssconvert");
  for (const auto& file : tk::sample_files(*dir)) {
    SCOPED_TRACE(file.filename().string());
    tk::Scratch s;
    const string wk1 = s.path("out.wk1"), staged = tk::stage(s, file);
    const auto r = tk::run(kelvaro::sheetout::PROGRAM, {staged, wk1, "/$1:1"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(tk::messages(r), "");
    // The listings read every byte too.
    const auto logged = tk::run(kelvaro::sheetout::PROGRAM, {staged, s.path("log.wk1"), "/$1:1", "/DP"});
    EXPECT_EQ(logged.exit_code, 0);
    EXPECT_EQ(tk::read_file(s.path("log.wk1")), tk::read_file(wk1));

    const string in = tk::read_file(file);
    const tk::AwDump dump = tk::aw_dump(in);
    ASSERT_TRUE(dump.complete) << "the dump could not read the sample to its end marker";
    // Every cell becomes a Lotus cell, in the same place and order.
    const auto written = lotus_cells(tk::read_file(wk1));
    ASSERT_EQ(written.size(), dump.cells.size());
    // Every text formula is a string formula, its STRING record right after
    // it, or a label the log names.
    {
      const string out = tk::read_file(wk1);
      std::size_t strings = 0, after_formula = 0;
      unsigned prev = 0;
      for (std::size_t at = 0; at + 4 <= out.size();) {
        const unsigned op = static_cast<unsigned char>(out[at]) | static_cast<unsigned char>(out[at + 1]) << 8;
        const unsigned len = static_cast<unsigned char>(out[at + 2]) | static_cast<unsigned char>(out[at + 3]) << 8;
        if (op == 0x33) ++strings, after_formula += prev == 0x10;
        prev = op;
        at += 4 + len;
      }
      std::size_t texts = 0, labelled = 0;
      for (const AwCell& c : dump.cells) texts += c.kind == AwCell::Kind::TEXT_FORMULA;
      for (std::size_t at = 0; (at = logged.screen.find("\r\nText formula at column", at)) != string::npos; ++at)
        ++labelled;
      EXPECT_EQ(strings, after_formula);
      EXPECT_EQ(strings + labelled, texts);
      if (file.filename() == "MATH.QUIZ#1b807b") {
        EXPECT_GT(strings, 0u) << "its quiz formulas";
      }
    }
    for (std::size_t k = 0; k < written.size(); ++k)
      ASSERT_EQ(written[k], std::make_pair(dump.cells[k].row, dump.cells[k].col)) << tk::describe(dump.cells[k]);

    if (gnumeric) {
      const Grid g = gnumeric_cells(wk1, s);
      ASSERT_FALSE(g.empty()) << "Gnumeric could not open the Lotus output";
      for (const AwCell& c : dump.cells) expect_shown(g, c, "Gnumeric: ");
    }

    // Back through SHEETIN: labels and values again, bit for bit; a formula
    // may come back as a formula or, when it was kept as its value, a number.
    const string back = s.path("back.aws");
    const auto r2 = tk::run(kelvaro::sheetin::PROGRAM, {wk1, back, "/$1:1"});
    EXPECT_EQ(r2.exit_code, 0);
    EXPECT_EQ(tk::messages(r2), "");
    const tk::AwDump again = tk::aw_dump(tk::read_file(back));
    EXPECT_TRUE(again.complete);
    const std::vector<AwCell> expect = placed_back(dump.cells);
    for (std::size_t k = 0; k < std::min(expect.size(), again.cells.size()); ++k)
      if (!(again.cells[k].row == expect[k].row && again.cells[k].col == expect[k].col))
        ADD_FAILURE() << k << ": " << tk::describe(expect[k]) << " / " << tk::describe(again.cells[k]);
    ASSERT_EQ(again.cells.size(), expect.size());
    for (std::size_t k = 0; k < expect.size(); ++k) {
      AwCell got = again.cells[k];
      if (expect[k].kind == AwCell::Kind::FORMULA && got.kind == AwCell::Kind::CONSTANT) got.kind = AwCell::Kind::FORMULA;
      EXPECT_TRUE(got.row == expect[k].row && got.col == expect[k].col && same_cell(got, expect[k]))
          << tk::describe(expect[k]) << " came back as " << tk::describe(again.cells[k]);
    }
  }
  if (!gnumeric) GTEST_SKIP() << "ssconvert (Debian package gnumeric) absent: Gnumeric's reading not checked";
}

// ---- Formulas computed by Gnumeric -------------------------------------------------------

string W(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
string D(double v) {
  string s(8, '\0');
  std::memcpy(s.data(), &v, 8);
  return s;
}
string B(std::initializer_list<int> bytes) {
  string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}
string REF(int col, int row) { return B({0xFE, col & 0xFF}) + W(static_cast<unsigned>(row) & 0xFFFF); }
string NUM(double v) { return B({0xFD}) + D(v); }
string entry(const string& c) { return static_cast<char>(c.size()) + c; }

}  // namespace

namespace {

TEST(SheetSamples, SheetThatBothFormatsHoldComesBackCellForCell) {
  // Labels no wider than their columns, every kind of value cell, formulas.
  string h(300, '\0');
  for (int i = 4; i < 131; ++i) h[i] = 9;
  h[131] = 'C';
  h[138] = 2;
  h[139] = 6;
  const string row1 = entry(B({0x02}) + "Item") + entry(B({0x03}) + "Price") + B({0x81}) +
                      entry(B({0x04}) + "Mid");
  const string row2 = entry(B({0x27, '-'})) + entry(B({0xA2, 2}) + D(12.5)) + entry(B({0xE6, 0}) + D(0)) +
                      entry(B({0xA5, 1}) + D(0.25)) + entry(B({0xA3, 2}) + D(-3.75));
  const string row3 = B({0x81}) + entry(B({0x86, 0x80}) + D(9.25) + REF(0, -1) + B({0xF8}) + NUM(2) + B({0xF5}) + REF(2, -1)) +
                      entry(B({0x86, 0x80}) + D(12.25) + B({0xDC, 0xF9}) + REF(-1, -1) + B({0xFC}) + REF(2, -1) + B({0xF4}));
  const string in = h + W(row1.size() + 3) + W(1) + row1 + B({0xFF}) + W(row2.size() + 3) + W(2) + row2 + B({0xFF}) +
                    W(row3.size() + 3) + W(3) + row3 + B({0xFF}) + W(0xFFFF);
  tk::Scratch s;
  tk::write_file(s.path("a.aws"), in);
  ASSERT_EQ(tk::messages(tk::run(kelvaro::sheetout::PROGRAM, {s.path("a.aws"), s.path("a.wk1"), "/$1:1"})), "");
  ASSERT_EQ(tk::messages(tk::run(kelvaro::sheetin::PROGRAM, {s.path("a.wk1"), s.path("b.aws"), "/$1:1"})), "");
  const tk::AwDump before = tk::aw_dump(in), after = tk::aw_dump(tk::read_file(s.path("b.aws")));
  ASSERT_TRUE(before.complete && after.complete);
  ASSERT_EQ(after.cells.size(), before.cells.size());
  for (std::size_t k = 0; k < before.cells.size(); ++k) {
    EXPECT_EQ(after.cells[k].row, before.cells[k].row) << tk::describe(before.cells[k]);
    EXPECT_EQ(after.cells[k].col, before.cells[k].col) << tk::describe(before.cells[k]);
    EXPECT_TRUE(same_cell(after.cells[k], before.cells[k]))
        << tk::describe(before.cells[k]) << " came back as " << tk::describe(after.cells[k]);
  }
}

}  // namespace
