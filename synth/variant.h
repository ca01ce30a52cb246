#pragma once
// What tells the three builds of the generator apart.

#include <string_view>

namespace synth {

struct Variant {
  double jitter;  // J: the largest jitter delay as a fraction of a period
  bool air;       // noise excitation from the "FM" track, no pitch modulation
  std::string_view banner;
  std::string_view usage;
  std::string_view name;  // as the warnings and --version name the program
};

inline constexpr Variant kLarynth{0.01, false, "larynth - Voice tone generator 2.0\n\n",
                                  "Use: larynth <projecttag> [leveladj] [samplerate]\n", "larynth"};
inline constexpr Variant kLarynthFine{0.005, false, kLarynth.banner, kLarynth.usage, "larynth_fine"};
inline constexpr Variant kLarynthAir{0.01, true, "larynth_air - Modified voice tone generator 2.0\n\n",
                                     "Use: larynth_air <projecttag> [leveladj] [samplerate]\n", "larynth_air"};

}  // namespace synth
