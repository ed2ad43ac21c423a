// BASEOUT: AppleWorks data base to dBase III.
// Usage: baseout IN OUT /$seg:off [/D[log]]
#include "base/baseout.hpp"

int main(int argc, char** argv) { return kelvaro::fw::RUN_MAIN(kelvaro::baseout::PROGRAM, argc, argv); }
