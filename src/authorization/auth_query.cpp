/*
 * Lists customers' group memberships with their verification state, read from CTGRPDETAIL, or the
 * authorization requests sent, read from ACSF, filtered by group, customer range and status. Each
 * query builds its WHERE clause with bound values, collects all rows, then fills in names (and for
 * requests, bank names) once per distinct key before passing each row to the callback. The two
 * Fill functions empty the work table WKACSF and copy the rows into it within one transaction; the
 * printed report, the sheet and the text export read WKACSF back by batch, so a Fill must come
 * before them.
 */
#include "authorization/auth_query.h"

#include <map>
#include <memory>
#include <utility>

#include "authorization/auth_send.h"
#include "core/dates.h"
#include "core/statements.h"
#include "core/text_file.h"
#include "shared/strings.h"

namespace duvo::authorization {

namespace {

// The work table emptied before each fill; the statements below name WKACSF directly, so both must
// change together.
constexpr char kTable[] = "WKACSF";
constexpr char kListTitle[] = "  委託授權查詢作業";
// The fill callbacks call keep_responding after every 200th row: at 200, 400 and so on.
constexpr std::size_t kRowsBetweenBreaths = 200;

// Both "00" and "13" count as verified; the SQL filters below repeat the same two codes as
// literals.
bool Verifies(std::string_view code) { return code == "00" || code == "13"; }

// Turns an AD yyyyMMdd date into ROC yyyMMdd; a blank date stays empty instead of going to the
// conversion.
std::string RocOf(const std::string& ad) {
  const std::string t = Trim(ad);
  return t.empty() ? std::string() : DateStrTx(t, kDateAdYYYYMMDD, kDateRocYYYMMDD);
}

// The statement's conditions, joined by "and" after "WHERE"; every value bound.
struct Conditions {
  // Parts and params must stay in the same order, since each ? binds to the next value.
  std::vector<std::string> parts;
  db::Params params;

