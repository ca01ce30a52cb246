/*
 * Hands `run` to program::main with the out-of-memory status and message.
 */
#include "beat/cuetime.h"
#include "common/program.h"

int main(int argc, char** argv) {
  return program::main(argc, argv, cuetime::run, {cuetime::Status::kOutOfMemory, cuetime::kOutOfMemoryLine});
}
