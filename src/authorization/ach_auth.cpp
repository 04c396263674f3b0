/*
 * Reads a bank's ACH authorization file, checks each record and imports the clean ones as
 * customers joined to a group. A file is read into bytes, split into non-blank lines and checked
 * against its trailer count. Each detail line is then cut into fields by fixed offsets.
 * CheckAchAuthRecords turns records into rows with error texts, using the public database's bank
 * list and the company's tax number. FillAchAuthList stores those rows in the work table WKACSF,
 * where the window lists, selects and removes them. The reports, sheet and text export read from
 * that table, while ImportAchAuthRows writes into the data database.
 */
#include "authorization/ach_auth.h"

#include <algorithm>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>

#include "authorization/groups.h"
#include "core/app_state.h"
#include "core/checks.h"
#include "core/file_register.h"
#include "core/statements.h"
#include "core/text_file.h"
#include "shared/strings.h"

namespace duvo::authorization {

// The widths add up to 120 bytes. The offsets of the named fields run from initiator at 9 to reply
// at 107.
const RecordLayout& AchAuthDetailLayout() {
  // Only the named fields are read; the others are the network's own bookkeeping.
  static const RecordLayout layout(
      "明細資料", 120,
      {
          {"", 6, FieldKind::kText, FieldChars::kBig5, "", ""},
          {"", 3, FieldKind::kText, FieldChars::kBig5, "", ""},
          {"initiator", 10, FieldKind::kText, FieldChars::kAlnum, "", "發動者統一編號"},
          {"bank_branch", 7, FieldKind::kNumber, FieldChars::kDigits, "", "提回行代號"},
          {"account", 14, FieldKind::kNumber, FieldChars::kDigits, "", "委繳戶帳號"},
          {"id_no", 10, FieldKind::kText, FieldChars::kAlnum, "", "委繳戶統編/身分證號碼"},
          {"customer", 20, FieldKind::kText, FieldChars::kBig5, "", "用戶號碼"},
          {"kind", 1, FieldKind::kText, FieldChars::kAlnum, "", "類別"},
          {"", 8, FieldKind::kText, FieldChars::kBig5, "", ""},
          {"presenting", 7, FieldKind::kNumber, FieldChars::kDigits, "", "提出行代號"},
          {"remark", 20, FieldKind::kText, FieldChars::kBig5, "", "備註"},
          {"listed_kind", 1, FieldKind::kText, FieldChars::kAlnum, "", "類別註記"},
          {"reply", 1, FieldKind::kText, FieldChars::kAlnum, "", "回覆代碼"},
          {"", 12, FieldKind::kText, FieldChars::kBig5, "", ""},
      },
      ' ');
  return layout;
}

// The trailer is 3 bytes of filler followed by an 8-digit record count.
const RecordLayout& AchAuthTrailerLayout() {
  static const RecordLayout layout(
      "尾筆資料", 11,
      {
          {"", 3, FieldKind::kText, FieldChars::kBig5, "", ""},
          {"count", 8, FieldKind::kNumber, FieldChars::kDigits, "", "總筆數"},
      },
      ' ');
  return layout;
}

namespace {

// The field as far as the line reaches, trimmed.
std::string Field(const RecordLayout& layout, std::string_view line, std::string_view name) {
  const std::size_t i = layout.Index(name);
  const std::size_t offset = layout.Offset(i);
  // A line that ends before the field starts gives an empty field, and substr clips a field the
  // line cuts short. Example: on a 100-byte line, remark (offset 86, width 20) gets 14 bytes and
  // reply (offset 107) is empty.
  if (offset >= line.size()) return {};
  return Trim(ShownBytes(line.substr(offset, layout[i].width)));
}

// The refusal is tied to the path field and shown as a notice.
AchAuthFile Refused(const char* text) {
  AchAuthFile file;
  file.refusal = AchAuthRefusal::Of(text, AchAuthField::kPath, BoxKind::kNotice);
  return file;
}

// A branch of the bank list. The list also holds a row per bank without a branch; a code that
// stops after the bank names no branch, so that row does not count.
bool IsBankRow(db::Connection& pub, const std::string& bank, const std::string& branch) {
  // A code of the wrong length fails before any query is run.
  if (bank.size() != 3 || branch.size() != 4) return false;
  return pub.Scalar("SELECT COUNT(*) FROM BANKID WHERE BKID = ? AND BKBRANCH = ?", {bank, branch})
             .AsInt() > 0;
}

// Prefix and From never throw on short text. Prefix("123", 5) is "123" and From("123", 3) is "".
std::string Prefix(const std::string& text, std::size_t n) {
  return text.substr(0, std::min(n, text.size()));
}
std::string From(const std::string& text, std::size_t n) {
  return text.size() > n ? text.substr(n) : std::string();
}

// The customer's row without a group: every customer has one, whatever groups it joins.
void EnsureBaseRow(db::Connection& data, const std::string& customer, const std::string& today,
                   bool old_customer) {
  if (data.Scalar("SELECT COUNT(*) FROM CTGRPDETAIL WHERE GRPCODE = '' AND CTID = ?", {customer})
          .AsInt() > 0) {
    return;
  }
  // The new row has empty group, pay type and reply fields and both flags at 0. Only the
  // old-customer flag comes from the caller.
  data.Execute(
      "INSERT INTO CTGRPDETAIL (GRPCODE, CTID, KEYDATE, PAYTYPE, VerifyFg, CopyEDFg, OldCustFg, "
      "RECODE, REMSG, REDATE, REPNO) VALUES ('', ?, ?, '', 0, 0, ?, '', '', '', '')",
      {customer, today, old_customer});
}

}  // namespace

// Fields are only cut and trimmed here, never validated. line_no carries the file's own line
// number so that checks can point back to it.
AchAuthRecord ParseAchAuthLine(std::string_view line, std::size_t line_no) {
  const RecordLayout& layout = AchAuthDetailLayout();
  AchAuthRecord r;
  r.line = line_no;
  r.initiator = Field(layout, line, "initiator");
  r.bank_branch = Field(layout, line, "bank_branch");
  r.account = Field(layout, line, "account");
  r.id_no = Field(layout, line, "id_no");
  r.customer = Field(layout, line, "customer");
  r.kind = Field(layout, line, "kind");
  r.presenting = Field(layout, line, "presenting");
  r.remark = Field(layout, line, "remark");
  r.listed_kind_flag = Field(layout, line, "listed_kind");
  r.reply_code = Field(layout, line, "reply");
  return r;
}

AchAuthFile ParseAchAuthFile(std::string_view bytes) {
  // At least three lines are needed: the first line, one detail and the trailer. An empty file is
  // therefore refused.
  const std::vector<NumberedLine> lines = NonBlankLines(bytes);
  if (lines.size() < 3) return Refused(kAchAuthBadFile);
  // The trailer's count is the bank's own promise of how many records it sent: a file that
  // lost or gained a line on the way is refused whole.
  const std::string count = Field(AchAuthTrailerLayout(), lines.back().text, "count");
  // The digits and length checks come first, so stoull can neither throw nor overflow. Example:
  // five non-blank lines need a trailer count of 3.
  if (count.empty() || !IsDigits(count) || count.size() > 8 ||
      std::stoull(count) != lines.size() - 2) {
    return Refused(kAchAuthBadFile);
  }
  AchAuthFile file;
  // The first and the last line are skipped, so only the lines between them become records.
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    file.records.push_back(ParseAchAuthLine(lines[i].text, lines[i].no));
  }
  return file;
}

