// The bank's result file of a debit upload: the frame checks, matching each answer to its
// record, the answer stored, and what every line says.
#ifndef DUVO_DEBIT_RESULT_IMPORT_H_
#define DUVO_DEBIT_RESULT_IMPORT_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/connection.h"
#include "core/file_register.h"
#include "exchange/company_format.h"

namespace duvo::debit {

inline constexpr char kBadResultFile[] = "檔案格式錯誤，請選擇正確的檔案。";
inline constexpr char kDebitSucceeded[] = "扣款成功";

// One answer line as the list shows it.
struct ResultLine {
  std::string trn_no;
  bool matched = false;
  std::string customer, name, id_no;  // from the matched record
  std::string payer_bank_branch;      // from the matched record
  std::string status;                 // the line's record status
  std::string pay_type, pay_code, cross_no;
  std::string due_date;     // yyyymmdd as read
  std::int64_t amount = 0;  // whole dollars
  std::string payer_account, collecting_account;
  std::string collecting_bank;  // bank code + "0000"
  std::string result_code, bank_trn_no, debited_on;
  std::int64_t fees[5] = {0, 0, 0, 0, 0};  // whole dollars
  bool success = false;
  std::string message;  // kDebitSucceeded or what went wrong
};

inline constexpr char kDuplicateTrnNo[] = "交易序號重複";
inline constexpr char kTrailerCountDiffers[] = "尾筆資料之總筆數與明細不符";
inline constexpr char kTrailerTotalDiffers[] = "尾筆資料之總金額與明細不符";

struct [[nodiscard]] ResultImport {
  bool ok = false;
  std::string message;   // kBadResultFile, or why the file could not be read
  std::string detail;    // for kBadResultFile: the line, record, field and value at fault
  std::string pay_date;  // the header's debit date
  std::size_t lines = 0, successes = 0, failures = 0;
  std::int64_t amount = 0;  // sum of the successful amounts
  // Doubts about a file that was imported all the same (the trailer's count or total not
  // agreeing with the details), to be shown to the clerk.
  std::vector<std::string> warnings;
};

// A result code that means the debit went through.
bool IsSuccessCode(const std::string& code);
// The text of a result code: empty for success, else " ," + the message-code text (kind "P"),
// or " ,訊息代碼未定義" when the code is unknown.
std::string ResultCodeText(db::Connection& pub, const std::string& code);

// Reads the whole file first (a malformed one changes nothing: a wrong frame, a field holding
// characters it may not, a header debit date that is no date), then stores each matched answer
// in one transaction and hands every line to `each` in file order. A transaction number met a
// second time is a failure and is not applied again. The file goes into the register: imported
// (with the answers) or refused (a malformed one). Whether the same bytes were imported before
// is the caller's question to ask first (SecondImportQuestion).
ResultImport ImportBankResult(db::Connection& pub, db::Connection& data,
                              const std::filesystem::path& file,
                              const std::function<void(const ResultLine&)>& each,
                              const FileRegistration& registration = {});

// A detail line of the bank's result as the import's first pass judges it: the quick look at its
// bytes that vouches for the usual line, and the full reading that decides when the quick look
// cannot. The quick look must never take a line the full reading refuses.
bool DetailPlainlyReadable(std::string_view record);
bool DetailReadable(std::string_view record);

// The result file in the company's own layout (the "RRDefIn" definition), for the debits of
// `pay_date` (AD yyyymmdd, chosen by the clerk): each line is matched by its transaction number,
// fee code and amount and stored as the bank's own answer would be, one line per transaction.
// A line that matches nothing, is not a result ("00") or holds a value that fails its check is a
// failure. Needs the definition: `format` as exchange::UsableFormat gives it. The file goes into
// the register as the bank-format import puts it there (imported, or refused when nothing of it
// was stored); the second-import question is the caller's, as there.
struct CustomResultOptions {
  std::string pay_date;   // AD yyyymmdd
  std::string today_ad;   // century of two-digit years
};
ResultImport ImportCustomResult(db::Connection& pub, db::Connection& data,
                                const exchange::CompanyFormat& format,
                                const std::filesystem::path& file,
                                const CustomResultOptions& options,
                                const std::function<void(const ResultLine&)>& each,
                                const FileRegistration& registration = {});
inline constexpr char kNoResultRecord[] = "  無銷帳資料";

// "1,234,567": whole numbers with thousands separators, as the lists show amounts.
std::string WithThousands(std::int64_t n);

// The text file of the successful (or the failed) lines listed in the scratch table WkAcmPay.
// False with the message when it could not be written; on success the message is the one to show.
bool WriteResultList(db::Connection& work, const std::filesystem::path& path, bool successes,
                     const std::string& today_roc, std::string* message);

}  // namespace duvo::debit

#endif  // DUVO_DEBIT_RESULT_IMPORT_H_
