#include "synth/trackmake/singer.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "common/report.h"
#include "synth/trackmake/voice_response.h"

namespace trackmake {

namespace {

using Points = std::vector<Breakpoint>;

constexpr double kPi = 3.141592653589793;
// A derived track (a level, a bandwidth) is worked out at least this often
// where its inputs move fast, and linear in between ...
constexpr double kControlStep = 0.005;
// ... or where any input changes by more than this share of its value, plus
// the floor (a note glides by a sixth of a semitone, a formant of 2 kHz by
// 4 Hz, a level by 0.1 dB between two control points at most).
constexpr double kControlChange = 0.002, kControlFloor = 0.05;
// Points per glide width where a glided track curves.
constexpr int kGlidePoints = 8;
// Points of each fade.
constexpr int kFadePoints = 20;
// The decay, in dB, that a resonance needs after the air build's fade out
// ends before the last sample, as its excitation is faded, not its output.
constexpr double kRingDecay = 70.0;

double bandwidth_of(double radius, double srate) { return -std::log(radius) * srate / kPi; }

// The value of a track at t, found by bisection.
double value_at(const Points& p, double t) {
  if (t <= p.front().time) return p.front().value;
  if (t >= p.back().time) return p.back().value;
  const auto after = std::upper_bound(p.begin(), p.end(), t, [](double x, const Breakpoint& b) { return x < b.time; });
  const Breakpoint &a = *(after - 1), &b = *after;
  return a.value + (b.value - a.value) * ((t - a.time) / (b.time - a.time));
}

// The mean of the track around t weighted by a triangle of half width h:
// a glide whose pace changes smoothly, with no corner where it starts or
// ends. The track times the weight is quadratic between breakpoints, so
// Simpson's rule on each piece is exact.
double triangle_mean(const Points& p, double t, double h) {
  std::vector<double> cuts{t - h, t, t + h};
  auto b = std::upper_bound(p.begin(), p.end(), t - h, [](double x, const Breakpoint& q) { return x < q.time; });
  for (; b != p.end() && b->time < t + h; ++b) cuts.push_back(b->time);
  std::sort(cuts.begin(), cuts.end());
  auto weighted = [&](double x) { return (h - std::fabs(x - t)) * value_at(p, x); };
  double sum = 0;
  for (std::size_t i = 1; i < cuts.size(); ++i) {
    const double x0 = cuts[i - 1], x1 = cuts[i];
    sum += (x1 - x0) / 6 * (weighted(x0) + 4 * weighted((x0 + x1) / 2) + weighted(x1));
  }
  return sum / (h * h);
}


void sort_unique(std::vector<double>& times) {
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
}

// The times at which a track derived from `inputs` is worked out: every
// breakpoint of each, and no more than kControlStep apart where any moves.
std::vector<double> control_times(const std::vector<const Points*>& inputs, std::vector<double> extra = {}) {
  std::vector<double> times = std::move(extra);
  for (const Points* p : inputs)
    for (const Breakpoint& b : *p) times.push_back(b.time);
  sort_unique(times);
  std::vector<Interpolator> tracks;
  for (const Points* p : inputs) tracks.emplace_back(*p);
  std::vector<double> out;
  for (std::size_t i = 0; i < times.size(); ++i) {
    out.push_back(times[i]);
    if (i + 1 == times.size()) break;
    // As many pieces as the largest change needs, a slow glide few.
    double steps = 0;
    for (Interpolator& track : tracks) {
      const double from = track.at(times[i]), to = track.at(times[i + 1]);
      steps = std::max(steps, std::fabs(to - from) / (kControlChange * std::max(std::fabs(from), std::fabs(to)) + kControlFloor));
    }
    if (steps == 0) continue;
    const double gap = times[i + 1] - times[i];
    const int pieces = int(std::min(std::ceil(gap / kControlStep), std::ceil(steps)));
    for (int j = 1; j < pieces; ++j) out.push_back(times[i] + gap * j / pieces);
  }
  return out;
}

// The level in dB that the fades add at time t: linear in dB from the floor
// at the ends, 0 between the fades.
double fade(double t, double fade_out_end) {
  const double in = kFadeFloor * (1 - t / kFade);
  const double out = kFadeFloor * (1 - (fade_out_end - t) / kFade);
  return std::clamp(std::min(in, out), kFadeFloor, 0.0);
}

std::vector<double> fade_times(double fade_out_end) {
  std::vector<double> times;
  for (int j = 0; j <= kFadePoints; ++j) {
    times.push_back(kFade * j / kFadePoints);
    times.push_back(fade_out_end - kFade * j / kFadePoints);
  }
  return times;
}

Points sum(const Points& a, const Points& b, double scale_b) {
  std::vector<const Points*> both{&a, &b};
  std::vector<double> times;
  for (const Points* p : both)
    for (const Breakpoint& x : *p) times.push_back(x.time);
  sort_unique(times);
  Interpolator ra(a), rb(b);
  Points out;
  for (double t : times) out.push_back({t, ra.at(t) + scale_b * rb.at(t)});
  return out;
}

// A formant's bandwidth track in Hz, or its radius track where the score
// gives radii.
struct Formant {
  Points frequency;
  Points width;
  bool bandwidth;
};

bool same(const VoiceState& a, const VoiceState& b) {
  return a.note == b.note && a.closing == b.closing && a.frequency == b.frequency && a.radius == b.radius;
}

}  // namespace

bool bends(const std::vector<Breakpoint>& p, std::size_t i) {
  const double before = i == 0 ? 0 : (p[i].value - p[i - 1].value) / (p[i].time - p[i - 1].time);
  const double after = i + 1 == p.size() ? 0 : (p[i + 1].value - p[i].value) / (p[i + 1].time - p[i].time);
  return before != after;
}

double bandwidth_factor(double f0) { return std::max(1.0, 1.0 + 0.25 * (f0 - 132.0) / 88.0); }

Points glided(const Points& points, double width) {
  if (points.size() < 2) return points;
  const double h = width / 2;
  std::vector<double> times;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (!bends(points, i)) continue;
    for (int j = 0; j <= kGlidePoints; ++j) times.push_back(points[i].time - h + width * j / kGlidePoints);
  }
  sort_unique(times);
  Points out;
  for (double t : times) {
    // Where no bend lies within the window the mean is the track itself.
    const auto first = std::upper_bound(points.begin(), points.end(), t - h,
                                        [](double x, const Breakpoint& p) { return x < p.time; });
    const bool straight = first == points.end() || first->time >= t + h;
    out.push_back({t, straight ? value_at(points, t) : triangle_mean(points, t, h)});
  }
  if (out.empty()) out.push_back(points.front());
  return out;
}

