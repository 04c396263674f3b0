/*
 * Fills the work table WkAcmPay, from which the debit forms show, select, print and export their
 * lists, and applies the list's bulk edits back to the data database. Each Fill function empties
 * the table and then streams rows into it from one source: entered records, waiting upload
 * records, the records of a batch, or the lines of a bank result file. The work-database
 * transactions are held by a ChunkedWrite, and BankNames caches the bank-name lookups made while
 * rows are inserted. Once a list is filled, the remaining functions only read the table or change
 * it by record number; ApplyBulkChange writes to both databases. The problem text is stored in
 * WKDETAILSPACE, and an empty value there is what makes a row selectable.
 */
#include "debit/work_lists.h"

#include <algorithm>
#include <map>
#include <optional>

#include "core/checks.h"
#include "core/dates.h"
#include "core/statements.h"
#include "core/text_file.h"
#include "debit/records.h"
#include "debit/result_import.h"
#include "shared/strings.h"

namespace duvo::debit {

namespace {

// The name handed to EmptyWorkTable. The SQL strings below spell out the same table name.
constexpr char kTable[] = "WkAcmPay";

// Turns a Gregorian yyyymmdd into the ROC yyymmdd form the list shows. A blank date stays empty
// rather than being passed to DateStrTx.
std::string Roc(const std::string& ad) {
  const std::string t = Trim(ad);
  return t.empty() ? std::string() : DateStrTx(t, kDateAdYYYYMMDD, kDateRocYYYMMDD);
}

// Bank names of "bbbBBBB" bank/branch texts, looked up once per list.
class BankNames {
 public:
  // Holds a reference to the public database, which must outlive the cache.
  explicit BankNames(db::Connection& pub) : pub_(pub) {}
  // Splits a "bbbBBBB" text into the first three characters as the bank and the rest as the
  // branch; "0990012" becomes bank "099" and branch "0012". The cache is keyed by the whole text,
  // so each distinct text reaches BranchName once per list. A returned reference stays valid while
  // more entries are added, because std::map does not move its elements.
  const std::string& Of(const std::string& bank_branch) {
    auto it = names_.find(bank_branch);
    if (it == names_.end()) {
      const std::string bank = bank_branch.substr(0, 3);
      const std::string branch = bank_branch.size() > 3 ? bank_branch.substr(3) : std::string();
      it = names_.emplace(bank_branch, BranchName(pub_, bank, branch)).first;
    }
    return it->second;
  }
  // The bank alone, by its first three digits.
  const std::string& OfBank(const std::string& code) {
    // Keyed by the three-character bank alone, so all branches of one bank share a single BankName
    // lookup.
    const std::string bank = code.substr(0, 3);
    auto it = bank_names_.find(bank);
    if (it == bank_names_.end()) it = bank_names_.emplace(bank, BankName(pub_, bank)).first;
    return it->second;
  }

