/*
 * Checks a login against UserInfo and the rules in URPassword, then opens the chosen company and
 * records the session. CheckLogin tries a configured service account first, then counts the
 * attempt, compares the password against a stored hash or scrambled value, clears the count,
 * replaces a scrambled value with a hash and decides whether a change is due. SelectCompany puts
 * the chosen company into the session state, and CompleteLogin writes that company back to
 * UserInfo. ChangePassword applies the same rules to a new password.
 */
#include "access/login.h"

#include <algorithm>
#include <cstdint>

#include "build_config.h"
#include "core/big5_text.h"
#include "core/db/migrations.h"
#include "core/password_hash.h"
#include "setup/startup.h"
#include "core/statements.h"
#include "shared/strings.h"

namespace duvo {
namespace {

// An empty or unparsable stamp means a first login; otherwise the date part becomes an ROC date
// run through kRocMask, and the text from the first space on is appended unchanged.
std::string FormatLastLogin(const std::string& stamp) {
  std::optional<LocalDateTime> t = ParseDateTimeText(stamp);
  if (!t) return "第一次登入";
  std::string roc = DateToStrC(Date{t->year, t->month, t->day}, kDateRocYYYMMDD);
  return "前次登入: " + Str2Format(roc, kRocMask) + stamp.substr(stamp.find(' '));
}

// Reads the AD yyyymmdd date in UDATE; an unreadable date counts as zero days, so it never makes a
// change due when PWDAY is at least 1.
long DaysSince(const std::string& from_ad, const Date& to) {
  std::optional<Date> from = StrToDateC(from_ad, kDateAdYYYYMMDD);
  return from ? DaysBetween(*from, to) : 0;
}

bool HasDigit(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}
bool HasUpper(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}
bool HasLower(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// Counts a login attempt before its password is checked, in the write transaction that reads the
// count: however many logins run at once, each free attempt goes to one of them, and no check
// starts once the limit is reached. A locked-out user's count is left as it is. A success clears
// the count afterwards.
bool TakeAttempt(db::Connection& pub, const std::string& id, int allowed) {
  // Example with PWERROR 3: a count of 2 becomes 3 and this attempt is checked; the next attempt
  // reads 3, which is not below 3, so it is refused without a check.
  db::Transaction tx(pub, db::TxMode::kImmediate);
  const std::int64_t failures =
      pub.Scalar("SELECT UALOGERROR FROM UserInfo WHERE UID = ?", {id}).AsInt();
  if (failures >= allowed) return false;
  pub.Execute("UPDATE UserInfo SET UALOGERROR = ? WHERE UID = ?",
              {static_cast<long long>(failures + 1), id});
  tx.Commit();
  return true;
}

}  // namespace

// Default PasswordRules when URPassword has no row; otherwise the fields of its first row.
PasswordRules ReadPasswordRules(db::Connection& pub) {
  PasswordRules rules;
  std::unique_ptr<db::Row> row = pub.QueryOne("SELECT * FROM URPassword");
  if (!row) return rules;
  rules.PWLENGTH = static_cast<int>(row->Int("PWLENGTH"));
  rules.PWDAYCHK = row->Bool("PWDAYCHK");
  rules.PWDAY = static_cast<int>(row->Int("PWDAY"));
  rules.PWERRORCHK = row->Bool("PWERRORCHK");
  rules.PWERROR = static_cast<int>(row->Int("PWERROR"));
  rules.PWEQUAL = row->Bool("PWEQUAL");
  rules.PWUPPLOW = row->Bool("PWUPPLOW");
  return rules;
}

// Length must be 1 to 12, days 1 to 180 and errors 1 to 10, the last two only when their check is
// on; the first failing range names its field.
Refusal<PasswordRuleField> CheckPasswordRules(const PasswordRules& r) {
  using F = PasswordRuleField;
  using Check = Refusal<PasswordRuleField>;
  if (r.PWLENGTH < 1 || r.PWLENGTH > 12) return Check::Of("密碼長度設定錯誤!!", F::kLength);
  if (r.PWDAYCHK && (r.PWDAY < 1 || r.PWDAY > 180)) {
    return Check::Of("變更天數設定錯誤!!", F::kDays);
  }
  if (r.PWERRORCHK && (r.PWERROR < 1 || r.PWERROR > 10)) {
    return Check::Of("錯誤次數設定錯誤!!", F::kErrors);
  }
  return Check::None();
}

void WritePasswordRules(db::Connection& pub, const PasswordRules& r) {
  db::Transaction tx(pub, db::TxMode::kImmediate);
  // Delete then insert in one transaction, so the table holds exactly the one row
  // ReadPasswordRules reads.
  pub.Execute("DELETE FROM URPassword");
  pub.Execute(
      "INSERT INTO URPassword (PWLENGTH, PWDAYCHK, PWDAY, PWERRORCHK, PWERROR, PWEQUAL, PWUPPLOW) "
      "VALUES (?, ?, ?, ?, ?, ?, ?)",
      {r.PWLENGTH, r.PWDAYCHK, r.PWDAY, r.PWERRORCHK, r.PWERROR, r.PWEQUAL, r.PWUPPLOW});
  tx.Commit();
}

LoginSettings ReadLoginSettings(const ConfigFile& config) {
  LoginSettings s;
  auto value = [&config](const char* key) { return config.Read(key).value; };
  if (std::string v = value("DEFAULTPWD"); !v.empty()) s.default_password = v;
  // Upper-cased because CheckLogin upper-cases the typed ID, so the comparison in ServiceLoginOf
  // can be exact.
  s.branch_service_id = ToUpperAscii(value("BRANCHSERVICEID"));
  s.branch_service_hash = value("BRANCHSERVICEPWD");
  s.office_service_id = ToUpperAscii(value("OFFICESERVICEID"));
  s.office_service_hash = value("OFFICESERVICEPWD");
  return s;
}

// An account counts only when both its ID and its hash are set; branch is checked first, so when
// both IDs are equal the branch account wins.
ServiceKind ServiceLoginOf(const LoginSettings& s, std::string_view user_id) {
  if (!s.branch_service_id.empty() && !s.branch_service_hash.empty() &&
      user_id == s.branch_service_id) {
    return ServiceKind::kBranch;
  }
  if (!s.office_service_id.empty() && !s.office_service_hash.empty() &&
      user_id == s.office_service_id) {
    return ServiceKind::kOffice;
  }
  return ServiceKind::kNone;
}

// XORs each byte with the low byte of a running key that advances on the scrambled byte, so
// UnscramblePassword can regenerate the same key stream from the stored bytes.
std::string ScramblePassword(std::string_view text) {
  std::uint32_t key = build::kScrambleKey;
  std::string out;
  for (unsigned char b : text) {
    auto o = static_cast<unsigned char>(b ^ (key & 0xFFu));
    out.push_back(static_cast<char>(o));
    key = key * (((key + o) >> 8) * build::kScrambleMul + build::kScrambleAdd);
  }
  // Zero bytes become '!'; a result equal to the input (or to the input plus a zero byte) comes
  // back empty, which the scrambled comparison in StoredPasswordMatches skips.
  std::replace(out.begin(), out.end(), '\0', '!');
  if (out == text || out == std::string(text) + '\0') return {};
  return out;
}

std::string UnscramblePassword(std::string_view text) {
  std::uint32_t key = build::kScrambleKey;
  std::string out;
  for (unsigned char b : text) {
    out.push_back(static_cast<char>(b ^ (key & 0xFFu)));
    key = key * (((key + b) >> 8) * build::kScrambleMul + build::kScrambleAdd);
  }
  return out;
}

// An empty stored password accepts anything and CheckLogin then asks for a change; a hash is
// verified; any other value is matched by scrambling the typed text or unscrambling the stored
// one.
bool StoredPasswordMatches(std::string_view stored, std::string_view typed) {
  if (stored.empty()) return true;
  if (IsPasswordHash(stored)) return VerifyPassword(stored, typed);
  const std::string scrambled = ScramblePassword(typed);
  return (!scrambled.empty() && scrambled == stored) || UnscramblePassword(stored) == typed;
}

LoginCheck CheckLogin(db::Connection& pub, const LoginSettings& settings, std::string_view raw_id,
                      std::string_view password, const Clock& clock) {
  LoginCheck check;
  // A refusal in a box, or in the status line.
  auto boxed = [&check](std::string message, LoginField field) {
    check.refusal = Refusal<LoginField>::Of(std::move(message), field, BoxKind::kWarning);
    return check;
  };
  auto in_status = [&check](std::string message, LoginField field, bool clear_field) {
    check.refusal = Refusal<LoginField>::Of(std::move(message), field);
    check.status_line = true;
    check.clear_field = clear_field;
    return check;
  };
  // Trimmed and upper-cased before any comparison, so "  u1" and "U1" name the same user.
  const std::string id = ToUpperAscii(Trim(raw_id));
  if (HasDoubleByte(id)) return boxed("使用者代碼只能輸入英數字!!", LoginField::kUserId);
  if (Trim(password).empty()) return boxed("密碼不得空白!!", LoginField::kPassword);
  const ServiceKind service = ServiceLoginOf(settings, id);
  if (service != ServiceKind::kNone) {
    const std::string& hash =
        service == ServiceKind::kBranch ? settings.branch_service_hash : settings.office_service_hash;
    // A service login never reads UserInfo or touches the attempt count, and it always comes back
    // as an administrator.
    if (VerifyPassword(hash, password)) {
      check.service = service;
      check.user_id = id;
      check.is_admin = true;
      return check;
    }
    // Otherwise the ID is looked up like any other (and normally is not a user).
  }
  std::unique_ptr<db::Row> user = pub.QueryOne("SELECT * FROM UserInfo WHERE UID = ?", {id});
  // An unknown ID is refused before any attempt is counted, since there is no row to count on.
  if (!user) return in_status("代碼錯誤!請重新輸入", LoginField::kUserId, true);
  // Set before the password checks, so every later refusal also carries the last-login line.
  check.last_login = FormatLastLogin(Trim(user->Text("UALOGINDT")));
  const PasswordRules rules = ReadPasswordRules(pub);
  try {
    // Without PWERRORCHK no count is kept; a busy database refuses the login in a box rather than
    // check an attempt it could not count.
    if (rules.PWERRORCHK && !TakeAttempt(pub, id, rules.PWERROR)) {
      return in_status("密碼錯誤超過" + std::to_string(rules.PWERROR) + "次，請洽管理人員!",
                       LoginField::kNone, false);
    }
  } catch (const db::BusyError& e) {
    return boxed(e.what(), LoginField::kNone);
  }
  const std::string stored = user->Text("UPASSWORD");
  if (!StoredPasswordMatches(stored, password)) {
    // The attempt was counted before the check.
    return in_status("密碼錯誤!請重新輸入", LoginField::kPassword, true);
  }
  if (rules.PWERRORCHK) {
    try {
      pub.Execute("UPDATE UserInfo SET UALOGERROR = 0 WHERE UID = ?", {id});
    } catch (const db::BusyError& e) {
      // The right password, but the count could not be cleared: the clerk tries again rather
      // than walk in with an attempt still counted against him.
      return boxed(e.what(), LoginField::kNone);
    }
  }
  // An old scrambled value is replaced by a hash now that the password is known.
  if (!stored.empty() && !IsPasswordHash(stored)) {
    RunStatement(pub, "UPDATE UserInfo SET UPASSWORD = ? WHERE UID = ?",
                 {HashPassword(password), id});
  }
  check.user_id = id;
  check.is_admin = user->Bool("UADMFG");
  check.last_company = Trim(user->Text("UCOID"));
  const std::string udate = Trim(user->Text("UDATE"));
  // Mode 1 is the one ChangePassword treats as not asking for the old password. Example: PWLENGTH
  // 8 and a matching 5-character password give mode 1; mode 0 applies only when none of these
  // holds and the password is at least PWDAY days old.
  if (stored.empty() || StoredPasswordMatches(stored, settings.default_password) ||
      static_cast<int>(CharCount(password)) < rules.PWLENGTH) {
    check.change_mode = 1;
  } else if (rules.PWDAYCHK && !udate.empty() &&
             DaysSince(udate, clock.Today()) >= rules.PWDAY) {
    check.change_mode = 0;
  }
  if (check.change_mode) check.notice = kChangePasswordNotice;
  return check;
}

std::vector<CompanyChoice> CompaniesOf(db::Connection& pub, std::string_view user_id,
                                       bool service) {
  std::vector<CompanyChoice> list;
  auto add = [&list](const db::Row& row) {
    list.push_back({Trim(row.Text("COID")), Trim(row.Text("CONAME"))});
    return true;
  };
  // Service logins see every company; others see only the companies URight grants them, and the
  // LEFT JOIN keeps a granted company listed even when its Company row is gone.
  if (service) {
    pub.QueryEach("SELECT COID, CONAME FROM Company ORDER BY COID", {}, add);
  } else {
    pub.QueryEach(
        "SELECT URight.URCOID AS COID, Company.CONAME AS CONAME FROM URight LEFT JOIN Company "
        "ON Company.COID = URight.URCOID WHERE URight.URUID = ? ORDER BY URight.URCOID",
        {std::string(user_id)}, add);
  }
  return list;
}

bool SelectCompany(Session& session, const CompanyChoice& company, bool service, const Clock& clock,
                   std::string* message) {
  AppState& state = session.state;
  // A server that cannot be asked is left for the opening below to report.
  bool exists = true;
  try {
    exists = db::DatabaseExists(state.AppDir / ("Data" + company.COID + ".db"));
  } catch (const db::Error&) {
  }
  // Service logins go on to open even a company whose data file is missing.
  if (!service && !exists) {
    *message = company.CONAME + " 資料不存在!!";
    return false;
  }
  const std::string previous = state.CompanyID;
  // Set before opening and put back on failure, so a failed switch leaves the previous company
  // selected.
  state.CompanyID = company.COID;
  if (!OpenCompanyDatabase(session, clock, message)) {
    state.CompanyID = previous;
    return false;
  }
  // The customer lookup lists are rebuilt from the newly opened data connection, replacing those
  // of the previous company.
  CustomerLists lists = BuildCustomerLists(*session.connectionData);
  state.CustomerByID = std::move(lists.by_id);
  state.CustomerByName = std::move(lists.by_name);
  std::unique_ptr<db::Row> row =
      session.connectionPublic->QueryOne("SELECT * FROM Company WHERE COID = ?", {company.COID});
  // With no Company row the chosen name is kept and both codes are left empty.
  state.CompanyName = row ? Trim(row->Text("CONAME")) : company.CONAME;
  state.CompanyCode = row ? Trim(row->Text("COCPNO")) : std::string();
  state.CompanyCode2 = row ? Trim(row->Text("COCPNO2")) : std::string();
  return true;
}

void CompleteLogin(Session& session, std::string_view user_id, bool is_admin, const Clock& clock,
                   SettingsStore& user_settings) {
  AppState& state = session.state;
  state.UserID = std::string(user_id);
  state.IsAdmin = is_admin;
  // Stores state.CompanyID as the user's last company, so the chosen company must already be in
  // state; UALOGINFG stays 1 until RecordLogout clears it.
  RunStatement(*session.connectionPublic,
               "UPDATE UserInfo SET UCOID = ?, UALOGINDT = ?, UALOGINFG = 1 WHERE UID = ?",
               {state.CompanyID, DateTimeText(clock.Now()), state.UserID});
  user_settings.Write(kSettingUserId, state.UserID);
  state.HolidayList = HolidayList(LoadHolidayList(*session.connectionPublic));
}

void RecordLogout(db::Connection& pub, std::string_view user_id) {
  RunStatement(pub, "UPDATE UserInfo SET UALOGINFG = 0 WHERE UID = ?", {std::string(user_id)});
}

PasswordChangeResult ChangePassword(db::Connection& pub, const PasswordRules& rules,
                                    const LoginSettings& settings, std::string_view user_id,
                                    const PasswordChange& change, const Clock& clock) {
  PasswordChangeResult r;
  auto refuse = [&r](std::string message, PasswordField field) {
    r.refusal = Refusal<PasswordField>::Of(std::move(message), field, BoxKind::kWarning);
    return r;
  };
  // Mode 1 hides the old password, so its check is skipped; the checks run in order and the first
  // refusal is returned.
  const bool old_shown = change.mode != 1;
  if (old_shown && change.old_password.empty()) return refuse("密碼不得空白!!", PasswordField::kOld);
  if (change.new_password.empty()) return refuse("密碼不得空白!!", PasswordField::kNew);
  if (change.confirmation.empty()) return refuse("密碼不得空白!!", PasswordField::kConfirmation);
  std::unique_ptr<db::Row> user =
      pub.QueryOne("SELECT * FROM UserInfo WHERE UID = ?", {std::string(user_id)});
  if (!user) {
    r.user_deleted = true;
    return refuse("使用者已被刪除!!", PasswordField::kNone);
  }
  const std::string stored = user->Text("UPASSWORD");
  if (old_shown && !StoredPasswordMatches(stored, change.old_password)) {
    return refuse("原密碼錯誤!!", PasswordField::kOld);
  }
  // Compared untrimmed, while the length and character checks below use the trimmed text.
  if (change.new_password == settings.default_password) {
    return refuse("系統預設密碼，不得使用!!", PasswordField::kNew);
  }
  const std::string trimmed = Trim(change.new_password);
  if (trimmed.empty()) return refuse("新密碼不得空白!!", PasswordField::kNew);
  if (static_cast<int>(CharCount(trimmed)) < rules.PWLENGTH) {
    return refuse("新密碼不得少於" + std::to_string(rules.PWLENGTH) + "位數!!",
                  PasswordField::kNew);
  }
  // Applies only to passwords of three or more characters; "abc1" passes the digit check and is
  // refused for lacking an upper-case letter.
  if (rules.PWUPPLOW && CharCount(trimmed) >= 3) {
    if (!HasDigit(trimmed)) return refuse("新密碼需含有數字!!", PasswordField::kNew);
    if (!HasUpper(trimmed)) return refuse("新密碼需含有大寫英文字!!", PasswordField::kNew);
    if (!HasLower(trimmed)) return refuse("新密碼需含有小寫英文字!!", PasswordField::kNew);
  }
  if (rules.PWEQUAL) {
    // UPASSWORD1 holds the password before the current one, so PWEQUAL rejects both the current
    // and the previous password.
    const std::string previous = user->Text("UPASSWORD1");
    if ((!stored.empty() && StoredPasswordMatches(stored, change.new_password)) ||
        (!previous.empty() && StoredPasswordMatches(previous, change.new_password))) {
      return refuse("新密碼不得與前兩次密碼相同!!", PasswordField::kNew);
    }
  }
  if (change.new_password != change.confirmation) {
    return refuse("新密碼不一致!!", PasswordField::kConfirmation);
  }
  // UPASSWORD1 = UPASSWORD reads the old value in the same statement, moving the current password
  // into the previous slot; UDATE gets today's AD date, which DaysSince later reads.
  pub.Execute("UPDATE UserInfo SET UDATE = ?, UPASSWORD1 = UPASSWORD, UPASSWORD = ? WHERE UID = ?",
              {clock.TodayAD(), HashPassword(change.new_password), std::string(user_id)});
  r.notice = "密碼設定已完成!!";
  return r;
}

}  // namespace duvo
