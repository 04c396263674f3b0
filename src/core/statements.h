// Small statement operations shared by the windows, the lookups by key, the customer search
// lists and the operation log. Every value is a bound parameter.
#ifndef DUVO_CORE_STATEMENTS_H_
#define DUVO_CORE_STATEMENTS_H_

#include <string>
#include <string_view>
#include <vector>

#include "core/db/connection.h"

namespace duvo {

// Runs a statement that returns no rows; false on any database error.
bool RunStatement(db::Connection& connection, std::string_view sql, const db::Params& params = {});

enum class QueryOutcome { kHasRows, kEmpty, kFailed };
// Runs a query; the rows go to `rows` when given.
QueryOutcome OpenQuery(db::Connection& connection, std::string_view sql,
                       const db::Params& params = {}, std::vector<db::Row>* rows = nullptr);

// Empties a scratch table of the work database. Only tables of the work database are accepted
// (a table name cannot be bound, so it is checked against the declared ones). Throws db::Error.
void EmptyWorkTable(db::Connection& work, std::string_view table);

// The "highest value" marker of an open upper bound.
inline constexpr char kRangeTop[] = "\xFF";

struct Filter {
  std::string condition;  // empty when nothing is filtered
  db::Params params;
};

// A condition over fields between low and high values: nothing for a field whose low value is
// empty and whose high value is kRangeTop; "field = ?" when both are equal; otherwise
// "(field >= ? and field <= ?)". NUL characters are removed from the values. Field names must be
// plain identifiers (db::Error otherwise).
Filter RangeFilter(const std::vector<std::string>& fields, const std::vector<std::string>& lows,
                   const std::vector<std::string>& highs);

// Lookups by key. Each returns the trimmed value, or empty when no row matches.
std::string GroupTransferType(db::Connection& data, std::string_view group);
std::string GroupPayType(db::Connection& data, std::string_view group);
std::string GroupPayCode(db::Connection& data, std::string_view group);
std::string GroupInAccount(db::Connection& data, std::string_view group);
std::string GroupInBank(db::Connection& data, std::string_view group);
std::string GroupName(db::Connection& data, std::string_view group);
std::string CustomerName(db::Connection& data, std::string_view customer);
std::string CustomerIdNo(db::Connection& data, std::string_view customer);
std::string CustomerMail(db::Connection& data, std::string_view customer);
std::string BranchName(db::Connection& pub, std::string_view bank, std::string_view branch);
std::string BankName(db::Connection& pub, std::string_view bank);
std::string PayCodeHint(db::Connection& pub, std::string_view code);
std::string CompanyCodeOfCurrent(db::Connection& pub, std::string_view company_id);
std::string CompanyBranchOfCurrent(db::Connection& pub, std::string_view company_id);
bool IsVerified(db::Connection& data, std::string_view customer, std::string_view group);
// True when the account's branch part is a branch of the home bank in BANKID.
bool IsHomeBranchAccount(db::Connection& pub, std::string_view account);

// The customer search lists: fixed-width lines ordered by number and by name.
struct CustomerLists {
  std::vector<std::string> by_id;
  std::vector<std::string> by_name;
};
CustomerLists BuildCustomerLists(db::Connection& data);

// One row of the operation log of authorization changes.
struct OpLogEntry {
  std::string USERID;
  std::string WKNAME;
  std::string WKMSG;
  std::string OPDT;
  std::string GRPCODE;
  std::string PAYTYPE;
  std::string CTID;
};
void AppendOpLog(db::Connection& data, const OpLogEntry& entry);

// Shared lists loaded at start: BankList ("BKID BKNAME" per bank code) and PostalList.
std::vector<std::string> LoadBankList(db::Connection& pub);
std::vector<std::string> LoadPostalList(db::Connection& pub);
std::vector<std::string> LoadHolidayList(db::Connection& pub);

}  // namespace duvo

#endif  // DUVO_CORE_STATEMENTS_H_
