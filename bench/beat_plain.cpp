// The yardsticks of bench/beat.sh: tempomap and stampconv as the suite
// builds them, but over the plain twins of their speed tricks -- the beat
// track integrated one step after the other (beat::integrate_plain), the
// stamps read by scanf's "%f" and the times written by printf's "%12.6lf"
// (beat::kPlainStampFormat). Same arguments, outputs, messages and statuses.
//
//   beat_plain tempomap <tempofile> <beatfile> [samplerate]
//   beat_plain stampconv <sourcefile> <bcol> <ecol> <targetfile> <beatfile> [samplerate]

#include <cstdio>
#include <cstring>

#include "beat/stampconv.h"
#include "beat/tempomap.h"
#include "common/program.h"

namespace {

int plain_tempomap(int argc, const char* const* argv) {
  return tempomap::run_with(argc, argv, beat::integrate_plain);
}

int plain_stampconv(int argc, const char* const* argv) {
  return stampconv::run_with(argc, argv, beat::kPlainStampFormat);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "tempomap") == 0) {
    return program::main(argc - 1, argv + 1, plain_tempomap,
                         {tempomap::Status::kOutOfMemory, tempomap::kOutOfMemoryLine});
  }
  if (argc > 1 && std::strcmp(argv[1], "stampconv") == 0) {
    return program::main(argc - 1, argv + 1, plain_stampconv,
                         {stampconv::Status::kOutOfMemory, stampconv::kOutOfMemoryLine});
  }
  std::fputs("Use: beat_plain tempomap|stampconv <arguments>\n", stderr);
  return 1;
}
