/*
 * Checks the file register against a fresh data database: which rows a filter lists and in what
 * order, which registered bytes raise the second-import question, and the row a file that cannot
 * be read gets.
 */
#include "core/file_register.h"

#include <gtest/gtest.h>

#include "core/db/migrations.h"
#include "support/temp_dir.h"

namespace duvo {
namespace {

using duvo::testing::TempDir;

// Each test gets its own temporary directory and database, and clock_ stamps every row registered
// here.
class RegisterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = db::OpenDatabase(db::DbKind::kData, dir_ / "Data01.db", "",
                             db::MigrationContext{"20261211"}, true);
  }
  // Writes `bytes` under `name`, moves the clock to `when` and registers the file as one record of
  // total 100 by U1, so rows differ only in kind, outcome, bytes and time.
  FileEntry Add(const std::string& name, const std::string& bytes, const std::string& kind,
                const std::string& outcome, LocalDateTime when) {
    duvo::testing::WriteFile(dir_ / name, bytes);
    clock_.Set(when);
    return RegisterFile(*data_, dir_ / name, {kind, "", 1, 100, "", "U1", outcome, ""}, clock_);
  }
  TempDir dir_;
  FixedClock clock_{Date{2026, 12, 11}, 10, 0};
  std::unique_ptr<db::Connection> data_;
};

TEST_F(RegisterTest, ListsByKindAndDayNewestFirst) {
  Add("a.txt", "a", kFileDebitUpload, kOutcomeWritten, {2026, 12, 10, 23, 59, 59, 0});
  Add("b.txt", "b", kFileDebitResult, kOutcomeImported, {2026, 12, 11, 0, 0, 0, 0});
  Add("c.txt", "c", kFileDebitUpload, kOutcomeWritten, {2026, 12, 11, 17, 0, 0, 0});
  Add("d.txt", "d", kFileAchAuth, kOutcomeImported, {2026, 12, 12, 8, 0, 0, 0});
  struct Case {
    FileFilter filter;
    std::vector<std::string> files;
  };
  // The rows straddle 20261211: a at its eve 23:59:59, b at 00:00:00 and c at 17:00 within it, d
  // the day after, so every bound is tried at its edge.
  const Case cases[] = {
      {{"", "", ""}, {"d.txt", "c.txt", "b.txt", "a.txt"}},
      {{kFileDebitUpload, "", ""}, {"c.txt", "a.txt"}},
      {{"", "20261211", "20261211"}, {"c.txt", "b.txt"}},  // both ends of the day belong to it
      {{"", "20261211", ""}, {"d.txt", "c.txt", "b.txt"}},
      {{"", "", "20261210"}, {"a.txt"}},
      {{kFileAchAuth, "", "20261211"}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> files;
    for (const FileEntry& e : ListRegisteredFiles(*data_, c.filter)) files.push_back(e.file);
    EXPECT_EQ(files, c.files) << c.filter.kind << " " << c.filter.from << "-" << c.filter.to;
  }
}

TEST_F(RegisterTest, OnlyImportedBytesAreAskedAbout) {
  Add("written.txt", "same", kFileDebitUpload, kOutcomeWritten, {2026, 12, 11, 9, 0, 0, 0});
  Add("refused.txt", "bad", kFileDebitResult, kOutcomeRefused, {2026, 12, 11, 9, 0, 0, 0});
  // Only imported bytes ask: bytes written or refused, and a path with no file, give no question.
  EXPECT_FALSE(SecondImportQuestion(*data_, dir_ / "written.txt"));
  EXPECT_FALSE(SecondImportQuestion(*data_, dir_ / "refused.txt"));
  EXPECT_FALSE(SecondImportQuestion(*data_, dir_ / "nowhere.txt"));
  // Another name with bytes imported before is the same file to the bank.
  Add("answer.txt", "answer", kFileAuthResult, kOutcomeImported, {2027, 1, 2, 7, 5, 0, 0});
  duvo::testing::WriteFile(dir_ / "renamed.txt", "answer");
  // The time 2027-01-02 07:05 comes back with the year as 116 (2027 − 1911) and without seconds.
  EXPECT_EQ(SecondImportQuestion(*data_, dir_ / "renamed.txt"),
            "此檔案已於 116/01/02 07:05 由 U1 匯入，是否再次匯入？");
}

TEST_F(RegisterTest, AnUnreadableFileIsRegisteredWithoutHash) {
  // gone.txt is never written, so its bytes cannot be read.
  const FileEntry e =
      RegisterFile(*data_, dir_ / "gone.txt",
                   {kFileDebitResult, "", 0, 0, "", "U1", kOutcomeRefused, "x"}, clock_);
  EXPECT_EQ(e.sha256, "");
  EXPECT_EQ(e.size, 0u);
  // A row without a hash matches no file on disk, and an empty digest finds no row.
  EXPECT_FALSE(RegisteredFileUnchanged(e));
  EXPECT_FALSE(FindRegisteredDigest(*data_, "", false));
}

}  // namespace
}  // namespace duvo
