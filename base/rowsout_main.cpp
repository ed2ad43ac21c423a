// ROWSOUT: AppleWorks data base to delimited text.
// Usage: rowsout IN OUT /$seg:off [/D[log]]
#include "base/rowsout.hpp"

int main(int argc, char** argv) { return kelvaro::fw::RUN_MAIN(kelvaro::rowsout::PROGRAM, argc, argv); }
