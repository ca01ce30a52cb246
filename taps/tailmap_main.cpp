/*
 * Runs tailmap through program::main, handing over its out-of-memory status and message.
 */
#include "common/program.h"
#include "taps/tailmap.h"

int main(int argc, char** argv) {
  return program::main(argc, argv, tailmap::run, {tailmap::Status::kOutOfMemory, tailmap::kOutOfMemoryLine});
}