  void Add(std::string condition, std::vector<db::Value> values = {}) {
    parts.push_back(std::move(condition));
    for (db::Value& v : values) params.push_back(std::move(v));
  }
  std::string Where() const {
    std::string sql;
    // With no parts the result is empty; with two it reads " WHERE a AND b".
    for (const std::string& part : parts) sql += (sql.empty() ? " WHERE " : " AND ") + part;
    return sql;
  }
};

// The customer range: compared as text, the ends in either order, an empty end counting as the
// smallest value (so a start alone keeps every number up to it), both empty keeping everything.
void AddCustomerRange(Conditions& c, const std::string& column, const std::string& from_text,
                      const std::string& to_text) {
  // Compared as text, so "C10" sorts before "C9"; from "C9" and to "C1" are swapped into C1..C9.
  std::string from = Trim(from_text), to = Trim(to_text);
  if (from.empty() && to.empty()) return;
  if (from > to) std::swap(from, to);
  // Equal ends, including a single customer typed in both boxes, give one equality.
  if (from == to) {
    c.Add(column + " = ?", {from});
    return;
  }
  c.Add("(" + column + " >= ? AND " + column + " <= ?)", {from, to});
}

// Every listed row in grid order: by batch, then as listed.
void EachListed(db::Connection& work, const std::function<bool(const db::Row&)>& on_row) {
  // Rows come back by batch, then by WKINDEXKEY, which none of the inserts in this file set.
  work.QueryEach("SELECT * FROM WKACSF ORDER BY WKPATCHNO, WKINDEXKEY", {}, on_row);
}

// Expects ROC yyyMMdd of at least seven characters: "1151211" becomes 115年12月11日; a string of
// fewer than three characters makes substr throw.
std::string TodayWords(const std::string& today_roc) {
  return today_roc.substr(0, 3) + "年" + today_roc.substr(3, 2) + "月" + today_roc.substr(5, 2) +
         "日";
}

// Any code other than "1" and "9" gives an empty word.
const char* SourceWordOf(std::string_view code) {
  if (code == "1") return "整批";
  if (code == "9") return "舊客戶";
  return "";
}

// Any code other than "1", "2" and "3" gives an empty word.
const char* TrnTypeWordOf(std::string_view code) {
  if (code == "1") return "新增";
  if (code == "2") return "刪除";
  if (code == "3") return "確認";
  return "";
}

}  // namespace

// The stored flag decides first: a member not flagged verified counts as failed once any reply
// code is present, even "00", and as unverified only while the code is blank.
const char* MemberStateText(bool verified, std::string_view reply_code) {
  if (verified) return kStateVerified;
  return Trim(reply_code).empty() ? kStateUnverified : kStateVerifyFailed;
}

// Judges by the reply code alone, unlike MemberStateText, so "00" or "13" is verified whatever any
// flag says.
const char* RequestStateText(std::string_view reply_code) {
  const std::string code = Trim(reply_code);
  if (code.empty()) return kStateUnverified;
  return Verifies(code) ? kStateVerified : kStateVerifyFailed;
}

// ---------------------------------------------------------------- members

std::size_t QueryMembers(db::Connection& data, const MemberQuery& query,
                         const std::function<void(const MemberStateRow&)>& on_row) {
  Conditions c;
  // A customer's own row has neither a group nor a payment type; with a group only its current
  // payment type counts, so a group without a key set lists nothing.
  c.Add("PAYTYPE <> ''");
  c.Add("GRPCODE <> ''");
  const std::string group = Trim(query.group);
  if (!group.empty()) {
    c.Add("PAYTYPE = ?", {GroupPayType(data, group)});
    c.Add("GRPCODE = ?", {group});
  }
  AddCustomerRange(c, "CTID", query.customer_from, query.customer_to);
  // Verified and unverified follow the stored flag while failed follows the reply code, so a row
  // with flag 0 and code "05" appears under both unverified and failed.
  switch (query.status) {
    case AuthStatus::kAll:
      break;
    case AuthStatus::kUnverified:
      c.Add("COALESCE(VerifyFg, 0) = 0");
      break;
    case AuthStatus::kVerified:
      c.Add("COALESCE(VerifyFg, 0) <> 0");
      break;
    case AuthStatus::kFailed:
      c.Add("COALESCE(TRIM(RECODE), '') NOT IN ('00', '13', '')");
      break;
  }
  // Rows with no batch sort first, because a null batch counts as empty text.
  const std::string sql =
      "SELECT GRPCODE, CTID, PAYTYPE, VerifyFg, RECODE, REMSG, REDATE, REPNO FROM CTGRPDETAIL" +
      c.Where() + " ORDER BY COALESCE(REPNO, ''), GRPCODE, CTID";
  // The customers' names and numbers are read once each, after the statement: a customer in
  // several groups is listed several times.
  std::vector<MemberStateRow> rows;
  // Returning true asks for the next row; lookups wait until all rows are collected.
  data.QueryEach(sql, c.params, [&rows](const db::Row& r) {
    MemberStateRow row;
    row.group = Trim(r.Text("GRPCODE"));
    row.customer = Trim(r.Text("CTID"));
    row.pay_type = Trim(r.Text("PAYTYPE"));
    row.verified = r.Bool("VerifyFg");
    row.reply_code = Trim(r.Text("RECODE"));
    row.state = MemberStateText(row.verified, row.reply_code);
    row.batch = Trim(r.Text("REPNO"));
    row.reply_date = RocOf(r.Text("REDATE"));
    row.reply_text = Trim(r.Text("REMSG"));
    rows.push_back(std::move(row));
    return true;
  });
  // Keyed by customer number; the value holds the name, then the ID number.
  std::map<std::string, std::pair<std::string, std::string>> customers;
  for (MemberStateRow& row : rows) {
    auto known = customers.find(row.customer);
    if (known == customers.end()) {
      known = customers
                  .emplace(row.customer, std::make_pair(CustomerName(data, row.customer),
                                                        CustomerIdNo(data, row.customer)))
                  .first;
    }
    row.name = known->second.first;
    row.id_no = known->second.second;
    on_row(row);
  }
  // Counts every row returned, which is also the number of on_row calls.
  return rows.size();
}

std::size_t FillMemberList(db::Connection& data, db::Connection& work, const MemberQuery& query,
                           const std::function<void()>& keep_responding) {
  // Emptying the table and all the inserts go into one commit, at the end of the fill.
  db::Transaction tx(work);
  EmptyWorkTable(work, kTable);
  std::size_t seen = 0;
  const std::size_t count = QueryMembers(data, query, [&](const MemberStateRow& row) {
    work.Execute(
        "INSERT INTO WKACSF (WKCTID, WKPATCHNO, WKCTNAME, WKCTIDNO, WKPAYTYPE, WKREMARK, "
        "WKGRPCODE, WKSDATE, WKMEMO) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {row.customer, row.batch, row.name, row.id_no, row.pay_type, row.state, row.group,
         row.reply_date, row.reply_text});
    // keep_responding may be empty; seen counts only the rows inserted here.
    if (keep_responding && ++seen % kRowsBetweenBreaths == 0) keep_responding();
  });
  tx.Commit();
  return count;
}

