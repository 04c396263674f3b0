/*
 * Exercises CheckLogin, ChangePassword and the password rules against a fresh public database in a
 * temporary directory. The fixture opens that database, writes the default rules, and inserts
 * users straight into UserInfo with either a hash or a raw stored value. It then reads UALOGERROR
 * back to follow the failure count. Some tests open extra connections on threads and release them
 * together, to check that the lock-out count holds when logins overlap.
 */
#include "access/login.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/db/migrations.h"
#include "core/db/sqlite_connection.h"
#include "core/password_hash.h"
#include "setup/startup.h"
#include "support/temp_dir.h"

namespace duvo {
namespace {

using duvo::testing::TempDir;

class LoginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own Public.db under the fixture's temporary directory, so rows and rule
    // changes never leak between tests.
    pub_ = db::OpenDatabase(db::DbKind::kPublic, dir_ / "Public.db", "",
                            db::MigrationContext{"20261212"}, true);
    // Stores the new-installation rules (length 4, lock-out after 5 failures, expiry after 90
    // days) so every test starts from a known policy.
    WritePasswordRules(*pub_, PasswordRules{});
  }
  // UDATE is the day the password was last set; the default, 11 days before the fixed clock, keeps
  // the 90-day expiry from firing unless a test passes an older date.
  void AddUser(const std::string& id, const std::string& stored, const std::string& udate = "20261201",
               bool admin = false) {
    pub_->Execute(
        "INSERT INTO UserInfo (UID, UNAME, UPASSWORD, UPASSWORD1, UDATE, UADMFG, UCOID, UALOGINDT, "
        "UALOGINFG, UALOGERROR) VALUES (?, 'n', ?, '', ?, ?, '01', '', 0, 0)",
        {id, stored, udate, admin});
  }
  LoginCheck Login(const std::string& id, const std::string& password) {
    return CheckLogin(*pub_, settings_, id, password, clock_);
  }
  // Reads the stored failure counter directly, to see what CheckLogin wrote rather than what it
  // reported.
  std::int64_t Failures(const std::string& id) {
    return pub_->Scalar("SELECT UALOGERROR FROM UserInfo WHERE UID = ?", {id}).AsInt();
  }
  TempDir dir_;
  std::unique_ptr<db::Connection> pub_;
  LoginSettings settings_;
  // A fixed date makes day counts and the UDATE written by a password change deterministic.
  FixedClock clock_{Date{2026, 12, 12}};
};

TEST_F(LoginTest, RefusalsComeInOrder) {
  AddUser("CLERK", HashPassword("Secret1"));
  // Where each refusal is shown and which field the clerk goes on in (emptied or not).
  const struct {
    const char* id;
    const char* password;
    const char* message;
    bool status_line;
    LoginField field;
    bool clear_field;
  } cases[] = {
      {"王五", "", "使用者代碼只能輸入英數字!!", false, LoginField::kUserId, false},
      {"CLERK", "  ", "密碼不得空白!!", false, LoginField::kPassword, false},
      {"NOBODY", "x", "代碼錯誤!請重新輸入", true, LoginField::kUserId, true},
      // IDs are upper-cased; passwords are case-sensitive.
      {"clerk", "secret1", "密碼錯誤!請重新輸入", true, LoginField::kPassword, true},
  };
  // Declared outside the loop so that afterwards it holds the last case, lower-case "clerk" with a
  // wrong password, which is the only case that reaches a known user's row.
  LoginCheck c;
  for (const auto& r : cases) {
    c = Login(r.id, r.password);
    EXPECT_FALSE(c.accepted()) << r.message;
    EXPECT_EQ(c.refusal.message, r.message);
    EXPECT_EQ(c.status_line, r.status_line) << r.message;
    if (!r.status_line) {
      EXPECT_EQ(c.refusal.box, BoxKind::kWarning) << r.message;
    }
    EXPECT_EQ(c.refusal.field, r.field) << r.message;
    EXPECT_EQ(c.clear_field, r.clear_field) << r.message;
  }
  // Filled from the last case: the ID was upper-cased to CLERK and found, and that user has no
  // earlier login.
  EXPECT_EQ(c.last_login, "第一次登入");
  // Only the final case counts as a failure: the first two are refused before the lookup, and
  // NOBODY has no row to count on.
  EXPECT_EQ(Failures("CLERK"), 1);
  c = Login("clerk", "Secret1");
  EXPECT_TRUE(c.accepted());
  EXPECT_FALSE(c.change_mode);
  // A successful login resets the counter to zero.
  EXPECT_EQ(Failures("CLERK"), 0);
}

