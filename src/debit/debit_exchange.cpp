/*
 * Moves debit records between files in a company's own layout and the ACMPAY table by way of the
 * WkAcmPay work table. ReadDebitFile empties that table and fills it with one row for each file
 * line. It marks lines that pass every check with '*' in WKACTIVE and notes the others' errors in
 * WKMEMO. WriteImportedDebits then writes only the marked rows into ACMPAY and deletes each row it
 * handles from the work table. For export, ListDebitsForExport refills the table from ACMPAY with
 * no row marked, SelectAllListed marks or clears every row, and ExportDebits writes the marked
 * rows through the layout.
 */
#include "debit/debit_exchange.h"

#include <algorithm>
#include <cstdlib>
#include <map>

#include "core/app_state.h"
#include "core/big5_text.h"
#include "core/checks.h"
#include "core/dates.h"
#include "core/statements.h"
#include "debit/records.h"
#include "shared/strings.h"

namespace duvo::debit {
namespace {

using exchange::CompanyFormat;
using exchange::FieldBinding;

// Every function here reads or rewrites this one work table, so reading a file or listing for
// export discards whatever it held.
constexpr char kTable[] = "WkAcmPay";

// Both the binding's type and the token are trimmed and upper-cased before comparing, so "date "
// matches "DATE".
bool TypeIs(const FieldBinding& b, std::string_view token) {
  return ToUpperAscii(Trim(b.system.type)) == ToUpperAscii(token);
}

// Returns the byte prefix that covers the first n UTF-8 characters. The min keeps a last sequence
// cut short by the end of text inside the string. For "扣款" with n = 1 the prefix is three bytes.
std::string FirstChars(const std::string& text, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t chars = 0; i < text.size() && chars < n; ++chars) {
    i += Utf8SequenceLength(static_cast<unsigned char>(text[i]));
  }
  return text.substr(0, std::min(i, text.size()));
}

// A blank date stays blank rather than being passed to DateStrTx. AdOf below is its inverse.
std::string RocOf(const std::string& ad) {
  const std::string t = Trim(ad);
  return t.empty() ? t : DateStrTx(t, kDateAdYYYYMMDD, kDateRocYYYMMDD);
}
std::string AdOf(const std::string& roc) {
  const std::string t = Trim(roc);
  return t.empty() ? t : DateStrTx(t, kDateRocYYYMMDD, kDateAdYYYYMMDD);
}

// Keeps the first-seen order and drops repeats, so a column that both fails its check and is
// required but blank is named once.
void AddError(std::vector<std::string>& errors, const std::string& text) {
  if (std::find(errors.begin(), errors.end(), text) == errors.end()) errors.push_back(text);
}

}  // namespace

