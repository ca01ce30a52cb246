#include "taps/echo.h"

#include <cmath>

#include "common/numbers.h"
#include "taps/tap_list.h"

namespace taps {

namespace {

constexpr double kNearVertical = 1e-6;
constexpr double kRightAngle = 1.5707963267948966;
constexpr double kFarEarOffset = 40.0;
constexpr double kFullScale = 32767.0;

// With the source almost straight to the side the slope of the image
// direction is not formed. 2w - d is the signed position of the mirror
// image along the wall's normal; its distance is the absolute value, which
// keeps the delay positive for the wall at -10 m and for d beyond 2w.
bool near_vertical(double d, double theta, double w, double& r, double& phi) {
  if (!(std::fabs(std::cos(theta)) < kNearVertical)) return false;
  phi = theta >= 0 ? kRightAngle : -kRightAngle;
  r = std::fabs(2 * w - d);
  return true;
}

// The distance between the source and the point (0, w), the same for both
// kinds of wall.
double wall_distance(double d, double theta, double w) {
  return std::sqrt(d * d - 2 * w * d * std::sin(theta) + w * w);
}

void set_primary(TapTable& t, int tap, double r, double phi) {
  t.delay[tap] = r * kSamplesPerMetre;
  t.angle[tap] = phi;
  t.level[tap] = 0.0;
}

}  // namespace

void imglat(double d, double theta, double w, double& r, double& phi) {
  if (near_vertical(d, theta, w, r, phi)) return;
  phi = std::atan((2 * w - d * std::sin(theta)) / (d * std::cos(theta)));
  r = wall_distance(d, theta, w);
}

void imgpa(double d, double theta, double w, double& r, double& phi) {
  if (near_vertical(d, theta, w, r, phi)) return;
  phi = std::atan((d * std::sin(theta)) / (2 * w - d * std::cos(theta)));
  r = wall_distance(d, theta, w);
}

TapTable echo_taps(double d, double theta, double a_db) {
  TapTable t;
  double r = 0, phi = 0;
  set_primary(t, 0, d, theta);
  imglat(d, theta, 10.0, r, phi);
  set_primary(t, 1, r, phi);
  imglat(d, theta, -10.0, r, phi);
  set_primary(t, 2, r, phi);
  imgpa(d, theta, 15.0, r, phi);
  set_primary(t, 3, r, phi);
  set_primary(t, 4, std::sqrt(325.0), std::atan(0.6666666666666666));
  set_primary(t, 5, std::sqrt(325.0), std::atan(-0.6666666666666666));
  imgpa(d, theta, 25.0, r, phi);
  set_primary(t, 6, r, phi);
  set_primary(t, 7, std::sqrt(725.0), std::atan(0.4));
  set_primary(t, 8, std::sqrt(725.0), std::atan(-0.4));

  for (int j = 0; j < kPrimaryTaps; ++j) {
    const int far = kPrimaryTaps + j;
    t.delay[far] = t.delay[j] + std::fabs(kFarEarOffset * std::sin(t.angle[j]));
    t.level[far] = (t.delay[far] - t.delay[j]) * -20.0 / 40.0;
  }

  const double direct = num::db_gain(a_db);
  double m = 0;
  for (int i = 0; i < kEchoTaps; ++i) {
    t.gain[i] = num::db_gain(t.level[i]) / (t.delay[i] * t.delay[i]);
    if (i == 0 || i == kPrimaryTaps) t.gain[i] = t.gain[i] * direct;
    if (t.gain[i] > m) m = t.gain[i];
  }
  for (double& g : t.gain) g = g * kFullScale / m;
  return t;
}

char letter(const TapTable& t, int tap) {
  const bool far = tap >= kPrimaryTaps;
  const bool left = t.angle[far ? tap - kPrimaryTaps : tap] >= 0;
  return left != far ? 'L' : 'R';
}

std::optional<int> first_unusable_tap(const TapTable& t) {
  for (int i = 0; i < kEchoTaps; ++i) {
    // An angle of 0/0 (a mirror image on the listener) spoils the far-ear
    // copy too; naming the primary tap points at the cause.
    if (i < kPrimaryTaps && !std::isfinite(t.angle[i])) return i;
    if (!std::isfinite(t.delay[i]) || !(t.delay[i] > 0) || !std::isfinite(t.gain[i])) return i;
  }
  return std::nullopt;
}

std::string echo_list(const TapTable& t) {
  std::string out;
  for (int i = 0; i < kEchoTaps; ++i) append_echo_line(out, letter(t, i), t.delay[i], t.gain[i]);
  out.append(kEndLine);
  return out;
}

}  // namespace taps