 private:
  db::Connection& pub_;
  // Two separate caches, because the same key text would stand for a branch in one and for a bank
  // in the other.
  std::map<std::string, std::string> names_, bank_names_;
};

// The columns every list writes, in the order of kInsert's placeholders.
constexpr char kInsert[] =
    "INSERT INTO WkAcmPay (WKACTIVE, WKSEQNO, WKKEYDATE, WKPAYDATE, WKSTAT, WKOTHERNO, "
    "WKOTHERNAME, WKOTHERSNID, WKCASH, WKDUEDATE, WKCANDUE, WKBKIDOUT, WKBKNAMEOUT, WKBKACTOUT, "
    "WKBKACTNAMEOUT, WKBKIDIN, WKBKNAMEIN, WKBKACTIN, WKCROSSNO, WKREMARK, WKGRPCODE, WKPAYTYPE, "
    "WKPAYCODE, WKTRNTYPE, WKTRNNO, WKCOMNO, WKVERIFYMSG, WKDETAILSPACE, WKFEE1, WKFEE2, WKFEE3, "
    "WKFEE4, WKFEE5, WKPATCHNO) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
    "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// One row of a list: the record's values as the upload reads them, and what the other lists
// show besides.
struct ListedRow {
  UploadRow record;
  // These list-only fields stay at their defaults, status entered and the rest empty, for rows
  // built straight from an UploadRow.
  std::string key_date, status = kStatEntered, trn_no, com_no, patch_no;  // Gregorian key date
  bool can_due = false;
  // Becomes WKACTIVE "*" when true and "" when false.
  bool selected = true;
  std::string verify_text;
};

// What a whole-record list selects: the reader's columns and those only the lists show.
std::string ListColumns() {
  // The list-only columns come before the reader's columns. The reader finds its positions on the
  // first row, so columns added in front of its own do not upset it.
  return "APDKEYDATE, APDSTAT, APDCANDUE, APDTRNNO, APDCOMNO, APDPATCHNO, " +
         UploadRowReader::Columns();
}

// The same reader must serve every row of one query, because it keeps the positions it resolved on
// the first row.
ListedRow ListedOf(UploadRowReader& reader, const db::Row& r) {
  ListedRow row;
  row.record = reader.Read(r);
  row.key_date = Trim(r.Text("APDKEYDATE"));
  row.status = Trim(r.Text("APDSTAT"));
  row.can_due = r.Bool("APDCANDUE");
  row.trn_no = Trim(r.Text("APDTRNNO"));
  row.com_no = Trim(r.Text("APDCOMNO"));
  row.patch_no = Trim(r.Text("APDPATCHNO"));
  return row;
}

// The values must follow the order of kInsert's placeholders. Dates are stored in ROC form, and
// the problem text goes to WKDETAILSPACE, which SelectUploadRows and SelectableRows test for
// emptiness.
void InsertRow(db::Connection& work, BankNames& banks, const ListedRow& row) {
  const UploadRow& r = row.record;
  work.Execute(kInsert, {row.selected ? "*" : "",
                         r.seq,
                         Roc(row.key_date),
                         Roc(r.pay_date),
                         row.status,
                         r.customer,
                         r.name,
                         r.id_no,
                         static_cast<long long>(r.amount),
                         Roc(r.due_date),
                         row.can_due,
                         r.payer_bank_branch,
                         banks.Of(r.payer_bank_branch),
                         r.account,
                         r.account_name,
                         r.in_bank_branch,
                         banks.Of(r.in_bank_branch),
                         r.in_account,
                         r.cross_no,
                         r.remark,
                         r.group,
                         r.pay_type,
                         r.pay_code,
                         r.transfer_type,
                         row.trn_no,
                         row.com_no,
                         row.verify_text,
                         ProblemText(r),
                         r.fees[0],
                         r.fees[1],
                         r.fees[2],
                         r.fees[3],
                         r.fees[4],
                         row.patch_no});
}

// Looks up verification for each row, by customer and group.
std::string VerifyText(db::Connection& data, const UploadRow& r) {
  return IsVerified(data, r.customer, r.group) ? "已核印" : "未核印";
}

// Reports progress on every 500th row (500, 1000, …). The count is taken after the increment, so
// it never reports 0.
void Tick(const ListProgress& progress, std::size_t n) {
  if (progress && n % 500 == 0) progress(n);
}

// The work database's side of a fill: one transaction, or chunks committed one after another
// when the fill runs beside its window.
class ChunkedWrite {
 public:
  // The first transaction opens here, before the Fill function empties the table, so the emptying
  // belongs to the first chunk.
  ChunkedWrite(db::Connection& work, const ListChunks& chunks) : work_(work), chunks_(chunks) {
    tx_.emplace(work_);
  }
  // After each listed row.
  void Listed(const ListTotals& totals) {
    // Without a `committed` callback, the whole fill stays in one transaction until Finish.
    if (!chunks_.committed) return;
    // Both settings are raised to at least 1. With first 100 and every 500, chunks commit after
    // rows 100, 600, 1100, and so on.
    const std::size_t n = totals.rows, first = std::max<std::size_t>(chunks_.first, 1),
                      every = std::max<std::size_t>(chunks_.every, 1);
    if (n == first || (n > first && (n - first) % every == 0)) CommitChunk(totals, true);
  }
  // Commits whatever is left and does not reopen, so the work database is outside any transaction
  // afterwards.
  void Finish(const ListTotals& totals) { CommitChunk(totals, false); }

 private:
  // The callback runs while no transaction is open on the work database, after the rows up to
  // `totals` are committed. A new transaction opens only if more rows are coming.
  void CommitChunk(const ListTotals& totals, bool more) {
    tx_->Commit();
    tx_.reset();
    if (chunks_.committed) chunks_.committed(totals);
    if (more) tx_.emplace(work_);
  }

  db::Connection& work_;
  const ListChunks& chunks_;
  // Held in an optional so a transaction can be ended and a new one begun inside the same object.
  std::optional<db::Transaction> tx_;
};

// A code range as the lists take it: none when both ends are empty, equality when they are
// equal, otherwise from the smaller to the larger (an empty end counts as the empty text).
void AddCodeRange(const std::string& column, const std::string& from_raw, const std::string& to_raw,
                  std::string& sql, db::Params& params) {
  // From "B" to "A" selects codes from "A" to "B". From "" to "C" selects everything up to "C",
  // because the empty end is compared as empty text.
  const std::string from = Trim(from_raw), to = Trim(to_raw);
  if (from.empty() && to.empty()) return;
  if (from == to) {
    sql += " AND " + column + " = ?";
    params.emplace_back(from);
    return;
  }
  sql += " AND " + column + " >= ? AND " + column + " <= ?";
  params.emplace_back(std::min(from, to));
  params.emplace_back(std::max(from, to));
}

// Removes commas, dollar signs and spaces, so "$1,234" becomes "1234". It checks nothing else.
std::string StripNumberText(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c != ',' && c != '$' && c != ' ') out += c;
  }
  return out;
}

}  // namespace