TEST_F(LoginTest, ShowsTheLastLoginInTheRocCalendar) {
  AddUser("CLERK", HashPassword("Secret1"));
  pub_->Execute("UPDATE UserInfo SET UALOGINDT = ? WHERE UID = 'CLERK'",
                {DateTimeText(LocalDateTime{2026, 12, 1, 8, 5, 9, 0})});
  // 2026 is shown as year 115 (2026 - 1911), with zero-padded month, day and time.
  EXPECT_EQ(Login("CLERK", "Secret1").last_login, "前次登入: 115/12/01 08:05:09");
}

TEST_F(LoginTest, LocksOutAfterTheSetNumberOfFailures) {
  PasswordRules rules;
  rules.PWERROR = 3;
  WritePasswordRules(*pub_, rules);
  AddUser("CLERK", HashPassword("Secret1"));
  // Three wrong passwords bring UALOGERROR to PWERROR, 3; from here the lock-out refuses before
  // any password check.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(Login("CLERK", "wrong").accepted());
  LoginCheck c = Login("CLERK", "Secret1");
  EXPECT_FALSE(c.accepted());
  EXPECT_EQ(c.refusal.message, "密碼錯誤超過3次，請洽管理人員!");
  EXPECT_TRUE(c.status_line);
  EXPECT_EQ(c.refusal.field, LoginField::kNone);
  EXPECT_FALSE(Login("CLERK", "wrong").accepted());
  EXPECT_EQ(Failures("CLERK"), 3);  // not increased further while locked
  rules.PWERRORCHK = false;
  WritePasswordRules(*pub_, rules);
  // Clearing PWERRORCHK lifts the lock even though the stored count is still 3.
  EXPECT_TRUE(Login("CLERK", "Secret1").accepted());
}

// Logins from several PCs at once, each on its own connection, released together.
struct ParallelOutcome {
  // The refusal message tells the two failure kinds apart; any other message lands in `other` and
  // fails the test.
  int checked_wrong = 0;  // got a real password check, which failed
  int locked = 0;         // refused by the lock-out without a check
  int accepted = 0;
  int other = 0;
};

// Starts one thread per password, all logging in as CLERK, and sorts the results by their message.
ParallelOutcome LoginAtOnce(const std::filesystem::path& public_db, const LoginSettings& settings,
                            const Clock& clock, const std::vector<std::string>& passwords) {
  const int n = static_cast<int>(passwords.size());
  std::vector<LoginCheck> results(passwords.size());
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < n; ++i) {
    threads.emplace_back([&, i] {
      // Each thread opens its own SQLite connection, as a separate PC would, so the count is kept
      // only through the shared database file.
      auto pub = db::OpenSqlite(public_db, db::SqliteOptions{});
      ++ready;
      while (ready.load() < n) std::this_thread::yield();
      // Each thread writes only its own slot, and the slots are read only after every join, so the
      // vector needs no lock.
      results[static_cast<std::size_t>(i)] =
          CheckLogin(*pub, settings, "CLERK", passwords[static_cast<std::size_t>(i)], clock);
    });
  }
  for (std::thread& t : threads) t.join();
  ParallelOutcome outcome;
  for (const LoginCheck& c : results) {
    if (c.accepted()) {
      ++outcome.accepted;
    } else if (c.refusal.message == "密碼錯誤!請重新輸入") {
      ++outcome.checked_wrong;
    } else if (c.refusal.message == "密碼錯誤超過5次，請洽管理人員!") {
      ++outcome.locked;
    } else {
      ++outcome.other;
      ADD_FAILURE() << c.refusal.message;
    }
  }
  return outcome;
}