AchAuthFile ReadAchAuthFile(const std::filesystem::path& path, db::Connection* data,
                            const FileRegistration& registration) {
  std::error_code ec;
  std::ifstream in;
  // The error_code overload keeps a missing path from throwing. A directory or unreadable path
  // leaves the stream closed and is refused as missing.
  if (std::filesystem::is_regular_file(path, ec)) in.open(path, std::ios::binary);
  if (!in.is_open()) return Refused(kAchAuthFileMissing);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  AchAuthFile file = ParseAchAuthFile(bytes);
  // Only refused files are registered here, and only when a data connection is given. Accepted
  // files are registered by ImportAchAuthRows after importing.
  if (file.refusal && data != nullptr) {
    RegisterRefusedFile(*data, path, {kFileAchAuth, {}, 0, 0, {}, registration.user, {}, {}},
                        file.refusal.message, RegistrationClock(registration));
  }
  return file;
}

// Code "0" gives an empty text. Any code not in the table, including an empty one, reads the same
// as "9".
std::string AchReplyText(const std::string& code) {
  static const char* const kTexts[][2] = {
      {"0", ""},
      {"1", "印鑑不符"},
      {"2", "無此帳號"},
      {"3", "委繳戶統一編號不符"},
      {"4", "資料重覆"},
      {"5", "原交易不存在(取消)"},
      {"6", "電子資料與授權書內容不符"},
      {"7", "帳戶已結清"},
      {"8", "印鑑不清"},
      {"9", "其他"},
      {"A", "未收到授權書"},
      {"B", "用戶號碼錯誤"},
      {"C", "靜止戶"},
      {"D", "未收到聲明書"},
      {"E", "授權書資料不全"},
      {"F", "警示戶"},
      {"G", "本帳戶不適用授權扣繳"},
  };
  for (const auto& t : kTexts) {
    if (code == t[0]) return t[1];
  }
  return "其他";
}

