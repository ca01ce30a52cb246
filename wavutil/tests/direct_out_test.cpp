/*
 * Drives files::DirectOut through open, reserve, write and close, then checks what is on disk.
 * Ordinary files show that neither the old contents nor the announced length outlive close; device
 * files show when a failure is reported.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "common/direct_out.h"
#include "tests/support/run.h"

namespace {

using testsupport::read_file;
using testsupport::write_file;

// Whatever the old file and whatever length was announced, the file ends
// up holding the bytes written and nothing else.
TEST(DirectOut, LeavesExactlyWhatWasWrittenOverAnyOldFile) {
  // Size 0 means there is no old file at all. 5000 is longer than the 7 bytes written, so a tail
  // of 'o' would show if the file were not cut.
  for (const std::size_t old_size : {std::size_t(0), std::size_t(2), std::size_t(7), std::size_t(5000)}) {
    for (const std::uint64_t reserved : {0u, 7u, 100000u}) {
      testsupport::TempDir dir;
      if (old_size > 0) write_file(dir.file("f"), std::string(old_size, 'o'));
      files::DirectOut out;
      ASSERT_TRUE(out.open(dir.file("f")));
      out.reserve(reserved);
      out.write("abc", 3);
      out.write("defg", 4);
      EXPECT_EQ(out.position(), 7u);
      EXPECT_TRUE(out.close());
      EXPECT_EQ(read_file(dir.file("f")), "abcdefg") << "over " << old_size << " bytes, " << reserved << " reserved";
    }
  }
}

TEST(DirectOut, FailedWriteIsReportedAtClose) {
  files::DirectOut full;
  ASSERT_TRUE(full.open("/dev/full"));
  full.reserve(100);
  full.write("abc", 3);
  EXPECT_FALSE(full.ok());
  EXPECT_FALSE(full.close());

  // This device takes every write but has no length to reserve or trim, and that must not count as
  // a failure.
  files::DirectOut null;
  ASSERT_TRUE(null.open("/dev/null"));
  null.reserve(100);
  null.write("abc", 3);
  EXPECT_TRUE(null.close());
}

TEST(DirectOut, RefusesWhatCannotBeAFile) {
  testsupport::TempDir dir;
  std::filesystem::create_directory(dir.path() / "sub");
  // A directory and a path whose parent is missing must both fail at open, not at the first write.
  for (const std::string& path : {std::string(), (dir.path() / "sub").string(), (dir.path() / "no/such").string()}) {
    files::DirectOut out;
    EXPECT_FALSE(out.open(path)) << path;
  }
}

}  // namespace
