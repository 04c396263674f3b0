// The reads the key-set, group and group-key windows step and pick with.
#include <gtest/gtest.h>

#include "authorization/code_tables.h"
#include "authorization/groups.h"
#include "core/db/migrations.h"
#include "support/temp_dir.h"

namespace duvo::authorization {
namespace {

using duvo::testing::TempDir;

// Seeds four key sets and four groups. G1, G2 and G4 have keys, and G2 also has a state row that
// counts as a customer.
class NavigationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const db::MigrationContext context{"20261211"};
    // The Public database holds the payment-type and payment-code pick lists.
    pub_ = db::OpenDatabase(db::DbKind::kPublic, dir_ / "Public.db", "", context, true);
    data_ = db::OpenDatabase(db::DbKind::kData, dir_ / "Data01.db", "", context, true);
    work_ = db::OpenDatabase(db::DbKind::kWork, dir_ / "Work.db", "", context, true);
    for (const char* set : {"K1", "K2", "K3", "K4"}) {
      data_->Execute("INSERT INTO KEYSET (SETID, SETNAME, PAYTYPE) VALUES (?, ?, '10001')",
                     {set, std::string("組") + set});
    }
    for (const char* group : {"G1", "G2", "G3", "G4"}) {
      data_->Execute("INSERT INTO GRPDefine (GRPCODE, GRPNAME) VALUES (?, ?)", {group, group});
    }
    // G1, G2 and G4 have keys (G2 uses K2); only G2 has a customer.
    data_->Execute("INSERT INTO GRPKEYSET (GRPCODE, SETID, REMARK) VALUES ('G4', 'K1', ' 月底 ')");
    data_->Execute("INSERT INTO GRPKEYSET (GRPCODE, SETID) VALUES ('G2', 'K2')");
    data_->Execute("INSERT INTO GRPKEYSET (GRPCODE, SETID) VALUES ('G1', 'K3')");
    // Only a state row, with no CTGRP membership, is added for G2. That is enough for StepGroupKey
    // to pass over G2.
    data_->Execute("INSERT INTO CTGRPDETAIL (GRPCODE, CTID) VALUES ('G2', 'A01')");
  }
  // PKIND values are assigned by the database, so the tests look them up instead of hard-coding
  // them.
  std::int64_t KeyOfSet(const std::string& setid) {
    return data_->Scalar("SELECT PKIND FROM KEYSET WHERE SETID = ?", {setid}).AsInt();
  }
  std::int64_t KeyOfGroup(const std::string& group) {
    return data_->Scalar("SELECT PKIND FROM GRPKEYSET WHERE GRPCODE = ?", {group}).AsInt();
  }
  TempDir dir_;
  std::unique_ptr<db::Connection> pub_, data_, work_;
};

TEST_F(NavigationTest, KeySetStepsPassOverSetsAGroupKeyUses) {
  // K1, K2 and K3 are used by group keys: from K4 backwards there is nothing to edit.
  EXPECT_EQ(StepKeySet(*data_, "K4", -1), std::nullopt);
  // K0 does not exist, yet stepping forward from it still finds K4. The position is a comparison
  // of set ids.
  EXPECT_EQ(StepKeySet(*data_, "K0", 1), KeyOfSet("K4"));
  EXPECT_EQ(StepKeySet(*data_, "K4", 1), std::nullopt);
  // After a delete the next set is shown, else the one before; nothing when none is left.
  EXPECT_EQ(KeySetAfterDelete(*data_, "K2"), KeyOfSet("K3"));
  // KeySetAfterDelete does not pass over sets used by a group key: K3, which G1 uses, is returned
  // for both K2 and K4.
  EXPECT_EQ(KeySetAfterDelete(*data_, "K4"), KeyOfSet("K3"));
  // With no set left there is nothing to show.
  data_->Execute("DELETE FROM KEYSET");
  EXPECT_EQ(KeySetAfterDelete(*data_, "K4"), std::nullopt);
  EXPECT_FALSE(AnyKeySet(*data_));
}

TEST_F(NavigationTest, KeySetLoadsTrimmedAndPickListsComeFromTheirDatabase) {
  // The trailing space on ACTIN tests the trimming checked below.
  data_->Execute("UPDATE KEYSET SET ACTIN = '00110000010 ', TRNTYPE = '520' WHERE SETID = 'K4'");
  const std::optional<KeySetForm> k4 = LoadKeySet(*data_, KeyOfSet("K4"));
  ASSERT_TRUE(k4);
  EXPECT_FALSE(k4->add_mode);
  EXPECT_EQ(k4->SETID, "K4");
  EXPECT_EQ(k4->SETNAME, "組K4");
  EXPECT_EQ(k4->ACTIN, "00110000010");
  EXPECT_EQ(k4->TRNTYPE, "520");
  // An unknown PKIND gives no form.
  EXPECT_FALSE(LoadKeySet(*data_, 9999));

  // The TYPEINDEX values sort 10002 before 10001.
  pub_->Execute("INSERT INTO ACMPAYTYPE (TYPE, TYPEHINT, TYPEINDEX) VALUES ('10002', 'b', 1)");
  pub_->Execute("INSERT INTO ACMPAYTYPE (TYPE, TYPEHINT, TYPEINDEX) VALUES ('10001', 'a', 2)");
  // Account choices come from the Data database, with the account name as the hint.
  data_->Execute("INSERT INTO ACCOUNT (AMACNO, AMNAME) VALUES ('00210000018', '帳戶')");
  const std::vector<CodeEntry> types = KeySetChoices(*pub_, *data_, "PAYTYPE");
  ASSERT_EQ(types.size(), 2u);  // in the clerk's order, not by code
  EXPECT_EQ(types[0].code, "10002");
  EXPECT_EQ(types[1].hint, "a");
  const std::vector<CodeEntry> accounts = KeySetChoices(*pub_, *data_, "ACTIN");
  ASSERT_EQ(accounts.size(), 1u);
  EXPECT_EQ(accounts[0].hint, "帳戶");
  // A field without a pick list gives an empty list.
  EXPECT_TRUE(KeySetChoices(*pub_, *data_, "SETNAME").empty());
}

