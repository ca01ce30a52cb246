// The numeric command-line arguments of the suite: the scans themselves and
// the checks each program makes of what they give. Input: up to three
// zero-separated argument texts.

#include <cmath>
#include <cstdint>
#include <string>

#include "beat/program.h"
#include "beat/stamps.h"
#include "common/numbers.h"
#include "fuzz/input.h"
#include "synth/tracks.h"
#include "taps/echomap.h"
#include "taps/tap_list.h"

namespace {

void check_scans(const std::string& text) {
  const auto d = num::lenient_double(text.c_str());
  const auto l = num::lenient_long(text.c_str());
  // "%lf" takes "0x" as the start of a hexadecimal number and then finds no
  // digit, where "%ld" reads the 0: "0xz" is a whole number but no double.
  if (l && text.find_first_of("xX") == std::string::npos)
    fuzz::require(d.has_value(), "a whole number is a number");
  if (const auto rate = beat::sample_rate(text.c_str()))
    fuzz::require(std::isfinite(*rate) && *rate > 0, "a sample rate is finite and above 0");
  const std::string tag = synth::project_tag(text);
  fuzz::require(text.compare(0, tag.size(), tag) == 0, "a project tag is a prefix of its argument");
}

// echomap: the tap table of three numbers that passed its checks, or the
// refusal of the first argument that did not.
void check_echo(const std::string& a, const std::string& b, const std::string& c) {
  const auto t = echomap::checked_taps(a.c_str(), b.c_str(), c.c_str());
  if (!t) {
    const int s = t.refusal().status;
    fuzz::require(s >= int(echomap::Status::kBadDistance) && s <= int(echomap::Status::kUnusableTap),
                  "an argument refusal has an argument's status");
    fuzz::require(!t.refusal().line.empty(), "a refusal says why");
    return;
  }
  for (int i = 0; i < taps::kEchoTaps; ++i) {
    std::string line;
    taps::append_echo_line(line, taps::letter(*t, i), t->delay[i], t->gain[i]);
    fuzz::require(line.size() >= 17 && line.back() == '\n', "a tap line is whole");
  }
}

// stampconv: the column test over a short line with any column range.
void check_columns(const std::string& a, const std::string& b) {
  const auto bcol = num::lenient_long(a.c_str()), ecol = num::lenient_long(b.c_str());
  if (!bcol || !ecol || *bcol < 0) return;
  const int v = beat::valid("ab 1.5 x\n", *bcol, *ecol);
  fuzz::require(v == (*bcol <= 3 && *ecol >= 3 ? 1 : (*bcol >= 3 && *bcol <= 5 && *ecol >= *bcol)),
                "valid finds the first number character of the range");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const std::string a = input.take_text(), b = input.take_text(), c = input.take_text();
  for (const std::string* t : {&a, &b, &c}) check_scans(*t);
  check_echo(a, b, c);
  check_columns(a, b);

  return 0;
}
