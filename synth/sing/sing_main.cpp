/*
 * Hands sing::run to the shared program entry, with its out-of-memory refusal.
 */
#include "common/program.h"
#include "synth/sing/sing.h"

int main(int argc, char** argv) { return program::main(argc, argv, sing::run, sing::kOutOfMemoryRefusal); }
