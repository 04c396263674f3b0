/*
 * Checks the shared statement helpers against fresh Public, Data and Work databases built by the
 * migrations in a temporary directory. RangeFilter is tested both for the text and parameters it
 * builds and against real rows. The key lookups, customer lists and operation log are fed by plain
 * INSERTs and then read back. EmptyWorkTable, RunStatement and OpenQuery are tested for how they
 * handle errors.
 */
#include "core/statements.h"

#include <gtest/gtest.h>

#include "core/app_state.h"
#include "core/db/migrations.h"
#include "support/temp_dir.h"

namespace duvo {
namespace {

using duvo::testing::TempDir;

class StatementsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own three files, so rows inserted by one test never reach another.
    const db::MigrationContext context{"20261212"};
    pub_ = db::OpenDatabase(db::DbKind::kPublic, dir_ / "Public.db", "", context, true);
    data_ = db::OpenDatabase(db::DbKind::kData, dir_ / "Data01.db", "", context, true);
    work_ = db::OpenDatabase(db::DbKind::kWork, dir_ / "Work.db", "", context, true);
  }
  TempDir dir_;
  std::unique_ptr<db::Connection> pub_, data_, work_;
};

TEST(RangeFilterTest, BuildsBoundConditions) {
  // Third field: the low value is one NUL, which becomes empty once NULs are removed, and the high
  // value is kRangeTop, so that field adds nothing. The date field gives a two-parameter range and
  // the equal CTID bounds give "APDCTID = ?", so there are 3 parameters in all.
  Filter f = RangeFilter({"APDPAYDATE", "APDCTID", "APDGRPCODE"},
                         {"20261201", "A01", std::string(1, '\0')},
                         {"20261231", "A01", kRangeTop});
  EXPECT_EQ(f.condition, "(APDPAYDATE >= ? and APDPAYDATE <= ?) and APDCTID = ?");
  ASSERT_EQ(f.params.size(), 3u);
  EXPECT_EQ(f.params[0].AsText(), "20261201");
  EXPECT_EQ(f.params[2].AsText(), "A01");

  // An empty low and kRangeTop high on the only field leave the condition empty, so a caller must
  // not append it after a bare WHERE.
  Filter open = RangeFilter({"CTID"}, {""}, {kRangeTop});
  EXPECT_EQ(open.condition, "");
  Filter nul = RangeFilter({"CTID"}, {std::string("A\0", 2)}, {"B"});
  EXPECT_EQ(nul.params[0].AsText(), "A");  // NUL characters removed
  // The quote travels as a bound parameter, so the condition text only holds the placeholder.
  Filter quoted = RangeFilter({"CTNAME"}, {"O'Neil"}, {"O'Neil"});
  EXPECT_EQ(quoted.condition, "CTNAME = ?");
  // A field name that is not a plain identifier is refused before any SQL is built.
  EXPECT_THROW(RangeFilter({"CTID; DROP TABLE CTBASE"}, {"a"}, {"b"}), db::Error);
}

TEST_F(StatementsTest, RangeFilterSelectsRows) {
  for (const char* id : {"A01", "A02", "B01"}) {
    data_->Execute("INSERT INTO CTBASE (CTID, CTNAME) VALUES (?, ?)", {id, "x"});
  }
  // A01 to A99 takes A01 and A02 but not B01, since the bounds compare as text.
  Filter f = RangeFilter({"CTID"}, {"A01"}, {"A99"});
  auto rows = data_->Query("SELECT CTID FROM CTBASE WHERE " + f.condition, f.params);
  EXPECT_EQ(rows.size(), 2u);
}

