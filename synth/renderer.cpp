#include "synth/renderer.h"

namespace synth {

ChunkPlan::Piece ChunkPlan::piece(int p) const {
  if (p < phases) return {Kind::kPhases, p};
  p -= phases;
  if (p < extras) return {Kind::kExtra, p};
  p -= extras;
  if (p < coefficients.pieces()) return {Kind::kCoefficients, p};
  return {Kind::kExcitation, p - coefficients.pieces()};
}

ChunkPlan plan_chunk(bool phases, int extras, int coefficient_samples, int pulses) {
  return {phases ? 1 : 0, extras, Cut{coefficient_samples, kCoefficientGrain},
          Cut{pulses, kPulseGrain}};
}

Renderer::Renderer(const Variant& variant, double srate, double gain, parallel::Workers& workers)
    : variant_(variant),
      settings_{srate, gain, variant.air},
      workers_(workers),
      radiation_(radiation_pair(srate)),
      chunks_{Chunk(kChunk), Chunk(kChunk), Chunk(kChunk), Chunk(kChunk)} {}

void Renderer::run_alone(const TrackChunk& tracks, const Stillness& still, int count,
                         Samples out) {
  Chunk& chunk = chunks_[0];
  chunk.count = count;
  lfo_phases(tracks[kLF], count, settings_.srate, still[kLF], lfo_phase_, chunk.v.data());
  classify(tracks, still, settings_, chunk);
  if (chunk.varies.any()) coefficients(tracks, settings_, chunk, 0, count);
  phases(chunk, tracks[kFM], variant_, excitation_);
  excitations(chunk, variant_, 0, count);
  filter(chunk, out);
  chunk.count = 0;
}

void Renderer::filter(const Chunk& chunk, Samples out) {
  wraps_.add(filters(chunk, filter_states_, radiation_, out), filtered_);
  filtered_ += std::uint64_t(chunk.count);
}

int Renderer::push(const TrackChunk& tracks, int count, Samples out,
                   const Stillness* given, const Extra* extra) {
  // The tracks were read into memory just before, so a scan here finds
  // them in the cache: one thread does it sooner than a hand-off to others.
  const Stillness still = given ? *given : stillness(tracks, count);
  const int extras = extra ? extra->pieces : 0;
  if (workers_.threads() == 1) {
    run_alone(tracks, still, count, out);
    for (int piece = 0; piece < extras; ++piece) extra->task(piece);
    return count;
  }
  pushed_ = (pushed_ + 1) % kDepth;
  Chunk& newest = slot(0);  // to get its coefficients
  Chunk& phased = slot(1);  // coefficients known: to get its phases
  Chunk& before = slot(2);  // phases known: to get its excitation
  Chunk& oldest = slot(3);  // excitation known: to be filtered

  newest.count = count;
  lfo_phases(tracks[kLF], count, settings_.srate, still[kLF], lfo_phase_, newest.v.data());
  classify(tracks, still, settings_, newest);
  // The caller may overwrite the tracks before the next loop runs the
  // phases, which read the air build's noise.
  if (variant_.air) std::copy(tracks[kFM], tracks[kFM] + count, newest.noise.data());
  const ChunkPlan plan =
      plan_chunk(phased.count > 0, extras, newest.varies.any() ? count : 0, before.count);
  workers_.parallel_for(1 + plan.pieces(), [&](int p) {
    if (p == 0) {
      filter(oldest, out);
      return;
    }
    const ChunkPlan::Piece piece = plan.piece(p - 1);
    switch (piece.kind) {
      case ChunkPlan::Kind::kPhases:
        phases(phased, phased.noise.data(), variant_, excitation_);
        break;
      case ChunkPlan::Kind::kExtra:
        extra->task(piece.index);
        break;
      case ChunkPlan::Kind::kCoefficients:
        coefficients(tracks, settings_, newest, plan.coefficients.begin(piece.index),
                     plan.coefficients.end(piece.index));
        break;
      case ChunkPlan::Kind::kExcitation:
        excitations(before, variant_, plan.excitation.begin(piece.index),
                    plan.excitation.end(piece.index));
        break;
    }
  });
  const int written = oldest.count;
  oldest.count = 0;
  return written;
}

int Renderer::flush(Samples out) {
  Chunk& newest = slot(0);  // coefficients known
  Chunk& phased = slot(1);  // phases known
  Chunk& before = slot(2);  // excitation known
  int written = 0;
  // The filters of the oldest chunk held beside the excitation of the next
  // and the phases of the newest; then the filters of that next one beside
  // the excitation of the newest; then the newest's filters.
  const Cut phased_pulses{phased.count, kPulseGrain};
  workers_.parallel_for(2 + phased_pulses.pieces(), [&](int p) {
    if (p == 0)
      filter(before, out);
    else if (p == 1)
      phases(newest, newest.noise.data(), variant_, excitation_);
    else
      excitations(phased, variant_, phased_pulses.begin(p - 2), phased_pulses.end(p - 2));
  });
  written += before.count;
  const Cut newest_pulses{newest.count, kPulseGrain};
  workers_.parallel_for(1 + newest_pulses.pieces(), [&](int p) {
    if (p == 0)
      filter(phased, out.after(written));
    else
      excitations(newest, variant_, newest_pulses.begin(p - 1), newest_pulses.end(p - 1));
  });
  written += phased.count;
  filter(newest, out.after(written));
  written += newest.count;
  before.count = 0;
  phased.count = 0;
  newest.count = 0;
  return written;
}

}  // namespace synth
