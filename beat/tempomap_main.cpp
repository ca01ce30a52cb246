/*
 * Runs tempomap::run through program::main, passing the status and line for exhausted memory.
 */
#include "beat/tempomap.h"
#include "common/program.h"

int main(int argc, char** argv) {
  return program::main(argc, argv, tempomap::run, {tempomap::Status::kOutOfMemory, tempomap::kOutOfMemoryLine});
}