// A blank path or a missing file is refused before the work table is touched, so the previous list
// survives.
DebitRead ReadDebitFile(db::Connection& pub, db::Connection& data, db::Connection& work,
                        const CompanyFormat& format, const std::filesystem::path& file,
                        const DebitImportOptions& options, const Clock& clock) {
  DebitRead result;
  if (Trim(file.string()).empty()) {
    result.refusal = ExchangeRefusal::Of("路徑欄位不得空白!!", ExchangeField::kPath);
    return result;
  }
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    result.refusal = ExchangeRefusal::Of("匯入檔案不存在", ExchangeField::kPath);
    return result;
  }
  // Emptied in the same transaction as the new list comes: an unreadable file changes nothing.
  db::Transaction tx(work);
  EmptyWorkTable(work, kTable);
  std::vector<FieldBinding> bound = exchange::BoundFields(format);
  const std::vector<std::string> columns_of_table = work.TableColumns(kTable);
  // Drops bindings whose system field is not a WkAcmPay column. Only the table's column names are
  // upper-cased for the comparison, so a field matches only when it is written in upper case.
  std::erase_if(bound, [&columns_of_table](const FieldBinding& b) {
    return std::none_of(columns_of_table.begin(), columns_of_table.end(),
                        [&b](const std::string& c) { return ToUpperAscii(c) == b.system.field; });
  });
  const std::string today = clock.TodayAD();
  std::vector<std::vector<std::size_t>> by_column;
  std::vector<std::string> names;
  // Caches branch names per bank and branch pair, so each pair is looked up in the public database
  // once per file.
  std::map<std::pair<std::string, std::string>, std::string> bank_names;
  const exchange::FileRead read = exchange::ReadCompanyFile(
      format, file, options.sheet,
      [&](const std::vector<std::string>& file_columns) {
        names = file_columns;
        by_column.assign(file_columns.size(), {});
        for (std::size_t c = 0; c < file_columns.size(); ++c) {
          for (std::size_t i = 0; i < bound.size(); ++i) {
            if (Trim(bound[i].column) == Trim(file_columns[c])) by_column[c].push_back(i);
          }
        }
      },
      [&](const exchange::FileRecord& record) {
        // A std::map, so the INSERT below lists the bound columns in name order.
        std::map<std::string, std::string> v;  // WkAcmPay column -> value
        std::vector<std::string> errors;
        for (std::size_t c = 0; c < by_column.size(); ++c) {
          for (std::size_t i : by_column[c]) {
            const FieldBinding& b = bound[i];
            const std::string& field = b.system.field;
            std::string value = c < record.values.size() ? Trim(record.values[c]) : std::string();
            bool ok = true;
            // A date is chosen by the field's type or by name. A date that cannot be read adds the
            // field's caption, not the column header, and keeps its raw text, which is then cut to
            // the field's length.
            if (TypeIs(b, "DATE") || field == "WKPAYDATE" || field == "WKDUEDATE") {
              if (!value.empty()) {
                std::optional<std::string> roc =
                    exchange::FileDateToRoc(value, format.date_format, format.date_separator, today);
                if (roc) {
                  value = *roc;
                } else {
                  AddError(errors, b.system.caption + "日期格式錯誤");
                }
              }
            } else if (field == "WKCROSSNO") {
              // Depending on the option, a cross number must be all digits or letters and digits.
              ok = options.cross_no_digits_only ? IsDigits(value) : IsAlnum(value);
            } else if (field == "WKBKIDOUT" || field == "WKBRIDOUT") {
              ok = !value.empty() && IsDigits(value);
            } else if (field == "WKBKACTOUT") {
              // Dashes are removed from the account before it is checked and stored.
              value = ReplaceAll(value, "-", "");
              ok = !value.empty();
            } else if (field == "WKOTHERSNID") {
              // The id is checked only when the option allows it and the id is non-empty.
              ok = options.no_id_check || value.empty() || IsValidIdOrBan(value);
            } else if (field == "WKCASH") {
              ok = IsDigitsNoGrouping(value);
            }
            if (!ok) AddError(errors, names[c]);
            if (b.system.required && value.empty()) AddError(errors, names[c]);
            // Bank codes keep their first three characters. A seven-digit "0990012" bound to both
            // bank and branch fields gives bank "099" and branch "0012", while a four-character
            // branch such as "0012" is kept as it is.
            if (field == "WKBKIDOUT" || field == "WKBKIDIN") {
              value = value.substr(0, std::min<std::size_t>(3, value.size()));
            } else if (field == "WKBRIDOUT" || field == "WKBRIDIN") {
              // A seven-digit bank-and-branch code gives its branch.
              value = value.size() == 7 ? value.substr(3, 4) : value.substr(0, std::min<std::size_t>(4, value.size()));
            } else {
              // Other fields are cut to the system length in characters and then trimmed. A length
              // of 0 or less stores an empty value.
              value = Trim(FirstChars(value, static_cast<std::size_t>(std::max(0, b.system.length))));
            }
            v[field] = value;
          }
        }
        if (!record.error.empty()) AddError(errors, record.error);
        const std::string bank = v["WKBKIDOUT"], branch = v["WKBRIDOUT"], account = v["WKBKACTOUT"];
        auto known = bank_names.find({bank, branch});
        if (known == bank_names.end()) {
          known = bank_names.emplace(std::make_pair(bank, branch), BranchName(pub, bank, branch)).first;
        }
        v["WKBKNAMEOUT"] = known->second;
        // An unknown bank and branch pair gets an empty name and an error. Only the home bank's
        // accounts go through the three account checks, and only the first that fails is reported.
        if (known->second.empty()) {
          AddError(errors, "扣款行非全國繳費參加行");
        } else if (bank == HomeBankCode()) {
          // The account's first three characters must equal the branch's first three.
          if (account.substr(0, 3) != branch.substr(0, 3)) {
            AddError(errors, "扣款帳號與扣款分行代碼不符");
          } else if (!IsHomeBranchAccount(pub, account)) {
            AddError(errors, "扣款帳號分行代碼錯誤");
          } else if (!IsValidAccountNo(account)) {
            AddError(errors, "扣款帳號檢核錯誤");
          }
        }
        const std::string amount = v["WKCASH"];
        // The amount limit is checked only for an all-digit, non-empty amount.
        if (IsDigits(amount) && !amount.empty() && AboveAmountLimit(amount)) {
          AddError(errors, kAmountLimitMessage);
        }
        const std::string customer = v["WKOTHERNO"];
        // Without WKOTHERNO no customer is looked up, and the line fails with the request to
        // create the customer first.
        std::unique_ptr<db::Row> stored =
            customer.empty() ? nullptr
                             : data.QueryOne(
                                   "SELECT CTIDNO, CTBKID1, CTBRID1, CTACNO1 FROM CTBASE WHERE CTID = ?",
                                   {customer});
        if (!stored) {
          AddError(errors, "請先建立客戶基本資料");
        } else {
          // The file's id, bank, branch and account must each equal the customer's stored values,
          // after trimming.
          if (Trim(stored->Text("CTIDNO")) != v["WKOTHERSNID"])
            AddError(errors, "身分證/統一編號與客戶基本資料不符合");
          if (Trim(stored->Text("CTBKID1")) != bank) AddError(errors, "扣款行代碼與客戶基本資料不符合");
          if (Trim(stored->Text("CTBRID1")) != branch)
            AddError(errors, "扣款行分行代碼與客戶基本資料不符合");
          if (Trim(stored->Text("CTACNO1")) != account) AddError(errors, "扣款帳號與客戶基本資料不符合");
        }
        // These blanks are reported by fixed labels even when their fields are not bound in the
        // layout, since v returns empty for them.
        if (account.empty()) AddError(errors, "轉出帳號");
        if (bank.empty()) AddError(errors, "轉出銀行代碼");
        if (v["WKOTHERSNID"].empty()) AddError(errors, "統編/身分證");
        if (v["WKPAYDATE"].empty()) AddError(errors, "扣帳日");
        if (v["WKDUEDATE"].empty()) AddError(errors, "繳款期限");
        if (amount.empty()) AddError(errors, "金額");

        // rows counts every line, rejected ones too, and the running count becomes WKSEQNO.
        ++result.rows;
        std::string memo;
        if (!errors.empty()) {
          // Errors are joined with ", " and given the suffix: {"金額", "扣帳日"} becomes "金額, 扣帳日
          // 資料不合法".
          for (const std::string& e : errors) memo += (memo.empty() ? "" : ", ") + e;
          memo += " 資料不合法";
          ++result.rejected;
        } else {
          ++result.selected;
          result.amount += std::atoll(amount.c_str());
          // The pay and due dates of the first accepted line are the ones reported.
          if (result.first_pay_date.empty()) {
            result.first_pay_date = v["WKPAYDATE"];
            result.first_due_date = v["WKDUEDATE"];
          }
        }
        std::string cols = "WKACTIVE, WKMEMO, WKSEQNO";
        std::string marks = "?, ?, ?";
        // Only lines without a memo get '*', the mark that WriteImportedDebits and ExportDebits
        // select on.
        db::Params params = {memo.empty() ? "*" : "", memo, std::to_string(result.rows)};
        for (const auto& [column, value] : v) {
          cols += ", " + column;
          marks += ", ?";
          if (column == "WKCASH") {
            // WKCASH is stored as an integer only when it is all digits and shorter than 16
            // characters, which keeps atoll in range. Anything else is stored as 0.
            params.emplace_back(IsDigits(value) && !value.empty() && value.size() < 16
                                    ? db::Value(std::atoll(value.c_str()))
                                    : db::Value(0));
          } else {
            params.emplace_back(value);
          }
        }
        work.Execute("INSERT INTO WkAcmPay (" + cols + ") VALUES (" + marks + ")", params);
        return true;
      });
  if (!read.ok) {
    // On a read error the counts gathered so far are dropped with the result, and tx is left
    // uncommitted. The refusal points at the sheet for Excel layouts and at the path otherwise.
    result = DebitRead{};
    result.refusal = ExchangeRefusal::Of(read.message, format.file_type == exchange::FileType::kExcel
                                                           ? ExchangeField::kSheet
                                                           : ExchangeField::kPath);
    return result;
  }
  tx.Commit();
  return result;
}

