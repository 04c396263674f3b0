// Logging in: the user table, the password rules, the lock-out and expiry policy, the service
// logins, the company a user works in and the password change. The desktop login window and the
// CLI both run these steps; windows only show the outcome.
#ifndef DUVO_ACCESS_LOGIN_H_
#define DUVO_ACCESS_LOGIN_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/db/connection.h"
#include "core/refusal.h"
#include "core/session.h"
#include "core/settings_store.h"
#include "shared/config_file.h"

namespace duvo {


// The password rules (table URPassword); the defaults are those of a new installation.
struct PasswordRules {
  int PWLENGTH = 4;
  bool PWDAYCHK = true;
  int PWDAY = 90;
  bool PWERRORCHK = true;
  int PWERROR = 5;
  bool PWEQUAL = false;
  bool PWUPPLOW = false;
};

PasswordRules ReadPasswordRules(db::Connection& pub);
// The number fields of the rule window a refusal can point at.
enum class PasswordRuleField { kNone, kLength, kDays, kErrors };
// Checks the rules as the rule window does: a "訊息視窗" box on the number out of its range.
[[nodiscard]] Refusal<PasswordRuleField> CheckPasswordRules(const PasswordRules& rules);
void WritePasswordRules(db::Connection& pub, const PasswordRules& rules);

LoginSettings ReadLoginSettings(const ConfigFile& config);

ServiceKind ServiceLoginOf(const LoginSettings& settings, std::string_view user_id);

// The stored form of user passwords of older releases: kept only to accept such a value once
// and replace it by a hash.
std::string ScramblePassword(std::string_view text);
std::string UnscramblePassword(std::string_view text);

// True when the typed password fits the stored value: a hash, an old scrambled value, or an empty
// value (which accepts any password and forces a change).
bool StoredPasswordMatches(std::string_view stored, std::string_view typed);

enum class LoginField { kNone, kUserId, kPassword };

struct [[nodiscard]] LoginCheck {
  // Why the login is refused: in a "警告視窗" box, or, when status_line is set, in the window's
  // status line. The window then puts the focus on the field it names (the password when it
  // names none) and empties that field when clear_field is set.
  Refusal<LoginField> refusal;
  bool status_line = false;
  bool clear_field = false;
  ServiceKind service = ServiceKind::kNone;
  // "前次登入: XXX/XX/XX HH:MM:SS" or "第一次登入" once the user is known.
  std::string last_login;
  // The password must be changed first: 1 must be set (default, empty or too short), 0 expired;
  // the notice then says so (kChangePasswordNotice).
  std::optional<int> change_mode;
  std::string notice;
  std::string user_id;
  bool is_admin = false;
  std::string last_company;  // UCOID
  bool accepted() const { return !refusal.refused(); }
};

inline constexpr char kChangePasswordNotice[] = "請重新設定登入密碼!";

// Steps of the login button up to the password policy: ID and password checks, service logins,
// lock-out, password check (failure counting) and the change the policy asks for. An old
// scrambled password that matches is replaced by a hash on the way.
LoginCheck CheckLogin(db::Connection& pub, const LoginSettings& settings, std::string_view user_id,
                      std::string_view password, const Clock& clock);

struct CompanyChoice {
  std::string COID;
  std::string CONAME;  // empty when the right names a company that no longer exists
};
// Companies a user may choose: his URight rows in URCOID order, or every company for a service
// login.
std::vector<CompanyChoice> CompaniesOf(db::Connection& pub, std::string_view user_id,
                                       bool service);

// Makes a company current: checks its database file exists (for ordinary users), opens it,
// rebuilds the customer lists and takes the company's name and codes. False with the message for
// a "警告視窗" box.
bool SelectCompany(Session& session, const CompanyChoice& company, bool service, const Clock& clock,
                   std::string* message);

// The last steps of a successful ordinary login: the user row (UCOID, UALOGINDT, UALOGINFG), the
// remembered user ID, the administrator flag and the holiday list.
void CompleteLogin(Session& session, std::string_view user_id, bool is_admin, const Clock& clock,
                   SettingsStore& user_settings);
// Marks the user as logged out (when the program ends).
void RecordLogout(db::Connection& pub, std::string_view user_id);

// The password change in its three modes (0 expired at login, 1 must be set, 2 from the menu).
struct PasswordChange {
  int mode = 2;
  std::string old_password;  // ignored in mode 1
  std::string new_password;
  std::string confirmation;
};
enum class PasswordField { kNone, kOld, kNew, kConfirmation };
struct [[nodiscard]] PasswordChangeResult {
  Refusal<PasswordField> refusal;  // a "警告視窗" box; none when the password was set
  std::string notice;              // once set: "密碼設定已完成!!", in the same kind of box
  bool user_deleted = false;       // refused because the user is gone: the window closes
  bool ok() const { return !refusal.refused(); }
};
PasswordChangeResult ChangePassword(db::Connection& pub, const PasswordRules& rules,
                                    const LoginSettings& settings, std::string_view user_id,
                                    const PasswordChange& change, const Clock& clock);

}  // namespace duvo

#endif  // DUVO_ACCESS_LOGIN_H_
