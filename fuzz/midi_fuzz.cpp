// The MIDI reader over any bytes: a refusal in one line, or a melody whose
// derived score the score parser reads. The first byte picks the track.

#include <cstdint>
#include <string>

#include "fuzz/import_check.h"
#include "synth/import/midi.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const int track = in.take<std::uint8_t>() % 4;
  const std::string bytes = in.rest();
  try {
    fuzz::check_melody(scoreimport::read_midi(bytes, track == 0 ? "" : std::to_string(track), "f.mid", 5));
  } catch (const program::Refusal& r) {
    fuzz::require(!r.line.empty() && r.line.find('\n') == std::string::npos, "a refusal is one line");
  }
  return 0;
}
