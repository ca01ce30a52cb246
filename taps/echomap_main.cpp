/*
 * Runs echomap::run through program::main, supplying the out-of-memory status and message.
 */
#include "common/program.h"
#include "taps/echomap.h"

int main(int argc, char** argv) {
  return program::main(argc, argv, echomap::run, {echomap::Status::kOutOfMemory, echomap::kOutOfMemoryLine});
}
