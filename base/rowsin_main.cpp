// ROWSIN: delimited text to AppleWorks data base.
// Usage: rowsin IN OUT /$seg:off [/D[log]]
#include "base/rowsin.hpp"

int main(int argc, char** argv) { return kelvaro::fw::RUN_MAIN(kelvaro::rowsin::PROGRAM, argc, argv); }
