/*
 * Builds a work list of already-sent debit records, chosen either by a range of copy days or by
 * one copied batch, and turns the marked rows back into new waiting records. CheckCopyCriteria and
 * CheckCopyDateOrder validate what the clerk entered. FillCopyList then refills WkAcmPay, holding
 * dates in ROC form and with bank names looked up. ApplyBulkChangeToList and SelectedRowsSum act
 * only on rows whose WKACTIVE is '*'. CopyListedRows converts the dates back to AD and inserts
 * each marked row through AddWaitingCopy in one transaction. It empties the list only after that
 * transaction commits.
 */
#include "debit/copy_failed.h"

#include <map>
#include <memory>
#include <utility>

#include "core/checks.h"
#include "core/dates.h"
#include "core/statements.h"
#include "core/tdbase.h"
#include "debit/records.h"
#include "shared/strings.h"

namespace duvo::debit {

namespace {

// The work table holding the list between filling, bulk change and copying.
constexpr char kTable[] = "WkAcmPay";
// The widest range of upload days, for an end left empty.
constexpr char kEarliestCopyDate[] = "19110101";
constexpr char kLatestCopyDate[] = "29990101";

// Every refusal here uses a notice box and points at the field to correct.
CopyRefusal Refuse(const char* message, CopyField field) {
  return CopyRefusal::Of(message, field, BoxKind::kNotice);
}

bool ValidOrEmpty(const std::string& date) {
  const std::string t = Trim(date);
  return t.empty() || IsValidDate(t, kDateAdYYYYMMDD);
}

// Empty input stays empty instead of going to the date converter; Ad below does the same.
std::string Roc(const std::string& ad) {
  const std::string t = Trim(ad);
  return t.empty() ? std::string() : DateStrTx(t, kDateAdYYYYMMDD, kDateRocYYYMMDD);
}

std::string Ad(const std::string& roc) {
  const std::string t = Trim(roc);
  return t.empty() ? std::string() : DateStrTx(t, kDateRocYYYMMDD, kDateAdYYYYMMDD);
}

}  // namespace

CopyRefusal CheckCopyCriteria(const CopyCriteria& c) {
  if (c.by_batch) {
    const std::string copy_date = Trim(c.copy_date);
    if (copy_date.empty()) return Refuse("拷貝日期不得空白", CopyField::kCopyDate);
    if (!IsValidDate(copy_date, kDateAdYYYYMMDD)) return Refuse("日期不合法", CopyField::kCopyDate);
    // Ten characters, e.g. pay day 20261214 plus batch 01 as "2026121401".
    if (Trim(c.batch_text).size() != 10) return Refuse("拷貝序號不可空白", CopyField::kBatch);
    return CopyRefusal::None();
  }
  if (!ValidOrEmpty(c.date_from)) return Refuse("日期不合法", CopyField::kDateFrom);
  if (!ValidOrEmpty(c.date_to)) return Refuse("日期不合法", CopyField::kDateTo);
  // Without a field being edited, a reversed range is reported on the start date.
  return CheckCopyDateOrder(c.date_from, c.date_to, CopyField::kDateFrom, false);
}

CopyRefusal CheckCopyDateOrder(const std::string& from_raw, const std::string& to_raw,
                               CopyField edited, bool picked) {
  const std::string from = Trim(from_raw), to = Trim(to_raw);
  // YYYYMMDD strings compare in date order, so a text comparison is enough; an empty end never
  // conflicts.
  if (from.empty() || to.empty() || from <= to) return CopyRefusal::None();
  // The refusal goes to the field just edited. picked selects the wording used when the date came
  // from the picker.
  if (edited == CopyField::kDateTo) {
    return Refuse(picked ? "迄日不可小於起日" : "迄日不得小於起日", CopyField::kDateTo);
  }
  return Refuse(picked ? "起日不可大於迄日" : "起日不得大於迄日", CopyField::kDateFrom);
}

ListTotals FillCopyList(db::Connection& data, db::Connection& pub, db::Connection& work,
                        const CopyCriteria& c, const ListProgress& progress) {
  ListTotals totals;
  // The table is emptied before the criteria are checked, so invalid criteria leave an empty list,
  // not the previous one.
  db::Transaction tx(work);
  EmptyWorkTable(work, kTable);
  if (CheckCopyCriteria(c)) {
    tx.Commit();
    return totals;
  }
  std::string sql =
      "SELECT APDTRNNO, APDCOMNO, APDSEQ, APDCTID, APDOTHERNAME, APDCASH, APDDUEDATE, "
      "APDPAYDATE, APDBKACTOUT, APDBKBROUT, APDBKACTNAMEOUT, APDOTHERSNID, APDGRPCODE, APDTYPE, "
      "APDPAYTYPE, APDPAYCODE, APDBKACTIN, APDBKBRIN, APDCROSSNO, APDCANDUE, APDREMARK, "
      "APDRSCODE, APDSTATMSG FROM ACMPAY WHERE ";
  db::Params params;
  if (c.by_batch) {
    RecordFilter batch = BatchFilter(c.copy_date, c.batch_text);
    sql += batch.sql;
    params = std::move(batch.params);
  } else {
    const std::string from = Trim(c.date_from), to = Trim(c.date_to);
    sql += "APDCOPYDATE >= ? AND APDCOPYDATE <= ?";
    // With both ends empty the range covers 19110101 to 29990101.
    params = {from.empty() ? kEarliestCopyDate : from, to.empty() ? kLatestCopyDate : to};
  }
  // The date mode always leaves waiting records out; the batch mode only with the check box,
  // though a batch never holds one.
  if (!c.by_batch || c.failed_only) {
    sql += " AND APDSTAT <> ?";
    params.emplace_back(kStatEntered);
  }
  // Only records carrying a stored message count as failed.
  if (c.failed_only) sql += " AND TRIM(COALESCE(APDSTATMSG, '')) <> ''";
  sql += " ORDER BY APDSEQ";

  std::map<std::string, std::string> bank_names;
  // Cached per code: "0990012" splits into bank "099" and branch "0012". The returned reference
  // stays valid because inserting into a std::map does not move existing entries.
  auto bank_name = [&](const std::string& bank_branch) -> const std::string& {
    auto it = bank_names.find(bank_branch);
    if (it == bank_names.end()) {
      const std::string bank = bank_branch.substr(0, 3);
      const std::string branch = bank_branch.size() > 3 ? bank_branch.substr(3) : std::string();
      it = bank_names.emplace(bank_branch, BranchName(pub, bank, branch)).first;
    }
    return it->second;
  };
  data.QueryEach(sql, params, [&](const db::Row& r) {
    const std::string out = Trim(r.Text("APDBKBROUT")), in = Trim(r.Text("APDBKBRIN"));
    const std::int64_t amount = r.Int("APDCASH");
    // Every row enters marked with '*', and its dates are converted to ROC form for the list.
    work.Execute(
        "INSERT INTO WkAcmPay (WKACTIVE, WKTRNNO, WKCOMNO, WKSEQNO, WKOTHERNO, WKOTHERNAME, "
        "WKCASH, WKDUEDATE, WKPAYDATE, WKBKACTOUT, WKBKIDOUT, WKBKNAMEOUT, WKBKACTNAMEOUT, "
        "WKOTHERSNID, WKGRPCODE, WKTRNTYPE, WKPAYTYPE, WKPAYCODE, WKBKACTIN, WKBKIDIN, "
        "WKBKNAMEIN, WKCROSSNO, WKCANDUE, WKREMARK, WKRSCODE, WKSTATMSG) VALUES ('*', ?, ?, ?, "
        "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {Trim(r.Text("APDTRNNO")),
         Trim(r.Text("APDCOMNO")),
         Trim(r.Text("APDSEQ")),
         Trim(r.Text("APDCTID")),
         Trim(r.Text("APDOTHERNAME")),
         static_cast<long long>(amount),
         Roc(r.Text("APDDUEDATE")),
         Roc(r.Text("APDPAYDATE")),
         Trim(r.Text("APDBKACTOUT")),
         out,
         bank_name(out),
         Trim(r.Text("APDBKACTNAMEOUT")),
         Trim(r.Text("APDOTHERSNID")),
         Trim(r.Text("APDGRPCODE")),
         Trim(r.Text("APDTYPE")),
         Trim(r.Text("APDPAYTYPE")),
         Trim(r.Text("APDPAYCODE")),
         Trim(r.Text("APDBKACTIN")),
         in,
         bank_name(in),
         Trim(r.Text("APDCROSSNO")),
         r.Bool("APDCANDUE"),
         Trim(r.Text("APDREMARK")),
         Trim(r.Text("APDRSCODE")),
         Trim(r.Text("APDSTATMSG"))});
    ++totals.rows;
    ++totals.selected;
    totals.total += amount;
    // Ends as the last row's transfer type.
    totals.transfer_type = Trim(r.Text("APDTYPE"));
    // Progress is reported every 500 rows.
    if (progress && totals.rows % 500 == 0) progress(totals.rows);
    return true;
  });
  tx.Commit();
  return totals;
}

