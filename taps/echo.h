#pragma once
// Early reflections of one source in the fixed room: the direct sound, four
// wall images and four corner points (the primary taps 0 to 8), each with a
// later, weaker copy for the far ear (taps 9 to 17).

#include <array>
#include <optional>
#include <string>

namespace taps {

constexpr int kPrimaryTaps = 9;
constexpr int kEchoTaps = 2 * kPrimaryTaps;

// 44100 Hz over a speed of sound of 340 m/s.
constexpr double kSamplesPerMetre = 129.7058823529412;

// Tap distance r and angle phi for the lateral wall y = w.
void imglat(double d, double theta, double w, double& r, double& phi);

// Tap distance r and angle phi for the parallel wall x = w.
void imgpa(double d, double theta, double w, double& r, double& phi);

// The four parallel arrays of the taps, indexed by tap number; `angle` is
// meaningful for the primary taps only.
struct TapTable {
  std::array<double, kEchoTaps> delay{};
  std::array<double, kEchoTaps> angle{};
  std::array<double, kEchoTaps> level{};
  std::array<double, kEchoTaps> gain{};
};

// All 18 taps for distance d (m), direction theta (rad) and a level change
// a_db for the direct sound, with the gains scaled so the loudest is 32767.
TapTable echo_taps(double d, double theta, double a_db);

// "L" for a primary tap at angle zero or above, "R" below; the far-ear copy
// takes the other letter.
char letter(const TapTable& t, int tap);

// The first tap whose angle, delay or gain is not a finite number, or whose
// delay is not above 0: such a list is of no use to any renderer.
std::optional<int> first_unusable_tap(const TapTable& t);

// The whole list: taps 0 to 17 in index order, then the end line.
std::string echo_list(const TapTable& t);

}  // namespace taps