// Gives an empty string when no company row matches.
std::string CompanyTaxNumber(db::Connection& pub, const std::string& company_id) {
  std::unique_ptr<db::Row> row =
      pub.QueryOne("SELECT COIDNO FROM Company WHERE COID = ?", {Trim(company_id)});
  return row ? Trim(row->Text("COIDNO")) : std::string();
}

std::vector<AchAuthRow> CheckAchAuthRecords(db::Connection& pub,
                                            const std::vector<AchAuthRecord>& records,
                                            const std::string& company_tax_number, bool id_check) {
  // The presenting bank code of each record must start with this code.
  const std::string home = HomeBankCode();
  std::vector<AchAuthRow> rows;
  rows.reserve(records.size());
  for (const AchAuthRecord& r : records) {
    AchAuthRow row;
    row.line = r.line;
    row.customer = r.customer;
    row.id_no = r.id_no;
    // A 14-digit account with three leading zeros keeps the next 11 digits. Example:
    // "00012345678901" becomes "12345678901".
    row.account = StartsWith(r.account, "000") ? r.account.substr(3, 11) : r.account;
    row.bank = Prefix(r.bank_branch, 3);
    // The 7-digit code splits into bank and branch. Example: "1234567" gives bank "123" and branch
    // "4567". A short code gives short parts, and IsBankRow then rejects them.
    row.branch = Prefix(From(r.bank_branch, 3), 4);
    row.presenting = r.presenting;
    // The kind is kept as the source only when the listed-kind flag is "R".
    row.source = r.listed_kind_flag == "R" ? r.kind : std::string();
    row.remark = r.remark;
    row.reply = AchReplyText(r.reply_code);

    std::string errors;
    // Each error is appended after " ,", and the leading separator is cut later. Two errors give
    // "A ,B".
    auto add = [&errors](const char* text) { errors += std::string(" ,") + text; };
    if (r.initiator != Trim(company_tax_number)) add(kAchInitiatorMismatch);
    if (!IsBankRow(pub, row.bank, row.branch)) add(kAchBankUnknown);
    // With the ID check on, the number must be a valid ID or business number. With it off, only
    // the length of 10 is checked.
    if (id_check) {
      if (!IsValidIdOrBan(r.id_no)) add(kAchIdInvalid);
    } else if (r.id_no.size() != 10) {
      add(kAchIdLength);
    }
    // The presenting bank must be the home bank and must also exist as a branch in the bank list.
    if (!StartsWith(r.presenting, home) ||
        !IsBankRow(pub, Prefix(r.presenting, 3), Prefix(From(r.presenting, 3), 4))) {
      add(kAchPresentingMismatch);
    }
    if (StartsWith(errors, " ,")) errors.erase(0, 2);
    row.errors = errors;
    // A row starts selected exactly when it has no errors.
    row.selected = errors.empty();
    rows.push_back(std::move(row));
  }
  return rows;
}

// There is one entry per group key code, and each attribute is read by its own query.
std::vector<AchAuthGroup> AchAuthGroups(db::Connection& data) {
  std::vector<AchAuthGroup> groups;
  for (const std::string& code : GroupKeyCodes(data)) {
    groups.push_back({code, GroupName(data, code), GroupPayType(data, code),
                      GroupPayCode(data, code), GroupInAccount(data, code)});
  }
  return groups;
}

// Builds the CRLF-separated text the duplicate policy shows for a customer who already exists.
std::string AchAuthDuplicateDescription(const std::string& customer, const std::string& id_no,
                                        const std::string& name) {
  return " 用戶編號:  " + customer + "\r\n" + " 統編/身分證字號:  " + id_no + "\r\n" +
         " 客戶名稱: " + " " + name;
}