namespace {

// A formant's tracks: the vowel's (or the default "ah"'s) bandwidths widen
// with the pitch; bandwidths and radii the score gives are kept.
// Speech bandwidths widened with the pitch.
Points sung_widths(const Points& speech, const Points& note) {
  Points widths;
  Interpolator w(speech), n(note);
  for (double t : control_times({&speech, &note})) widths.push_back({t, w.at(t) * bandwidth_factor(fundamental(n.at(t)))});
  return widths;
}

Formant formant(const Score& score, int k, const Points& note, double srate) {
  const std::size_t zf = std::size_t(synth::zf_index(k)), zr = std::size_t(synth::zr_index(k));
  Formant f;
  // The lyrics' formants keep their own edges: a murmur, a closure and a
  // burst begin and end sharply.
  f.frequency = score.lyrics ? breakpoints(score, zf, srate) : glided(breakpoints(score, zf, srate), kGlide);
  const Points& widths = score.bandwidths[std::size_t(k - 1)];
  f.bandwidth = !widths.empty() || score.tracks[zr].empty();
  if (!f.bandwidth) {
    f.width = glided(score.tracks[zr], kGlide);
  } else if (!widths.empty() && !score.vowels) {
    f.width = glided(widths, kGlide);
  } else {
    const Points speech = widths.empty()  ? Points{{0.0, synth::kControlTracks[zr].value}}
                          : score.lyrics ? widths
                                         : glided(widths, kGlide);
    f.width = sung_widths(speech, note);
  }
  return f;
}

// Where lyrics sing consonants between the vowels, the even level is
// reckoned from the vowels alone, so that a consonant keeps the loudness
// its own formants give it.
std::array<Formant, kFormants> heard_formants(const Score& score, const std::array<Formant, kFormants>& formants,
                                              const Points& note) {
  if (!score.lyrics) return formants;
  std::array<Formant, kFormants> heard;
  for (std::size_t k = 0; k < std::size_t(kFormants); ++k) {
    heard[k] = Formant{score.vowel_formants[k], sung_widths(score.vowel_bandwidths[k], note), true};
  }
  return heard;
}

// A bandwidth that moves would cost an exponential a sample: its radius,
// linear between control points, sounds the same.
TrackPlan radius_plan(const Formant& f, double srate) {
  if (!f.bandwidth || f.width.size() == 1) return TrackPlan{f.width, f.bandwidth};
  TrackPlan plan;
  for (const Breakpoint& b : f.width) plan.points.push_back({b.time, bandwidth_radius(b.value, srate)});
  return plan;
}

// Where the fade out reaches its floor. The air build fades its excitation,
// and the resonators ring on: its fade out ends early enough for the
// narrowest to decay by kRingDecay.
double fade_out_end(const std::array<Formant, kFormants>& formants, double end, double srate, Build build) {
  if (build == Build::kVoiced) return end;
  double narrowest = srate;
  for (const Formant& f : formants) {
    const double w = Interpolator(f.width).at(end);
    narrowest = std::min(narrowest, f.bandwidth ? w : bandwidth_of(w, srate));
  }
  // A resonance of bandwidth B decays by 20 log10(e) pi B dB a second.
  return std::max(kFade, end - kRingDecay / (20 * std::log10(std::exp(1.0)) * kPi * std::max(narrowest, 1.0)));
}

}  // namespace

