/*
 * Runs the debit query and renders its result in three forms. QueryDebits turns the criteria into
 * one SQL query over ACMPAY, sorts each record into a state, and drops the states the status boxes
 * exclude. It fills in each kept row's collecting account and payer branch name, caching both per
 * call, and adds the row into the totals. FillQueryList empties WkAcmPay and stores every kept row
 * there, selected and with ROC dates, in one transaction. QueryListReport, WriteQueryList and
 * QueryListSheet then read back every WkAcmPay row, so FillQueryList must run first. Those three
 * ignore the selection mark.
 */
#include "debit/debit_query.h"

#include <map>
#include <utility>

#include "core/dates.h"
#include "core/statements.h"
#include "core/text_file.h"
#include "debit/records.h"
#include "debit/result_import.h"
#include "shared/strings.h"

namespace duvo::debit {

namespace {

// The work table that FillQueryList empties and refills on each query.
constexpr char kTable[] = "WkAcmPay";
// The widest range of debit dates, for an end left empty.
constexpr char kEarliestPayDate[] = "19000101";
// The dates are fixed-width "yyyymmdd", so comparing them as strings follows the calendar. These
// ends therefore cover any stored date.
constexpr char kLatestPayDate[] = "30001231";

// An empty date stays empty instead of being converted. A date such as "20261214" becomes the ROC
// "1151214".
std::string Roc(const std::string& ad) {
  return ad.empty() ? std::string() : DateStrTx(ad, kDateAdYYYYMMDD, kDateRocYYYMMDD);
}

// A date that is blank after trimming passes, because an empty end leaves that side open.
bool ValidOrEmpty(const std::string& date) {
  const std::string t = Trim(date);
  return t.empty() || IsValidDate(t, kDateAdYYYYMMDD);
}

QueryRefusal Refuse(const char* message, QueryField field, BoxKind box = BoxKind::kInfo) {
  return QueryRefusal::Of(message, field, box);
}

}  // namespace

// The code is compared after trimming. " 00 " passes, while "", "00000" and "0001" do not.
bool CountsAsPaid(std::string_view code) {
  const std::string t = Trim(code);
  return t == "0" || t == "00" || t == "000" || t == "0000";
}

// The status is trimmed before comparing. An answered record splits into succeeded or failed by
// its result code alone. Any other status, such as "22", is kOther.
DebitState StateOf(std::string_view status_raw, std::string_view result_code) {
  const std::string status = Trim(status_raw);
  if (status == kStatEntered) return DebitState::kWaiting;
  if (status == kStatSent) return DebitState::kSent;
  if (status == kStatAnswered) {
    return CountsAsPaid(result_code) ? DebitState::kSucceeded : DebitState::kFailed;
  }
  return DebitState::kOther;
}

// kOther falls through to true. A record of unknown status is therefore kept even when every box
// is off.
bool Kept(const StatusBoxes& boxes, DebitState state) {
  switch (state) {
    case DebitState::kWaiting:
      return boxes.waiting;
    case DebitState::kSent:
      return boxes.sent;
    case DebitState::kSucceeded:
      return boxes.succeeded;
    case DebitState::kFailed:
      return boxes.failed;
    case DebitState::kOther:
      break;
  }
  return true;
}

// The default branch covers succeeded, failed and kOther. An unknown status is therefore shown
// with the answered text.
const char* StateText(DebitState state) {
  switch (state) {
    case DebitState::kWaiting:
      return kStateWaiting;
    case DebitState::kSent:
      return kStateSent;
    default:
      return kStateAnswered;
  }
}

// The result converts to true when it refuses, as QueryDebits tests it. By date, only the validity
// of non-empty ends is checked. By batch, the copy date is required and must be valid. The trimmed
// batch text must be exactly 10 characters long, so any other length, including empty, gets the
// kBatch refusal.
QueryRefusal CheckQueryCriteria(const QueryCriteria& c) {
  if (!c.by_batch) {
    if (!ValidOrEmpty(c.date_from)) return Refuse("扣帳日期不合法", QueryField::kDateFrom);
    if (!ValidOrEmpty(c.date_to)) return Refuse("扣帳日期不合法", QueryField::kDateTo);
    return QueryRefusal::None();
  }
  const std::string copy_date = Trim(c.copy_date);
  if (copy_date.empty()) return Refuse("拷貝日期不可空白", QueryField::kCopyDate);
  if (!IsValidDate(copy_date, kDateAdYYYYMMDD)) {
    return Refuse("拷貝日期不合法", QueryField::kCopyDate);
  }
  if (Trim(c.batch_text).size() != 10) {
    return Refuse("拷貝序號不可空白", QueryField::kBatch, BoxKind::kNotice);
  }
  return QueryRefusal::None();
}

QueryTotals QueryDebits(db::Connection& data, db::Connection& pub, const QueryCriteria& c,
                        const std::function<void(const QueryRow&)>& on_row) {
  QueryTotals totals;
  // Refused criteria give zero totals and no on_row calls.
  if (CheckQueryCriteria(c)) return totals;
  // RETRIES counts the records whose APDRETRYOF names this record's original. For an original with
  // a blank APDRETRYOF, that original is its own APDSEQ. For a retry it is the original the retry
  // names, and the retry itself is among those counted.
  std::string sql =
      "SELECT APDSEQ, APDCTID, APDOTHERNAME, APDGRPCODE, APDPAYTYPE, APDPAYCODE, APDSTAT, "
      "APDPATCHNO, APDBKACTIN, APDCASH, APDPAYDATE, APDDUEDATE, APDBKBROUT, APDBKACTOUT, "
      "APDBKACTNAMEOUT, APDCOMEFROM, APDRSCODE, APDSTATMSG, APDRETRYOF, (SELECT COUNT(*) FROM "
      "ACMPAY AS RETRY WHERE RETRY.APDRETRYOF = COALESCE(NULLIF(TRIM(ACMPAY.APDRETRYOF), ''), "
      "ACMPAY.APDSEQ)) AS RETRIES FROM ACMPAY WHERE ";
  db::Params params;
  if (c.by_batch) {
    // The batch filter brings its own SQL fragment and parameters. The status boxes still apply
    // afterwards.
    RecordFilter batch = BatchFilter(c.copy_date, c.batch_text);
    sql += batch.sql;
    params = std::move(batch.params);
  } else {
    const std::string from = Trim(c.date_from), to = Trim(c.date_to);
    sql += "APDPAYDATE >= ? AND APDPAYDATE <= ?";
    // Empty ends become the widest dates, so the SQL has the same shape whether an end is given or
    // not.
    params = {from.empty() ? kEarliestPayDate : from, to.empty() ? kLatestPayDate : to};
  }
  // Group and customer match exactly after trimming. The test shows "C" finds nothing.
  if (!Trim(c.group).empty()) {
    sql += " AND APDGRPCODE = ?";
    params.emplace_back(Trim(c.group));
  }
  if (!Trim(c.customer).empty()) {
    sql += " AND APDCTID = ?";
    params.emplace_back(Trim(c.customer));
  }
  sql += " ORDER BY APDSEQ";

  // These caches live for one call. Each distinct group or branch is looked up once however many
  // rows share it.
  std::map<std::string, std::string> bank_names, group_accounts;
  data.QueryEach(sql, params, [&](const db::Row& r) {
    QueryRow row;
    row.status = Trim(r.Text("APDSTAT"));
    row.result_code = Trim(r.Text("APDRSCODE"));
    row.kind = StateOf(row.status, row.result_code);
    // The status boxes are applied here, after StateOf, because success depends on trimming and
    // reading the result code. Skipped rows add nothing to the totals. Returning true keeps the
    // walk going.
    if (!Kept(c.status, row.kind)) return true;
    row.state = StateText(row.kind);
    row.seq = Trim(r.Text("APDSEQ"));
    row.customer = Trim(r.Text("APDCTID"));
    row.name = Trim(r.Text("APDOTHERNAME"));
    row.group = Trim(r.Text("APDGRPCODE"));
    row.pay_type = Trim(r.Text("APDPAYTYPE"));
    row.pay_code = Trim(r.Text("APDPAYCODE"));
    row.pay_date = Trim(r.Text("APDPAYDATE"));
    row.due_date = Trim(r.Text("APDDUEDATE"));
    row.amount = r.Int("APDCASH");
    if (row.kind == DebitState::kWaiting) {
      // A waiting record goes out to the account its group collects into when it is sent.
      auto it = group_accounts.find(row.group);
      if (it == group_accounts.end()) {
        it = group_accounts.emplace(row.group, GroupInAccount(data, row.group)).first;
      }
      row.in_account = it->second;
    } else {
      // The batch is the debit date followed by the batch number. For example, "20261214" and "01"
      // give "2026121401".
      row.batch = row.pay_date + Trim(r.Text("APDPATCHNO"));
      row.in_account = Trim(r.Text("APDBKACTIN"));
    }
    row.payer_bank_branch = Trim(r.Text("APDBKBROUT"));
    auto name = bank_names.find(row.payer_bank_branch);
    if (name == bank_names.end()) {
      // The first three characters are the bank id and the rest is the branch. "0120035" splits
      // into "012" and "0035". A value of three characters or fewer gets an empty branch.
      const std::string& bb = row.payer_bank_branch;
      name = bank_names
                 .emplace(bb, BranchName(pub, bb.substr(0, 3), bb.size() > 3 ? bb.substr(3) : ""))
                 .first;
    }
    row.payer_bank_name = name->second;
    row.payer_account = Trim(r.Text("APDBKACTOUT"));
    row.payer_account_name = Trim(r.Text("APDBKACTNAMEOUT"));
    row.origin = Trim(r.Text("APDCOMEFROM"));
    row.result_text = Trim(r.Text("APDSTATMSG"));
    row.retry_of = Trim(r.Text("APDRETRYOF"));
    row.retries = r.Int("RETRIES");
    // Totals cover kept rows only. kOther counts as failed, so waiting and sent rows add to the
    // row count and amount but to neither outcome.
    ++totals.rows;
    totals.total += row.amount;
    if (row.kind == DebitState::kSucceeded) ++totals.succeeded;
    if (row.kind == DebitState::kFailed || row.kind == DebitState::kOther) ++totals.failed;
    on_row(row);
    return true;
  });
  return totals;
}

QueryTotals FillQueryList(db::Connection& data, db::Connection& pub, db::Connection& work,
                          const QueryCriteria& criteria, const ListProgress& progress) {
  // Emptying and refilling happen in one transaction that commits at the end. This is how a new
  // query replaces the whole list.
  db::Transaction tx(work);
  EmptyWorkTable(work, kTable);
  std::size_t seen = 0;
  const QueryTotals totals = QueryDebits(data, pub, criteria, [&](const QueryRow& row) {
    // Every row goes in selected ('*'). WKPATCHNO holds the batch, WKMEMO the state text and
    // WKSTAT the raw status. Both dates are converted to ROC.
    work.Execute(
        "INSERT INTO WkAcmPay (WKACTIVE, WKSEQNO, WKOTHERNO, WKOTHERNAME, WKPATCHNO, WKMEMO, "
        "WKSTAT, WKGRPCODE, WKPAYTYPE, WKPAYCODE, WKBKACTIN, WKCASH, WKPAYDATE, WKDUEDATE, "
        "WKBKIDOUT, WKBKNAMEOUT, WKBKACTOUT, WKBKACTNAMEOUT, WKCOMEFROM, WKRSCODE, WKSTATMSG, "
        "WKRETRYOF, WKRETRIES) VALUES ('*', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
        "?, ?, ?)",
        {row.seq,
         row.customer,
         row.name,
         row.batch,
         row.state,
         row.status,
         row.group,
         row.pay_type,
         row.pay_code,
         row.in_account,
         static_cast<long long>(row.amount),
         Roc(row.pay_date),
         Roc(row.due_date),
         row.payer_bank_branch,
         row.payer_bank_name,
         row.payer_account,
         row.payer_account_name,
         row.origin,
         row.result_code,
         row.result_text,
         row.retry_of,
         static_cast<long long>(row.retries)});
    ++seen;
    // Progress is reported at every 500 rows, such as 500 and 1000, but not for a final partial
    // count. An empty progress function is never called.
    if (progress && seen % 500 == 0) progress(seen);
  });
  tx.Commit();
  return totals;
}

namespace {

// Every listed row in list order.
void EachListed(db::Connection& work, const std::function<bool(const db::Row&)>& on_row) {
  // There is no condition on WKACTIVE, so selected and unselected rows are read alike. The rows
  // come back in row-id order.
  work.QueryEach("SELECT * FROM WkAcmPay ORDER BY " + work.RowIdName(), {}, on_row);
}

}  // namespace

// Dates are already ROC in the work table. kRocMask lays "1151214" out as "115/12/14". The summary
// gives the row count and the sum of WKCASH.
report::ReportDocument QueryListReport(db::Connection& work, const ReportHeading& heading) {
  report::ReportDocument doc;
  doc.company_name = heading.company_name;
  doc.title = "全國繳費資料查詢";
  doc.print_date_roc = heading.today_roc;
  doc.columns = {{"扣帳日", "", 18},       {"批號", "", 20},
                 {"群組代碼", "", 18},     {"用戶編號", "", 20},
                 {"客戶名稱", "", 28, 16}, {"轉出帳號", "", 22},
                 {"轉出銀行", "", 24, 12}, {"轉入金額", "", 16, 0, report::Align::kRight},
                 {"轉入帳號", "", 22},     {"繳款期限", "", 18},
                 {"狀態", "", 14},         {"回應代碼", "", 14},
                 {"回應訊息", "", 30, 16}};
  doc.landscape = true;
  std::int64_t total = 0;
  EachListed(work, [&](const db::Row& r) {
    total += r.Int("WKCASH");
    doc.rows.push_back(
        {Str2Format(Trim(r.Text("WKPAYDATE")), kRocMask), Trim(r.Text("WKPATCHNO")),
         Trim(r.Text("WKGRPCODE")), Trim(r.Text("WKOTHERNO")), Trim(r.Text("WKOTHERNAME")),
         Trim(r.Text("WKBKACTOUT")), Trim(r.Text("WKBKNAMEOUT")), WithThousands(r.Int("WKCASH")),
         Trim(r.Text("WKBKACTIN")), Str2Format(Trim(r.Text("WKDUEDATE")), kRocMask),
         Trim(r.Text("WKMEMO")), Trim(r.Text("WKRSCODE")), Trim(r.Text("WKSTATMSG"))});
    return true;
  });
  doc.summary = {{"筆數合計：", WithThousands(static_cast<std::int64_t>(doc.rows.size()))},
                 {"金額合計：", WithThousands(total)}};
  return doc;
}

// There are 13 widths, one for each header caption and each row field. The text file writes dates
// as stored, in unformatted ROC.
bool WriteQueryList(db::Connection& work, const std::filesystem::path& path,
                    const std::string& from_roc, const std::string& to_roc,
                    const std::string& today_roc, std::string* message) {
  const std::vector<std::size_t> widths = {12, 10, 10, 20, 20, 50, 10, 10, 20, 30, 20, 10, 250};
  FixedWidthTextWriter writer(path, widths);
  writer.AddLine("  全國繳費(代收)扣款資料查詢明細");
  writer.AddLine("  資料條件");
  writer.AddLine("  扣帳日 : " + Str2Format(Trim(from_roc), kRocMask) + "~" +
                 Str2Format(Trim(to_roc), kRocMask) + " ");
  // today_roc is split as three digits of year, then two of month, then two of day. "1151211"
  // becomes 115年12月11日.
  writer.AddLine("  (製表日期: " + today_roc.substr(0, 3) + "年" + today_roc.substr(3, 2) + "月" +
                 today_roc.substr(5, 2) + "日" + ")");
  writer.AddLine(FixedWidthTextWriter::FormatLine(
      {"批號", "處理狀況", "扣帳日", "群組代碼", "用戶編號", "客戶名稱", "轉入金額", "繳款期限",
       "轉出帳號", "轉出銀行", "轉入帳號", "回應代碼", "回應訊息"},
      widths));
  std::int64_t count = 0, amount = 0;
  // ok starts as the writer's state and then takes each AddRow result. A false return from the
  // callback stops the walk at the first failed row.
  bool ok = writer.ok();
  EachListed(work, [&](const db::Row& r) {
    const std::int64_t cash = r.Int("WKCASH");
    ok = writer.AddRow({Trim(r.Text("WKPATCHNO")), Trim(r.Text("WKMEMO")),
                        Trim(r.Text("WKPAYDATE")), Trim(r.Text("WKGRPCODE")),
                        Trim(r.Text("WKOTHERNO")), Trim(r.Text("WKOTHERNAME")), WithThousands(cash),
                        Trim(r.Text("WKDUEDATE")), Trim(r.Text("WKBKACTOUT")),
                        Trim(r.Text("WKBKNAMEOUT")), Trim(r.Text("WKBKACTIN")),
                        Trim(r.Text("WKRSCODE")), Trim(r.Text("WKSTATMSG"))});
    ++count;
    amount += cash;
    return ok;
  });
  // The footer line is added even after a failure, but Commit runs only while ok holds.
  writer.AddLine("總筆數: " + std::to_string(count) + " " + "金額總計:" + " " +
                 WithThousands(amount));
  if (ok) ok = writer.Commit();
  *message = ok ? "匯出文字檔成功!!" : "檔案開啟失敗\n" + writer.error();
  return ok;
}

// Unlike the text file, this formats both dates with kRocMask. An empty to_roc leaves nothing
// after "~".
SheetLayout QueryListSheet(db::Connection& work, const std::string& from_roc,
                           const std::string& to_roc, const std::string& today_roc) {
  SheetLayout sheet;
  sheet.title = "全國繳費(代收)扣款資料查詢明細";
  // The subtitle's parts are joined with '#', as the test's expected subtitle shows.
  sheet.subtitle = "資料條件#扣帳日 : " + Str2Format(Trim(from_roc), kRocMask) + "~" +
                   Str2Format(Trim(to_roc), kRocMask) + "#(製表日期: " + today_roc.substr(0, 3) +
                   "年" + today_roc.substr(3, 2) + "月" + today_roc.substr(5, 2) + "日)";
  sheet.columns = {{"批號", 12},     {"處理狀況", 8},  {"扣帳日", 10},         {"群組代碼", 10},
                   {"用戶編號", 14}, {"客戶名稱", 20}, {"轉入金額", 12, true}, {"繳款期限", 10},
                   {"轉出帳號", 16}, {"轉出銀行", 20}, {"轉入帳號", 16},       {"回應代碼", 8},
                   {"回應訊息", 30}};
  std::int64_t total = 0;
  EachListed(work, [&](const db::Row& r) {
    const std::int64_t cash = r.Int("WKCASH");
    total += cash;
    // The amount as a number, so the sheet can add it up; codes and accounts stay text.
    sheet.rows.push_back(
        {Trim(r.Text("WKPATCHNO")), Trim(r.Text("WKMEMO")),
         Str2Format(Trim(r.Text("WKPAYDATE")), kRocMask), Trim(r.Text("WKGRPCODE")),
         Trim(r.Text("WKOTHERNO")), Trim(r.Text("WKOTHERNAME")), std::to_string(cash),
         Str2Format(Trim(r.Text("WKDUEDATE")), kRocMask), Trim(r.Text("WKBKACTOUT")),
         Trim(r.Text("WKBKNAMEOUT")), Trim(r.Text("WKBKACTIN")), Trim(r.Text("WKRSCODE")),
         Trim(r.Text("WKSTATMSG"))});
    return true;
  });
  // The footer is a single string with its cells separated by ';'. It holds the row count and the
  // total.
  sheet.footer = {"總筆數:;" + std::to_string(sheet.rows.size()) + ";金額總計:;" +
                  std::to_string(total)};
  return sheet;
}

}  // namespace duvo::debit
