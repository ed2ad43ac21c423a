// BASEODS: AppleWorks data base to OpenDocument spreadsheet.
// Usage: baseods IN OUT /$seg:off [/D[log]]
#include "office/baseods.hpp"

int main(int argc, char** argv) { return kelvaro::fw::RUN_MAIN(kelvaro::baseods::PROGRAM, argc, argv); }
