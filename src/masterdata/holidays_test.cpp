/*
 * Tests the holiday and message-code imports, the holiday edit rules and the remark saves against
 * a freshly migrated public database. The fixture seeds one holiday on 0101 and one message code,
 * so every refused import can be checked by the table count staying where it was. Imports read
 * files written into a temporary folder, most of them encoded to Big5 first. Holiday dates are
 * checked against the ROC year taken from the date passed in.
 */
#include "masterdata/holidays.h"

#include <gtest/gtest.h>

#include "core/db/migrations.h"
#include "shared/big5_codec.h"
#include "support/temp_dir.h"

namespace duvo::masterdata {
namespace {

using duvo::testing::TempDir;
using duvo::testing::WriteFile;

class MasterTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pub_ = db::OpenDatabase(db::DbKind::kPublic, dir_ / "Public.db", "",
                            db::MigrationContext{"20261212"}, true);
    // This 0101 row is the collision for the taken-date cases below.
    pub_->Execute("INSERT INTO Holiday (HLDMMDD, HLDMSG) VALUES ('0101', '元旦')");
    pub_->Execute("INSERT INTO DUVOERRCODE (MTYPE, MCODE, MMSG) VALUES ('P', 'OLD', '舊')");
  }
  std::int64_t Count(const char* table) {
    return pub_->Scalar(std::string("SELECT COUNT(*) FROM ") + table).AsInt();
  }
  TempDir dir_;
  std::unique_ptr<db::Connection> pub_;
};

TEST_F(MasterTablesTest, HolidayFileIsJudgedWholeAgainstTheCurrentYear) {
  // Blank lines are skipped and the padded 0228 line is trimmed, so three records arrive and the
  // stored description has no spaces.
  const std::string good = *ToBig5("0101中華民國開國紀念日\r\n\r\n  0228和平紀念日  \r\n1010國慶日\r\n");
  WriteFile(dir_ / "Holiday.txt", good);
  TableImport r = ImportHolidays(*pub_, dir_ / "Holiday.txt", "1151211");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.message, "更新完畢");
  EXPECT_EQ(Count("Holiday"), 3);
  EXPECT_EQ(pub_->Scalar("SELECT HLDMSG FROM Holiday WHERE HLDMMDD = '0228'").AsText(), "和平紀念日");

  // Each file has one fault; the first line of the first file is fine, which shows that a single
  // bad line refuses the whole file.
  const std::string refused[] = {
      *ToBig5("0101元旦\r\n0229補假\r\n"),  // 115 (2026) has no 29 February
      *ToBig5("\r\n  \r\n"),                 // nothing but blank lines
      *ToBig5("13AA不是日期\r\n"),
      *ToBig5("0101一二三四五六七八九十一\r\n"),  // longer than 25 bytes
  };
  // The count stays at three after each refusal, so the good import is never partly replaced.
  for (const std::string& file : refused) {
    WriteFile(dir_ / "Holiday.txt", file);
    TableImport bad = ImportHolidays(*pub_, dir_ / "Holiday.txt", "1151211");
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.message, kNotHolidayFile);
    EXPECT_EQ(Count("Holiday"), 3);
  }
  WriteFile(dir_ / "Holiday.txt", *ToBig5("0229補假\r\n"));
  // With year 113 the same 0229 line is a real day, and the import replaces the three rows.
  EXPECT_TRUE(ImportHolidays(*pub_, dir_ / "Holiday.txt", "1131211").ok);  // 2024 is leap
  // A missing file gets the open-failure message, not the format one.
  EXPECT_EQ(ImportHolidays(*pub_, dir_ / "none.txt", "1131211").message, "檔案開啟失敗");
}

