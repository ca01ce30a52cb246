/*
 * Runs stampconv::run through program::main, passing the status and line for exhausted memory.
 */
#include "beat/stampconv.h"
#include "common/program.h"

int main(int argc, char** argv) {
  return program::main(argc, argv, stampconv::run, {stampconv::Status::kOutOfMemory, stampconv::kOutOfMemoryLine});
}
