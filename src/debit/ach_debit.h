// Debits that arrive as an interbank ACH debit file: every transaction is read by fixed
// positions, checked against the customer master and the bank tables, given a write-off number,
// and the ones without problems become new waiting records (origin "ACH資料匯入") of one group,
// debit date and payment deadline. A reading is listed in the scratch table WkAcmPay, and its
// successes or failures go out as a printed list, a spreadsheet or a text file.
#ifndef DUVO_DEBIT_ACH_DEBIT_H_
#define DUVO_DEBIT_ACH_DEBIT_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/db/connection.h"
#include "core/duplicate_handling.h"
#include "core/file_register.h"
#include "core/fixed_record.h"
#include "core/refusal.h"
#include "core/spreadsheet_writer.h"
#include "debit/records.h"
#include "debit/work_lists.h"
#include "report/report_document.h"

namespace duvo::debit {

inline constexpr char kOriginAch[] = "ACH資料匯入";
inline constexpr char kAchFileMissing[] = "檔案不存在，請重新選擇檔案。";
inline constexpr char kAchFileTooShort[] = "檔案內容不正確";
inline constexpr char kAchNothingListed[] = "沒有符合的資料！";
inline constexpr char kAchNothingSelected[] = "請勾選資料";
inline constexpr char kAchImportDone[] = "匯入完成";

// The layout of one transaction line (the header and trailer lines are not read).
const RecordLayout& AchTransactionLayout();

// One transaction line as it stands in the file, fields in UTF-8 and not trimmed. The payer's
// pair is already chosen by the kind: the first party for "R", the second for "N", none else.
struct AchTransaction {
  std::size_t line = 0;     // in the file, 1-based, blank lines counted
  std::string kind;         // "N", "R", or what else stands there
  std::string bank_branch;  // 7: bank (3) + branch (4)
  std::string account;      // 14
  std::string amount;       // 10, whole dollars
  std::string id_no;        // 10
  std::string customer;     // 20
  std::string memo;         // 20
};

// The fields of the import panel a refusal can point at.
enum class AchField { kNone, kFile, kPayDate, kDueDate, kGroup };
using AchRefusal = Refusal<AchField>;

struct AchFile {
  AchRefusal refusal;  // the file is refused whole
  std::vector<AchTransaction> transactions;
};
// Reads the file: lines blank after trimming do not count, at least three must remain, and the
// first and the last of them (header and trailer) are skipped unread. Text is Big5; a byte
// sequence without a Big5 form is kept as it stands, to show up in the checks. With `data`, a
// file that is there but refused goes into the register as refused, with its message.
AchFile ReadAchFile(const std::filesystem::path& path, db::Connection* data = nullptr,
                    const FileRegistration& registration = {});
AchFile ParseAchFile(std::string_view bytes);
// One transaction line; a line shorter than a field yields what is there.
AchTransaction ParseAchLine(std::string_view line, std::size_t line_no);

// A transaction after its checks, as the list shows it.
struct AchRow {
  std::size_t line = 0;
  std::string customer;       // trimmed
  std::string customer_name;  // from the customer master, empty when unknown
  std::string bank, branch;   // 3 + 4
  std::string bank_name;
  std::string account;  // with a leading "000" removed
  std::string id_no;
  std::int64_t amount = 0;  // 0 when the amount is no number
  std::string cross_no;     // the write-off number given to it
  std::string memo;
  std::string problems;  // empty: the row may be imported
  bool selected = false;
};

// Checks every transaction in file order and gives each its write-off number: the smallest whole
// number from 1 up that no debit record holds and no earlier row of the reading received (every
// row gets one, so the numbers stay the same whichever rows are imported). Rows without
// problems come back selected.
std::vector<AchRow> CheckAchTransactions(db::Connection& data, db::Connection& pub,
                                         const std::vector<AchTransaction>& transactions);

// Double-click on a row: toggles its selection. A row with problems stays unselected (false):
// the window shows its problem list in a box titled kAchRowProblemsTitle.
inline constexpr char kAchRowProblemsTitle[] = "欄位資料錯誤！";
bool ToggleAchRow(AchRow& row);
// F5: "請勾選資料" while no row is selected.
AchRefusal CheckAchSelection(const std::vector<AchRow>& rows);

// The counters of the list.
struct AchTotals {
  std::size_t transactions = 0, errors = 0, selected = 0;
  std::int64_t selected_amount = 0;
};
AchTotals TotalsOf(const std::vector<AchRow>& rows);

// What the import panel holds; dates ROC "yyymmdd".
struct AchImportTarget {
  std::string group;
  std::string pay_date_roc;
  std::string due_date_roc;
  // The file the rows were read from: a run that imports any of them registers it (see
  // core/file_register.h). Empty: not registered.
  std::filesystem::path source;
};
// The first thing keeping the panel's F2 from importing: debit date, deadline, then group.
AchRefusal CheckAchImportTarget(const AchImportTarget& target);

// The text of the duplicate question for one row.
std::string AchDuplicateDescription(const std::string& pay_date_ad, const std::string& account,
                                    const std::string& pay_type, const std::string& pay_code);

struct AchImportResult {
  std::size_t inserted = 0;     // new records, duplicates inserted anyway included
  std::size_t overwritten = 0;  // duplicates rewritten in place
  std::size_t skipped = 0;      // duplicates left as they were
  bool stopped = false;         // the clerk chose to stop at a duplicate
  // A database error (a busy database included) stopped the import at `failed_customer`, whose
  // record was not written, and the text names that customer (AchImportFailure); an error before
  // the first record leaves `failed_customer` empty. Both empty when nothing failed.
  std::string error;
  std::string failed_customer;
  std::vector<std::string> records;  // APDSEQ of every record written, in row order
  // The rows still listed afterwards, in row order: the unselected ones, and after a stop or an
  // error every row from the one it met on, as they were (so a second import takes them up).
  std::vector<AchRow> remaining;
};

// The error of a record that could not be written.
std::string AchImportFailure(const std::string& customer, const std::string& reason);

// Turns the selected rows (never one with problems) into waiting records of the target's group, in
// row order. A duplicate of a waiting record (same debit date, account, pay type, fee code, payer's
// ID and amount) is put to `duplicates`. Every record is written in its own transaction with its
// day's record number, so a database error stops the import there (reported in the result, not
// thrown) with the records before it kept. The target is assumed checked (CheckAchImportTarget).
AchImportResult ImportAchRows(db::Connection& data, const std::string& company_code,
                              const std::vector<AchRow>& rows, const AchImportTarget& target,
                              const std::string& user, const Clock& clock,
                              DuplicatePolicy& duplicates);

// The groups the import panel offers: every group with a key set, by group code, with its name
// and what its key set gives.
std::vector<DebitGroup> AchImportGroups(db::Connection& data);
// A group given by code (the command line): empty is "請選擇群組", a group without a key set is
// refused with its code.
AchRefusal CheckAchGroup(db::Connection& data, const std::string& group);

// A debit date or deadline chosen in the calendar (ROC "yyymmdd"): an invalid one and one before
// today are refused as warnings. `field` is kPayDate or kDueDate.
AchRefusal CheckAchPickedDate(AchField field, const std::string& date_roc,
                              const std::string& today_roc);

// The reading as the window lists it, in the scratch table WkAcmPay (emptied first). The rows
// keep their order and come back whole, so the list can be imported and printed from there.
void ListAchRows(db::Connection& work, const std::vector<AchRow>& rows,
                 const std::string& today_roc);
std::vector<AchRow> ListedAchRows(db::Connection& work);

// The rows of the report choice: the selected rows ("成功"), or the unselected rows with
// problems ("失敗").
std::vector<AchRow> AchReportRows(const std::vector<AchRow>& rows, bool successes);
// The printed list TFrmRN0AcmPayIn of the report choice's rows, with their count and total.
report::ReportDocument AchListReport(const std::vector<AchRow>& rows, bool successes,
                                     const ReportHeading& heading);
// The same rows for a spreadsheet.
SheetLayout AchListSheet(const std::vector<AchRow>& rows, bool successes,
                         const std::string& today_roc);
// The same rows as a fixed-width Big5 text file. False with the message when it could not be
// written; on success the message is the one to show.
bool WriteAchList(const std::vector<AchRow>& rows, bool successes,
                  const std::filesystem::path& path, const std::string& today_roc,
                  std::string* message);

}  // namespace duvo::debit

#endif  // DUVO_DEBIT_ACH_DEBIT_H_