// Lists only entered records, filtered on either the debit date or the key date. A blank end of
// the date range is opened to 19000101 or 30001231. The code range filters on customer or on
// group, depending on `by_customer`. Every row is selected and counted in the totals.
ListTotals FillMaintenanceList(db::Connection& data, db::Connection& pub, db::Connection& work,
                               const MaintenanceCriteria& c, const ListProgress& progress,
                               const ListChunks& chunks) {
  ListTotals totals;
  ChunkedWrite write(work, chunks);
  EmptyWorkTable(work, kTable);
  const std::string date_column = c.by_pay_date ? "APDPAYDATE" : "APDKEYDATE";
  const std::string from = Trim(c.date_from).empty() ? "19000101" : Trim(c.date_from);
  const std::string to = Trim(c.date_to).empty() ? "30001231" : Trim(c.date_to);
  std::string sql = "SELECT " + ListColumns() + " FROM ACMPAY WHERE APDSTAT = ? AND " +
                    date_column + " >= ? AND " + date_column + " <= ?";
  db::Params params{kStatEntered, from, to};
  AddCodeRange(c.by_customer ? "APDCTID" : "APDGRPCODE", c.code_from, c.code_to, sql, params);
  sql += " ORDER BY APDSEQ";
  BankNames banks(pub);
  UploadRowReader reader;
  // Rows are inserted as the query streams them, with one verification lookup for each row.
  data.QueryEach(sql, params, [&](const db::Row& r) {
    ListedRow row = ListedOf(reader, r);
    row.verify_text = VerifyText(data, row.record);
    InsertRow(work, banks, row);
    ++totals.rows;
    ++totals.selected;
    totals.total += row.record.amount;
    Tick(progress, totals.rows);
    write.Listed(totals);
    return true;
  });
  write.Finish(totals);
  return totals;
}

// Each listed record is read again. A record that is no longer entered drops out of the list, and
// one that still is returns with its current values but keeps the selection mark it had. Record
// numbers that are not in the list are skipped. The whole pass is one work transaction.
void RefreshListedRows(db::Connection& data, db::Connection& pub, db::Connection& work,
                       const std::vector<std::string>& seqs) {
  BankNames banks(pub);
  db::Transaction tx(work);
  for (const std::string& raw : seqs) {
    const std::string seq = Trim(raw);
    const db::Value active = work.Scalar("SELECT WKACTIVE FROM WkAcmPay WHERE WKSEQNO = ?", {seq});
    // A row that is not found gives a null value, which is how an unlisted record is told apart
    // from an unselected one, whose mark is "".
    if (active.is_null()) continue;  // not listed
    work.Execute("DELETE FROM WkAcmPay WHERE WKSEQNO = ?", {seq});
    std::unique_ptr<db::Row> r =
        data.QueryOne("SELECT " + ListColumns() + " FROM ACMPAY WHERE APDSEQ = ? AND APDSTAT = ?",
                      {seq, kStatEntered});
    if (!r) continue;
    // A new reader for each record, because each QueryOne is a separate query and the reader only
    // resolves positions once.
    UploadRowReader reader;
    ListedRow row = ListedOf(reader, *r);
    row.selected = active.AsText() == "*";
    row.verify_text = VerifyText(data, row.record);
    InsertRow(work, banks, row);
  }
  tx.Commit();
}

// Rows come in the order and with the problems that ListUploadRows gives them. A row with a
// problem is listed but not selected, and only selected rows add to `selected` and `total`.
// `transfer_type` ends up as that of the last listed row.
ListTotals FillUploadList(db::Connection& data, db::Connection& pub, db::Connection& work,
                          const UploadCriteria& criteria, const std::string& today,
                          const ListProgress& progress, const ListChunks& chunks) {
  ListTotals totals;
  ChunkedWrite write(work, chunks);
  EmptyWorkTable(work, kTable);
  BankNames banks(pub);
  ListUploadRows(data, criteria, today, [&](const UploadRow& record) {
    ListedRow row;
    row.record = record;
    row.selected = record.problems.empty();
    InsertRow(work, banks, row);
    ++totals.rows;
    totals.transfer_type = record.transfer_type;
    if (row.selected) {
      ++totals.selected;
      totals.total += record.amount;
    }
    Tick(progress, totals.rows);
    write.Listed(totals);
    return true;
  });
  write.Finish(totals);
  return totals;
}

