// SHEETOUT: AppleWorks spreadsheet to Lotus 1-2-3 worksheet.
// Usage: sheetout IN OUT /$seg:off [/D[log]]
#include "sheet/sheetout.hpp"

int main(int argc, char** argv) { return kelvaro::fw::RUN_MAIN(kelvaro::sheetout::PROGRAM, argc, argv); }