std::vector<HistoryEntry> MemberHistory(db::Connection& data, const std::string& group,
                                        const std::string& pay_type, const std::string& customer) {
  std::vector<HistoryEntry> entries;
  // Every key is trimmed before binding; the entries come back in PKIND order.
  data.QueryEach(
      "SELECT WKNAME, WKMSG, USERID, OPDT FROM OPLOG WHERE GRPCODE = ? AND PAYTYPE = ? AND "
      "CTID = ? ORDER BY PKIND",
      {Trim(group), Trim(pay_type), Trim(customer)}, [&entries](const db::Row& r) {
        entries.push_back({Trim(r.Text("WKNAME")), Trim(r.Text("WKMSG")), Trim(r.Text("USERID")),
                           Trim(r.Text("OPDT"))});
        return true;
      });
  return entries;
}

std::string MemberPayType(db::Connection& data, const std::string& group,
                          const std::string& customer) {
  return Trim(data.Scalar("SELECT PAYTYPE FROM CTGRPDETAIL WHERE GRPCODE = ? AND CTID = ?",
                          {Trim(group), Trim(customer)})
                  .AsText());
}

// ---------------------------------------------------------------- requests

std::vector<std::string> RequestBatchesMadeOn(db::Connection& data, const std::string& copy_date) {
  // The same batches the sending window offers for a re-make.
  return BatchesMadeOn(data, copy_date);
}

AuthQueryRefusal CheckRequestQuery(db::Connection& data, const RequestQuery& query) {
  // With no copy date nothing is checked, and QueryRequests lists requests from every batch.
  std::string day = Trim(query.copy_date);
  if (day.empty()) return AuthQueryRefusal::None();
  if (!CheckDateField(kBadCopyDate, day)) {
    // An invalid date is a warning and points at the date field.
    return AuthQueryRefusal::Of(kBadCopyDate, AuthQueryField::kCopyDate, BoxKind::kWarning);
  }
  const std::string batch = Trim(query.batch);
  bool known = false;
  if (!batch.empty()) {
    // A blank batch is never looked up, so with a valid date it is refused as no batch chosen,
    // shown as a notice on the batch field.
    for (const std::string& b : RequestBatchesMadeOn(data, day)) known = known || b == batch;
  }
  if (!known) {
    return AuthQueryRefusal::Of(kNoBatchChosen, AuthQueryField::kBatch, BoxKind::kNotice);
  }
  return AuthQueryRefusal::None();
}

