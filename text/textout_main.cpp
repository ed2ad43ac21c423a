/*
 * Hands the command line to the framework, whose result becomes the exit status.
 */
#include "text/textout.hpp"

int main(int argc, char** argv) { return kelvaro::fw::RUN_MAIN(kelvaro::textout::PROGRAM, argc, argv); }
