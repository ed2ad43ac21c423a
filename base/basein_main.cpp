// BASEIN: dBase III to AppleWorks data base.
// Usage: basein IN OUT /$seg:off [/D[log]]
#include "base/basein.hpp"

int main(int argc, char** argv) { return kelvaro::fw::RUN_MAIN(kelvaro::basein::PROGRAM, argc, argv); }
