#include "synth/trackmake/track_values.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

#include "common/report.h"
#include "synth/trackmake/singer.h"

namespace trackmake {

namespace {

constexpr double kPi = 3.141592653589793;

// The rms of a sung table vowel whose level is 0 dB, in full scale (the
// pulse peaking at 1): the reference of the consonants' noise under a
// level the score gives.
constexpr double kVowelRms = 0.22;
// The highest note of MIDI, G9.
constexpr double kHighestNote = 127;

// The largest value of a track between times `from` and `to`: it is linear
// between breakpoints, so the largest lies at a breakpoint or an end.
double peak(const std::vector<Breakpoint>& points, double from, double to) {
  Interpolator track(points);
  double most = std::max(track.at(from), track.at(to));
  for (const Breakpoint& p : points) {
    if (p.time > from && p.time < to) most = std::max(most, p.value);
  }
  return most;
}

}  // namespace

double bandwidth_radius(double bandwidth, double srate) { return std::exp(-kPi * bandwidth / srate); }

double default_level(double note, double srate) {
  return synth::kControlTracks[synth::kA].value + 20.0 * std::log10(srate / 44100.0) - 0.5 * (note - 57.0);
}

double default_value(std::size_t track, double srate) {
  const synth::ControlTrack& t = synth::kControlTracks[track];
  if (t.kind == synth::TrackKind::kLevel) return default_level(synth::kControlTracks[synth::kN].value, srate);
  if (t.kind == synth::TrackKind::kRadius) return bandwidth_radius(t.value, srate);
  return t.value;
}

std::vector<Breakpoint> breakpoints(const Score& score, std::size_t track, double srate) {
  if (!score.tracks[track].empty()) return score.tracks[track];
  if (synth::kControlTracks[track].kind == synth::TrackKind::kLevel) {
    std::vector<Breakpoint> level = breakpoints(score, synth::kN, srate);
    for (Breakpoint& p : level) {
      p.value = default_level(p.value, srate);
      if (score.vowels) p.value -= kVowelHeadroom;
    }
    return level;
  }
  return {Breakpoint{0.0, default_value(track, srate)}};
}

namespace {

// The sum of two tracks, each linear between its breakpoints: exact at the
// breakpoints of both.
std::vector<Breakpoint> sum(const std::vector<Breakpoint>& a, const std::vector<Breakpoint>& b) {
  std::vector<double> times;
  for (const Breakpoint& p : a) times.push_back(p.time);
  for (const Breakpoint& p : b) times.push_back(p.time);
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  Interpolator ia(a), ib(b);
  std::vector<Breakpoint> out;
  for (double t : times) out.push_back(Breakpoint{t, ia.at(t) + ib.at(t)});
  return out;
}

}  // namespace

ProjectPlan plan_project(const Score& score, double srate) {
  ProjectPlan plan;
  for (std::size_t track = 0; track < kTrackCount; ++track) {
    plan[track].points = breakpoints(score, track, srate);
  }
  if (!score.level_offsets.empty()) plan[synth::kA].points = sum(plan[synth::kA].points, score.level_offsets);
  for (int k = 1; k <= kFormants; ++k) {
    const auto& bandwidths = score.bandwidths[std::size_t(k - 1)];
    if (bandwidths.empty()) continue;
    plan[std::size_t(synth::zr_index(k))] = TrackPlan{bandwidths, true};
  }
  return plan;
}

double noise_gain(const std::array<double, 5>& frequency, const std::array<double, 5>& bandwidth, double srate) {
  // The mean of |H|^2 over the band, sampled at the middles of equal
  // steps: enough for resonances some tens of Hz wide.
  constexpr int kSteps = 2048;
  double sum = 0;
  for (int i = 0; i < kSteps; ++i) {
    const double w = kPi * (i + 0.5) / kSteps;
    const std::complex<double> z1 = std::polar(1.0, -w);  // z^-1
    std::complex<double> h = (1.0 + z1) / 2.0 * 8.0 * (-0.9 + 0.9025 * z1);
    for (std::size_t k = 0; k < 5; ++k) {
      const double r = bandwidth_radius(bandwidth[k], srate);
      const double p = 2 * r * std::cos(2 * kPi * frequency[k] / srate), q = r * r;
      h *= (1 - p + q) / (1.0 - p * z1 + q * z1 * z1);
    }
    sum += std::norm(h);
  }
  return std::sqrt(sum / kSteps);
}

// The rms of the sung vowel in dB of full scale, on the breakpoints of the
// level it follows: the singer's even level and its level line, or the
// level track the score gives or its plain default.
std::vector<Breakpoint> vowel_rms(const Score& score, double srate) {
  const bool singer = !score.literal && score.tracks[synth::kA].empty();
  std::vector<Breakpoint> level = singer ? score.level : breakpoints(score, synth::kA, srate);
  if (level.empty()) level.push_back(Breakpoint{0.0, 0.0});
  for (Breakpoint& p : level) p.value += singer ? kVoiceRms : 20 * std::log10(kVowelRms);
  return level;
}

ProjectPlan plan_noise(const Score& score, double srate) {
  const Score::ConsonantNoise& breath = *score.consonant_noise;
  ProjectPlan plan;
  for (std::size_t track = 0; track < kTrackCount; ++track) {
    plan[track].points = {Breakpoint{0.0, default_value(track, srate)}};
  }
  // The pitch is unheard; a note of its own keeps the jitter's draws of
  // the random source apart from those of a voice rendered by the air
  // build, so that the two noises do not sound as one.
  plan[synth::kN].points = {Breakpoint{0.0, 0.0}};
  plan[synth::kA].points = {Breakpoint{0.0, kSilentPulse}};
  plan[synth::kLF].points = {Breakpoint{0.0, 0.0}};
  std::array<std::vector<Breakpoint>, kFormants> formants = breath.formants;
  for (auto& formant : formants) {
    for (Breakpoint& p : formant) p.value = std::min(p.value, 0.45 * srate);
  }
  // The noise draws lie evenly between 0 and FM / 100, a spread of
  // 1 / sqrt(12) of that on the excitation's scale.
  const double spread = 1.0 / std::sqrt(12.0);
  const std::vector<Breakpoint> levels = vowel_rms(score, srate);
  Interpolator level(levels);
  std::vector<Interpolator> f, b;
  for (int k = 0; k < kFormants; ++k) {
    f.emplace_back(formants[std::size_t(k)]);
    b.emplace_back(breath.bandwidths[std::size_t(k)]);
  }
  std::vector<Breakpoint> noise = breath.noise;
  for (Breakpoint& p : noise) {
    if (p.value == 0) continue;
    std::array<double, 5> fk{}, bk{};
    for (std::size_t k = 0; k < 5; ++k) {
      fk[k] = f[k].at(p.time);
      bk[k] = b[k].at(p.time);
    }
    const double vowel = std::pow(10.0, level.at(p.time) / 20);
    p.value = 100.0 * p.value * vowel / (spread * noise_gain(fk, bk, srate));
  }
  plan[synth::kFM].points = std::move(noise);
  for (int k = 1; k <= kFormants; ++k) {
    plan[std::size_t(synth::zf_index(k))].points = std::move(formants[std::size_t(k - 1)]);
    plan[std::size_t(synth::zr_index(k))] = TrackPlan{breath.bandwidths[std::size_t(k - 1)], true};
  }
  return plan;
}

std::optional<std::int64_t> sample_count(double length, double srate) {
  const double n = std::round(length * srate);
  if (!(n <= double(kMaxSamples))) return std::nullopt;
  return std::int64_t(n);
}

std::vector<std::string> warnings(const ProjectPlan& plan, double length, double srate) {
  // The modulator scales a formant between 1 and ZM times its frequency.
  const double lift = std::max(1.0, peak(plan[synth::kZM].points, 0.0, length));
  std::vector<std::string> lines;
  // A pitch in hertz where a note number belongs sings far above any voice,
  // or nothing at all where its fundamental passes half the rate. The
  // vibrato's centring lifts a note by a fraction, which is no such mistake.
  const double highest = peak(plan[synth::kN].points, 0.0, length);
  if (highest >= kHighestNote + 0.5) {
    lines.push_back(report::format(
        "Warning: the pitch track N reaches note %.0f, above note %g (G9, 12544 Hz): N takes note numbers (69 "
        "is A4, 440 Hz) or note names such as A4, not hertz",
        highest, kHighestNote));
  }
  for (int k = 1; k <= kFormants; ++k) {
    const double most = peak(plan[std::size_t(synth::zf_index(k))].points, 0.0, length) * lift;
    if (most >= srate / 2) {
      lines.push_back(report::format(
          "Warning: formant %d reaches %.10g Hz, at or above half the sample rate (%.10g Hz), "
          "and folds back",
          k, most, srate / 2));
    }
  }
  const double half_rate_note = 69 + 12 * std::log2(srate / 2 / 440);
  if (highest < kHighestNote + 0.5 && highest >= half_rate_note) {
    lines.push_back(report::format(
        "Warning: note %.10g reaches half the sample rate (%.10g Hz, note %.4g) or more, and folds back", highest,
        srate / 2, half_rate_note));
  }
  return lines;
}

double Interpolator::at(double t) {
  const std::size_t last = points_.size() - 1;
  if (t <= points_.front().time) return points_.front().value;
  if (t >= points_.back().time) return points_.back().value;
  while (segment_ > 0 && t < points_[segment_].time) --segment_;
  while (segment_ + 1 < last && t >= points_[segment_ + 1].time) ++segment_;
  const Breakpoint& a = points_[segment_];
  const Breakpoint& b = points_[segment_ + 1];
  const double f = (t - a.time) / (b.time - a.time);
  return a.value + (b.value - a.value) * f;
}

Interpolator::Piece Interpolator::piece(double t) const {
  if (t <= points_.front().time) return Piece{points_.front().time, true, true, {}, {}};
  if (t >= points_.back().time) {
    return Piece{std::numeric_limits<double>::infinity(), false, true, {}, {}};
  }
  // Within a flat segment every sample gives a.value + 0 * f, the same bits.
  const Breakpoint& a = points_[segment_];
  const Breakpoint& b = points_[segment_ + 1];
  return Piece{b.time, false, a.value == b.value, a, b};
}

namespace {

// The first sample in [from, to) whose time k / srate lies past the piece,
// or `to`: found with the same division as every sample's time.
std::int64_t end_of(const Interpolator::Piece& piece, double srate, std::int64_t from,
                    std::int64_t to) {
  auto within = [&](std::int64_t k) {
    const double t = double(k) / srate;
    return piece.inclusive ? t <= piece.until : t < piece.until;
  };
  while (from < to) {
    const std::int64_t mid = from + (to - from) / 2;
    if (within(mid)) {
      from = mid + 1;
    } else {
      to = mid;
    }
  }
  return from;
}

// Samples first .. first + count - 1 of `track`, each value turned into a
// float by `convert`. A stretch that holds still costs one value; one on a
// moving segment runs the interpolation's formula, in its order, without
// looking for the segment at every sample.
template <typename Convert>
void fill_runs(Interpolator& track, double srate, std::int64_t first, float* out, std::size_t count,
               Convert convert) {
  const std::int64_t last = first + std::int64_t(count);
  for (std::int64_t k = first; k < last;) {
    const double t = double(k) / srate;
    const float v = convert(track.at(t));
    const Interpolator::Piece piece = track.piece(t);
    const std::int64_t end = end_of(piece, srate, k + 1, last);
    if (piece.still) {
      std::fill(out + (k - first), out + (end - first), v);
    } else {
      out[k - first] = v;
      const Breakpoint a = piece.a, b = piece.b;
      for (std::int64_t j = k + 1; j < end; ++j) {
        const double tj = double(j) / srate;
        const double f = (tj - a.time) / (b.time - a.time);
        out[j - first] = convert(a.value + (b.value - a.value) * f);
      }
    }
    k = end;
  }
}

}  // namespace

void fill_block(Interpolator& track, double srate, std::int64_t first, float* out,
                std::size_t count) {
  fill_runs(track, srate, first, out, count, [](double v) { return float(v); });
}

TrackValues::TrackValues(const TrackPlan& plan, double srate)
    : plan_(plan), srate_(srate), track_(plan.points) {}

void TrackValues::fill(std::int64_t first, float* out, std::size_t count) {
  if (!plan_.bandwidth) {
    fill_block(track_, srate_, first, out, count);
    return;
  }
  fill_runs(track_, srate_, first, out, count, [this](double b) {
    // Vowels of one voice share their bandwidths: one exp per change.
    if (!have_last_ || b != last_bandwidth_) {
      last_bandwidth_ = b;
      last_radius_ = float(bandwidth_radius(b, srate_));
      have_last_ = true;
    }
    return last_radius_;
  });
}

}  // namespace trackmake
