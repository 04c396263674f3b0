// Authorizations that customers gave through the interbank ACH network: the bank's file of
// authorization records is read by fixed positions, every record is checked against the company
// and the bank list, and the records the clerk keeps become customers (created or updated) who
// join one payment group with their authorization-state rows.
#ifndef DUVO_AUTHORIZATION_ACH_AUTH_H_
#define DUVO_AUTHORIZATION_ACH_AUTH_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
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
#include "report/report_document.h"

namespace duvo::authorization {

inline constexpr char kAchAuthFileMissing[] = "檔案不存在，請重新選擇檔案。";
inline constexpr char kAchAuthBadFile[] = "檔案格式錯誤，請選擇正確的檔案。";
inline constexpr char kAchAuthNothingListed[] = "沒有符合的資料！";
inline constexpr char kAchAuthImported[] = "成功匯入核印檔至客戶資料";
inline constexpr char kAchAuthNeedsGroupKey[] = "至少設定一組群組鍵值，才能執行此操作。";

// The check errors of a record, in the order they are looked for.
inline constexpr char kAchInitiatorMismatch[] = "發動者統一編號不符!";
inline constexpr char kAchBankUnknown[] = "提回行代號與資料庫不符!";
inline constexpr char kAchIdInvalid[] = "委繳戶統編/身分證號碼檢核錯誤!";
inline constexpr char kAchIdLength[] = "身分證長度不符";
inline constexpr char kAchPresentingMismatch[] = "提出行代號不符!";

// The layouts of a detail record and of the trailer (the header line is not read).
const RecordLayout& AchAuthDetailLayout();
const RecordLayout& AchAuthTrailerLayout();

// One detail record; every field trimmed, in UTF-8 (bytes without a Big5 form shown as \xHH).
struct AchAuthRecord {
  std::size_t line = 0;     // in the file, 1-based, blank lines counted
  std::string initiator;    // the initiator's tax number
  std::string bank_branch;  // the customer's bank (3) and branch (4)
  std::string account;      // as in the file (14)
  std::string id_no;
  std::string customer;
  std::string kind;        // the kind letter
  std::string presenting;  // the presenting bank (3) and branch (4)
  std::string remark;
  std::string listed_kind_flag;  // "R": the kind letter goes to the list
  std::string reply_code;
};

enum class AchAuthField { kNone, kPath };
using AchAuthRefusal = Refusal<AchAuthField>;

struct AchAuthFile {
  AchAuthRefusal refusal;  // the file is refused whole; nothing is listed
  std::vector<AchAuthRecord> records;
};
// Lines blank after trimming do not count; the first of the others is the header, the last the
// trailer, whose count must be the number of lines between them (at least one).
// With `data`, a file that is there but refused goes into the register as refused, with its
// message.
AchAuthFile ReadAchAuthFile(const std::filesystem::path& path, db::Connection* data = nullptr,
                            const FileRegistration& registration = {});
AchAuthFile ParseAchAuthFile(std::string_view bytes);
// One detail line; a line that ends early gives what is there, and empty fields after it.
AchAuthRecord ParseAchAuthLine(std::string_view line, std::size_t line_no);

// The text of a reply code as the list shows it ("" for "0", "其他" for a code not known).
std::string AchReplyText(const std::string& code);

// A record after its checks, as the list shows it.
struct AchAuthRow {
  std::size_t line = 0;
  std::string customer;
  std::string id_no;
  std::string account;  // the 11 digits after a leading "000", else as read
  std::string bank, branch;
  std::string presenting;
  std::string source;  // the kind letter when the record asks for it, else empty
  std::string remark;
  std::string reply;   // the reply code's text
  std::string errors;  // empty: the record may be imported
  bool selected = false;
};

// The company's tax number (COIDNO), which every record's initiator must carry.
std::string CompanyTaxNumber(db::Connection& pub, const std::string& company_id);

// Checks the records in file order; `id_check` is the box "統編/身分證檢核". Rows without errors
// come back selected. The reply code never keeps a row out.
std::vector<AchAuthRow> CheckAchAuthRecords(db::Connection& pub,
                                            const std::vector<AchAuthRecord>& records,
                                            const std::string& company_tax_number, bool id_check);

// A payment group that has a group key, as the import panel shows it.
struct AchAuthGroup {
  std::string code, name, pay_type, pay_code, in_account;
};
// In group-code order; empty when no group has a key (the window does not open then).
std::vector<AchAuthGroup> AchAuthGroups(db::Connection& data);

struct AchAuthTarget {
  std::string group;
  bool old_customer = false;  // the box "舊客戶"
  bool id_check = true;       // the box "統編/身分證檢核" of the reading
  // The file the rows were read from and who imports it: a run that imports any of them
  // registers it (see core/file_register.h). Empty: not registered.
  std::filesystem::path source;
  std::string user;
};

// The text of the duplicate question for a customer already on file.
std::string AchAuthDuplicateDescription(const std::string& customer, const std::string& id_no,
                                        const std::string& name);

enum class AchAuthOutcome { kImported, kSkipped };

struct AchAuthImport {
  std::size_t imported = 0;
  std::size_t skipped = 0;
  bool stopped = false;  // the clerk chose to stop at a duplicate
  // A database error stopped the run at `failed_customer`; that customer has nothing written.
  std::string error;
  std::string failed_customer;
};

// Imports the given rows (rows with errors are passed over) into the target's group, in the
// order given: the customer created or updated (a customer on file only as `duplicates`
// answers), the customer's row without a group, and the membership with its state row. Each
// customer is one transaction, so a stop or an error never leaves a customer half written while
// the customers before it stay imported. `handled` hears of every row imported or skipped, by its
// index, as soon as it is committed.
AchAuthImport ImportAchAuthRows(
    db::Connection& data, const std::vector<AchAuthRow>& rows, const AchAuthTarget& target,
    const Clock& clock, DuplicatePolicy& duplicates,
    const std::function<void(std::size_t index, AchAuthOutcome outcome)>& handled = {});

// The window's list in the scratch table WKACSF, ordered by customer number.
void FillAchAuthList(db::Connection& work, const std::vector<AchAuthRow>& rows);
struct AchAuthListed {
  std::int64_t id = 0;  // WKINDEXKEY
  AchAuthRow row;
};
// The rows of the list (only the selected ones when asked), in list order.
std::vector<AchAuthListed> AchAuthListRows(db::Connection& work, bool selected_only);
void RemoveAchAuthListRow(db::Connection& work, std::int64_t id);
// F6: selects every row without errors, or clears every selection.
void SelectAchAuthRows(db::Connection& work, bool selected);
struct AchAuthCounts {
  std::int64_t rows = 0, selected = 0, errors = 0, selectable = 0;
};
AchAuthCounts CountAchAuthList(db::Connection& work);

// F9: the selected rows (successes) or the rows held back by an error (failures) of the list.
std::int64_t CountAchAuthReportRows(db::Connection& work, bool successes);
report::ReportDocument AchAuthReport(db::Connection& work, const std::string& company_name,
                                     const std::string& today_roc, bool successes);
SheetLayout AchAuthSheet(db::Connection& work, const std::string& today_roc, bool successes);
// The text file in Big5; `message` is "匯出文字檔成功!!" or "檔案開啟失敗" with the reason.
bool WriteAchAuthList(db::Connection& work, const std::filesystem::path& path,
                      const std::string& today_roc, bool successes, std::string* message);

}  // namespace duvo::authorization

#endif  // DUVO_AUTHORIZATION_ACH_AUTH_H_
