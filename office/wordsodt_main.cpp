// WORDSODT: AppleWorks word processor to OpenDocument text.
// Usage: wordsodt IN OUT /$seg:off [/D[log]]
#include "office/wordsodt.hpp"

int main(int argc, char** argv) { return kelvaro::fw::RUN_MAIN(kelvaro::wordsodt::PROGRAM, argc, argv); }