// The batch text must be the debit date (8) plus the batch (2) after trimming. Any other length
// leaves the table empty and the totals at zero. BatchFilter supplies the WHERE clause for the
// copy date and the batch.
ListTotals FillRemakeList(db::Connection& data, db::Connection& pub, db::Connection& work,
                          const std::string& copy_date, const std::string& batch_text,
                          const ListProgress& progress, const ListChunks& chunks) {
  ListTotals totals;
  ChunkedWrite write(work, chunks);
  EmptyWorkTable(work, kTable);
  const std::string text = Trim(batch_text);
  if (text.size() == 10) {
    BankNames banks(pub);
    UploadRowReader reader;
    const RecordFilter batch = BatchFilter(copy_date, text);
    data.QueryEach(
        "SELECT " + ListColumns() + " FROM ACMPAY WHERE " + batch.sql + " ORDER BY APDSEQ",
        batch.params, [&](const db::Row& r) {
          const ListedRow row = ListedOf(reader, r);
          InsertRow(work, banks, row);
          ++totals.rows;
          ++totals.selected;
          totals.total += row.record.amount;
          totals.transfer_type = row.record.transfer_type;
          Tick(progress, totals.rows);
          write.Listed(totals);
          return true;
        });
  }
  write.Finish(totals);
  return totals;
}

namespace {

// One answer line of a result file as a row of the list.
void ListResultLine(db::Connection& work, BankNames& banks, const ResultLine& line) {
  work.Execute(
      "INSERT INTO WkAcmPay (WKBKNAMEOUT, WKBKNAMEIN, WKACTIVE, WKTRNNO, WKSTAT, WKOTHERNO, "
      "WKOTHERNAME, WKOTHERSNID, WKPAYTYPE, WKPAYCODE, WKDUEDATE, WKCASH, WKBKACTOUT, WKBKACTIN, "
      "WKCROSSNO, WKRSCODE, WKRSPAYDATE, WKBKTRNNO, WKMEMO, WKFEE1, WKFEE2, WKFEE3, WKFEE4, "
      "WKFEE5) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {banks.Of(line.payer_bank_branch),
       banks.OfBank(line.collecting_bank),
       line.success ? "*" : "",
       line.trn_no,
       line.status,
       line.customer,
       line.name,
       line.id_no,
       line.pay_type,
       line.pay_code,
       Roc(line.due_date),
       static_cast<long long>(line.amount),
       line.payer_account,
       line.collecting_account,
       line.cross_no,
       line.result_code,
       Roc(line.debited_on),
       line.bank_trn_no,
       line.message,
       line.fees[0],
       line.fees[1],
       line.fees[2],
       line.fees[3],
       line.fees[4]});
}

// The list's totals as the rows come: the successes are the selected rows.
void CountResultLine(ListTotals& totals, const ResultLine& line) {
  // Every line counts as a row, and only successful lines add to `selected` and the amount.
  ++totals.rows;
  if (line.success) {
    ++totals.selected;
    totals.total += line.amount;
  }
}

}  // namespace

// The import calls back once for each answer line, and each line is listed and counted as it
// arrives. Finish commits the work rows even when the import fails, so the table is emptied again
// after that commit.
ResultImport FillResultList(db::Connection& pub, db::Connection& data, db::Connection& work,
                            const std::filesystem::path& file, const ListProgress& progress,
                            const FileRegistration& registration, const ListChunks& chunks) {
  ListTotals totals;
  ChunkedWrite write(work, chunks);
  EmptyWorkTable(work, kTable);
  BankNames banks(pub);
  const ResultImport result = ImportBankResult(pub, data, file, [&](const ResultLine& line) {
    ListResultLine(work, banks, line);
    CountResultLine(totals, line);
    Tick(progress, totals.rows);
    write.Listed(totals);
  }, registration);
  write.Finish(totals);
  // An import that did not end well stored nothing: its lines are no list either.
  if (!result.ok) EmptyWorkTable(work, kTable);
  return result;
}

// Works the same as FillResultList, with the lines read through the company's own format and
// options.
ResultImport FillCustomResultList(db::Connection& pub, db::Connection& data,
                                  db::Connection& work, const exchange::CompanyFormat& format,
                                  const std::filesystem::path& file,
                                  const CustomResultOptions& options,
                                  const ListProgress& progress, const ListChunks& chunks) {
  ListTotals totals;
  ChunkedWrite write(work, chunks);
  EmptyWorkTable(work, kTable);
  BankNames banks(pub);
  const ResultImport result =
      ImportCustomResult(pub, data, format, file, options, [&](const ResultLine& line) {
        ListResultLine(work, banks, line);
        CountResultLine(totals, line);
        Tick(progress, totals.rows);
        write.Listed(totals);
      });
  write.Finish(totals);
  return result;
}

// Selecting marks only the rows whose problem text is empty, and clears the mark on the rest.
// Deselecting clears every row.
void SelectUploadRows(db::Connection& work, bool select) {
  if (select) {
    work.Execute(
        "UPDATE WkAcmPay SET WKACTIVE = CASE WHEN COALESCE(WKDETAILSPACE, '') = '' THEN '*' ELSE "
        "'' END");
  } else {
    work.Execute("UPDATE WkAcmPay SET WKACTIVE = ''");
  }
}

