// The debit query: records of any status by debit date or by upload batch, kept by the status
// boxes, with where each one stands and how many the bank paid or refused. Listed in WkAcmPay
// for the window and its report; the same rows for the command line.
#ifndef DUVO_DEBIT_DEBIT_QUERY_H_
#define DUVO_DEBIT_DEBIT_QUERY_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/db/connection.h"
#include "core/refusal.h"
#include "core/spreadsheet_writer.h"
#include "debit/work_lists.h"
#include "report/report_document.h"

namespace duvo::debit {

inline constexpr char kStateWaiting[] = "待轉";
inline constexpr char kStateSent[] = "已轉出";
inline constexpr char kStateAnswered[] = "已回饋";

// Whether the query counts an answered record's result code as a debit made: "0" in one to four
// digits, blanks aside. Unlike the import, an empty code is no success here: a stored answer
// without a code is one the bank did not confirm.
bool CountsAsPaid(std::string_view code);

// The four status boxes of the query. A record of a status none of them names is always kept.
struct StatusBoxes {
  bool waiting = true;     // "99"
  bool sent = false;       // "11"
  bool succeeded = false;  // "00" with a success code
  bool failed = false;     // "00" with any other code
};

// Where a record stands, as the query counts it.
enum class DebitState { kWaiting, kSent, kSucceeded, kFailed, kOther };
DebitState StateOf(std::string_view status, std::string_view result_code);
// Whether the boxes keep a record in that state.
bool Kept(const StatusBoxes& boxes, DebitState state);
// The processing-state text of the grid.
const char* StateText(DebitState state);

// What the query lists. Dates are Gregorian "yyyymmdd".
struct QueryCriteria {
  bool by_batch = false;
  std::string date_from, date_to;  // debit dates; empty: open on that side
  std::string copy_date;           // the day the batch was written to its upload file
  std::string batch_text;          // debit date + batch number, 10 characters
  std::string group, customer;     // exact; empty: any
  StatusBoxes status;
};

enum class QueryField { kNone, kDateFrom, kDateTo, kCopyDate, kBatch };
using QueryRefusal = Refusal<QueryField>;
// The first thing that keeps the criteria from being listed, none when they may be.
QueryRefusal CheckQueryCriteria(const QueryCriteria& criteria);

// One listed record.
struct QueryRow {
  std::string seq, customer, name, group, pay_type, pay_code;
  std::string batch;  // debit date + batch number; empty while the record waits
  std::string state;  // the processing-state text
  DebitState kind = DebitState::kWaiting;
  std::string status;      // APDSTAT
  std::string in_account;  // the group's current account while waiting, else the stored one
  std::int64_t amount = 0;
  std::string pay_date, due_date;  // yyyymmdd
  std::string payer_bank_branch, payer_bank_name, payer_account, payer_account_name;
  std::string origin, result_code, result_text;
  // A retry made by the result-code rules names its original; `retries` counts the retries of
  // the original so far (for an original, its own retries).
  std::string retry_of;
  std::int64_t retries = 0;
};

struct QueryTotals {
  std::size_t rows = 0;
  std::int64_t total = 0;
  std::size_t succeeded = 0;
  std::size_t failed = 0;
};

// Calls `on_row` for every record of the criteria the boxes keep, by record number; nothing
// for criteria CheckQueryCriteria refuses. Returns the counters.
QueryTotals QueryDebits(db::Connection& data, db::Connection& pub, const QueryCriteria& criteria,
                        const std::function<void(const QueryRow&)>& on_row);

// Empties WkAcmPay and lists the rows of QueryDebits, all selected (dates there are ROC).
QueryTotals FillQueryList(db::Connection& data, db::Connection& pub, db::Connection& work,
                          const QueryCriteria& criteria, const ListProgress& progress = {});

// The printed list of every listed row (the selection only enables printing).
report::ReportDocument QueryListReport(db::Connection& work, const ReportHeading& heading);

// The text file of every listed row; the debit dates of the criteria (ROC yyymmdd, either may
// be empty) head it. The message is what the clerk is told.
bool WriteQueryList(db::Connection& work, const std::filesystem::path& path,
                    const std::string& from_roc, const std::string& to_roc,
                    const std::string& today_roc, std::string* message);

// The spreadsheet of every listed row in the grid's columns (the selection mark aside: every
// row goes out), headed like the text file, with the count and the total at its foot.
SheetLayout QueryListSheet(db::Connection& work, const std::string& from_roc,
                           const std::string& to_roc, const std::string& today_roc);

}  // namespace duvo::debit

#endif  // DUVO_DEBIT_DEBIT_QUERY_H_
