#include "synth/trackmake/consonants.h"

#include <algorithm>
#include <cmath>

namespace trackmake {

namespace {

// The level of a voice that is silent (a closure, a voiceless consonant),
// dB against the vowel: far below hearing, yet a finite ramp.
constexpr double kSilent = -60.0;
// The edges of a murmur or a frication: short, so the change is heard as a
// step.
constexpr double kEdge = 0.02;
// A burst: the noise's rise, its hold and its fall, s.
constexpr double kBurstRise = 0.001, kBurstHold = 0.008, kBurstFall = 0.004;
// A stop at the end of a syllable is released with a short breath, s.
constexpr double kCodaRelease = 0.03;
// The consonants around one vowel take at most this part of its note.
constexpr double kConsonantShare = 0.6;
// A stop's F2 starts from this part of the way from the vowel to the locus.
constexpr double kLocusShare = 0.5;
// How long the noise's resonances take to move from one consonant's shape
// to the next one's, with the noise off.
constexpr double kShapeSweep = 0.004;
// The glide into a vowel that no consonant opens.
constexpr double kVowelGlide = 0.04;

// Breakpoints of several tracks that change together, kept strictly rising.
template <std::size_t N>
class Lane {
 public:
  explicit Lane(std::array<std::vector<Breakpoint>*, N> tracks) : tracks_(tracks) {}
  void set(double time, const std::array<double, N>& values) {
    std::vector<Breakpoint>& first = *tracks_[0];
    // A breakpoint at or before the last one moves just past it: two
    // consonants that meet give one step, not a refusal.
    if (!first.empty() && !(time > first.back().time)) time = first.back().time + 1e-5;
    for (std::size_t k = 0; k < N; ++k) tracks_[k]->push_back(Breakpoint{time, values[k]});
  }
  // The time of the last breakpoint, or -infinity before the first.
  double last() const { return tracks_[0]->empty() ? -HUGE_VAL : tracks_[0]->back().time; }

 private:
  std::array<std::vector<Breakpoint>*, N> tracks_;
};

using Shape = std::array<double, 10>;  // five frequencies, then five bandwidths

Shape shape_of(const Formants& f) {
  Shape s{};
  for (std::size_t k = 0; k < 5; ++k) {
    s[k] = f.frequency[k];
    s[5 + k] = f.bandwidth[k];
  }
  return s;
}

// Breath through the vowel's tract, as aspiration sounds: its resonances
// wider than the voiced vowel's.
Shape aspirated(const Formants& vowel) {
  Shape s = shape_of(vowel);
  for (std::size_t k = 0; k < 5; ++k) s[5 + k] = std::max(s[5 + k] * 2.0, 150.0);
  return s;
}

bool is_stop(const Phoneme& p) { return p.kind == PhonemeClass::kStop; }

// How long a consonant lasts where it opens a syllable, or closes one.
double onset_duration(const Phoneme& p) { return p.duration + (is_stop(p) ? p.release : 0.0); }
double coda_duration(const Phoneme& p) { return p.duration + (is_stop(p) ? kCodaRelease : 0.0); }

double total(const std::vector<Phoneme>& ps, double (*duration)(const Phoneme&)) {
  double sum = 0;
  for (const Phoneme& p : ps) sum += duration(p);
  return sum;
}

class Builder {
 public:
  Builder(LyricTracks& out, VoiceType voice)
      : voice_(voice),
        tract_({&out.formants[0], &out.formants[1], &out.formants[2], &out.formants[3], &out.formants[4],
                &out.bandwidths[0], &out.bandwidths[1], &out.bandwidths[2], &out.bandwidths[3], &out.bandwidths[4]}),
        level_({&out.level}),
        noise_({&out.noise}),
        breath_({&out.noise_formants[0], &out.noise_formants[1], &out.noise_formants[2], &out.noise_formants[3],
                 &out.noise_formants[4], &out.noise_bandwidths[0], &out.noise_bandwidths[1], &out.noise_bandwidths[2],
                 &out.noise_bandwidths[3], &out.noise_bandwidths[4]}),
        vowels_({&out.vowel_formants[0], &out.vowel_formants[1], &out.vowel_formants[2], &out.vowel_formants[3],
                 &out.vowel_formants[4], &out.vowel_bandwidths[0], &out.vowel_bandwidths[1],
                 &out.vowel_bandwidths[2], &out.vowel_bandwidths[3], &out.vowel_bandwidths[4]}) {}

  Formants vowel(const Phoneme& p, bool second = false) const {
    return vowel_formants(second ? p.toward : p.vowel, voice_);
  }

