// The programs that run as library functions (larynth, chanweave, stackmix)
// with argument texts from the fuzzer in place of their numbers, over tiny
// inputs in a folder of the fuzzer's own: each must run or refuse with its
// own status. Input: up to three zero-separated argument texts.

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/numbers.h"
#include "common/wav_header.h"
#include "fuzz/input.h"
#include "synth/larynth.h"
#include "synth/tracks.h"
#include "wavutil/chanweave.h"
#include "wavutil/stackmix.h"

namespace {

constexpr std::int64_t kMaxMix = 1 << 20;

void write(const std::filesystem::path& p, const std::string& bytes) {
  std::FILE* f = std::fopen(p.c_str(), "wb");
  fuzz::require(f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && std::fclose(f) == 0,
                "the fixture is written");
}

// A ten-sample project and a short WAV file, made once per fuzzer process.
struct Fixtures {
  std::filesystem::path dir;
  std::string tag, wav, out;

  Fixtures() {
    std::string templ = (std::filesystem::temp_directory_path() / "suite-fuzz-XXXXXX").string();
    fuzz::require(mkdtemp(templ.data()) != nullptr, "a folder of our own");
    dir = templ;
    tag = (dir / "p").string();
    const float one = 1.0f, note = 69.0f, radius = 0.9f, freq = 500.0f;
    for (const std::string& ext : synth::track_extensions()) {
      const float v = ext == "N" ? note : ext[0] == 'Z' ? (ext.back() == 'R' ? radius : freq) : one;
      std::string bytes;
      for (int i = 0; i < 10; ++i) bytes.append(reinterpret_cast<const char*>(&v), 4);
      write(synth::makefn(tag, ext), bytes);
    }
    const wav::Header h = wav::mono_header(8, 44100.0);
    write(dir / "in.wav", std::string(h.begin(), h.end()) + std::string("\x10\x00\xf0\xff\x00\x40\x00\x80", 8));
    wav = (dir / "in.wav").string();
    out = (dir / "out.wav").string();
  }
  ~Fixtures() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

const Fixtures& fixtures() {
  static const Fixtures f;
  return f;
}

int run_program(int (*run)(int, const char* const*), std::vector<std::string> args) {
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  return run(int(args.size()), argv.data());
}

int larynth(int argc, const char* const* argv) { return synth::larynth_main(synth::kLarynth, argc, argv); }

// stackmix allocates the whole mix; ranges it accepts but that would need
// more than a test's memory are left to the size checks above.
bool small_mix(const std::string& a, const std::string& b, const std::string& c) {
  const auto offset = num::lenient_long(a.c_str()), silence = num::lenient_long(b.c_str()),
             repeat = num::lenient_long(c.c_str());
  if (!offset || !silence || !repeat) return true;
  if (*offset < 0 || *silence < 0 || *repeat < 1) return true;
  if (*offset > INT32_MAX || *silence > INT32_MAX || *repeat > INT32_MAX) return true;
  return (*repeat - 1) * *offset + *silence <= kMaxMix;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const std::string a = input.take_text(), b = input.take_text(), c = input.take_text();
  const Fixtures& fx = fixtures();
  const int lstatus = run_program(larynth, {"larynth", fx.tag, a, b});
  fuzz::require(lstatus == 0 || lstatus == 5, "larynth runs or refuses the sample rate");
  const int cstatus = run_program(chanweave::run, {"chanweave", fx.wav, fx.wav, a, b, fx.out});
  fuzz::require(cstatus == 0 || cstatus == int(chanweave::Status::kNoGain), "chanweave runs or refuses a gain");
  if (small_mix(a, b, c)) {
    const int sstatus = run_program(stackmix::run, {"stackmix", fx.wav, fx.out, a, b, c});
    fuzz::require(sstatus == 0 || sstatus == int(stackmix::Status::kBadNumber) || sstatus == int(stackmix::Status::kTooLong),
                  "stackmix runs or refuses a number");
  }
  return 0;
}
