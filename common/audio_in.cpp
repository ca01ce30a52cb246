#include "common/audio_in.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "common/files.h"
#include "common/report.h"
#include "common/wav_reader.h"

namespace audio {

std::string library_reason(const char* text) {
  std::string_view r(text ? text : "unknown error");
  while (!r.empty() && (r.back() == '.' || r.back() == '\n' || r.back() == ' ')) r.remove_suffix(1);
  for (const std::string_view prefix : {"Error : ", "System error : "})
    if (r.rfind(prefix, 0) == 0) r.remove_prefix(prefix.size());
  return std::string(r);
}

namespace {

std::string named(const std::string& path) { return "Input file " + report::quoted(path) + " "; }

bool reads_container(int major) {
  return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_AIFF || major == SF_FORMAT_FLAC;
}

bool reads_encoding(int subtype) {
  switch (subtype) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
      return true;
    default:
      return false;
  }
}

// libsndfile's own name of a major format or subtype.
std::string library_name(int format) {
  SF_FORMAT_INFO info{};
  info.format = format;
  if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || info.name == nullptr) return "unknown";
  return info.name;
}

// libsndfile's account of the file so far: the chunks it met, the sizes
// it found wrong, the decoder's errors.
std::string log_of(SNDFILE* file) {
  std::string log(8192, '\0');
  sf_command(file, SFC_GET_LOG_INFO, log.data(), int(log.size()));
  log.resize(log.find('\0'));
  return log;
}

std::string trimmed(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '*')) line.remove_prefix(1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '.')) line.remove_suffix(1);
  return std::string(line);
}

// The line of the log that shows the file damaged, or empty: a chunk that
// announces more bytes than the file holds ("data : 6000 (should be
// 2920)"), the size 0xFFFFFFFF a stream writer leaves excepted, or a chunk
// the parser found running past the end ("*** Chunk size 6008 > file
// length 3000").
std::string damage_in(const std::string& log) {
  std::size_t at = 0;
  while (at < log.size()) {
    const std::size_t end = std::min(log.find('\n', at), log.size());
    const std::string_view line(log.data() + at, end - at);
    at = end + 1;
    if (line.rfind("***", 0) == 0 && line.find("> file length") != std::string_view::npos) return trimmed(line);
    const std::size_t should = line.find("(should be ");
    const std::size_t colon = line.find(": ");
    if (should == std::string_view::npos || colon == std::string_view::npos) continue;
    const unsigned long long announced = std::strtoull(line.data() + colon + 2, nullptr, 10);
    const unsigned long long real = std::strtoull(line.data() + should + 11, nullptr, 10);
    if (announced > real && announced != 0xFFFFFFFFull) return trimmed(line);
  }
  return {};
}

// The reason of the first decoder error the log holds from `from` on, or empty.
std::string decoder_error(const std::string& log, std::size_t from) {
  const std::size_t at = log.find("ERROR : ", from);
  if (at == std::string::npos) return {};
  return trimmed(std::string_view(log).substr(at + 8, log.find('\n', at) - at - 8));
}

constexpr const char* kReads = "this program reads 8-, 16-, 24- or 32-bit PCM or 32- or 64-bit float";

// libsndfile refuses a WAV whose fmt chunk announces no channels, no rate
// or no sample size in words about its own structures ("SF_INFO struct
// incomplete"); the file's own figures say plainer what is wrong. Nothing
// for a file whose fmt chunk holds none of these.
std::optional<std::string> empty_fmt_figure(const std::string& path) {
  const files::InFile f = files::open_input(path);
  if (!f) return std::nullopt;
  const wav::Walked w = wav::walk_chunks(f.get());
  if (w.shape != wav::Shape::kChain) return std::nullopt;
  const std::uint8_t* fmt = w.chunks.fmt.data();
  if (wav::get_le16(fmt + 2) == 0) return std::string("has 0 channels; this program reads mono or stereo");
  if (wav::get_le32(fmt + 4) == 0) return report::format("has a sample rate of 0 Hz, outside 1 to %u Hz", unsigned(kMaxRate));
  if (wav::get_le16(fmt + 14) == 0) return "holds 0-bit samples; " + std::string(kReads);
  return std::nullopt;
}

}  // namespace

