// Writes the C++ source of tapverb::wisdom_for: for every transform size the
// convolver may choose, the wisdom FFTW exports after planning its two
// transforms as the convolver plans them (FFTW_ESTIMATE, in place, on a
// buffer aligned to 64 bytes). Run by the build; the first argument names
// the file to write.

#include <fftw3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "taps/tapverb/transform_sizes.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Use: wisdom_gen <output.cpp>\n");
    return 1;
  }
  std::string out =
      "// Made by wisdom_gen when the suite was built.\n"
      "#include \"taps/tapverb/wisdom.h\"\n\n"
      "namespace tapverb {\n\n"
      "const char* wisdom_for(std::size_t size) {\n"
      "  switch (size) {\n";
  for (std::size_t size = tapverb::kSmallestFft; size <= tapverb::kLargestFft; size *= 2) {
    double* x = static_cast<double*>(std::aligned_alloc(64, ((size + 2) * sizeof(double) + 63) / 64 * 64));
    if (x == nullptr) return 1;
    fftw_forget_wisdom();
    auto* bins = reinterpret_cast<fftw_complex*>(x);
    fftw_plan forward = fftw_plan_dft_r2c_1d(int(size), x, bins, FFTW_ESTIMATE);
    fftw_plan inverse = fftw_plan_dft_c2r_1d(int(size), bins, x, FFTW_ESTIMATE);
    if (forward == nullptr || inverse == nullptr) return 1;
    char* wisdom = fftw_export_wisdom_to_string();
    if (wisdom == nullptr || std::strstr(wisdom, ")wisdom\"") != nullptr) return 1;
    out += "    case " + std::to_string(size) + ":\n      return R\"wisdom(" + wisdom + ")wisdom\";\n";
    std::free(wisdom);
    fftw_destroy_plan(forward);
    fftw_destroy_plan(inverse);
    std::free(x);
  }
  out += "    default:\n      return \"\";\n  }\n}\n\n}  // namespace tapverb\n";
  std::FILE* f = std::fopen(argv[1], "w");
  if (f == nullptr) return 1;
  const bool written = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  return std::fclose(f) == 0 && written ? 0 : 1;
}
