/*
 * Maintains the customer master: CTBASE and CTGRPDETAIL in the data database, plus the category,
 * title and remark phrases in the public one. SaveCustomer runs ValidateCustomer first, then
 * inserts or updates CTBASE in one immediate transaction built from kCustomerColumns, and writes
 * phrases only after that commit. Adding a customer also adds a base CTGRPDETAIL row with an empty
 * group code, which CustomerGroups leaves out. ForCustomersInRange is the single range query
 * behind the text list, the sheet and the report, and it accepts only three column names because
 * the name is spliced into the SQL.
 */
#include "masterdata/customers.h"

#include "core/app_state.h"
#include "core/big5_text.h"
#include "core/checks.h"
#include "core/statements.h"
#include "core/text_file.h"
#include "shared/strings.h"

namespace duvo::masterdata {

// Ends with nullptr so SaveCustomer can walk it; its order fixes the order of columns,
// placeholders and parameters in both the insert and the update.
const char* const kCustomerColumns[] = {
    "CTGRP",     "CTGRPNAME", "CTID",       "CTNAME",      "CTIDNO",   "CTOWNER",
    "CTBKID1",   "CTBRID1",   "CTACNO1",    "CTACNONAME1", "CTATNO",   "CTTEL",
    "CTAFNO",    "CTFAX",     "CTCONTACT1", "CTTITLEC1",   "CTATNO1",  "CTTEL1",
    "CTMOBILE1", "CTMAIL1",   "CTCONTACT2", "CTTITLEC2",   "CTATNO2",  "CTTEL2",
    "CTMOBILE2", "CTMAIL2",   "CTADDRNOM",  "CTADDRMAIL",  "CTREMARK", nullptr};

std::string CustomerForm::Get(const std::string& column) const {
  auto it = values.find(column);
  // A column the form lacks reads as empty, and every value is trimmed on each read.
  return it == values.end() ? std::string() : Trim(it->second);
}

// Finds the highest stored number of a category and adds one to its numeric tail, keeping the
// tail's width. Example: category "A" with "A0000009" stored gives tail "0000009", 9 + 1 = 10,
// padded back to "0000010", so "A0000010". The candidates come back in text order and are tried
// from the last one down.
std::string NextCustomerNumber(db::Connection& data, const std::string& raw_category) {
  const std::string category = Trim(raw_category);
  std::vector<std::string> ids;
  // SQLite's substr and length count characters, so the prefix is measured by SQLite as well.
  data.QueryEach(
      "SELECT CTID FROM CTBASE WHERE CTGRP = ? AND substr(CTID, 1, length(?)) = ? ORDER BY CTID",
      {category, category, category}, [&ids](const db::Row& r) {
        ids.push_back(Trim(r.Text("CTID")));
        return true;
      });
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
    // `category.size()` counts bytes, which matches the prefix SQLite already confirmed, since
    // both are the same text.
    const std::string tail = it->substr(category.size());
    // A tail that is empty or has a non-digit (for example "A-12") is passed over for the next
    // lower number.
    if (tail.empty() || !IsDigits(tail)) continue;
    std::string next = std::to_string(std::stoull(tail) + 1);
    // Padding keeps the width; when a carry lengthens the number ("999" to "1000"), no padding is
    // added and the number grows.
    if (next.size() < tail.size()) next.insert(0, tail.size() - next.size(), '0');
    return category + next;
  }
  // No stored number of the category has a numeric tail, so numbering starts at 1 with seven
  // digits.
  return category + "0000001";
}

const char* CustomerColumnOf(CustomerField field) {
  switch (field) {
    case CustomerField::kNone:
      return "";
    case CustomerField::kNumber:
      return "CTID";
    case CustomerField::kIdNo:
      return "CTIDNO";
    case CustomerField::kBank:
      return "CTBKID1";
    case CustomerField::kBranch:
      return "CTBRID1";
    case CustomerField::kAccount:
      return "CTACNO1";
    case CustomerField::kMail1:
      return "CTMAIL1";
    case CustomerField::kMail2:
      return "CTMAIL2";
  }
  // Reached only by a value outside the enumerators.
  return "";
}

