// Collection debits in and out of files in the company's own layout ("NRDefIn" / "NRDefOut"):
// every record of an import checked against the customer master and the bank rules into the
// scratch table WkAcmPay, the chosen ones written as waiting debits of a group; and the debits of
// a day or group written out again through the export definition.
#ifndef DUVO_DEBIT_DEBIT_EXCHANGE_H_
#define DUVO_DEBIT_DEBIT_EXCHANGE_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "core/clock.h"
#include "core/db/connection.h"
#include "core/duplicate_handling.h"
#include "core/refusal.h"
#include "exchange/company_format.h"

namespace duvo::debit {

inline constexpr char kImportOrigin[] = "整批 匯入";

enum class ExchangeField { kNone, kPath, kSheet, kGroup, kPayDate, kDueDate };
using ExchangeRefusal = Refusal<ExchangeField>;

struct DebitImportOptions {
  int sheet = 0;  // Excel: the worksheet (0: the definition's)
  bool no_id_check = false;  // "不檢核統編/身分證"
  // The installation's write-off numbers are digits only (else letters and digits pass).
  bool cross_no_digits_only = false;
};

struct [[nodiscard]] DebitRead {
  ExchangeRefusal refusal;
  std::size_t rows = 0, rejected = 0, selected = 0;
  std::int64_t amount = 0;  // of the selected rows
  // The first selected row's dates (ROC), which the group panel starts with.
  std::string first_pay_date, first_due_date;
};

// Empties WkAcmPay and lists every record of the file, checked ("*" in WKACTIVE, or the error
// text in WKMEMO).
DebitRead ReadDebitFile(db::Connection& pub, db::Connection& data, db::Connection& work,
                        const exchange::CompanyFormat& format, const std::filesystem::path& file,
                        const DebitImportOptions& options, const Clock& clock);

// The group panel: the group the debits go under and their dates (ROC yyymmdd).
struct DebitPanel {
  std::string group;
  std::string pay_date;
  std::string due_date;  // import only
};
// The panel's checks before anything is written (import: with the due date).
ExchangeRefusal CheckDebitPanel(const DebitPanel& panel, bool import);

struct [[nodiscard]] DebitWrite {
  std::size_t written = 0, skipped = 0;
  bool stopped = false;  // "BRK": the rest stays listed
  std::string error;     // "匯入發生錯誤" and why; the rows before it stay written
};

// The duplicate dialog's lines for a row meeting a waiting debit with the same key.
std::string DebitDuplicateDescription(const std::string& pay_date_roc, const std::string& account,
                                      const std::string& pay_type, const std::string& pay_code);

// Writes the selected rows as waiting debits of the panel's group; each debit is one
// transaction, and each written or skipped row leaves the list.
DebitWrite WriteImportedDebits(db::Connection& pub, db::Connection& data, db::Connection& work,
                               const DebitPanel& panel, const std::string& company_code,
                               const std::string& user, DuplicatePolicy& policy,
                               const Clock& clock);

// Lists the debits of a pay date and/or group (all when both are empty) for export, none
// selected; returns how many.
std::size_t ListDebitsForExport(db::Connection& data, db::Connection& work,
                                const DebitPanel& panel);
// Selects (or clears) every listed row.
void SelectAllListed(db::Connection& work, bool selected);

struct [[nodiscard]] DebitExport {
  bool ok = false;
  std::string message;  // "檔案拷貝完畢" / "匯出至Excel成功!" or what went wrong
  std::size_t written = 0;
  std::int64_t amount = 0;
  std::vector<std::string> row_errors;  // rows left out (a value the file cannot carry)
};

// Writes the selected rows through the export definition. The extension must suit the file
// type (".TXT", ".XLS" or ".XLSX"), else "副檔名錯誤!".
DebitExport ExportDebits(db::Connection& work, const exchange::CompanyFormat& format,
                         const std::filesystem::path& file);

}  // namespace duvo::debit

#endif  // DUVO_DEBIT_DEBIT_EXCHANGE_H_
