// A plain dump of an AppleWorks spreadsheet's cells, read straight from the
// file bytes with nothing of the converters: what the sheet shows, cell by
// cell, for the tests to hold converted files against.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvaro::testkit {

struct AwCell {
  enum class Kind { LABEL, REPEAT, CONSTANT, BLANK, FORMULA, TEXT_FORMULA };
  unsigned row = 0;  // 1-based
  unsigned col = 0;  // 1-based
  Kind kind = Kind::LABEL;
  std::string text;  // labels, the fill character, a text formula's last result
  double value = 0;  // constants, a formula's last result
  std::string bytes;  // the cell as stored
};

struct AwDump {
  std::vector<AwCell> cells;
  bool complete = false;  // the end marker was reached without damage
};

// Reads every cell; stops at the first byte that does not fit the layout.
AwDump aw_dump(std::string_view file);

// One line per cell, for messages.
std::string describe(const AwCell& c);

}  // namespace kelvaro::testkit
