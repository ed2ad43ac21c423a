// The spreadsheet side of CALCIN and CALCDB: one sheet as its readers (our
// XLSX and ODS readers, libwps for Lotus, Quattro Pro and Works) find it,
// and the AppleWorks files made of it. AppleWorks holds one sheet of 999
// rows and 127 columns: the rest is dropped and logged.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kelvaro::office {

enum class NumFormat : std::uint8_t { GENERAL, FIXED, CURRENCY, COMMA, PERCENT };

// One token of a formula, whatever its source's spelling.
struct FToken {
  enum class Kind : std::uint8_t { NUMBER, REF, RANGE, FUNCTION, OP, OPEN, CLOSE, SEP, TEXT, UNKNOWN };
  Kind kind = Kind::UNKNOWN;
  double number = 0;
  int col = 0, row = 0, col2 = 0, row2 = 0;  // 0-based, absolute in the sheet
  std::string text;                          // function name (upper case), operator
};

inline FToken unknown_token() {
  FToken t;
  t.kind = FToken::Kind::UNKNOWN;
  return t;
}

struct SheetCell {
  enum class Kind : std::uint8_t { NUMBER, TEXT, DATE, TIME };
  Kind kind = Kind::NUMBER;
  int col = 0, row = 0;  // 0-based
  double value = 0;
  bool has_value = true;
  std::string text;  // a label's text, or the text a formula last gave (UTF-8)
  int year = 0, month = 0, day = 0;  // a date
  int hour = 0, minute = 0;          // a time of day
  NumFormat format = NumFormat::GENERAL;
  std::uint8_t decimals = 0;
  std::uint8_t align = 0;  // 0 default, else the AppleWorks alignment code
  bool has_formula = false;
  bool formula_text = false;  // the formula's result is text
  std::vector<FToken> formula;
};

struct Sheet {
  std::vector<SheetCell> cells;
  std::vector<double> widths;  // characters, by column
  bool more_sheets = false;
};

enum class SheetDrop : std::uint8_t { SHEETS, OUTSIDE, FORMULAS, LONG_LABELS, CHARACTERS };
inline constexpr std::size_t SHEET_DROP_KINDS = 5;

// Formulas in the spellings of XLSX ("SUM(A1:B2)") and of ODF
// ("of:=SUM([.A1:.B2])"); a reference to another sheet is UNKNOWN.
std::vector<FToken> tokens_of(const std::string& formula);

// The AppleWorks tokens of a formula in the cell at (col, row), at most
// `limit` bytes; false when AppleWorks cannot hold it. With `strings`, for
// an AppleWorks 3.0 sheet, string constants are held too.
bool translate(const std::vector<FToken>& f, int col, int row, std::size_t limit, std::vector<std::uint8_t>& out,
               bool strings = false);

// The sheet as an AppleWorks spreadsheet / data base, written to the run's
// output; `dropped` gathers what did not fit.
void write_asp(const Sheet& s, bool (&dropped)[SHEET_DROP_KINDS]);
// Returns the records written.
unsigned write_adb(const Sheet& s, bool (&dropped)[SHEET_DROP_KINDS]);
void log_sheet_drops(const bool (&dropped)[SHEET_DROP_KINDS]);

// Readers. `why` says why not.
enum class SheetSource : std::uint8_t { LIBWPS, XLSX, ODS, NONE };
struct SheetOutcome {
  bool ok = false;
  bool left_out = false;  // its library is not in this build (the page's)
  SheetSource source = SheetSource::NONE;
  std::string reason;
};
SheetOutcome read_sheet(std::span<const std::uint8_t> bytes, Sheet& s);

class Zip;
bool read_xlsx(const Zip& z, Sheet& s, std::string& why);
bool read_ods(const Zip& z, Sheet& s, std::string& why);

// One character string of UTF-8 in plain ASCII; `folded` says a character
// lost its form.
std::string ascii_of(const std::string& utf8, bool& folded);

}  // namespace kelvaro::office
