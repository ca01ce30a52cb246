#include "wavutil/stackmix.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <new>
#include <string>

#include "common/files.h"
#include "common/numbers.h"
#include "common/report.h"
#include "wavutil/wav_input.h"

namespace stackmix {

std::int16_t four_fifths(std::int16_t s) { return std::int16_t((4 * s) / 5); }

std::uint32_t sample_count(const wav::Header& h) { return wav::data_size(h) / 2; }

std::optional<std::uint32_t> mix_length(std::uint32_t n, const Numbers& numbers) {
  const std::int64_t length = (numbers.repeat - 1) * numbers.offset + std::int64_t(n);
  if (2 * (numbers.silence + length) + 36 > std::int64_t(std::numeric_limits<std::uint32_t>::max()))
    return std::nullopt;
  return std::uint32_t(length);
}

// Sample i of the mix is the sum of s(i - k * offset) over the copies k, s
// being the source with zeros around it. Successive sums a whole offset apart
// differ only by the copy that enters and the one that has left, so the mix
// costs one step per sample however many copies pile up; in wrapping 16-bit
// arithmetic the result is the very sum of every copy.
void stack(const std::vector<std::int16_t>& source, const Numbers& numbers,
           std::vector<std::int16_t>& mix) {
  const std::int64_t n = std::int64_t(source.size());
  const std::int64_t length = std::int64_t(mix.size());
  auto s = [&](std::int64_t i) -> std::uint16_t {
    return i >= 0 && i < n ? std::uint16_t(source[std::size_t(i)]) : std::uint16_t(0);
  };
  if (numbers.offset == 0) {
    const std::uint64_t copies = std::uint64_t(numbers.repeat);
    for (std::int64_t i = 0; i < length; ++i)
      mix[std::size_t(i)] = std::int16_t(std::uint16_t(s(i) * copies));
    return;
  }
  const std::int64_t span = numbers.repeat * numbers.offset;
  for (std::int64_t i = 0; i < length; ++i) {
    std::uint16_t v = s(i);
    if (i >= numbers.offset) v = std::uint16_t(v + std::uint16_t(mix[std::size_t(i - numbers.offset)]));
    v = std::uint16_t(v - s(i - span));
    mix[std::size_t(i)] = std::int16_t(v);
  }
}

wav::Header output_header(wav::Header h, std::uint32_t silence, std::uint32_t mix_length) {
  wav::set_sizes(h, 2 * (silence + mix_length));
  return h;
}

namespace {

constexpr std::size_t kBlock = 65536;

struct Bounds {
  const char* name;
  std::int64_t low;
};

std::optional<std::int64_t> take_number(const Bounds& b, const char* text) {
  const std::optional<long> v = num::scan_long(text);
  if (!v) {
    report::fail(kBadNumber, report::format("The %s argument '%s' holds no number", b.name, text));
    return std::nullopt;
  }
  if (*v < b.low || *v > std::numeric_limits<std::int32_t>::max()) {
    report::fail(kBadNumber, report::format("The %s argument '%s' must lie between %lld and 2147483647", b.name,
                                            text, static_cast<long long>(b.low)));
    return std::nullopt;
  }
  return std::int64_t(*v);
}

std::optional<Numbers> take_numbers(const char* const* argv) {
  const auto offset = take_number({"sampleoffset", 0}, argv[3]);
  if (!offset) return std::nullopt;
  const auto silence = take_number({"silence", 0}, argv[4]);
  if (!silence) return std::nullopt;
  const auto repeat = take_number({"repeatcount", 1}, argv[5]);
  if (!repeat) return std::nullopt;
  return Numbers{*offset, *silence, *repeat};
}

// Samples the file does not hold are zeros, whether it ends inside the
// announced data or right behind the header.
void read_source(std::FILE* f, std::vector<std::int16_t>& source) {
  std::size_t at = 0;
  while (at < source.size()) {
    const std::size_t want = std::min(kBlock, source.size() - at);
    const std::size_t got = files::get_samples(f, source.data() + at, want);
    at += got;
    if (got < want) break;
  }
  for (std::int16_t& s : source) s = four_fifths(s);
}

void write_silence(files::OutFile& out, std::uint32_t count) {
  const std::vector<std::int16_t> zeros(std::min<std::size_t>(count, kBlock));
  std::size_t left = count;
  while (left > 0 && out.ok()) {
    const std::size_t n = std::min(left, zeros.size());
    out.put_samples(zeros.data(), n);
    left -= n;
  }
}

void write_mix(files::OutFile& out, const std::vector<std::int16_t>& mix) {
  for (std::size_t at = 0; at < mix.size() && out.ok(); at += kBlock)
    out.put_samples(mix.data() + at, std::min(kBlock, mix.size() - at));
}

int run_checked(const char* const* argv) {
  const char* in_path = argv[1];
  const char* out_path = argv[2];

  files::InFile in = files::open_input(in_path);
  if (!in) return report::fail(kCannotOpenInput, report::format("Cannot open input file '%s'", in_path));

  // Everything that can refuse the run is settled before the output is
  // created, so a refusal never truncates an existing file.
  const std::optional<Numbers> numbers = take_numbers(argv);
  if (!numbers) return kBadNumber;

  wav::Header header{};
  switch (wavutil::read_header(in.get(), header)) {
    case wavutil::HeaderRead::ok:
      break;
    case wavutil::HeaderRead::read_error:
      return report::fail(kCannotOpenInput, report::format("Cannot open input file '%s'", in_path));
    case wavutil::HeaderRead::too_short:
      return report::fail(kShortHeader,
                          report::format("The input file '%s' is shorter than a 44-byte WAV header", in_path));
  }

  const std::uint32_t n = sample_count(header);
  const std::optional<std::uint32_t> length = mix_length(n, *numbers);
  if (!length)
    return report::fail(kTooLong, "The silence and the mix are too long for a WAV file: "
                                  "lower sampleoffset, silence or repeatcount");

  std::vector<std::int16_t> mix;
  {
    std::vector<std::int16_t> source(n);
    mix.resize(*length);
    read_source(in.get(), source);
    stack(source, *numbers, mix);
  }
  in.reset();

  // The input is read whole by now, so an output that names the input
  // replaces it with the mix instead of destroying it unread.
  files::OutFile out;
  if (!out.open(out_path, "wb"))
    return report::fail(kCannotOpenOutput, report::format("Cannot open output file '%s'", out_path));
  const std::uint32_t silence = std::uint32_t(numbers->silence);
  const wav::Header out_header = output_header(header, silence, *length);
  out.write(out_header.data(), out_header.size());
  write_silence(out, silence);
  write_mix(out, mix);
  if (!out.close()) return report::fail(kWriteFailed, report::format("Cannot write output file '%s'", out_path));
  return kOk;
}

}  // namespace

int run(int argc, const char* const* argv) {
  if (argc < 6)
    return report::fail(kUsage, "Use: stackmix <infile> <outfile> <sampleoffset> <silence> <repeatcount>");
  try {
    return run_checked(argv);
  } catch (const std::bad_alloc&) {
    return report::fail(kNoMemory, "Not enough memory for the sound and the mix");
  }
}

}  // namespace stackmix
