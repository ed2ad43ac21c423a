// SHEETODS: AppleWorks spreadsheet to OpenDocument spreadsheet.
// Usage: sheetods IN OUT /$seg:off [/D[log]]
#include "office/sheetods.hpp"

int main(int argc, char** argv) { return kelvaro::fw::RUN_MAIN(kelvaro::sheetods::PROGRAM, argc, argv); }
