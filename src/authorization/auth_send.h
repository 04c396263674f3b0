// Sending authorization requests to the bank: the members chosen for verification, the yearly
// serial numbers and the batch digits of a transfer date, and a new batch written all or
// nothing (the ledger rows, the counters and the member flags with the file).
#ifndef DUVO_AUTHORIZATION_AUTH_SEND_H_
#define DUVO_AUTHORIZATION_AUTH_SEND_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/dates.h"
#include "core/db/connection.h"
#include "core/file_register.h"
#include "core/refusal.h"
#include "report/report_document.h"

namespace duvo::authorization {

inline constexpr char kSerialCounterMemo[] = "授權檔專用交易序號";
inline constexpr char kBatchCounterMemo[] = "委託授權檔專用批號";
inline constexpr char kSerialsExhausted[] = "本年度可用交易序號不足。";
inline constexpr char kNoBatchLeft[] = "無可用的批號";
inline constexpr char kNothingWritten[] = "產生資料筆數：0筆，檔案未寫入FSCDF.TXT。";
// Serials have seven digits: the last of a year is 9,999,999.
inline constexpr std::int64_t kSerialLimit = 10'000'000;

// --- Counters (ACMPATCHNO) ---

// The next batch digit (0-9) for a transfer date among the batches made on `today` (ROC, 7
// digits); nothing when digit 9 is used up.
std::optional<int> NextBatchDigit(db::Connection& data, const std::string& transfer_date,
                                  const std::string& today);
// The last serial given out in a ROC year (3 digits); 0 when the year has none yet.
std::int64_t LastSerial(db::Connection& data, const std::string& roc_year);
// Whether `count` more serials fit in the year after `last`.
bool SerialsLeft(std::int64_t last, std::size_t count);

// --- Selection ---

struct MemberCriteria {
  enum class CodeKind { kGroup, kCustomer };
  enum class DateKind { kKeyDate, kUpdateDate };
  enum class Status { kAny, kUnverified, kUnverifiedCopied, kUnverifiedUncopied, kVerified };
  CodeKind code_kind = CodeKind::kGroup;
  std::string code_from, code_to;
  DateKind date_kind = DateKind::kKeyDate;
  std::string date_from, date_to;  // Gregorian yyyyMMdd; empty leaves that side open
  bool new_customers = true;
  bool old_customers = false;
  Status status = Status::kUnverified;
};

// One request of the list, with the codes the file takes (see AuthDetail).
struct AuthRequest {
  std::string customer, name, id_no;
  std::string group, pay_type, pay_code;
  std::string bank, branch, account;
  std::string in_bank;          // the group's inbound bank and branch, 7 characters
  std::string source = "1";     // "1" batch, "2" counter, "9" old customer
  std::string trn_type = "1";   // "1" add, "2" delete, "3" confirm
  std::string remark;           // up to 10 characters
  std::string member_key_date;  // the membership's KEYDATE

