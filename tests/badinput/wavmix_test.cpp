// wavmix under bad inputs, gains and outputs.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>

#include "tests/badinput/runner.h"
#include "tests/support/wav_layouts.h"

namespace badinput {
namespace {

// Overwrites two bytes in place, low byte first as WAV fields are stored, and drops bits above the
// sixteenth. The string must already reach past at + 1. For example 0x4000 is stored as 00 40.
void put16(std::string& s, std::size_t at, unsigned v) {
  s[at] = char(v & 0xff);
  s[at + 1] = char((v >> 8) & 0xff);
}

// The low half goes first, so 44100, which is 0xac44, becomes 44 ac 00 00.
void put32(std::string& s, std::size_t at, std::uint32_t v) {
  put16(s, at, v & 0xffff);
  put16(s, at + 2, v >> 16);
}

// A stereo file of `samples` at `rate` Hz, from the mono one's header.
std::string stereo_wav(const std::vector<short>& samples, std::uint32_t rate = 44100) {
  // The sample bytes stay as they are and are merely read in pairs, so the data size in the header
  // still holds. An even number of samples is needed for whole frames: four make two.
  std::string s = mono_wav(samples);
  put16(s, 22, 2);
  put32(s, 24, rate);
  // Bytes per second are the rate times two channels times two bytes, so 44100 gives 176400. This
  // and the frame size of 4 below must follow the channel count.
  put32(s, 28, rate * 4);
  put16(s, 32, 4);
  return s;
}

// Takes its string by value, so the shared kWav is left intact and each case gets its own changed
// copy.
std::string with_field16(std::string s, std::size_t at, unsigned v) {
  put16(s, at, v);
  return s;
}

TEST(BadInput, Wavmix) {
  const std::string kWav = stereo_wav({100, -200, 300, 400});
  // Mono at a rate whose 16-bit mono byte rate fits 32 bits, but not a
  // stereo mix's.
  std::string fast_mono = mono_wav({1, 2});
  put32(fast_mono, 24, 2000000000);
  put32(fast_mono, 28, 4000000000u);
  const std::vector<std::string> base = {"out.wav", "a.wav", "b.wav"};
  const std::string few = "Too few operands: wavmix takes an output file (-o <file>) and two or more input sounds; wavmix --help shows the options\n";
  const std::string usage = "Use: wavmix [-g <gain_dB>] [--loudness <LUFS> [--true-peak <dBTP>]] [--bits 16|24|float] [--rate <HZ>] [-q] -o <outfile> <infile> <infile> [<infile> ...]\n";
  const std::string done = "Applied gain: 31.25 dB\n";
  std::vector<Row> rows = {
      {fewer(base), {}, 1, few, true},
      {{"-g"}, {}, 1, usage, true},
      {{"-g", "0", "out.wav", "a.wav"}, {}, 1, few, true},
      {base, {}, 0, done, false},
      {{"-g", "-6", "out.wav", "a.wav", "b.wav"}, {}, 0, "Clipped samples: 0\n", false},
      // Other rates are converted, mono inputs centred in a stereo mix.
      {base, {plain("b.wav", stereo_wav({1, 2, 3}, 48000))}, 0, "Applied gain: 37.27 dB\n", false},
      {base, {plain("b.wav", mono_wav({1, 2}))}, 0, "Applied gain: 37.24 dB\n", false},
      {{"out.wav", "a.wav", "b.wav", "c.wav"}, {plain("c.wav", mono_wav({1}))}, 0, "Applied gain: 31.25 dB\n", false},
      {base, {plain("a.wav", fast_mono)}, 15, "Rate 2000000000 Hz is too high for the output; at most 536870911 Hz\n",
       true},
      {{"--bits", "float", "-g", "1000", "out.wav", "a.wav", "b.wav"}, {}, 8,
       "Gain '1000' lifts the mix beyond the range of 32-bit float\n", true},
      {{"--bits=32", "out.wav", "a.wav", "b.wav"}, {}, 15, "Bits '32' is not 16, 24 or float\n", true},
      {{"--rate=0", "out.wav", "a.wav", "b.wav"}, {}, 15, "Rate '0' is not a whole number of Hz from 1 to 536870911\n", true},
      {{"--rate", "8k", "out.wav", "a.wav", "b.wav"}, {}, 15, "Rate '8k' is not a whole number of Hz from 1 to 536870911\n", true},
      {with(base, 0, "b.wav"), {}, 7, "The output file 'b.wav' is the input file 'b.wav'\n", true},
      {base, {link("out.wav", "a.wav")}, 7, "The output file 'out.wav' is the input file 'a.wav'\n", false},
      {with(base, 0, "/dev/full"), {}, 11, "Cannot write output file '/dev/full'\n", false},
      {{"--bits", "24", "/dev/full", "a.wav", "b.wav"}, {}, 11,
       "Cannot write output file '/dev/full': No space left on device\n", false},
      {{"--bits", "float", "-g", "0", "/dev/full", "a.wav", "b.wav"}, {}, 11,
       "Cannot write output file '/dev/full': No space left on device\n", false},
      {base, {link("out.wav", "/dev/full")}, 11, "Cannot write output file 'out.wav'\n", false},
      {with(base, 0, "adir"), {folder("adir")}, 10, "Cannot open output file 'adir'\n", true},
      {with(base, 0, "nowhere/out.wav"), {}, 10, "Cannot open output file 'nowhere/out.wav'\n", true},
  };
  for (const char* g : {"", "abc", "nan", "inf", "1001", "-1e400"})
    rows.push_back({{"-g", g, "out.wav", "a.wav", "b.wav"}, {}, 8,
                    std::string("Gain '") + g + "' is not a number of dB from -1000 to 1000\n", true});
  for (const std::string file : {"a.wav", "b.wav"}) {
    const std::string cannot = "Cannot open input file '" + file + "'\n";
    const std::string named = "Input file '" + file + "' ";
    const std::string shorter = named + "is shorter than a WAV header (44 bytes)\n";
    const std::string library = named + "cannot be read as WAV, AIFF or FLAC: ";
    std::string riff = kWav;
    riff[3] = 'X';
    const struct {
      std::string bytes;
      int status;
      std::string out;
    } cases[] = {
        {"", 3, shorter},
        {kWav.substr(0, 43), 3, shorter},
        // RIFX is the big-endian form, whose fmt chunk then reads wrong.
        {riff, 4, library + "Error in WAV/W64/RF64 file. Malformed 'fmt ' chunk\n"},
        {with_field16(kWav, 16, 18), 4, library + "Error in WAV file. No 'data' chunk marker\n"},
        {with_field16(kWav, 20, 3), 4, library + "Unspecified internal error\n"},
        {with_field16(kWav, 22, 0), 4, named + "has 0 channels; this program reads mono or stereo\n"},
        {with_field16(kWav, 22, 6), 4, named + "has 6 channels; this program reads mono or stereo\n"},
        // One whole 24-bit stereo frame, a -1 dB peak of 200 << 8 and 100 << 8.
        {with_field16(kWav, 34, 24), 0, "Applied gain: 6.12 dB\n"},
        {with_field16(kWav, 26, 0x4000), 4, named + "has a sample rate of 1073785924 Hz, outside 1 to 536870911 Hz\n"},
        // A last frame cut short is left out: the peak halves.
        {kWav.substr(0, 44 + 7), 0, "Applied gain: 37.27 dB\n"},
    };
    rows.push_back({base, {missing(file)}, 2, cannot, true});
    rows.push_back({base, {folder(file)}, 2, cannot, true});
    for (const auto& c : cases) rows.push_back({base, {plain(file, c.bytes)}, c.status, c.out, c.status != 0});
    // The formats the suite's own reader refuses: wavmix reads all but A-law
    // and 6 channels through libsndfile, each mono input centred. Only the
    // 24-bit PCM one is not silent.
    const std::map<std::string, Row> through_library = {
        {"24-bit PCM", {base, {}, 0, "Applied gain: 34.01 dB\n", false}},
        {"32-bit float", {base, {}, 0, "Applied gain: 37.27 dB\n", false}},
        {"8-bit PCM", {base, {}, 0, "Applied gain: 37.27 dB\n", false}},
        {"6 channels", {base, {}, 4, named + "has 6 channels; this program reads mono or stereo\n", true}},
        {"A-law", {base, {}, 4, named + "holds A-Law samples; this program reads 8-, 16-, 24- or 32-bit PCM or 32- or 64-bit float\n", true}},
        {"extensible float", {base, {}, 0, "Applied gain: 37.27 dB\n", false}},
        {"extensible 24-bit PCM", {base, {}, 0, "Applied gain: 37.27 dB\n", false}},
    };
    for (const auto& layout : wavlayouts::refused(44100, "mono or stereo")) {
      Row row = through_library.at(layout.name);
      row.files = {plain(file, layout.bytes)};
      rows.push_back(row);
    }
  }
  run_table({"wavmix", "", {plain("a.wav", kWav), plain("b.wav", kWav)}, "out.wav", rows});
}

}  // namespace
}  // namespace badinput