  // A vowel sung from `from` to `to`, its targets reached `glide` after
  // its onset; a diphthong moves to its second vowel over its second half.
  void sing_vowel(const Phoneme& p, double from, double to, double glide) {
    const Shape first = shape_of(vowel(p));
    tract_.set(from + std::min(glide, 0.3 * (to - from)), first);
    vowels_.set(from, first);
    if (p.toward != p.vowel) {
      tract_.set(from + 0.5 * (to - from), first);
      tract_.set(to, shape_of(vowel(p, true)));
      vowels_.set(from + 0.5 * (to - from), first);
      vowels_.set(to, shape_of(vowel(p, true)));
    } else {
      tract_.set(to, first);
      vowels_.set(to, first);
    }
    level_.set(from, {0.0});
    level_.set(to, {0.0});
  }

  // A consonant from `s` to `e`, next to the vowel `beside` (the one it
  // opens, or closes where `coda`).
  void consonant(const Phoneme& p, double s, double e, const Phoneme& beside, bool coda) {
    const double d = e - s;
    const double edge = std::min(kEdge, d / 4);
    const Formants near = vowel(beside, coda && beside.toward != beside.vowel);
    const Shape tract = shape_of(consonant_formants(p, voice_));
    const double voicing = p.voiced ? p.level : kSilent;
    switch (p.kind) {
      case PhonemeClass::kVowel:
        break;
      case PhonemeClass::kNasal:
        hold(tract, p.level, s + edge, e - edge);
        break;
      case PhonemeClass::kApproximant:
        tract_.set(s + d / 2, tract);
        level_.set(s + d / 2, {p.level});
        break;
      case PhonemeClass::kFricative:
        hold(tract, voicing, s + edge, e - edge);
        frication(p.noise, shape_of(noise_formants(p.place, voice_)), s, e, edge);
        break;
      case PhonemeClass::kAspirate:
        hold(shape_of(near), kSilent, s + edge, e - edge);
        frication(p.noise, aspirated(near), s, e, edge);
        break;
      case PhonemeClass::kStop:
        if (coda) {
          stop_coda(p, tract, voicing, s, e);
        } else {
          stop_onset(p, tract, voicing, beside.vowel, near, s, e);
        }
        break;
      case PhonemeClass::kAffricate: {
        const double m = s + d / 2;
        hold(tract, voicing, s + edge, m);
        burst(p.noise, shape_of(noise_formants(Place::kAlveolar, voice_)), m);
        frication(p.noise, shape_of(noise_formants(p.place, voice_)), m + kBurstHold, e, std::min(kEdge, d / 8));
        break;
      }
    }
  }

 private:
  void hold(const Shape& tract, double level, double from, double to) {
    tract_.set(from, tract);
    tract_.set(to, tract);
    level_.set(from, {level});
    level_.set(to, {level});
  }

  // Noise shaped by `shape` from `s` to `e`, rising and falling over
  // `edge`. The noise before must have ended, and the resonances move to
  // their new shape while no noise sounds: resonators whose shape moves or
  // steps while they ring jump far beyond full scale.
  void frication(double noise, const Shape& shape, double s, double e, double edge) {
    noise = std::pow(10.0, noise / 20);
    s = std::max(s, noise_.last());
    const double sweep = std::min(kShapeSweep, (e - s) / 4);
    edge = std::min(edge, (e - s) / 4);
    noise_.set(s, {0.0});
    noise_.set(s + sweep, {0.0});
    breath_.set(s + sweep, shape);
    noise_.set(s + sweep + edge, {noise});
    noise_.set(e - edge, {noise});
    breath_.set(e, shape);
    noise_.set(e, {0.0});
  }

  void burst(double noise, const Shape& shape, double at) {
    noise = std::pow(10.0, noise / 20);
    noise_.set(at - kBurstRise, {0.0});
    breath_.set(at - kBurstRise, shape);
    noise_.set(at, {noise});
    noise_.set(at + kBurstHold, {noise});
    breath_.set(at + kBurstHold + kBurstFall, shape);
    noise_.set(at + kBurstHold + kBurstFall, {0.0});
  }

  // Closure, burst at the release, and for a voiceless stop aspiration
  // through the coming vowel's tract up to the voicing's onset at `e`.
  // The formants leave the release part of the way from the locus (for
  // the table vowel `vowel`, whose formants are `near`).
  void stop_onset(const Phoneme& p, const Shape& tract, double voicing, std::size_t vowel, const Formants& near,
                  double s, double e) {
    const double d = e - s;
    const double release = std::min(p.release, d / 2);
    const double r = e - release;
    hold(tract, voicing, s + std::min(kEdge, d / 4), r);
    Shape start = shape_of(near);
    start[0] = tract[0];
    const double target = locus(p.place, vowel, voice_);
    if (target > 0) start[1] = near.frequency[1] + kLocusShare * (target - near.frequency[1]);
    start[2] = near.frequency[2] + kLocusShare * (tract[2] - near.frequency[2]);
    tract_.set(e, start);
    burst(p.noise, shape_of(noise_formants(p.place, voice_)), r);
    if (!p.voiced) {
      const double aspiration = std::max(0.0, release - kBurstHold - kBurstFall);
      if (aspiration > 0.01) {
        const Phoneme hh = *phoneme("HH");
        frication(hh.noise, aspirated(near), r + kBurstHold, e, std::min(kEdge, aspiration / 4));
      }
      level_.set(e - 0.004, {kSilent});
    }
  }

