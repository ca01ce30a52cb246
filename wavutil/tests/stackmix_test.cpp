#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/support/run.h"
#include "tests/support/wav_layouts.h"
#include "wavutil/stackmix.h"
#include "wavutil/tests/fixture.h"

namespace {

using fixture::le32;
using fixture::mono_wav;
using testsupport::read_file;
using testsupport::write_file;

// 7 * 4 / 5 is 5.6 and gives 5, and -7 gives -5, not -6 as rounding down would. At the ends of the
// range, 26213.6 becomes 26213 and -26214.4 becomes -26214.
TEST(StackmixScale, FourFifthsTruncatesTowardZero) {
  const std::pair<std::int16_t, std::int16_t> cases[] = {
      {7, 5}, {-7, -5}, {32767, 26213}, {-32768, -26214}, {100, 80}, {4, 3}, {-4, -3}, {0, 0}};
  for (const auto& [in, out] : cases) EXPECT_EQ(stackmix::four_fifths(in), out) << in;
}

// The length is n + offset * (repeat - 1), so 4 samples with offset 2 and 2 copies give 6. Silence
// is not part of the result but does count towards the limit of 2147483629 samples: twice that
// plus 36 is 4294967294, which still fits the 32-bit size field, while one more sample would
// overflow it. The last case multiplies two numbers near 2^31, so the product needs 64 bits.
TEST(StackmixLength, CheckedAgainstTheHeaderSizes) {
  struct Case {
    std::uint32_t n;
    stackmix::Numbers numbers;
    std::optional<std::uint32_t> length;
  } cases[] = {
      {4, {2, 1, 2}, 6},
      {4, {10, 0, 3}, 24},
      {0, {5, 2, 3}, 10},
      {3, {0, 0, 2147483647}, 3},
      {0, {0, 2147483629, 1}, 0},
      {0, {0, 2147483630, 1}, std::nullopt},
      {2147483629u, {0, 0, 1}, 2147483629u},
      {2147483629u, {0, 1, 1}, std::nullopt},
      {1, {2147483647, 0, 2147483647}, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(stackmix::mix_length(c.n, c.numbers), c.length)
        << c.n << " " << c.numbers.offset << " " << c.numbers.silence << " " << c.numbers.repeat;
}

// The copies summed one by one, each addition wrapping in 16 bits.
std::vector<std::int16_t> copy_by_copy(const std::vector<std::int16_t>& source, const stackmix::Numbers& m,
                                       std::size_t length) {
  // Starts as zeros, so gaps between copies stay silent. The length must reach the end of the last
  // copy, as mix_length gives it, or the index below runs past the vector.
  std::vector<std::int16_t> mix(length);
  for (std::int64_t k = 0; k < m.repeat; ++k)
    for (std::size_t j = 0; j < source.size(); ++j) {
      std::int16_t& at = mix[std::size_t(k * m.offset) + j];
      // The sum is formed as int and cut to 16 bits through the unsigned type, so 26213 + 26213 =
      // 52426 becomes -13110.
      at = std::int16_t(std::uint16_t(at + source[j]));
    }
  return mix;
}

// The cases cover overlapping, touching and widely spaced copies, an empty source and a single
// copy. With offset 0 and 65537 copies every sample wraps back to itself, since 65537 is 65536 +
// 1.
TEST(StackmixMix, EqualsTheSumOfEveryCopyInAnyBlocks) {
  const std::vector<std::int16_t> source{26213, -26214, 5, -5, 16000, 12345, -20000, 7};
  struct Case {
    std::size_t n;
    stackmix::Numbers numbers;
  } cases[] = {{4, {2, 0, 2}}, {4, {0, 0, 3}}, {4, {10, 0, 3}}, {5, {5, 0, 3}}, {8, {3, 0, 4}},
               {0, {3, 0, 3}}, {1, {1, 0, 5}}, {8, {1, 0, 7}},  {3, {2, 0, 1}}, {8, {7, 0, 9}},
               {8, {0, 0, 65537}}, {8, {2, 0, 70000}}};
  for (const auto& c : cases) {
    const std::vector<std::int16_t> src(source.begin(), source.begin() + std::ptrdiff_t(c.n));
    const std::uint32_t length = *stackmix::mix_length(std::uint32_t(c.n), c.numbers);
    const std::vector<std::int16_t> expected = copy_by_copy(src, c.numbers, length);
    const stackmix::Stack stack(src, c.numbers);
    // The last size exceeds the whole mix, so a single fill covers it; sizes 1 and 3 make blocks
    // begin and end inside copies and gaps.
    for (const std::size_t block : {std::size_t(1), std::size_t(3), std::size_t(length) + 1}) {
      // Prefilled with 1 so that a fill that adds to the buffer, or skips a gap, gives a wrong
      // result.
      std::vector<std::int16_t> mix(length, 1);
      for (std::size_t at = 0; at < length; at += block)
        stack.fill(at, std::min<std::size_t>(block, length - at), mix.data() + at);
      EXPECT_EQ(mix, expected) << c.n << " samples, offset " << c.numbers.offset << ", " << c.numbers.repeat
                               << " copies, blocks of " << block;
    }
  }
}

TEST(StackmixMix, RandomSoundsAndNumbers) {
  // The fixed seed makes every run try the same sounds, so a failure can be repeated.
  std::mt19937 random(5);
  for (int round = 0; round < 300; ++round) {
    std::vector<std::int16_t> src(random() % 40);
    for (std::int16_t& v : src) v = stackmix::four_fifths(std::int16_t(random()));
    const stackmix::Numbers numbers{std::int64_t(random() % 50), 0, std::int64_t(1 + random() % 30)};
    const std::uint32_t length = *stackmix::mix_length(std::uint32_t(src.size()), numbers);
    const stackmix::Stack stack(src, numbers);
    std::vector<std::int16_t> mix(length);
    for (std::size_t at = 0; at < length;) {
      // At least 1, so the loop advances, and at most what is left, so fill stays inside mix. An
      // empty mix never enters the loop.
      const std::size_t n = std::min<std::size_t>(1 + random() % 17, length - at);
      stack.fill(at, n, mix.data() + at);
      at += n;
    }
    ASSERT_EQ(mix, copy_by_copy(src, numbers, length))
        << src.size() << " samples, offset " << numbers.offset << ", " << numbers.repeat << " copies";
  }
}

// One temporary directory per test or case. File names in the arguments are relative to it, so run
// needs the inputs written through dir first.
struct Session {
  testsupport::TempDir dir;
  testsupport::Result run(const std::vector<std::string>& args) {
    return testsupport::run(testsupport::program("stackmix"), args, dir.path());
  }
  std::string out() { return read_file(dir.file("out.wav")); }
  std::vector<std::int16_t> out_samples() { return testsupport::read_samples(dir.file("out.wav")); }
};

TEST(Stackmix, WorkedExampleByteForByte) {
  Session r;
  std::string in = mono_wav({100, -100, 7, -7}, std::nullopt, 12345.0);
  // A wrong RIFF size and a lower-case first letter: the size must be replaced in the output,
  // while the letter must come through with the rest of the header.
  wav::put_le32(reinterpret_cast<std::uint8_t*>(in.data()) + 4, 999);
  in[0] = 'r';
  write_file(r.dir.file("in.wav"), in);
  const auto res = r.run({"in.wav", "out.wav", "2", "1", "2"});
  ASSERT_EQ(res.status, 0);
  EXPECT_EQ(res.out, "");
  std::string expected = in.substr(0, 44);
  // 1 sample of silence and a mix of 4 + 2 make 7 samples: 14 data bytes, and 14 + 36 = 50 for the
  // RIFF size.
  wav::put_le32(reinterpret_cast<std::uint8_t*>(expected.data()) + 4, 50);
  wav::put_le32(reinterpret_cast<std::uint8_t*>(expected.data()) + 40, 14);
  // The input scales to 80, -80, 5, -5. The second copy starts 2 samples later, so the middle
  // holds 5 + 80 = 85 and -5 - 80 = -85.
  expected += fixture::samples_of({0, 80, -80, 85, -85, 5, -5});
  EXPECT_EQ(r.out(), expected);
  EXPECT_EQ(r.out().size(), 58u);
}

TEST(Stackmix, CopiesPileUpOrSpreadOut) {
  // 20000 scales to 16000, and three copies make 48000, which wraps to -17536. An announced size
  // of 7 bytes holds 3 whole samples, so the fourth is dropped. An announced 8 bytes with just 2
  // samples present counts as 4, the missing ones being zeros.
  struct Case {
    std::vector<std::int16_t> input;
    std::optional<std::uint32_t> announced;
    std::vector<std::string> numbers;  // sampleoffset, silence, repeatcount
    std::vector<std::int16_t> output;
  } cases[] = {
      {{20000, 7}, std::nullopt, {"0", "0", "3"}, {-17536, 15}},
      {{10, 20, 30, 40}, std::nullopt, {"10", "0", "3"},
       {8, 16, 24, 32, 0, 0, 0, 0, 0, 0, 8, 16, 24, 32, 0, 0, 0, 0, 0, 0, 8, 16, 24, 32}},
      {{1, 2}, std::nullopt, {"2", "0", "2"}, {0, 1, 0, 1}},
      {{100, -100}, std::nullopt, {"7", "0", "1"}, {80, -80}},
      {{}, std::nullopt, {"5", "2", "3"}, std::vector<std::int16_t>(12, 0)},
      {{10, 20, 30, 40}, 7, {"0", "0", "1"}, {8, 16, 24}},
      {{10, 20}, 8, {"0", "1", "1"}, {0, 8, 16, 0, 0}},
      {{10, 20, 30}, 8, {"1", "0", "2"}, {8, 24, 40, 24, 0}},
  };
  for (const auto& c : cases) {
    Session r;
    write_file(r.dir.file("in.wav"), mono_wav(c.input, c.announced));
    std::vector<std::string> args{"in.wav", "out.wav"};
    args.insert(args.end(), c.numbers.begin(), c.numbers.end());
    ASSERT_EQ(r.run(args).status, 0);
    const std::string out = r.out();
    ASSERT_GE(out.size(), 44u);
    EXPECT_EQ(le32(out, 40), 2 * c.output.size());
    EXPECT_EQ(le32(out, 4), 2 * c.output.size() + 36);
    EXPECT_EQ(r.out_samples(), c.output) << c.numbers[0] << " " << c.numbers[1] << " " << c.numbers[2];
  }
}

// The input must be read in full before the output replaces it. It scales to 80, 160, and the copy
// one sample later makes the middle 160 + 80 = 240.
TEST(Stackmix, OutputMayReplaceItsOwnInput) {
  Session r;
  write_file(r.dir.file("out.wav"), mono_wav({100, 200}));
  ASSERT_EQ(r.run({"out.wav", "out.wav", "1", "0", "2"}).status, 0);
  EXPECT_EQ(r.out_samples(), (std::vector<std::int16_t>{80, 240, 160}));
}

TEST(Stackmix, UsageWithFourArguments) {
  // in.wav is never written: the argument count is checked before any file is opened, so the
  // status is 1 and not 2.
  Session r;
  const auto res = r.run({"in.wav", "out.wav", "1", "0"});
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.out, "Use: stackmix <infile> <outfile> <sampleoffset> <silence> <repeatcount>\n");
}

// Every refusal prints one line, gives its own status and leaves an existing
// output file as it was.
TEST(Stackmix, RefusalsLeaveTheOutputUntouched) {
  // Status 2 is an input that cannot be opened, 4 a bad number, 5 a short header and 6 too long a
  // result. In the last case the two offsets alone come to 2 * 1073741824 = 2147483648 samples,
  // above the limit.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string line;
  } cases[] = {
      {{"none.wav", "out.wav", "1", "0", "1"}, 2, "Cannot open input file 'none.wav'"},
      {{"dir", "out.wav", "1", "0", "1"}, 2, "Cannot open input file 'dir'"},
      {{"in.wav", "out.wav", "x", "0", "1"}, 4, "The sampleoffset argument 'x' holds no number"},
      {{"in.wav", "out.wav", "-1", "0", "1"}, 4, "The sampleoffset argument '-1' must lie between 0 and 2147483647"},
      {{"in.wav", "out.wav", "2147483648", "0", "1"}, 4,
       "The sampleoffset argument '2147483648' must lie between 0 and 2147483647"},
      {{"in.wav", "out.wav", "1", "", "1"}, 4, "The silence argument '' holds no number"},
      {{"in.wav", "out.wav", "1", "-5", "1"}, 4, "The silence argument '-5' must lie between 0 and 2147483647"},
      {{"in.wav", "out.wav", "1", "0", "0"}, 4, "The repeatcount argument '0' must lie between 1 and 2147483647"},
      {{"in.wav", "out.wav", "1", "0", "+"}, 4, "The repeatcount argument '+' holds no number"},
      {{"short.wav", "out.wav", "1", "0", "1"}, 5, "The input file 'short.wav' is shorter than a 44-byte WAV header"},
      {{"in.wav", "out.wav", "1", "2147483647", "1"}, 6,
       "The silence and the mix are too long for a WAV file: lower sampleoffset, silence or repeatcount"},
      {{"in.wav", "out.wav", "1073741824", "0", "3"}, 6,
       "The silence and the mix are too long for a WAV file: lower sampleoffset, silence or repeatcount"},
  };
  for (const auto& c : cases) {
    Session r;
    const std::string kept = mono_wav({9, 9, 9});
    write_file(r.dir.file("out.wav"), kept);
    write_file(r.dir.file("in.wav"), mono_wav({1, 2}));
    write_file(r.dir.file("short.wav"), std::string(43, 'R'));
    // On Linux a directory can be opened for reading with fopen, so a successful open alone does
    // not prove that the input is a file.
    std::filesystem::create_directory(r.dir.path() / "dir");
    const auto res = r.run(c.args);
    EXPECT_EQ(res.status, c.status) << c.line;
    EXPECT_EQ(res.out, c.line + "\n");
    EXPECT_EQ(r.out(), kept) << c.line;
  }
}

TEST(Stackmix, OutputThatCannotBeCreated) {
  Session r;
  write_file(r.dir.file("in.wav"), mono_wav({1}));
  std::filesystem::create_directory(r.dir.path() / "dir");
  const auto res = r.run({"in.wav", "dir", "0", "0", "1"});
  EXPECT_EQ(res.status, 3);
  EXPECT_EQ(res.out, "Cannot open output file 'dir'\n");
}

TEST(Stackmix, MemoryThatCannotBeHadIsReported) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the address sanitizer reserves more address space than ulimit -v allows";
#endif
  Session r;
  // The header announces 4294967248 bytes, or 2147483624 samples, just under the length limit, so
  // the run gets past that check and fails on memory instead. The file itself holds one sample.
  write_file(r.dir.file("in.wav"), mono_wav({1}, 0xffffffd0u));
  // ulimit counts in KiB, so the program gets 1 GiB of address space. The limit is set in a shell
  // that exec then replaces, leaving the test process unlimited.
  const auto res = testsupport::run(
      "/bin/sh", {"-c", "ulimit -v 1048576 && exec \"$0\" \"$@\"", testsupport::program("stackmix"), "in.wav",
                  "out.wav", "0", "0", "1"},
      r.dir.path());
  EXPECT_EQ(res.status, 7);
  EXPECT_EQ(res.out, "Not enough memory for the sound and the mix\n");
  EXPECT_FALSE(std::filesystem::exists(r.dir.path() / "out.wav"));
}

