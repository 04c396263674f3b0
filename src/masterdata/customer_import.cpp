#include "masterdata/customer_import.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "core/big5_text.h"
#include "core/checks.h"
#include "core/statements.h"
#include "shared/strings.h"

namespace duvo::masterdata {
namespace {

using exchange::CompanyFormat;
using exchange::FieldBinding;
using exchange::FileType;

constexpr char kTable[] = "Wkct";
constexpr char kNotMember[] = "非全國繳費參加行";

const char* OrderColumn(ImportOrder order) {
  switch (order) {
    case ImportOrder::kCustomerId: return "WKCTID, WKPKEY";
    case ImportOrder::kIdNo: return "WKCTIDNO, WKPKEY";
    default: return "WKPKEY";
  }
}

// The text after the first n characters.
std::string AfterChars(const std::string& text, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t chars = 0; i < text.size() && chars < n; ++chars) {
    i += Utf8SequenceLength(static_cast<unsigned char>(text[i]));
  }
  return i < text.size() ? text.substr(i) : std::string();
}

std::string FirstChars(const std::string& text, std::size_t n) {
  return text.substr(0, text.size() - AfterChars(text, n).size());
}

// The check of a system field; the value may be rewritten (an account loses its "-").
bool PassesFieldCheck(const std::string& field, std::string& value, bool no_id_check) {
  if (value.empty()) return true;
  if (field == "WKCTID") return IsAlnum(AfterChars(value, 3));
  if (field == "WKCTIDNO") return no_id_check || IsValidIdOrBan(value);
  if (field == "WKBANKID1" || field == "WKBKIN") return IsDigits(value) && value.size() >= 3;
  if (field == "WKBANKID2" || field == "WKBRIN") return IsDigits(value) && value.size() >= 4;
  if (field == "WKATNO" || field == "WKATNO1" || field == "WKATNO2" || field == "WKAFNO" ||
      field == "WKADDRNOM" || field == "WKADDRNOT") {
    return IsDigits(value);
  }
  if (field == "WKACNO" || field == "WKACNOIN") return IsDigitsNoDash(value);
  if (field == "WKMAIL1" || field == "WKMAIL2") return IsValidEmail(value);
  return true;
}

// The separator after a failed field's caption, and whether the error list loses its last two
// characters before " 資料不合法", by file type (the three readers always differed so).
const char* CaptionSeparator(FileType type) { return type == FileType::kDbf ? ", " : " , "; }
bool DropsLastTwo(FileType type) { return type != FileType::kExcel; }

CustomerImportRow RowOf(const db::Row& r) {
  CustomerImportRow row;
  row.key = r.Int("WKPKEY");
  row.selected = Trim(r.Text("WKACTIVE")) == "*";
  row.group = Trim(r.Text("WKCTGRP"));
  row.group_name = Trim(r.Text("WKCTGRPNAME"));
  row.customer = Trim(r.Text("WKCTID"));
  row.name = Trim(r.Text("WKCTNAME"));
  row.id_no = Trim(r.Text("WKCTIDNO"));
  row.bank = Trim(r.Text("WKBANKID1"));
  row.branch = Trim(r.Text("WKBANKID2"));
  row.account = Trim(r.Text("WKACNO"));
  row.account_name = Trim(r.Text("WKRMNAME"));
  row.remark = Trim(r.Text("WKREMARK"));
  row.error = Trim(r.Text("WKErrMsg"));
  return row;
}

// Wkct column -> CTBASE column, for every value the import writes.
const std::vector<std::pair<const char*, const char*>>& WrittenColumns() {
  static const std::vector<std::pair<const char*, const char*>> columns = {
      {"WKCTGRP", "CTGRP"},         {"WKCTGRPNAME", "CTGRPNAME"}, {"WKCTID", "CTID"},
      {"WKCTNAME", "CTNAME"},       {"WKCTIDNO", "CTIDNO"},       {"WKBANKID1", "CTBKID1"},
      {"WKBANKID2", "CTBRID1"},     {"WKACNO", "CTACNO1"},        {"WKOWNER", "CTOWNER"},
      {"WKATNO", "CTATNO"},         {"WKTEL", "CTTEL"},           {"WKAFNO", "CTAFNO"},
      {"WKFAX", "CTFAX"},           {"WKCONTACT1", "CTCONTACT1"}, {"WKTITLEC1", "CTTITLEC1"},
      {"WKATNO1", "CTATNO1"},       {"WKTEL1", "CTTEL1"},         {"WKMOBILE1", "CTMOBILE1"},
      {"WKMAIL1", "CTMAIL1"},       {"WKCONTACT2", "CTCONTACT2"}, {"WKTITLEC2", "CTTITLEC2"},
      {"WKATNO2", "CTATNO2"},       {"WKTEL2", "CTTEL2"},         {"WKMOBILE2", "CTMOBILE2"},
      {"WKMAIL2", "CTMAIL2"},       {"WKADDRNOM", "CTADDRNOM"},   {"WKADDRMAIL", "CTADDRMAIL"},
      {"WKREMARK", "CTREMARK"},
  };
  return columns;
}

}  // namespace