SungPlan sung_plan(const Score& score, double srate, Build build) {
  SungPlan sung;
  ProjectPlan& plan = sung.tracks;
  auto given = [&](std::size_t track) { return glided(breakpoints(score, track, srate), kGlide); };

  const Points note = given(synth::kN);
  const Points closing = given(synth::kE);
  for (std::size_t t : {synth::kAM, synth::kZM, synth::kE, synth::kLF}) plan[t].points = given(t);
  std::array<Formant, kFormants> formants;
  for (int k = 1; k <= kFormants; ++k) {
    Formant& f = formants[std::size_t(k - 1)] = formant(score, k, note, srate);
    plan[std::size_t(synth::zf_index(k))].points = f.frequency;
    plan[std::size_t(synth::zr_index(k))] = radius_plan(f, srate);
  }
  const std::array<Formant, kFormants> heard = heard_formants(score, formants, note);
  const double end = score.length;
  const double fade_end = fade_out_end(formants, end, srate, build);

  // The level: the score's A track as given, or the level line above the
  // level that makes the steady voice kVoiceRms loud (with its breath in
  // the air build); the fades on top. The air build's breath noise stands
  // to the voice's rms as the breath line says, whatever the vowel, the
  // pitch, the level and the rate.
  const bool own_level = !score.tracks[synth::kA].empty();
  const bool breathing = build == Build::kAir && score.tracks[synth::kFM].empty();
  const Points level = own_level ? given(synth::kA)
                                 : glided(score.level.empty() ? Points{{0.0, 0.0}} : score.level, kGlide);
  const Points breath = glided(score.breath.empty() ? Points{{0.0, kDefaultBreath}} : score.breath, kGlide);
  // The lyrics' consonants lie below the even level by their own offsets.
  const Points offsets = score.level_offsets.empty() ? Points{{0.0, 0.0}} : score.level_offsets;
  std::vector<const Points*> inputs{&note, &closing, &level, &breath, &offsets};
  for (const Formant& f : heard) {
    inputs.push_back(&f.frequency);
    inputs.push_back(&f.width);
  }
  std::vector<Interpolator> readers;
  for (const Points* p : inputs) readers.emplace_back(*p);
  VoiceResponse voice(srate);
  std::optional<double> first_over;
  double most_over = 0;
  Points& a = plan[synth::kA].points;
  Points& noise = plan[synth::kFM].points;
  std::optional<VoiceState> last;
  VoiceSize size{};
  double noise_unit = 0;
  for (double t : control_times(inputs, fade_times(fade_end))) {
    VoiceState state;
    state.note = readers[0].at(t);
    state.closing = readers[1].at(t);
    for (std::size_t k = 0; k < std::size_t(kFormants); ++k) {
      state.frequency[k] = readers[5 + 2 * k].at(t);
      const double w = readers[6 + 2 * k].at(t);
      state.radius[k] = heard[k].bandwidth ? bandwidth_radius(w, srate) : w;
    }
    // A stretch that holds still has the state of its start at its end.
    if (!last || !same(*last, state)) {
      size = voice.size(state);
      noise_unit = breathing ? voice.noise_rms(state) : 0;
      last = state;
    }
    const double share = breathing ? readers[3].at(t) / 100 : 0;
    double db = readers[2].at(t);
    if (!own_level) db += kVoiceRms - 20 * std::log10(size.rms / 32767.0) - 10 * std::log10(1 + share * share);
    db += readers[4].at(t) + fade(t, fade_end);
    a.push_back({t, db});
    const double gain = std::pow(10.0, db / 20);
    if (breathing) noise.push_back({t, 100 * share * gain * size.rms / noise_unit});
    // Noise peaks at about three times its rms. Where even the bound of
    // the voice stays within full scale, its peak need not be found.
    const double noise_peak = 3 * share * size.rms;
    const bool may_wrap = (size.bound + noise_peak) * gain > 32767.0;
    const double over = may_wrap ? 20 * std::log10((voice.peak(state) + noise_peak) * gain / 32767.0) : 0;
    if (t >= 0 && t <= end && over > 0) {
      if (!first_over) first_over = t;
      most_over = std::max(most_over, over);
    }
  }
  if (first_over) {
    sung.wrap_warnings.push_back(report::format(
        "Warning: the score's level takes the voice up to %.1f dB beyond full scale, first at %.3f s: its samples wrap",
        most_over, *first_over));
  }

  const Points depth = given(synth::kFM);
  if (build == Build::kVoiced) {
    // The generator lowers the pitch by FM * v cents, v a raised cosine of
    // mean 1/2: half the depth above the note centres the vibrato on it.
    plan[synth::kFM].points = depth;
    plan[synth::kN].points = sum(note, depth, 1.0 / 200);
    return sung;
  }
  plan[synth::kN].points = note;
  if (!breathing) plan[synth::kFM].points = depth;
  return sung;
}

}  // namespace trackmake
