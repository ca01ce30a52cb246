// loudness_probe <wav> ...: prints, for each canonical 16-bit WAV file, its
// integrated loudness in LUFS and its true peak in dBTP, measured by
// libebur128, as "<file> <LUFS> <dBTP>". For the checks of the shipped
// example; not a program of the suite.

#include <cstdio>
#include <string>

#include "common/wav_header.h"
#include "tests/support/run.h"
#include "wavutil/tests/loudness.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string bytes = testsupport::read_file(argv[i]);
    if (bytes.size() < 44) {
      std::printf("%s is not a WAV file\n", argv[i]);
      return 1;
    }
    const auto* header = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const loudness::Measured m = loudness::measure(testsupport::read_samples(argv[i]),
                                                   wav::get_le16(header + wav::kChannels),
                                                   wav::get_le32(header + wav::kSamplesPerSec));
    std::printf("%s %.2f %.2f\n", argv[i], m.integrated_lufs, m.true_peak_dbtp);
  }
  return 0;
}
