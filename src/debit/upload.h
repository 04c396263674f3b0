// The upload file to the bank: which waiting debit records may go (with the problems that keep
// a record back), batch and transaction numbers, writing a new batch and re-making one.
#ifndef DUVO_DEBIT_UPLOAD_H_
#define DUVO_DEBIT_UPLOAD_H_

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/db/connection.h"
#include "core/file_register.h"
#include "core/refusal.h"

namespace duvo::debit {

inline constexpr char kBatchCounterMemo[] = "扣款檔專用批號";
inline constexpr char kTransactionCounter[] = "委託單位交易序號";
inline constexpr char kNothingWritten[] = "產生資料筆數：0筆，檔案未拷貝。";
inline constexpr char kBatchesExhausted[] = "批號序號已達99，無法繼續產生！";
inline constexpr char kBatchTaken[] = "此批號已由其他電腦產生，請重新拷貝。";

struct UploadCriteria {
  std::string pay_date;                    // yyyymmdd
  std::string group_from, group_to;        // empty: the smallest / largest keyed group
  std::string customer_from, customer_to;  // both empty: every customer
};

// One waiting record as the upload lists it.
struct UploadRow {
  std::string seq, customer, name;
  std::int64_t amount = 0;
  std::string pay_date, due_date;  // yyyymmdd
  std::string payer_bank_branch, account, account_name, id_no;
  std::string group, pay_type, pay_code, in_account, in_bank_branch, cross_no, remark;
  std::string transfer_type;
  std::array<double, 5> fees{};
  std::vector<std::string> problems;  // empty: the record may be sent
};

// Reads the UploadRow values of ACMPAY rows whose select list holds Columns(). The positions
// are found on the first row (a lookup by name per value costs more than the reading on a
// large day), so use one reader per query.
class UploadRowReader {
 public:
  static constexpr std::size_t kCount = 23;
  static std::string Columns();
  UploadRow Read(const db::Row& r);

 private:
  bool resolved_ = false;
  std::array<int, kCount> ix_{};
};

// Streams the waiting records of the criteria in record-number order, each with its problems.
// `each` returns false to stop. Returns how many rows were handed over.
std::size_t ListUploadRows(db::Connection& data, const UploadCriteria& criteria,
                           const std::string& today,
                           const std::function<bool(const UploadRow&)>& each);

// The problem words of a row joined with commas, as the list shows them.
std::string ProblemText(const UploadRow& row);

// The batch a new upload of that debit date would get ("01" ... "99"); empty when 99 are used.
std::string NextBatch(db::Connection& data, const std::string& pay_date);

// The proposed file: the folder + "ACMPAY" + debit date + batch + ".txt".
std::filesystem::path UploadFileName(const std::filesystem::path& folder,
                                     const std::string& pay_date, const std::string& batch);

struct UploadCompany {
  std::string id_no;  // COIDNO
  std::string code;   // COCPNO, 8 characters
};

// The identification number and code of a company of Public.db; false when there is none.
bool CompanyForUpload(db::Connection& pub, const std::string& company_id, UploadCompany* company);

struct UploadResult {
  bool ok = false;
  std::string message;  // on failure; kNothingWritten when no record was written
  std::string batch;
  std::size_t records = 0;
  std::int64_t total = 0;  // whole dollars
  // Chosen records left waiting because the debit date's six-digit transaction numbers ran out.
  std::size_t unnumbered = 0;
};

inline constexpr std::int64_t kLastTransactionNumber = 999999;
// The notice for records left waiting that way.
std::string UnnumberedNotice(std::size_t count);

// Writes a new batch of the debit date with the records `seqs` that are still waiting. The file
// (written and flushed under a temporary name), the records ("11" with batch and transaction
// number), the transaction counter and the batch counter all change together or not at all: the
// database commits with a record of the waiting file, then the file is renamed into place, and
// a crash in between is finished by the next start (FinishInterruptedFiles). Call it outside any
// transaction of `data`, or the rename would come before the real commit. The batch is used
// up even when no record could be written. `written`, when given, receives the record
// numbers that went into the file (only once it is in place). With `expected_batch` given (the
// batch whose name the file was proposed under), a batch taken meanwhile by another PC stops
// the run with kBatchTaken and nothing changed.
// Before anything commits, the file is read back through the field tables and compared with
// the records meant (CheckUploadReadBack); a difference writes nothing and marks nothing. The
// file is registered (core/file_register.h) in the same transaction.
UploadResult WriteNewUpload(db::Connection& data, const UploadCompany& company,
                            const std::string& pay_date, const std::string& transfer_type,
                            std::vector<std::string> seqs, bool allow_overdue,
                            const std::filesystem::path& path, const std::string& user,
                            const Clock& clock, std::vector<std::string>* written = nullptr,
                            const std::string& expected_batch = {});

// The command line's upload: writes a new batch as WriteNewUpload does with every waiting record
// of the criteria that ListUploadRows would list without a problem, reading them once instead of
// listing first and reading the chosen ones again; the file and the records come out the same.
// Each record kept back is handed to `held_back` in list order. The file's transfer type is that of
// the last listed record. With no record to send, nothing changes (the batch stays free) and the
// message is kNothingWritten.
UploadResult WriteUploadOf(db::Connection& data, const UploadCompany& company,
                           const UploadCriteria& criteria, bool allow_overdue,
                           const std::filesystem::path& path, const std::string& user,
                           const Clock& clock,
                           const std::function<void(const UploadRow&)>& held_back,
                           const std::string& expected_batch = {});

// The batches written on a copy date: debit date (8) + batch (2), in order.
std::vector<std::string> BatchesCopiedOn(db::Connection& data, const std::string& copy_date);

// The proposed file of a re-make: the folder + "ACMPAY" + the batch text (debit date + batch).
std::filesystem::path RemakeFileName(const std::filesystem::path& folder,
                                     const std::string& batch_text);

// The box a failed write is shown in: a notice when no chosen record could go, information for
// every other failure.
BoxKind FailureBox(const UploadResult& result);

// Writes again the file of a batch from the stored records; changes nothing in the database
// but the reminder of a lost file of that batch, which it drops, and the register row of the
// file made.
UploadResult WriteRemake(db::Connection& data, const UploadCompany& company,
                         const std::string& copy_date, const std::string& batch_text,
                         const std::filesystem::path& path,
                         const FileRegistration& registration = {});

}  // namespace duvo::debit

#endif  // DUVO_DEBIT_UPLOAD_H_