namespace {
constexpr char kNumberTaken[] = "客戶代碼重覆";
}  // namespace

CustomerCheck CheckCustomerNumberOnLeave(db::Connection& data, bool add_mode,
                                         const std::string& number) {
  const std::string id = Trim(number);
  // A warning only when adding: editing an existing customer, or leaving the field empty, never
  // reports a taken number.
  if (!add_mode || id.empty() || !CustomerExists(data, id)) return CustomerCheck::None();
  return CustomerCheck::Of(kNumberTaken, CustomerField::kNumber, BoxKind::kWarning);
}

// Returns the first failure only, with the field that should take the focus, so the order of the
// checks is the order in which the clerk sees errors.
CustomerCheck ValidateCustomer(db::Connection& pub, const CustomerForm& f,
                               const std::string& today_roc) {
  using F = CustomerField;
  if (f.Get("CTID").empty()) return CustomerCheck::Of("用戶編號 欄位不得空白!!", F::kNumber);
  const std::string id = f.Get("CTIDNO");
  if (id.empty()) return CustomerCheck::Of("統編/身分字號欄位不得空白!!", F::kIdNo);
  // With the check skipped, only the length is tested: 8 or 10 characters pass, whatever they
  // hold.
  if (f.skip_id_check) {
    if (id.size() != 8 && id.size() != 10) {
      return CustomerCheck::Of("統編/身分字號位數錯誤!!", F::kIdNo);
    }
  } else if (!IsValidIdOrBan(id) && !IsValidResidentId(id, today_roc)) {
    return CustomerCheck::Of("統編/身分字號檢核錯誤!!", F::kIdNo);
  }
  const std::string bank = f.Get("CTBKID1"), branch = f.Get("CTBRID1"), account = f.Get("CTACNO1");
  if (bank.empty()) return CustomerCheck::Of("扣款銀行代碼欄位不得空白!!", F::kBank);
  if (branch.empty()) return CustomerCheck::Of("扣款分行代碼欄位不得空白!!", F::kBranch);
  if (account.empty()) return CustomerCheck::Of("扣款帳號欄位不得空白!!", F::kAccount);
  // An empty branch name means the bank and branch pair was not found, and the focus goes to the
  // bank.
  if (BranchName(pub, bank, branch).empty()) {
    return CustomerCheck::Of("非全繳參加行欄位不得空白!!", F::kBank);
  }
  // The stricter account rules apply only to accounts at the home bank; other banks need only the
  // three nonempty fields and a known branch.
  if (bank == HomeBankCode()) {
    // The account's first three characters must equal the branch code's, e.g. branch "0012" needs
    // an account starting "001".
    if (account.substr(0, 3) != branch.substr(0, 3)) {
      return CustomerCheck::Of("扣款帳號與扣款分行代碼不符，請檢核!!", F::kAccount);
    }
    if (!IsHomeBranchAccount(pub, account)) {
      return CustomerCheck::Of("扣款帳號分行代碼錯誤!!", F::kAccount);
    }
    if (!IsValidAccountNo(account)) return CustomerCheck::Of("扣款帳號檢核錯誤!!", F::kAccount);
  }
  // Each address is checked on its own so the focus lands on the one that failed.
  if (!IsValidEmail(f.Get("CTMAIL1"))) return CustomerCheck::Of("E-mail檢核錯誤!!", F::kMail1);
  if (!IsValidEmail(f.Get("CTMAIL2"))) return CustomerCheck::Of("E-mail檢核錯誤!!", F::kMail2);
  return CustomerCheck::None();
}

