/*
 * Hands trackmake::run to program::main, with the refusal for exhausted memory.
 */
#include "common/program.h"
#include "synth/trackmake/trackmake.h"

int main(int argc, char** argv) {
  return program::main(argc, argv, trackmake::run, trackmake::kOutOfMemoryRefusal);
}