TEST_F(LoginTest, ParallelWrongPasswordsGetNoMoreChecksThanAllowed) {
  AddUser("CLERK", HashPassword("Secret1"));
  const ParallelOutcome o =
      LoginAtOnce(dir_ / "Public.db", settings_, clock_, std::vector<std::string>(20, "wrong"));
  // Exactly PWERROR (5) attempts get a real check; the other 15 see the lock-out, so overlapping
  // logins cannot exceed the allowed number of tries.
  EXPECT_EQ(o.checked_wrong, 5);
  EXPECT_EQ(o.locked, 15);
  EXPECT_EQ(Failures("CLERK"), 5);
  EXPECT_FALSE(Login("CLERK", "Secret1").accepted());
}

TEST_F(LoginTest, TheRightPasswordAmongParallelWrongOnesNeverGetsInAfterTheLockOut) {
  AddUser("CLERK", HashPassword("Secret1"));
  std::vector<std::string> passwords(19, "wrong");
  // Puts the right password at index 9 of 20 attempts, so its thread races with wrong ones on both
  // sides.
  passwords.insert(passwords.begin() + 9, "Secret1");
  // Three rounds sample different thread interleavings; each round starts from the same state.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // One failure short of the limit of 5, so exactly one attempt is still free when the threads
    // start.
    pub_->Execute("UPDATE UserInfo SET UALOGERROR = 4 WHERE UID = 'CLERK'");
    const ParallelOutcome o = LoginAtOnce(dir_ / "Public.db", settings_, clock_, passwords);
    EXPECT_EQ(o.checked_wrong + o.locked + o.accepted, 20);
    if (o.accepted == 0) {
      // A wrong password took the last free attempt; everyone after it was locked out.
      EXPECT_EQ(o.checked_wrong, 1);
      EXPECT_EQ(Failures("CLERK"), 5);
    } else {
      // The right password took the last free attempt and cleared the count; only attempts
      // after that got a check, and at most as many as allowed.
      EXPECT_EQ(o.accepted, 1);
      EXPECT_LE(o.checked_wrong, 5);
      // The right password cleared the count to zero, so each later wrong check added one; the
      // stored count therefore equals the number of wrong checks.
      EXPECT_EQ(Failures("CLERK"), o.checked_wrong);
    }
  }
}

TEST_F(LoginTest, PolicyAsksForAChange) {
  // An empty stored password accepts anything ("anything" below) but forces mode 1.
  AddUser("EMPTY", "");
  AddUser("DEFAULT", HashPassword("582716"));
  AddUser("SHORT", HashPassword("abc"));
  // 2026-09-01 to 2026-12-12 is 30 + 31 + 30 + 11 = 102 days, past the 90-day limit.
  AddUser("OLD", HashPassword("Secret1"), "20260901");
  AddUser("YESTERDAY", HashPassword("Secret1"), "20261211");
  // Mode 1 is a login that succeeds but must be followed by the change, so accepted() is still
  // true.
  LoginCheck c = Login("EMPTY", "anything");
  EXPECT_TRUE(c.accepted());
  EXPECT_EQ(c.change_mode, 1);
  EXPECT_EQ(c.notice, "請重新設定登入密碼!");
  EXPECT_EQ(Login("DEFAULT", "582716").change_mode, 1);
  EXPECT_EQ(Login("SHORT", "abc").change_mode, 1);  // shorter than PWLENGTH 4
  EXPECT_EQ(Login("OLD", "Secret1").change_mode, 0);  // 102 days >= 90
  EXPECT_FALSE(Login("YESTERDAY", "Secret1").change_mode);
  PasswordRules rules;
  rules.PWDAY = 1;
  WritePasswordRules(*pub_, rules);
  EXPECT_EQ(Login("YESTERDAY", "Secret1").change_mode, 0);  // one day elapsed >= 1
}

