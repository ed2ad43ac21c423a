// WORDSOUT: AppleWorks word processor to WordPerfect document.
// Usage: wordsout IN OUT /$seg:off [/D[log]]
#include "words/wordsout.hpp"

int main(int argc, char** argv) { return kelvaro::fw::RUN_MAIN(kelvaro::wordsout::PROGRAM, argc, argv); }
