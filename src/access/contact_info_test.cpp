/*
 * Tests the reads behind the contact, company-choice and user-list windows on fresh public and
 * work databases in a temporary folder made for each test. Each test starts empty, so the rows it
 * inserts are the only ones read.
 */
#include "access/contact_info.h"

#include <gtest/gtest.h>

#include "access/users.h"
#include "core/db/migrations.h"
#include "support/temp_dir.h"

namespace duvo {
namespace {

using duvo::testing::TempDir;

class WindowReadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const db::MigrationContext context{"20261212"};
    pub_ = db::OpenDatabase(db::DbKind::kPublic, dir_ / "Public.db", "", context, true);
    work_ = db::OpenDatabase(db::DbKind::kWork, dir_ / "Work.db", "", context, true);
  }
  TempDir dir_;
  std::unique_ptr<db::Connection> pub_, work_;
};

// There is no XMLDef row at first, so the first save takes the insert path and the second only
// updates; the final count shows no second row was added.
TEST_F(WindowReadsTest, ContactInfoIsMadeWhenMissingAndKeptAsOneRow) {
  EXPECT_EQ(LoadContactInfo(*pub_), ContactInfo{});
  const ContactInfo info{"02-1", "0912", "王", "a@b.tw", "memo", "適用作業系統：Linux", "台北"};
  SaveContactInfo(*pub_, info);
  EXPECT_EQ(LoadContactInfo(*pub_), info);
  ContactInfo changed = info;
  changed.XTEL = "02-2";
  SaveContactInfo(*pub_, changed);
  EXPECT_EQ(LoadContactInfo(*pub_), changed);
  EXPECT_EQ(pub_->Scalar("SELECT COUNT(*) FROM XMLDef").AsInt(), 1);
}

TEST_F(WindowReadsTest, CompaniesAndTheLastOneChosen) {
  // Inserted as 02 then 01, so expecting 01 in all[0] shows that AllCompanies sorts by ID rather
  // than by insertion order.
  for (const char* co : {"02", "01"}) {
    pub_->Execute("INSERT INTO Company (COID, CONAME) VALUES (?, ?)",
                  {co, std::string("公司") + co});
  }
  const std::vector<CompanyChoice> all = AllCompanies(*pub_);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].COID, "01");
  EXPECT_EQ(all[1].CONAME, "公司02");
  pub_->Execute("INSERT INTO UserInfo (UID, UNAME, UPASSWORD, UCOID) VALUES ('U1', 'u', '', '01')");
  EXPECT_TRUE(RememberCompany(*pub_, "U1", "02"));
  EXPECT_EQ(pub_->Scalar("SELECT UCOID FROM UserInfo WHERE UID = 'U1'").AsText(), "02");
}

TEST_F(WindowReadsTest, UserListReport) {
  pub_->Execute("INSERT INTO Company (COID, CONAME) VALUES ('01', '甲'), ('02', '乙')");
  pub_->Execute(
      "INSERT INTO UserInfo (UID, UNAME, UPASSWORD) VALUES ('U1', '王', ''), ('U2', '李', '')");
  pub_->Execute("INSERT INTO URight (URUID, URCOID) VALUES ('U1', '01'), ('U1', '02')");
  // U1 has rights to both companies and U2 to none; the test expects two rows, a non-empty third
  // column for U1 and a summary value of 2, the number of users.
  const report::ReportDocument doc = UserListReport(*pub_, *work_, "甲", "1151212");
  EXPECT_EQ(doc.title, "使用者資料清冊");
  EXPECT_EQ(doc.company_name, "甲");
  ASSERT_EQ(doc.columns.size(), 3u);
  EXPECT_EQ(doc.columns[2].caption, "使用公司");
  ASSERT_EQ(doc.rows.size(), 2u);
  EXPECT_EQ(doc.rows[0][0], "U1");
  EXPECT_FALSE(doc.rows[0][2].empty());
  EXPECT_EQ(doc.summary.at(0).value, "2");
  EXPECT_FALSE(doc.signatures);
}

}  // namespace
}  // namespace duvo