std::int64_t SelectableRows(db::Connection& work) {
  return work.Scalar("SELECT COUNT(*) FROM WkAcmPay WHERE COALESCE(WKDETAILSPACE, '') = ''")
      .AsInt();
}

// Selected record numbers, trimmed and in record-number order. ApplyBulkChange uses this same
// order for its updates.
std::vector<std::string> SelectedSeqs(db::Connection& work) {
  std::vector<std::string> seqs;
  work.QueryEach("SELECT WKSEQNO FROM WkAcmPay WHERE WKACTIVE = '*' ORDER BY WKSEQNO", {},
                 [&seqs](const db::Row& r) {
                   seqs.push_back(Trim(r.Text("WKSEQNO")));
                   return true;
                 });
  return seqs;
}

void RemoveListedRows(db::Connection& work, const std::vector<std::string>& seqs) {
  db::Transaction tx(work);
  for (const std::string& seq : seqs) work.Execute("DELETE FROM WkAcmPay WHERE WKSEQNO = ?", {seq});
  tx.Commit();
}

// When both dates are given, each is checked for validity before the due date is compared with the
// debit date. The comparison is done on the text, which keeps date order for the fixed-width
// yyymmdd form. For the amount, the text left after stripping must be non-empty and not all zeros:
// "0" and "$0" are refused as a data error. Then come the limit, and finally any character that is
// not a digit.
DebitRefusal CheckBulkChange(const BulkChange& change) {
  auto refuse = [](const char* message, DebitField field) {
    return DebitRefusal::Of(message, field, BoxKind::kNotice);
  };
  if (change.pay_date && change.due_date) {
    const std::string pay = Trim(change.pay_date_roc), due = Trim(change.due_date_roc);
    if (!IsValidDate(pay, kDateRocYYYMMDD)) return refuse("扣帳日不合法", DebitField::kPayDate);
    if (!IsValidDate(due, kDateRocYYYMMDD)) return refuse("繳款期限不合法", DebitField::kDueDate);
    if (due < pay) return refuse("繳款期限必須大於或等於扣款日", DebitField::kDueDate);
  } else if (change.pay_date && !IsValidDate(Trim(change.pay_date_roc), kDateRocYYYMMDD)) {
    return refuse("扣帳日不合法", DebitField::kPayDate);
  } else if (change.due_date && !IsValidDate(Trim(change.due_date_roc), kDateRocYYYMMDD)) {
    return refuse("繳款期限不合法", DebitField::kDueDate);
  }
  if (change.amount) {
    const std::string amount = StripNumberText(Trim(change.amount_text));
    const bool digits = !amount.empty() && IsDigits(amount);
    // The "0" prefix and the 12-character cut keep stoll within range when only zero is being
    // tested. A 30-digit string of zeros still reads as 0.
    if (amount.empty() || (digits && std::stoll("0" + amount.substr(0, 12)) == 0)) {
      return refuse("金額資料錯誤", DebitField::kAmount);
    }
    if (digits && AboveAmountLimit(amount)) return refuse(kAmountLimitMessage, DebitField::kAmount);
    if (!digits) return refuse("金額輸入錯誤，請檢核。", DebitField::kAmount);
  }
  return DebitRefusal::None();
}

// Checks the amount as it is typed. Empty text is allowed, and commas or a dollar sign are refused
// because nothing is stripped here.
DebitRefusal CheckBulkAmountTyped(const std::string& raw) {
  const std::string text = Trim(raw);
  if (text.empty()) return DebitRefusal::None();
  if (!IsDigits(text)) {
    return DebitRefusal::Of("金額輸入錯誤，請檢核。", DebitField::kAmount, BoxKind::kNotice);
  }
  if (AboveAmountLimit(text)) {
    return DebitRefusal::Of(kAmountLimitMessage, DebitField::kAmount, BoxKind::kNotice);
  }
  return DebitRefusal::None();
}

