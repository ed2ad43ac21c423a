/*
 * Hands the conversion and the command line to the framework's runner and returns its result.
 */
#include "text/textin.hpp"

int main(int argc, char** argv) { return kelvaro::fw::RUN_MAIN(kelvaro::textin::PROGRAM, argc, argv); }