// For export (import false) the group is optional, and the pay date may be blank but must be a
// valid ROC date if given. For import the group and both dates are required, and the due date may
// not come before the pay date.
ExchangeRefusal CheckDebitPanel(const DebitPanel& panel, bool import) {
  if (Trim(panel.group).empty()) {
    if (import) return ExchangeRefusal::Of("請選擇群組代碼", ExchangeField::kGroup);
  }
  if (!import) {
    if (!Trim(panel.pay_date).empty() && !IsValidDate(panel.pay_date, kDateRocYYYMMDD)) {
      return ExchangeRefusal::Of("扣帳日期不合法", ExchangeField::kPayDate);
    }
    return ExchangeRefusal::None();
  }
  if (!IsValidDate(panel.pay_date, kDateRocYYYMMDD)) {
    return ExchangeRefusal::Of("扣帳日期不合法", ExchangeField::kPayDate);
  }
  if (!IsValidDate(panel.due_date, kDateRocYYYMMDD)) {
    return ExchangeRefusal::Of("繳款期限不合法", ExchangeField::kDueDate);
  }
  // Fixed-width ROC dates compare correctly as strings: "1151221" is not less than "1151214".
  if (Trim(panel.due_date) < Trim(panel.pay_date)) {
    return ExchangeRefusal::Of("繳款期限必須大於或等於扣帳日期", ExchangeField::kDueDate);
  }
  return ExchangeRefusal::None();
}