// /dev/full opens normally and fails on writing, hence status 8 rather than the 3 of an output
// that cannot be opened.
TEST(Stackmix, FullDiskIsReported) {
  Session r;
  write_file(r.dir.file("in.wav"), mono_wav({1, 2, 3}));
  const auto res = r.run({"in.wav", "/dev/full", "1", "0", "2"});
  EXPECT_EQ(res.status, 8);
  EXPECT_EQ(res.out, "Cannot write output file '/dev/full'\n");
}


namespace layouts {

std::string stacked(const std::string& in) {
  Session r;
  write_file(r.dir.file("in.wav"), in);
  const auto res = r.run({"in.wav", "out.wav", "3", "2", "4"});
  EXPECT_EQ(res.status, 0) << res.out;
  return r.out();
}

TEST(StackmixLayouts, EveryAcceptedLayoutMixesAsTheCanonicalFile) {
  const std::vector<std::int16_t> samples = {1200, -3000, 32767, -32768, 5, 0, -1, 999, 4};
  const auto all = wavlayouts::accepted(1, 22050, samples);
  // The first layout serves as the reference for the others. Its 9 samples give 2 + 3 * 3 + 9 = 20
  // samples of output, 84 bytes with the header.
  const std::string expected = stacked(all.front().bytes);
  ASSERT_EQ(expected.size(), 44 + 2 * (2 + 3 * 3 + samples.size()));
  for (const auto& layout : all) EXPECT_EQ(stacked(layout.bytes), expected) << layout.name;
}

TEST(StackmixLayouts, AFileThatIsNoChunkChainIsReadAsItAlwaysWas) {
  std::string in = mono_wav({100, -100, 7, -7});
  // Without a data chunk to find, the first 44 bytes are taken as the header and the size at
  // offset 40 still counts. The altered tag is carried into the output.
  in.replace(36, 4, "dat!");
  const std::string out = stacked(in);
  EXPECT_EQ(out.substr(36, 4), "dat!");
  EXPECT_EQ(le32(out, 40), 2u * (2 + 9 + 4));
}

}  // namespace layouts

}  // namespace

