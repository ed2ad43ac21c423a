/*
 * Hands PROGRAM and the arguments to RUN_MAIN, whose result becomes the exit status.
 */
#include "sheet/sheetin.hpp"

int main(int argc, char** argv) { return kelvaro::fw::RUN_MAIN(kelvaro::sheetin::PROGRAM, argc, argv); }