// Builds the prompt text that policy.Decide receives when a duplicate is found, one item per
// CRLF-ended line.
std::string DebitDuplicateDescription(const std::string& pay_date_roc, const std::string& account,
                                      const std::string& pay_type, const std::string& pay_code) {
  return " 扣帳日： : " + pay_date_roc + "\r\n" + " 轉出帳號： " + " " + account + "\r\n" +
         " 繳費類別： " + " " + pay_type + "\r\n" + " 費用代號： " + " " + pay_code + "\r\n";
}

// Writes each marked work row into ACMPAY in row order, each in its own transaction, and deletes
// the work row once it is written or skipped. A stop or an error leaves the unhandled rows in the
// work table for another run.
DebitWrite WriteImportedDebits(db::Connection& pub, db::Connection& data, db::Connection& work,
                               const DebitPanel& panel, const std::string& company_code,
                               const std::string& user, DuplicatePolicy& policy,
                               const Clock& clock) {
  (void)pub;
  DebitWrite result;
  const std::string group = Trim(panel.group);
  const std::string pay_type = GroupPayType(data, group);
  const std::string pay_code = GroupPayCode(data, group);
  const std::string rowid = work.RowIdName();
  // Row keys are collected before the loop, and each row is read again inside it, because the loop
  // deletes work rows as it goes.
  std::vector<std::int64_t> keys;
  work.QueryEach("SELECT " + rowid + " AS K FROM WkAcmPay WHERE WKACTIVE = '*' ORDER BY " + rowid,
                 {}, [&keys](const db::Row& r) {
                   keys.push_back(r.Int("K"));
                   return true;
                 });
  try {
    for (std::int64_t key : keys) {
      std::unique_ptr<db::Row> r =
          work.QueryOne("SELECT * FROM WkAcmPay WHERE " + rowid + " = ?", {static_cast<long long>(key)});
      // A row that has disappeared since the key list was built is passed over.
      if (!r) continue;
      DebitForm form;
      form.key_date_roc = clock.TodayROC();
      // Dates on the panel replace the file's dates when they are given.
      form.pay_date_roc = Trim(panel.pay_date).empty() ? Trim(r->Text("WKPAYDATE")) : Trim(panel.pay_date);
      form.due_date_roc = Trim(panel.due_date).empty() ? Trim(r->Text("WKDUEDATE")) : Trim(panel.due_date);
      form.customer = Trim(r->Text("WKOTHERNO"));
      form.customer_name = Trim(r->Text("WKOTHERNAME"));
      form.account_name = form.customer_name;
      form.bank = Trim(r->Text("WKBKIDOUT"));
      form.branch = Trim(r->Text("WKBRIDOUT"));
      form.account = Trim(r->Text("WKBKACTOUT"));
      form.id_no = Trim(r->Text("WKOTHERSNID"));
      form.amount = std::to_string(r->Int("WKCASH"));
      form.cross_no = Trim(r->Text("WKCROSSNO"));
      // A blank cross number takes the count of rows written so far plus one. After two rows are
      // written it becomes "3", and skipped rows do not count.
      if (form.cross_no.empty()) form.cross_no = std::to_string(result.written + 1);
      form.group = group;
      form.remark = Trim(r->Text("WKREMARK"));
      // A twin is an ACMPAY debit still at kStatEntered with the same pay date (in AD), account,
      // pay type, pay code, id and amount. Only a twin makes the policy decide, and otherwise the
      // row is inserted.
      std::unique_ptr<db::Row> twin = data.QueryOne(
          "SELECT APDSEQ FROM ACMPAY WHERE APDPAYDATE = ? AND APDBKACTOUT = ? AND APDPAYTYPE = ? "
          "AND APDPAYCODE = ? AND APDOTHERSNID = ? AND APDCASH = ? AND APDSTAT = ?",
          {AdOf(form.pay_date_roc), form.account, pay_type, pay_code, form.id_no,
           static_cast<long long>(r->Int("WKCASH")), kStatEntered});
      DuplicateAction action = DuplicateAction::kInsert;
      if (twin) {
        action = policy.Decide(
            DebitDuplicateDescription(form.pay_date_roc, form.account, pay_type, pay_code));
        // Break stops before this row, so it and every later row stay in the work table.
        if (action == DuplicateAction::kBreak) {
          result.stopped = true;
          break;
        }
      }
      // Skip deletes the work row without writing anything.
      if (action == DuplicateAction::kSkip) {
        ++result.skipped;
        work.Execute("DELETE FROM WkAcmPay WHERE " + rowid + " = ?", {static_cast<long long>(key)});
        continue;
      }
      db::Transaction tx(data, db::TxMode::kImmediate);
      if (action == DuplicateAction::kCover) {
        const std::string seq = Trim(twin->Text("APDSEQ"));
        // If the twin is no longer pending, the throw leaves this row's transaction uncommitted,
        // and the catch below ends the loop.
        if (!UpdateDebit(data, seq, company_code, form, user, clock)) {
          throw db::Error("扣款資料已不是待處理狀態：" + seq);
        }
        data.Execute("UPDATE ACMPAY SET APDOTHERNAME = ?, APDCOMEFROM = ? WHERE APDSEQ = ?",
                     {form.customer_name, kImportOrigin, seq});
      } else {
        const std::string seq = InsertDebit(data, company_code, form, user, clock);
        data.Execute("UPDATE ACMPAY SET APDCOMEFROM = ? WHERE APDSEQ = ?", {kImportOrigin, seq});
      }
      tx.Commit();
      ++result.written;
      work.Execute("DELETE FROM WkAcmPay WHERE " + rowid + " = ?", {static_cast<long long>(key)});
    }
  } catch (const std::exception& e) {
    result.error = std::string("匯入發生錯誤") + "：" + e.what();
  }
  return result;
}