CustomerRead ReadCustomerFile(db::Connection& pub, db::Connection& work,
                              const CompanyFormat& format, const std::filesystem::path& file,
                              const CustomerImportOptions& options) {
  CustomerRead result;
  if (Trim(file.string()).empty()) {
    result.refusal = CustomerImportRefusal::Of("路徑欄位不得空白!!", CustomerImportField::kPath);
    return result;
  }
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    result.refusal = CustomerImportRefusal::Of("匯入檔案不存在", CustomerImportField::kPath);
    return result;
  }
  // The old list goes in the same transaction as the new one comes: a file that cannot be read
  // leaves the list as it was.
  db::Transaction tx(work);
  EmptyWorkTable(work, kTable);

  // The bound fields go into their own Wkct columns; the statement is made once.
  std::vector<FieldBinding> bound = exchange::BoundFields(format);
  const std::vector<std::string> wkct = work.TableColumns(kTable);
  std::erase_if(bound, [&wkct](const FieldBinding& b) {
    return std::find(wkct.begin(), wkct.end(), b.system.field) == wkct.end();
  });
  std::string columns = "WKPKEY, WKACTIVE, WKErrMsg";
  std::string marks = "?, ?, ?";
  for (const FieldBinding& b : bound) {
    columns += ", " + b.system.field;
    marks += ", ?";
  }
  const std::string insert = "INSERT INTO Wkct (" + columns + ") VALUES (" + marks + ")";
  std::size_t bank_index = bound.size(), branch_index = bound.size();
  for (std::size_t i = 0; i < bound.size(); ++i) {
    if (bound[i].system.field == "WKBANKID1") bank_index = i;
    if (bound[i].system.field == "WKBANKID2") branch_index = i;
  }

  const char* separator = CaptionSeparator(format.file_type);
  std::vector<std::vector<std::size_t>> by_column;  // file column -> bound fields it feeds
  std::map<std::pair<std::string, std::string>, bool> member_banks;
  const exchange::FileRead read = exchange::ReadCompanyFile(
      format, file, options.sheet,
      [&](const std::vector<std::string>& names) {
        by_column.assign(names.size(), {});
        for (std::size_t c = 0; c < names.size(); ++c) {
          for (std::size_t i = 0; i < bound.size(); ++i) {
            if (Trim(bound[i].column) == Trim(names[c])) by_column[c].push_back(i);
          }
        }
      },
      [&](const exchange::FileRecord& record) {
        std::vector<std::string> values(bound.size());
        std::string errors;
        for (std::size_t c = 0; c < by_column.size(); ++c) {
          for (std::size_t i : by_column[c]) {
            const FieldBinding& b = bound[i];
            std::string value = c < record.values.size() ? Trim(record.values[c]) : std::string();
            bool ok = PassesFieldCheck(b.system.field, value, options.no_id_check);
            if (b.system.required && value.empty() &&
                !(b.system.field == "WKCTIDNO" && options.no_id_check)) {
              ok = false;
            }
            if (!ok) errors += b.system.caption + separator;
            const std::size_t n = static_cast<std::size_t>(std::max(0, b.system.length));
            // A branch bound shorter than its value keeps its last digits (a seven-digit
            // bank-and-branch code gives the branch).
            values[i] = Trim(b.system.field == "WKBANKID2" ? StrRight(value, n) : FirstChars(value, n));
          }
        }
        if (!record.error.empty()) errors += record.error + separator;
        const std::string bank = bank_index < values.size() ? values[bank_index] : "";
        const std::string branch = branch_index < values.size() ? values[branch_index] : "";
        auto known = member_banks.find({bank, branch});
        if (known == member_banks.end()) {
          known = member_banks.emplace(std::make_pair(bank, branch),
                                       !BranchName(pub, bank, branch).empty()).first;
        }
        if (!known->second) errors += std::string(kNotMember) + ", ";
        ++result.rows;
        std::string message;
        if (!errors.empty()) {
          if (DropsLastTwo(format.file_type) && errors.size() >= 2) errors.resize(errors.size() - 2);
          message = errors + " 資料不合法";
          ++result.rejected;
        } else {
          ++result.selected;
        }
        db::Params params = {static_cast<long long>(result.rows), message.empty() ? "*" : "",
                             message};
        for (std::string& v : values) params.emplace_back(std::move(v));
        work.Execute(insert, params);
        return true;
      });
  if (!read.ok) {
    result.refusal = CustomerImportRefusal::Of(
        read.message, format.file_type == FileType::kExcel ? CustomerImportField::kSheet
                                                           : CustomerImportField::kPath);
    result.rows = result.rejected = result.selected = 0;
    return result;  // the transaction rolls back: nothing listed
  }
  tx.Commit();
  return result;
}

