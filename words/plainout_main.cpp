// PLAINOUT: AppleWorks word processor to generic word-processor text.
// Usage: plainout IN OUT /$seg:off [/D[log]]
#include "words/plainout.hpp"

int main(int argc, char** argv) { return kelvaro::fw::RUN_MAIN(kelvaro::plainout::PROGRAM, argc, argv); }
