// One source for the three builds; LARYNTH_VARIANT picks the build.
#include "synth/driver.h"

int main(int argc, char** argv) { return synth::larynth_main(synth::LARYNTH_VARIANT, argc, argv); }
