// The numeric command-line arguments of the suite: the scans themselves,
// the checks each program makes of what they give, and the programs that
// run as library functions, over tiny inputs in a folder of the fuzzer's
// own. Input: up to three zero-separated argument texts.

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "beat/program.h"
#include "beat/stamps.h"
#include "common/numbers.h"
#include "common/wav_header.h"
#include "fuzz/input.h"
#include "synth/driver.h"
#include "synth/tracks.h"
#include "taps/echo.h"
#include "taps/taplist.h"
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

void check_scans(const std::string& text) {
  const auto d = num::scan_double(text.c_str());
  const auto l = num::scan_long(text.c_str());
  // "%lf" takes "0x" as the start of a hexadecimal number and then finds no
  // digit, where "%ld" reads the 0: "0xz" is a whole number but no double.
  if (l && text.find_first_of("xX") == std::string::npos)
    fuzz::require(d.has_value(), "a whole number is a number");
  if (const auto rate = beat::sample_rate(text.c_str()))
    fuzz::require(std::isfinite(*rate) && *rate > 0, "a sample rate is finite and above 0");
  const std::string tag = synth::project_tag(text);
  fuzz::require(text.compare(0, tag.size(), tag) == 0, "a project tag is a prefix of its argument");
}

// echomap: the tap table of three numbers that passed its checks.
void check_echo(const std::string& a, const std::string& b, const std::string& c) {
  const auto d = num::scan_double(a.c_str()), theta = num::scan_double(b.c_str()),
             db = num::scan_double(c.c_str());
  if (!d || !theta || !db || !std::isfinite(*d) || !(*d > 0) || !std::isfinite(*theta) || !std::isfinite(*db))
    return;
  const taps::TapTable t = taps::echo_taps(*d, *theta, *db);
  if (taps::first_unusable_tap(t)) return;
  for (int i = 0; i < taps::kEchoTaps; ++i) {
    const std::string line = taps::echo_line(taps::letter(t, i), t.delay[i], t.gain[i]);
    fuzz::require(line.size() >= 17 && line.back() == '\n', "a tap line is whole");
  }
}

// stampconv: the column test over a short line with any column range.
void check_columns(const std::string& a, const std::string& b) {
  const auto bcol = num::scan_long(a.c_str()), ecol = num::scan_long(b.c_str());
  if (!bcol || !ecol || *bcol < 0) return;
  const int v = beat::valid("ab 1.5 x\n", *bcol, *ecol);
  fuzz::require(v == (*bcol <= 3 && *ecol >= 3 ? 1 : (*bcol >= 3 && *bcol <= 5 && *ecol >= *bcol)),
                "valid finds the first number character of the range");
}

// stackmix allocates the whole mix; ranges it accepts but that would need
// more than a test's memory are left to the size checks above.
bool small_mix(const std::string& a, const std::string& b, const std::string& c) {
  const auto offset = num::scan_long(a.c_str()), silence = num::scan_long(b.c_str()),
             repeat = num::scan_long(c.c_str());
  if (!offset || !silence || !repeat) return true;
  if (*offset < 0 || *silence < 0 || *repeat < 1) return true;
  if (*offset > INT32_MAX || *silence > INT32_MAX || *repeat > INT32_MAX) return true;
  return (*repeat - 1) * *offset + *silence <= kMaxMix;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const std::string a = input.take_text(), b = input.take_text(), c = input.take_text();
  for (const std::string* t : {&a, &b, &c}) check_scans(*t);
  check_echo(a, b, c);
  check_columns(a, b);

  const Fixtures& fx = fixtures();
  // The generator sets up megabytes of buffers per run: one input in 16 is
  // enough to cover its two numbers without slowing every other check.
  if (size % 16 == 0) {
    const int lstatus = run_program(larynth, {"larynth", fx.tag, a, b});
    fuzz::require(lstatus == 0 || lstatus == 5, "larynth runs or refuses the sample rate");
  }
  const int cstatus = run_program(chanweave::run, {"chanweave", fx.wav, fx.wav, a, b, fx.out});
  fuzz::require(cstatus == 0 || cstatus == chanweave::kNoGain, "chanweave runs or refuses a gain");
  if (small_mix(a, b, c)) {
    const int sstatus = run_program(stackmix::run, {"stackmix", fx.wav, fx.out, a, b, c});
    fuzz::require(sstatus == 0 || sstatus == stackmix::kBadNumber || sstatus == stackmix::kTooLong,
                  "stackmix runs or refuses a number");
  }
  return 0;
}
