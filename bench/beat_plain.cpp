// The yardsticks of bench/beat.sh: tempomap and stampconv written as
// plainly as they are defined, one value per read or write through the C
// library's buffered streams, one scan and one print per line. Not part of
// the suite; the script compiles it with the suite's floating-point flags.
//
//   beat_plain tempomap <tempofile> <beatfile> [samplerate]
//   beat_plain stampconv <sourcefile> <bcol> <ecol> <targetfile> <beatfile> [samplerate]

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Writes one float per sample: the beat position at that moment. Each sample moves the position on
// by the tempo at that place divided by the sample rate, so the steps follow the tempo as it
// slides between two breakpoints.
int tempomap(int argc, char** argv) {
  if (argc < 2) return 1;
  double srate = 44100.0;
  if (argc > 2) std::sscanf(argv[2], "%lf", &srate);
  std::FILE* in = std::fopen(argv[0], "r");
  if (in == nullptr) return 1;
  std::vector<double> tbeat, tempo;
  char line[80];
  while (std::fgets(line, sizeof line, in) != nullptr) {
    double b = 0, t = 0;
    std::sscanf(line, "%lf %lf", &b, &t);
    tbeat.push_back(b);
    tempo.push_back(t);
  }
  std::fclose(in);
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) return 2;
  const std::size_t n = tbeat.size();
  for (std::size_t i = 0; i + 1 < n; ++i) {
    // Each segment starts again at its own breakpoint, so float rounding inside one segment does
    // not carry into the next. A pair whose second beat is not larger writes nothing.
    float x = float(tbeat[i]);
    while (double(x) < tbeat[i + 1]) {
      std::fwrite(&x, 4, 1, out);
      // With beats 0 and 4, tempos 1 and 3 and x at 2, f is 0.5 and t is 2.
      const double f = (double(x) - tbeat[i]) / (tbeat[i + 1] - tbeat[i]);
      const double t = tempo[i] + (tempo[i + 1] - tempo[i]) * f;
      x = float(double(x) + t / srate);
    }
  }
  // The loops stop short of the last beat, so it is written once here.
  const float last = float(tbeat[n - 1]);
  std::fwrite(&last, 4, 1, out);
  const long samples = std::ftell(out) / 4;
  std::printf("%ld samples, %lf seconds\n", samples, double(samples) / srate);
  std::fclose(out);
  return 0;
}

int valid(const char* line, long bcol, long ecol) {
  for (long col = bcol; col <= ecol; ++col) {
    // The zero must be caught before strchr, which would find it as the end of its own set and
    // accept it.
    if (line[col] == '\n' || line[col] == 0) return 0;
    if (std::strchr("0123456789.", line[col]) != nullptr) return 1;
  }
  return 0;
}

int stampconv(int argc, char** argv) {
  if (argc < 5) return 1;
  std::FILE* src = std::fopen(argv[0], "r");
  if (src == nullptr) return 2;
  long bcol = 0, ecol = 0;
  std::sscanf(argv[1], "%ld", &bcol);
  std::sscanf(argv[2], "%ld", &ecol);
  std::FILE* dst = std::fopen(argv[3], "w");
  if (dst == nullptr) return 3;
  std::FILE* trk = std::fopen(argv[4], "rb");
  if (trk == nullptr) return 4;
  double rate = 44100.0;
  if (argc > 5) std::sscanf(argv[5], "%lf", &rate);
  long rejected = 0;
  float current = 0;
  // One value is read ahead, so the file position stands just past the current one.
  std::fread(&current, 4, 1, trk);
  char line[256];
  for (;;) {
    // A short line may end before ecol; the zeros make the tail printed below empty instead of
    // leftovers of the line before.
    std::memset(line, 0, sizeof line);
    if (std::fgets(line, 255, src) == nullptr) break;
    if (!valid(line, bcol, ecol)) {
      ++rejected;
      continue;
    }
    float stamp = 0;
    std::sscanf(line + bcol, "%f", &stamp);
    // The track is only read forward and current outlives the line, so a stamp below it gets the
    // same time as the line before. At the end of the track the time stays at its full length.
    while (current < stamp)
      if (std::fread(&current, 4, 1, trk) != 1) break;
    const double time = double(std::ftell(trk) / 4) / rate;
    for (long col = 0; col < bcol && line[col] != '\n' && line[col] != 0; ++col) std::fputc(line[col], dst);
    std::fprintf(dst, "%12.6lf %s", time, line + ecol + 1);
  }
  std::fclose(trk);
  std::fclose(dst);
  std::fclose(src);
  std::printf("%ld rejected lines\n", rejected);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Dropping two entries makes argv[0] the first argument after the mode.
  if (argc > 1 && std::strcmp(argv[1], "tempomap") == 0) return tempomap(argc - 2, argv + 2);
  if (argc > 1 && std::strcmp(argv[1], "stampconv") == 0) return stampconv(argc - 2, argv + 2);
  std::fputs("Use: beat_plain tempomap|stampconv <arguments>\n", stderr);
  return 1;
}
