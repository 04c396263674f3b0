/*
 * Exercises AtomicFile in a scratch folder: the temporary file's private mode and name before the
 * rename and its final mode after, the removal of the temporary on each failure path, Release
 * followed by FinishTemporaryFile, and the parsing of temporary names. Hidden lists dot-files,
 * which is where every temporary file lives, so an empty list means none were left behind.
 */
#include "shared/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.h"

namespace duvo {
namespace {

using duvo::testing::ReadFile;
using duvo::testing::TempDir;

unsigned ModeOf(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  // Only the rwx bits are compared; 0 means the file could not be stat'ed.
  return st.st_mode & 0777;
}

std::vector<std::string> Hidden(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name[0] == '.') names.push_back(name);
  }
  return names;
}

TEST(AtomicFileTest, TemporaryFileIsPrivateUntilRenamedWithTheFinalMode) {
  TempDir dir;
  AtomicFile file(dir / "ACMPAY2026121401.txt", kBankFileMode);
  ASSERT_TRUE(file.ok()) << file.error();
  ASSERT_TRUE(file.Write("abc"));
  ASSERT_TRUE(file.Sync());
  EXPECT_EQ(ModeOf(file.temp()), 0600u);
  EXPECT_EQ(TargetOfTemporaryName(file.temp().filename().string()), "ACMPAY2026121401.txt");
  EXPECT_FALSE(std::filesystem::exists(dir / "ACMPAY2026121401.txt"));
  ASSERT_TRUE(file.Rename());
  EXPECT_EQ(ModeOf(dir / "ACMPAY2026121401.txt"), 0640u);
  EXPECT_EQ(ReadFile(dir / "ACMPAY2026121401.txt"), "abc");
  EXPECT_TRUE(Hidden(dir.path()).empty());
}

TEST(AtomicFileTest, EveryFailureRemovesTheTemporaryFile) {
  TempDir dir;
  {
    AtomicFile dropped(dir / "a.txt", kBankFileMode);
    ASSERT_TRUE(dropped.Write("x"));
  }
  std::filesystem::create_directory(dir / "folder");
  {
    // The target is a folder, so renaming a file over it fails and Commit must abandon the
    // temporary.
    AtomicFile in_the_way(dir / "folder", kBankFileMode);
    ASSERT_TRUE(in_the_way.Write("x"));
    EXPECT_FALSE(in_the_way.Commit());
    EXPECT_FALSE(in_the_way.error().empty());
  }
  {
    // Rename() alone keeps the file for another try until the writer goes.
    AtomicFile kept(dir / "folder", kBankFileMode);
    ASSERT_TRUE(kept.Write("x"));
    ASSERT_TRUE(kept.Sync());
    // Same failure, but with Rename alone the temporary file survives until the destructor's
    // Abandon.
    EXPECT_FALSE(kept.Rename());
    EXPECT_TRUE(std::filesystem::exists(kept.temp()));
  }
  // All three writers are gone by now, so none of their temporary files may remain.
  EXPECT_TRUE(Hidden(dir.path()).empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "a.txt"));
}

TEST(AtomicFileTest, ReleaseLeavesTheTemporaryFileAndFinishTemporaryFileRenamesIt) {
  TempDir dir;
  std::filesystem::path temp;
  {
    AtomicFile file(dir / "b.txt", kBankFileMode);
    ASSERT_TRUE(file.Write("bank") && file.Sync());
    temp = file.temp();
    // Release closes the file and forgets it, so leaving the block does not remove it.
    file.Release();
  }
  ASSERT_TRUE(std::filesystem::exists(temp));
  std::string error;
  ASSERT_TRUE(FinishTemporaryFile(temp, dir / "b.txt", kBankFileMode, &error)) << error;
  EXPECT_EQ(ReadFile(dir / "b.txt"), "bank");
  EXPECT_EQ(ModeOf(dir / "b.txt"), 0640u);
  // The first call already renamed the temporary away, so a second one fails with an error that
  // names the target.
  EXPECT_FALSE(FinishTemporaryFile(temp, dir / "b.txt", kBankFileMode, &error));
  EXPECT_NE(error.find("b.txt"), std::string::npos);
}

TEST(AtomicFileTest, TemporaryNames) {
  const struct {
    const char* name;
    const char* target;
  } cases[] = {
      {".ACMPAY2026121401.txt.tmp-a1B2c3", "ACMPAY2026121401.txt"},
      {".x.tmp-abcdef", "x"},
      {"ACMPAY2026121401.txt.tmp-a1B2c3", ""},    // not hidden
      {".ACMPAY2026121401.txt.tmp-a1B2c", ""},    // five characters
      {".ACMPAY2026121401.txt.tmp-a1B2c3x", ""},  // seven
      {".ACMPAY2026121401.txt.tmp-a1B.c3", ""},
      {".tmp-abcdef", ""},
      {".ACMPAY2026121401.txt", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TargetOfTemporaryName(c.name), c.target) << c.name;
}

}  // namespace
}  // namespace duvo