// KEYSET K02 also belongs to G01 but is inserted after K01, so each lookup must take K01's values.
// GroupInBank goes one step further: it follows K01's ACTIN to the ACCOUNT row and returns its
// AMBKIN.
TEST_F(StatementsTest, GroupLookupsFollowKeySetAndAccount) {
  data_->Execute("INSERT INTO GRPDefine (GRPCODE, GRPNAME) VALUES ('G01', ' 管理費 ')");
  data_->Execute("INSERT INTO KEYSET (SETID, TRNTYPE, PAYTYPE, PAYCODE, ACTIN) VALUES "
                 "('K01', '520', '10001', '0001', '00110000010')");
  data_->Execute("INSERT INTO KEYSET (SETID, TRNTYPE, PAYTYPE, PAYCODE, ACTIN) VALUES "
                 "('K02', '530', '10002', '0002', 'X')");
  data_->Execute("INSERT INTO GRPKEYSET (GRPCODE, SETID) VALUES ('G01', 'K01')");
  data_->Execute("INSERT INTO GRPKEYSET (GRPCODE, SETID) VALUES ('G01', 'K02')");
  data_->Execute("INSERT INTO ACCOUNT (AMACNO, AMNAME, AMBKIN) VALUES ('00110000010', 'x', '0990012')");
  // The first group key wins.
  EXPECT_EQ(GroupTransferType(*data_, " G01 "), "520");
  EXPECT_EQ(GroupPayType(*data_, "G01"), "10001");
  EXPECT_EQ(GroupPayCode(*data_, "G01"), "0001");
  EXPECT_EQ(GroupInAccount(*data_, "G01"), "00110000010");
  EXPECT_EQ(GroupInBank(*data_, "G01"), "0990012");
  // The stored name has blanks around it; the lookup returns it trimmed.
  EXPECT_EQ(GroupName(*data_, "G01"), "管理費");
  // An unknown group gives an empty string, not an error, for both the direct and the two-step
  // lookup.
  EXPECT_EQ(GroupPayType(*data_, "G99"), "");
  EXPECT_EQ(GroupInBank(*data_, "G99"), "");
}

TEST_F(StatementsTest, CustomerLookupsAndVerification) {
  data_->Execute("INSERT INTO CTBASE (CTID, CTNAME, CTIDNO, CTMAIL1, CTMAIL2) VALUES "
                 "('A01', '王小明', 'A123456789', '', 'second@example.com')");
  data_->Execute("INSERT INTO CTGRPDETAIL (GRPCODE, CTID, VerifyFg) VALUES ('G01', 'A01', 1)");
  EXPECT_EQ(CustomerName(*data_, "A01"), "王小明");
  EXPECT_EQ(CustomerIdNo(*data_, "A01"), "A123456789");
  // CTMAIL1 is empty, so the lookup returns the second mail address.
  EXPECT_EQ(CustomerMail(*data_, "A01"), "second@example.com");
  EXPECT_TRUE(IsVerified(*data_, "A01", "G01"));
  // Verification is per customer and group: A01 has a VerifyFg row only for G01.
  EXPECT_FALSE(IsVerified(*data_, "A01", "G02"));
  // A key containing a quote is bound as a value, so it just finds no row.
  EXPECT_EQ(CustomerName(*data_, "O'Brien"), "");
}

TEST_F(StatementsTest, BankNamesAndHomeBranches) {
  // The home bank code comes from the application state, so the rows are built around it rather
  // than a fixed code.
  const std::string home = HomeBankCode();
  auto add = [&](const std::string& bank, const std::string& branch, const std::string& name) {
    pub_->Execute("INSERT INTO BANKID (BKID, BKBRANCH, BKNAME) VALUES (?, ?, ?)",
                  {bank, branch, name});
  };
  add(home, "", "澄川銀行");
  add(home, "0012", "澄川銀行 營業部");
  add("011", "0015", "北辰商業銀行 大安分行");
  EXPECT_EQ(BankName(*pub_, home), "澄川銀行");
  // Bank 011 has only a branch row, so its bank name is taken from that branch name up to the
  // blank.
  EXPECT_EQ(BankName(*pub_, "011"), "北辰商業銀行");  // no bank row: cut before the blank
  EXPECT_EQ(BankName(*pub_, "999"), "");
  EXPECT_EQ(BranchName(*pub_, home, "0012"), "澄川銀行 營業部");
  // Both the short and the longer zero-led account count as home-branch accounts, while the one
  // starting 002 does not.
  EXPECT_TRUE(IsHomeBranchAccount(*pub_, "00110000010"));
  EXPECT_TRUE(IsHomeBranchAccount(*pub_, "00000110000010"));
  EXPECT_FALSE(IsHomeBranchAccount(*pub_, "00210000010"));
  // The bank list holds one line per bank code. For the home bank it uses the row with an empty
  // branch, not the branch row.
  EXPECT_EQ(LoadBankList(*pub_),
            (std::vector<std::string>{"011 北辰商業銀行 大安分行", home + " 澄川銀行"}));
}

