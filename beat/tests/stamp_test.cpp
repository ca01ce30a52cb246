#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "beat/stamps.h"
#include "tests/support/run.h"

namespace {

TEST(Valid, NumberCharacterInTheColumns) {
  struct Case {
    std::string text;
    long bcol, ecol;
    int answer;
  } cases[] = {
      {"A 0.50 xyz\n", 2, 5, 1},
      {"A  .5\n", 2, 5, 1},       // the point alone is a number character
      {"A   -x\n", 2, 5, 0},      // a sign or a letter is not
      {"A x7\n", 2, 5, 1},        // one number character anywhere is enough
      {"A \n 5\n", 2, 5, 0},      // the line end comes first
      {"A\n", 2, 5, 0},           // ends before bcol
      {"\n", 0, 5, 0},
      {"A 0.50\n", 5, 2, 0},      // bcol above ecol
      {"A 5", 2, 1L << 40, 1},    // columns beyond the text read as its end
      {"A   ", 2, 1L << 40, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(beat::valid(c.text, c.bcol, c.ecol), c.answer) << c.text;
}

// The nine-value track 0, 0.25, ..., 2 made at a rate of 4.
struct Track {
  testsupport::TempDir dir;
  std::FILE* file = nullptr;
  explicit Track(const std::vector<float>& values) {
    testsupport::write_floats(dir.file("beat"), values);
    file = std::fopen(dir.file("beat").c_str(), "rb");
  }
  ~Track() { std::fclose(file); }
};

const std::vector<float> kNine = {0, 0.25f, 0.5f, 0.75f, 1, 1.25f, 1.5f, 1.75f, 2};

TEST(Convert, WorkedExampleLine) {
  Track track(kNine);
  beat::BeatReader reader(track.file);
  beat::Converter c = beat::start_converter(2, 5, 4.0, reader);
  EXPECT_EQ(beat::convert(c, "A 0.50 xyz\n"), std::optional<std::string>("A     0.750000  xyz\n"));
}

TEST(Convert, StampsSearchForwardOnly) {
  Track track(kNine);
  beat::BeatReader reader(track.file);
  beat::Converter c = beat::start_converter(0, 3, 4.0, reader);
  const char* stamps[] = {"0   \n", "0.5 \n", "0.6 \n", "2   \n", "5   \n", "1   \n"};
  const char* times[] = {"    0.250000 \n", "    0.750000 \n", "    1.000000 \n",
                         "    2.250000 \n", "    2.250000 \n", "    2.250000 \n"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(beat::convert(c, stamps[i]), std::optional<std::string>(times[i])) << i;
}

TEST(Convert, RejectedLinesAreCounted) {
  Track track(kNine);
  beat::BeatReader reader(track.file);
  beat::Converter c = beat::start_converter(2, 5, 4.0, reader);
  for (const char* line : {"A  x1.5\n", "A  .  \n", "A\n", "\n", "A 0.50 xyz\n"}) beat::convert(c, line);
  EXPECT_EQ(c.rejected, 4);
  EXPECT_EQ(reader.count(), 3);  // the rejected lines moved nothing
}

TEST(Convert, EmptyTrackGivesTimeZero) {
  Track track({});
  beat::BeatReader reader(track.file);
  beat::Converter c = beat::start_converter(0, 1, 4.0, reader);
  EXPECT_EQ(beat::convert(c, "3 after\n"), std::optional<std::string>("    0.000000 after\n"));
  EXPECT_EQ(beat::convert(c, "0 again\n"), std::optional<std::string>("    0.000000 again\n"));
}

TEST(Convert, LineEndingInsideTheColumnsLosesItsLineEnd) {
  Track track(kNine);
  beat::BeatReader reader(track.file);
  beat::Converter c = beat::start_converter(2, 10, 4.0, reader);
  EXPECT_EQ(beat::convert(c, "A 1\n"), std::optional<std::string>("A     1.250000 "));
}

}  // namespace