TEST_F(MasterTablesTest, HolidayEditKeepsMonthAndDay) {
  using F = HolidayField;
  const struct {
    const char* original;
    const char* date;
    const char* description;
    const char* message;
    HolidayField field;  // where the window puts the focus
  } refusals[] = {
      {"", "", "x", "假日日期欄位不得為空白!!", F::kDate},
      {"", "1151301", "x", "日期欄位不合法!!", F::kDate},
      {"", "1150404", " ", "假日名稱欄位不得為空白!!", F::kDescription},
      {"", "1140101", "新年", "此筆資料已存在!!", F::kDate},
  };
  // Each case trips exactly one check, so the message, focused field and warning box show which
  // check fires; 1140101 hits the seeded 0101 row.
  for (const auto& r : refusals) {
    const HolidaySave refused = SaveHoliday(*pub_, r.original, r.date, r.description);
    EXPECT_EQ(refused.message, r.message) << r.date;
    EXPECT_EQ(refused.field, r.field) << r.date;
    EXPECT_EQ(refused.box, BoxKind::kWarning) << r.date;
  }
  // A save that refuses nothing tests false.
  ASSERT_FALSE(SaveHoliday(*pub_, "", "1050404", "兒童節"));          // any year: month and day
  EXPECT_FALSE(SaveHoliday(*pub_, "0404", "1150404", "兒童節(改)"));  // its own date is fine
  // Moving the 0404 row onto 0101 collides with the seeded row.
  EXPECT_EQ(SaveHoliday(*pub_, "0404", "1150101", "x").message, "此筆資料已存在!!");
  std::string description;
  // Looking up 0404 outside edit mode finds the edited row with its new description.
  EXPECT_TRUE(HolidayExists(*pub_, "0404", "", &description));
  EXPECT_EQ(description, "兒童節(改)");
}

TEST_F(MasterTablesTest, LeavingATakenHolidayDateNamesTheRowThere) {
  ASSERT_FALSE(SaveHoliday(*pub_, "", "1150404", "兒童節"));
  // Another year with the same month and day is still taken, and the description of the row
  // holding it comes back for display.
  const HolidayDateCheck taken = CheckHolidayDateOnLeave(*pub_, "1160404", "");
  EXPECT_EQ(taken.refusal.message, "此筆資料已存在!!");
  EXPECT_EQ(taken.refusal.box, BoxKind::kWarning);
  EXPECT_EQ(taken.refusal.field, HolidayField::kDate);
  EXPECT_EQ(taken.existing_description, "兒童節");
  EXPECT_FALSE(CheckHolidayDateOnLeave(*pub_, "1160404", "0404").refusal);  // the row itself
  EXPECT_FALSE(CheckHolidayDateOnLeave(*pub_, "1160405", "").refusal);
  EXPECT_FALSE(CheckHolidayDateOnLeave(*pub_, "040", "").refusal);  // not a day yet
}

TEST_F(MasterTablesTest, MessageCodeFileRules) {
  // A comment line, two records and a trailing blank line: only the two records count.
  const std::string good = *ToBig5(
      "// 訊息代碼檔\r\nP  4001      @存款不足\r\nR  01        @印鑑不符\r\n\r\n");
  WriteFile(dir_ / "codes.txt", good);
  TableImport r = ImportMessageCodes(*pub_, dir_ / "codes.txt");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.rows, 2u);
  EXPECT_EQ(pub_->Scalar("SELECT MMSG FROM DUVOERRCODE WHERE MTYPE = 'P' AND MCODE = '4001'").AsText(),
            "存款不足");
  // Each bad file refuses the import, and the two rows from the good file stay.
  for (const char* bad : {"P  4001       存款不足\r\n",   // no "@" at byte 14
                          "X  4001      @存款不足\r\n",   // kind letter
                          "P  4001\r\n"}) {                // too short
    WriteFile(dir_ / "codes.txt", *ToBig5(bad));
    TableImport refused = ImportMessageCodes(*pub_, dir_ / "codes.txt");
    EXPECT_EQ(refused.message, kNotMessageCodeFile) << bad;
    EXPECT_EQ(Count("DUVOERRCODE"), 2);
  }
  // Only comments and blank lines: accepted, the table is emptied.
  WriteFile(dir_ / "codes.txt", "// none\r\n\r\n");
  EXPECT_TRUE(ImportMessageCodes(*pub_, dir_ / "codes.txt").ok);
  EXPECT_EQ(Count("DUVOERRCODE"), 0);
  // A missing file gets this import's own message, which differs from the holiday import's.
  EXPECT_EQ(ImportMessageCodes(*pub_, dir_ / "none.txt").message, "匯入來源檔案不存在");
}