// Rows with errors are skipped and not counted. Each imported customer is committed on its own, so
// a stop or failure keeps the customers committed before it. handled is told the row index and
// outcome of each imported or skipped row.
AchAuthImport ImportAchAuthRows(db::Connection& data, const std::vector<AchAuthRow>& rows,
                                const AchAuthTarget& target, const Clock& clock,
                                DuplicatePolicy& duplicates,
                                const std::function<void(std::size_t, AchAuthOutcome)>& handled) {
  const std::string group = Trim(target.group);
  AchAuthImport result;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const AchAuthRow& row = rows[i];
    if (!row.errors.empty()) continue;
    // The date is read again for each row, so a long import that crosses midnight stamps later
    // rows with the new day.
    const std::string today = clock.TodayAD();
    try {
      // The question is asked before the write begins, so no lock is held while the clerk
      // thinks it over.
      std::unique_ptr<db::Row> known =
          data.QueryOne("SELECT CTIDNO, CTNAME FROM CTBASE WHERE CTID = ?", {row.customer});
      if (known) {
        const DuplicateAction action = duplicates.Decide(AchAuthDuplicateDescription(
            row.customer, Trim(known->Text("CTIDNO")), Trim(known->Text("CTNAME"))));
        if (action == DuplicateAction::kSkip) {
          ++result.skipped;
          if (handled) handled(i, AchAuthOutcome::kSkipped);
          continue;
        }
        // Any decision other than skip or cover ends the whole import.
        if (action != DuplicateAction::kCover) {
          result.stopped = true;
          break;
        }
      }
      // The customer, its row without a group and its membership go together: a customer is
      // either fully imported or not at all.
      db::Transaction tx(data, db::TxMode::kImmediate);
      // The order matches both the UPDATE's SET list and the INSERT's tail. The application flag
      // is the inverse of id_check.
      const db::Params values = {today,      !target.id_check, row.bank,
                                 row.branch, row.account,      row.id_no};
      const bool exists =
          data.Scalar("SELECT COUNT(*) FROM CTBASE WHERE CTID = ?", {row.customer}).AsInt() > 0;
      // The transaction is left uncommitted. After --i, the loop's ++i comes back to the same row,
      // even at i == 0 through unsigned wrap-around. The repeated lookup then finds the customer
      // and asks the duplicate question.
      if (exists && !known) {
        // Another PC made the customer since it was looked up: ask about it like any duplicate.
        --i;
        continue;
      }
      if (exists) {
        db::Params update = values;
        update.emplace_back(row.customer);
        data.Execute(
            "UPDATE CTBASE SET CTUPDATEDATE = ?, CTAPPFG = ?, CTBKID1 = ?, CTBRID1 = ?, "
            "CTACNO1 = ?, CTIDNO = ? WHERE CTID = ?",
            update);
      } else {
        // The customer and key date are followed by the shared values, so today fills both the key
        // date and the update date. The name starts empty.
        db::Params insert = {row.customer, today};
        insert.insert(insert.end(), values.begin(), values.end());
        data.Execute(
            "INSERT INTO CTBASE (CTID, CTNAME, CTKEYDATE, CTUPDATEDATE, CTAPPFG, CTBKID1, "
            "CTBRID1, CTACNO1, CTIDNO) VALUES (?, '', ?, ?, ?, ?, ?, ?, ?)",
            insert);
      }
      EnsureBaseRow(data, row.customer, today, target.old_customer);
      // The membership as the group window makes it: the state row starts verified when the
      // customer is verified for the same payment type in another group.
      JoinGroup(data, group, row.customer, today, target.old_customer);
      tx.Commit();
      ++result.imported;
      if (handled) handled(i, AchAuthOutcome::kImported);
    } catch (const std::exception& e) {
      result.error = e.what();
      result.failed_customer = row.customer;
      break;
    }
  }
  // The file is registered only when a source path is given and something was imported. A later
  // row's error text goes with it, and a failed registration is ignored.
  if (!target.source.empty() && result.imported > 0) {
    (void)TryRegisterFile(data, target.source,
                          {kFileAchAuth, {}, static_cast<std::int64_t>(result.imported), 0, {},
                           target.user, kOutcomeImported, result.error},
                          clock);
  }
  return result;
}