std::size_t ApplyBulkChangeToList(db::Connection& work, const BulkChange& change) {
  // Nothing is changed unless at least one field is chosen and CheckBulkChange raises no refusal.
  if (!change.pay_date && !change.due_date && !change.amount && !change.remark) return 0;
  if (CheckBulkChange(change)) return 0;
  std::string sets;
  db::Params values;
  auto add = [&](const char* column, db::Value value) {
    sets += std::string(sets.empty() ? "" : ", ") + column + " = ?";
    values.push_back(std::move(value));
  };
  if (change.pay_date) add("WKPAYDATE", Trim(change.pay_date_roc));
  if (change.due_date) add("WKDUEDATE", Trim(change.due_date_roc));
  if (change.amount) {
    std::string digits;
    // Strips commas, dollar signs and spaces, e.g. "$1,234" becomes 1234.
    for (char ch : Trim(change.amount_text)) {
      if (ch != ',' && ch != '$' && ch != ' ') digits += ch;
    }
    add("WKCASH", std::stoll(digits));
  }
  if (change.remark) add("WKREMARK", Trim(change.remark_text));
  db::Transaction tx(work);
  // Only marked rows change; the count returned is the number of rows updated.
  const std::int64_t changed =
      work.Execute("UPDATE WkAcmPay SET " + sets + " WHERE WKACTIVE = '*'", values);
  tx.Commit();
  return static_cast<std::size_t>(changed);
}

