// tempomap's tempo file: the line reader and the table parser over any
// bytes, then the integration of what they accept, cut off after a bounded
// number of values (a real track may be billions of values long).

#include <cmath>
#include <cstdint>
#include <string>

#include "beat/beat_track.h"
#include "beat/tempo_table.h"
#include "fuzz/input.h"

namespace {

constexpr std::uint64_t kMaxValues = 1 << 16;
struct Enough {};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  fuzz::MemFile f(bytes, "r");
  beat::TempoTable table;
  const beat::TableResult r = beat::read_tempo_table(f.get(), "tempo.txt", table);
  fuzz::require(table.tbeat.size() == table.tempo.size() && table.tbeat.size() == table.line.size(),
                "the table's columns have one length");
  if (r.status != beat::TableResult::Status::Ok) {
    fuzz::require(r.status == beat::TableResult::Status::ReadError || !r.message.empty(),
                  "a refusal carries its message");
    return 0;
  }
  for (std::size_t i = 0; i < table.tbeat.size(); ++i)
    fuzz::require(std::isfinite(table.tbeat[i]) && std::isfinite(table.tempo[i]), "entries are finite");

  std::uint64_t values = 0;
  try {
    const auto stall = beat::integrate(table, 44100.0, [&](float) {
      if (++values > kMaxValues) throw Enough{};
    });
    if (stall) {
      fuzz::require(stall->segment + 1 < table.tbeat.size(), "a stall lies inside a segment");
      fuzz::require(!beat::stall_message(*stall, table, "tempo.txt").empty(), "a stall is reported");
    } else {
      fuzz::require(values >= 1, "a table with entries gives at least its last value");
    }
  } catch (const Enough&) {
  }
  return 0;
}
