// The customer record (CTBASE): numbering, validation, saving with its base row, group flags
// with their log, deleting, and the customer list file.
#ifndef DUVO_MASTERDATA_CUSTOMERS_H_
#define DUVO_MASTERDATA_CUSTOMERS_H_

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/db/connection.h"

namespace duvo::masterdata {

// The customer number proposed for a category: the category followed by the number after the
// last numeric tail of its customers (A010000041 -> A010000042), or 1 in seven digits.
std::string NextCustomerNumber(db::Connection& data, const std::string& category);

// Columns of CTBASE the edit window writes.
extern const char* const kCustomerColumns[];

struct CustomerForm {
  std::map<std::string, std::string> values;    // CT column -> text
  bool skip_id_check = false;                   // 不檢核 (CTAPPFG)
  bool new_category = false;                    // "新增" picked in the category list
  bool new_title1 = false, new_title2 = false;  // "新增" picked in a title list
  bool new_remark = false;                      // "新增" picked in the remark list
  std::string Get(const std::string& column) const;
};

struct CustomerCheck {
  std::string message;  // title "訊息視窗"; empty when valid
  std::string column;   // the field to focus
};
CustomerCheck ValidateCustomer(db::Connection& pub, const CustomerForm& form,
                               const std::string& today_roc);

// A group row of the customer's edit window.
struct CustomerGroupRow {
  std::string GRPCODE, GRPNAME, PAYTYPE, PAYCODE, ACNO;
  bool verified = false;
  bool old_customer = false;
};
std::vector<CustomerGroupRow> CustomerGroups(db::Connection& data, const std::string& customer);

struct CustomerSave {
  bool ok = false;
  std::string message;
};
// Validates and writes the customer (add: with its base row; edit: the group flags, each change
// logged in OPLOG), and the new category, titles and remark into the shared tables.
CustomerSave SaveCustomer(db::Connection& pub, db::Connection& data, const CustomerForm& form,
                          bool add_mode, const std::vector<CustomerGroupRow>& groups_loaded,
                          const std::vector<CustomerGroupRow>& groups_now, const std::string& user,
                          const Clock& clock);

// Deletes the customer with its memberships and states (debit records stay).
void DeleteCustomer(db::Connection& data, const std::string& customer);

// Runs `each` over the customers whose range column (CTPKEY, CTID or CTIDNO) lies between low
// and high, in that column's order; `each` returns false to stop. False for another column.
bool ForCustomersInRange(db::Connection& data, const std::string& range_column,
                         const std::string& low, const std::string& high,
                         const std::function<bool(const db::Row&)>& each);

// The customer list text file (29 fields) of the customers whose range column lies between low
// and high. range_column: CTPKEY, CTID or CTIDNO. False with a message when not written.
bool WriteCustomerList(db::Connection& data, const std::filesystem::path& target,
                       const std::string& range_column, const std::string& low,
                       const std::string& high, const std::string& today_roc, std::size_t* rows,
                       std::string* message);

}  // namespace duvo::masterdata

#endif  // DUVO_MASTERDATA_CUSTOMERS_H_
