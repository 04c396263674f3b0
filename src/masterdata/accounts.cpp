/*
 * Checks, writes, reads and deletes rows of ACCOUNT on the data connection, and looks up home-bank
 * branches in BANKID on the public connection. NormalizedAccount pads home-bank numbers, and
 * CheckAccountOnLeave and HomeBranchOf look up that padded form. SaveAccount runs the window's
 * checks in order and returns the first refusal. Otherwise it inserts a row in add mode or updates
 * the row with that number.
 */
#include "masterdata/accounts.h"

#include "core/app_state.h"
#include "core/checks.h"
#include "core/statements.h"
#include "shared/strings.h"

namespace duvo::masterdata {

bool IsOutsourcedAccount(const std::string& number, const std::string& name) {
  return Trim(number) == kOutsourcedPayment || Trim(name) == kOutsourcedPayment;
}

std::string NormalizedAccount(bool home_bank, const std::string& number) {
  std::string n = Trim(number);
  // Only a non-empty home-bank number shorter than 11 is padded: "12345" becomes "00000012345";
  // anything else comes back trimmed only.
  if (home_bank && !n.empty() && n.size() < 11) n.insert(0, 11 - n.size(), '0');
  return n;
}

std::optional<std::pair<std::string, std::string>> HomeBranchOf(db::Connection& pub,
                                                                const std::string& number) {
  const std::string n = NormalizedAccount(true, number);
  // After padding, a non-empty number has at least 11 characters, so only a blank number stops
  // here.
  if (n.size() < 3) return std::nullopt;
  // Matches the padded number's first three digits against the start of BKBRANCH under the home
  // bank's code; when several branches match, the lowest BKBRANCH wins.
  std::unique_ptr<db::Row> row = pub.QueryOne(
      "SELECT BKBRANCH, BKNAME FROM BANKID WHERE BKID = ? AND substr(BKBRANCH, 1, 3) = ? "
      "ORDER BY BKBRANCH",
      {std::string(HomeBankCode()), n.substr(0, 3)});
  if (!row) return std::nullopt;
  return std::make_pair(Trim(row->Text("BKBRANCH")), Trim(row->Text("BKNAME")));
}

Refusal<AccountField> CheckAccountOnLeave(db::Connection& data, bool add_mode, bool home_bank,
                                          const std::string& number) {
  using R = Refusal<AccountField>;
  if (!add_mode || number.empty()) return R::None();
  if (number.find(' ') != std::string::npos) {
    return R::Of("銀行帳號含空白!", AccountField::kNumber, BoxKind::kWarning);
  }
  const std::string n = NormalizedAccount(home_bank, number);
  // For a home-bank account this looks up the padded form, which matches the stored row because
  // SaveAccount stores home-bank numbers only at exactly 11 digits.
  if (data.Scalar("SELECT COUNT(*) FROM ACCOUNT WHERE AMACNO = ?", {n}).AsInt() > 0) {
    return R::Of("帳號資料重覆!!\n", AccountField::kNumber, BoxKind::kInfo);
  }
  return R::None();
}

namespace {

AccountSave Refuse(std::string text, AccountField field) {
  return AccountSave::Of(std::move(text), field, BoxKind::kWarning);
}

}  // namespace

AccountSave SaveAccount(db::Connection& pub, db::Connection& data, const AccountForm& form) {
  const std::string number = Trim(form.AMACNO);
  const std::string home = HomeBankCode();
  // Checks 1 and 2 only note their message: an empty name replaces it (check 4).
  std::string pending;
  AccountField pending_field = AccountField::kNone;
  if (number.empty()) {
    pending = "帳號欄位不得空白!!\n";
    pending_field = AccountField::kNumber;
  } else if (form.home_bank && number.size() != 11) {
    pending = "帳號長度不足11碼";
    pending_field = AccountField::kNumber;
  } else if (form.home_bank && !IsHomeBranchAccount(pub, number)) {
    return Refuse("分行碼錯誤", AccountField::kNumber);
  } else if (form.home_bank && !IsValidAccountNo(number)) {
    return Refuse("帳號檢核錯誤", AccountField::kNumber);
  } else if (!form.home_bank && Trim(form.bank) == home) {
    return Refuse("他行帳號總行代碼不可為" + home + "!!", AccountField::kBank);
  }
  if (Trim(form.AMNAME).empty()) {
    pending = "帳戶名稱欄位不得空白!!\n";
    pending_field = AccountField::kName;
  }
  if (!pending.empty()) return Refuse(pending, pending_field);
  const std::string bank = form.home_bank ? home : Trim(form.bank);
  const std::string branch = Trim(form.branch);
  // The bank code comes first, then the branch: 812 and 0001 give 8120001. If either part is
  // blank, AMBKIN is stored empty.
  const std::string bkin = !bank.empty() && !branch.empty() ? bank + branch : std::string();
  if (form.add_mode) {
    // Checked again because a save need not follow leaving the number field.
    if (data.Scalar("SELECT COUNT(*) FROM ACCOUNT WHERE AMACNO = ?", {number}).AsInt() > 0) {
      return Refuse("帳號資料重覆!!\n", AccountField::kNumber);
    }
    data.Execute("INSERT INTO ACCOUNT (AMACNO, AMNAME, AMSELF, AMBKIN) VALUES (?, ?, ?, ?)",
                 {number, Trim(form.AMNAME), form.home_bank, bkin});
  } else {
    // The number is the key and stays unchanged; only the name, the home-bank flag and AMBKIN are
    // rewritten.
    data.Execute("UPDATE ACCOUNT SET AMNAME = ?, AMSELF = ?, AMBKIN = ? WHERE AMACNO = ?",
                 {Trim(form.AMNAME), form.home_bank, bkin, number});
  }
  return AccountSave::None();
}

}  // namespace duvo::masterdata

namespace duvo::masterdata {

std::optional<AccountRecord> LoadAccount(db::Connection& data, const std::string& number) {
  std::unique_ptr<db::Row> row = data.QueryOne("SELECT * FROM ACCOUNT WHERE AMACNO = ?", {number});
  if (!row) return std::nullopt;
  // AMNAME and AMBKIN are trimmed; the number comes back as stored.
  return AccountRecord{row->Text("AMACNO"), Trim(row->Text("AMNAME")), row->Bool("AMSELF"),
                       Trim(row->Text("AMBKIN"))};
}

void DeleteAccount(db::Connection& data, const std::string& number) {
  data.Execute("DELETE FROM ACCOUNT WHERE AMACNO = ?", {number});
}

}  // namespace duvo::masterdata
