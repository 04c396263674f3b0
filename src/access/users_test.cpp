/*
 * Tests the user functions directly on fresh public and work databases in a temporary directory,
 * with no window involved. SetUp migrates both databases, writes the default password rules and
 * adds companies 01 to 03, so the URight table starts empty. settings_ is a default LoginSettings,
 * and the tests expect its default password to be 582716. clock_ is fixed, so CheckLogin gives
 * repeatable results.
 */
#include "access/users.h"

#include <gtest/gtest.h>

#include "core/db/migrations.h"
#include "core/password_hash.h"
#include "support/temp_dir.h"

namespace duvo {
namespace {

using duvo::testing::TempDir;

class UsersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const db::MigrationContext context{"20261212"};
    pub_ = db::OpenDatabase(db::DbKind::kPublic, dir_ / "Public.db", "", context, true);
    work_ = db::OpenDatabase(db::DbKind::kWork, dir_ / "Work.db", "", context, true);
    WritePasswordRules(*pub_, PasswordRules{});
    for (const char* co : {"01", "02", "03"}) {
      pub_->Execute("INSERT INTO Company (COID, CONAME) VALUES (?, ?)",
                    {co, std::string("公司") + co});
    }
  }
  // Counts raw URight rows for uid, including rows whose company no longer exists, unlike
  // LoadUser.
  int RightsRows(const std::string& uid) {
    return static_cast<int>(
        pub_->Scalar("SELECT COUNT(*) FROM URight WHERE URUID = ?", {uid}).AsInt());
  }
  TempDir dir_;
  std::unique_ptr<db::Connection> pub_, work_;
  LoginSettings settings_;
  FixedClock clock_{Date{2026, 12, 12}};
};

TEST_F(UsersTest, NewUserGetsAllRightsInEachCompanyAndTheDefaultPassword) {
  UserForm form;
  form.uid = "clerk1";
  form.name = "王小明";
  form.admin = false;
  // The companies are given as 02, 01. SaveUser sorts them, so 02 is processed last and becomes
  // UCOID.
  form.selected_companies = {"02", "01"};
  UserSaveResult r = SaveUser(*pub_, settings_, form);
  ASSERT_TRUE(r.ok()) << r.refusal.message;
  EXPECT_EQ(r.notice, "");
  EXPECT_EQ(RightsRows("CLERK1"), 2);
  // No rights were entered, so each company gets UserRights{}, which is all three true.
  EXPECT_EQ(StoredRights(*pub_, "CLERK1", "01"), UserRights{});
  auto user = pub_->QueryOne("SELECT * FROM UserInfo WHERE UID = 'CLERK1'");
  EXPECT_TRUE(VerifyPassword(user->Text("UPASSWORD"), "582716"));
  EXPECT_EQ(user->Text("UCOID"), "02");  // the last company processed
  // The first login with it must set a new password.
  EXPECT_EQ(CheckLogin(*pub_, settings_, "CLERK1", "582716", clock_).change_mode, 1);
  auto list = RebuildUserList(*pub_, *work_);
  ASSERT_EQ(list.size(), 1u);
  // Names come in COID order, joined by " ; ".
  EXPECT_EQ(list[0].WKCOID, "公司01 ; 公司02");
  EXPECT_EQ(work_->Scalar("SELECT WKCOID FROM WKUser").AsText(), "公司01 ; 公司02");
}

TEST_F(UsersTest, SavingEditsRightsAndDropsUnselectedCompanies) {
  UserForm form;
  form.uid = "CLERK1";
  form.name = "王小明";
  form.selected_companies = {"01", "02"};
  ASSERT_TRUE(SaveUser(*pub_, settings_, form).ok());
  // Second save of the same user, now in edit mode: 02 drops out, 03 is new with rights entered,
  // and 01 stays with no rights entered.
  form.add_mode = false;
  form.selected_companies = {"01", "03"};
  form.rights_entered["03"] = UserRights{false, true, false};
  ASSERT_TRUE(SaveUser(*pub_, settings_, form).ok());
  EXPECT_EQ(RightsRows("CLERK1"), 2);
  EXPECT_FALSE(StoredRights(*pub_, "CLERK1", "02"));
  EXPECT_EQ(StoredRights(*pub_, "CLERK1", "03"), (UserRights{false, true, false}));
  EXPECT_EQ(StoredRights(*pub_, "CLERK1", "01"), UserRights{});  // never shown: unchanged
  EXPECT_EQ(LoadUser(*pub_, "CLERK1")->companies, (std::vector<std::string>{"01", "03"}));
}

TEST_F(UsersTest, GrantingRightsAddsOrChangesTheOneRow) {
  GrantRights(*pub_, "ADMIN", "01", UserRights{});
  EXPECT_EQ(StoredRights(*pub_, "ADMIN", "01"), UserRights{});
  // Sets two older right columns by hand so the next grant can be seen clearing them.
  pub_->Execute("UPDATE URight SET URSYSMOD = 1, URPFQRY = 1");
  GrantRights(*pub_, "ADMIN", "01", UserRights{true, false, false});
  EXPECT_EQ(RightsRows("ADMIN"), 1);
  EXPECT_EQ(StoredRights(*pub_, "ADMIN", "01"), (UserRights{true, false, false}));
  // Rights no window sets any more do not survive a grant.
  EXPECT_EQ(pub_->Scalar("SELECT URSYSMOD + URPFQRY FROM URight").AsInt(), 0);
  // A grant touches only its own company, so no row appears for 02.
  EXPECT_FALSE(StoredRights(*pub_, "ADMIN", "02"));
}

