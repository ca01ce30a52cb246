// Sung words as a speech recognizer hears them. Each word of a list of
// twenty common ones is sung on one note in each voice type, padded with
// silence and turned into 16 kHz mono by sox, and pocketsphinx, held to a
// grammar of just those words, names what it heard. The sung words must be
// heard right at least as often as espeak-ng's spoken words under the same
// recognizer: the yardstick of a voice that says words plainly. Each voice
// is held at one comfortable note of its range. The count moves by a few
// words from note to note, most for the child: the higher the pitch, the
// further apart its harmonics, between which the recognizer's low filters
// fall (espeak-ng's own speech, raised in pitch, is heard less often too),
// so the child, at G4, holds the yardstick with the least to spare.
//
// pocketsphinx, its American English model, sox and espeak-ng are needed
// for this test alone (tools/deps.sh tests installs them); where one is
// missing the test is skipped.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run.h"

namespace sing {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kWords = {"hello", "world", "sing",  "song",   "water", "happy",  "morning",
                                         "yellow", "number", "seven", "zero",   "fish",  "cheese", "jump",
                                         "mother", "valley", "green", "thank",  "sea",   "heard"};

const std::string kModel = "/usr/share/pocketsphinx/model/en-us";
const std::string kRecognizer = "/usr/bin/pocketsphinx_continuous";
const std::string kSox = "/usr/bin/sox";
const std::string kSpeaker = "/usr/bin/espeak-ng";

bool have_tools() {
  for (const std::string& p : {kRecognizer, kSox, kSpeaker, kModel + "/en-us/mdef", kModel + "/cmudict-en-us.dict"}) {
    if (!fs::exists(p)) return false;
  }
  return true;
}

std::string grammar() {
  std::string g = "#JSGF V1.0;\ngrammar words;\npublic <word> = ";
  for (std::size_t i = 0; i < kWords.size(); ++i) g += (i > 0 ? " | " : "") + kWords[i];
  return g + ";\n";
}

// The words of `wav` as the recognizer hears them, after 0.3 s of silence
// on each side and the conversion to 16 kHz (without dither, whose noise
// would differ from run to run).
std::string heard(const testsupport::TempDir& dir, const std::string& wav) {
  const std::string speech = wav + ".16k.wav";
  const auto converted = testsupport::run(kSox, {"-R", "-D", wav, "-r", "16000", "-c", "1", "-b", "16", speech, "pad", "0.3", "0.3"},
                                          dir.path());
  EXPECT_EQ(converted.status, 0) << converted.out;
  const auto r = testsupport::run(kRecognizer,
                                  {"-infile", speech, "-jsgf", dir.file("words.gram"), "-hmm", kModel + "/en-us",
                                   "-dict", kModel + "/cmudict-en-us.dict", "-logfn", "/dev/null"},
                                  dir.path());
  EXPECT_EQ(r.status, 0) << r.out;
  std::string text = r.out;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

struct Tally {
  int right = 0;
  std::string detail;
};

template <typename Render>
Tally tally(const testsupport::TempDir& dir, Render render) {
  Tally t;
  for (const std::string& word : kWords) {
    const std::string wav = dir.file(word + ".wav");
    render(word, wav);
    const std::string got = heard(dir, wav);
    t.right += got == word;
    t.detail += " " + word + ":" + got;
  }
  return t;
}

struct Voice {
  const char* type;
  const char* note;  // a comfortable pitch for the voice
};

class SungWords : public testing::TestWithParam<Voice> {};

TEST_P(SungWords, AreHeardAsOftenAsSpokenOnes) {
  if (!have_tools()) {
    GTEST_SKIP() << "pocketsphinx, pocketsphinx-en-us, sox or espeak-ng is not installed (tools/deps.sh tests "
                    "installs them): the sung words are not checked";
  }
  const Voice voice = GetParam();
  testsupport::TempDir dir;
  testsupport::write_file(dir.file("words.gram"), grammar());
  const Tally spoken = tally(dir, [&](const std::string& word, const std::string& wav) {
    const auto r = testsupport::run(kSpeaker, {"-v", "en-us", "-w", wav, word}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
  });
  const Tally sung = tally(dir, [&](const std::string& word, const std::string& wav) {
    const std::string score = wav + ".score";
    testsupport::write_file(score, std::string("length 0.65\nvoice ") + voice.type + "\nN 0 " + voice.note +
                                       "\nlyrics 0.3 " + word + "\n");
    const auto r = testsupport::run(testsupport::program("sing"), {score, wav}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
  });
  EXPECT_GE(sung.right, spoken.right) << "sung:" << sung.detail << "\nspoken:" << spoken.detail;
  std::cout << voice.type << ": " << sung.right << " of " << kWords.size() << " sung words heard right, "
            << spoken.right << " spoken\n";
}

INSTANTIATE_TEST_SUITE_P(Voices, SungWords,
                         testing::Values(Voice{"male", "D3"}, Voice{"female", "C4"}, Voice{"child", "G4"}),
                         [](const testing::TestParamInfo<Voice>& info) { return std::string(info.param.type); });

}  // namespace
}  // namespace sing