TEST_F(LoginTest, OldScrambledPasswordIsAcceptedOnceAndReplacedByAHash) {
  const std::string scrambled = ScramblePassword("Legacy9");
  ASSERT_FALSE(scrambled.empty());
  EXPECT_EQ(UnscramblePassword(scrambled), "Legacy9");
  AddUser("OLDUSER", scrambled);
  // The old scrambled form is matched case-sensitively, like a hash.
  EXPECT_FALSE(Login("OLDUSER", "legacy9").accepted());
  EXPECT_TRUE(Login("OLDUSER", "Legacy9").accepted());
  const std::string stored =
      pub_->Scalar("SELECT UPASSWORD FROM UserInfo WHERE UID = 'OLDUSER'").AsText();
  EXPECT_TRUE(IsPasswordHash(stored));
  // After the rehash, the same password still gets in against the new hash.
  EXPECT_TRUE(Login("OLDUSER", "Legacy9").accepted());
}

TEST_F(LoginTest, ServiceLoginsAreSettingsAndOffUntilConfigured) {
  // With no service ID in the settings, BRSVC is treated as an unknown user.
  EXPECT_EQ(Login("BRSVC", "abcde").refusal.message, "代碼錯誤!請重新輸入");
  settings_.branch_service_id = "BRSVC";
  settings_.branch_service_hash = HashPassword("abcde");
  LoginCheck c = Login("brsvc", "abcde");
  EXPECT_TRUE(c.accepted());
  EXPECT_EQ(c.service, ServiceKind::kBranch);
  EXPECT_TRUE(c.is_admin);
  EXPECT_FALSE(c.change_mode);
  // A service login is checked against the settings only and never adds a UserInfo row.
  EXPECT_EQ(pub_->Scalar("SELECT COUNT(*) FROM UserInfo").AsInt(), 0);
  EXPECT_FALSE(Login("BRSVC", "wrong").accepted());
}

