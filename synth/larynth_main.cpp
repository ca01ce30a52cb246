// One source for the three builds; LARYNTH_VARIANT picks the build.
#include "common/program.h"
#include "synth/larynth.h"

int synth::run(int argc, const char* const* argv) { return larynth_main(LARYNTH_VARIANT, argc, argv); }

int main(int argc, char** argv) {
  return program::main(argc, argv, synth::run, {synth::Status::kOutOfMemory, synth::kOutOfMemoryLine});
}
