// CALCIN and CALCDB: a spreadsheet of today to AppleWorks spreadsheet or data
// base.
//
//   calcin INPUT OUTPUT /$SSSS:OOOO [/D[LOG]]
//   calcdb INPUT OUTPUT /$SSSS:OOOO [/D[LOG]]
//
// The whole input is read into memory and handed to its reader (libwps, or
// our XLSX and ODS readers), which gathers the first sheet; only then is the
// output written. Values, labels, number formats and column widths carry
// over; each formula AppleWorks can hold is translated, any other keeps the
// value the source last computed for it. In the data base the first row
// names the categories, each later row is a record, and dates become
// AppleWorks dates.
#include "office/into/calcin.hpp"

#include "office/into/input.hpp"
#include "office/into/sheet_model.hpp"

namespace kelvaro::office {
namespace {

struct Storage {
  unsigned records;
};
Storage S;

void reset() { fw::clear_storage(S); }

const char* source_name(SheetSource s) {
  switch (s) {
    case SheetSource::LIBWPS: return "Lotus, Quattro Pro or Works (libwps)";
    case SheetSource::XLSX: return "Excel XLSX";
    case SheetSource::ODS: return "OpenDocument spreadsheet";
    default: return "unknown";
  }
}

Sheet read_input() {
  const std::vector<std::uint8_t> bytes = read_whole_input();
  if (bytes.empty()) fw::FATAL("The input is empty.");
  Sheet s;
  const SheetOutcome o = read_sheet(bytes, s);
  if (o.source == SheetSource::NONE) fw::FATAL("No reader takes this file: it is not a spreadsheet this program converts.");
  if (o.left_out)
    fw::FATAL(std::string("This build leaves out the reader of ") + source_name(o.source) +
              " files: convert it with kelvaro convert.");
  if (!o.ok) fw::FATAL(std::string("The spreadsheet cannot be read: ") + o.reason);
  fw::log_fmt("#C  Read as #S: #L cells.", source_name(o.source), static_cast<long>(s.cells.size()));
  return s;
}

void convert_sheet() {
  const Sheet s = read_input();
  bool dropped[SHEET_DROP_KINDS] = {};
  write_asp(s, dropped);
  log_sheet_drops(dropped);
}

void convert_base() {
  const Sheet s = read_input();
  if (s.cells.empty()) fw::FATAL("The sheet is empty: a data base needs at least one category.");
  bool dropped[SHEET_DROP_KINDS] = {};
  S.records = write_adb(s, dropped);
  log_sheet_drops(dropped);
}

void closing_sheet() { fw::WRITE_CLOSING(); }
void closing_base() { fw::WRITE_CLOSING(S.records); }

}  // namespace
}  // namespace kelvaro::office

namespace kelvaro::calcin {
const fw::Program PROGRAM{fw::ProgramId::CALCIN, office::reset, office::convert_sheet, office::closing_sheet};
}
namespace kelvaro::calcdb {
const fw::Program PROGRAM{fw::ProgramId::CALCDB, office::reset, office::convert_base, office::closing_base};
}
