/*
 * Exercises the code-table and key-set functions against fresh public and company databases,
 * created in a temporary directory for each test. One table-driven test checks each kind's refusal
 * for an empty or short code. Another walks one code through insert, the overwrite question, an
 * answered overwrite, a description edit and a delete. The last checks the key-set pick-list
 * refusals, field-by-field save refusals, upper-casing of the set id, the duplicate refusal and
 * deletion guarded by group keys.
 */
#include "authorization/code_tables.h"

#include <gtest/gtest.h>

#include "core/db/migrations.h"
#include "support/temp_dir.h"

namespace duvo::authorization {
namespace {

using duvo::testing::TempDir;

class CodeTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const db::MigrationContext context{"20261211"};
    pub_ = db::OpenDatabase(db::DbKind::kPublic, dir_ / "Public.db", "", context, true);
    data_ = db::OpenDatabase(db::DbKind::kData, dir_ / "Data01.db", "", context, true);
  }
  TempDir dir_;
  std::unique_ptr<db::Connection> pub_, data_;
};

// Each kind refuses an empty code and a short one; the "5A0" case shows that a letter draws the
// same length message as a missing digit.
TEST_F(CodeTablesTest, CodesHaveTheirKindsLength) {
  const struct {
    int kind;
    const char* code;
    const char* message;
  } cases[] = {
      {0, "", "繳費類別欄位不可空白"},
      {0, "1234", "繳費類別欄位長度不足，請輸滿5位數字。"},
      {0, "12345", ""},
      {1, "", "費用代號欄位不可空白"},
      {1, "123", "費用代號欄位長度不足，請輸滿4位數字。"},
      {2, "", "轉帳類別不得空白。"},
      {2, "52", "轉帳類別欄位長度不足，請輸滿3位數字。"},
      {2, "520", ""},
      {2, "5A0", "轉帳類別欄位長度不足，請輸滿3位數字。"},
  };
  // The code is streamed on failure so that a failing case can be told apart from the others.
  for (const auto& c : cases) EXPECT_EQ(CheckCode(c.kind, c.code), c.message) << c.code;
}

TEST_F(CodeTablesTest, AnExistingCodeIsOverwrittenOnlyWhenAnswered) {
  ASSERT_TRUE(SaveCode(*pub_, 0, "10001", "管理費", true, false).ok);
  CodeSave ask = SaveCode(*pub_, 0, "10001", "新說明", true, false);
  EXPECT_TRUE(ask.needs_overwrite_answer);
  EXPECT_EQ(ask.message, "資料已存在，是否覆蓋？");
  // The unanswered save left the first description in place.
  EXPECT_EQ(CodeEntries(*pub_, 0).front().hint, "管理費");
  ASSERT_TRUE(SaveCode(*pub_, 0, "10001", "新說明", true, true).ok);
  // The answered overwrite replaces the row instead of adding a second one.
  ASSERT_EQ(CodeEntries(*pub_, 0).size(), 1u);  // no second row
  EXPECT_EQ(CodeEntries(*pub_, 0).front().hint, "新說明");
  // An edit (insert false) finds the row by its code and its old description.
  ASSERT_TRUE(SaveCode(*pub_, 0, "10001", "再改", false, false, "新說明").ok);
  EXPECT_EQ(CodeEntries(*pub_, 0).front().hint, "再改");
  DeleteCode(*pub_, 0, "10001", "再改");
  EXPECT_TRUE(CodeEntries(*pub_, 0).empty());
}

TEST_F(CodeTablesTest, KeySetRules) {
  // With nothing set up, add mode reports the missing accounts first and points focus at the
  // account field.
  EXPECT_EQ(KeySetPickListProblem(*pub_, *data_, true).message, "未設定往來銀行帳號，請檢核。");
  EXPECT_EQ(KeySetPickListProblem(*pub_, *data_, true).field, KeySetField::kAccount);
  data_->Execute("INSERT INTO ACCOUNT (AMACNO, AMNAME) VALUES ('00110000010', 'x')");
  EXPECT_EQ(KeySetPickListProblem(*pub_, *data_, true).message, "未設定轉帳類別，請檢核。");
  // At this point edit mode reports the payment types while add mode reports the transfer types,
  // so the two modes check their lists in different orders.
  EXPECT_EQ(KeySetPickListProblem(*pub_, *data_, false).field, KeySetField::kPayType);
  EXPECT_EQ(KeySetPickListProblem(*pub_, *data_, false).message, "未設定繳費類別，請檢核。");
  ASSERT_TRUE(SaveCode(*pub_, 2, "520", "代收", true, false).ok);
  ASSERT_TRUE(SaveCode(*pub_, 0, "10001", "管理費", true, false).ok);
  ASSERT_TRUE(SaveCode(*pub_, 1, "0001", "月費", true, false).ok);
  // Once every list has an entry, add mode raises no refusal.
  EXPECT_FALSE(KeySetPickListProblem(*pub_, *data_, true).refused());

  KeySetForm f;
  f.SETID = "k01";
  f.ACTIN = "00110000010";
  f.TRNTYPE = "520";
  f.PAYTYPE = "10001";
  f.PAYCODE = "0001";
  const struct {
    std::string KeySetForm::*field;
    const char* value;
    const char* message;
  } refusals[] = {
      {&KeySetForm::SETID, "", "組別代碼不得空白"},
      {&KeySetForm::ACTIN, "", "入帳帳號不得空白"},
      {&KeySetForm::TRNTYPE, "", "轉帳類別不得空白"},
      {&KeySetForm::TRNTYPE, "52", "轉帳類別須為三碼英數字"},
      {&KeySetForm::PAYTYPE, "1000", "繳費類別須為五碼英數字"},
      {&KeySetForm::PAYCODE, "", "費用代號不得空白"},
  };
  for (const auto& r : refusals) {
    // Each row spoils one field of an otherwise valid form, so each message is checked for that
    // field alone.
    KeySetForm bad = f;
    bad.*(r.field) = r.value;
    EXPECT_EQ(SaveKeySet(*data_, bad).message, r.message);
  }
  KeySetSave saved = SaveKeySet(*data_, f);
  ASSERT_TRUE(saved.ok);
  EXPECT_EQ(saved.message, "存檔成功");
  EXPECT_EQ(data_->Scalar("SELECT SETID FROM KEYSET").AsText(), "K01");  // upper case
  // Saving the same form again is refused as a duplicate, even though the form still holds the
  // lower-case id.
  EXPECT_EQ(SaveKeySet(*data_, f).message, "組別代碼重複，請重新輸入。");
  // A group key naming the set blocks its deletion until that key is removed.
  data_->Execute("INSERT INTO GRPKEYSET (GRPCODE, SETID) VALUES ('G01', 'K01')");
  EXPECT_TRUE(KeySetInUse(*data_, "K01"));
  EXPECT_EQ(DeleteKeySet(*data_, "K01"), "群組鍵值已使用此組別，無法刪除。");
  data_->Execute("DELETE FROM GRPKEYSET");
  EXPECT_EQ(DeleteKeySet(*data_, "K01"), "");
  EXPECT_EQ(data_->Scalar("SELECT COUNT(*) FROM KEYSET").AsInt(), 0);
}

}  // namespace
}  // namespace duvo::authorization