TEST_F(LoginTest, PasswordChangeRefusalsAndSave) {
  AddUser("CLERK", HashPassword("Secret1"));
  PasswordRules rules;
  rules.PWUPPLOW = true;
  rules.PWEQUAL = true;
  // Captures rules by reference, so the PWLENGTH change near the end applies to later calls.
  auto change = [&](int mode, std::string old_pw, std::string new_pw, std::string confirm) {
    return ChangePassword(*pub_, rules, settings_, "CLERK",
                          PasswordChange{mode, std::move(old_pw), std::move(new_pw),
                                         std::move(confirm)},
                          clock_);
  };
  const struct {
    int mode;
    const char* old_pw;
    const char* new_pw;
    const char* confirm;
    const char* message;
    PasswordField focus;
  } cases[] = {
      {2, "", "Abc123", "Abc123", "密碼不得空白!!", PasswordField::kOld},
      {2, "Secret1", "", "x", "密碼不得空白!!", PasswordField::kNew},
      {2, "Secret1", "Abc123", "", "密碼不得空白!!", PasswordField::kConfirmation},
      {2, "secret1", "Abc123", "Abc123", "原密碼錯誤!!", PasswordField::kOld},
      {2, "Secret1", "582716", "582716", "系統預設密碼，不得使用!!", PasswordField::kNew},
      {2, "Secret1", "   ", "   ", "新密碼不得空白!!", PasswordField::kNew},
      {2, "Secret1", "Ab1", "Ab1", "新密碼不得少於4位數!!", PasswordField::kNew},
      {2, "Secret1", "Abcdef", "Abcdef", "新密碼需含有數字!!", PasswordField::kNew},
      {2, "Secret1", "abc123", "abc123", "新密碼需含有大寫英文字!!", PasswordField::kNew},
      {2, "Secret1", "ABC123", "ABC123", "新密碼需含有小寫英文字!!", PasswordField::kNew},
      {2, "Secret1", "Secret1", "Secret1", "新密碼不得與前兩次密碼相同!!", PasswordField::kNew},
      {2, "Secret1", "Abc123", "Abc124", "新密碼不一致!!", PasswordField::kConfirmation},
      {1, "", "Abc123", "Abc123", "密碼設定已完成!!", PasswordField::kNone},  // mode 1: no old
  };
  // The cases run in order on the same user; every refusal leaves Secret1 stored, and only the
  // last, mode 1, saves Abc123.
  for (const auto& c : cases) {
    PasswordChangeResult r = change(c.mode, c.old_pw, c.new_pw, c.confirm);
    // Compares the notice on success and the refusal message otherwise, so one column covers both
    // outcomes.
    EXPECT_EQ(r.ok() ? r.notice : r.refusal.message, c.message) << c.new_pw;
    EXPECT_EQ(r.refusal.field, c.focus) << c.new_pw;
    if (!r.ok()) {
      EXPECT_EQ(r.refusal.box, BoxKind::kWarning) << c.new_pw;
    }
  }
  auto row = pub_->QueryOne("SELECT * FROM UserInfo WHERE UID = 'CLERK'");
  EXPECT_TRUE(VerifyPassword(row->Text("UPASSWORD"), "Abc123"));
  // The password being replaced moves to UPASSWORD1 as the one before it.
  EXPECT_TRUE(VerifyPassword(row->Text("UPASSWORD1"), "Secret1"));
  EXPECT_EQ(row->Text("UDATE"), "20261212");
  // Both of the last two passwords are refused; a third one is fine.
  EXPECT_EQ(change(2, "Abc123", "Secret1", "Secret1").refusal.message,
            "新密碼不得與前兩次密碼相同!!");
  EXPECT_EQ(change(2, "Abc123", "Abc123", "Abc123").refusal.message,
            "新密碼不得與前兩次密碼相同!!");
  // This save shifts the history to Xyz789a and Abc123, so Secret1 is no longer among the last
  // two.
  EXPECT_TRUE(change(2, "Abc123", "Xyz789a", "Xyz789a").ok());
  // Passwords of one or two characters skip the character tests (and meet the length rule).
  rules.PWLENGTH = 2;
  // The old password here is Xyz789a, stored by the previous change.
  EXPECT_TRUE(change(2, "Xyz789a", "ab", "ab").ok());
  const PasswordChangeResult gone =
      ChangePassword(*pub_, rules, settings_, "GONE", PasswordChange{2, "a", "b", "b"}, clock_);
  EXPECT_TRUE(gone.user_deleted);
  EXPECT_EQ(gone.refusal.message, "使用者已被刪除!!");
}

TEST(PasswordRulesTest, RangesOfTheRuleWindow) {
  using F = PasswordRuleField;
  PasswordRules r;
  // The new-installation defaults pass, so a Refusal converts to false when nothing is refused.
  EXPECT_FALSE(CheckPasswordRules(r));
  // 13 is out of range, while the default 4 is in range.
  r.PWLENGTH = 13;
  Refusal<F> refused = CheckPasswordRules(r);
  EXPECT_EQ(refused.message, "密碼長度設定錯誤!!");
  EXPECT_EQ(refused.field, F::kLength);
  // Rule-window refusals use the information box, unlike the warning boxes of login and password
  // change.
  EXPECT_EQ(refused.box, BoxKind::kInfo);
  r = PasswordRules{};
  r.PWDAY = 181;
  refused = CheckPasswordRules(r);
  EXPECT_EQ(refused.message, "變更天數設定錯誤!!");
  EXPECT_EQ(refused.field, F::kDays);
  r.PWDAYCHK = false;  // not checked while its box is clear
  EXPECT_FALSE(CheckPasswordRules(r));
  // PWERRORCHK is still true, so the count of failures is range-checked; 0 is refused.
  r.PWERROR = 0;
  refused = CheckPasswordRules(r);
  EXPECT_EQ(refused.message, "錯誤次數設定錯誤!!");
  EXPECT_EQ(refused.field, F::kErrors);
}

}  // namespace
}  // namespace duvo
