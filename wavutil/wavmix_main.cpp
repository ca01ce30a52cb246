/*
 * Passes wavmix::run and an out-of-memory status with its message to program::main, whose result
 * becomes the exit code.
 */
#include "common/program.h"
#include "wavutil/wavmix.h"

int main(int argc, char** argv) {
  return program::main(argc, argv, wavmix::run, {wavmix::Status::kNoMemory, "Not enough memory for the sample blocks"});
}
