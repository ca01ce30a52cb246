/*
 * Starts tapverb::run through the shared wrapper, which also gets the out-of-memory status and
 * line.
 */
#include "common/program.h"
#include "taps/tapverb/tapverb.h"

int main(int argc, char** argv) {
  return program::main(argc, argv, tapverb::run, {tapverb::Status::kOutOfMemory, tapverb::kOutOfMemoryLine});
}
