// Customers read from a file in the company's own layout (the "CTDefIn" definition): every
// record checked into the scratch table Wkct, then the chosen ones written into CTBASE, each
// customer in a transaction of its own, with the duplicate question for a number already there.
#ifndef DUVO_MASTERDATA_CUSTOMER_IMPORT_H_
#define DUVO_MASTERDATA_CUSTOMER_IMPORT_H_

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/db/connection.h"
#include "core/duplicate_handling.h"
#include "core/refusal.h"
#include "exchange/company_format.h"

namespace duvo::masterdata {

// The order of the grid and of the writing: file order, customer number, ID.
enum class ImportOrder { kFile = 0, kCustomerId = 1, kIdNo = 2 };

struct CustomerImportOptions {
  int sheet = 0;  // Excel: the worksheet (0: the definition's)
  bool no_id_check = false;  // "不檢核身分證/統編": no ID check, and an empty ID passes
  ImportOrder order = ImportOrder::kFile;
};

enum class CustomerImportField { kNone, kPath, kSheet };
using CustomerImportRefusal = Refusal<CustomerImportField>;

struct [[nodiscard]] CustomerRead {
  CustomerImportRefusal refusal;  // the file could not be read (nothing listed)
  std::size_t rows = 0, rejected = 0, selected = 0;
};

// Empties Wkct and lists every record of the file there, checked: "*" in WKACTIVE for a row
// that passed, the error text in WKErrMsg for one that did not.
CustomerRead ReadCustomerFile(db::Connection& pub, db::Connection& work,
                              const exchange::CompanyFormat& format,
                              const std::filesystem::path& file,
                              const CustomerImportOptions& options);

// One listed row, as the grid, the report and the command line show it.
struct CustomerImportRow {
  std::int64_t key = 0;  // WKPKEY: the record's place in the file, from 1
  bool selected = false;
  std::string group, group_name, customer, name, id_no, bank, branch, account, account_name,
      remark, error;
};
// The listed rows in the order of the read; `selected`: only those (true) or only the others.
std::vector<CustomerImportRow> ListedCustomers(db::Connection& work, ImportOrder order,
                                               std::optional<bool> selected = std::nullopt);
// Toggles a row: a row with an error text stays unselected and its text is returned.
std::string ToggleCustomerRow(db::Connection& work, std::int64_t key);

struct [[nodiscard]] CustomerWrite {
  std::size_t imported = 0, skipped = 0, handled = 0;
  bool stopped = false;  // "BRK": the rest stays listed
  std::string error;     // an error ended the writing; the rows written before it stay
};

// The duplicate dialog's two lines for a listed row whose customer number is already stored.
std::string CustomerDuplicateDescription(const CustomerImportRow& row);

// Writes the selected rows in the order of the read: a new customer with its base row in
// CTGRPDETAIL (old-customer flag from `old_customer`), a stored one (number compared without
// regard to case) as the policy says. Each customer is a savepoint of its own; they are committed
// in batches of a few hundred and at the end, a stop or an error, and a row leaves Wkct once its
// batch is committed. `progress` gets the number of rows handled so far.
CustomerWrite WriteCustomers(db::Connection& data, db::Connection& work, ImportOrder order,
                             bool old_customer, DuplicatePolicy& policy, const Clock& clock,
                             const std::function<void(std::size_t)>& progress = {});

}  // namespace duvo::masterdata

#endif  // DUVO_MASTERDATA_CUSTOMER_IMPORT_H_