// Returns 0 when no field is chosen or CheckBulkChange refuses the change. The data SET list gets
// Gregorian dates, while the work SET list keeps the ROC text the list shows. The modifier and the
// time are written only to the data record.
std::size_t ApplyBulkChange(db::Connection& data, db::Connection& work, const BulkChange& change,
                            const std::string& user, const Clock& clock) {
  if (!change.pay_date && !change.due_date && !change.amount && !change.remark) return 0;
  if (CheckBulkChange(change)) return 0;
  std::string set_data, set_work;
  db::Params data_values, work_values;
  auto add = [&](const char* data_column, const char* work_column, const db::Value& data_value,
                 const db::Value& work_value) {
    set_data += std::string(set_data.empty() ? "" : ", ") + data_column + " = ?";
    set_work += std::string(set_work.empty() ? "" : ", ") + work_column + " = ?";
    data_values.push_back(data_value);
    work_values.push_back(work_value);
  };
  auto ad = [](const std::string& roc) {
    return DateStrTx(Trim(roc), kDateRocYYYMMDD, kDateAdYYYYMMDD);
  };
  if (change.pay_date)
    add("APDPAYDATE", "WKPAYDATE", ad(change.pay_date_roc), Trim(change.pay_date_roc));
  if (change.due_date)
    add("APDDUEDATE", "WKDUEDATE", ad(change.due_date_roc), Trim(change.due_date_roc));
  if (change.amount) {
    // The check above passed, so the stripped text is non-empty digits within the amount limit.
    const long long amount = std::stoll(StripNumberText(Trim(change.amount_text)));
    add("APDCASH", "WKCASH", amount, amount);
  }
  if (change.remark)
    add("APDREMARK", "WKREMARK", Trim(change.remark_text), Trim(change.remark_text));
  set_data += ", APDMODIFIER = ?, APDTIME2 = ?";
  data_values.emplace_back(user);
  data_values.emplace_back(DateTimeText(clock.Now()));

  const std::vector<std::string> seqs = SelectedSeqs(work);
  std::vector<std::string> changed;
  {
    const std::string update =
        "UPDATE ACMPAY SET " + set_data + " WHERE APDSEQ = ? AND APDSTAT = ?";
    // Only selected records that are still entered take the change, all in one data transaction. A
    // record counts as changed only when exactly one row was updated.
    db::Transaction tx(data, db::TxMode::kImmediate);
    for (const std::string& seq : seqs) {
      db::Params p = data_values;
      p.emplace_back(seq);
      p.emplace_back(kStatEntered);
      if (data.Execute(update, p) == 1) changed.push_back(seq);
    }
    tx.Commit();
  }
  // Only rows whose record took the change show it; a record sent from another PC meanwhile
  // keeps its listed values.
  const std::string update = "UPDATE WkAcmPay SET " + set_work + " WHERE WKSEQNO = ?";
  db::Transaction tx(work);
  for (const std::string& seq : changed) {
    db::Params p = work_values;
    p.emplace_back(seq);
    work.Execute(update, p);
  }
  tx.Commit();
  return changed.size();
}

// The list row is removed whether or not DeleteDebit reports success.
bool DeleteListedDebit(db::Connection& data, db::Connection& work, const std::string& seq) {
  const bool deleted = DeleteDebit(data, seq);
  work.Execute("DELETE FROM WkAcmPay WHERE WKSEQNO = ?", {Trim(seq)});
  return deleted;
}

std::vector<std::string> ListedSeqs(db::Connection& work) {
  std::vector<std::string> seqs;
  work.QueryEach("SELECT WKSEQNO FROM WkAcmPay ORDER BY WKSEQNO", {}, [&seqs](const db::Row& r) {
    seqs.push_back(Trim(r.Text("WKSEQNO")));
    return true;
  });
  return seqs;
}

// Uses the connection's own name for the row-id column.
std::int64_t ListedRowId(db::Connection& work, const std::string& seq) {
  return work.Scalar("SELECT " + work.RowIdName() + " FROM WkAcmPay WHERE WKSEQNO = ?", {Trim(seq)})
      .AsInt();
}

std::int64_t CountListed(db::Connection& work, bool selected) {
  return work
      .Scalar(std::string("SELECT COUNT(*) FROM WkAcmPay WHERE WKACTIVE ") +
              (selected ? "=" : "<>") + " '*'")
      .AsInt();
}

// Prints the selected rows in record-number order. Each row's cells must follow the order of the
// 12 columns. The summary holds the row count and the sum of WKCASH.
report::ReportDocument UploadListReport(db::Connection& work, const ReportHeading& heading,
                                        const std::string& pay_date,
                                        const std::string& group_from) {
  report::ReportDocument doc;
  doc.company_name = heading.company_name;
  doc.title = "全國繳費代收資料";
  doc.print_date_roc = heading.today_roc;
  const std::string pay_roc = Roc(pay_date);
  doc.header_lines = {"扣帳日：" + Str2Format(pay_roc, kRocMask) + "    群組代碼：" +
                      Trim(group_from)};
  // The numbers and dates are never cut (a 14-digit account, a 10-character ID); the names wrap.
  doc.columns = {{"用戶編號", "", 24},     {"客戶名稱", "", 22, 10},
                 {"轉出銀行", "", 20, 10}, {"轉出帳號", "", 30},
                 {"轉出戶名", "", 18, 8},  {"委繳戶統編", "身分證字號", 23},
                 {"銷帳編號", "", 22},     {"金額", "", 16, 0, report::Align::kRight},
                 {"轉入銀行", "", 20, 10}, {"轉入帳號", "", 30},
                 {"繳款期限", "", 20},     {"備註", "", 20, 10}};
  doc.landscape = true;
  std::int64_t total = 0;
  work.QueryEach(
      "SELECT * FROM WkAcmPay WHERE WKACTIVE = '*' ORDER BY WKSEQNO", {}, [&](const db::Row& r) {
        total += r.Int("WKCASH");
        doc.rows.push_back(
            {Trim(r.Text("WKOTHERNO")), Trim(r.Text("WKOTHERNAME")), Trim(r.Text("WKBKNAMEOUT")),
             Trim(r.Text("WKBKACTOUT")), Trim(r.Text("WKBKACTNAMEOUT")),
             Trim(r.Text("WKOTHERSNID")), Trim(r.Text("WKCROSSNO")), WithThousands(r.Int("WKCASH")),
             Trim(r.Text("WKBKNAMEIN")), Trim(r.Text("WKBKACTIN")),
             Str2Format(Trim(r.Text("WKDUEDATE")), kRocMask), Trim(r.Text("WKREMARK"))});
        return true;
      });
  doc.summary = {{"筆數合計：", WithThousands(static_cast<std::int64_t>(doc.rows.size()))},
                 {"金額合計：", WithThousands(total)}};
  return doc;
}