  // Only a complete request can be written, printed or counted.
  bool Complete() const;
};

const char* SourceWord(const std::string& code);   // "整批", "臨櫃", "舊客戶"
const char* TrnTypeWord(const std::string& code);  // "新增", "刪除", "確認"

// The members matching the criteria, in query order, one request per customer and payment type:
// the first member kept wins, and a customer already verified for the payment type (in any
// group) is left out unless verified members were asked for.
std::vector<AuthRequest> SelectMembers(db::Connection& data, const MemberCriteria& criteria);

// --- Writing a new batch ---

struct AuthCompany {
  std::string code;         // COCPNO, 8 characters
  std::string home_branch;  // CORMBRNO, 4 digits
};

struct AuthBatchResult {
  bool ok = false;
  // The batch is in the ledger (rows, counters, member flags) even though `ok` is false: the
  // file could not be renamed into place and waits under its temporary name for the next start
  // (or a re-make). The requests must not be offered again.
  bool committed = false;
  std::string message;  // why nothing (or, when committed, no file) was written
  std::string batch;    // transfer date + batch digit
  std::size_t records = 0;
  std::string first_serial, last_serial;  // 7 digits
};

// Writes the complete requests that have a tax or ID number as a new batch for the transfer
// date (ROC, 7 digits), in customer-bank then customer order. The ledger rows, the serial and
// batch counters and the members' flags are committed in one transaction, after the file is on
// disk under a temporary name and before it is renamed into place: a file that cannot be
// written leaves nothing behind, and a crash after the commit leaves the file for the next start
// to finish. The counters are read and written under the write lock, so two programs never give
// out the same numbers. Before the commit the file is read back and compared with the requests
// meant (a difference leaves nothing); it is registered, for `user`, with the batch.
[[nodiscard]] AuthBatchResult WriteNewAuthBatch(db::Connection& data, const AuthCompany& company,
                                                const std::string& transfer_date,
                                                std::vector<AuthRequest> requests,
                                                const std::filesystem::path& path,
                                                const Clock& clock,
                                                const std::string& user = {});

// --- Making an earlier batch again ---

// The batch ids made on a day (ROC, 7 digits): the earliest transfer date among the day's batch
// counters followed by each digit used, 0 first; none for an invalid day. The sending and the
// query windows both offer these.
std::vector<std::string> BatchesMadeOn(db::Connection& data, const std::string& copy_date);

// Writes the file of an earlier batch again from its ledger rows, as they were sent, with the
// current company's code and home branch; the database is not changed (except that a reminder of
// the batch's lost file goes). Nothing is written for a batch without rows.
[[nodiscard]] AuthBatchResult RemakeAuthBatch(db::Connection& data, const AuthCompany& company,
                                              const std::string& batch,
                                              const std::filesystem::path& path,
                                              const FileRegistration& registration = {});

// --- The window and its checks ---

inline constexpr char kNoHomeBranch[] = "公司設定往來分行代碼未設定，請至公司資料維護設定。";
inline constexpr char kNoIdNumber[] = "統編/身分證字號不得空白";

// The fields a refusal of the sending window concerns.
enum class AuthSendField {
  kNone,
  kDateFrom,
  kDateTo,
  kTransferDate,
  kCopyDate,
  kBatch,
  kRows,
};
using AuthSendRefusal = Refusal<AuthSendField>;

// The current company's code and home branch; refused when the home branch is not four
// characters (no file can be made without it).
AuthSendRefusal CompanyForAuth(db::Connection& pub, const std::string& company_id,
                               AuthCompany* company);

// The transfer date a new batch starts with: the next business day after today (ROC, 7 digits).
std::string FirstTransferDate(const std::string& today, const HolidayProvider& holidays);
// A transfer date chosen in the calendar must lie after today.
AuthSendRefusal CheckPickedTransferDate(const std::string& date, const std::string& today);
// The check made when the transfer date is left.
AuthSendRefusal CheckTransferDateLeft(const std::string& date, const std::string& today);
// A transfer date that is no business day is accepted, but shown in red.
bool TransferDateIsHoliday(const std::string& date, const HolidayProvider& holidays);

// The selection's date range, typed as ROC dates (empty: open), into the criteria.
AuthSendRefusal SetCriteriaDates(const std::string& from_roc, const std::string& to_roc,
                                 MemberCriteria* criteria);
// The checks before a new batch is written, in the order the clerk meets them.
AuthSendRefusal CheckNewBatch(db::Connection& data, const std::string& transfer_date,
                              const std::string& today, std::size_t count);
// The checks before an earlier batch is listed again.
AuthSendRefusal CheckRemakeChoice(const std::string& copy_date, const std::string& batch);
// A row without a tax or ID number cannot be chosen.
AuthSendRefusal CheckSelectable(const std::string& id_no);

// The list of the window is the scratch table WKACSF, in customer-bank then customer order (the
// order of the file and of the serials).
inline constexpr char kAuthListOrder[] = "WKAPROBK, WKCTID, WKINDEXKEY";

// Empties the list and puts the requests in, none chosen, with today and the transfer date.
std::size_t FillAuthSendList(db::Connection& pub, db::Connection& work,
                             const std::vector<AuthRequest>& requests, const std::string& today,
                             const std::string& transfer_date);
// Empties the list and puts in every ledger row of an earlier batch, all chosen.
std::size_t FillAuthRemakeList(db::Connection& data, db::Connection& pub, db::Connection& work,
                               const std::string& batch);
// The chosen rows (or every row) of the list, in its order.
std::vector<AuthRequest> ListedAuthRequests(db::Connection& work, bool chosen_only = true);
// Chooses every row with a tax or ID number, or none.
void ChooseAllAuthRows(db::Connection& work, bool on);
// Rows that can be chosen: those with a tax or ID number.
std::int64_t ChoosableAuthRows(db::Connection& work);

// The batch change of the chosen rows: the transaction type ("2" delete or "3" confirm) and/or
// the remark.
struct AuthBatchChange {
  bool trn_type = false;
  std::string trn_type_code = "2";
  bool remark = false;
  std::string remark_text;
};
// False when nothing was asked for (the list stays as it was).
bool ApplyAuthBatchChange(db::Connection& work, const AuthBatchChange& change);

// Gives the chosen complete rows, in list order, the serials they will receive and the batch id
// they will go out under (shown on the list and the delivery sheet before anything is written).
// Returns the batch id; empty when the transfer date has no batch left.
std::string NumberChosenRows(db::Connection& data, db::Connection& work,
                             const std::string& transfer_date, const std::string& today);
// Takes the written rows off the list (the chosen complete ones with a tax or ID number).
void RemoveWrittenRows(db::Connection& work);

// What the delivery sheet says besides the list.
struct DeliverySheetInfo {
  std::string company_code;  // COCPNO
  std::string company_name;
  std::string batch;          // transfer date + batch digit
  std::string delivery_date;  // ROC, 7 digits
  std::string today;          // ROC, 7 digits
};
// The delivery sheet: one part per customer bank (a cover letter to that bank and the list of its
// requests), from the chosen complete rows of the list.
report::ReportDocument AuthDeliverySheet(db::Connection& pub, db::Connection& work,
                                         const DeliverySheetInfo& info);

}  // namespace duvo::authorization

#endif  // DUVO_AUTHORIZATION_AUTH_SEND_H_