std::vector<CustomerGroupRow> CustomerGroups(db::Connection& data, const std::string& customer) {
  std::vector<CustomerGroupRow> rows;
  // LEFT JOIN keeps a group code that GRPDefine no longer holds, with an empty name; the empty
  // group code excludes the customer's base row.
  data.QueryEach(
      "SELECT D.GRPCODE AS GRPCODE, G.GRPNAME AS GRPNAME, D.PAYTYPE AS PAYTYPE, D.VerifyFg AS V, "
      "D.OldCustFg AS O FROM CTGRPDETAIL D LEFT JOIN GRPDefine G ON G.GRPCODE = D.GRPCODE "
      "WHERE D.CTID = ? AND D.GRPCODE <> '' ORDER BY D.GRPCODE",
      {Trim(customer)}, [&](const db::Row& r) {
        CustomerGroupRow g;
        g.GRPCODE = Trim(r.Text("GRPCODE"));
        g.GRPNAME = Trim(r.Text("GRPNAME"));
        g.PAYTYPE = Trim(r.Text("PAYTYPE"));
        g.verified = r.Bool("V");
        g.old_customer = r.Bool("O");
        rows.push_back(std::move(g));
        return true;
      });
  // Pay code and in-account are looked up per group after the query has finished, one pair of
  // lookups for each row.
  for (CustomerGroupRow& g : rows) {
    g.PAYCODE = GroupPayCode(data, g.GRPCODE);
    g.ACNO = GroupInAccount(data, g.GRPCODE);
  }
  return rows;
}

namespace {

// Gives an empty text when neither flag changed, and SaveCustomer writes an op-log entry only for
// a non-empty text; both changes are joined into one text.
std::string ChangeText(const CustomerGroupRow& before, const CustomerGroupRow& now) {
  std::string text;
  if (before.verified != now.verified) {
    text += now.verified ? "核印狀態由未核印更新為已核印。" : "核印狀態由已核印更新為未核印。";
  }
  if (before.old_customer != now.old_customer) {
    text += now.old_customer ? "舊客戶狀態由否更新為是。" : "舊客戶狀態由是更新為否。";
  }
  return text;
}

void SavePhrases(db::Connection& pub, const CustomerForm& f) {
  const std::string category = f.Get("CTGRP");
  // A category the clerk did not mark as new is only renamed, never added.
  if (!category.empty() && (f.new_category || CategoryName(pub, category))) {
    SaveCategoryPhrase(pub, category, f.Get("CTGRPNAME"));
  }
  for (auto [column, is_new] :
       {std::pair{"CTTITLEC1", f.new_title1}, std::pair{"CTTITLEC2", f.new_title2}}) {
    if (is_new) AddTitlePhrase(pub, f.Get(column));
  }
  const std::string remark = f.Get("CTREMARK");
  // A remark is stored once: the count guards against adding a text the Remark table already
  // holds.
  if (f.new_remark && !remark.empty() &&
      pub.Scalar("SELECT COUNT(*) FROM Remark WHERE REMARK = ?", {remark}).AsInt() == 0) {
    pub.Execute("INSERT INTO Remark (REMARK) VALUES (?)", {remark});
  }
}

}  // namespace

