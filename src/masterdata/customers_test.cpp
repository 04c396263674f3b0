/*
 * Tests of the customer functions against a demo installation, with each test run once per
 * database engine. Each test gets its own fresh install from SetUp, so inserts, saves and deletes
 * in one test never reach another. Form() gives a customer form that passes every check, and each
 * test changes only the part it is probing. The clock is fixed, so the stored dates and the log
 * time can be compared as exact strings.
 */
#include "masterdata/customers.h"

#include <gtest/gtest.h>

#include "core/big5_text.h"
#include "core/db/migrations.h"
#include "core/db/sqlite_connection.h"
#include "demo/demo_data.h"
#include "setup/installation.h"
#include "shared/big5_codec.h"
#include "support/demo_install.h"

namespace duvo::masterdata {
namespace {

using duvo::testing::ReadFile;
using duvo::testing::TempDir;

// The demo installation; each test runs on the embedded files and on the server.
class CustomersTest : public ::testing::TestWithParam<db::Engine> {
 protected:
  // Skips the test when this engine's server is not reachable; the raw pointers borrow from demo_,
  // which owns them until teardown.
  void SetUp() override {
    DUVO_SKIP_WITHOUT_SERVER(GetParam());
    demo_ = std::make_unique<duvo::testing::DemoInstall>("pw", GetParam());
    dir_ = &demo_->dir;
    clock_ = &demo_->clock;
    pub_ = demo_->pub.get();
    data_ = demo_->data.get();
  }
  // A form that passes ValidateCustomer (checked at the end of ValidationInOrder); the bank,
  // branch and account must match each other.
  CustomerForm Form() {
    CustomerForm f;
    f.values = {{"CTGRP", "A01"},    {"CTGRPNAME", "一般住戶"},  {"CTID", "A010000013"},
                {"CTNAME", "周杰"},  {"CTIDNO", "A123456789"},   {"CTBKID1", "099"},
                {"CTBRID1", "0012"}, {"CTACNO1", "00110000010"}, {"CTACNONAME1", "周杰"}};
    return f;
  }
  std::unique_ptr<duvo::testing::DemoInstall> demo_;
  const TempDir* dir_ = nullptr;
  FixedClock* clock_ = nullptr;
  db::Connection* pub_ = nullptr;
  db::Connection* data_ = nullptr;
};

// Instantiates the suite for both engines and names each instance by its engine.
INSTANTIATE_TEST_SUITE_P(Engines, CustomersTest,
                         ::testing::Values(db::Engine::kSqlite, db::Engine::kPostgres),
                         [](const auto& param_info) {
                           return testing::EngineName(param_info.param);
                         });

TEST_P(CustomersTest, NumberingFollowsTheCategory) {
  EXPECT_EQ(NextCustomerNumber(*data_, "A01"), "A010000011");  // demo has A010000001..10
  // No customer in category Z, so the number starts at 1 in seven digits: "Z" + "0000001".
  EXPECT_EQ(NextCustomerNumber(*data_, "Z"), "Z0000001");
  data_->Execute("INSERT INTO CTBASE (CTID, CTGRP) VALUES ('A010000041', 'A01')");
  EXPECT_EQ(NextCustomerNumber(*data_, "A01"), "A010000042");
  // A tail that is not all digits is ignored, so the highest numeric tail is still 0000041.
  data_->Execute("INSERT INTO CTBASE (CTID, CTGRP) VALUES ('A01ZZZ', 'A01')");  // letters: skipped
  EXPECT_EQ(NextCustomerNumber(*data_, "A01"), "A010000042");
  data_->Execute("INSERT INTO CTBASE (CTID, CTGRP) VALUES ('B0000009', 'B')");
  // The carry from 9 to 10 keeps the seven-digit width.
  EXPECT_EQ(NextCustomerNumber(*data_, "B"), "B0000010");
}

TEST_P(CustomersTest, NumberingOfAChineseCategory) {
  // A multibyte category works as the prefix in the same way: tail 0000005 becomes 0000006.
  data_->Execute("INSERT INTO CTBASE (CTGRP, CTID, CTNAME) VALUES ('甲', '甲0000005', '周杰')");
  EXPECT_EQ(NextCustomerNumber(*data_, "甲"), "甲0000006");
}

TEST_P(CustomersTest, ValidationInOrder) {
  using F = CustomerField;
  // Each case breaks one rule of an otherwise valid form; only the first broken rule is reported.
  const struct {
    const char* column;
    const char* value;
    bool skip;
    const char* message;
    CustomerField field;  // where the window puts the focus
  } cases[] = {
      {"CTID", "", false, "用戶編號 欄位不得空白!!", F::kNumber},
      {"CTIDNO", "", false, "統編/身分字號欄位不得空白!!", F::kIdNo},
      {"CTIDNO", "A12345678", true, "統編/身分字號位數錯誤!!", F::kIdNo},
      {"CTIDNO", "A123456788", false, "統編/身分字號檢核錯誤!!", F::kIdNo},
      {"CTBKID1", "", false, "扣款銀行代碼欄位不得空白!!", F::kBank},
      {"CTBRID1", "", false, "扣款分行代碼欄位不得空白!!", F::kBranch},
      {"CTACNO1", "", false, "扣款帳號欄位不得空白!!", F::kAccount},
      // A branch the bank list lacks: the focus goes back to the bank code, not the branch.
      {"CTBRID1", "9999", false, "非全繳參加行欄位不得空白!!", F::kBank},
      {"CTACNO1", "00210000018", false, "扣款帳號與扣款分行代碼不符，請檢核!!", F::kAccount},
      {"CTACNO1", "00110000011", false, "扣款帳號檢核錯誤!!", F::kAccount},
      {"CTMAIL1", "a@@b.c", false, "E-mail檢核錯誤!!", F::kMail1},
      {"CTMAIL2", "a@@b.c", false, "E-mail檢核錯誤!!", F::kMail2},
  };
  for (const auto& c : cases) {
    CustomerForm f = Form();
    f.values[c.column] = c.value;
    f.skip_id_check = c.skip;
    const CustomerCheck check = ValidateCustomer(*pub_, f, "1151211");
    EXPECT_EQ(check.message, c.message) << c.column;
    EXPECT_EQ(check.field, c.field) << c.column;
    EXPECT_EQ(check.box, BoxKind::kInfo) << c.column;
  }
  // The skip flag lets an ID with a bad checksum pass.
  CustomerForm skip = Form();
  skip.values["CTIDNO"] = "A123456788";
  skip.skip_id_check = true;
  EXPECT_FALSE(ValidateCustomer(*pub_, skip, "1151211"));
  EXPECT_FALSE(ValidateCustomer(*pub_, Form(), "1151211"));
}

TEST_P(CustomersTest, TakenNumberIsRefusedOnLeaveInAddModeOnly) {
  // The padding is trimmed before the lookup, so this matches the demo's A010000006.
  const CustomerCheck taken = CheckCustomerNumberOnLeave(*data_, true, " A010000006 ");
  EXPECT_EQ(taken.message, "客戶代碼重覆");
  EXPECT_EQ(taken.box, BoxKind::kWarning);
  EXPECT_EQ(taken.field, CustomerField::kNumber);
  EXPECT_STREQ(CustomerColumnOf(taken.field), "CTID");
  EXPECT_FALSE(CheckCustomerNumberOnLeave(*data_, false, "A010000006"));
  EXPECT_FALSE(CheckCustomerNumberOnLeave(*data_, true, "A019999999"));
  // A blank number in add mode gives no refusal.
  EXPECT_FALSE(CheckCustomerNumberOnLeave(*data_, true, "  "));
}

TEST_P(CustomersTest, SaveAddsBaseRowAndLogsFlagChanges) {
  CustomerForm f = Form();
  f.new_remark = true;
  f.values["CTREMARK"] = "新備註";
  // Add mode with no group rows; new_remark also stores the remark in the pub Remark table.
  CustomerSave added = SaveCustomer(*pub_, *data_, f, true, {}, {}, "ADMIN", *clock_);
  ASSERT_TRUE(added.ok()) << added.refusal.message;
  EXPECT_EQ(added.notice, "資料已存檔");
  // The fixed clock's day, stored as yyyymmdd; ROC year 115 is 2026.
  EXPECT_EQ(data_->Scalar("SELECT CTUPDATEDATE FROM CTBASE WHERE CTID = 'A010000013'").AsText(),
            "20261211");
  // Adding writes one group-detail row with an empty group code for the new customer.
  EXPECT_EQ(
      data_->Scalar("SELECT COUNT(*) FROM CTGRPDETAIL WHERE CTID = 'A010000013' AND GRPCODE = ''")
          .AsInt(),
      1);
  EXPECT_EQ(pub_->Scalar("SELECT COUNT(*) FROM Remark WHERE REMARK = '新備註'").AsInt(), 1);
  const CustomerSave again = SaveCustomer(*pub_, *data_, f, true, {}, {}, "ADMIN", *clock_);
  EXPECT_EQ(again.refusal.message, "客戶代碼重覆");
  EXPECT_EQ(again.refusal.box, BoxKind::kWarning);
  f.values["CTIDNO"] = "";
  // This form is also a duplicate, yet the ID refusal comes back, so validation runs before the
  // duplicate check.
  const CustomerSave invalid = SaveCustomer(*pub_, *data_, f, true, {}, {}, "ADMIN", *clock_);
  EXPECT_EQ(invalid.refusal.field, CustomerField::kIdNo);
  EXPECT_EQ(invalid.refusal.box, BoxKind::kInfo);

  // A demo payer in G01: both flags changed -> one log row, verification first.
  std::vector<CustomerGroupRow> before = CustomerGroups(*data_, "A010000006");
  ASSERT_FALSE(before.empty());
  std::vector<CustomerGroupRow> now = before;
  now[0].verified = !now[0].verified;
  now[0].old_customer = !now[0].old_customer;
  // The edit form takes the stored values of its own columns, so only the group flags differ from
  // what is stored.
  CustomerForm edit = Form();
  auto row = data_->QueryOne("SELECT * FROM CTBASE WHERE CTID = 'A010000006'");
  for (auto& [column, value] : edit.values) value = row->Text(column);
  // Passing the loaded and the changed group lists is what makes the edit save log the flag
  // changes.
  ASSERT_TRUE(SaveCustomer(*pub_, *data_, edit, false, before, now, "ADMIN", *clock_).ok());
  auto log = data_->Query("SELECT * FROM OPLOG WHERE CTID = 'A010000006'");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].Text("WKNAME"), "客戶資料維護");
  // One message holds both changes, with the verification change first, each phrased from the old
  // state.
  EXPECT_EQ(log[0].Text("WKMSG"),
            std::string(before[0].verified ? "核印狀態由已核印更新為未核印。"
                                           : "核印狀態由未核印更新為已核印。") +
                (before[0].old_customer ? "舊客戶狀態由是更新為否。" : "舊客戶狀態由否更新為是。"));
  // The log time is the fixed clock's time, in slash-separated date form.
  EXPECT_EQ(log[0].Text("OPDT"), "2026/12/11 10:00:00");
}

