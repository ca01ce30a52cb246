// A read error on an input, partway through its samples, ends every run
// with the program's status and message, and leaves no output: an existing
// one stays as it was.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run.h"
#include "wavutil/tests/fixture.h"

namespace {

using testsupport::read_file;
using testsupport::write_file;

TEST(ReadErrors, EndTheRunAndLeaveTheOutput) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the address sanitizer's runtime must be the first library loaded";
#endif
  // Each program has its own status for a failed read, the same whichever input fails. wavmix
  // takes its output before its inputs, the other two after them.
  const struct {
    std::string program;
    std::vector<std::string> args;
    std::string failing;
    int status;
  } cases[] = {
      {"chanweave", {"a.wav", "b.wav", "0", "0", "out.wav"}, "a.wav", 11},
      {"chanweave", {"a.wav", "b.wav", "0", "0", "out.wav"}, "b.wav", 11},
      {"stackmix", {"a.wav", "out.wav", "100", "0", "3"}, "a.wav", 9},
      {"wavmix", {"out.wav", "a.wav", "b.wav"}, "b.wav", 12},
      {"wavmix", {"-g", "0", "out.wav", "a.wav", "b.wav"}, "a.wav", 12},
  };
  // 10000 bytes of samples, far above the 64 the shim lets through in one read, so a program that
  // reads them in larger blocks meets the error.
  const std::vector<std::int16_t> samples(5000, 1234);
  for (const auto& c : cases) {
    testsupport::TempDir dir;
    write_file(dir.file("a.wav"), fixture::mono_wav(samples));
    write_file(dir.file("b.wav"), fixture::mono_wav(samples));
    write_file(dir.file("out.wav"), "earlier");
    // The shell gets the shim as $0, the failing file as $1 and the program as $2; shift 2 then
    // leaves just the program's own arguments in $@. Setting LD_PRELOAD on the exec line keeps the
    // shim out of the shell itself.
    std::vector<std::string> args = {"-c", "s=$0 f=$1 p=$2; shift 2; LD_PRELOAD=$s READ_ERROR_FILE=$f exec \"$p\" \"$@\"",
                                     READ_ERROR_SHIM, c.failing, testsupport::program(c.program)};
    for (const std::string& a : c.args) args.push_back(a);
    const testsupport::Result r = testsupport::run("/bin/sh", args, dir.path());
    const std::string what = c.program + " failing on " + c.failing;
    EXPECT_EQ(r.status, c.status) << what;
    EXPECT_EQ(r.out, "Cannot read input file '" + c.failing + "'\n") << what;
    EXPECT_EQ(read_file(dir.file("out.wav")), "earlier") << what;
  }
}

}  // namespace