// Fills the work table with every ACMPAY row for the panel's pay date (given in ROC, matched in
// AD) and group, with no row marked, and returns how many it copied. A blank pay date or group
// removes that filter.
std::size_t ListDebitsForExport(db::Connection& data, db::Connection& work,
                                const DebitPanel& panel) {
  EmptyWorkTable(work, kTable);
  std::string where;
  db::Params params;
  if (!Trim(panel.pay_date).empty()) {
    where += " WHERE APDPAYDATE = ?";
    params.emplace_back(AdOf(panel.pay_date));
  }
  if (!Trim(panel.group).empty()) {
    where += where.empty() ? " WHERE " : " AND ";
    where += "APDGRPCODE = ?";
    params.emplace_back(Trim(panel.group));
  }
  std::size_t count = 0;
  db::Transaction tx(work);
  data.QueryEach(
      "SELECT * FROM ACMPAY" + where + " ORDER BY APDSEQ", params, [&](const db::Row& r) {
        ++count;
        work.Execute(
            "INSERT INTO WkAcmPay (WKACTIVE, WKSEQNO, WKCASH, WKBKIDOUT, WKBRIDOUT, WKBKACTOUT, "
            "WKBKACTNAMEOUT, WKOTHERNO, WKOTHERNAME, WKOTHERSNID, WKPAYTYPE, WKPAYCODE, WKPAYDATE, "
            "WKDUEDATE, WKCROSSNO, WKREMARK, WKGRPCODE) VALUES ('', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
            "?, ?, ?, ?, ?, ?)",
            // The bank column carries the whole bank-and-branch code, as it always did; the
            // branch column gets the branch too, so a file exported through a layout that binds
            // both reads back through the same layout.
            {Trim(r.Text("APDSEQ")), static_cast<long long>(r.Int("APDCASH")),
             Trim(r.Text("APDBKBROUT")), StrRight(Trim(r.Text("APDBKBROUT")), 4),
             Trim(r.Text("APDBKACTOUT")),
             Trim(r.Text("APDBKACTNAMEOUT")), Trim(r.Text("APDCTID")),
             Trim(r.Text("APDOTHERNAME")), Trim(r.Text("APDOTHERSNID")),
             Trim(r.Text("APDPAYTYPE")), Trim(r.Text("APDPAYCODE")), RocOf(r.Text("APDPAYDATE")),
             RocOf(r.Text("APDDUEDATE")), Trim(r.Text("APDCROSSNO")), Trim(r.Text("APDREMARK")),
             Trim(r.Text("APDGRPCODE"))});
        return true;
      });
  tx.Commit();
  return count;
}

