// Users and their rights per company (tables UserInfo and URight), as the user windows keep
// them.
#ifndef DUVO_ACCESS_USERS_H_
#define DUVO_ACCESS_USERS_H_

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "access/login.h"
#include "core/clock.h"
#include "core/db/connection.h"
#include "core/refusal.h"
#include "report/report_document.h"

namespace duvo {

inline constexpr char kUserIdPrompt[] = "輸入最長10位英數字";

struct UserSummary {
  std::string WKID;
  std::string WKNAME;
  std::string WKCOID;  // names of the user's companies joined with " ; "
};
// The user list in UID order; also written to the scratch table WKUser.
std::vector<UserSummary> RebuildUserList(db::Connection& pub, db::Connection& work);

struct UserRights {
  bool URSYSNEW = true;
  bool URPFNEW = true;
  bool URPFAPROVE = true;
  friend bool operator==(const UserRights&, const UserRights&) = default;
};
// The stored rights of a user in a company, if the user has that company.
std::optional<UserRights> StoredRights(db::Connection& pub, std::string_view user_id,
                                       std::string_view company_id);

// Gives a user these rights in a company: a new URight row, or the existing one changed. The
// rights no window sets any more are cleared either way.
void GrantRights(db::Connection& pub, std::string_view user_id, std::string_view company_id,
                 const UserRights& rights);

struct UserRecord {
  std::string UID;
  std::string UNAME;
  bool UADMFG = false;
  std::vector<std::string> companies;  // COIDs of the user's URight rows that still exist
};
std::optional<UserRecord> LoadUser(db::Connection& pub, std::string_view user_id);
bool UserExists(db::Connection& pub, std::string_view user_id);
// UIDs in order, for previous / next.
std::vector<std::string> UserIds(db::Connection& pub);

// What the user window holds when F2 is pressed.
struct UserForm {
  bool add_mode = true;
  std::string uid;
  std::string name;
  // Edit mode: true when a new password was typed into the field (the stored one is never shown).
  bool password_typed = false;
  std::string password;
  bool admin = true;
  bool reset = false;
  std::vector<std::string> selected_companies;
  // Rights entered in the window per company; companies never shown keep their stored rights
  // (or, when new to the user, all three).
  std::map<std::string, UserRights> rights_entered;
};

enum class UserField { kNone, kId, kName, kPassword, kCompanies };

// What leaving the user id in add mode reports: "使用者代碼重複!!" (a warning on the id, which
// the window then empties) when a user has it.
[[nodiscard]] Refusal<UserField> CheckUserIdOnLeave(db::Connection& pub, bool add_mode,
                                                    std::string_view typed);

struct [[nodiscard]] UserSaveResult {
  Refusal<UserField> refusal;  // shown in a "警告視窗" box; none when written
  std::string notice;          // after a save with the reset ticked: the new password, for a box
  bool ok() const { return !refusal.refused(); }
};

// Checks in the window's order, then writes the rights, the user row and removes the rights of
// companies no longer selected, all in one transaction.
UserSaveResult SaveUser(db::Connection& pub, const LoginSettings& settings, const UserForm& form);

// Why the user may not be deleted: the logged-in user ("此使用者正使用中, 不可刪除!!", a
// warning). Asked before the confirmation.
[[nodiscard]] Refusal<UserField> UserDeleteRefusal(std::string_view user_id,
                                                   std::string_view current_user);
// Deletes a user and his rights unless UserDeleteRefusal refuses.
[[nodiscard]] Refusal<UserField> DeleteUser(db::Connection& pub, std::string_view user_id,
                                            std::string_view current_user);

// Every company (COID and name), as the user window offers them.
[[nodiscard]] std::vector<CompanyChoice> AllCompanies(db::Connection& pub);
// Remembers the company a user chose last (UCOID), so the next login offers it first. A failure
// is not worth stopping the login for: false then.
bool RememberCompany(db::Connection& pub, std::string_view user_id, std::string_view company_id);

// The printed user list.
[[nodiscard]] report::ReportDocument UserListReport(db::Connection& pub, db::Connection& work,
                                                    const std::string& company_name,
                                                    const std::string& today_roc);

}  // namespace duvo

#endif  // DUVO_ACCESS_USERS_H_