TEST_P(CustomersTest, DeleteKeepsDebitRecords) {
  // Debit rows are counted before the delete so that the count can be compared after it.
  const auto debits =
      data_->Scalar("SELECT COUNT(*) FROM ACMPAY WHERE APDCTID = 'A010000001'").AsInt();
  ASSERT_GT(debits, 0);
  DeleteCustomer(*data_, "A010000001");
  EXPECT_EQ(data_->Scalar("SELECT COUNT(*) FROM CTBASE WHERE CTID = 'A010000001'").AsInt(), 0);
  EXPECT_EQ(data_->Scalar("SELECT COUNT(*) FROM CTGRPDETAIL WHERE CTID = 'A010000001'").AsInt(), 0);
  EXPECT_EQ(data_->Scalar("SELECT COUNT(*) FROM CTGRP WHERE CTID = 'A010000001'").AsInt(), 0);
  EXPECT_EQ(data_->Scalar("SELECT COUNT(*) FROM ACMPAY WHERE APDCTID = 'A010000001'").AsInt(),
            debits);
}

TEST_P(CustomersTest, CustomerListFileWith29Fields) {
  std::size_t rows = 0;
  std::string message;
  // The range is on CTIDNO, from "A" to "B999999999".
  ASSERT_TRUE(WriteCustomerList(*data_, *dir_ / "list.txt", "CTIDNO", "A", "B999999999", "1151211",
                                &rows, &message));
  EXPECT_EQ(message, "匯出文字檔成功!!");
  // The file is written in Big5 and is decoded before it is compared.
  const std::string text = *FromBig5(ReadFile(*dir_ / "list.txt"));
  // The file opens with a title, the ROC print date and a blank line, then the heading line.
  EXPECT_EQ(text.rfind("    客戶基本資料清冊\r\n  (製表日期: 115年12月11日)\r\n \r\n類別代碼", 0),
            0u);
  // The range is on the ID: only the demo payers whose ID starts with A or B.
  EXPECT_EQ(rows, 3u);
  const std::size_t line_end = text.find("\r\n", text.find("類別代碼"));
  // The heading line's Big5 display width equals the sum of the column widths, so each heading is
  // padded to its column's width.
  EXPECT_EQ(Big5Width(text.substr(text.find("類別代碼"), line_end - text.find("類別代碼"))),
            8 + 20 + 12 + 50 + 12 + 20 + 10 + 10 + 14 + 50 + 8 + 15 + 8 + 15 + 50 + 20 + 8 + 15 +
                12 + 50 + 50 + 20 + 8 + 15 + 12 + 50 + 10 + 50 + 50 + 28);
}

}  // namespace
}  // namespace duvo::masterdata
