/*
 * Plays the rows of a program's table, each in a temporary folder of its own. The good fixture
 * goes in first, then an earlier output, then the row's changes, so that a change can replace
 * either. After the run the status and the complete output are compared with the row, and the
 * earlier output is read back where the row asks for it. The small builders give the tables their
 * files, argument lists and binary contents.
 */
#include "tests/badinput/runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "common/wav_header.h"
#include "tests/support/run.h"

namespace badinput {

File plain(const std::string& name, const std::string& bytes) { return {name, bytes, File::Kind::kPlain}; }
File missing(const std::string& name) { return {name, "", File::Kind::kMissing}; }
File folder(const std::string& name) { return {name, "", File::Kind::kDirectory}; }
File link(const std::string& name, const std::string& target) { return {name, target, File::Kind::kLink}; }

std::vector<std::string> with(std::vector<std::string> args, std::size_t at, const std::string& value) {
  // at() throws for a position past the end, so a wrong index in a table cannot write outside the
  // list.
  args.at(at) = value;
  return args;
}

std::vector<std::string> fewer(std::vector<std::string> args) {
  args.pop_back();
  return args;
}

std::string floats(const std::vector<float>& values) {
  // The length is given outright, so the zero bytes of values such as 0.0f stay in the string.
  return std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(float));
}

std::string mono_wav(const std::vector<short>& samples) {
  const wav::Header h = wav::mono_header(std::uint32_t(2 * samples.size()), 44100.0);
  std::string bytes(h.begin(), h.end());
  for (short s : samples) {
    // Low byte first: -100 is 0xFF9C as 16 unsigned bits and goes out as 9C, FF.
    bytes += char(std::uint16_t(s) & 0xff);
    bytes += char(std::uint16_t(s) >> 8);
  }
  return bytes;
}

namespace {

namespace fs = std::filesystem;

const std::string kEarlierOutput = "an earlier output that must survive a refusal\n";

void place(const fs::path& dir, const File& f) {
  const fs::path p = dir / f.name;
  // Clears what the fixture left under the name, so that a folder or link can take it; a missing
  // file needs nothing more.
  fs::remove_all(p);
  switch (f.kind) {
    case File::Kind::kPlain:
      testsupport::write_file(p, f.bytes);
      break;
    case File::Kind::kMissing:
      break;
    case File::Kind::kDirectory:
      fs::create_directory(p);
      break;
    case File::Kind::kLink:
      fs::create_symlink(f.bytes, p);
      break;
  }
}

std::string describe(const Program& program, const Row& row) {
  std::string s = program.name;
  for (const std::string& a : row.args) s += " '" + a + "'";
  for (const File& f : row.files) {
    // Indexed by the value of File::Kind, so the order must follow the enum.
    static const char* kinds[] = {"plain", "missing", "folder", "link"};
    s += std::string(" [") + f.name + ": " + kinds[int(f.kind)] + " of " + std::to_string(f.bytes.size()) + "]";
  }
  return s;
}

}  // namespace

void run_table(const Program& program) {
  for (const Row& row : program.rows) {
    SCOPED_TRACE(describe(program, row));
    testsupport::TempDir dir;
    for (const File& f : program.fixture) place(dir.path(), f);
    testsupport::write_file(dir.path() / program.output, kEarlierOutput);
    for (const File& f : row.files) place(dir.path(), f);
    // Looked up after the row's changes and without following links: with p.WAV as a link or
    // folder there is no earlier output left to compare.
    const bool had_output = fs::is_regular_file(fs::symlink_status(dir.path() / program.output));

    const testsupport::Result r =
        testsupport::run(testsupport::program(program.name), row.args, dir.path(), std::chrono::seconds(60));
    EXPECT_EQ(r.signal, 0);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, row.status);
    EXPECT_EQ(r.out, program.banner + row.out);
    // A refusal before any writing is one line; usage texts are the only
    // ones of more than one.
    if (row.keep && row.status != 0 && row.out.rfind("Use: ", 0) != 0 && r.out.size() >= program.banner.size()) {
      // substr throws when its start lies past the end, hence the size test above.
      const std::string said = r.out.substr(program.banner.size());
      EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << "a refusal is one line";
      EXPECT_TRUE(!said.empty() && said.back() == '\n');
    }
    if (row.keep && had_output) {
      EXPECT_EQ(testsupport::read_file(dir.path() / program.output), kEarlierOutput);
    }
  }
}

}  // namespace badinput