void FillAchAuthList(db::Connection& work, const std::vector<AchAuthRow>& rows) {
  // The work table is replaced as a whole inside one transaction.
  db::Transaction tx(work, db::TxMode::kImmediate);
  EmptyWorkTable(work, "WKACSF");
  for (const AchAuthRow& r : rows) {
    // A row is active ("*") only when it is selected and has no errors. WKCTNAME holds bank plus
    // branch, and the reports read it back as the bank code.
    work.Execute(
        "INSERT INTO WKACSF (WKACTIVE, WKCTID, WKCTIDNO, WKACNO, WKCTNAME, WKAPROBK, WKAPROBR, "
        "WKPAYCODE, WKSOURCE, WKREMARK, WKMEMO, WKSTATMSG) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
        "?, ?)",
        {r.selected && r.errors.empty() ? "*" : "", r.customer, r.id_no, r.account,
         r.bank + r.branch, r.bank, r.branch, r.presenting, r.source, r.remark, r.reply, r.errors});
  }
  tx.Commit();
}

std::vector<AchAuthListed> AchAuthListRows(db::Connection& work, bool selected_only) {
  std::vector<AchAuthListed> listed;
  // Rows come ordered by customer, then by insertion key. WKCTNAME is not read back.
  work.QueryEach(
      std::string("SELECT WKINDEXKEY, WKACTIVE, WKCTID, WKCTIDNO, WKACNO, WKAPROBK, WKAPROBR, "
                  "WKPAYCODE, WKSOURCE, WKREMARK, WKMEMO, WKSTATMSG FROM WKACSF") +
          (selected_only ? " WHERE WKACTIVE = '*'" : "") + " ORDER BY WKCTID, WKINDEXKEY",
      {}, [&listed](const db::Row& r) {
        AchAuthListed l;
        // This key identifies the row for RemoveAchAuthListRow.
        l.id = r.Get("WKINDEXKEY").AsInt();
        l.row.customer = r.Text("WKCTID");
        l.row.id_no = r.Text("WKCTIDNO");
        l.row.account = r.Text("WKACNO");
        l.row.bank = r.Text("WKAPROBK");
        l.row.branch = r.Text("WKAPROBR");
        l.row.presenting = r.Text("WKPAYCODE");
        l.row.source = r.Text("WKSOURCE");
        l.row.remark = r.Text("WKREMARK");
        l.row.reply = r.Text("WKMEMO");
        l.row.errors = r.Text("WKSTATMSG");
        l.row.selected = r.Text("WKACTIVE") == "*";
        listed.push_back(std::move(l));
        return true;
      });
  return listed;
}

void RemoveAchAuthListRow(db::Connection& work, std::int64_t id) {
  work.Execute("DELETE FROM WKACSF WHERE WKINDEXKEY = ?", {static_cast<long long>(id)});
}

void SelectAchAuthRows(db::Connection& work, bool selected) {
  if (selected) {
    // Selecting all marks only rows without errors. Clearing unmarks every row.
    work.Execute("UPDATE WKACSF SET WKACTIVE = '*' WHERE COALESCE(WKSTATMSG, '') = ''");
  } else {
    work.Execute("UPDATE WKACSF SET WKACTIVE = ''");
  }
}

AchAuthCounts CountAchAuthList(db::Connection& work) {
  AchAuthCounts counts;
  std::unique_ptr<db::Row> r = work.QueryOne(
      "SELECT COUNT(*) AS N, "
      "SUM(CASE WHEN WKACTIVE = '*' THEN 1 ELSE 0 END) AS S, "
      "SUM(CASE WHEN COALESCE(WKSTATMSG, '') <> '' THEN 1 ELSE 0 END) AS E FROM WKACSF");
  // On an empty table the SUMs are NULL, so they are read as 0.
  if (!r) return counts;
  counts.rows = r->Get("N").AsInt();
  counts.selected = r->Get("S").is_null() ? 0 : r->Get("S").AsInt();
  counts.errors = r->Get("E").is_null() ? 0 : r->Get("E").AsInt();
  // Rows with errors can never be selected. Example: 10 rows with 3 errors leave 7 selectable.
  counts.selectable = counts.rows - counts.errors;
  return counts;
}