// Successes are the rows marked "*" and failures are the rest. The rows are ordered by row id,
// which is the order the lines were inserted.
report::ReportDocument ResultListReport(db::Connection& work, const ReportHeading& heading,
                                        bool successes) {
  report::ReportDocument doc;
  doc.company_name = heading.company_name;
  // The two prints are signed apart: each says which list it is.
  doc.title = successes ? "扣款資料回饋成功明細表" : "扣款資料回饋失敗明細表";
  doc.print_date_roc = heading.today_roc;
  doc.columns = {{"用戶編號", "", 20},
                 {"客戶名稱", "", 30, 16},
                 {"轉出銀行", "", 24, 12},
                 {"轉出帳號", "", 22},
                 {"委繳戶統編", "身分證字號", 18},
                 {"銷帳編號", "", 22},
                 {"金額", "", 16, 0, report::Align::kRight},
                 {"實際扣帳營業日", "", 16},
                 {"繳費類別", "", 12},
                 {"費用代號", "", 12},
                 {"訊息", "", 30, 16}};
  std::int64_t total = 0;
  work.QueryEach(
      std::string("SELECT * FROM WkAcmPay WHERE WKACTIVE ") + (successes ? "=" : "<>") +
          " '*' ORDER BY " + work.RowIdName(),
      {}, [&](const db::Row& r) {
        total += r.Int("WKCASH");
        doc.rows.push_back(
            {Trim(r.Text("WKOTHERNO")), Trim(r.Text("WKOTHERNAME")), Trim(r.Text("WKBKNAMEOUT")),
             Trim(r.Text("WKBKACTOUT")), Trim(r.Text("WKOTHERSNID")), Trim(r.Text("WKCROSSNO")),
             WithThousands(r.Int("WKCASH")), Str2Format(Trim(r.Text("WKRSPAYDATE")), kRocMask),
             Trim(r.Text("WKPAYTYPE")), Trim(r.Text("WKPAYCODE")), Trim(r.Text("WKMEMO"))});
        return true;
      });
  doc.summary = {{"筆數合計：", std::to_string(doc.rows.size())},
                 {"金額合計：", WithThousands(total)}};
  return doc;
}

// Each field is checked to be a plain identifier before it is joined into the SELECT, and a bad
// name throws. WKCASH comes first, so column k of the caller is r[k + 1]. A mask, when one is
// given, formats the trimmed value.
ListedCells SelectedListCells(db::Connection& work, const std::vector<ListColumn>& columns) {
  ListedCells out;
  std::string select = "SELECT WKCASH";
  for (const ListColumn& c : columns) {
    if (!db::IsPlainIdentifier(c.field)) throw db::Error("欄位不合法：" + c.field);
    select += ", " + c.field;
  }
  work.QueryEach(
      select + " FROM WkAcmPay WHERE WKACTIVE = '*' ORDER BY WKSEQNO", {}, [&](const db::Row& r) {
        std::vector<std::string> cells;
        for (std::size_t k = 0; k < columns.size(); ++k) {
          const std::string value = Trim(r[k + 1].AsText());
          cells.push_back(columns[k].mask.empty() ? value : Str2Format(value, columns[k].mask));
        }
        out.rows.push_back(std::move(cells));
        ++out.count;
        out.total += r.Int("WKCASH");
        return true;
      });
  return out;
}

