/*
 * Tests for payment groups, their group keys and memberships: the save and delete refusals, member
 * lists saved from the Work scratch table into CTGRP and CTGRPDETAIL, direct joins, recording the
 * bank's answer, and the customer filter. Each test gets fresh Data and Work databases in a
 * temporary directory. SetUp seeds two key sets with different payment types (K1 10001, K2 10002),
 * three customers with the same key date, and a blank-group state row that makes A03 an old
 * customer. Later tests show that a state row carries its verification over to other groups of the
 * same payment type.
 */
#include "authorization/groups.h"

#include <gtest/gtest.h>

#include "core/db/migrations.h"
#include "support/temp_dir.h"

namespace duvo::authorization {
namespace {

using duvo::testing::TempDir;

class GroupsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both databases are opened with the same migration context.
    const db::MigrationContext context{"20261211"};
    data_ = db::OpenDatabase(db::DbKind::kData, dir_ / "Data01.db", "", context, true);
    work_ = db::OpenDatabase(db::DbKind::kWork, dir_ / "Work.db", "", context, true);
    data_->Execute("INSERT INTO KEYSET (SETID, PAYTYPE, PAYCODE) VALUES ('K1', '10001', '0001')");
    data_->Execute("INSERT INTO KEYSET (SETID, PAYTYPE, PAYCODE) VALUES ('K2', '10002', '0002')");
    for (const char* id : {"A01", "A02", "A03"}) {
      // All three customers share one key date, so only CustomerFilterUsesGregorianDates separates
      // them by date.
      data_->Execute("INSERT INTO CTBASE (CTID, CTNAME, CTKEYDATE) VALUES (?, ?, '20261201')",
                     {id, std::string("客戶") + id});
    }
    // A03 is an old customer (its base row).
    data_->Execute("INSERT INTO CTGRPDETAIL (GRPCODE, CTID, OldCustFg) VALUES ('', 'A03', 1)");
  }
  // Reads the first column of the first row as an integer, so it serves both COUNT(*) queries and
  // single flag values.
  std::int64_t Count(const std::string& sql, const db::Params& p = {}) {
    return data_->Scalar(sql, p).AsInt();
  }
  TempDir dir_;
  std::unique_ptr<db::Connection> data_, work_;
};

TEST_F(GroupsTest, GroupAndKeyRules) {
  // The code is checked before the name, so a blank code is reported even when the name is filled
  // in.
  EXPECT_EQ(SaveGroup(*data_, true, "", "x").message, "群組代碼不得空白，請檢核。");
  EXPECT_EQ(SaveGroup(*data_, true, "g1", "").message, "群組名稱不得空白，請檢核。");
  EXPECT_EQ(SaveGroup(*data_, true, "g1", "").field, GroupField::kName);
  EXPECT_EQ(SaveGroup(*data_, true, "", "x").field, GroupField::kCode);
  // The blank set id is reported for G9, a group that was never saved.
  EXPECT_EQ(SaveGroupKey(*data_, true, 0, "G9", "", "").field, GroupField::kSetId);
  ASSERT_TRUE(SaveGroup(*data_, true, "g1", "管理費").ok);
  // The duplicate check ignores case: "G1" is refused after "g1" was saved.
  EXPECT_EQ(SaveGroup(*data_, true, "G1", "again").message, "群組代碼重複，請檢核。");
  ASSERT_TRUE(SaveGroup(*data_, true, "G2", "清潔費").ok);
  EXPECT_EQ(GroupsWithoutKey(*data_).size(), 2u);
  EXPECT_EQ(SaveGroupKey(*data_, true, 0, "", "K1", "").message, "群組代碼不得空白，請檢核。");
  EXPECT_EQ(SaveGroupKey(*data_, true, 0, "G1", "", "").message, "組別代碼不得空白，請檢核。");
  // A key for "G1" is accepted for the group saved as "g1".
  ASSERT_TRUE(SaveGroupKey(*data_, true, 0, "G1", "K1", "").ok);
  EXPECT_EQ(SaveGroupKey(*data_, true, 0, "G1", "K1", "").message, "群組鍵值重複，請檢核。");
  ASSERT_TRUE(SaveGroupKey(*data_, true, 0, "G2", "K2", "").ok);
  // Both groups now have a key, so the list has nothing left to add and refuses with a notice box.
  EXPECT_EQ(GroupKeyAddRefusal(*data_).message, "已無群組可以設定，請檢核。");
  EXPECT_EQ(GroupKeyAddRefusal(*data_).box, BoxKind::kNotice);
  // The list refuses a group with a key, or with waiting debit records.
  EXPECT_EQ(GroupListDeleteRefusal(*data_, "G1").message, "此群組鍵值已設定，無法刪除");
  ASSERT_TRUE(SaveGroup(*data_, true, "G3", "其他").ok);
  // A debit record in status '99' that uses G3 blocks the delete.
  data_->Execute("INSERT INTO ACMPAY (APDSEQ, APDGRPCODE, APDSTAT) VALUES ('1', 'G3', '99')");
  EXPECT_EQ(GroupListDeleteRefusal(*data_, "G3").message,
            "尚有未拷貝的扣款資料使用此設定，目前無法進行此操作。");
  // With the record in status '11', it no longer blocks the delete.
  data_->Execute("UPDATE ACMPAY SET APDSTAT = '11'");
  EXPECT_FALSE(GroupListDeleteRefusal(*data_, "G3").refused());
  // An empty string from DeleteGroup means the delete succeeded.
  EXPECT_EQ(DeleteGroup(*data_, "G3"), "");
  // g1 and G2 remain.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM GRPDefine"), 2);
}

