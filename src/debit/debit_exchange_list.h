// What the debit import/export window does with its list WkAcmPay besides reading and writing:
// selecting the rows that may be imported, counting a report side and printing it.
#ifndef DUVO_DEBIT_DEBIT_EXCHANGE_LIST_H_
#define DUVO_DEBIT_DEBIT_EXCHANGE_LIST_H_

#include <cstdint>

#include "core/db/connection.h"
#include "debit/debit_exchange.h"
#include "debit/work_lists.h"
#include "report/report_document.h"

namespace duvo::debit {

// Selects every listed row without an error text (a row with one may never be imported), or
// clears every selection.
void SelectRowsWithoutErrors(db::Connection& work, bool select);

// The rows the report prints: the selected ones, or the rejected ones (not selected, with an
// error text).
std::int64_t CountExchangeReportRows(db::Connection& work, bool successes);

// The printed list TFrmRN01AcmPayData of one side, with its count and total.
report::ReportDocument ExchangeListReport(db::Connection& work, const ReportHeading& heading,
                                          bool successes);

// The debit date a result file in the company's layout belongs to (ROC yyymmdd).
ExchangeRefusal CheckResultPayDate(const std::string& pay_date_roc);

}  // namespace duvo::debit

#endif  // DUVO_DEBIT_DEBIT_EXCHANGE_LIST_H_
