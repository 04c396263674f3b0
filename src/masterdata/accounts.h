// The company's own bank accounts (table ACCOUNT): the checks of the account window.
#ifndef DUVO_MASTERDATA_ACCOUNTS_H_
#define DUVO_MASTERDATA_ACCOUNTS_H_

#include <optional>
#include <string>

#include "core/db/connection.h"
#include "core/refusal.h"

namespace duvo::masterdata {

inline constexpr char kOutsourcedPayment[] = "Bk Pay";

struct AccountForm {
  bool add_mode = true;
  bool home_bank = true;  // 本行帳號
  std::string AMACNO;
  std::string AMNAME;
  std::string bank;    // three digits
  std::string branch;  // four digits
};

enum class AccountField { kNone, kNumber, kName, kBank };

// Shown in a "警告視窗" box; no refusal when the account was written.
using AccountSave = Refusal<AccountField>;

// The account number as stored: a home-bank number filled on the left with "0" to 11 digits.
std::string NormalizedAccount(bool home_bank, const std::string& number);
// What leaving the account field in add mode reports: "銀行帳號含空白!" (a warning: the number
// cannot be looked up) or "帳號資料重覆!!\n" (for information).
[[nodiscard]] Refusal<AccountField> CheckAccountOnLeave(db::Connection& data, bool add_mode,
                                                        bool home_bank, const std::string& number);
// The home bank's branch of a home-bank number (BKBRANCH and BKNAME), from its first 3 digits.
std::optional<std::pair<std::string, std::string>> HomeBranchOf(db::Connection& pub,
                                                                const std::string& number);
// Checks in the window's order and writes the row (add or change of name, kind and bank).
AccountSave SaveAccount(db::Connection& pub, db::Connection& data, const AccountForm& form);
bool IsOutsourcedAccount(const std::string& number, const std::string& name);

struct AccountRecord {
  std::string AMACNO;
  std::string AMNAME;
  bool AMSELF = false;  // an account at the home bank
  std::string AMBKIN;   // bank and branch, seven digits
};
[[nodiscard]] std::optional<AccountRecord> LoadAccount(db::Connection& data,
                                                       const std::string& number);
void DeleteAccount(db::Connection& data, const std::string& number);

}  // namespace duvo::masterdata

#endif  // DUVO_MASTERDATA_ACCOUNTS_H_