std::size_t QueryRequests(db::Connection& data, db::Connection& pub, const RequestQuery& query,
                          const std::function<void(const RequestRow&)>& on_row) {
  // A refused query returns 0 and never calls on_row.
  if (CheckRequestQuery(data, query)) return 0;
  Conditions c;
  // The batch filters only when a copy date is given; a batch typed without a date is ignored.
  if (!Trim(query.copy_date).empty()) c.Add("ACSFPATCHNO = ?", {Trim(query.batch)});
  const std::string group = Trim(query.group);
  if (!group.empty()) c.Add("ACSFGRPCODE = ?", {group});
  AddCustomerRange(c, "ACSFCTID", query.customer_from, query.customer_to);
  switch (query.status) {
    case AuthStatus::kAll:
      break;
    case AuthStatus::kUnverified:
      // Unlike the member query, unverified here also takes the failed requests: every code but
      // "00" and "13", including blank.
      c.Add("COALESCE(TRIM(ACSFSTAT), '') NOT IN ('00', '13')");
      break;
    case AuthStatus::kVerified:
      c.Add("TRIM(ACSFSTAT) IN ('00', '13')");
      break;
    case AuthStatus::kFailed:
      c.Add("COALESCE(TRIM(ACSFSTAT), '') NOT IN ('00', '13', '')");
      break;
  }
  // A request written without a group cannot be answered and is never listed.
  c.Add("COALESCE(TRIM(ACSFGRPCODE), '') <> ''");
  // The serial is compared as text within each batch, and rows with no batch come first.
  const std::string sql =
      "SELECT ACSFGRPCODE, ACSFCTID, ACSFPAYTYPE, ACSFPAYCODE, ACSFAPROBK, ACSFAPROBR, "
      "ACSFAPROACT, ACSFAPROSNID, ACSFSOURCE, ACSFTRNTYPE, ACSFTRNO, ACSFPATCHNO, ACSFAPRODATE, "
      "ACSFSTAT, ACSFSTATMSG FROM ACSF" +
      c.Where() + " ORDER BY COALESCE(ACSFPATCHNO, ''), ACSFTRNO";
  std::vector<RequestRow> rows;
  data.QueryEach(sql, c.params, [&rows](const db::Row& r) {
    RequestRow row;
    row.group = Trim(r.Text("ACSFGRPCODE"));
    row.customer = Trim(r.Text("ACSFCTID"));
    row.pay_type = Trim(r.Text("ACSFPAYTYPE"));
    row.pay_code = Trim(r.Text("ACSFPAYCODE"));
    row.bank = Trim(r.Text("ACSFAPROBK"));
    row.branch = Trim(r.Text("ACSFAPROBR"));
    row.account = Trim(r.Text("ACSFAPROACT"));
    row.id_no = Trim(r.Text("ACSFAPROSNID"));
    row.source = Trim(r.Text("ACSFSOURCE"));
    row.trn_type = Trim(r.Text("ACSFTRNTYPE"));
    row.source_word = SourceWordOf(row.source);
    row.trn_type_word = TrnTypeWordOf(row.trn_type);
    row.serial = Trim(r.Text("ACSFTRNO"));
    row.batch = Trim(r.Text("ACSFPATCHNO"));
    row.verify_date = RocOf(r.Text("ACSFAPRODATE"));
    row.reply_code = Trim(r.Text("ACSFSTAT"));
    row.reply_text = Trim(r.Text("ACSFSTATMSG"));
    row.state = RequestStateText(row.reply_code);
    rows.push_back(std::move(row));
    return true;
  });
  // Names come from the data connection and bank names from pub, each looked up once per distinct
  // customer or bank code.
  std::map<std::string, std::string> names, banks;
  for (RequestRow& row : rows) {
    auto name = names.find(row.customer);
    if (name == names.end()) {
      name = names.emplace(row.customer, CustomerName(data, row.customer)).first;
    }
    row.name = name->second;
    auto bank = banks.find(row.bank);
    if (bank == banks.end()) bank = banks.emplace(row.bank, BankName(pub, row.bank)).first;
    row.bank_name = bank->second;
    on_row(row);
  }
  return rows.size();
}