CustomerSave SaveCustomer(db::Connection& pub, db::Connection& data, const CustomerForm& f,
                          bool add_mode, const std::vector<CustomerGroupRow>& groups_loaded,
                          const std::vector<CustomerGroupRow>& groups_now, const std::string& user,
                          const Clock& clock) {
  CustomerSave result;
  // Any validation failure returns before the transaction, so nothing is written.
  result.refusal = ValidateCustomer(pub, f, clock.TodayROC());
  if (result.refusal) return result;
  const std::string today = clock.TodayAD();
  const std::string ctid = f.Get("CTID");
  {
    // The immediate transaction takes the write lock at its start, so the existence check and the
    // write below cannot interleave with another writer's insert.
    db::Transaction tx(data, db::TxMode::kImmediate);
    const bool exists =
        data.Scalar("SELECT COUNT(*) FROM CTBASE WHERE CTID = ?", {ctid}).AsInt() > 0;
    if (add_mode && exists) {
      // Another clerk took the number since it was left: the focus stays where it is.
      result.refusal =
          Refusal<CustomerField>::Of(kNumberTaken, CustomerField::kNone, BoxKind::kWarning);
      return result;
    }
    // These three columns lead both lists; CTAPPFG stores skip_id_check, which LoadCustomer reads
    // back.
    std::string columns = "CTKEYDATE, CTUPDATEDATE, CTAPPFG";
    std::string marks = "?, ?, ?";
    std::string sets = "CTKEYDATE = ?, CTUPDATEDATE = ?, CTAPPFG = ?";
    // Parameters follow the column order exactly; the update reuses them and only appends the
    // number for its WHERE clause.
    db::Params params = {today, today, f.skip_id_check};
    for (const char* const* c = kCustomerColumns; *c; ++c) {
      columns += std::string(", ") + *c;
      marks += ", ?";
      sets += std::string(", ") + *c + " = ?";
      params.emplace_back(f.Get(*c));
    }
    // An edit whose row has vanished in the meantime inserts it again rather than updating
    // nothing.
    if (add_mode || !exists) {
      data.Execute("INSERT INTO CTBASE (" + columns + ") VALUES (" + marks + ")", params);
      // The base group row with an empty group code; CustomerGroups leaves it out of the group
      // list.
      data.Execute(
          "INSERT INTO CTGRPDETAIL (GRPCODE, CTID, KEYDATE, PAYTYPE, VerifyFg, CopyEDFg, "
          "OldCustFg, "
          "RECODE, REMSG, REDATE, REPNO) VALUES ('', ?, ?, '', 0, 0, 0, '', '', '', '')",
          {ctid, today});
    } else {
      params.emplace_back(ctid);
      // The update rewrites the key-in date as well, to today.
      data.Execute("UPDATE CTBASE SET " + sets + " WHERE CTID = ?", params);
      for (const CustomerGroupRow& now : groups_now) {
        const CustomerGroupRow* before = nullptr;
        // The loaded row with the same group code is the "before" state; with no match, the flags
        // are still updated but nothing is logged.
        for (const CustomerGroupRow& b : groups_loaded) {
          if (b.GRPCODE == now.GRPCODE) before = &b;
        }
        data.Execute(
            "UPDATE CTGRPDETAIL SET VerifyFg = ?, OldCustFg = ? WHERE GRPCODE = ? AND CTID = ?",
            {now.verified, now.old_customer, now.GRPCODE, ctid});
        const std::string text = before ? ChangeText(*before, now) : std::string();
        if (!text.empty()) {
          AppendOpLog(data, {user, "客戶資料維護", text, DateTimeText(clock.Now()), now.GRPCODE,
                             now.PAYTYPE, ctid});
        }
      }
    }
    tx.Commit();
  }
  // Phrases go to the public database after the customer is committed, so the saved customer does
  // not depend on them.
  SavePhrases(pub, f);
  result.notice = "資料已存檔";
  return result;
}

void DeleteCustomer(db::Connection& data, const std::string& customer) {
  // The CTGRP rows, the group detail rows and the base row go together in one transaction.
  db::Transaction tx(data, db::TxMode::kImmediate);
  data.Execute("DELETE FROM CTGRP WHERE CTID = ?", {Trim(customer)});
  data.Execute("DELETE FROM CTGRPDETAIL WHERE CTID = ?", {Trim(customer)});
  data.Execute("DELETE FROM CTBASE WHERE CTID = ?", {Trim(customer)});
  tx.Commit();
}

bool ForCustomersInRange(db::Connection& data, const std::string& range_column,
                         const std::string& low, const std::string& high,
                         const std::function<bool(const db::Row&)>& each) {
  // Only these three names may reach the statement, because the column is spliced into the SQL;
  // any other returns false without querying.
  if (range_column != "CTPKEY" && range_column != "CTID" && range_column != "CTIDNO") return false;
  const bool numeric = range_column == "CTPKEY";
  // CTPKEY bounds are compared as integers, and text that atoll cannot read becomes 0; the other
  // columns compare as text. Both bounds are inclusive.
  const db::Params range = numeric ? db::Params{std::atoll(low.c_str()), std::atoll(high.c_str())}
                                   : db::Params{low, high};
  data.QueryEach("SELECT * FROM CTBASE WHERE " + range_column + " >= ? AND " + range_column +
                     " <= ? ORDER BY " + range_column,
                 range, each);
  return true;
}

