#include "wavutil/stackmix.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>

#include "common/files.h"
#include "common/numbers.h"
#include "common/program.h"
#include "common/report.h"
#include "common/cli.h"
#include "common/warn.h"
#include "common/warn.h"
#include "wavutil/mono_input.h"

namespace stackmix {

std::int16_t four_fifths(std::int16_t s) { return std::int16_t((4 * s) / 5); }

std::uint32_t sample_count(const wav::Header& h) { return wav::data_size(h) / 2; }

std::optional<std::uint32_t> mix_length(std::uint32_t n, const Numbers& numbers) {
  const std::int64_t length = (numbers.repeat - 1) * numbers.offset + std::int64_t(n);
  if (!wav::fits_riff(std::uint64_t(2 * (numbers.silence + length)))) return std::nullopt;
  return std::uint32_t(length);
}

namespace {

std::int16_t wrapped(std::uint32_t v) { return std::int16_t(std::uint16_t(v)); }

}  // namespace

Stack::Stack(std::vector<std::int16_t> source, const Numbers& numbers)
    : sums_(std::move(source)), offset_(numbers.offset), repeat_(numbers.repeat) {
  if (offset_ == 0) return;
  for (std::size_t j = std::size_t(offset_); j < sums_.size(); ++j)
    sums_[j] = wrapped(std::uint32_t(std::uint16_t(sums_[j])) + std::uint16_t(sums_[j - std::size_t(offset_)]));
}

void Stack::fill(std::uint64_t first, std::size_t count, std::int16_t* out) const {
  const std::int64_t n = std::int64_t(sums_.size());
  const std::int16_t* s = sums_.data();
  if (offset_ == 0) {
    // Every copy on the first: the mix is as long as the source.
    const std::uint32_t copies = std::uint32_t(repeat_) & 0xFFFFu;
    for (std::size_t t = 0; t < count; ++t) out[t] = wrapped(std::uint16_t(s[first + t]) * copies);
    return;
  }
  // Sample i is covered by the copies k from b + 1 to min(a, repeat - 1),
  // with a = floor(i / offset) and b = floor((i - n) / offset) (-1 while
  // i < n). Both stay put over runs of samples, which end where i reaches
  // the next multiple of the offset, or n plus one.
  const std::int64_t off = offset_, end = std::int64_t(first + count);
  std::int64_t i = std::int64_t(first);
  std::int64_t a = i / off, b = i < n ? -1 : (i - n) / off;
  std::int64_t next_a = (a + 1) * off, next_b = n + (b + 1) * off;
  while (i < end) {
    const std::int64_t run_end = std::min({end, next_a, next_b});
    const std::int64_t k_max = std::min(a, repeat_ - 1), k_min = b + 1;
    std::int16_t* o = out + (i - std::int64_t(first));
    const std::size_t length = std::size_t(run_end - i);
    if (k_min > k_max) {
      std::fill(o, o + length, std::int16_t{0});
    } else {
      const std::int16_t* hi = s + (i - k_min * off);
      if (a > k_max) {
        // Copies before k_min have ended and those after k_max never began:
        // take away the run's sum beyond the last copy.
        const std::int16_t* lo = hi - (k_max + 1 - k_min) * off;
        for (std::size_t t = 0; t < length; ++t)
          o[t] = wrapped(std::uint32_t(std::uint16_t(hi[t])) - std::uint16_t(lo[t]));
      } else {
        std::copy(hi, hi + length, o);
      }
    }
    i = run_end;
    if (i == next_a) ++a, next_a += off;
    if (i == next_b) ++b, next_b += off;
  }
}

namespace {

// The sums of wraps_of in a type wide enough for every one of them.
template <typename Sum>
warn::Wraps wraps_summed_in(const std::vector<std::int16_t>& source, const Numbers& numbers, std::uint32_t length) {
  const std::int64_t n = std::int64_t(source.size()), off = numbers.offset, repeat = numbers.repeat;
  std::vector<Sum> sums(source.begin(), source.end());
  for (std::int64_t j = off; j < n; ++j) sums[std::size_t(j)] += sums[std::size_t(j - off)];
  warn::Wraps w;
  // a and b as in Stack::fill, advanced one sample at a time.
  std::int64_t a = 0, b = -1, next_a = off, next_b = n;
  for (std::int64_t i = 0; i < std::int64_t(length); ++i) {
    if (i == next_a) ++a, next_a += off;
    if (i == next_b) ++b, next_b += off;
    const std::int64_t k_max = std::min(a, repeat - 1), k_min = b + 1;
    if (k_min > k_max) continue;
    Sum v = sums[std::size_t(i - k_min * off)];
    if (a > k_max) v -= sums[std::size_t(i - (k_max + 1) * off)];
    if (v < -32768 || v > 32767) w.add(std::uint64_t(i));
  }
  return w;
}

}  // namespace

warn::Wraps wraps_of(const std::vector<std::int16_t>& source, const Numbers& numbers, std::uint32_t length) {
  int peak = 0;
  for (const std::int16_t s : source) peak = std::max(peak, std::abs(int(s)));
  const std::int64_t n = std::int64_t(source.size());
  // No sample sums more copies than this.
  const std::int64_t copies = numbers.offset == 0 ? numbers.repeat : std::min(numbers.repeat, n / numbers.offset + 1);
  if (std::int64_t(peak) * copies <= 32767) return {};
  if (numbers.offset == 0) {
    warn::Wraps w;
    for (std::size_t i = 0; i < source.size(); ++i) {
      const std::int64_t v = std::int64_t(source[i]) * numbers.repeat;
      if (v < -32768 || v > 32767) w.add(i);
    }
    return w;
  }
  // A running sum along a chain of samples one offset apart holds up to
  // this many of them.
  const std::int64_t chain = n / numbers.offset + 1;
  if (chain * 32768 < (std::int64_t(1) << 31)) return wraps_summed_in<std::int32_t>(source, numbers, length);
  return wraps_summed_in<std::int64_t>(source, numbers, length);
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

constexpr const char* kProgram = "stackmix";

program::Checked<std::int64_t> take_number(const Bounds& b, const char* text) {
  const std::optional<long> v = num::lenient_long(text);
  if (!v)
    return program::Refusal{Status::kBadNumber, report::format("The %s argument '%s' holds no number", b.name, text)};
  if (*v < b.low || *v > std::numeric_limits<std::int32_t>::max())
    return program::Refusal{Status::kBadNumber, report::format("The %s argument '%s' must lie between %lld and 2147483647",
                                                               b.name, text, static_cast<long long>(b.low))};
  warn::lenient_whole(kProgram, b.name, text, "");
  return std::int64_t(*v);
}

program::Checked<Numbers> take_numbers(const char* const* argv) {
  const auto offset = take_number({"sampleoffset", 0}, argv[3]);
  if (!offset) return offset.refusal();
  const auto silence = take_number({"silence", 0}, argv[4]);
  if (!silence) return silence.refusal();
  const auto repeat = take_number({"repeatcount", 1}, argv[5]);
  if (!repeat) return repeat.refusal();
  return Numbers{*offset, *silence, *repeat};
}

// The samples at four fifths. Samples the file does not hold are zeros,
// whether it ends inside the announced data or right behind the header; a
// file that cannot be read is thrown as its refusal.
void read_source(std::FILE* f, const char* path, wavutil::MonoInput& in, std::vector<std::int16_t>& source) {
  for (std::size_t at = 0; at < source.size(); at += kBlock)
    if (!wavutil::fill_block(f, in, source.data() + at, std::min(kBlock, source.size() - at)))
      throw program::failed_call(Status::kReadFailed, report::format("Cannot read input file '%s'", path));
  for (std::int16_t& s : source) s = four_fifths(s);
}

void write_silence(files::OutFile& out, std::uint32_t count, std::vector<std::int16_t>& block) {
  std::fill(block.begin(), block.end(), std::int16_t{0});
  for (std::size_t left = count; left > 0 && out.ok();) {
    const std::size_t n = std::min(left, block.size());
    out.put_samples(block.data(), n);
    left -= n;
  }
}

void write_mix(files::OutFile& out, const Stack& stack, std::uint32_t length, std::vector<std::int16_t>& block) {
  for (std::uint64_t at = 0; at < length && out.ok(); at += block.size()) {
    const std::size_t n = std::size_t(std::min<std::uint64_t>(block.size(), length - at));
    stack.fill(at, n, block.data());
    out.put_samples(block.data(), n);
  }
}

int run_checked(const char* const* argv) {
  const char* in_path = argv[1];
  const char* out_path = argv[2];

  files::InFile in = files::open_input(in_path);
  if (!in) return program::refuse(program::failed_call(Status::kCannotOpenInput, report::format("Cannot open input file '%s'", in_path)));

  // Everything that can refuse the run is settled before the output is
  // created, so a refusal never costs an existing file.
  const program::Checked<Numbers> numbers = take_numbers(argv);
  if (!numbers) return program::refuse(numbers.refusal());

  const wavutil::MonoRefusals refusals{
      {Status::kShortHeader, report::format("The input file '%s' is shorter than a 44-byte WAV header", in_path)},
      int(Status::kReadFailed), int(Status::kNotPcm16Mono)};
  program::Checked<wavutil::MonoInput> input = wavutil::read_mono(in.get(), in_path, refusals);
  if (!input) return program::refuse(input.refusal());
  warn::odd_header(kProgram, "input file", in_path, input->header);

  const std::uint32_t n = sample_count(input->header);
  const std::optional<std::uint32_t> length = mix_length(n, *numbers);
  if (!length)
    return program::refuse({Status::kTooLong, "The silence and the mix are too long for a WAV file: "
                                              "lower sampleoffset, silence or repeatcount"});

  std::vector<std::int16_t> source(n);
  read_source(in.get(), in_path, *input, source);
  in.reset();
  const warn::Wraps wraps = wraps_of(source, *numbers, *length);
  const Stack stack(std::move(source), *numbers);

  // The input is read whole by now, and the output replaces a file only once
  // it is complete: an output that names the input gets the mix, and a
  // failed run leaves the input as it was.
  std::vector<std::int16_t> block(kBlock);
  files::OutFile out;
  if (!out.open(out_path, "wb"))
    return program::refuse(program::failed_call(Status::kCannotOpenOutput, report::format("Cannot open output file '%s'", out_path)));
  const std::uint32_t silence = std::uint32_t(numbers->silence);
  const wav::Header out_header = output_header(input->header, silence, *length);
  out.write(out_header.data(), out_header.size());
  write_silence(out, silence, block);
  write_mix(out, stack, *length, block);
  if (!out.close())
    return program::refuse(program::failed_call(Status::kWriteFailed, report::format("Cannot write output file '%s'", out_path)));
  warn::Wraps in_output;
  in_output.add(wraps, silence);
  warn::wrapped(kProgram, in_output, double(wav::get_le32(&out_header[wav::kSamplesPerSec])));
  return int(Status::kOk);
}

}  // namespace

int run(int argc, const char* const* argv) {
  if (const auto done = cli::help_or_version(
          argc, argv, kProgram, "Use: stackmix <infile> <outfile> <sampleoffset> <silence> <repeatcount>",
          "Repeats a mono WAV sound every sampleoffset samples, repeatcount times, behind silence samples."))
    return *done;
  if (argc < 6)
    return program::refuse({Status::kUsage, "Use: stackmix <infile> <outfile> <sampleoffset> <silence> <repeatcount>"});
  return run_checked(argv);
}

}  // namespace stackmix
