/*
 * Reads and writes users and their per-company rights in the public database, and fills the WKUser
 * scratch table in the work database for the list and the printed report. SaveUser is the core: it
 * runs its checks in the window's order, then in one immediate transaction grants rights through
 * GrantRights, inserts or updates the UserInfo row and deletes the URight rows of companies no
 * longer selected. StoredRights, UserExists and UserDeleteRefusal are used both inside those
 * writes and directly by the windows and tests. User ids are trimmed and upper-cased before the
 * checks compare them.
 */
#include "access/users.h"

#include <algorithm>
#include <set>

#include "core/big5_text.h"
#include "core/password_hash.h"
#include "core/statements.h"
#include "shared/strings.h"

namespace duvo {

// Works in two passes: first all users in UID order, then one join query per user to build WKCOID,
// so a user with no rights gets an empty string. For companies 01 and 02 named 公司01 and 公司02, that
// gives "公司01 ; 公司02". The scratch table is emptied and refilled inside one transaction on the
// work connection.
std::vector<UserSummary> RebuildUserList(db::Connection& pub, db::Connection& work) {
  std::vector<UserSummary> users;
  pub.QueryEach("SELECT UID, UNAME FROM UserInfo ORDER BY UID", {}, [&users](const db::Row& row) {
    users.push_back({Trim(row.Text("UID")), Trim(row.Text("UNAME")), {}});
    return true;
  });
  for (UserSummary& user : users) {
    std::string names;
    pub.QueryEach(
        "SELECT CONAME FROM Company INNER JOIN URight ON Company.COID = URight.URCOID "
        "WHERE URUID = ? ORDER BY Company.COID",
        {user.WKID}, [&names](const db::Row& row) {
          // The separator goes only between names, never before the first.
          if (!names.empty()) names += " ; ";
          names += Trim(row.Text("CONAME"));
          return true;
        });
    user.WKCOID = names;
  }
  db::Transaction tx(work);
  EmptyWorkTable(work, "WKUser");
  for (const UserSummary& user : users) {
    work.Execute("INSERT INTO WKUser (WKID, WKNAME, WKCOID) VALUES (?, ?, ?)",
                 {user.WKID, user.WKNAME, user.WKCOID});
  }
  tx.Commit();
  return users;
}

// Returns nullopt when there is no URight row, which callers read as the user not having that
// company; otherwise it returns the three flags as stored.
std::optional<UserRights> StoredRights(db::Connection& pub, std::string_view user_id,
                                       std::string_view company_id) {
  std::unique_ptr<db::Row> row = pub.QueryOne(
      "SELECT URSYSNEW, URPFNEW, URPFAPROVE FROM URight WHERE URUID = ? AND URCOID = ?",
      {std::string(user_id), std::string(company_id)});
  if (!row) return std::nullopt;
  return UserRights{row->Bool("URSYSNEW"), row->Bool("URPFNEW"), row->Bool("URPFAPROVE")};
}

// companies lists, in URCOID order, only the URight rows whose Company row still exists, because
// of the inner join. The user row gives UID, UNAME and UADMFG; companies comes from the second
// query.
std::optional<UserRecord> LoadUser(db::Connection& pub, std::string_view user_id) {
  std::unique_ptr<db::Row> row =
      pub.QueryOne("SELECT * FROM UserInfo WHERE UID = ?", {std::string(user_id)});
  if (!row) return std::nullopt;
  UserRecord user{Trim(row->Text("UID")), Trim(row->Text("UNAME")), row->Bool("UADMFG"), {}};
  pub.QueryEach(
      "SELECT URCOID FROM URight INNER JOIN Company ON Company.COID = URight.URCOID "
      "WHERE URUID = ? ORDER BY URCOID",
      {user.UID}, [&user](const db::Row& r) {
        user.companies.push_back(Trim(r.Text("URCOID")));
        return true;
      });
  return user;
}

bool UserExists(db::Connection& pub, std::string_view user_id) {
  return pub.Scalar("SELECT COUNT(*) FROM UserInfo WHERE UID = ?", {std::string(user_id)}).AsInt() >
         0;
}

std::vector<std::string> UserIds(db::Connection& pub) {
  std::vector<std::string> ids;
  pub.QueryEach("SELECT UID FROM UserInfo ORDER BY UID", {}, [&ids](const db::Row& row) {
    ids.push_back(Trim(row.Text("UID")));
    return true;
  });
  return ids;
}

// Checks for the row and inserts it if missing, then always updates the three flags and zeroes the
// five older right columns, so a grant fully replaces what the row held. The check, the insert and
// the update run in one immediate transaction.
void GrantRights(db::Connection& pub, std::string_view user_id, std::string_view company_id,
                 const UserRights& rights) {
  const std::string uid(user_id), coid(company_id);
  db::Transaction tx(pub, db::TxMode::kImmediate);
  if (!StoredRights(pub, uid, coid)) {
    pub.Execute("INSERT INTO URight (URUID, URCOID) VALUES (?, ?)", {uid, coid});
  }
  pub.Execute(
      "UPDATE URight SET URSYSNEW = ?, URPFNEW = ?, URPFAPROVE = ?, URSYSMOD = 0, "
      "URSYSQRY = 0, URSYSACC = 0, URPFMOD = 0, URPFQRY = 0 WHERE URUID = ? AND URCOID = ?",
      {rights.URSYSNEW, rights.URPFNEW, rights.URPFAPROVE, uid, coid});
  tx.Commit();
}

// Refuses only in add mode, for a non-empty id other than the prompt text that a user already has.
// " clerk1 " is trimmed and upper-cased to CLERK1 before the lookup.
Refusal<UserField> CheckUserIdOnLeave(db::Connection& pub, bool add_mode, std::string_view typed) {
  const std::string id = ToUpperAscii(Trim(typed));
  if (!add_mode || id.empty() || id == kUserIdPrompt || !UserExists(pub, id)) {
    return Refusal<UserField>::None();
  }
  return Refusal<UserField>::Of("使用者代碼重複!!", UserField::kId, BoxKind::kWarning);
}

UserSaveResult SaveUser(db::Connection& pub, const LoginSettings& settings, const UserForm& form) {
  UserSaveResult r;
  // Stores the refusal and returns r, so each rule below ends the save before anything is written.
  auto refuse = [&r](std::string message, UserField field) {
    r.refusal = Refusal<UserField>::Of(std::move(message), field, BoxKind::kWarning);
    return r;
  };
  const std::string uid = ToUpperAscii(Trim(form.uid));
  if (uid.empty() || uid == kUserIdPrompt) return refuse("使用者代碼不得空白!!", UserField::kId);
  // Each service id is compared only when one is configured.
  if ((!settings.branch_service_id.empty() && uid == settings.branch_service_id) ||
      (!settings.office_service_id.empty() && uid == settings.office_service_id)) {
    return refuse("銀行使用者代碼，不得使用!!", UserField::kId);
  }
  if (HasDoubleByte(uid)) return refuse("使用者代碼只能輸入英數字!!", UserField::kId);
  if (Trim(form.name).empty()) return refuse("使用者名稱不得空白!!", UserField::kName);
  // Add mode always uses the default password from the settings and ignores form.password. Edit
  // mode checks a password only when one was typed: a typed "" is refused as blank, and the
  // default password is refused as the system default.
  const bool password_given = form.add_mode || form.password_typed;
  const std::string password = form.add_mode ? settings.default_password : form.password;
  if (password_given && (password.empty() || password == kUserIdPrompt)) {
    return refuse("使用者密碼不得空白!!", UserField::kPassword);
  }
  if (!form.add_mode && form.password_typed && password == settings.default_password) {
    return refuse("系統預設密碼，不得使用!!", UserField::kPassword);
  }
  if (form.selected_companies.empty()) return refuse("必須選定公司!!", UserField::kCompanies);

  // Works on a sorted copy, so rights are written in COID order and companies.back() becomes UCOID
  // for a new user; for {"02", "01"}, that is 02.
  std::vector<std::string> companies = form.selected_companies;
  std::sort(companies.begin(), companies.end());
  db::Transaction tx(pub, db::TxMode::kImmediate);
  for (const std::string& coid : companies) {
    // A company the user already has, with rights never shown, is skipped. A new company with
    // nothing entered gets UserRights{}, which is all three true.
    std::optional<UserRights> stored = StoredRights(pub, uid, coid);
    auto entered = form.rights_entered.find(coid);
    if (stored && entered == form.rights_entered.end()) continue;  // never shown: unchanged
    GrantRights(pub, uid, coid,
                entered != form.rights_entered.end() ? entered->second : UserRights{});
  }
  // In add mode, the user row is inserted only if the id is still free. The password is stored
  // hashed, and the login columns start empty or zero.
  if (form.add_mode) {
    if (!UserExists(pub, uid)) {
      pub.Execute(
          "INSERT INTO UserInfo (UID, UNAME, UPASSWORD, UPASSWORD1, UDATE, UADMFG, UCOID, "
          "UALOGINDT, UALOGINFG, UALOGERROR) VALUES (?, ?, ?, '', '', ?, ?, '', 0, 0)",
          {uid, Trim(form.name), HashPassword(password), form.admin, companies.back()});
    }
  } else {
    pub.Execute("UPDATE UserInfo SET UNAME = ?, UADMFG = ? WHERE UID = ?",
                {Trim(form.name), form.admin, uid});
    // The typed password is written first and the reset second, so with both, the default password
    // is what remains. The reset also sets UALOGERROR to 0, which the tests show lets a locked
    // user log in again.
    if (form.password_typed) {
      pub.Execute("UPDATE UserInfo SET UPASSWORD = ? WHERE UID = ?", {HashPassword(password), uid});
    }
    if (form.reset) {
      pub.Execute("UPDATE UserInfo SET UPASSWORD = ?, UALOGERROR = 0 WHERE UID = ?",
                  {HashPassword(settings.default_password), uid});
      r.notice = "使用者重設密碼為 " + settings.default_password + " !!";
    }
  }
  // keep holds trimmed ids, but the DELETE uses the URCOID value as stored so that its WHERE
  // clause matches that row exactly.
  std::set<std::string> keep(companies.begin(), companies.end());
  for (const db::Row& row : pub.Query("SELECT URCOID FROM URight WHERE URUID = ?", {uid})) {
    const std::string coid = row.Text("URCOID");
    if (!keep.count(Trim(coid))) {
      pub.Execute("DELETE FROM URight WHERE URUID = ? AND URCOID = ?", {uid, coid});
    }
  }
  tx.Commit();
  return r;
}

// Compares trimmed, upper-cased ids, so " clerk1" matches CLERK1. It uses kNone because there is
// no field to focus.
Refusal<UserField> UserDeleteRefusal(std::string_view user_id, std::string_view current_user) {
  if (ToUpperAscii(Trim(user_id)) == ToUpperAscii(Trim(current_user))) {
    return Refusal<UserField>::Of("此使用者正使用中, 不可刪除!!", UserField::kNone,
                                  BoxKind::kWarning);
  }
  return Refusal<UserField>::None();
}

// Applies the same refusal the window checks first, then deletes the user row and all his URight
// rows in one transaction. On success it returns the empty refusal.
Refusal<UserField> DeleteUser(db::Connection& pub, std::string_view user_id,
                              std::string_view current_user) {
  Refusal<UserField> refused = UserDeleteRefusal(user_id, current_user);
  if (refused) return refused;
  db::Transaction tx(pub, db::TxMode::kImmediate);
  pub.Execute("DELETE FROM UserInfo WHERE UID = ?", {std::string(user_id)});
  pub.Execute("DELETE FROM URight WHERE URUID = ?", {std::string(user_id)});
  tx.Commit();
  return refused;
}

}  // namespace duvo