std::vector<CustomerImportRow> ListedCustomers(db::Connection& work, ImportOrder order,
                                               std::optional<bool> selected) {
  std::string where;
  if (selected) where = *selected ? " WHERE WKACTIVE = '*'" : " WHERE COALESCE(WKACTIVE, '') <> '*'";
  std::vector<CustomerImportRow> rows;
  work.QueryEach(std::string("SELECT * FROM Wkct") + where + " ORDER BY " + OrderColumn(order), {},
                 [&rows](const db::Row& r) {
                   rows.push_back(RowOf(r));
                   return true;
                 });
  return rows;
}

std::string ToggleCustomerRow(db::Connection& work, std::int64_t key) {
  std::unique_ptr<db::Row> row =
      work.QueryOne("SELECT WKACTIVE, WKErrMsg FROM Wkct WHERE WKPKEY = ?", {static_cast<long long>(key)});
  if (!row) return {};
  const std::string error = Trim(row->Text("WKErrMsg"));
  if (!error.empty()) return error;
  const bool selected = Trim(row->Text("WKACTIVE")) == "*";
  work.Execute("UPDATE Wkct SET WKACTIVE = ? WHERE WKPKEY = ?",
               {selected ? "" : "*", static_cast<long long>(key)});
  return {};
}

std::string CustomerDuplicateDescription(const CustomerImportRow& row) {
  return " 用戶編號:  " + row.customer + "\r\n" + " 統編/身分字號:  " + row.id_no + "\r\n" +
         " 客戶名稱: " + " " + row.name;
}

