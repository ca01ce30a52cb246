// The MusicXML reader over any bytes, as a document or (first byte odd) as a
// compressed archive: a refusal in one line, or a melody whose derived score
// the score parser reads.

#include <cstdint>
#include <string>

#include "fuzz/import_check.h"
#include "synth/import/musicxml.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const bool archive = in.take<std::uint8_t>() & 1;
  const std::string bytes = in.rest();
  try {
    const std::string xml = archive ? scoreimport::unpack_mxl(bytes, "f.mxl", 5) : bytes;
    fuzz::check_melody(scoreimport::read_musicxml(xml, "", "f.musicxml", 5));
  } catch (const program::Refusal& r) {
    fuzz::require(!r.line.empty() && r.line.find('\n') == std::string::npos, "a refusal is one line");
  }
  return 0;
}