std::size_t FillRequestList(db::Connection& data, db::Connection& pub, db::Connection& work,
                            const RequestQuery& query,
                            const std::function<void()>& keep_responding) {
  // As in FillMemberList, emptying and inserting commit together.
  db::Transaction tx(work);
  EmptyWorkTable(work, kTable);
  std::size_t seen = 0;
  const std::size_t count = QueryRequests(data, pub, query, [&](const RequestRow& row) {
    work.Execute(
        "INSERT INTO WKACSF (WKGRPCODE, WKPAYTYPE, WKPAYCODE, WKCTID, WKCTNAME, WKAPROBK, "
        "WKAPROBR, WKAPROBKBRNAME, WKACNO, WKCTIDNO, WKSOURCE, WKTRNTYPE, WKTRNO, WKPATCHNO, "
        "WKSDATE, WKMEMO, WKREMARK, WKSTAT) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {row.group, row.pay_type, row.pay_code, row.customer, row.name, row.bank, row.branch,
         row.bank_name, row.account, row.id_no, row.source_word, row.trn_type_word, row.serial,
         row.batch, row.verify_date, row.reply_text, row.state, row.reply_code});
    // Called after every 200th row, only when a callback was given.
    if (keep_responding && ++seen % kRowsBetweenBreaths == 0) keep_responding();
  });
  tx.Commit();
  return count;
}

// ---------------------------------------------------------------- printing and exports

namespace {

// The heading shared by both printed lists, always landscape.
report::ReportDocument ListReport(const AuthListHeading& heading, const char* title) {
  report::ReportDocument doc;
  doc.company_name = heading.company_name;
  doc.title = title;
  doc.print_date_roc = heading.today_roc;
  doc.landscape = true;
  return doc;
}

// Counts the rows already added, so it must be called after the listing.
void AddCount(report::ReportDocument& doc) {
  doc.summary = {{"筆數合計：", std::to_string(doc.rows.size())}};
}

}  // namespace

report::ReportDocument MemberListReport(db::Connection& work, const AuthListHeading& heading) {
  report::ReportDocument doc = ListReport(heading, "客戶委託查詢作業");
  doc.columns = {{"用戶編號", "", 24}, {"授權狀態", "", 20},     {"批號", "", 18},
                 {"回應日期", "", 18}, {"統一編號", "", 26},     {"群組代碼", "", 18},
                 {"繳費類別", "", 16}, {"客戶名稱", "", 64, 40}, {"回覆訊息", "", 64, 40}};
  EachListed(work, [&doc](const db::Row& r) {
    // The date is formatted for print with kRocMask, whereas the text export writes WKSDATE as
    // stored.
    doc.rows.push_back({Trim(r.Text("WKCTID")), Trim(r.Text("WKREMARK")), Trim(r.Text("WKPATCHNO")),
                        Str2Format(Trim(r.Text("WKSDATE")), kRocMask), Trim(r.Text("WKCTIDNO")),
                        Trim(r.Text("WKGRPCODE")), Trim(r.Text("WKPAYTYPE")),
                        Trim(r.Text("WKCTNAME")), Trim(r.Text("WKMEMO"))});
    return true;
  });
  AddCount(doc);
  return doc;
}

report::ReportDocument RequestListReport(db::Connection& work, const AuthListHeading& heading) {
  report::ReportDocument doc = ListReport(heading, "授權明細查詢作業");
  doc.columns = {{"用戶編號", "", 24},     {"授權狀態", "", 18},    {"批號", "", 19},
                 {"交易序號", "", 16},     {"統一編號", "", 26},    {"交易類別", "", 14},
                 {"資料來源", "", 14},     {"繳費類別", "", 14},    {"費用代號", "", 14},
                 {"客戶名稱", "", 58, 40}, {"回覆訊息", "", 58, 40}};
  EachListed(work, [&doc](const db::Row& r) {
    doc.rows.push_back({Trim(r.Text("WKCTID")), Trim(r.Text("WKREMARK")), Trim(r.Text("WKPATCHNO")),
                        Trim(r.Text("WKTRNO")), Trim(r.Text("WKCTIDNO")), Trim(r.Text("WKTRNTYPE")),
                        Trim(r.Text("WKSOURCE")), Trim(r.Text("WKPAYTYPE")),
                        Trim(r.Text("WKPAYCODE")), Trim(r.Text("WKCTNAME")),
                        Trim(r.Text("WKMEMO"))});
    return true;
  });
  AddCount(doc);
  return doc;
}

