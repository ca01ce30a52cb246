#include "synth/sing/parts.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "common/cli.h"
#include "common/files.h"
#include "common/program.h"
#include "common/wav_header.h"
#include "synth/larynth.h"
#include "synth/sing/sing.h"

namespace sing {

namespace {

// A hidden folder for the two parts, removed with them: beside the output,
// where the room for it is, or in the system's temporary folder where the
// output's folder takes none (a device such as /dev/null).
class PartsFolder {
 public:
  explicit PartsFolder(const std::string& output) {
    const std::size_t slash = output.rfind('/');
    const std::string beside = slash == std::string::npos ? std::string() : output.substr(0, slash + 1);
    std::error_code none;
    const std::string temporary = std::filesystem::temp_directory_path(none).string() + "/";
    for (const std::string& folder : {beside, temporary}) {
      std::string pattern = folder + ".sing.XXXXXX";
      if (mkdtemp(pattern.data()) != nullptr) {
        path_ = pattern;
        return;
      }
    }
  }
  PartsFolder(const PartsFolder&) = delete;
  PartsFolder& operator=(const PartsFolder&) = delete;
  ~PartsFolder() {
    if (path_.empty()) return;
    for (const char* part : {"voice.wav", "noise.wav", "voice.values", "noise.values"}) std::remove(file(part).c_str());
    rmdir(path_.c_str());
  }
  bool ok() const { return !path_.empty(); }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

int render(const trackmake::ScoreProject& project, const synth::Generation& generation, const std::string& path,
           const std::string& name, warn::Wraps* wrapped) {
  files::DirectOut out;
  if (!out.open(path)) {
    return cli::refuse({generation.refusals, false},
                       program::failed_call(synth::Status::kCannotWrite, "Cannot write output file '" + name + "'"));
  }
  ScoreSource source(project);
  warn::Wraps part;
  const int status = synth::generate(source, generation, out, name, &part);
  if (wrapped != nullptr) wrapped->add(part, 0);
  return status;
}

// The sum of the two parts' samples into `out`, after the header.
bool sum_parts(const std::string& voice, const std::string& noise, std::int64_t samples, files::DirectOut& out) {
  const files::InFile a = files::open_input(voice, "rb");
  const files::InFile b = files::open_input(noise, "rb");
  if (!a || !b) return false;
  if (std::fseek(a.get(), long(wav::kHeaderSize), SEEK_SET) != 0 ||
      std::fseek(b.get(), long(wav::kHeaderSize), SEEK_SET) != 0) {
    return false;
  }
  constexpr std::size_t kBlock = 65536;
  std::vector<std::int16_t> x(kBlock), y(kBlock);
  for (std::int64_t left = samples; left > 0;) {
    const std::size_t n = std::size_t(std::min<std::int64_t>(left, std::int64_t(kBlock)));
    if (std::fread(x.data(), 2, n, a.get()) != n || std::fread(y.data(), 2, n, b.get()) != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
      x[i] = std::int16_t(std::clamp(int(x[i]) + int(y[i]), -32768, 32767));
    }
    out.write(x.data(), n * 2);
    left -= std::int64_t(n);
  }
  return out.ok();
}

// A part's values, as the machine holds them, to a file of the hidden folder.
class ValueFile : public synth::ValueSink {
 public:
  ValueFile(const std::string& path, const std::string& name) : file_(std::fopen(path.c_str(), "wb")), name_(name) {
    if (!file_) throw cannot_write();
  }
  void put(const double* values, std::size_t count) override {
    if (std::fwrite(values, sizeof(double), count, file_.get()) != count) throw cannot_write();
  }
  void close() {
    if (std::fclose(file_.release()) != 0) throw cannot_write();
  }

 private:
  program::Refusal cannot_write() const {
    return program::failed_call(Status::kCannotWrite, "Cannot write output file '" + name_ + "'");
  }

  std::unique_ptr<std::FILE, files::Closer> file_;
  const std::string& name_;
};

int render_values(const trackmake::ScoreProject& project, const synth::Generation& generation, const std::string& path,
                  const std::string& name) {
  ValueFile file(path, name);
  ScoreSource source(project);
  const int status = synth::generate(source, generation, file, name);
  if (status == 0) file.close();
  return status;
}

// The sum of the two parts' values into `sink`.
void sum_values(const std::string& voice, const std::string& noise, std::int64_t samples, synth::ValueSink& sink,
                const std::string& name) {
  const files::InFile a = files::open_input(voice, "rb");
  const files::InFile b = files::open_input(noise, "rb");
  const auto failed = [&name] {
    return program::failed_call(Status::kCannotWrite, "Cannot write output file '" + name + "'");
  };
  if (!a || !b) throw failed();
  constexpr std::size_t kBlock = 65536;
  std::vector<double> x(kBlock), y(kBlock);
  for (std::int64_t left = samples; left > 0;) {
    const std::size_t n = std::size_t(std::min<std::int64_t>(left, std::int64_t(kBlock)));
    if (std::fread(x.data(), sizeof(double), n, a.get()) != n || std::fread(y.data(), sizeof(double), n, b.get()) != n)
      throw failed();
    for (std::size_t i = 0; i < n; ++i) x[i] += y[i];
    sink.put(x.data(), n);
    left -= std::int64_t(n);
  }
}

}  // namespace

int render_parts(const trackmake::ScoreProject& project, const synth::Generation& generation, synth::ValueSink& sink,
                 const std::string& name) {
  const PartsFolder folder(name);
  if (!folder.ok()) throw program::failed_call(Status::kCannotWrite, "Cannot write output file '" + name + "'");
  if (const int status = render_values(project, generation, folder.file("voice.values"), name); status != 0)
    return status;
  trackmake::ScoreProject noise = project;
  noise.plan = *project.noise;
  synth::Generation air = generation;
  air.variant = &synth::kLarynthAir;
  if (const int status = render_values(noise, air, folder.file("noise.values"), name); status != 0) return status;
  sum_values(folder.file("voice.values"), folder.file("noise.values"), project.samples, sink, name);
  return int(synth::Status::kDone);
}

int render_parts(const trackmake::ScoreProject& project, const synth::Generation& generation,
                 files::DirectOut& out, const std::string& name, warn::Wraps* wrapped) {
  const program::Refusal write_failed{synth::Status::kCannotWrite, "Cannot write output file '" + name + "'"};
  const PartsFolder folder(name);
  const cli::Reports refusals{generation.refusals, false};
  if (!folder.ok()) return cli::refuse(refusals, program::failed_call(write_failed.status, write_failed.line));
  if (const int status = render(project, generation, folder.file("voice.wav"), name, wrapped); status != 0) return status;
  trackmake::ScoreProject noise = project;
  noise.plan = *project.noise;
  synth::Generation air = generation;
  air.variant = &synth::kLarynthAir;
  if (const int status = render(noise, air, folder.file("noise.wav"), name, wrapped); status != 0) return status;

  const auto data_size = synth::announced_size(std::uint64_t(project.samples) * 4);
  if (!data_size) {
    return cli::refuse(refusals, {synth::Status::kTooLong, "Output '" + name + "' would be too long for a WAV file"});
  }
  const wav::Header h = wav::mono_header(*data_size, generation.srate);
  out.reserve(wav::kHeaderSize + *data_size);
  out.write(h.data(), h.size());
  if (!sum_parts(folder.file("voice.wav"), folder.file("noise.wav"), project.samples, out) || !out.close()) {
    return cli::refuse(refusals, program::failed_call(write_failed.status, write_failed.line));
  }
  return int(synth::Status::kDone);
}

}  // namespace sing