TEST_F(NavigationTest, CodeWorkTableIsReplacedByTheKindsCodes) {
  // A stale row that the fill must remove.
  work_->Execute("INSERT INTO WkAcmSet (WKCODE, WKCODEHINT) VALUES ('old', 'x')");
  pub_->Execute("INSERT INTO ACMPAYCODE (CODE, CODEHINT) VALUES ('0002', '清潔費')");
  pub_->Execute("INSERT INTO ACMPAYCODE (CODE, CODEHINT) VALUES ('0001', '管理費')");
  // Kind 1 fills the table from ACMPAYCODE.
  FillCodeWorkTable(*pub_, *work_, 1);
  std::vector<std::string> codes;
  work_->QueryEach("SELECT WKCODE FROM WkAcmSet ORDER BY WKCODE", {}, [&](const db::Row& r) {
    codes.push_back(r.Text("WKCODE"));
    return true;
  });
  // Only the two payment codes remain; the stale row is gone.
  EXPECT_EQ(codes, (std::vector<std::string>{"0001", "0002"}));
}

TEST_F(NavigationTest, GroupsStepInCodeOrder) {
  EXPECT_EQ(StepGroup(*data_, "G2", 1), "G3");
  EXPECT_EQ(StepGroup(*data_, "G2", -1), "G1");
  // There is nothing before the first code.
  EXPECT_EQ(StepGroup(*data_, "G1", -1), std::nullopt);
  // After a delete: the next code, else the first.
  EXPECT_EQ(GroupAfterDelete(*data_, "G2"), "G3");
  // A code past the last one wraps to the first group.
  EXPECT_EQ(GroupAfterDelete(*data_, "G9"), "G1");
  data_->Execute("DELETE FROM GRPDefine");
  EXPECT_EQ(GroupAfterDelete(*data_, "G1"), std::nullopt);
}

TEST_F(NavigationTest, GroupKeysStepOverGroupsWithCustomers) {
  EXPECT_EQ(StepGroupKey(*data_, "G1", 1), KeyOfGroup("G4"));  // G2 has a customer
  // Stepping backwards also passes over G2.
  EXPECT_EQ(StepGroupKey(*data_, "G4", -1), KeyOfGroup("G1"));
  EXPECT_EQ(FirstGroupKey(*data_), KeyOfGroup("G1"));
  // GroupKeyCodes lists G2 even though it has a customer.
  EXPECT_EQ(GroupKeyCodes(*data_), (std::vector<std::string>{"G1", "G2", "G4"}));
  const std::optional<GroupKeyRecord> g4 = LoadGroupKey(*data_, KeyOfGroup("G4"));
  ASSERT_TRUE(g4);
  EXPECT_EQ(g4->SETID, "K1");
  // The loaded remark is trimmed.
  EXPECT_EQ(g4->REMARK, "月底");
  EXPECT_FALSE(LoadGroupKey(*data_, 9999));
  ASSERT_TRUE(KeySetBySetId(*data_, "K2"));
  EXPECT_EQ(KeySetBySetId(*data_, "K2")->PAYTYPE, "10001");
  EXPECT_FALSE(KeySetBySetId(*data_, "K9"));
  EXPECT_EQ(KeySetSummaries(*data_).size(), 4u);
  // Clearing every key leaves no first key and nothing to step to.
  data_->Execute("DELETE FROM GRPKEYSET");
  EXPECT_FALSE(AnyGroupKey(*data_));
  EXPECT_EQ(FirstGroupKey(*data_), std::nullopt);
}

TEST_F(NavigationTest, CustomerClassesAreDistinctAndNeverBlank) {
  for (const auto& [id, cls] :
       {std::pair{"A1", "B"}, std::pair{"A2", "A"}, std::pair{"A3", "B"}, std::pair{"A4", ""}}) {
    data_->Execute("INSERT INTO CTBASE (CTID, CTGRP) VALUES (?, ?)", {id, cls});
  }
  // The blank class is dropped and the duplicate B appears once, in sorted order.
  EXPECT_EQ(CustomerClasses(*data_), (std::vector<std::string>{"A", "B"}));
}

}  // namespace
}  // namespace duvo::authorization