TEST_F(StatementsTest, EmptyWorkTableOnlyTouchesScratchTables) {
  work_->Execute("INSERT INTO WkAcmPay (WKSEQNO) VALUES ('1')");
  // The table is named in another letter case than WkAcmPay and is still accepted and emptied.
  EmptyWorkTable(*work_, "WKACMPAY");
  EXPECT_EQ(work_->Scalar("SELECT COUNT(*) FROM WkAcmPay").AsInt(), 0);
  // CTBASE is not a work table, so the call throws instead of deleting.
  EXPECT_THROW(EmptyWorkTable(*work_, "CTBASE"), db::Error);
  // RunStatement reports a missing table as false instead of throwing.
  EXPECT_FALSE(RunStatement(*work_, "DELETE FROM NOSUCH"));
  EXPECT_TRUE(RunStatement(*work_, "DELETE FROM Wkct"));
  // A query that runs but finds nothing is kEmpty, which differs from a failed query (kFailed).
  EXPECT_EQ(OpenQuery(*work_, "SELECT * FROM Wkct"), QueryOutcome::kEmpty);
  EXPECT_EQ(OpenQuery(*work_, "SELECT * FROM NOSUCH"), QueryOutcome::kFailed);
}

// B02 is inserted first, yet the id list must put A01 first.
TEST_F(StatementsTest, CustomerListsHaveFixedWidthLines) {
  data_->Execute("INSERT INTO CTBASE (CTID, CTNAME, CTIDNO, CTACNONAME1, CTAPPFG) VALUES "
                 "('B02', '陳美玲', 'A220103452', '陳美玲', 1)");
  data_->Execute("INSERT INTO CTBASE (CTID, CTNAME, CTIDNO, CTACNONAME1) VALUES "
                 "('A01', '王小明', 'A123456789', '王小明')");
  CustomerLists lists = BuildCustomerLists(*data_);
  ASSERT_EQ(lists.by_id.size(), 2u);
  // The customer number fills a 15-character field.
  EXPECT_EQ(lists.by_id[0].substr(0, 15), "A01            ");
  EXPECT_EQ(lists.by_id[1].substr(0, 3), "B02");
  EXPECT_EQ(lists.by_name[0].substr(0, 9), "王小明");
  // 王小明 is 9 bytes of UTF-8 but 6 Big5 bytes, so 44 blanks pad it to 50. The customer number then
  // follows, right-aligned in six characters.
  EXPECT_EQ(lists.by_name[0].substr(9 + 44, 6), "   A01");  // name fills 50 Big5 bytes
  // B02 was inserted with CTAPPFG 1; the end of its line shows how its trailing flag fields are
  // laid out.
  EXPECT_EQ(lists.by_id[1].substr(lists.by_id[1].size() - 5), "1   0");
}

TEST_F(StatementsTest, OperationLogKeepsItsOrder) {
  AppendOpLog(*data_, {"ADMIN", "授權檔回饋作業", "核印成功", "2026/12/12 09:00:00", "G01",
                       "10001", "A01"});
  AppendOpLog(*data_, {"ADMIN", "客戶資料維護", "取消核印", "2026/12/12 09:05:00", "G01",
                       "10001", "A01"});
  // Ordering by PKIND must give the rows in the order they were appended, so the second message
  // comes last.
  auto rows = data_->Query("SELECT WKMSG FROM OPLOG WHERE GRPCODE = ? AND PAYTYPE = ? AND "
                           "CTID = ? ORDER BY PKIND",
                           {"G01", "10001", "A01"});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].Text("WKMSG"), "取消核印");
}

}  // namespace
}  // namespace duvo