// Marks every listed row for export, or clears every mark.
void SelectAllListed(db::Connection& work, bool selected) {
  work.Execute("UPDATE WkAcmPay SET WKACTIVE = ?", {selected ? "*" : ""});
}

// Writes each marked work row through the layout, in row order, and reports rows written, their
// total amount, per-row errors and the writer's final outcome.
DebitExport ExportDebits(db::Connection& work, const CompanyFormat& format,
                         const std::filesystem::path& file) {
  DebitExport result;
  if (Trim(file.string()).empty()) {
    result.message = "路徑欄位不得空白!!";
    return result;
  }
  const std::string ext = ToUpperAscii(file.extension().string());
  const bool excel = format.file_type == exchange::FileType::kExcel;
  // The extension is compared upper-cased: .xls or .xlsx for Excel layouts, .txt for anything
  // else, so "out.txt" suits a text layout.
  if (excel ? (ext != ".XLS" && ext != ".XLSX") : ext != ".TXT") {
    result.message = "副檔名錯誤!";
    return result;
  }
  exchange::SheetTexts sheet;
  sheet.title = "全繳代收帳款匯出作業";
  sheet.subtitle = "查詢扣帳日";
  sheet.footer = [](std::int64_t count, std::int64_t total) {
    return std::vector<std::string>{"總筆數: " + std::to_string(count) + " " + "金額總計:" + " " +
                                    std::to_string(total)};
  };
  std::unique_ptr<exchange::CompanyFileWriter> writer =
      exchange::OpenCompanyFile(format, file, sheet, &result.message);
  // When the file cannot be opened, OpenCompanyFile has already set result.message.
  if (!writer) return result;
  const std::vector<FieldBinding> bound = exchange::BoundFields(format);
  const std::vector<std::string> table = work.TableColumns(kTable);
  work.QueryEach(
      "SELECT * FROM WkAcmPay WHERE WKACTIVE = '*' ORDER BY " + work.RowIdName(), {},
      [&](const db::Row& r) {
        std::vector<std::string> values;
        // Values follow the binding order, and a field that is not a WkAcmPay column is written as
        // an empty value.
        for (const FieldBinding& b : bound) {
          values.push_back(r.Has(b.system.field) ? Trim(r.Text(b.system.field)) : std::string());
        }
        const std::string error = writer->Write(values);
        // A row the writer refuses is reported with its customer code, and the export goes on.
        // Only rows that were written add to written and amount.
        if (!error.empty()) {
          result.row_errors.push_back(Trim(r.Text("WKOTHERNO")) + " " + error);
        } else {
          ++result.written;
          result.amount += r.Int("WKCASH");
        }
        return true;
      });
  // ok comes from Finish alone, so row errors do not clear it.
  result.ok = writer->Finish(&result.message);
  return result;
}

}  // namespace duvo::debit