  // The vowel's formants move to the closure's, then the closure holds and
  // is released with a burst and a short breath.
  void stop_coda(const Phoneme& p, const Shape& tract, double voicing, double s, double e) {
    const double d = e - s;
    const double release = std::min(kCodaRelease, d / 2);
    const double r = e - release;
    hold(tract, voicing, s + std::min(kEdge * 2, d / 4), r);
    level_.set(e, {kSilent});
    burst(p.noise, shape_of(noise_formants(p.place, voice_)), r);
  }

  VoiceType voice_;
  Lane<10> tract_;
  Lane<1> level_;
  Lane<1> noise_;
  Lane<10> breath_;
  Lane<10> vowels_;
};

// The glide from the last onset consonant into the vowel; from whatever
// came before where no consonant opens the vowel, so that a vowel after a
// vowel or a coda does not step (a step rings the resonators beyond full
// scale).
double glide_after(const std::vector<Phoneme>& onset) {
  if (onset.empty()) return kVowelGlide;
  switch (onset.back().kind) {
    case PhonemeClass::kStop:
      return 0.06;
    case PhonemeClass::kApproximant:
      return 0.05;
    default:
      return 0.02;
  }
}

// Lays consonants out one after the other from `s`, each its duration
// times `scale`, calling `take` with its start and end.
template <typename Take>
double lay_out(const std::vector<Phoneme>& ps, double s, double scale, double (*duration)(const Phoneme&),
               Take take) {
  for (const Phoneme& p : ps) {
    const double e = s + duration(p) * scale;
    take(p, s, e);
    s = e;
  }
  return s;
}

}  // namespace

LyricTracks lyric_tracks(const std::vector<SungSyllable>& syllables, VoiceType voice) {
  LyricTracks out;
  Builder build(out, voice);
  // Each syllable's onset and coda, scaled so that with its neighbours'
  // they leave the vowels their share of the notes.
  const std::size_t n = syllables.size();
  std::vector<double> onset_scale(n, 1.0), coda_scale(n, 1.0);
  for (std::size_t i = 0; i < n; ++i) {
    const SungSyllable& s = syllables[i];
    const double coda = total(s.coda, coda_duration);
    const double next_onset = i + 1 < n ? total(syllables[i + 1].vowels.front().onset, onset_duration) : 0.0;
    const double room = kConsonantShare * (s.end - s.time);
    if (coda + next_onset > room && coda + next_onset > 0) {
      const double k = room / (coda + next_onset);
      coda_scale[i] = k;
      if (i + 1 < n) onset_scale[i + 1] = k;
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    const SungSyllable& s = syllables[i];
    const double next_onset =
        i + 1 < n ? total(syllables[i + 1].vowels.front().onset, onset_duration) * onset_scale[i + 1] : 0.0;
    const double coda_start = s.end - next_onset - total(s.coda, coda_duration) * coda_scale[i];
    const double share = (coda_start - s.time) / double(s.vowels.size());
    // The onset of each vowel, s; a later vowel's takes at most half of
    // the share of the vowel before it.
    std::vector<double> onsets(s.vowels.size());
    for (std::size_t v = 0; v < s.vowels.size(); ++v) {
      const double onset = total(s.vowels[v].onset, onset_duration);
      onsets[v] = v == 0 ? onset * onset_scale[i] : std::min(onset, 0.5 * share);
    }
    for (std::size_t v = 0; v < s.vowels.size(); ++v) {
      const SungVowel& sv = s.vowels[v];
      const double from = s.time + share * double(v);
      const double onset = total(sv.onset, onset_duration);
      const double scale = onset > 0 ? onsets[v] / onset : 1.0;
      lay_out(sv.onset, from - onsets[v], scale, onset_duration,
              [&](const Phoneme& p, double a, double b) { build.consonant(p, a, b, sv.vowel, false); });
      const double to = from + share - (v + 1 < s.vowels.size() ? onsets[v + 1] : 0.0);
      build.sing_vowel(sv.vowel, from, to, glide_after(sv.onset));
    }
    lay_out(s.coda, coda_start, coda_scale[i], coda_duration,
            [&](const Phoneme& p, double a, double b) { build.consonant(p, a, b, s.vowels.back().vowel, true); });
  }
  return out;
}

}  // namespace trackmake