SelectedSum SelectedRowsSum(db::Connection& work) {
  SelectedSum sum;
  std::unique_ptr<db::Row> r = work.QueryOne(
      "SELECT COUNT(*) AS N, COALESCE(SUM(WKCASH), 0) AS TOTAL FROM WkAcmPay WHERE WKACTIVE = '*'");
  if (r) {
    sum.count = r->Int("N");
    sum.total = r->Int("TOTAL");
  }
  return sum;
}

std::string AddWaitingCopy(db::Connection& data, TDBase& counters, const WaitingCopy& c,
                           const std::string& user, const Clock& clock) {
  const LocalDateTime now = clock.Now();
  const std::string today = clock.TodayAD();
  // The sequence comes from a per-day counter four digits wide. An empty code throws, which leaves
  // the caller's transaction uncommitted.
  const std::string seq = counters.NextCode(kCounterDebitRecord, today, 4);
  if (seq.empty()) throw db::Error("無法取得扣款資料序號");
  // The copy starts waiting (kStatEntered) with APDCANDUE 0, and stores the user as both author
  // and modifier.
  data.Execute(
      "INSERT INTO ACMPAY (APDSEQ, APDCOMNO, APDKEYDATE, APDPAYDATE, APDDUEDATE, APDCASH, "
      "APDREMARK, APDCTID, APDOTHERNAME, APDBKBROUT, APDBKACTOUT, APDBKACTNAMEOUT, "
      "APDOTHERSNID, APDCROSSNO, APDGRPCODE, APDTYPE, APDPAYTYPE, APDPAYCODE, APDBKBRIN, "
      "APDBKACTIN, APDCANDUE, APDCOMEFROM, APDAUTH, APDMODIFIER, APDTIME1, APDTIME2, "
      "APDSTAT, APDRETRYOF) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
      "0, ?, ?, ?, ?, ?, ?, ?)",
      {seq,
       c.company_code,
       today,
       c.pay_date,
       c.due_date,
       static_cast<long long>(c.amount),
       c.remark,
       c.customer,
       c.name,
       c.payer_bank_branch,
       c.payer_account,
       c.payer_account_name,
       c.id_no,
       c.cross_no,
       c.group,
       c.transfer_type,
       c.pay_type,
       c.pay_code,
       c.in_bank_branch,
       c.in_account,
       c.origin,
       user,
       user,
       ShortDateText(now),
       DateTimeText(now),
       kStatEntered,
       c.retry_of.empty() ? db::Value() : db::Value(c.retry_of)});
  return seq;
}

std::vector<std::string> CopyListedRows(db::Connection& data, db::Connection& work,
                                        const std::string& company_code, const std::string& user,
                                        const Clock& clock) {
  std::vector<std::string> seqs;
  // The immediate transaction holds the write lock across every counter step and insert, so all
  // the copies land together or none do.
  db::Transaction tx(data, db::TxMode::kImmediate);
  TDBase counters(data);
  // Row id order keeps the new sequences in the order of the list.
  work.QueryEach("SELECT * FROM WkAcmPay WHERE WKACTIVE = '*' ORDER BY " + work.RowIdName(), {},
                 [&](const db::Row& r) {
                   WaitingCopy c;
                   c.company_code = company_code;
                   // The list holds ROC dates; the record stores AD.
                   c.pay_date = Ad(r.Text("WKPAYDATE"));
                   c.due_date = Ad(r.Text("WKDUEDATE"));
                   c.amount = r.Int("WKCASH");
                   c.remark = Trim(r.Text("WKREMARK"));
                   c.customer = Trim(r.Text("WKOTHERNO"));
                   c.name = Trim(r.Text("WKOTHERNAME"));
                   c.payer_bank_branch = Trim(r.Text("WKBKIDOUT"));
                   c.payer_account = Trim(r.Text("WKBKACTOUT"));
                   c.payer_account_name = Trim(r.Text("WKBKACTNAMEOUT"));
                   c.id_no = Trim(r.Text("WKOTHERSNID"));
                   c.cross_no = Trim(r.Text("WKCROSSNO"));
                   c.group = Trim(r.Text("WKGRPCODE"));
                   c.transfer_type = Trim(r.Text("WKTRNTYPE"));
                   c.pay_type = Trim(r.Text("WKPAYTYPE"));
                   c.pay_code = Trim(r.Text("WKPAYCODE"));
                   c.in_bank_branch = Trim(r.Text("WKBKIDIN"));
                   c.in_account = Trim(r.Text("WKBKACTIN"));
                   seqs.push_back(AddWaitingCopy(data, counters, c, user, clock));
                   return true;
                 });
  tx.Commit();
  // Only after the records are in: a failed copy leaves the clerk the list to try again.
  EmptyWorkTable(work, kTable);
  return seqs;
}

}  // namespace duvo::debit