SheetLayout UploadListSheet(db::Connection& work, const std::vector<ListColumn>& columns,
                            const std::string& pay_date_roc, const std::string& group_from,
                            const std::string& today_roc) {
  SheetLayout sheet;
  sheet.title = "全國繳費(代收)扣款資料明細檔";
  // Parts of the subtitle are separated by '#'. `today_roc` is cut 3/2/2 into year, month and day,
  // so it must be the seven-character ROC date.
  sheet.subtitle = "資料條件#扣帳日 : " + Str2Format(Trim(pay_date_roc), kRocMask) +
                   " 群組代碼 : " + group_from + "#(製表日期: " + today_roc.substr(0, 3) + "年" +
                   today_roc.substr(3, 2) + "月" + today_roc.substr(5, 2) + "日)";
  for (const ListColumn& c : columns) sheet.columns.push_back({c.title, c.width_chars, c.number});
  ListedCells cells = SelectedListCells(work, columns);
  sheet.rows = std::move(cells.rows);
  // Footer cells are separated by ';': a caption, then its value.
  sheet.footer = {"總筆數:;" + std::to_string(cells.count) + ";金額總計:;" +
                  std::to_string(cells.total)};
  return sheet;
}

SheetLayout ResultListSheet(db::Connection& work, bool successes, const std::string& title) {
  // Reuses the report's columns and rows. A second caption is joined to the first with "/", and
  // every column is 16 characters wide.
  const report::ReportDocument list = ResultListReport(work, {}, successes);
  SheetLayout sheet;
  sheet.title = title;
  for (const report::ReportColumn& c : list.columns) {
    sheet.columns.push_back({c.caption2.empty() ? c.caption : c.caption + "/" + c.caption2, 16,
                             c.align == report::Align::kRight});
  }
  sheet.rows = list.rows;
  // The totals of the text file: the count, the fees the bank charged and the amount.
  const std::string where =
      std::string(" FROM WkAcmPay WHERE WKACTIVE ") + (successes ? "=" : "<>") + " '*'";
  // Only WKFEE1 is summed as the fee total.
  const std::int64_t fees = work.Scalar("SELECT COALESCE(SUM(WKFEE1), 0)" + where).AsInt();
  const std::int64_t amount = work.Scalar("SELECT COALESCE(SUM(WKCASH), 0)" + where).AsInt();
  sheet.footer = {"總筆數:;" + std::to_string(list.rows.size()) + ";手續費總計:;" +
                  WithThousands(fees) + ";金額總計:;" + WithThousands(amount)};
  return sheet;
}

bool WriteUploadList(db::Connection& work, const std::filesystem::path& path,
                     const std::string& pay_date_roc, const std::string& group_from,
                     const std::string& today_roc, std::string* message) {
  // The 13 widths match the 13 heading cells and the 13 cells of each row, in order.
  const std::vector<std::size_t> widths = {20, 50, 30, 20, 20, 16, 12, 10, 30, 20, 20, 10, 250};
  FixedWidthTextWriter writer(path, widths);
  writer.AddLine("  全國繳費(代收)扣款資料明細檔");
  writer.AddLine("  資料條件");
  writer.AddLine("  扣帳日 : " + Str2Format(Trim(pay_date_roc), kRocMask) + " " +
                 "群組代碼 : " + Trim(group_from));
  writer.AddLine("  (製表日期: " + today_roc.substr(0, 3) + "年" + today_roc.substr(3, 2) + "月" +
                 today_roc.substr(5, 2) + "日) ##");
  writer.AddLine(" ");
  writer.AddLine(FixedWidthTextWriter::FormatLine(
      {"用戶編號", "客戶名稱", "轉出銀行", "轉出帳號", "轉出戶名", "銷帳編號", "委繳戶統編",
       "繳款期限", "轉入銀行", "轉入帳號", "轉入戶名", "金額", "備註"},
      widths));
  std::int64_t count = 0, amount = 0;
  bool ok = writer.ok();
  work.QueryEach(
      "SELECT * FROM WkAcmPay WHERE WKACTIVE = '*' ORDER BY WKSEQNO", {}, [&](const db::Row& r) {
        const std::int64_t cash = r.Int("WKCASH");
        // A failed row write returns false, which stops the query. The totals then cover only the
        // rows up to that point.
        ok = writer.AddRow(
            {Trim(r.Text("WKOTHERNO")), Trim(r.Text("WKOTHERNAME")), Trim(r.Text("WKBKNAMEOUT")),
             Trim(r.Text("WKBKACTOUT")), Trim(r.Text("WKBKACTNAMEOUT")), Trim(r.Text("WKCROSSNO")),
             Trim(r.Text("WKOTHERSNID")), Trim(r.Text("WKDUEDATE")), Trim(r.Text("WKBKNAMEIN")),
             Trim(r.Text("WKBKACTIN")), Trim(r.Text("WKBKACTNAMEIN")), WithThousands(cash),
             Trim(r.Text("WKREMARK"))});
        ++count;
        amount += cash;
        return ok;
      });
  writer.AddLine(" ");
  writer.AddLine("總筆數: " + std::to_string(count) + " " + "金額總計:" + " " +
                 WithThousands(amount));
  // Commit runs only if every write succeeded. On failure, the message carries the writer's error.
  if (ok) ok = writer.Commit();
  *message = ok ? "匯出文字檔成功!!" : "檔案開啟失敗\n" + writer.error();
  return ok;
}

}  // namespace duvo::debit
