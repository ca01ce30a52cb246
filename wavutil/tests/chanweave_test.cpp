#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/files.h"
#include "common/numbers.h"
#include "tests/support/run.h"
#include "tests/support/wav_layouts.h"
#include "wavutil/chanweave.h"
#include "wavutil/tests/fixture.h"
#include "wavutil/mono_input.h"

namespace {

using fixture::le16;
using fixture::le32;
using fixture::mono_wav;
using testsupport::read_file;
using testsupport::write_file;

// Products are cut toward zero and then wrapped: 1000 at -6 dB is 501.19, so 501, and -1000 gives
// -501, not -502; 4000 at 20 dB is 40000, which wraps to 40000 - 65536 = -25536. Beyond signed 32
// bits the answer is 0, not the low 16 bits: 32767 at 100 dB is 3276700000, whose low half would
// be 31072.
TEST(ChanweaveGain, WholeDecibelStepsAndTruncation) {
  EXPECT_EQ(num::db_gain(0), 1.0);
  EXPECT_EQ(num::db_gain(20), 10.0);
  struct Case {
    std::int16_t in;
    double db;
    std::int16_t out;
  } cases[] = {
      {1000, -6, 501}, {-1000, -6, -501}, {4000, 20, -25536}, {-32768, 0, -32768},
      {32767, 0, 32767}, {32767, 100, 0},  {3, 1e308, 0},      {0, 1e308, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(chanweave::scale(c.in, num::db_gain(c.db)), c.out) << c.in << " at " << c.db;
  // A gain that is not a number must still give a fixed sample, since converting such a product to
  // an integer directly is undefined in C++.
  EXPECT_EQ(chanweave::scale(1000, num::db_gain(std::nan(""))), 0);
}

// Sizes compare as signed values, so 0x80000000 and 0xfffffffe count as negative and lose to 10,
// which makes 5 frames of 4 bytes. An odd size is rounded down before it is doubled: 7 bytes are 3
// samples, hence 12 bytes and not 14.
TEST(ChanweaveLayout, LargerSignedSizeFixesFramesAndAnnouncesWhatTheyFill) {
  struct Case {
    std::uint32_t left, right;
    std::uint32_t frames, data_size;
  } cases[] = {
      {10, 10, 5, 20},
      {6, 10, 5, 20},
      {10, 6, 5, 20},
      {0, 0, 0, 0},
      {7, 4, 3, 12},
      {0x80000000u, 10, 5, 20},
      {10, 0xfffffffeu, 5, 20},
      {2147483629u, 0, 1073741814u, 4294967256u},
  };
  for (const auto& c : cases) {
    const auto l = chanweave::layout(c.left, c.right);
    ASSERT_TRUE(l) << c.left << ", " << c.right;
    EXPECT_EQ(l->frames, c.frames) << c.left << ", " << c.right;
    EXPECT_EQ(l->data_size, c.data_size) << c.left << ", " << c.right;
  }
  // The exact limit: 2147483630 bytes make 1073741815 frames, or 4294967260 bytes, and the 36
  // header bytes counted in the RIFF size bring that to 2^32. One byte less drops a frame, and the
  // sum is 4294967292, which still fits.
  EXPECT_FALSE(chanweave::layout(2147483630u, 0));
  EXPECT_FALSE(chanweave::layout(0, 2147483647u));
  // Both sizes are negative when read as signed, so there is no usable length to take.
  EXPECT_FALSE(chanweave::layout(0x80000000u, 0xfffffff0u));
}

// The odd first byte and the 8 in the bit depth field are there to be carried over: anything
// outside the five rewritten fields must come through as it was. The RIFF size is 100 + 36 = 136,
// and the byte rate 0x90000010 doubles to 0x120000020, which wraps to 0x20000020.
TEST(ChanweaveHeader, RightHeaderWithFiveFieldsRewritten) {
  wav::Header right = wav::mono_header(8, 22050.0);
  right[0] = 'X';
  wav::put_le16(&right[34], 8);
  wav::put_le32(&right[wav::kAvgBytesPerSec], 0x90000010u);
  const wav::Header out = chanweave::output_header(right, 100);
  wav::Header expected = right;
  wav::put_le32(&expected[4], 136);
  wav::put_le16(&expected[22], 2);
  wav::put_le32(&expected[28], 0x20000020u);
  wav::put_le16(&expected[32], 4);
  wav::put_le32(&expected[40], 100);
  EXPECT_EQ(out, expected);
}

// Left counts through all 65536 sample values while right runs through them backwards, so one pass
// covers the whole range on both channels with unlike values side by side. That matters where one
// product of a frame fits 32 bits and the other does not.
TEST(ChanweaveBlock, EveryFrameIsScaleOfItsTwoSamples) {
  std::vector<std::int16_t> left(65536), right(65536);
  for (std::size_t i = 0; i < left.size(); ++i) {
    left[i] = std::int16_t(std::uint16_t(i));
    right[i] = std::int16_t(std::uint16_t(65535 - i));
  }
  // Gains whose products all fit 32 bits, and gains beyond them (either
  // extreme sample alone, both, not a number), paired every way.
  const double gains[] = {1.0,     num::db_gain(-6), 10.0,     num::db_gain(96), 65536.0,  65537.0,
                          -65536.0, -65537.0,           1e308,    std::nan(""),        INFINITY, -0.0};
  std::vector<std::int16_t> frames(2 * left.size());
  for (const double gl : gains) {
    for (const double gr : gains) {
      chanweave::weave_block(left.data(), right.data(), left.size(), {gl, gr}, frames.data());
      // The frames are compared as bytes, because the block is defined as little-endian samples:
      // frame i takes four bytes, left at 4 * i and right at 4 * i + 2.
      const std::string bytes(reinterpret_cast<const char*>(frames.data()), 2 * frames.size());
      for (std::size_t i = 0; i < left.size(); ++i) {
        ASSERT_EQ(std::int16_t(le16(bytes, 4 * i)), chanweave::scale(left[i], gl)) << gl << ", sample " << left[i];
        ASSERT_EQ(std::int16_t(le16(bytes, 4 * i + 2)), chanweave::scale(right[i], gr)) << gr << ", sample " << right[i];
      }
    }
  }
}

// A wrapped sample is one whose scaled value leaves the 16-bit range; the
// first is named by its frame.
TEST(ChanweaveBlock, WrapsAreTheScaledSamplesBeyondSixteenBits) {
  std::vector<std::int16_t> left(65536), right(65536);
  for (std::size_t i = 0; i < left.size(); ++i) {
    left[i] = std::int16_t(std::uint16_t(i));
    right[i] = std::int16_t(std::uint16_t(65535 - i));
  }
  const double gains[] = {1.0, -1.0, 0.5, 2.0, num::db_gain(6), 1e308, std::nan("")};
  for (const double gl : gains) {
    for (const double gr : gains) {
      warn::Wraps want;
      for (std::size_t i = 0; i < left.size(); ++i) {
        const double l = left[i] * gl, r = right[i] * gr;
        if (!(l > -32769.0 && l < 32768.0) && !std::isnan(l)) want.add(i);
        if (!(r > -32769.0 && r < 32768.0) && !std::isnan(r)) want.add(i);
      }
      const warn::Wraps got = chanweave::wraps_of_block(left.data(), right.data(), left.size(), {gl, gr});
      EXPECT_EQ(got.count, want.count) << gl << ", " << gr;
      EXPECT_EQ(got.first, want.first) << gl << ", " << gr;
    }
  }
  // -1 wraps the one sample -32768 alone.
  EXPECT_EQ(chanweave::wraps_of_block(left.data(), right.data(), left.size(), {-1.0, 1.0}).count, 1u);
}

// One input file: its samples, the data size its header announces, and
// whether a lone byte follows the last sample.
struct Wave {
  std::size_t samples;
  // In bytes, not samples: {50, 30} holds 50 samples and announces 15 of them.
  std::optional<std::uint32_t> announced = std::nullopt;
  bool odd_byte = false;
};

// Samples are the low 16 bits of the generator's output, so a fixed seed and the same order of
// calls give the same files again. The lone byte is added behind the finished file and the header
// does not count it.
std::string wave_file(const Wave& w, std::mt19937& random) {
  std::vector<std::int16_t> samples(w.samples);
  for (std::int16_t& s : samples) s = std::int16_t(random());
  return mono_wav(samples, w.announced) + (w.odd_byte ? std::string(1, '\x7f') : "");
}

// Leaves `f` at its first sample, ready for a Channel. A refusal is recorded as a test failure
// with its line, and an empty MonoInput is returned so that the caller can go on.
wavutil::MonoInput header_of(std::FILE* f) {
  const wavutil::MonoRefusals refusals{{6, "short"}, 11, 12};
  auto read = wavutil::read_mono(f, "in.wav", refusals);
  EXPECT_TRUE(read) << read.refusal().line;
  return read ? *read : wavutil::MonoInput{};
}

// The channels borrow their streams from the two InFiles, which must stay alive for as long as the
// channels are read.
struct Opened {
  files::InFile left_file, right_file;
  chanweave::Channel left, right;
  chanweave::Layout layout;
};

// For pairs whose sizes fit a stereo file: value() throws when layout gives nothing.
Opened open_pair(const std::filesystem::path& left, const std::filesystem::path& right) {
  Opened o{files::open_input(left), files::open_input(right), {}, {}, {}};
  o.left = {o.left_file.get(), header_of(o.left_file.get())};
  o.right = {o.right_file.get(), header_of(o.right_file.get())};
  o.layout = chanweave::layout(wav::data_size(o.left.input.header), wav::data_size(o.right.input.header)).value();
  return o;
}

// The plain reference: each input read whole through its stream, and every
// frame the two samples under their gains as `scale` gives them.
std::string plain_frames(const std::filesystem::path& left, const std::filesystem::path& right,
                         chanweave::Gains gains) {
  Opened in = open_pair(left, right);
  const std::size_t n = in.layout.frames;
  std::vector<std::int16_t> l(n), r(n), frames;
  EXPECT_TRUE(wavutil::fill_block(in.left.file, in.left.input, l.data(), n));
  EXPECT_TRUE(wavutil::fill_block(in.right.file, in.right.input, r.data(), n));
  for (std::size_t i = 0; i < n; ++i) {
    frames.push_back(chanweave::scale(l[i], gains.left));
    frames.push_back(chanweave::scale(r[i], gains.right));
  }
  return fixture::samples_of(frames);
}

TEST(ChanweaveAhead, SameBytesAsThePlainPathForAnyWorkersAndBlocks) {
  const struct {
    Wave left, right;
  } cases[] = {
      {{0}, {0}},
      {{1}, {0}},
      {{13}, {8}},
      {{8}, {21, std::nullopt, true}},
      {{50, 30}, {49, std::nullopt, true}},
      {{64}, {64}},
      {{40, 27}, {3, 81}},
  };
  const chanweave::Gains gains[] = {{num::db_gain(-6), num::db_gain(3)}, {num::db_gain(120), 1.0}};
  const std::size_t workers[] = {1, 2, 3, 5};
  const std::size_t blocks[] = {1, 7, 64};
  std::mt19937 random(7);
  testsupport::TempDir dir;
  for (const auto& c : cases) {
    write_file(dir.file("l.wav"), wave_file(c.left, random));
    write_file(dir.file("r.wav"), wave_file(c.right, random));
    for (const chanweave::Gains& g : gains) {
      const std::string plain = plain_frames(dir.file("l.wav"), dir.file("r.wav"), g);
      // Every split of the weave counts the wraps of the first alike.
      std::optional<warn::Wraps> whole;
      for (const std::size_t w : workers) {
        for (const std::size_t b : blocks) {
          Opened in = open_pair(dir.file("l.wav"), dir.file("r.wav"));
          chanweave::Ring ring(w, b);
          files::DirectOut out;
          ASSERT_TRUE(out.open(dir.file("ahead.raw")));
          warn::Wraps wraps;
          ASSERT_EQ(chanweave::weave_ahead(in.left, in.right, g, in.layout.frames, ring, out, &wraps),
                    chanweave::Woven::kDone);
          ASSERT_TRUE(out.close());
          ASSERT_EQ(read_file(dir.file("ahead.raw")), plain)
              << c.left.samples << " and " << c.right.samples << " samples, " << w << " workers, blocks of " << b;
          if (!whole) whole = wraps;
          EXPECT_EQ(wraps.count, whole->count) << w << " workers, blocks of " << b;
          EXPECT_EQ(wraps.first, whole->first) << w << " workers, blocks of " << b;
        }
      }
    }
  }
}

TEST(ChanweaveAhead, PipedInputIsReadInTurnToTheSameBytes) {
  std::mt19937 random(11);
  testsupport::TempDir dir;
  const std::string left = wave_file({37, std::nullopt, true}, random);
  write_file(dir.file("l.wav"), left);
  write_file(dir.file("r.wav"), wave_file({29}, random));
  const chanweave::Gains gains{num::db_gain(2), num::db_gain(-9)};
  const std::string plain = plain_frames(dir.file("l.wav"), dir.file("r.wav"), gains);

  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::thread feed([&] {
    EXPECT_EQ(write(ends[1], left.data(), left.size()), ssize_t(left.size()));
    close(ends[1]);
  });
  files::InFile piped{fdopen(ends[0], "rb")};
  files::InFile right = files::open_input(dir.file("r.wav"));
  chanweave::Channel l{piped.get(), header_of(piped.get())}, r{right.get(), header_of(right.get())};
  chanweave::Ring ring(3, 5);
  files::DirectOut out;
  ASSERT_TRUE(out.open(dir.file("ahead.raw")));
  ASSERT_EQ(chanweave::weave_ahead(l, r, gains,
                                   chanweave::layout(wav::data_size(l.input.header), wav::data_size(r.input.header))->frames,
                                   ring, out),
            chanweave::Woven::kDone);
  ASSERT_TRUE(out.close());
  feed.join();
  EXPECT_EQ(read_file(dir.file("ahead.raw")), plain);
}

// One temporary directory and the program run in it, so the arguments name files relative to it. A
// new Session starts with an empty directory.
struct Session {
  testsupport::TempDir dir;
  testsupport::Result run(const std::vector<std::string>& args) {
    return testsupport::run(testsupport::program("chanweave"), args, dir.path());
  }
  std::string out() { return read_file(dir.file("out.wav")); }
};

std::vector<std::int16_t> frames_of(const std::string& file) {
  std::vector<std::int16_t> v;
  // Starts behind the 44-byte header and gives left and right in turn; a lone last byte is left
  // out.
  for (std::size_t i = 44; i + 1 < file.size(); i += 2) v.push_back(std::int16_t(le16(file, i)));
  return v;
}

// At -6 dB 32767 becomes 16422.4 and is cut to 16422; at 20 dB -4000 becomes -40000 and wraps to
// 25536. Three frames fill 12 bytes, so the RIFF size is 48, and the byte rate is 44100 * 4 =
// 176400.
TEST(Chanweave, GainsTruncateAndWrapByteForByte) {
  Session r;
  write_file(r.dir.file("l.wav"), mono_wav({1000, -1000, 32767}));
  write_file(r.dir.file("r.wav"), mono_wav({4000, -4000, -1}));
  const auto res = r.run({"l.wav", "r.wav", "-6", "20", "out.wav"});
  ASSERT_EQ(res.status, 0);
  EXPECT_EQ(res.out, "");
  wav::Header h = wav::mono_header(0, 44100.0);
  wav::put_le32(&h[4], 48);
  wav::put_le16(&h[22], 2);
  wav::put_le32(&h[28], 176400);
  wav::put_le16(&h[32], 4);
  wav::put_le32(&h[40], 12);
  EXPECT_EQ(r.out(), fixture::bytes_of(h) + fixture::samples_of({501, -25536, -501, 25536, 16422, -10}));
}

// Five frames of 4 bytes give 20 bytes of data, 56 for the RIFF size and a file of 64. The second
// run swaps the inputs, so the zeros must move to the other channel.
TEST(Chanweave, ShorterInputIsPaddedWithZerosEitherSide) {
  const std::vector<std::int16_t> three{1, 2, 3}, five{-1, -2, -3, -4, -5};
  Session r;
  write_file(r.dir.file("3.wav"), mono_wav(three));
  write_file(r.dir.file("5.wav"), mono_wav(five));
  ASSERT_EQ(r.run({"3.wav", "5.wav", "0", "0", "out.wav"}).status, 0);
  std::string out = r.out();
  EXPECT_EQ(out.size(), 64u);
  EXPECT_EQ(le32(out, 4), 56u);
  EXPECT_EQ(le32(out, 40), 20u);
  EXPECT_EQ(frames_of(out), (std::vector<std::int16_t>{1, -1, 2, -2, 3, -3, 0, -4, 0, -5}));
  ASSERT_EQ(r.run({"5.wav", "3.wav", "0", "0", "out.wav"}).status, 0);
  EXPECT_EQ(frames_of(r.out()), (std::vector<std::int16_t>{-1, 1, -2, 2, -3, 3, -4, 0, -5, 0}));
}

// Left announces 4 bytes, two samples, but right's 6 bytes set the length to three frames. Left's
// third frame is then the 9 it really holds, not a zero, and the 10 is past the end.
TEST(Chanweave, InputSuppliesSamplesBeyondItsAnnouncedSize) {
  Session r;
  write_file(r.dir.file("l.wav"), mono_wav({7, 8, 9, 10}, 4));
  write_file(r.dir.file("r.wav"), mono_wav({1, 2, 3}));
  ASSERT_EQ(r.run({"l.wav", "r.wav", "0", "0", "out.wav"}).status, 0);
  EXPECT_EQ(frames_of(r.out()), (std::vector<std::int16_t>{7, 1, 8, 2, 9, 3}));
}

// Two empty inputs are a success and not a refusal: zero is a usable size, as long as it is not
// negative.
TEST(Chanweave, ZeroSizeInputsGiveTheHeaderAlone) {
  Session r;
  write_file(r.dir.file("l.wav"), mono_wav({}));
  write_file(r.dir.file("r.wav"), mono_wav({}));
  ASSERT_EQ(r.run({"l.wav", "r.wav", "3", "-3", "out.wav"}).status, 0);
  const std::string out = r.out();
  ASSERT_EQ(out.size(), 44u);
  EXPECT_EQ(le32(out, 4), 36u);
  EXPECT_EQ(le32(out, 40), 0u);
}

// The byte rate follows from the right input: 22050 * 2 doubled is 88200. The 8 in the bit depth
// field is not refused, because a file with "data" at byte 36 has its header taken as it comes.
TEST(Chanweave, FormatFieldsComeFromTheRightInput) {
  Session r;
  std::string right = mono_wav({5, 6}, std::nullopt, 22050.0);
  right[34] = 8;
  write_file(r.dir.file("l.wav"), mono_wav({1, 2}));
  write_file(r.dir.file("r.wav"), right);
  ASSERT_EQ(r.run({"l.wav", "r.wav", "0", "0", "out.wav"}).status, 0);
  const std::string out = r.out();
  EXPECT_EQ(le32(out, 24), 22050u);
  EXPECT_EQ(le32(out, 28), 88200u);
  EXPECT_EQ(le16(out, 34), 8u);
}

// Left's 7 bytes are three whole samples, so 12 bytes are announced and written; doubling 7 would
// announce 14, two more than the frames fill. Left's fourth sample is dropped.
TEST(Chanweave, OddDataSizeAnnouncesOnlyWholeFrames) {
  Session r;
  write_file(r.dir.file("l.wav"), mono_wav({1, 2, 3, 4}, 7));
  write_file(r.dir.file("r.wav"), mono_wav({5}));
  ASSERT_EQ(r.run({"l.wav", "r.wav", "0", "0", "out.wav"}).status, 0);
  const std::string out = r.out();
  EXPECT_EQ(out.size(), 56u);
  EXPECT_EQ(le32(out, 4), 48u);
  EXPECT_EQ(le32(out, 40), 12u);
}

TEST(Chanweave, StreamsInputsLongerThanOneBlock) {
  std::vector<std::int16_t> left(chanweave::kAheadFrames + 3), right(chanweave::kAheadFrames - 2);
  for (std::size_t i = 0; i < left.size(); ++i) left[i] = std::int16_t(i * 7);
  for (std::size_t i = 0; i < right.size(); ++i) right[i] = std::int16_t(-std::int16_t(i * 3));
  Session r;
  write_file(r.dir.file("l.wav"), mono_wav(left));
  write_file(r.dir.file("r.wav"), mono_wav(right));
  ASSERT_EQ(r.run({"l.wav", "r.wav", "0", "0", "out.wav"}).status, 0);
  const std::vector<std::int16_t> frames = frames_of(r.out());
  ASSERT_EQ(frames.size(), 2 * left.size());
  for (std::size_t i = 0; i < left.size(); ++i) {
    ASSERT_EQ(frames[2 * i], left[i]) << i;
    ASSERT_EQ(frames[2 * i + 1], i < right.size() ? right[i] : 0) << i;
  }
}

// The output is written over an existing file rather than truncated first:
// whatever was there, the result is the new file alone.
TEST(Chanweave, ExistingOutputIsReplacedWhole) {
  Session r;
  write_file(r.dir.file("l.wav"), mono_wav({1, 2, 3, 4, 5}));
  write_file(r.dir.file("r.wav"), mono_wav({6, 7}));
  ASSERT_EQ(r.run({"l.wav", "r.wav", "1", "-1", "fresh.wav"}).status, 0);
  const std::string fresh = read_file(r.dir.file("fresh.wav"));
  // Shorter than, equal to and longer than the 64-byte result. Over 100000 bytes, an output not
  // cut to its new length would keep a tail of 'x'.
  for (const std::size_t old_size : {std::size_t(3), fresh.size(), std::size_t(100000)}) {
    write_file(r.dir.file("out.wav"), std::string(old_size, 'x'));
    ASSERT_EQ(r.run({"l.wav", "r.wav", "1", "-1", "out.wav"}).status, 0);
    EXPECT_EQ(r.out(), fresh) << "over " << old_size << " bytes";
  }
}

// Neither input exists, so status 1 instead of 2 shows that the arguments are counted before a
// file is opened.
TEST(Chanweave, UsageWithFourArguments) {
  Session r;
  const auto res = r.run({"a", "b", "0", "0"});
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.out, "Use: chanweave <leftinfile> <rightinfile> <left_dB> <right_dB> <outfile>\n");
}

// Every refusal prints one line, gives its own status and leaves an existing
// output file as it was.
TEST(Chanweave, RefusalsLeaveTheOutputUntouched) {
  // The left input is named first where both could be at fault, and a directory counts as a file
  // that cannot be opened. In the last case the output is itself a readable input, so the clash of
  // names is the one thing left to refuse.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string line;
  } cases[] = {
      {{"none.wav", "r.wav", "0", "0", "out.wav"}, 2, "Cannot open left channel input file 'none.wav'"},
      {{"dir", "r.wav", "0", "0", "out.wav"}, 2, "Cannot open left channel input file 'dir'"},
      {{"l.wav", "none.wav", "0", "0", "out.wav"}, 3, "Cannot open right channel input file 'none.wav'"},
      {{"l.wav", "dir", "0", "0", "out.wav"}, 3, "Cannot open right channel input file 'dir'"},
      {{"l.wav", "r.wav", "loud", "0", "out.wav"}, 5, "The left_dB argument 'loud' holds no number"},
      {{"l.wav", "r.wav", "0", "", "out.wav"}, 5, "The right_dB argument '' holds no number"},
      {{"short.wav", "r.wav", "0", "0", "out.wav"}, 6,
       "The left channel input file 'short.wav' is shorter than a 44-byte WAV header"},
      {{"l.wav", "short.wav", "0", "0", "out.wav"}, 6,
       "The right channel input file 'short.wav' is shorter than a 44-byte WAV header"},
      {{"l.wav", "huge.wav", "0", "0", "out.wav"}, 7,
       "The data sizes of 'l.wav' and 'huge.wav' are too large for a stereo WAV file"},
      {{"out.wav", "r.wav", "0", "0", "out.wav"}, 8, "The output file 'out.wav' is one of the input files"},
  };
  for (const auto& c : cases) {
    Session r;
    const std::string kept = mono_wav({9, 9, 9});
    write_file(r.dir.file("out.wav"), kept);
    write_file(r.dir.file("l.wav"), mono_wav({1, 2}));
    write_file(r.dir.file("r.wav"), mono_wav({3, 4}));
    // One byte short of a header, the longest file that must still be refused as too short.
    write_file(r.dir.file("short.wav"), std::string(43, 'R'));
    // Holds a single sample: the refusal rests on the announced size, here the smallest that does
    // not fit.
    write_file(r.dir.file("huge.wav"), mono_wav({1}, 2147483630u));
    std::filesystem::create_directory(r.dir.path() / "dir");
    const auto res = r.run(c.args);
    EXPECT_EQ(res.status, c.status) << c.line;
    EXPECT_EQ(res.out, c.line + "\n");
    EXPECT_EQ(r.out(), kept) << c.line;
  }
}

TEST(Chanweave, OutputThatCannotBeCreated) {
  Session r;
  write_file(r.dir.file("l.wav"), mono_wav({1}));
  std::filesystem::create_directory(r.dir.path() / "dir");
  // A directory in the output's place, and a path whose folder does not exist. The same file
  // serves as both inputs, which is allowed.
  for (const std::string out : {"dir", "no/such/folder.wav"}) {
    const auto res = r.run({"l.wav", "l.wav", "0", "0", out});
    EXPECT_EQ(res.status, 4);
    EXPECT_EQ(res.out, "Cannot open output file '" + out + "'\n");
  }
}

// On Linux /dev/full can be opened, but writes to it fail for lack of space, so the status is that
// of a failed write and not of a failed open.
TEST(Chanweave, FullDiskIsReported) {
  Session r;
  write_file(r.dir.file("l.wav"), mono_wav({1, 2, 3}));
  const auto res = r.run({"l.wav", "l.wav", "0", "0", "/dev/full"});
  EXPECT_EQ(res.status, 10);
  EXPECT_EQ(res.out, "Cannot write output file '/dev/full'\n");
}


namespace layouts {

// The woven file of `left` and `right` at gains that change every sample.
std::string woven(const std::string& left, const std::string& right) {
  Session r;
  write_file(r.dir.file("l.wav"), left);
  write_file(r.dir.file("r.wav"), right);
  const auto res = r.run({"l.wav", "r.wav", "-3", "7", "out.wav"});
  EXPECT_EQ(res.status, 0) << res.out;
  return r.out();
}

// Each layout is tried on both sides, since the right input also supplies the output's header.
TEST(ChanweaveLayouts, EveryAcceptedLayoutWeavesAsTheCanonicalFile) {
  const std::vector<std::int16_t> samples = {1200, -3000, 32767, -32768, 5, 0, -1, 999, 4};
  const auto all = wavlayouts::accepted(1, 22050, samples);
  const std::string canonical = all.front().bytes;
  const std::string other = mono_wav({1, 2, 3}, std::nullopt, 48000.0);
  const std::string as_left = woven(canonical, other), as_right = woven(other, canonical);
  // Nine frames and the 22050 rate tie the reference itself to known values; without them, layouts
  // that all went wrong alike would still agree.
  ASSERT_EQ(as_right.size(), 44 + 4 * samples.size());
  EXPECT_EQ(le32(as_right, 24), 22050u);
  for (const auto& layout : all) {
    EXPECT_EQ(woven(layout.bytes, other), as_left) << layout.name;
    EXPECT_EQ(woven(other, layout.bytes), as_right) << layout.name;
  }
}

// Bytes 36 to 39 that are not "data" in a file that is no chunk chain: the
// header is taken as it comes and the samples from byte 44 on, as always.
TEST(ChanweaveLayouts, AFileThatIsNoChunkChainIsReadAsItAlwaysWas) {
  // The output carries right's header, so "dat!" shows up in it. The samples are scaled from byte
  // 44 on: at -3 dB (0.708) 1, 2, 3 become 0, 1, 2, and at 7 dB (2.239) 5, 6, 7 become 11, 13, 15.
  std::string right = mono_wav({5, 6, 7});
  right.replace(36, 4, "dat!");
  const std::string out = woven(mono_wav({1, 2, 3}), right);
  EXPECT_EQ(out.substr(36, 4), "dat!");
  EXPECT_EQ(frames_of(out), (std::vector<std::int16_t>{0, 11, 1, 13, 2, 15}));
}

}  // namespace layouts

// An input that cannot be read fails the weave, whichever input it is, on
// either path: a regular file opened for appending only (read in rounds),
// or the writing end of a pipe (read in turn through its stream).
TEST(ChanweaveReadErrors, EitherInputFailsEitherPath) {
  testsupport::TempDir dir;
  write_file(dir.file("good.wav"), mono_wav(std::vector<std::int16_t>(300, 3)));
  write_file(dir.file("bad.wav"), mono_wav(std::vector<std::int16_t>(300, 4)));
  for (const bool bad_left : {true, false}) {
    for (const bool regular : {true, false}) {
      files::InFile good = files::open_input(dir.file("good.wav"));
      int ends[2];
      ASSERT_EQ(pipe(ends), 0);
      files::InFile bad{regular ? std::fopen(dir.file("bad.wav").c_str(), "ab") : fdopen(ends[1], "w")};
      ASSERT_TRUE(bad);
      close(ends[0]);
      if (regular) close(ends[1]);
      chanweave::Channel g{good.get(), header_of(good.get())}, b{bad.get(), wavutil::MonoInput{}};
      if (regular) std::fseek(bad.get(), 44, SEEK_SET);
      chanweave::Channel& left = bad_left ? b : g;
      chanweave::Channel& right = bad_left ? g : b;
      const chanweave::Woven expected = bad_left ? chanweave::Woven::kLeftReadFailed : chanweave::Woven::kRightReadFailed;
      chanweave::Ring ring(2, 64);
      files::DirectOut out;
      ASSERT_TRUE(out.open(dir.file("out.raw")));
      EXPECT_EQ(chanweave::weave_ahead(left, right, {1.0, 1.0}, 300, ring, out), expected);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("out.raw")));
}

}  // namespace
