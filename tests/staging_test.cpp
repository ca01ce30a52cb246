// Outputs replaced whole: the old file survives everything but a complete,
// closed output; links, permissions and devices are handled as documented.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "common/direct_out.h"
#include "common/files.h"
#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

// Every name in the folder, hidden ones too.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // A directory iterator gives names in no fixed order, so they are sorted before being compared.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Staging, TheOldFileStaysUntilTheNewOneIsClosed) {
  TempDir dir;
  const std::string out = dir.file("out.wav");
  write_file(out, "old");
  files::OutFile f;
  ASSERT_TRUE(f.open(out));
  f.write("new bytes");
  // The new bytes must not be visible under the final name while the output is still open.
  EXPECT_EQ(read_file(out), "old");
  const auto during = names_in(dir.path());
  // The folder holds the old file and one temporary. A dot sorts before a letter, so the temporary
  // comes first, and finding its prefix at position 0 shows that it is hidden and named after the
  // output.
  ASSERT_EQ(during.size(), 2u);
  EXPECT_EQ(during[0].rfind(".out.wav.", 0), 0u) << during[0];
  ASSERT_TRUE(f.close());
  EXPECT_EQ(read_file(out), "new bytes");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.wav"});
}

// Three ways of not finishing are tried on the same old file: an OutFile and a DirectOut destroyed
// without close, and an explicit discard. Each inner block ends the object's life, so its
// destructor has run before the folder is checked.
TEST(Staging, AnOutputAbandonedOrFailedLeavesTheOldFileAndNoTemporary) {
  TempDir dir;
  const std::string out = dir.file("out.txt");
  write_file(out, "old");
  {
    files::OutFile f;
    ASSERT_TRUE(f.open(out, "w"));
    f.write("half");
  }
  {
    files::DirectOut d;
    ASSERT_TRUE(d.open(out));
    d.write("half", 4);
  }
  {
    files::OutFile f;
    ASSERT_TRUE(f.open(out));
    f.write("half");
    f.discard();
    // Once discarded, an output can no longer be committed, so the half-written bytes cannot reach
    // the final name.
    EXPECT_FALSE(f.commit());
  }
  EXPECT_EQ(read_file(out), "old");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.txt"});
}

TEST(Staging, ANewFileTakesTheOldPermissionsOrTheUmasksOnes) {
  TempDir dir;
  const std::string old_file = dir.file("old");
  write_file(old_file, "x");
  ASSERT_EQ(::chmod(old_file.c_str(), 0640), 0);
  // The umask belongs to the whole process, so it is set to a known value here and put back after
  // the loop. With 022 a new file asked for as 0666 becomes 0644, while the existing file must
  // keep its 0640.
  const mode_t mask = ::umask(022);
  for (const std::string& path : {old_file, dir.file("new")}) {
    files::DirectOut d;
    ASSERT_TRUE(d.open(path));
    d.write("y", 1);
    ASSERT_TRUE(d.close());
  }
  ::umask(mask);
  struct stat st{};
  ASSERT_EQ(::stat(old_file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  ASSERT_EQ(::stat(dir.file("new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(Staging, ALinkStaysAndItsTargetIsReplaced) {
  TempDir dir;
  fs::create_directory(dir.path() / "sub");
  write_file(dir.path() / "sub" / "target", "old");
  // The link's target is relative to the folder that holds the link, not to the working directory.
  // Replacing the link's own name would turn it into a plain file and leave sub/target old, which
  // the two last checks would catch.
  fs::create_symlink("sub/target", dir.path() / "link");
  files::OutFile f;
  ASSERT_TRUE(f.open(dir.file("link")));
  f.write("new");
  ASSERT_TRUE(f.close());
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link"));
  EXPECT_EQ(read_file(dir.path() / "sub" / "target"), "new");
}

TEST(Staging, DevicesAreWrittenDirectly) {
  files::OutFile null_out;
  ASSERT_TRUE(null_out.open("/dev/null"));
  null_out.write("x");
  EXPECT_TRUE(null_out.close());
  // /dev/full opens normally but fails writes with a no-space error, so the failure has to be
  // reported by close at the latest.
  files::OutFile full;
  ASSERT_TRUE(full.open("/dev/full"));
  full.write("x");
  EXPECT_FALSE(full.close());
}

TEST(Staging, OutputsThatCannotBeCreatedAreRefusedAtOpen) {
  TempDir dir;
  files::OutFile f;
  EXPECT_FALSE(f.open(dir.path().string()));
  EXPECT_FALSE(f.open(dir.file("nowhere/out")));
  EXPECT_FALSE(f.open(""));
  // Root passes permission checks, so the read-only case means something only for other users. The
  // folder itself stays writable, so a temporary could be made and renamed over the file; the
  // refusal has to come from the old file's own mode.
  if (::geteuid() != 0) {
    const std::string locked = dir.file("locked");
    write_file(locked, "old");
    ::chmod(locked.c_str(), 0444);
    EXPECT_FALSE(f.open(locked));
  }
}

}  // namespace