namespace {

// Successes are the active rows, and failures are the inactive rows that have errors. A clean row
// the clerk unselected appears in neither list.
std::string ReportCondition(bool successes) {
  return successes ? "WKACTIVE = '*'"
                   : "COALESCE(WKACTIVE, '') = '' AND COALESCE(WKSTATMSG, '') <> ''";
}

// The cells of a printed or exported row: customer, ID number, account, bank code, reply,
// errors.
void EachReportRow(db::Connection& work, bool successes,
                   const std::function<bool(const std::vector<std::string>&)>& each) {
  // The callback's return value is passed back to QueryEach for every row.
  work.QueryEach(
      "SELECT WKCTID, WKCTIDNO, WKACNO, WKCTNAME, WKMEMO, WKSTATMSG FROM WKACSF WHERE " +
          ReportCondition(successes) + " ORDER BY WKCTID, WKINDEXKEY",
      {}, [&each](const db::Row& r) {
        return each({Trim(r.Text("WKCTID")), Trim(r.Text("WKCTIDNO")), Trim(r.Text("WKACNO")),
                     Trim(r.Text("WKCTNAME")), Trim(r.Text("WKMEMO")), Trim(r.Text("WKSTATMSG"))});
      });
}

const char* ListTitle(bool successes) {
  return successes ? "  ACH授權檔成功明細表" : "  ACH授權檔失敗明細表";
}

// Splits an ROC date as YYYMMDD: three digits of year, two of month, then the day. Two '#'
// characters follow the closing parenthesis.
std::string MadeOn(const std::string& today_roc) {
  return "  (製表日期: " + Prefix(today_roc, 3) + "年" + Prefix(From(today_roc, 3), 2) + "月" +
         From(today_roc, 5) + "日" + ")" + " " + "#" + "#";
}

}  // namespace

std::int64_t CountAchAuthReportRows(db::Connection& work, bool successes) {
  // Counts with the same condition the reports use, so the count matches what they print.
  return work.Scalar("SELECT COUNT(*) FROM WKACSF WHERE " + ReportCondition(successes)).AsInt();
}

report::ReportDocument AchAuthReport(db::Connection& work, const std::string& company_name,
                                     const std::string& today_roc, bool successes) {
  report::ReportDocument doc;
  doc.company_name = company_name;
  doc.title = ListTitle(successes);
  doc.print_date_roc = today_roc;
  doc.columns = {{"用戶編號", "", 36}, {"扣款銀行", "", 18},     {"扣款帳號", "", 30},
                 {"統一編號", "", 22}, {"回覆訊息", "", 50, 40}, {"錯誤訊息", "", 80, 50}};
  doc.landscape = true;
  EachReportRow(work, successes, [&doc](const std::vector<std::string>& c) {
    // The cells are reordered so that the bank code comes before the account and the ID number.
    doc.rows.push_back({c[0], c[3], c[2], c[1], c[4], c[5]});
    return true;
  });
  doc.summary = {{"筆數合計：", std::to_string(doc.rows.size())}};
  return doc;
}

SheetLayout AchAuthSheet(db::Connection& work, const std::string& today_roc, bool successes) {
  SheetLayout sheet;
  sheet.title = ListTitle(successes);
  sheet.subtitle = MadeOn(today_roc);
  sheet.columns = {{"用戶編號", 20}, {"統一編號", 12}, {"扣款帳號", 20},
                   {"轉出銀行", 10}, {"回覆訊息", 30}, {"錯誤訊息", 50}};
  // The sheet keeps the cells in EachReportRow's order, unlike the printed report.
  EachReportRow(work, successes, [&sheet](const std::vector<std::string>& c) {
    sheet.rows.push_back(c);
    return true;
  });
  sheet.footer = {"總筆數:;" + std::to_string(sheet.rows.size())};
  return sheet;
}

bool WriteAchAuthList(db::Connection& work, const std::filesystem::path& path,
                      const std::string& today_roc, bool successes, std::string* message) {
  // Every field is followed by a blank, the last one too (the empty column after it).
  const std::vector<std::size_t> widths = {20, 12, 20, 10, 30, 50, 0};
  FixedWidthTextWriter writer(path, widths);
  writer.AddLine(successes ? "  ACH授權檔匯入成功明細表" : "  ACH授權檔匯入失敗明細表");
  writer.AddLine(MadeOn(today_roc));
  writer.AddLine(" ");
  writer.AddLine(FixedWidthTextWriter::FormatLine(
      {"用戶編號", "統一編號", "扣款帳號", "轉出銀行", "回覆訊息", "錯誤訊息"}, widths));
  // The loop stops at the first row that fails, and ok keeps that failure.
  bool ok = writer.ok();
  std::size_t count = 0;
  EachReportRow(work, successes, [&](const std::vector<std::string>& c) {
    ok = writer.AddRow(c);
    ++count;
    return ok;
  });
  // The trailing lines are still added after a failure. Only a fully written file is committed.
  writer.AddLine(" ");
  writer.AddLine("總筆數: " + std::to_string(count));
  if (ok) ok = writer.Commit();
  *message = ok ? "匯出文字檔成功!!" : "檔案開啟失敗\n" + writer.error();
  return ok;
}

}  // namespace duvo::authorization
