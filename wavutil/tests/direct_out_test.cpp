#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/direct_out.h"
#include "tests/support/run.h"

namespace {

using testsupport::read_file;
using testsupport::write_file;

TEST(DirectOut, LeavesExactlyWhatWasWrittenOverAnyOldFile) {
  for (const std::size_t old_size : {std::size_t(0), std::size_t(2), std::size_t(7), std::size_t(5000)}) {
    testsupport::TempDir dir;
    if (old_size > 0) write_file(dir.file("f"), std::string(old_size, 'o'));
    files::DirectOut out;
    ASSERT_TRUE(out.open(dir.file("f")));
    out.write("abc", 3);
    out.write("defg", 4);
    EXPECT_EQ(out.position(), 7u);
    EXPECT_TRUE(out.close());
    EXPECT_EQ(read_file(dir.file("f")), "abcdefg") << "over " << old_size << " bytes";
  }
}

TEST(DirectOut, FailedWriteIsReportedAtClose) {
  files::DirectOut full;
  ASSERT_TRUE(full.open("/dev/full"));
  full.write("abc", 3);
  EXPECT_FALSE(full.ok());
  EXPECT_FALSE(full.close());

  files::DirectOut null;
  ASSERT_TRUE(null.open("/dev/null"));
  null.write("abc", 3);
  EXPECT_TRUE(null.close());
}

TEST(DirectOut, RefusesWhatCannotBeAFile) {
  testsupport::TempDir dir;
  std::filesystem::create_directory(dir.path() / "sub");
  for (const std::string& path : {std::string(), (dir.path() / "sub").string(), (dir.path() / "no/such").string()}) {
    files::DirectOut out;
    EXPECT_FALSE(out.open(path)) << path;
  }
}

}  // namespace