namespace duvo {

// Lists every company in COID order, with the id and name trimmed.
std::vector<CompanyChoice> AllCompanies(db::Connection& pub) {
  std::vector<CompanyChoice> companies;
  pub.QueryEach("SELECT COID, CONAME FROM Company ORDER BY COID", {},
                [&companies](const db::Row& row) {
                  companies.push_back({Trim(row.Text("COID")), Trim(row.Text("CONAME"))});
                  return true;
                });
  return companies;
}

// Returns RunStatement's result directly, so a failed update shows up only as false.
bool RememberCompany(db::Connection& pub, std::string_view user_id, std::string_view company_id) {
  return RunStatement(pub, "UPDATE UserInfo SET UCOID = ? WHERE UID = ?",
                      {std::string(company_id), std::string(user_id)});
}

// Rebuilds WKUser as a side effect and prints one row per user with his company names. The summary
// is the row count, e.g. 3 for three users.
report::ReportDocument UserListReport(db::Connection& pub, db::Connection& work,
                                      const std::string& company_name,
                                      const std::string& today_roc) {
  report::ReportDocument doc;
  doc.company_name = company_name;
  doc.print_date_roc = today_roc;
  doc.title = "使用者資料清冊";
  doc.columns = {{"代碼", "", 30}, {"名稱", "", 45, 30}, {"使用公司", "", 100, 60}};
  for (const UserSummary& user : RebuildUserList(pub, work)) {
    doc.rows.push_back({user.WKID, user.WKNAME, user.WKCOID});
  }
  doc.summary = {{"筆數合計：", std::to_string(doc.rows.size())}};
  doc.signatures = false;
  return doc;
}

}  // namespace duvo
