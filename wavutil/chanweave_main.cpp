/*
 * Hands the command line to chanweave::run through program::main, with the out-of-memory status
 * and line.
 */
#include "common/program.h"
#include "wavutil/chanweave.h"

int main(int argc, char** argv) {
  return program::main(argc, argv, chanweave::run,
                       {chanweave::Status::kNoMemory, "Not enough memory for the sample buffers"});
}
