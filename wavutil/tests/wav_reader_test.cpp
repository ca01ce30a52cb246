/*
 * Exercises wav::read_pcm16 on WAV files built in memory. The read helper writes the bytes to a
 * temporary directory, parses them and, if asked, reads the samples through the same stream. The
 * tests compare either the parsed format and frame count, or the refusal's status and exact
 * wording. The byte strings come from the wavlayouts builders, and the last test replaces the file
 * with a pipe.
 */
#include "common/wav_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <unistd.h>

#include "common/files.h"
#include "tests/support/run.h"
#include "tests/support/wav_layouts.h"

namespace {

using testsupport::write_file;

// Three distinct values, equal to those wavmix uses for the same outcomes, so a test can tell
// which slot of wav::Statuses a refusal came from.
enum class Status { kShort = 3, kRefused = 4, kReadFailed = 12 };
const wav::Statuses kStatuses{Status::kShort, Status::kRefused, Status::kReadFailed};

// Samples are fetched without a seek, so asking for them also checks that a successful read_pcm16
// leaves the stream at the first sample.
program::Checked<wav::Pcm16Input> read(const testsupport::TempDir& dir, const std::string& bytes, wav::Accept accept,
                                       std::vector<std::int16_t>* samples = nullptr) {
  write_file(dir.file("in.wav"), bytes);
  files::InFile f = files::open_input(dir.file("in.wav"));
  auto in = wav::read_pcm16(f.get(), "in.wav", accept, kStatuses);
  if (in && samples) {
    samples->resize(in->frames * in->channels);
    EXPECT_EQ(files::get_samples(f.get(), samples->data(), samples->size()), samples->size());
  }
  return in;
}

TEST(WavReader, EveryAcceptedLayoutGivesTheSameSamples) {
  const std::vector<std::int16_t> samples = {100, -200, 32767, -32768, 7, 0};
  for (const unsigned channels : {1u, 2u}) {
    for (const auto& layout : wavlayouts::accepted(channels, 48000, samples)) {
      testsupport::TempDir dir;
      std::vector<std::int16_t> got;
      const auto in = read(dir, layout.bytes, {wav::Channels::kMonoOrStereo}, &got);
      ASSERT_TRUE(in) << layout.name << ": " << in.refusal().line;
      EXPECT_EQ(in->channels, channels) << layout.name;
      EXPECT_EQ(in->rate, 48000u) << layout.name;
      EXPECT_EQ(got, samples) << layout.name;
      // The channel count is a little-endian field at offset 2 of the fmt body, so for 1 or 2
      // channels its low byte is the whole number.
      EXPECT_EQ(in->fmt[2], channels) << layout.name;
    }
  }
}

TEST(WavReader, RefusedLayoutsSayWhatTheFileHolds) {
  for (const auto& layout : wavlayouts::refused(44100, "mono")) {
    testsupport::TempDir dir;
    const auto in = read(dir, layout.bytes, {wav::Channels::kMono, 2});
    ASSERT_FALSE(in) << layout.name;
    EXPECT_EQ(in.refusal().status, int(Status::kRefused)) << layout.name;
    EXPECT_EQ(in.refusal().line, "Input file 'in.wav' " + layout.problem) << layout.name;
  }
}

TEST(WavReader, BrokenFilesAreRefusedWithTheirCause) {
  using wavlayouts::chunk;
  using wavlayouts::le16;
  using wavlayouts::riff;
  const std::string fmt = chunk("fmt ", wavlayouts::fmt_body(1, 1, 44100, 16));
  const std::string data = chunk("data", std::string(8, '\0'));
  // Each case breaks one thing. An empty data chunk gives 12 + 24 + 8 = 44 bytes, so cutting at 43
  // leaves the header one byte short. The LIST chunk that declares 1000 bytes swallows the data
  // chunk behind it, hence "no data chunk". The fmt chunk cut to 20 bytes keeps its 8-byte head
  // and only 12 of its 16 body bytes.
  const struct {
    std::string bytes;
    Status status;
    std::string problem;
  } cases[] = {
      {"", Status::kShort, "is shorter than a WAV header (44 bytes)"},
      {riff(fmt + chunk("data", "")).substr(0, 43), Status::kShort, "is shorter than a WAV header (44 bytes)"},
      {"RIFX" + riff(fmt + data).substr(4), Status::kRefused, "is not a RIFF/WAVE file"},
      {riff(chunk("LIST", std::string(30, 'x')) + data), Status::kRefused, "has no fmt chunk"},
      {riff(fmt + chunk("LIST", std::string(30, 'x'))), Status::kRefused, "has no data chunk"},
      {riff(fmt + chunk("LIST", std::string(30, 'x'), 1000) + data), Status::kRefused, "has no data chunk"},
      {riff(chunk("fmt ", std::string(14, '\0')) + data + std::string(10, '\0')), Status::kRefused,
       "has a fmt chunk of 14 bytes, too short for one"},
      {riff(data + std::string(8, '\0') + chunk("fmt ", wavlayouts::fmt_body(1, 1, 44100, 16)).substr(0, 20)),
       Status::kRefused, "has a fmt chunk that runs past the end of the file"},
      {riff(chunk("fmt ", wavlayouts::fmt_body(0xFFFE, 1, 44100, 16) + le16(0)) + data), Status::kRefused,
       "has an extensible fmt chunk of 18 bytes, too short for one"},
      {riff(chunk("fmt ", wavlayouts::fmt_body(1, 2, 44100, 16)) + data), Status::kRefused,
       "has 2 channels; this program reads mono"},
      {riff(chunk("fmt ", wavlayouts::fmt_body(1, 1, 0x40000000, 16)) + data), Status::kRefused,
       "has a sample rate of 1073741824 Hz, too high"},
      {riff(chunk("fmt ", wavlayouts::fmt_body(2, 1, 44100, 4)) + data), Status::kRefused,
       "holds compressed samples (format 0x0002); this program reads 16-bit PCM"},
  };
  for (const auto& c : cases) {
    testsupport::TempDir dir;
    const auto in = read(dir, c.bytes, {wav::Channels::kMono, 2});
    ASSERT_FALSE(in) << c.problem;
    EXPECT_EQ(in.refusal().status, int(c.status)) << c.problem;
    EXPECT_EQ(in.refusal().line, "Input file 'in.wav' " + c.problem);
  }
}

TEST(WavReader, FramesAreWholeAndEndWithTheShorterOfChunkAndFile) {
  // The frame count is the usable bytes divided by the frame size, rounded down: 11 mono bytes
  // give 5 frames, and 14 stereo bytes give 3 with 2 left over. A declared size of 6 stops stereo
  // at 1 frame although 12 bytes follow. A declared size of 0 takes the rest of the file: 56 / 4 =
  // 14.
  const struct {
    unsigned channels;
    std::size_t bytes;
    std::int64_t declared;
    std::uint64_t frames;
  } cases[] = {
      {1, 10, 10, 5}, {1, 10, 6, 3}, {1, 11, 11, 5}, {2, 12, 12, 3}, {2, 14, 14, 3}, {2, 12, 6, 1}, {2, 56, 0, 14},
  };
  for (const auto& c : cases) {
    testsupport::TempDir dir;
    // The data chunk is put together by hand so that its size field can disagree with the bytes
    // that follow.
    const std::string file =
        wavlayouts::riff(wavlayouts::chunk("fmt ", wavlayouts::fmt_body(1, c.channels, 8000, 16)) + "data" +
                         wavlayouts::le32(std::uint32_t(c.declared)) + std::string(c.bytes, '\1'));
    const auto in = read(dir, file, {wav::Channels::kMonoOrStereo});
    ASSERT_TRUE(in) << in.refusal().line;
    EXPECT_EQ(in->frames, c.frames) << c.channels << " " << c.bytes << " " << c.declared;
    EXPECT_EQ(in->data_offset, 44u);
  }
}

TEST(WavReader, AFileThatCannotBeMeasuredCannotBeRead) {
  // A pipe cannot seek, so its length is unknown. The expected status is the read failure, not the
  // short-file one, even though only 4 bytes are there.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_EQ(::write(ends[1], "RIFF", 4), 4);
  ::close(ends[1]);
  // The stream takes over the read end; the write end is already closed, so a read would meet the
  // end of the data instead of blocking.
  files::InFile pipe{fdopen(ends[0], "rb")};
  const auto in = wav::read_pcm16(pipe.get(), "pipe", {wav::Channels::kMono}, kStatuses);
  ASSERT_FALSE(in);
  EXPECT_EQ(in.refusal().status, int(Status::kReadFailed));
  EXPECT_EQ(in.refusal().line, "Cannot read input file 'pipe'");
}

}  // namespace