CustomerWrite WriteCustomers(db::Connection& data, db::Connection& work, ImportOrder order,
                             bool old_customer, DuplicatePolicy& policy, const Clock& clock,
                             const std::function<void(std::size_t)>& progress) {
  CustomerWrite result;
  const std::string today = clock.TodayAD();
  // Stored customer numbers by their upper-case form: a number that differs only in letter case
  // is the same customer.
  std::unordered_map<std::string, std::string> stored;
  data.QueryEach("SELECT CTID FROM CTBASE", {}, [&stored](const db::Row& r) {
    const std::string id = Trim(r.Text("CTID"));
    stored.emplace(ToUpperAscii(id), id);
    return true;
  });
  // The rows by their physical key in the order of the read, so each is fetched and removed by
  // key however many there are.
  const std::string rowid = work.RowIdName();
  std::vector<std::int64_t> keys;
  work.QueryEach("SELECT " + rowid + " AS K FROM Wkct ORDER BY " + std::string(OrderColumn(order)), {},
                 [&keys](const db::Row& r) {
                   keys.push_back(r.Int("K"));
                   return true;
                 });

  std::string insert_columns = "CTKEYDATE, CTUPDATEDATE, CTACNONAME1";
  std::string insert_marks = "?, ?, ?";
  std::string update_sets = "CTKEYDATE = ?, CTUPDATEDATE = ?, CTACNONAME1 = ?";
  for (const auto& [wk, ct] : WrittenColumns()) {
    insert_columns += std::string(", ") + ct;
    insert_marks += ", ?";
    update_sets += std::string(", ") + ct + " = ?";
  }
  const std::string insert = "INSERT INTO CTBASE (" + insert_columns + ") VALUES (" + insert_marks + ")";
  const std::string update = "UPDATE CTBASE SET " + update_sets + " WHERE CTID = ?";

  // Each customer is written in a savepoint of its own, so a failing row leaves nothing of itself
  // and never undoes another; the savepoints are committed together every few hundred rows (and
  // at a stop or an error), because a commit waits for the disk and one per row made a large
  // file take minutes. A row leaves the list only once its batch is committed: after a crash the
  // list holds exactly the rows whose write may not have reached the disk, and a row that did
  // is met again as a duplicate.
  constexpr std::size_t kBatch = 500;
  std::optional<db::Transaction> batch;
  std::vector<std::int64_t> pending;   // rows of the open batch
  std::size_t pending_imported = 0;
  auto commit = [&]() {
    if (batch) {
      batch->Commit();
      batch.reset();
    }
    if (!pending.empty()) {
      db::Transaction tx(work);
      for (std::int64_t k : pending) {
        work.Execute("DELETE FROM Wkct WHERE " + rowid + " = ?", {static_cast<long long>(k)});
      }
      tx.Commit();
    }
    pending.clear();
    pending_imported = 0;
  };
  try {
    for (std::int64_t key : keys) {
      std::unique_ptr<db::Row> r =
          work.QueryOne("SELECT * FROM Wkct WHERE " + rowid + " = ?", {static_cast<long long>(key)});
      if (!r) continue;
      if (Trim(r->Text("WKACTIVE")) != "*") {
        ++result.handled;
        if (progress) progress(result.handled);
        continue;
      }
      const CustomerImportRow row = RowOf(*r);
      auto existing = stored.find(ToUpperAscii(row.customer));
      bool cover = false;
      if (existing != stored.end()) {
        const DuplicateAction action = policy.Decide(CustomerDuplicateDescription(row));
        if (action == DuplicateAction::kBreak) {
          result.stopped = true;
          break;
        }
        if (action != DuplicateAction::kCover) {
          // Skipped (the add-anyway answer is not offered: a customer number is unique).
          ++result.skipped;
          ++result.handled;
          pending.push_back(key);
          if (progress) progress(result.handled);
          continue;
        }
        cover = true;
      }
      db::Params values = {today, today, half2holoBig5(r->Text("WKRMNAME"), 80)};
      for (const auto& [wk, ct] : WrittenColumns()) {
        // A customer overwritten through a number that differs only in letter case keeps its
        // stored number: its group rows, debits and authorizations are filed under it.
        const bool keep_id = cover && std::string_view(ct) == "CTID";
        values.emplace_back(keep_id ? existing->second : Trim(r->Text(wk)));
      }
      if (!batch) batch.emplace(data, db::TxMode::kImmediate);
      {
        db::Transaction row_tx(data);  // a savepoint of the batch
        if (cover) {
          values.emplace_back(existing->second);
          data.Execute(update, values);
        } else {
          data.Execute(insert, values);
        }
        const std::string customer = cover ? existing->second : row.customer;
        if (!data.QueryOne("SELECT CTID FROM CTGRPDETAIL WHERE CTID = ?", {customer})) {
          data.Execute(
              "INSERT INTO CTGRPDETAIL (GRPCODE, CTID, VerifyFg, OldCustFg, KEYDATE) VALUES ('', "
              "?, 0, ?, ?)",
              {customer, old_customer, today});
        }
        row_tx.Commit();
      }
      if (!cover) stored.emplace(ToUpperAscii(row.customer), row.customer);
      ++result.imported;
      ++pending_imported;
      ++result.handled;
      pending.push_back(key);
      if (pending.size() >= kBatch) commit();
      if (progress) progress(result.handled);
    }
    commit();
  } catch (const std::exception& e) {
    result.error = e.what();
    // The rows before the failing one stay written.
    try {
      commit();
    } catch (const std::exception&) {
      // The batch did not reach the disk: its rows stay listed.
      result.imported -= pending_imported;
      pending.clear();
      batch.reset();
    }
  }
  return result;
}

}  // namespace duvo::masterdata
