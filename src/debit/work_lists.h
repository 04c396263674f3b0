// The scratch list WkAcmPay behind the debit windows: filled from ACMPAY for maintenance, for a
// new upload and for a re-make; the bulk change of the maintenance list; the text file of the
// upload list.
#ifndef DUVO_DEBIT_WORK_LISTS_H_
#define DUVO_DEBIT_WORK_LISTS_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/db/connection.h"
#include "core/spreadsheet_writer.h"
#include "debit/records.h"
#include "debit/result_import.h"
#include "debit/upload.h"
#include "report/report_document.h"

namespace duvo::debit {

// Called every few hundred rows with the number listed so far (to keep a window alive).
using ListProgress = std::function<void(std::size_t)>;

struct MaintenanceCriteria {
  bool by_pay_date = false;        // the debit date; otherwise the entry date
  std::string date_from, date_to;  // yyyymmdd; empty: open on that side
  bool by_customer = false;        // the customer number; otherwise the group code
  std::string code_from, code_to;  // both empty: every code
};

struct ListTotals {
  std::size_t rows = 0;
  std::size_t selected = 0;
  std::int64_t total = 0;     // sum of the selected amounts
  std::string transfer_type;  // upload: the last listed record's APDTYPE
};

// How a fill that runs beside its window hands over its rows: it commits the first `first` rows,
// then every `every` rows, and tells `committed` the totals after each commit and at the end.
// `committed` may throw to stop the fill: the open chunk rolls back, the committed rows stay
// (the caller empties the list). Without `committed` the whole list is one transaction.
struct ListChunks {
  std::size_t first = 500;
  std::size_t every = 5000;
  std::function<void(const ListTotals&)> committed;
};

// Empties WkAcmPay and lists every waiting record of the criteria, all selected.
ListTotals FillMaintenanceList(db::Connection& data, db::Connection& pub, db::Connection& work,
                               const MaintenanceCriteria& criteria,
                               const ListProgress& progress = {}, const ListChunks& chunks = {});

// Empties WkAcmPay and lists the waiting records of a debit date with their problems
// (WKDETAILSPACE); only rows without problems are selected.
ListTotals FillUploadList(db::Connection& data, db::Connection& pub, db::Connection& work,
                          const UploadCriteria& criteria, const std::string& today,
                          const ListProgress& progress = {}, const ListChunks& chunks = {});

// Empties WkAcmPay and lists every record of a batch written on the copy date (batch text:
// debit date + batch number), whatever its status, all selected.
ListTotals FillRemakeList(db::Connection& data, db::Connection& pub, db::Connection& work,
                          const std::string& copy_date, const std::string& batch_text,
                          const ListProgress& progress = {}, const ListChunks& chunks = {});

// Re-reads the records of those maintenance rows after they were edited: a row whose record is
// gone or no longer waiting leaves the list, the others show the record's values and keep their
// selection.
void RefreshListedRows(db::Connection& data, db::Connection& pub, db::Connection& work,
                       const std::vector<std::string>& seqs);

// Empties WkAcmPay and imports a bank result file, listing every answer: the successes selected,
// the failures with their message. A rejected file leaves the list empty. With `chunks`, the list
// is committed chunk by chunk as the import goes on (the import itself still commits once, at the
// end), so a window can show it growing.
ResultImport FillResultList(db::Connection& pub, db::Connection& data, db::Connection& work,
                            const std::filesystem::path& file, const ListProgress& progress = {},
                            const FileRegistration& registration = {},
                            const ListChunks& chunks = {});
// The same for a result file in the company's own layout ("RRDefIn"), for the debits of the
// chosen debit date.
ResultImport FillCustomResultList(db::Connection& pub, db::Connection& data,
                                  db::Connection& work, const exchange::CompanyFormat& format,
                                  const std::filesystem::path& file,
                                  const CustomResultOptions& options,
                                  const ListProgress& progress = {},
                                  const ListChunks& chunks = {});

// Selects every listed row that has no problem, or unselects every row.
void SelectUploadRows(db::Connection& work, bool select);
// How many listed rows have no problem (the rows that may be selected).
std::int64_t SelectableRows(db::Connection& work);

// The record numbers of the selected rows, in order.
std::vector<std::string> SelectedSeqs(db::Connection& work);

// Removes the rows of those record numbers from the list.
void RemoveListedRows(db::Connection& work, const std::vector<std::string>& seqs);

// The dialog of the bulk change: which fields change and their new values.
struct BulkChange {
  bool pay_date = false, due_date = false, amount = false, remark = false;
  std::string pay_date_roc, due_date_roc;  // yyymmdd
  std::string amount_text;                 // as typed
  std::string remark_text;
};

// The first refusal of the dialog's F2 (shown as a notice), none when the change may be made.
DebitRefusal CheckBulkChange(const BulkChange& change);
// What leaving the dialog's amount field says (empty text: nothing).
DebitRefusal CheckBulkAmountTyped(const std::string& text);

// Writes the ticked fields to every selected row and to its record while the record still
// waits, in one transaction per database. Returns how many records changed (none when the
// change is one CheckBulkChange refuses).
std::size_t ApplyBulkChange(db::Connection& data, db::Connection& work, const BulkChange& change,
                            const std::string& user, const Clock& clock);

// Deletes the waiting record of a listed row and the row. False when the record was already
// gone or no longer waiting (the row goes all the same).
bool DeleteListedDebit(db::Connection& data, db::Connection& work, const std::string& seq);

// Every listed record number, in order; the physical row of one (0 when it is not listed).
std::vector<std::string> ListedSeqs(db::Connection& work);
std::int64_t ListedRowId(db::Connection& work, const std::string& seq);
// How many rows are listed selected (or not selected).
std::int64_t CountListed(db::Connection& work, bool selected);

// What every printed list carries at its head.
struct ReportHeading {
  std::string company_name;
  std::string today_roc;  // yyymmdd
};
// The printed list of the selected rows of an upload (or re-make) list.
report::ReportDocument UploadListReport(db::Connection& work, const ReportHeading& heading,
                                        const std::string& pay_date, const std::string& group_from);
// The printed list of a result file's successes, or of its failures.
report::ReportDocument ResultListReport(db::Connection& work, const ReportHeading& heading,
                                        bool successes);

// The cells of the selected rows of a list for a spreadsheet, column by column (a column with
// a mask shows its value through it), with their count and total amount.
struct ListColumn {
  std::string field;
  std::string mask;
  std::string title;       // the column's heading in a spreadsheet
  double width_chars = 0;  // its width there
  bool number = false;
};
struct ListedCells {
  std::vector<std::vector<std::string>> rows;
  std::int64_t count = 0;
  std::int64_t total = 0;
};
ListedCells SelectedListCells(db::Connection& work, const std::vector<ListColumn>& columns);

// The spreadsheet of the selected rows of an upload (or re-make) list, in the columns the clerk
// sees, with the count and the total at its foot.
SheetLayout UploadListSheet(db::Connection& work, const std::vector<ListColumn>& columns,
                            const std::string& pay_date_roc, const std::string& group_from,
                            const std::string& today_roc);
// The spreadsheet of a result list (successes or failures), under `title`: the printed list's
// columns with the amount a number, and the count, fee and amount totals at its foot.
SheetLayout ResultListSheet(db::Connection& work, bool successes, const std::string& title);

// The text file of the selected rows of an upload list.
bool WriteUploadList(db::Connection& work, const std::filesystem::path& path,
                     const std::string& pay_date_roc, const std::string& group_from,
                     const std::string& today_roc, std::string* message);

}  // namespace duvo::debit

#endif  // DUVO_DEBIT_WORK_LISTS_H_
