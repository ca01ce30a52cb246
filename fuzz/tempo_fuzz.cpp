// The tempo file: the line reader and the table parser over any bytes, then
// the integration of what they accept, held to the plain one-value-at-a-time
// integration and cut off after a bounded number of values (a real track may
// be billions of values long); and cuetime's reading of the same text and of
// a cue text after it.
//
// Input layout: the tempo text up to a zero byte, then the cue text.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "beat/beat_track.h"
#include "beat/cuetime.h"
#include "beat/tempo_table.h"
#include "fuzz/input.h"

namespace {

constexpr std::size_t kMaxValues = 1 << 16;
struct Enough {};

// Keeps the first kMaxValues values, then stops the integration.
struct Bounded : beat::TrackSink {
  std::vector<float> values;
  void put(const float* v, std::size_t count) override {
    values.insert(values.end(), v, v + std::min(count, kMaxValues - values.size()));
    if (values.size() == kMaxValues) throw Enough{};
  }
};
// The values of one integration, up to kMaxValues, and its stall.
template <typename Integrate>
std::vector<float> values_of(Integrate integrate, std::optional<beat::Stall>& stall) {
  Bounded sink;
  try {
    stall = integrate(sink);
  } catch (const Enough&) {
  }
  return sink.values;
}

void check_integration(const beat::TempoTable& table, double srate) {
  std::optional<beat::Stall> fast_stall, plain_stall;
  const auto fast = values_of([&](beat::TrackSink& sink) { return beat::integrate_fast(table, srate, sink); }, fast_stall);
  const auto plain = values_of([&](beat::TrackSink& sink) { return beat::integrate_plain(table, srate, sink); }, plain_stall);
  fuzz::require(fast.size() == plain.size() &&
                    std::memcmp(fast.data(), plain.data(), fast.size() * sizeof(float)) == 0,
                "the integration gives the plain integration's values");
  fuzz::require(bool(fast_stall) == bool(plain_stall), "both integrations stall alike");
  if (fast_stall) {
    fuzz::require(fast_stall->segment == plain_stall->segment, "at the same segment");
    fuzz::require(fast_stall->segment + 1 < table.tbeat.size(), "a stall lies inside a segment");
    fuzz::require(!beat::stall_message(*fast_stall, table, "tempo.txt").empty(), "a stall is reported");
  } else if (fast.size() < kMaxValues) {
    fuzz::require(!fast.empty(), "a table with entries gives at least its last value");
  }
}

void check_cues(const std::string& tempo, const std::string& cues) {
  fuzz::MemFile f(tempo, "r");
  const auto model = cuetime::read_tempo(f.get(), "t.txt");
  if (!model) {
    fuzz::require(!model.refusal().line.empty(), "a refused tempo file is named");
    return;
  }
  for (const beat::TempoPoint& p : model->points())
    fuzz::require(std::isfinite(p.beat) && p.tempo > 0, "the model holds only finite points of positive tempo");
  const auto out = cuetime::convert_cues(*model, cues, "c.txt", std::nullopt);
  if (!out) fuzz::require(out.refusal().line.rfind("c.txt:", 0) == 0, "a refused cue line is named");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const std::string bytes = input.take_text();
  const std::string cues = input.rest();
  check_cues(bytes, cues);

  fuzz::MemFile f(bytes, "r");
  beat::TempoTable table;
  const auto fault = beat::read_tempo_table(f.get(), table);
  fuzz::require(table.tbeat.size() == table.tempo.size() && table.tbeat.size() == table.line.size(),
                "the table's columns have one length");
  if (fault) {
    fuzz::require(fault->kind == beat::TableFault::Kind::ReadError || fault->kind == beat::TableFault::Kind::NoEntries ||
                      fault->line > 0,
                  "a refused line is named by its number");
    return 0;
  }
  for (std::size_t i = 0; i < table.tbeat.size(); ++i)
    fuzz::require(std::isfinite(table.tbeat[i]) && std::isfinite(table.tempo[i]), "entries are finite");
  check_integration(table, 44100.0);
  return 0;
}
