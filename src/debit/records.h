// Debit records (ACMPAY): the entry rules, the duplicate key, creation with the daily record
// number, change and delete while a record waits to be sent.
#ifndef DUVO_DEBIT_RECORDS_H_
#define DUVO_DEBIT_RECORDS_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/db/connection.h"
#include "core/refusal.h"

namespace duvo::debit {

// APDSTAT moves only forward: entered -> written to an upload file -> answered by the bank.
inline constexpr char kStatEntered[] = "99";
inline constexpr char kStatSent[] = "11";
inline constexpr char kStatAnswered[] = "00";

inline constexpr std::int64_t kMaxAmount = 5000000;
inline constexpr char kOriginManual[] = "人工登錄";

// The write-off number with every letter (either case) replaced by its two-digit position in
// the alphabet ("A" -> "01" ... "Z" -> "26"); other characters stay.
std::string ConvertCrossNoLetters(std::string_view text);

// What the entry form holds; dates are ROC "yyymmdd", the amount as typed.
struct DebitForm {
  std::string key_date_roc;
  std::string pay_date_roc;
  std::string customer;       // APDCTID
  std::string customer_name;  // APDOTHERNAME
  std::string bank;           // 3 digits
  std::string branch;         // 4 digits
  std::string account;        // APDBKACTOUT
  std::string account_name;   // APDBKACTNAMEOUT
  std::string id_no;          // APDOTHERSNID
  std::string amount;
  std::string due_date_roc;
  std::string cross_no;  // APDCROSSNO
  std::string group;     // APDGRPCODE
  std::string remark;
};

// The fields of the entry form a refusal can point at.
enum class DebitField {
  kNone,
  kKeyDate,
  kPayDate,
  kCustomer,
  kCustomerName,
  kBank,
  kBranch,
  kAccount,
  kIdNo,
  kAmount,
  kDueDate,
  kCrossNo,
  kGroup,
};
using DebitRefusal = Refusal<DebitField>;

// The first rule the form breaks, with the field to focus; none: valid.
DebitRefusal ValidateDebit(db::Connection& pub, db::Connection& data, const DebitForm& form);

inline constexpr char kAmountLimitMessage[] = "單筆扣款金額上限不得超過五百萬元";
// Whether a whole amount written in digits (as many as typed, leading zeros allowed) is above
// the limit of one debit. Every entry of an amount asks this one question, so the limit and the
// way long inputs count cannot drift apart between forms.
bool AboveAmountLimit(std::string_view digits);
// What leaving the amount field of the entry form says: a text that is no amount, or one above
// the limit (the amount 0 and an empty field are left to the save).
DebitRefusal CheckTypedAmount(std::string_view text);

// A customer as the pick lists show it.
struct CustomerChoice {
  std::string id, name;
};
// Every customer, by number or by name (then number).
std::vector<CustomerChoice> CustomerChoices(db::Connection& data, bool by_name);
// Whether some customer number begins with `prefix`; whether `id` is a customer number.
bool CustomerNumberBegins(db::Connection& data, const std::string& prefix);
bool CustomerExists(db::Connection& data, const std::string& id);
// What choosing a customer fills in: the form's customer, payer and bank fields.
struct CustomerPayer {
  std::string id, name, bank, branch, account, account_name, id_no;
  std::string bank_name;  // of bank + branch
};
std::optional<CustomerPayer> CustomerPayerOf(db::Connection& data, db::Connection& pub,
                                             const std::string& id);
// The groups that have a key set, for the code range lists.
std::vector<std::string> KeyedGroupCodes(db::Connection& data);
// The branches of a bank: "BBBB name" texts, by branch code.
std::vector<std::string> BranchChoices(db::Connection& pub, const std::string& bank);
// The stored remarks, for the remark list.
std::vector<std::string> RemarkChoices(db::Connection& pub);

// A stored record as the entry form shows it, with its group and the payer bank's name.
struct StoredDebit {
  DebitForm form;
  std::string bank_name;
};
std::optional<StoredDebit> LoadDebit(db::Connection& data, db::Connection& pub,
                                     const std::string& seq);
bool DebitExists(db::Connection& data, const std::string& seq);

// A group the customer's debit may be made under, with what its key set gives.
struct DebitGroup {
  std::string code, name, pay_type, pay_code, in_account;
};
// The customer's groups that have a key set, by group code; every keyed group when the
// customer belongs to none.
std::vector<DebitGroup> DebitGroupsOf(db::Connection& data, const std::string& customer);
// The groups a stored debit may keep: the customer's groups as above, and the debit's own group
// when the customer has left it since (the debit was made under it and may still be changed).
std::vector<DebitGroup> DebitGroupsOf(db::Connection& data, const std::string& customer,
                                      const std::string& stored_group);

// The question to ask before saving a new record, or empty: the customer is not verified in
// the group.
std::string VerificationQuestion(db::Connection& data, const DebitForm& form);
// The question to ask when a waiting record with the same duplicate key exists, or empty.
std::string DuplicateQuestion(db::Connection& data, const DebitForm& form);

// Writes a new waiting record; returns its APDSEQ (the creation date and the day's counter).
std::string InsertDebit(db::Connection& data, const std::string& company_code,
                        const DebitForm& form, const std::string& user, const Clock& clock);
// Rewrites a waiting record from the form (keeping its number, origin, creator and status).
// False when the record is gone or no longer waiting.
bool UpdateDebit(db::Connection& data, const std::string& seq, const std::string& company_code,
                 const DebitForm& form, const std::string& user, const Clock& clock);
// Deletes a waiting record; false when it is gone or no longer waiting.
bool DeleteDebit(db::Connection& data, const std::string& seq);

// The condition on ACMPAY that picks the records of a batch written on `copy_date` (AD
// "yyyymmdd") under `batch_text` (debit date (8) + batch (2)), with its values.
struct RecordFilter {
  std::string sql;
  db::Params params;
};
RecordFilter BatchFilter(const std::string& copy_date, const std::string& batch_text);

// Every record of a debit day (AD "yyyymmdd"), all columns in the table's order, by record
// number; the callback returns false to stop.
void EachDebitPaidOn(db::Connection& data, const std::string& pay_date,
                     const std::function<bool(const db::Row&)>& on_row);

}  // namespace duvo::debit

#endif  // DUVO_DEBIT_RECORDS_H_