// Each case passes every earlier rule and breaks exactly one, so its message shows which rule runs
// at that point. For example, hqsvc is upper-cased to HQSVC and matches office_service_id.
TEST_F(UsersTest, RefusalsInTheirOrder) {
  settings_.office_service_id = "HQSVC";
  const struct {
    const char* uid;
    const char* name;
    bool add;
    bool typed;
    const char* password;
    std::vector<std::string> companies;
    const char* message;
    UserField focus;
  } cases[] = {
      {"", "n", true, false, "", {"01"}, "使用者代碼不得空白!!", UserField::kId},
      {"輸入最長10位英數字", "n", true, false, "", {"01"}, "使用者代碼不得空白!!", UserField::kId},
      {"hqsvc", "n", true, false, "", {"01"}, "銀行使用者代碼，不得使用!!", UserField::kId},
      {"王五", "n", true, false, "", {"01"}, "使用者代碼只能輸入英數字!!", UserField::kId},
      {"U1", " ", true, false, "", {"01"}, "使用者名稱不得空白!!", UserField::kName},
      {"U1", "n", false, true, "", {"01"}, "使用者密碼不得空白!!", UserField::kPassword},
      {"U1", "n", false, true, "582716", {"01"}, "系統預設密碼，不得使用!!", UserField::kPassword},
      {"U1", "n", true, false, "", {}, "必須選定公司!!", UserField::kCompanies},
  };
  for (const auto& c : cases) {
    UserForm form;
    form.add_mode = c.add;
    form.uid = c.uid;
    form.name = c.name;
    form.password_typed = c.typed;
    form.password = c.password;
    form.selected_companies = c.companies;
    UserSaveResult r = SaveUser(*pub_, settings_, form);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.refusal.message, c.message) << c.uid;
    EXPECT_EQ(r.refusal.field, c.focus) << c.uid;
    EXPECT_EQ(r.refusal.box, BoxKind::kWarning) << c.uid;
  }
  EXPECT_EQ(pub_->Scalar("SELECT COUNT(*) FROM URight").AsInt(), 0);  // nothing written
}

TEST_F(UsersTest, ATakenIdIsRefusedOnLeaveInAddModeOnly) {
  UserForm form;
  form.uid = "CLERK1";
  form.name = "n";
  form.selected_companies = {"01"};
  ASSERT_TRUE(SaveUser(*pub_, settings_, form).ok());
  // Spaces and lower case are removed before the lookup, so this still finds CLERK1.
  const Refusal<UserField> taken = CheckUserIdOnLeave(*pub_, true, " clerk1 ");
  EXPECT_EQ(taken.message, "使用者代碼重複!!");
  EXPECT_EQ(taken.box, BoxKind::kWarning);
  EXPECT_EQ(taken.field, UserField::kId);
  // Edit mode, an unused id and the prompt text itself all pass.
  EXPECT_FALSE(CheckUserIdOnLeave(*pub_, false, "CLERK1"));
  EXPECT_FALSE(CheckUserIdOnLeave(*pub_, true, "CLERK2"));
  EXPECT_FALSE(CheckUserIdOnLeave(*pub_, true, kUserIdPrompt));
}

TEST_F(UsersTest, ResetUnlocksAndGivesTheDefaultPassword) {
  UserForm form;
  form.uid = "CLERK1";
  form.name = "王小明";
  form.selected_companies = {"01"};
  ASSERT_TRUE(SaveUser(*pub_, settings_, form).ok());
  // Stores a password of the user's own and an error count of 9, so CheckLogin refuses even the
  // right password with the too-many-errors message.
  pub_->Execute("UPDATE UserInfo SET UPASSWORD = ?, UALOGERROR = 9 WHERE UID = 'CLERK1'",
                {HashPassword("Mine123")});
  EXPECT_NE(CheckLogin(*pub_, settings_, "CLERK1", "Mine123", clock_)
                .refusal.message.find("密碼錯誤超過"),
            std::string::npos);
  form.add_mode = false;
  form.reset = true;
  // Edit mode with reset and no typed password: the default password is written, UALOGERROR goes
  // back to 0, and the notice carries the new password.
  UserSaveResult r = SaveUser(*pub_, settings_, form);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.notice, "使用者重設密碼為 582716 !!");
  LoginCheck c = CheckLogin(*pub_, settings_, "CLERK1", "582716", clock_);
  EXPECT_TRUE(c.accepted());
  // After the reset, the login again has change mode 1, as a new user's first login does.
  EXPECT_EQ(c.change_mode, 1);
}

TEST_F(UsersTest, TheLoggedInUserCannotBeDeleted) {
  UserForm form;
  form.uid = "CLERK1";
  form.name = "n";
  form.selected_companies = {"01", "02"};
  ASSERT_TRUE(SaveUser(*pub_, settings_, form).ok());
  // Both sides are trimmed and upper-cased, so " clerk1" counts as the same user.
  EXPECT_EQ(UserDeleteRefusal("CLERK1", " clerk1").message, "此使用者正使用中, 不可刪除!!");
  EXPECT_FALSE(UserDeleteRefusal("CLERK1", "ADMIN"));
  const Refusal<UserField> refused = DeleteUser(*pub_, "CLERK1", "clerk1");
  EXPECT_EQ(refused.message, "此使用者正使用中, 不可刪除!!");
  EXPECT_EQ(refused.box, BoxKind::kWarning);
  EXPECT_TRUE(UserExists(*pub_, "CLERK1"));
  // An empty refusal tests false, so this means the delete went ahead.
  EXPECT_FALSE(DeleteUser(*pub_, "CLERK1", "ADMIN"));
  EXPECT_FALSE(UserExists(*pub_, "CLERK1"));
  EXPECT_EQ(RightsRows("CLERK1"), 0);
}

}  // namespace
}  // namespace duvo
