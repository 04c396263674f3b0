// Re-issuing debits the bank already had: the records of an upload batch (or of a range of
// upload days), often only the ones it refused, listed in WkAcmPay, changed in bulk on the list
// alone, and copied into new waiting records that go out with the next upload. The records
// copied from are never changed.
#ifndef DUVO_DEBIT_COPY_FAILED_H_
#define DUVO_DEBIT_COPY_FAILED_H_

#include <cstdint>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/db/connection.h"
#include "core/refusal.h"
#include "core/tdbase.h"
#include "debit/work_lists.h"

namespace duvo::debit {

inline constexpr char kOriginCopy[] = "系統複製";
inline constexpr char kCopyDone[] =
    "扣款資料複製完成，若要產生扣款媒體檔案，\r\n請至【繳費管理(P)】 -> 【2.扣款資料轉銀行】 "
    "進行後續作業。";
inline constexpr char kNothingToList[] = "無符合資料";

// What the copy list is filled from. Dates are Gregorian "yyyymmdd".
struct CopyCriteria {
  bool by_batch = true;
  std::string copy_date;           // the day the batch was written to its upload file
  std::string batch_text;          // debit date + batch number, 10 characters
  std::string date_from, date_to;  // upload days; empty: open on that side
  bool failed_only = false;        // only records the bank answered with a failure
};

enum class CopyField { kNone, kCopyDate, kBatch, kDateFrom, kDateTo };
using CopyRefusal = Refusal<CopyField>;

// The first thing that keeps the criteria from being listed (F2), none when they may be.
CopyRefusal CheckCopyCriteria(const CopyCriteria& criteria);
// The order of a date range, asked when one of its ends is left: `edited` names that end, and a
// date picked from the calendar is refused in other words than a typed one.
CopyRefusal CheckCopyDateOrder(const std::string& from, const std::string& to, CopyField edited,
                               bool picked);

// Empties WkAcmPay and lists the records of the criteria, all selected, by record number.
// Nothing is listed for criteria CheckCopyCriteria refuses.
ListTotals FillCopyList(db::Connection& data, db::Connection& pub, db::Connection& work,
                        const CopyCriteria& criteria, const ListProgress& progress = {});

// Writes the ticked fields of a bulk change to the selected rows of the list only: the records
// listed here were sent already, and the change is meant for their copies. Returns how many rows
// changed (none when CheckBulkChange refuses the change).
std::size_t ApplyBulkChangeToList(db::Connection& work, const BulkChange& change);

// The count and the amount of the selected rows.
struct SelectedSum {
  std::int64_t count = 0;
  std::int64_t total = 0;
};
SelectedSum SelectedRowsSum(db::Connection& work);

// The values of a new waiting record made from one the bank had already.
struct WaitingCopy {
  std::string company_code;
  std::string pay_date, due_date;  // yyyymmdd
  std::int64_t amount = 0;
  std::string remark, customer, name;
  std::string payer_bank_branch, payer_account, payer_account_name, id_no, cross_no;
  std::string group, transfer_type, pay_type, pay_code, in_bank_branch, in_account;
  std::string origin = kOriginCopy;
  std::string retry_of;  // the original debit of a retry; empty for a copy
};
// Adds the record, waiting and keyed today by `user`, inside the caller's transaction; returns
// its new record number (an error when the day's numbers are used up).
std::string AddWaitingCopy(db::Connection& data, TDBase& counters, const WaitingCopy& copy,
                           const std::string& user, const Clock& clock);

// Adds a new waiting record (origin kOriginCopy) for every selected row, with the row's values,
// in one transaction; then empties the list (unselected rows are dropped unwritten). Returns the
// new record numbers in list order. On an error nothing is written and the list stays.
std::vector<std::string> CopyListedRows(db::Connection& data, db::Connection& work,
                                        const std::string& company_code, const std::string& user,
                                        const Clock& clock);

}  // namespace duvo::debit

#endif  // DUVO_DEBIT_COPY_FAILED_H_