SheetLayout MemberListSheet(db::Connection& work, const AuthListHeading& heading) {
  SheetLayout sheet;
  sheet.title = kListTitle;
  // Lines by "#", cells by ";"; each line ends in an empty cell.
  sheet.subtitle = ";#;;資料條件;#;;群組代碼：;" + Trim(heading.group) + ";#;;用戶編號 : ;" +
                   Trim(heading.customer_from) + "~" + Trim(heading.customer_to) +
                   ";#;;(製表日期: " + TodayWords(heading.today_roc) + ");#;#;";
  sheet.columns = {{"授權狀態", 10}, {"批號", 10},     {"核印行回應日期", 14},
                   {"用戶編號", 12}, {"客戶名稱", 30}, {"統一編號", 10},
                   {"群組代碼", 10}, {"繳費類別", 10}, {"回覆訊息", 30}};
  EachListed(work, [&sheet](const db::Row& r) {
    sheet.rows.push_back({Trim(r.Text("WKREMARK")), Trim(r.Text("WKPATCHNO")),
                          Str2Format(Trim(r.Text("WKSDATE")), kRocMask), Trim(r.Text("WKCTID")),
                          Trim(r.Text("WKCTNAME")), Trim(r.Text("WKCTIDNO")),
                          Trim(r.Text("WKGRPCODE")), Trim(r.Text("WKPAYTYPE")),
                          Trim(r.Text("WKMEMO"))});
    return true;
  });
  // A single footer cell holding the row count, in the same ";"-separated form as the subtitle.
  sheet.footer = {"總筆數:;" + std::to_string(sheet.rows.size()) + ";"};
  return sheet;
}

bool WriteMemberList(db::Connection& work, const std::filesystem::path& path,
                     const AuthListHeading& heading, std::string* message) {
  // Nine widths, one for each column of the heading line and of each row.
  const std::vector<std::size_t> widths = {10, 20, 25, 15, 50, 10, 15, 10, 30};
  FixedWidthTextWriter writer(path, widths);
  writer.AddLine(kListTitle);
  writer.AddLine("  資料條件");
  writer.AddLine(";;群組代碼：;" + Trim(heading.group) + ";;;用戶編號 : ;" +
                 Trim(heading.customer_from) + "~" + Trim(heading.customer_to) + ";");
  writer.AddLine("  (製表日期: " + TodayWords(heading.today_roc) + ")" + " " + "##");
  writer.AddLine(" ");
  writer.AddLine(
      FixedWidthTextWriter::FormatLine({"授權狀態", "批號", "核印行回應日期", "用戶編號",
                                        "客戶名稱", "統一編號", "群組代碼", "繳費類別", "回覆訊息"},
                                       widths));
  std::size_t count = 0;
  // Starts from whether the writer opened; each callback returns ok, so a failed row asks the
  // listing to stop.
  bool ok = writer.ok();
  EachListed(work, [&](const db::Row& r) {
    ok = writer.AddRow({Trim(r.Text("WKREMARK")), Trim(r.Text("WKPATCHNO")),
                        Trim(r.Text("WKSDATE")), Trim(r.Text("WKCTID")), Trim(r.Text("WKCTNAME")),
                        Trim(r.Text("WKCTIDNO")), Trim(r.Text("WKGRPCODE")),
                        Trim(r.Text("WKPAYTYPE")), Trim(r.Text("WKMEMO"))});
    // Counts rows attempted, the failed one included.
    ++count;
    return ok;
  });
  writer.AddLine(" ");
  writer.AddLine("總筆數: " + std::to_string(count));
  // The file is committed only when every row was written; message must not be null, and it gets
  // the writer's error after the fixed failure words.
  if (ok) ok = writer.Commit();
  *message = ok ? "匯出文字檔成功!!" : "檔案開啟失敗\n" + writer.error();
  return ok;
}

}  // namespace duvo::authorization
