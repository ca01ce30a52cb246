/*
 * Hands the command line to stackmix::run through program::main, with the out-of-memory status and
 * line.
 */
#include "common/program.h"
#include "wavutil/stackmix.h"

int main(int argc, char** argv) {
  return program::main(argc, argv, stackmix::run,
                       {stackmix::Status::kNoMemory, "Not enough memory for the sound and the mix"});
}