TEST_F(MasterTablesTest, MessageCodeRecordsReplaceTheTable) {
  // Called directly, without an import, it still replaces the whole table each time.
  ReplaceMessageCodes(*pub_, {{"P", "4001", "存款不足"}, {"R", "01", "印鑑不符"}});
  EXPECT_EQ(Count("DUVOERRCODE"), 2);
  EXPECT_EQ(
      pub_->Scalar("SELECT MMSG FROM DUVOERRCODE WHERE MTYPE = 'R' AND MCODE = '01'").AsText(),
      "印鑑不符");
  ReplaceMessageCodes(*pub_, {{"P", "4002", "帳號不存在"}});
  EXPECT_EQ(Count("DUVOERRCODE"), 1);
  EXPECT_EQ(pub_->Scalar("SELECT MCODE FROM DUVOERRCODE").AsText(), "4002");
}

TEST_F(MasterTablesTest, EmptyMessageCodeFileKeepsTheTable) {
  // An empty file, a bare line break and whitespace-only lines are all refused, unlike a
  // comments-only file.
  for (const char* empty : {"", "\r\n", "  \r\n\t\r\n"}) {
    WriteFile(dir_ / "codes.txt", empty);
    TableImport r = ImportMessageCodes(*pub_, dir_ / "codes.txt");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, kNotMessageCodeFile);
    EXPECT_EQ(Count("DUVOERRCODE"), 1);
  }
}

// A folder opens like a file and fails on the first read; it is a file that cannot be read,
// like a path through a regular file (unreadable whatever the user's rights).
TEST_F(MasterTablesTest, FolderOrUnreadablePathIsAMissingFile) {
  std::filesystem::create_directory(dir_ / "folder");
  WriteFile(dir_ / "file.txt", "0101元旦\r\n");
  // A directory and a path that passes through a regular file both fail to read, giving each
  // import's open-failure message.
  for (const std::filesystem::path& path : {dir_ / "folder", dir_ / "file.txt" / "x"}) {
    EXPECT_EQ(ImportHolidays(*pub_, path, "1151211").message, "檔案開啟失敗") << path;
    EXPECT_EQ(ImportMessageCodes(*pub_, path).message, "匯入來源檔案不存在") << path;
  }
  // Neither table loses its seeded row.
  EXPECT_EQ(Count("Holiday"), 1);
  EXPECT_EQ(Count("DUVOERRCODE"), 1);
}

TEST_F(MasterTablesTest, Remarks) {
  // Spaces alone are trimmed to nothing and refused with a warning on the text field.
  const Refusal<RemarkField> empty = SaveRemark(*pub_, 0, "  ");
  EXPECT_EQ(empty.message, kEmptyRemark);
  EXPECT_EQ(empty.box, BoxKind::kWarning);
  EXPECT_EQ(empty.field, RemarkField::kText);
  EXPECT_FALSE(SaveRemark(*pub_, 0, "管理費"));
  // The key is read back from the table, since the save does not return it.
  const std::int64_t key = pub_->Scalar("SELECT REPKEY FROM Remark").AsInt();
  EXPECT_FALSE(SaveRemark(*pub_, key, "清潔費"));
  EXPECT_EQ(pub_->Scalar("SELECT REMARK FROM Remark").AsText(), "清潔費");
  // After the delete the table is empty again.
  DeleteRemark(*pub_, key);
  EXPECT_EQ(Count("Remark"), 0);
}

}  // namespace
}  // namespace duvo::masterdata