bool WriteCustomerList(db::Connection& data, const std::filesystem::path& target,
                       const std::string& range_column, const std::string& low,
                       const std::string& high, const std::string& today_roc, std::size_t* rows,
                       std::string* message) {
  // Widths of the fixed-width columns; kHeads must stay the same length and order, since it is
  // indexed by this table's positions.
  static const std::pair<const char*, std::size_t> kFields[] = {
      {"CTGRP", 8},       {"CTGRPNAME", 20},   {"CTID", 12},       {"CTNAME", 50},
      {"CTIDNO", 12},     {"CTOWNER", 20},     {"CTBKID1", 10},    {"CTBRID1", 10},
      {"CTACNO1", 14},    {"CTACNONAME1", 50}, {"CTATNO", 8},      {"CTTEL", 15},
      {"CTAFNO", 8},      {"CTFAX", 15},       {"CTCONTACT1", 50}, {"CTTITLEC1", 20},
      {"CTATNO1", 8},     {"CTTEL1", 15},      {"CTMOBILE1", 12},  {"CTMAIL1", 50},
      {"CTCONTACT2", 50}, {"CTTITLEC2", 20},   {"CTATNO2", 8},     {"CTTEL2", 15},
      {"CTMOBILE2", 12},  {"CTMAIL2", 50},     {"CTADDRNOM", 10},  {"CTADDRMAIL", 50},
      {"CTREMARK", 50}};
  static const char* const kHeads[] = {
      "類別代碼",    "類別說明",     "用戶編號", "客戶名稱",    "統編",     "負責人",
      "扣款行",      "扣款分行",     "扣款帳號", "扣款戶名",    "電話區碼", "電話號碼",
      "傳真區碼",    "傳真號碼",     "聯絡人1",  "聯絡人1職稱", "電話區碼", "聯絡人1電話",
      "聯絡人1手機", "聯絡人1EMail", "聯絡人2",  "聯絡人2職稱", "電話區碼", "聯絡人2電話",
      "聯絡人2手機", "聯絡人2EMail", "郵遞區號", "聯絡地址",    "備註"};
  if (range_column != "CTPKEY" && range_column != "CTID" && range_column != "CTIDNO") {
    *message = "排序欄位不合法";
    return false;
  }
  std::vector<std::size_t> widths;
  std::vector<std::string> heads;
  for (std::size_t i = 0; i < std::size(kFields); ++i) {
    widths.push_back(kFields[i].second);
    heads.emplace_back(kHeads[i]);
  }
  FixedWidthTextWriter writer(target, widths);
  // today_roc is split as three characters of ROC year, then two of month and two of day.
  const std::string year = today_roc.substr(0, 3), month = today_roc.substr(3, 2),
                    day = today_roc.substr(5, 2);
  writer.AddLine("    客戶基本資料清冊");
  writer.AddLine("  (製表日期: " + year + "年" + month + "月" + day + "日)");
  writer.AddLine(" ");
  writer.AddRow(heads);
  std::size_t count = 0;
  bool ok = writer.ok();
  // `count` includes a row whose AddRow failed, and the callback's false result is handed to the
  // query loop.
  ForCustomersInRange(data, range_column, low, high, [&](const db::Row& r) {
    std::vector<std::string> values;
    for (const auto& [column, width] : kFields) values.push_back(Trim(r.Text(column)));
    ok = writer.AddRow(values);
    ++count;
    return ok;
  });
  // The output is committed only when the header and every row were written.
  if (ok) ok = writer.Commit();
  if (rows) *rows = count;
  *message = ok ? "匯出文字檔成功!!" : "檔案開啟失敗\n" + writer.error();
  return ok;
}

}  // namespace duvo::masterdata

