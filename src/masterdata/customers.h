// The customer record (CTBASE): numbering, validation, saving with its base row, group flags
// with their log, deleting, and the customer list file.
#ifndef DUVO_MASTERDATA_CUSTOMERS_H_
#define DUVO_MASTERDATA_CUSTOMERS_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/db/connection.h"
#include "core/refusal.h"
#include "core/spreadsheet_writer.h"
#include "report/report_document.h"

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

// The fields of the customer form a refusal can point at.
enum class CustomerField { kNone, kNumber, kIdNo, kBank, kBranch, kAccount, kMail1, kMail2 };
// The CTBASE column a field of the form edits ("" for kNone), so a window that keys its inputs
// by column can put the focus on the field a refusal names.
const char* CustomerColumnOf(CustomerField field);

// Shown in a "訊息視窗" box; no refusal when the form is valid.
using CustomerCheck = Refusal<CustomerField>;
CustomerCheck ValidateCustomer(db::Connection& pub, const CustomerForm& form,
                               const std::string& today_roc);

// What leaving the customer number in add mode reports: "客戶代碼重覆" (a warning on the
// number, which the window then empties) when another customer has it.
[[nodiscard]] CustomerCheck CheckCustomerNumberOnLeave(db::Connection& data, bool add_mode,
                                                       const std::string& number);

// A group row of the customer's edit window.
struct CustomerGroupRow {
  std::string GRPCODE, GRPNAME, PAYTYPE, PAYCODE, ACNO;
  bool verified = false;
  bool old_customer = false;
};
std::vector<CustomerGroupRow> CustomerGroups(db::Connection& data, const std::string& customer);

struct [[nodiscard]] CustomerSave {
  // The form's first broken rule (a "訊息視窗" box), or the number taken by another customer in
  // add mode (a "警告視窗" box); none when written.
  Refusal<CustomerField> refusal;
  std::string notice;  // the status note once written: "資料已存檔"
  bool ok() const { return !refusal.refused(); }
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

// The stored customer: every CTBASE column (trimmed) and the 不檢核 flag; nothing when the
// customer is not there.
[[nodiscard]] std::optional<CustomerForm> LoadCustomer(db::Connection& data,
                                                       const std::string& customer);
[[nodiscard]] bool CustomerExists(db::Connection& data, const std::string& customer);

// A stock phrase: customer categories (code and name) and contact titles.
struct Phrase {
  std::string code;
  std::string text;
};
[[nodiscard]] std::vector<Phrase> CategoryPhrases(db::Connection& pub);
// The name of a stock category, or nothing when the code is not one.
[[nodiscard]] std::optional<std::string> CategoryName(db::Connection& pub, const std::string& code);
[[nodiscard]] std::vector<Phrase> TitlePhrases(db::Connection& pub);
// Adds a stock category or renames the one with that code.
void SaveCategoryPhrase(db::Connection& pub, const std::string& code, const std::string& name);
// Adds a contact title under the next three-digit code ("001", "002", …) unless it is there.
void AddTitlePhrase(db::Connection& pub, const std::string& title);

// The order of the customer list: by entry (0), customer number (1) or name (2).
[[nodiscard]] std::vector<std::string> CustomerIdsInOrder(db::Connection& data, int sort);
// The first customer (its row key) whose column `search` starts with `text`, in the list's
// order; `search` is 0 customer number, 1 name, 2 category.
[[nodiscard]] std::optional<std::int64_t> FindCustomerStartingWith(db::Connection& data, int search,
                                                                   int sort,
                                                                   const std::string& text);
// The lowest and highest value of a range column ("CTPKEY", "CTID", "CTIDNO").
[[nodiscard]] std::pair<std::string, std::string> CustomerRangeBounds(db::Connection& data,
                                                                      const std::string& column);
[[nodiscard]] bool AnyCustomer(db::Connection& data);
// The printed customer list of a range.
// The columns of the customer list, as the maintenance grid shows them and the spreadsheet holds
// them: field, heading and width in characters.
struct CustomerListColumn {
  const char* field;
  const char* title;
  int width_chars;
};
const std::vector<CustomerListColumn>& CustomerListColumns();
// The spreadsheet of the customers whose range column lies between low and high, in the list's
// columns.
[[nodiscard]] SheetLayout CustomerListSheet(db::Connection& data, const std::string& range_column,
                                            const std::string& low, const std::string& high);

[[nodiscard]] report::ReportDocument CustomerListReport(
    db::Connection& data, const std::string& range_column, const std::string& low,
    const std::string& high, const std::string& company_name, const std::string& today_roc);

}  // namespace duvo::masterdata

#endif  // DUVO_MASTERDATA_CUSTOMERS_H_