void Input::Close::operator()(sf_private_tag* f) const { sf_close(f); }

program::Refusal Input::cannot_read(const std::string& reason) const {
  return {read_failed_, "Cannot read input file " + report::quoted(path_) + ": " + reason};
}

program::Checked<Input> Input::open(const std::string& path, const Statuses& statuses) {
  SF_INFO info{};
  std::unique_ptr<sf_private_tag, Close> file(sf_open(path.c_str(), SFM_READ, &info));
  const auto refused = [&](const std::string& problem) {
    return program::Refusal{statuses.not_audio, named(path) + problem};
  };
  if (!file) {
    const std::string reason = library_reason(sf_strerror(nullptr));
    if (const std::optional<std::string> figure = empty_fmt_figure(path)) return refused(*figure);
    return refused("cannot be read as WAV, AIFF or FLAC: " + reason);
  }
  const int major = info.format & SF_FORMAT_TYPEMASK;
  const int subtype = info.format & SF_FORMAT_SUBMASK;
  if (!reads_container(major))
    return refused("is in the format " + library_name(major) + "; this program reads WAV, AIFF or FLAC: convert it " +
                   "first, as with ffmpeg -i " + report::quoted(path) + " " + report::quoted(path + ".wav"));
  if (!reads_encoding(subtype)) return refused("holds " + library_name(subtype) + " samples; " + kReads);
  if (info.channels != 1 && info.channels != 2)
    return refused(report::format("has %d channels; this program reads mono or stereo", info.channels));
  if (info.samplerate <= 0 || std::uint32_t(info.samplerate) > kMaxRate)
    return refused(report::format("has a sample rate of %d Hz, outside 1 to %u Hz", info.samplerate, unsigned(kMaxRate)));
  if (info.frames < 0) return refused("has no known length");
  const std::string log = log_of(file.get());
  if (const std::string damage = damage_in(log); !damage.empty()) return refused("is damaged: " + damage);
  Format format{std::uint16_t(info.channels), std::uint32_t(info.samplerate), std::uint64_t(info.frames)};
  Input in(std::move(file), format, path, statuses.read_failed);
  in.log_seen_ = log.size();
  return in;
}

std::size_t Input::read(double* into, std::size_t frames) {
  const sf_count_t got = sf_readf_double(file_.get(), into, sf_count_t(frames));
  if (got < 0 || sf_error(file_.get()) != SF_ERR_NO_ERROR) throw cannot_read(library_reason(sf_strerror(file_.get())));
  // A decoder that loses its way says so in the log alone, and may go on
  // with fewer frames than the file announced.
  const std::string error = decoder_error(log_of(file_.get()), log_seen_);
  if (!error.empty()) throw cannot_read(error);
  for (std::size_t i = 0; i < std::size_t(got) * format_.channels; ++i)
    if (!(std::abs(into[i]) <= kMaxMagnitude))
      throw cannot_read(report::format("frame %llu holds the sample %g, not a number within %g times full scale",
                                       (unsigned long long)(read_ + i / format_.channels), into[i], kMaxMagnitude));
  read_ += std::uint64_t(got);
  if (std::size_t(got) < frames && read_ < format_.frames)
    throw cannot_read(report::format("it ends after %llu of its %llu frames", (unsigned long long)read_,
                                     (unsigned long long)format_.frames));
  return std::size_t(got);
}

void Input::rewind() {
  if (sf_seek(file_.get(), 0, SEEK_SET) != 0) throw cannot_read(library_reason(sf_strerror(file_.get())));
  read_ = 0;
}

}  // namespace audio