namespace {

// The wraps of the mix by its definition: every copy summed at each
// sample in 64 bits.
warn::Wraps wraps_summed_plainly(const std::vector<std::int16_t>& source, const stackmix::Numbers& n,
                                 std::uint32_t length) {
  std::vector<std::int64_t> mix(length, 0);
  for (std::int64_t k = 0; k < n.repeat; ++k)
    for (std::size_t j = 0; j < source.size(); ++j) mix[std::size_t(k * n.offset) + j] += source[j];
  warn::Wraps w;
  for (std::size_t i = 0; i < mix.size(); ++i)
    if (mix[i] < -32768 || mix[i] > 32767) w.add(i);
  return w;
}

TEST(Stackmix, WrapsAreTheSumsBeyondSixteenBits) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> sample(-26214, 26214);
  const std::vector<stackmix::Numbers> numbers = {
      {0, 0, 1}, {0, 0, 2}, {0, 3, 7}, {1, 0, 40}, {3, 0, 9}, {50, 2, 3}, {7, 0, 200}, {200, 0, 5}, {64, 0, 1},
  };
  for (const auto& n : numbers) {
    std::vector<std::int16_t> source(64);
    for (auto& s : source) s = std::int16_t(sample(rng));
    const std::uint32_t length = *stackmix::mix_length(std::uint32_t(source.size()), n);
    const warn::Wraps got = stackmix::wraps_of(source, n, length), want = wraps_summed_plainly(source, n, length);
    EXPECT_EQ(got.count, want.count) << n.offset << " " << n.repeat;
    EXPECT_EQ(got.first, want.first) << n.offset << " " << n.repeat;
  }
  // A source long enough that its running sums need 64 bits.
  std::vector<std::int16_t> held(70000);
  for (auto& s : held) s = std::int16_t(sample(rng));
  const stackmix::Numbers three{1, 0, 3};
  const std::uint32_t length = *stackmix::mix_length(std::uint32_t(held.size()), three);
  const warn::Wraps got = stackmix::wraps_of(held, three, length), want = wraps_summed_plainly(held, three, length);
  EXPECT_EQ(got.count, want.count);
  EXPECT_EQ(got.first, want.first);
  // Quiet copies that could never pile up beyond the range are not summed.
  const std::vector<std::int16_t> quiet(64, 100);
  EXPECT_EQ(stackmix::wraps_of(quiet, {1, 0, 300}, *stackmix::mix_length(64, {1, 0, 300})).count, 0u);
}

}  // namespace
