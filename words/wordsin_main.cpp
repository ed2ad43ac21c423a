/*
 * Runs the converter through the shared framework, whose result becomes the exit status.
 */
#include "words/wordsin.hpp"

int main(int argc, char** argv) { return kelvaro::fw::RUN_MAIN(kelvaro::wordsin::PROGRAM, argc, argv); }