namespace duvo::masterdata {
namespace {

// 0 orders by record number, 1 by customer number, and any other value by name with the number
// breaking ties.
const char* OrderOf(int sort) { return sort == 0 ? "CTPKEY" : sort == 1 ? "CTID" : "CTNAME, CTID"; }

}  // namespace

std::optional<CustomerForm> LoadCustomer(db::Connection& data, const std::string& customer) {
  std::unique_ptr<db::Row> row = data.QueryOne("SELECT * FROM CTBASE WHERE CTID = ?", {customer});
  if (!row) return std::nullopt;
  CustomerForm form;
  const std::vector<std::string>& names = row->columns().names();
  // Every CTBASE column is copied in, trimmed and keyed by its column name, so the form also
  // carries columns that kCustomerColumns does not write.
  for (std::size_t i = 0; i < names.size(); ++i) form.values[names[i]] = Trim((*row)[i].AsText());
  form.skip_id_check = row->Bool("CTAPPFG");
  return form;
}

bool CustomerExists(db::Connection& data, const std::string& customer) {
  return data.Scalar("SELECT COUNT(*) FROM CTBASE WHERE CTID = ?", {customer}).AsInt() > 0;
}

std::vector<Phrase> CategoryPhrases(db::Connection& pub) {
  std::vector<Phrase> phrases;
  pub.QueryEach("SELECT PHCODE, PHMSG FROM PHRASE WHERE PHTYPE = '10' ORDER BY PHCODE", {},
                [&phrases](const db::Row& r) {
                  phrases.push_back({Trim(r.Text("PHCODE")), Trim(r.Text("PHMSG"))});
                  return true;
                });
  return phrases;
}

// Missing gives nullopt, unlike an existing category with an empty name; SavePhrases relies on
// this to tell them apart.
std::optional<std::string> CategoryName(db::Connection& pub, const std::string& code) {
  std::unique_ptr<db::Row> row =
      pub.QueryOne("SELECT PHMSG FROM PHRASE WHERE PHTYPE = '10' AND PHCODE = ?", {code});
  if (!row) return std::nullopt;
  return Trim(row->Text("PHMSG"));
}

void SaveCategoryPhrase(db::Connection& pub, const std::string& code, const std::string& name) {
  const std::string c = Trim(code);
  if (c.empty()) return;
  db::Transaction tx(pub, db::TxMode::kImmediate);
  // Update when the code exists, insert otherwise, both inside one transaction.
  if (CategoryName(pub, c)) {
    pub.Execute("UPDATE PHRASE SET PHMSG = ? WHERE PHTYPE = '10' AND PHCODE = ?", {Trim(name), c});
  } else {
    pub.Execute("INSERT INTO PHRASE (PHTYPE, PHCODE, PHMSG) VALUES ('10', ?, ?)", {c, Trim(name)});
  }
  tx.Commit();
}

void AddTitlePhrase(db::Connection& pub, const std::string& text) {
  const std::string title = Trim(text);
  if (title.empty()) return;
  db::Transaction tx(pub, db::TxMode::kImmediate);
  // A title already present under any code is not added again.
  if (pub.Scalar("SELECT COUNT(*) FROM PHRASE WHERE PHTYPE = '11' AND PHMSG = ?", {title}).AsInt() >
      0) {
    return;
  }
  // The new code is the count of titles plus one, padded to three digits: with four titles stored,
  // the code is "005".
  const long long n = pub.Scalar("SELECT COUNT(*) FROM PHRASE WHERE PHTYPE = '11'").AsInt() + 1;
  std::string code = std::to_string(n);
  if (code.size() < 3) code.insert(0, 3 - code.size(), '0');
  pub.Execute("INSERT INTO PHRASE (PHTYPE, PHCODE, PHMSG) VALUES ('11', ?, ?)", {code, title});
  tx.Commit();
}

std::vector<Phrase> TitlePhrases(db::Connection& pub) {
  std::vector<Phrase> phrases;
  pub.QueryEach("SELECT PHCODE, PHMSG FROM PHRASE WHERE PHTYPE = '11' ORDER BY PHMSG", {},
                [&phrases](const db::Row& r) {
                  phrases.push_back({Trim(r.Text("PHCODE")), Trim(r.Text("PHMSG"))});
                  return true;
                });
  return phrases;
}

std::vector<std::string> CustomerIdsInOrder(db::Connection& data, int sort) {
  std::vector<std::string> ids;
  data.QueryEach(std::string("SELECT CTID FROM CTBASE ORDER BY ") + OrderOf(sort), {},
                 [&ids](const db::Row& r) {
                   ids.push_back(Trim(r.Text("CTID")));
                   return true;
                 });
  return ids;
}

std::optional<std::int64_t> FindCustomerStartingWith(db::Connection& data, int search, int sort,
                                                     const std::string& text) {
  // 0 searches the number, 1 the name, and any other value the category.
  const char* column = search == 0 ? "CTID" : search == 1 ? "CTNAME" : "CTGRP";
  // substr counts characters, not UTF-8 bytes: the prefix's length is taken by SQLite too, so a
  // Chinese name prefix matches.
  const db::Value id = data.Scalar(std::string("SELECT CTPKEY FROM CTBASE WHERE substr(") + column +
                                       ", 1, length(?)) = ? ORDER BY " + OrderOf(sort),
                                   {text, text});
  if (id.is_null()) return std::nullopt;
  return id.AsInt();
}

std::pair<std::string, std::string> CustomerRangeBounds(db::Connection& data,
                                                        const std::string& column) {
  // Only the list's own range columns: the name goes into the statement.
  const std::string c = column == "CTID" || column == "CTIDNO" ? column : "CTPKEY";
  // MIN and MAX are read as text, even for the numeric CTPKEY.
  return {data.Scalar("SELECT MIN(" + c + ") FROM CTBASE").AsText(),
          data.Scalar("SELECT MAX(" + c + ") FROM CTBASE").AsText()};
}

bool AnyCustomer(db::Connection& data) {
  return data.Scalar("SELECT COUNT(*) FROM CTBASE").AsInt() > 0;
}

const std::vector<CustomerListColumn>& CustomerListColumns() {
  static const std::vector<CustomerListColumn> kColumns = {
      {"CTPKEY", "序號", 4},       {"CTGRP", "客戶類別", 8},       {"CTGRPNAME", "類別名稱", 10},
      {"CTID", "用戶編號", 10},    {"CTNAME", "客戶名稱", 30},     {"CTIDNO", "統編/身分證", 12},
      {"CTOWNER", "負責人", 12},   {"CTBKID1", "扣款銀行", 8},     {"CTBRID1", "扣款分行", 8},
      {"CTACNO1", "扣款帳號", 16}, {"CTACNONAME1", "扣款戶名", 30}};
  return kColumns;
}

SheetLayout CustomerListSheet(db::Connection& data, const std::string& range_column,
                              const std::string& low, const std::string& high) {
  SheetLayout sheet;
  sheet.title = "客戶基本資料清冊";
  const std::vector<CustomerListColumn>& columns = CustomerListColumns();
  for (const CustomerListColumn& c : columns) {
    // The record number is a number; the other columns are codes and names kept as text.
    sheet.columns.push_back({c.title, c.width_chars + 2.0, std::string(c.field) == "CTPKEY"});
  }
  ForCustomersInRange(data, range_column, low, high, [&](const db::Row& r) {
    std::vector<std::string> cells;
    for (const CustomerListColumn& c : columns) cells.push_back(Trim(r.Text(c.field)));
    sheet.rows.push_back(std::move(cells));
    return true;
  });
  // The footer carries the number of rows listed.
  sheet.footer = {"總筆數:;" + std::to_string(sheet.rows.size()) + ";"};
  return sheet;
}

report::ReportDocument CustomerListReport(db::Connection& data, const std::string& range_column,
                                          const std::string& low, const std::string& high,
                                          const std::string& company_name,
                                          const std::string& today_roc) {
  report::ReportDocument doc;
  doc.company_name = company_name;
  doc.title = "客戶明細清單";
  doc.print_date_roc = today_roc;
  doc.columns = {{"客戶代號", "", 24}, {"客戶名稱", "", 34, 20}, {"統一編號", "身分字號", 22},
                 {"聯絡人", "", 22, 10}, {"聯絡地址", "", 42, 26}, {"電話號碼", "", 22},
                 {"傳真號碼", "", 22}};
  // Rows come in the range column's order, one line per customer with seven fields matching
  // doc.columns.
  ForCustomersInRange(data, range_column, low, high, [&doc](const db::Row& r) {
    doc.rows.push_back({Trim(r.Text("CTID")), Trim(r.Text("CTNAME")), Trim(r.Text("CTIDNO")),
                        Trim(r.Text("CTCONTACT1")), Trim(r.Text("CTADDRMAIL")),
                        Trim(r.Text("CTTEL")), Trim(r.Text("CTFAX"))});
    return true;
  });
  // The summary counts the rows actually listed.
  doc.summary = {{"筆數合計：", std::to_string(doc.rows.size())}};
  return doc;
}

}  // namespace duvo::masterdata
