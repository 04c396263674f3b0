#include "core/settings_store.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace duvo {
namespace {

using duvo::testing::ReadFile;
using duvo::testing::TempDir;
using duvo::testing::WriteFile;

TEST(SettingsStoreTest, WritesOnlyChangedValuesAndKeepsOthers) {
  TempDir dir;
  auto path = dir / "sub" / "duvo.conf";
  SettingsStore store(path);
  EXPECT_EQ(store.Read(kSettingUserId), "");
  ASSERT_TRUE(store.Write(kSettingUserId, "ADMIN"));
  EXPECT_EQ(ReadFile(path), "USERID=ADMIN\n");

  // Another copy of the program adds a value meanwhile.
  SettingsStore other(path);
  ASSERT_TRUE(other.Write(kSettingPrintCopyPath, "/home/clerk/列印"));

  // Writing the remembered text again does not touch the file.
  WriteFile(path, "USERID=ADMIN\nPrintCopyPath=/home/clerk/列印\nmarker=1\n");
  ASSERT_TRUE(store.Write(kSettingUserId, "ADMIN"));
  EXPECT_NE(ReadFile(path).find("marker=1"), std::string::npos);

  // A changed value is written, and what others wrote survives.
  ASSERT_TRUE(store.Write(kSettingUserId, "CLERK\n01"));
  EXPECT_EQ(SettingsStore(path).Read(kSettingUserId), "CLERK01");
  EXPECT_EQ(SettingsStore(path).Read(kSettingPrintCopyPath), "/home/clerk/列印");
  EXPECT_EQ(SettingsStore(path).Read("marker"), "1");
}

TEST(SettingsStoreTest, WorkDirComesFromTheMachineFile) {
  TempDir dir;
  auto path = dir / "machine.conf";
  WriteFile(path, "# machine settings\nWorkDBPath= /srv/duvo/work \n");
  setenv("DUVO_MACHINE_CONFIG", path.c_str(), 1);
  EXPECT_EQ(ReadWorkDir(), "/srv/duvo/work");
  setenv("DUVO_MACHINE_CONFIG", (dir / "none.conf").c_str(), 1);
  EXPECT_EQ(ReadWorkDir(), "");
  unsetenv("DUVO_MACHINE_CONFIG");
}

}  // namespace
}  // namespace duvo
