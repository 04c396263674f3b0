/*
 * Runs CheckOutputPath over a table of paths, matching each message by prefix or expecting no
 * message. It also exports a small scratch table to check that only rows marked "*" are written,
 * that a missing folder gives the failure message, and that a table that is not a scratch table
 * throws.
 */
#include "core/output_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/db/migrations.h"
#include "shared/big5_codec.h"
#include "support/temp_dir.h"

namespace duvo {
namespace {

using duvo::testing::ReadFile;
using duvo::testing::TempDir;

TEST(OutputPathTest, ChecksInOrder) {
  TempDir dir;
  std::filesystem::create_directory(dir / "locked");
  // Mode 0500 leaves the folder readable and enterable but not writable, which trips the
  // writability check for any user except root.
  chmod((dir / "locked").c_str(), 0500);
  const bool root = geteuid() == 0;  // root writes anywhere
  const std::string d = dir.path().string();
  const struct {
    OutputKind kind;
    std::string path;
    std::string starts_with;
  } cases[] = {
      {OutputKind::kText, "", "路徑欄位不得空白!!"},
      {OutputKind::kText, "   ", "路徑欄位不得空白!!"},
      {OutputKind::kText, d + "/list.csv", "副檔名錯誤!"},
      {OutputKind::kText, d + "/list.txt", ""},
      {OutputKind::kText, d + "/LIST.TXT", ""},
      {OutputKind::kExcelFile, d + "/list.xls", "副檔名錯誤!\n"},
      {OutputKind::kExcelFile, d + "/list.XLSX", ""},
      {OutputKind::kExcelFile, d + "/list.txt", "副檔名錯誤!"},
      {OutputKind::kText, d + "/missing/list.txt", "資料夾不存在："},
      {OutputKind::kText, d + "/locked/list.txt", root ? "" : "資料夾無法寫入："},
      {OutputKind::kText, d + "/dir.txt", ""},
      {OutputKind::kPrinter, "", ""},
      {OutputKind::kExcelOpen, "", ""},
  };
  for (const auto& c : cases) {
    const std::string message = CheckOutputPath(c.kind, c.path);
    if (c.starts_with.empty()) {
      EXPECT_EQ(message, "") << c.path;
    } else {
      // rfind with position 0 tests for a prefix: it returns 0 only when the message starts with
      // the expected text.
      EXPECT_EQ(message.rfind(c.starts_with, 0), 0u) << c.path << " -> " << message;
    }
  }
  // A path ending in .txt that names an existing folder fails the folder check even though its
  // extension is right.
  std::filesystem::create_directory(dir / "folder.txt");
  EXPECT_EQ(CheckOutputPath(OutputKind::kText, d + "/folder.txt").rfind("路徑是資料夾", 0), 0u);
}

TEST(ExportWorkTableTest, WritesOnlyTheSelectedRows) {
  TempDir dir;
  auto work = db::OpenDatabase(db::DbKind::kWork, dir / "Work.db", "",
                               db::MigrationContext{"20261212"}, true);
  work->Execute("INSERT INTO WKUser (WKID, WKNAME, WKCOID) VALUES ('ADMIN', '管理者', '01')");
  work->Execute("INSERT INTO Wkct (WKACTIVE, WKCTID, WKCTNAME) VALUES ('*', 'A01', '王小明')");
  // A blank WKACTIVE leaves A02 out of the export.
  work->Execute("INSERT INTO Wkct (WKACTIVE, WKCTID, WKCTNAME) VALUES ('', 'A02', '陳美玲')");
  work->Execute("INSERT INTO Wkct (WKACTIVE, WKCTID, WKCTNAME) VALUES ('*', 'A03', '林志豪')");
  std::string message;
  ASSERT_TRUE(ExportWorkTableAsText(*work, "WKCT", {{"WKCTID", 5}, {"WKCTNAME", 8}},
                                    dir / "out.txt", &message));
  EXPECT_EQ(message, "檔案拷貝完畢");
  // With widths 5 and 8 and one blank between fields, "A01" gets two blanks plus the separator.
  // The three-character name gets only two blanks, so each of its characters counts as two.
  EXPECT_EQ(ReadFile(dir / "out.txt"), *ToBig5("A01   王小明  \r\nA03   林志豪  \r\n"));
  // The folder "no" does not exist, so the writer cannot open and the call returns false without
  // throwing.
  EXPECT_FALSE(ExportWorkTableAsText(*work, "Wkct", {{"WKCTID", 5}}, dir / "no/out.txt", &message));
  EXPECT_EQ(message.rfind("檔案拷貝失敗,請檢查磁碟機或磁片", 0), 0u);
  // CTBASE is not a scratch table, so the call throws db::Error instead of returning false.
  EXPECT_THROW(ExportWorkTableAsText(*work, "CTBASE", {{"CTID", 5}}, dir / "x.txt", &message),
               db::Error);
}

}  // namespace
}  // namespace duvo
