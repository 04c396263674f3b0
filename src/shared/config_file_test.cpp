/*
 * Tests ConfigFile and ScanConfigFile, each against a RIVIZADAZ.INI written into a fresh temporary
 * folder. The fixture turns UTF-8 text into Big5 bytes before writing it. The tests cover reading
 * by substring, replacing every matching line on a write, and appending only when asked. They also
 * cover the messages for a missing file, the Big5 and CRLF form that Create writes, and the
 * permission bits that a create or a rewrite leaves.
 */
#include "shared/config_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "shared/big5_codec.h"
#include "shared/password_codec.h"
#include "support/temp_dir.h"

namespace duvo {
namespace {

using duvo::testing::ReadFile;
using duvo::testing::TempDir;
using duvo::testing::WriteFile;

class ConfigFileTest : public ::testing::Test {
 protected:
  // The result of ToBig5 is dereferenced, so every character used in these tests must exist in
  // Big5.
  std::filesystem::path Write(const std::string& utf8) {
    auto path = dir_ / kConfigFileName;
    WriteFile(path, *ToBig5(utf8));
    return path;
  }
  TempDir dir_;
};

TEST_F(ConfigFileTest, ReadsBySubstringIgnoringCase) {
  ConfigFile file(Write("[VERSION] = 1.0\r\n[UpdateUrl] =  https://example.test/duvo  \r\n"
                        "[備註] = 說明=文字\r\n"));
  EXPECT_EQ(file.Read("UPDATEURL").value, "https://example.test/duvo");
  EXPECT_EQ(file.Read("updateurl").value, "https://example.test/duvo");
  EXPECT_EQ(file.Read("備註").value, "說明=文字");  // after the first "="
  EXPECT_EQ(file.Read("VERS").value, "1.0");       // substring of a line
  // A key that is in no line is not an error: ok stays true and only the value is empty.
  IniRead missing = file.Read("BANKURL");
  EXPECT_TRUE(missing.ok);
  EXPECT_EQ(missing.value, "");
}

TEST_F(ConfigFileTest, PasswordComesBackDecodedEvenFromACommentLine) {
  const std::string stored = *EncodePassword("db-secret", LocalDateTime{2026, 5, 4, 3, 2, 1, 0});
  ConfigFile file(Write("; [DBUSERPWD] = " + stored + "\r\n[DBUSERPWD] = 123\r\n"));
  // Reading by substring takes the first line holding the key, comment or not.
  EXPECT_EQ(file.Read("DBUserPwd").value, "db-secret");
  // The start-up scan skips comments and keeps the stored (encoded) form.
  StartupScan scan = ScanConfigFile(file);
  ASSERT_TRUE(scan.ok);
  EXPECT_EQ(scan.settings.DbUserPwd, "123");
}

TEST_F(ConfigFileTest, StartupScanSkipsCommentsAndEmptyValues) {
  ConfigFile file(Write("REM [UPDATEURL] = http://old\n[UPDATEURL] = https://a.test\n"
                        "[UPDATEURL] =\n[DBUSERID] = Admin\n[DBHOSTNAME] = host\n"
                        "rem[BANKURL] = x\n[BANKURL] = https://b.test\n"));
  StartupScan scan = ScanConfigFile(file);
  ASSERT_TRUE(scan.ok);
  EXPECT_EQ(scan.settings.UpdateUrl, "https://a.test");
  EXPECT_EQ(scan.settings.DbUserID, "Admin");
  EXPECT_EQ(scan.settings.BankUrl, "https://b.test");
}

TEST_F(ConfigFileTest, WriteReplacesEveryMatchingLineAndKeepsTheName) {
  // The middle line is a comment, but it holds the key, so the write replaces it as well and the
  // file ends with two identical lines; the CRLF endings are kept.
  auto path = Write("[UPDATEURL] = old\r\n; UPDATEURL mirror\r\n[VERSION] = 1\r\n");
  ConfigFile file(path);
  ASSERT_TRUE(file.Write("UPDATEURL", "https://new.test").ok);
  EXPECT_EQ(ReadFile(path),
            "[UPDATEURL] = https://new.test\r\n[UPDATEURL] = https://new.test\r\n"
            "[VERSION] = 1\r\n");
  // The file keeps its upper-case name, so the next start finds it.
  EXPECT_TRUE(std::filesystem::exists(dir_ / "RIVIZADAZ.INI"));
  // On a file system that tells case apart, this shows that the write made no second file under a
  // lower-case name.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "rivizadaz.ini"));
}

TEST_F(ConfigFileTest, WriteOfAnAbsentKeyChangesNothing) {
  const std::string before = "[VERSION] = 1\r\n[地址] = 臺北市\r\n";
  auto path = Write(before);
  ASSERT_TRUE(ConfigFile(path).Write("DBUserPwd", "123").ok);
  // The Chinese line is compared byte for byte as Big5.
  EXPECT_EQ(ReadFile(path), *ToBig5(before));
}

TEST_F(ConfigFileTest, AppendingAMissingKeyIsAskedFor) {
  auto path = Write("[VERSION] = 1\r\n");
  ASSERT_TRUE(ConfigFile(path).Write("OFFICESERVICEID", "HQSVC", true).ok);
  EXPECT_EQ(ReadFile(path), "[VERSION] = 1\r\n[OFFICESERVICEID] = HQSVC\r\n");
  ASSERT_TRUE(ConfigFile(path).Write("OFFICESERVICEID", "", true).ok);
  // An empty value is still written, as the key, " = " and nothing after it.
  EXPECT_EQ(ReadFile(path), "[VERSION] = 1\r\n[OFFICESERVICEID] = \r\n");
}

TEST_F(ConfigFileTest, MissingFileGivesTheMessages) {
  ConfigFile file(dir_ / kConfigFileName);
  IniRead read = file.Read("UPDATEURL");
  EXPECT_FALSE(read.ok);
  // Read, Write and the scan each report the missing file in their own wording.
  EXPECT_EQ(read.message, "系統設定檔 [RIVIZADAZ.INI] 不存在! 無法讀取!");
  IniWrite write = file.Write("UPDATEURL", "x");
  EXPECT_FALSE(write.ok);
  EXPECT_EQ(write.message, "系統設定檔 [RIVIZADAZ.INI] 不存在! 無法寫入!");
  EXPECT_FALSE(std::filesystem::exists(dir_ / kConfigFileName));
  StartupScan scan = ScanConfigFile(file);
  EXPECT_FALSE(scan.ok);
  EXPECT_EQ(scan.message, "系統設定檔[RIVIZADAZ.INI]不存在!!");
}

TEST_F(ConfigFileTest, CreateWritesBig5Lines) {
  auto path = dir_ / kConfigFileName;
  ASSERT_TRUE(ConfigFile::Create(path, {"[DBUSERID] = 管理者", "[UPDATEURL] = "}).ok);
  // Create ends each given line with CRLF and encodes it in Big5; Read then gives the Chinese
  // value back as UTF-8.
  EXPECT_EQ(ReadFile(path), *ToBig5("[DBUSERID] = 管理者\r\n[UPDATEURL] = \r\n"));
  EXPECT_EQ(ConfigFile(path).Read("DBUSERID").value, "管理者");
}

mode_t ModeOf(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  // Keeps the permission bits, including the set-id and sticky bits, and drops the file type.
  return st.st_mode & 07777;
}

// The file holds the encoded database password: a new one is the owner's alone whatever the
// umask, and a rewrite never leaves it readable by every local user.
TEST_F(ConfigFileTest, NeverReadableByEveryLocalUser) {
  // Under umask 022, a file opened with 0666 would come out as 0644. This test sets no private
  // file group, so the expected mode is the owner's 0600.
  const testing::ScopedUmask umask(022);
  auto path = dir_ / kConfigFileName;
  ASSERT_TRUE(ConfigFile::Create(path, {"[DBUSERID] = ", "[PROXY] = "}).ok);
  EXPECT_EQ(ModeOf(path), 0600u);
  ASSERT_TRUE(ConfigFile(path).Write("PROXY", "http://p:8080").ok);
  EXPECT_EQ(ModeOf(path), 0600u);
  // A file of an older installation, readable by all, keeps only its owner's and group's rights.
  ::chmod(path.c_str(), 0664);
  ASSERT_TRUE(ConfigFile(path).Write("PROXY", "").ok);
  // The rewrite removes the bit for other users (0664 becomes 0660) but keeps the group's bits.
  EXPECT_EQ(ModeOf(path), 0660u);
}

}  // namespace
}  // namespace duvo