TEST_F(GroupsTest, MembersSaveWithInheritedVerification) {
  ASSERT_TRUE(SaveGroup(*data_, true, "G1", "a").ok);
  ASSERT_TRUE(SaveGroup(*data_, true, "G2", "b").ok);
  ASSERT_TRUE(SaveGroup(*data_, true, "G3", "c").ok);
  ASSERT_TRUE(SaveGroupKey(*data_, true, 0, "G1", "K1", "").ok);
  ASSERT_TRUE(SaveGroupKey(*data_, true, 0, "G2", "K1", "").ok);  // same payment type as G1
  ASSERT_TRUE(SaveGroupKey(*data_, true, 0, "G3", "K2", "").ok);  // another payment type
  MemberList members(*data_, *work_);
  members.Load("G1");
  EXPECT_TRUE(members.Add("A01"));
  EXPECT_FALSE(members.Add("A01"));  // already a member
  EXPECT_TRUE(members.modified());
  // 全部設定 over a filter: A01 is already in, so two join.
  EXPECT_EQ(members.AddAll(Filter{"CTID >= ?", {std::string("A01")}}), 2u);
  // Save writes the list and clears the modified flag.
  members.Save();
  EXPECT_FALSE(members.modified());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM CTGRP WHERE GRPCODE = 'G1'"), 3);
  // A03's new G1 state row takes OldCustFg 1 from its blank-group row seeded in SetUp.
  EXPECT_EQ(Count("SELECT OldCustFg FROM CTGRPDETAIL WHERE GRPCODE = 'G1' AND CTID = 'A03'"), 1);
  // Marks A01 as verified in G1 so that the loop below can show the carry-over.
  data_->Execute("UPDATE CTGRPDETAIL SET VerifyFg = 1 WHERE GRPCODE = 'G1' AND CTID = 'A01'");

  // One MemberList is reused across groups: each Load switches it to another group.
  for (const char* g : {"G2", "G3"}) {
    members.Load(g);
    members.Add("A01");
    members.Save();
  }
  // G2's key uses K1, the same payment type as G1, so A01 inherits the verification. G3 uses K2
  // and does not.
  EXPECT_EQ(Count("SELECT VerifyFg FROM CTGRPDETAIL WHERE GRPCODE = 'G2' AND CTID = 'A01'"), 1);
  EXPECT_EQ(Count("SELECT VerifyFg FROM CTGRPDETAIL WHERE GRPCODE = 'G3' AND CTID = 'A01'"), 0);

  // Removing a member deletes its membership and state; the base row and other groups stay.
  members.Load("G1");
  // A verified member gets a confirmation question before it is removed.
  EXPECT_EQ(members.RemovalQuestion("A01"), "此客戶已核印完畢。是否確定要移除？");
  members.Remove("A01");
  members.RemoveAll(false);  // A02, A03 are neither verified nor copied
  // The size counts the scratch list, so it is already zero before Save.
  EXPECT_EQ(members.size(), 0u);
  members.Save();
  EXPECT_EQ(Count("SELECT COUNT(*) FROM CTGRP WHERE GRPCODE = 'G1'"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM CTGRPDETAIL WHERE GRPCODE = 'G1'"), 0);
  // A03's blank-group base row survives the removal from G1.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM CTGRPDETAIL WHERE CTID = 'A03' AND GRPCODE = ''"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM CTGRPDETAIL WHERE GRPCODE = 'G2'"), 1);
  EXPECT_TRUE(GroupHasCustomers(*data_, "G2"));
  // For G2, which has a key and a member, the edit window refuses with the key-set message.
  EXPECT_EQ(GroupEditDeleteRefusal(*data_, "G2").message, "此群組鍵值已設定，無法刪除");
}

// The save writes only what a member lacks: a membership without a state row gets the state row,
// a state row without a membership gets the membership and stays as it was, and a verification of
// the same payment type elsewhere carries over; a removed member loses both.
TEST_F(GroupsTest, SavingAListWritesWhatEachMemberLacks) {
  ASSERT_TRUE(SaveGroup(*data_, true, "G1", "a").ok);
  ASSERT_TRUE(SaveGroup(*data_, true, "G2", "b").ok);
  ASSERT_TRUE(SaveGroupKey(*data_, true, 0, "G1", "K1", "").ok);
  ASSERT_TRUE(SaveGroupKey(*data_, true, 0, "G2", "K1", "").ok);
  // A01 has a membership but no state row.
  data_->Execute("INSERT INTO CTGRP (GRPCODE, CTID) VALUES ('G1', 'A01')");
  // A02 has a state row (its own key date, verified) but no membership.
  data_->Execute(
      "INSERT INTO CTGRPDETAIL (GRPCODE, CTID, KEYDATE, PAYTYPE, VerifyFg) VALUES "
      "('G1', 'A02', '20260101', '10001', 1)");
  // A03 is verified in G2 under payment type 10001, the same type as G1's K1.
  data_->Execute(
      "INSERT INTO CTGRPDETAIL (GRPCODE, CTID, PAYTYPE, VerifyFg) VALUES ('G2', 'A03', '10001', 1)");
  data_->Execute("INSERT INTO CTBASE (CTID, CTNAME, CTKEYDATE) VALUES ('A04', 'x', '20261201')");
  // A04 is a plain member that is removed below, added again by AddAll, then removed again before
  // the save.
  data_->Execute("INSERT INTO CTGRP (GRPCODE, CTID) VALUES ('G1', 'A04')");
  MemberList members(*data_, *work_);
  members.Load("G1");
  // Load reads memberships only, so A02's state row without a CTGRP row is not in the list.
  ASSERT_EQ(members.size(), 2u);  // A01, A04
  members.Remove("A04");
  // An empty Filter lets every CTBASE customer through: A01 is already a member, and A02, A03 and
  // the removed A04 are added.
  EXPECT_EQ(members.AddAll(Filter{}), 3u);  // A02, A03, A04 again
  members.Remove("A04");
  members.Save();
  EXPECT_EQ(Count("SELECT COUNT(*) FROM CTGRP WHERE GRPCODE = 'G1'"), 3);
  for (const char* id : {"A01", "A02", "A03"}) {
    EXPECT_EQ(Count("SELECT COUNT(*) FROM CTGRP WHERE GRPCODE = 'G1' AND CTID = ?", {id}), 1)
        << id;
    EXPECT_EQ(Count("SELECT COUNT(*) FROM CTGRPDETAIL WHERE GRPCODE = 'G1' AND CTID = ?", {id}), 1)
        << id;
  }
  // Removed before the save, A04 ends with no membership in any group.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM CTGRP WHERE CTID = 'A04'"), 0);
  auto a02 = data_->QueryOne("SELECT * FROM CTGRPDETAIL WHERE GRPCODE = 'G1' AND CTID = 'A02'");
  // A02's existing state row keeps its own key date and verification.
  EXPECT_EQ(a02->Text("KEYDATE"), "20260101");
  EXPECT_TRUE(a02->Bool("VerifyFg"));
  auto a01 = data_->QueryOne("SELECT * FROM CTGRPDETAIL WHERE GRPCODE = 'G1' AND CTID = 'A01'");
  // A01's new state row takes the group's payment type and starts unverified, because no other
  // group verified it.
  EXPECT_EQ(a01->Text("PAYTYPE"), "10001");
  EXPECT_FALSE(a01->Bool("VerifyFg"));
  // A03 inherits G2's verification, since both groups use the same payment type.
  EXPECT_EQ(Count("SELECT VerifyFg FROM CTGRPDETAIL WHERE GRPCODE = 'G1' AND CTID = 'A03'"), 1);
  // The old-customer flag again comes from A03's blank-group row.
  EXPECT_EQ(Count("SELECT OldCustFg FROM CTGRPDETAIL WHERE GRPCODE = 'G1' AND CTID = 'A03'"), 1);
}

TEST_F(GroupsTest, JoiningAGroupDirectly) {
  ASSERT_TRUE(SaveGroup(*data_, true, "G1", "a").ok);
  ASSERT_TRUE(SaveGroup(*data_, true, "G2", "b").ok);
  ASSERT_TRUE(SaveGroupKey(*data_, true, 0, "G1", "K1", "").ok);
  ASSERT_TRUE(SaveGroupKey(*data_, true, 0, "G2", "K1", "").ok);
  // True means a state row was added.
  EXPECT_TRUE(JoinGroup(*data_, "G1", "A01", "20261205", true));
  auto row = data_->QueryOne("SELECT * FROM CTGRPDETAIL WHERE GRPCODE = 'G1' AND CTID = 'A01'");
  ASSERT_TRUE(row);
  // The payment type comes from the group's key set K1.
  EXPECT_EQ(row->Text("PAYTYPE"), "10001");
  EXPECT_EQ(row->Text("KEYDATE"), "20261205");
  EXPECT_TRUE(row->Bool("OldCustFg"));
  EXPECT_FALSE(row->Bool("VerifyFg"));
  // A second join leaves the state row alone.
  data_->Execute("UPDATE CTGRPDETAIL SET VerifyFg = 1 WHERE GRPCODE = 'G1'");
  // The second join adds nothing and returns false.
  EXPECT_FALSE(JoinGroup(*data_, "G1", "A01", "20261211", false));
  // The membership row is not duplicated.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM CTGRP WHERE CTID = 'A01'"), 1);
  // The sum of 2 shows that OldCustFg stayed 1 and VerifyFg stayed 1, despite the false flag
  // passed to JoinGroup.
  EXPECT_EQ(Count("SELECT OldCustFg + VerifyFg FROM CTGRPDETAIL WHERE GRPCODE = 'G1'"), 2);
  // The verification of the same payment type carries over to the other group.
  EXPECT_TRUE(JoinGroup(*data_, "G2", "A01", "20261211", false));
  // G2 shares K1's payment type, so the new state row starts verified.
  EXPECT_EQ(Count("SELECT VerifyFg FROM CTGRPDETAIL WHERE GRPCODE = 'G2' AND CTID = 'A01'"), 1);
}

TEST_F(GroupsTest, TheBanksAnswerOnTheMember) {
  ASSERT_TRUE(SaveGroup(*data_, true, "G1", "a").ok);
  ASSERT_TRUE(SaveGroupKey(*data_, true, 0, "G1", "K1", "").ok);
  ASSERT_TRUE(JoinGroup(*data_, "G1", "A01", "20261201", false));
  // Marks the request as copied, so the answer can be seen clearing CopyEDFg.
  data_->Execute("UPDATE CTGRPDETAIL SET CopyEDFg = 1 WHERE GRPCODE = 'G1'");
  // Captures the seven state fields as text, so each expectation compares the whole row at once.
  const auto state = [this] {
    auto r = data_->QueryOne("SELECT * FROM CTGRPDETAIL WHERE GRPCODE = 'G1' AND CTID = 'A01'");
    return std::vector<std::string>{r->Text("VerifyFg"), r->Text("CopyEDFg"), r->Text("OldCustFg"),
                                    r->Text("RECODE"),   r->Text("REMSG"),    r->Text("REDATE"),
                                    r->Text("REPNO")};
  };
  // The answer's payment type matches the row's, so OldCustFg is set along with VerifyFg. The
  // result false means the member was not verified before.
  EXPECT_EQ(RecordVerification(*data_, "G1", "A01",
                               {true, "00", "核印成功", "20261210", "1151210001", "10001"}),
            std::optional<bool>(false));
  EXPECT_EQ(state(),
            (std::vector<std::string>{"1", "0", "1", "00", "核印成功", "20261210", "1151210001"}));
  // A refusal for another payment type: the member is no longer verified, but its old-customer
  // flag belongs to its own payment type and stays.
  EXPECT_EQ(RecordVerification(*data_, "G1", "A01",
                               {false, "01", "印鑑不符", "20261211", "1151211001", "10002"}),
            std::optional<bool>(true));
  // The refusal clears VerifyFg, but OldCustFg stays 1 because payment type 10002 is not the
  // row's.
  EXPECT_EQ(state(),
            (std::vector<std::string>{"0", "0", "1", "01", "印鑑不符", "20261211", "1151211001"}));
  // No state row in that group: nothing to answer.
  EXPECT_EQ(RecordVerification(*data_, "G1", "A02", {true, "00", "", "", "", "10001"}),
            std::nullopt);
  // No state row is created for a member that has none.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM CTGRPDETAIL WHERE CTID = 'A02'"), 0);
}

TEST_F(GroupsTest, CustomerFilterUsesGregorianDates) {
  // A01 gets class 'A' and a key date one day before the others'.
  data_->Execute("UPDATE CTBASE SET CTGRP = 'A', CTKEYDATE = '20261130' WHERE CTID = 'A01'");
  // Runs a filter over CTBASE the way AddAll applies it, and returns the ids in order.
  auto ids = [&](const Filter& f) {
    std::vector<std::string> out;
    for (const db::Row& r :
         data_->Query("SELECT CTID FROM CTBASE" +
                          (f.condition.empty() ? "" : " WHERE " + f.condition) + " ORDER BY CTID",
                      f.params)) {
      out.push_back(r.Text("CTID"));
    }
    return out;
  };
  // With "全部" and open dates, there is no condition and all three customers pass.
  EXPECT_EQ(ids(CustomerFilter("全部", false, "", "")).size(), 3u);
  // The ROC end date 1151130 is year 115 + 1911 = 2026, so it compares as 20261130 and only A01's
  // key date is that early.
  EXPECT_EQ(ids(CustomerFilter("全部", false, "", "1151130")), std::vector<std::string>{"A01"});
  // Class A holds only A01, whose date precedes the start of 20261201, so nothing passes.
  EXPECT_EQ(ids(CustomerFilter("A", false, "1151201", "")), std::vector<std::string>{});
  // The December range keeps A02 and A03.
  EXPECT_EQ(ids(CustomerFilter("全部", false, "1151201", "1151231")).size(), 2u);
}

}  // namespace
}  // namespace duvo::authorization
