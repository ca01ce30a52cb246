#include "synth/trackmake/lyrics.h"

#include <algorithm>

#include "synth/trackmake/spelling.h"

namespace trackmake {

namespace {

constexpr std::string_view kExample = "[HH.AH0.L.OW1]";

std::string quoted(std::string_view word) { return "'" + std::string(word) + "'"; }

// A syllable of the line as written.
struct Written {
  std::size_t point;   // its note among the points
  std::string text;    // without the brackets and the '-'
  bool bracketed;
  bool goes_on;        // ends in '-'
  std::string word;    // as written, for messages
};

bool is_vowel(const Phoneme& p) { return p.kind == PhonemeClass::kVowel; }

// An ARPAbet name, a vowel's stress digit taken off.
Phoneme table_phoneme(std::string_view name, std::string_view word) {
  std::string_view bare = name;
  if (!bare.empty() && bare.back() >= '0' && bare.back() <= '2') bare.remove_suffix(1);
  const auto p = phoneme(bare);
  if (!p || (bare.size() != name.size() && !is_vowel(*p))) {
    throw LyricFault{quoted(word) + ": " + quoted(name) + " is not a phoneme: one of " + std::string(phoneme_list()) +
                     " (vowels may carry a stress digit 0, 1 or 2)"};
  }
  return *p;
}

std::vector<Phoneme> bracket_phonemes(const Written& w) {
  std::vector<Phoneme> out;
  std::string_view rest = w.text;
  while (true) {
    const std::size_t dot = rest.find('.');
    out.push_back(table_phoneme(rest.substr(0, dot), w.word));
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  if (std::none_of(out.begin(), out.end(), is_vowel)) throw LyricFault{quoted(w.word) + " has no vowel to sing"};
  return out;
}

// Punctuation that clings to a written word ("off,", "sea?") is not spoken.
std::string spoken(std::string_view text) {
  auto clinging = [](char c) { return std::string_view(",.;:!?\"()").find(c) != std::string_view::npos; };
  while (!text.empty() && clinging(text.front())) text.remove_prefix(1);
  while (!text.empty() && clinging(text.back())) text.remove_suffix(1);
  return std::string(text);
}

std::vector<Phoneme> spelled(const std::string& word, std::string_view as_written) {
  const auto names = spell(word);
  if (!names && !spelling_ready()) {
    throw LyricFault{"espeak-ng's library cannot start (its data, Debian's espeak-ng-data, is missing): give " +
                     quoted(as_written) + " in ARPAbet in brackets, as in " + std::string(kExample)};
  }
  if (!names) {
    const std::string reason = unspeakable_reason(word);
    throw LyricFault{"espeak-ng cannot spell " + quoted(as_written) + (reason.empty() ? "" : " (" + reason + ")") +
                     ": give its phonemes in ARPAbet in brackets, as in " + std::string(kExample)};
  }
  std::vector<Phoneme> out;
  for (const std::string& name : *names) out.push_back(table_phoneme(name, as_written));
  return out;
}

// Splits a word's phonemes among `count` syllables by their vowels: each
// syllable takes an even share of the vowels (a syllable left without one
// holds the vowel before); of the consonants between two syllables one
// opens the next, and of more the first closes the syllable before.
std::vector<SungSyllable> split(const std::vector<Phoneme>& phonemes, std::size_t count) {
  std::vector<std::size_t> vowels;
  for (std::size_t i = 0; i < phonemes.size(); ++i) {
    if (is_vowel(phonemes[i])) vowels.push_back(i);
  }
  const std::size_t n = vowels.size();
  std::vector<SungSyllable> out(count);
  std::vector<Phoneme> pending;  // consonants waiting for the next vowel
  std::size_t v = 0;
  for (std::size_t s = 0; s < count; ++s) {
    const std::size_t until = (s + 1) * n / count;
    for (; v < until; ++v) {
      const std::size_t first = v == 0 ? 0 : vowels[v - 1] + 1;
      std::vector<Phoneme> between(phonemes.begin() + std::ptrdiff_t(first), phonemes.begin() + std::ptrdiff_t(vowels[v]));
      if (v > 0 && out[s].vowels.empty() && between.size() > 1) {
        // The first consonant closes the syllable before.
        SungSyllable& before = *std::find_if(out.rbegin() + std::ptrdiff_t(count - s), out.rend(),
                                             [](const SungSyllable& x) { return !x.vowels.empty(); });
        before.coda.push_back(between.front());
        between.erase(between.begin());
      }
      out[s].vowels.push_back(SungVowel{between, phonemes[vowels[v]]});
    }
  }
  const std::size_t tail = n == 0 ? 0 : vowels.back() + 1;
  auto last = std::find_if(out.rbegin(), out.rend(), [](const SungSyllable& x) { return !x.vowels.empty(); });
  if (last != out.rend()) last->coda.insert(last->coda.end(), phonemes.begin() + std::ptrdiff_t(tail), phonemes.end());
  return out;
}

}  // namespace

std::vector<SungSyllable> sing_lyrics(const std::vector<LyricPoint>& points, double length) {
  // The syllables as written, '_' left out: it only lengthens the one before.
  std::vector<Written> written;
  for (std::size_t i = 0; i < points.size(); ++i) {
    std::string text = points[i].text;
    if (text == "_") {
      if (written.empty()) throw LyricFault{"'_' holds a syllable, but none comes before it"};
      continue;
    }
    Written w{i, "", false, false, text};
    if (text.size() > 1 && text.back() == '-') {
      w.goes_on = true;
      text.pop_back();
    }
    if (text.size() > 2 && text.front() == '[' && text.back() == ']') {
      w.bracketed = true;
      text = text.substr(1, text.size() - 2);
    } else {
      text = spoken(text);
      if (text.empty()) throw LyricFault{quoted(w.word) + " holds no word to sing"};
    }
    w.text = text;
    written.push_back(w);
  }

  std::vector<SungSyllable> out;
  for (std::size_t first = 0; first < written.size();) {
    std::size_t last = first;
    while (last + 1 < written.size() && written[last].goes_on) ++last;
    const std::size_t count = last - first + 1;
    const bool all_text = std::none_of(written.begin() + std::ptrdiff_t(first), written.begin() + std::ptrdiff_t(last + 1),
                                       [](const Written& w) { return w.bracketed; });
    std::vector<SungSyllable> word;
    if (all_text) {
      std::string whole, as_written;
      for (std::size_t s = first; s <= last; ++s) {
        whole += written[s].text;
        as_written += (s > first ? " " : "") + written[s].word;
      }
      word = split(spelled(whole, as_written), count);
    } else {
      // A word partly in brackets: each syllable spelled on its own.
      for (std::size_t s = first; s <= last; ++s) {
        const Written& w = written[s];
        const auto phonemes = w.bracketed ? bracket_phonemes(w) : spelled(w.text, w.word);
        word.push_back(split(phonemes, 1).front());
      }
    }
    for (std::size_t s = 0; s < count; ++s) {
      word[s].time = points[written[first + s].point].time;
      out.push_back(std::move(word[s]));
    }
    first = last + 1;
  }
  // A syllable left without a vowel holds the one before, as '_' does.
  std::vector<SungSyllable> sung;
  for (SungSyllable& s : out) {
    if (s.vowels.empty() && !sung.empty()) {
      sung.back().coda.insert(sung.back().coda.end(), s.coda.begin(), s.coda.end());
      continue;
    }
    if (!s.vowels.empty()) sung.push_back(std::move(s));
  }
  for (std::size_t i = 0; i < sung.size(); ++i) {
    sung[i].end = i + 1 < sung.size() ? sung[i + 1].time : std::max(length, sung[i].time);
  }
  return sung;
}

}  // namespace trackmake
