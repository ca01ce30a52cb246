/*
 * Passes the command line to tapverb::run and exits with its result.
 */
#include "taps/tapverb/tapverb.h"

int main(int argc, char** argv) { return tapverb::run(argc, argv); }
