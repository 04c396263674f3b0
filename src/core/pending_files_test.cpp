#include "core/pending_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include "core/db/migrations.h"
#include "support/temp_dir.h"

namespace duvo {
namespace {

using duvo::testing::TempDir;
using duvo::testing::WriteFile;

const std::string kPlaceholder = std::string(200, ' ') + "\r\n";
const std::string kHeader = "1" + std::string(199, '0') + "\r\n";
const std::string kAuthHeader = "1" + std::string(149, '0') + "\r\n";

TEST(StaleTemporaryFilesTest, OnlyTheProgramsOwnBankFilesGo) {
  TempDir dir;
  const struct {
    const char* name;
    std::string bytes;
    bool removed;
  } cases[] = {
      {".ACMPAY2026121401.txt.tmp-aB3dE6", kPlaceholder + "2...", true},
      {".ACMPAY2026121402.txt.tmp-aB3dE6", kHeader, true},
      {".ACMPAY2026121403.txt.tmp-aB3dE6", "", true},             // nothing written yet
      {".ACMPAY2026121404.txt.tmp-aB3dE6", "      ", true},       // cut inside the first line
      {".ACMPAY2026121405.txt.tmp-aB3dE6", "PK\x03\x04", false},  // not a bank file
      {".ACMPAY2026121406.txt.tmp-aB3dE6", std::string(202, ' '), false},  // no CR LF
      {".report.txt.tmp-aB3dE6", kHeader, false},                          // another writer's
      {".ACMPAY2026121407.txt", kHeader, false},
      {"ACMPAY2026121408.txt", kHeader, false},               // a finished file
      {".ACMPAY2026121409.txt.tmp-kept00", kHeader, false},   // still needed
      {".FSCDF.TXT.tmp-aB3dE6", kAuthHeader + "2...", true},  // an authorization file
      {".FSCDF.TXT.tmp-cD4eF7", kHeader, false},  // 200-byte lines are no authorization file
  };
  for (const auto& c : cases) WriteFile(dir / c.name, c.bytes);
  EXPECT_EQ(RemoveStaleTemporaryFiles(dir.path(), {dir / ".ACMPAY2026121409.txt.tmp-kept00"},
                                      std::chrono::seconds(0)),
            5u);
  for (const auto& c : cases) {
    EXPECT_EQ(!std::filesystem::exists(dir / c.name), c.removed) << c.name;
  }
}

TEST(StaleTemporaryFilesTest, AFileBeingWrittenStays) {
  TempDir dir;
  const std::filesystem::path young = dir / ".ACMPAY2026121401.txt.tmp-aB3dE6";
  WriteFile(young, kPlaceholder);
  EXPECT_EQ(RemoveStaleTemporaryFiles(dir.path(), {}, std::chrono::seconds(600)), 0u);

  const std::filesystem::path locked = dir / ".ACMPAY2026121402.txt.tmp-aB3dE6";
  WriteFile(locked, kPlaceholder);
  const int fd = ::open(locked.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  // The lock belongs to this open file: the sweep's own open does not get it.
  EXPECT_EQ(RemoveStaleTemporaryFiles(dir.path(), {}, std::chrono::seconds(0)), 1u);
  EXPECT_TRUE(std::filesystem::exists(locked));
  EXPECT_FALSE(std::filesystem::exists(young));
  ::close(fd);
}

// A lost file is named as the clerk knows it, with the window mode that makes it again; making
// the batch again drops the reminder of that kind only.
TEST(PendingFilesTest, NoticesAndRemakesKeepTheKindOfFile) {
  PendingFile debit{"/x/.ACMPAY2026121401.txt.tmp-1",
                    "/x/ACMPAY2026121401.txt",
                    0,
                    {},
                    "2026121401",
                    BankFileKind::kDebit};
  PendingFile auth{"/x/.FSCDF.TXT.tmp-1",       "/x/FSCDF.TXT", 0, {}, "11512150",
                   BankFileKind::kAuthorization};
  EXPECT_EQ(
      LostFileNotice(debit),
      "批號 2026121401 的扣款檔已遺失（資料已標示為已拷貝），請以「重新產生」重製此批號的扣款檔。");
  EXPECT_EQ(LostFileNotice(auth),
            "批號 11512150 的授權檔已遺失（資料已標示為已拷貝），請以「重製」重製此批號的授權檔。");
  EXPECT_EQ(FinishedFileNotice(auth), "批號 11512150 的授權檔上次未完成，已完成：/x/FSCDF.TXT");

  TempDir dir;
  std::unique_ptr<db::Connection> data = db::OpenDatabase(db::DbKind::kData, dir / "Data01.db", "",
                                                          db::MigrationContext{"20261211"}, true);
  RecordPendingFile(*data, debit);
  RecordPendingFile(*data, auth);
  ForgetPendingBatch(*data, "11512150", BankFileKind::kDebit);  // no debit batch of that name
  ASSERT_EQ(ListPendingFiles(*data).size(), 2u);
  EXPECT_EQ(ListPendingFiles(*data)[0].kind, BankFileKind::kAuthorization);
  ForgetPendingBatch(*data, "11512150", BankFileKind::kAuthorization);
  const std::vector<PendingFile> left = ListPendingFiles(*data);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].kind, BankFileKind::kDebit);
}

TEST(PendingFilesTest, DigestIsSha256OfTheBytes) {
  TempDir dir;
  WriteFile(dir / "f", "abc");
  std::uint64_t size = 0;
  std::string digest;
  ASSERT_TRUE(DigestFile(dir / "f", &size, &digest));
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(digest, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_FALSE(DigestFile(dir / "missing", &size, &digest));
}

}  // namespace
}  // namespace duvo
