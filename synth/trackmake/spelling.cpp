#include "synth/trackmake/spelling.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <mutex>

namespace trackmake {

namespace {

// espeak-ng's American English phonemes and the ARPAbet they stand for.
// A syllabic consonant ("n-", "@L") sings on a schwa; the flap "t#"
// between vowels sounds as a D; the glottal stop "?" and the mark ";"
// between two vowels ("atheist", "agreeing") are left out; "aa" is the
// vowel of "last" and "plant", "r-" the r after the vowel of "picture"
// that links it to the next vowel. A pause ("_") has no name. What the
// library cannot read as a word it spells by the letters' names, as it
// reads "ATM".
struct Mapping {
  std::string_view library;
  std::string_view arpabet;  // phonemes separated by spaces; vowels without stress
};
constexpr Mapping kMappings[] = {
    {"a", "AE"},      {"a#", "AH"},    {"A:", "AA"},    {"A@", "AA R"},  {"0", "AA"},     {"O:", "AO"},
    {"O2", "AO"},     {"O@", "AO R"},  {"o@", "AO R"},  {"oU", "OW"},    {"U", "UH"},     {"u:", "UW"},
    {"V", "AH"},      {"eI", "EY"},    {"aI", "AY"},    {"aU", "AW"},    {"OI", "OY"},    {"i@", "IH R"},
    {"i@3", "IH R"},  {"e@", "EH R"},  {"U@", "UH R"},  {"E", "EH"},     {"3:", "ER"},    {"3", "ER"},
    {"@", "AH"},      {"@2", "AH"},    {"@5", "AH"},    {"I", "IH"},     {"I#", "IH"},    {"I2", "IH"},
    {"i", "IY"},      {"i:", "IY"},    {"@L", "AH L"},  {"aI3", "AY ER"}, {"aI@", "AY ER"}, {"aU@", "AW ER"},
    {"p", "P"},       {"b", "B"},      {"t", "T"},      {"d", "D"},      {"k", "K"},      {"g", "G"},
    {"f", "F"},       {"v", "V"},      {"T", "TH"},     {"D", "DH"},     {"s", "S"},      {"z", "Z"},
    {"S", "SH"},      {"Z", "ZH"},     {"h", "HH"},     {"tS", "CH"},    {"dZ", "JH"},    {"m", "M"},
    {"n", "N"},       {"N", "NG"},     {"l", "L"},      {"r", "R"},      {"w", "W"},      {"j", "Y"},
    {"t#", "D"},      {"n-", "AH N"},  {"m-", "AH M"},  {"l-", "AH L"},  {"?", ""},       {"x", "K"},
    {"aa", "AE"},     {"r-", "R"},     {"t2", "T"},     {"@-", "AH"},    {"O", "AO"},     {"O~", "AO"},
    {";", ""},        {"l#", "L"},     {"A~", "AA"},    {"o", "OW"},     {"i::", "IY"},
};

bool is_vowel(std::string_view arpabet) {
  return !arpabet.empty() && (arpabet[0] == 'A' || arpabet[0] == 'E' || arpabet[0] == 'I' ||
                              arpabet[0] == 'O' || arpabet[0] == 'U');
}

bool is_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A letter of the Latin alphabets beyond ASCII ("é", "ø", "ł"): the
// Latin-1 Supplement's and Latin Extended-A's and -B's, × and ÷ aside.
// The English voice reads a letter of another script by its name
// ("Chinese letter"), which is no singing of the word.
bool is_latin_letter(char32_t c) { return c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7; }

// A word of letters and apostrophes, in whole UTF-8 sequences.
bool speakable(std::string_view word) {
  for (std::size_t i = 0; i < word.size();) {
    const auto c = static_cast<unsigned char>(word[i]);
    if (is_letter(c) || c == '\'') {
      ++i;
      continue;
    }
    if (c < 0xC2 || c > 0xC9 || i + 1 >= word.size()) return false;  // above U+024F, or no letter
    const auto next = static_cast<unsigned char>(word[i + 1]);
    if ((next & 0xC0) != 0x80 || !is_latin_letter(char32_t((c & 0x1F) << 6 | (next & 0x3F)))) return false;
    i += 2;
  }
  return !word.empty();
}

// The library keeps one voice for the process: one caller at a time.
std::mutex& library_lock() {
  static std::mutex lock;
  return lock;
}

bool started() {
  static const bool ok = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT) > 0 &&
                         espeak_SetVoiceByName("en-us") == EE_OK;
  return ok;
}

// One library phoneme, its stress mark taken off, in ARPAbet, appended.
bool append(std::string_view name, std::vector<std::string>& out) {
  char stress = '0';
  while (!name.empty() && (name[0] == '\'' || name[0] == ',')) {
    stress = name[0] == '\'' ? '1' : '2';
    name.remove_prefix(1);
  }
  for (const Mapping& m : kMappings) {
    if (m.library != name) continue;
    std::string_view rest = m.arpabet;
    bool first_vowel = true;
    while (!rest.empty()) {
      const std::size_t space = rest.find(' ');
      std::string phoneme(rest.substr(0, space));
      rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
      if (is_vowel(phoneme)) {
        phoneme.push_back(first_vowel ? stress : '0');
        first_vowel = false;
      }
      out.push_back(std::move(phoneme));
    }
    return true;
  }
  return false;
}

}  // namespace

bool spelling_ready() {
  const std::lock_guard<std::mutex> hold(library_lock());
  return started();
}

std::string library_phonemes(std::string_view word) {
  const std::lock_guard<std::mutex> hold(library_lock());
  if (!started()) return {};
  const std::string text(word);
  const void* next = text.c_str();
  std::string phonemes;
  while (next != nullptr) {
    const char* part = espeak_TextToPhonemes(&next, espeakCHARS_UTF8, int('.') << 8);
    if (part == nullptr) break;
    if (!phonemes.empty()) phonemes.push_back('.');
    phonemes.append(part);
  }
  return phonemes;
}

std::string unspeakable_reason(std::string_view word) {
  if (word.find_first_of("[]") != std::string_view::npos) return "a syllable in brackets opens and closes them";
  if (word.find_first_of("0123456789") != std::string_view::npos) return "write numbers in words, as in 'seven'";
  const bool beyond_ascii = std::any_of(word.begin(), word.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  if (beyond_ascii && !speakable(word)) return "its letters lie beyond the Latin alphabets, which the English voice spells by name";
  return {};
}

std::optional<std::vector<std::string>> spell(std::string_view word) {
  if (!speakable(word)) return std::nullopt;
  std::string_view text;
  const std::string phonemes = library_phonemes(word);
  text = phonemes;
  std::vector<std::string> out;
  while (!text.empty()) {
    const std::size_t dot = text.find_first_of(". ");
    const std::string_view name = text.substr(0, dot);
    text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    if (name.empty()) continue;
    if (!append(name, out)) return std::nullopt;
  }
  bool vowel = false;
  for (const std::string& p : out) vowel = vowel || is_vowel(p);
  if (!vowel) return std::nullopt;
  return out;
}

}  // namespace trackmake
