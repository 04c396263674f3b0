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
#include "core/db/connection.h"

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
  std::string message;  // why nothing was written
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
// out the same numbers.
[[nodiscard]] AuthBatchResult WriteNewAuthBatch(db::Connection& data, const AuthCompany& company,
                                                const std::string& transfer_date,
                                                std::vector<AuthRequest> requests,
                                                const std::filesystem::path& path,
                                                const Clock& clock);

// --- Making an earlier batch again ---

// The batch ids made on a day (ROC, 7 digits): the transfer date of the day's first batch counter
// followed by each digit used, 0 first.
std::vector<std::string> BatchesMadeOn(db::Connection& data, const std::string& copy_date);

// Writes the file of an earlier batch again from its ledger rows, as they were sent, with the
// current company's code and home branch; the database is not changed (except that a reminder of
// the batch's lost file goes). Nothing is written for a batch without rows.
[[nodiscard]] AuthBatchResult RemakeAuthBatch(db::Connection& data, const AuthCompany& company,
                                              const std::string& batch,
                                              const std::filesystem::path& path);

}  // namespace duvo::authorization

#endif  // DUVO_AUTHORIZATION_AUTH_SEND_H_
