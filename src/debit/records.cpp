/*
 * Checks, reads and writes the debit records in ACMPAY that the entry form edits, and fills the
 * form's choice lists from the data and public databases. ValidateDebit is the full check before a
 * save, and VerificationQuestion and DuplicateQuestion supply the optional confirmations.
 * InsertDebit and UpdateDebit both write the columns built by FormValues in the order of
 * kFormColumns. Form dates are ROC text and are stored as AD text, and LoadDebit turns them back.
 * Updates and deletes touch only records still in the entered state.
 */
#include "debit/records.h"

#include <algorithm>
#include <cstdlib>

#include "core/app_state.h"
#include "core/checks.h"
#include "core/dates.h"
#include "core/statements.h"
#include "core/tdbase.h"
#include "shared/strings.h"

namespace duvo::debit {

// Each ASCII letter, either case, becomes its two-digit alphabet position and every other byte is
// copied unchanged. For example "A1b" becomes "01" + "1" + "02" = "01102" and 'z' becomes "26".
// Reserving twice the length covers the case where every byte is a letter.
std::string ConvertCrossNoLetters(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (const char c : text) {
    const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    if (upper >= 'A' && upper <= 'Z') {
      const int position = upper - 'A' + 1;
      out += static_cast<char>('0' + position / 10);
      out += static_cast<char>('0' + position % 10);
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

// Turns a trimmed ROC YYYMMDD date into AD YYYYMMDD, the form in which ACMPAY stores dates.
std::string Ad(const std::string& roc) {
  return DateStrTx(Trim(roc), kDateRocYYYMMDD, kDateAdYYYYMMDD);
}

// The amount when it is a whole number of at most 10 digits; -1 otherwise.
std::int64_t Amount(const std::string& text) {
  // Ten digits at most keeps atoll within std::int64_t; signs, spaces inside the text and decimals
  // all give -1, while "0" gives 0.
  const std::string t = Trim(text);
  if (t.empty() || t.size() > 10 || !IsDigits(t)) return -1;
  return std::atoll(t.c_str());
}

}  // namespace

// The checks run in a fixed order and the first failure is returned with the field to focus, so a
// form with several errors reports only the earliest one.
DebitRefusal ValidateDebit(db::Connection& pub, db::Connection& data, const DebitForm& f) {
  const std::string customer = Trim(f.customer), name = Trim(f.customer_name);
  if (customer.empty()) return DebitRefusal::Of("請輸入用戶編號。", DebitField::kCustomer);
  if (data.Scalar("SELECT COUNT(*) FROM CTBASE WHERE CTID = ?", {customer}).AsInt() == 0) {
    return DebitRefusal::Of("此用戶編號不存在，請檢核。", DebitField::kCustomer);
  }
  // The name is checked on its own before the pair, so an unknown name and a name belonging to
  // another customer get different messages.
  if (data.Scalar("SELECT COUNT(*) FROM CTBASE WHERE CTNAME = ?", {name}).AsInt() == 0) {
    return DebitRefusal::Of("此客戶名稱不存在，請檢核。", DebitField::kCustomerName);
  }
  if (data.Scalar("SELECT COUNT(*) FROM CTBASE WHERE CTID = ? AND CTNAME = ?", {customer, name})
          .AsInt() == 0) {
    return DebitRefusal::Of("此用戶編號與客戶名稱不符，請檢核。", DebitField::kCustomer);
  }
  const std::string bank = Trim(f.bank), branch = Trim(f.branch), account = Trim(f.account);
  if (BranchName(pub, bank, branch).empty())
    return DebitRefusal::Of("非參加行代碼，請檢核。", DebitField::kBank);
  // The account checks against the home bank run only when an account is typed and the bank is the
  // home bank. The first three characters of the account must equal the first three of the branch.
  if (!account.empty() && bank == HomeBankCode()) {
    if (account.substr(0, 3) != branch.substr(0, 3)) {
      return DebitRefusal::Of("扣款帳號與分行碼不符，請檢核!欄位不得空白!!\n",
                              DebitField::kAccount);
    }
    if (!IsHomeBranchAccount(pub, account))
      return DebitRefusal::Of("分行碼錯誤欄位不得空白!!\n", DebitField::kAccount);
    if (!IsValidAccountNo(account))
      return DebitRefusal::Of("扣款帳號檢核錯誤!!欄位不得空白!!\n", DebitField::kAccount);
  }
  if (Trim(f.key_date_roc).empty())
    return DebitRefusal::Of("登錄日欄位不可空白", DebitField::kKeyDate);
  if (Trim(f.pay_date_roc).empty())
    return DebitRefusal::Of("扣帳日欄位不可空白", DebitField::kPayDate);
  // The form checks its dates when they are left; records from elsewhere are held to the same.
  if (!IsValidDate(Trim(f.key_date_roc), kDateRocYYYMMDD))
    return DebitRefusal::Of("登錄日欄位不合法!!", DebitField::kKeyDate);
  if (!IsValidDate(Trim(f.pay_date_roc), kDateRocYYYMMDD))
    return DebitRefusal::Of("付款日欄位不合法!!", DebitField::kPayDate);
  if (Trim(f.id_no).empty()) return DebitRefusal::Of("客戶統編欄位不可空白", DebitField::kIdNo);
  if (bank.empty()) return DebitRefusal::Of("扣款銀行代碼欄位不得空白!!\n", DebitField::kBank);
  if (branch.empty()) return DebitRefusal::Of("扣款分行代碼欄位不得空白!!\n", DebitField::kBranch);
  if (account.empty()) return DebitRefusal::Of("扣款帳號欄位不得空白!!\n", DebitField::kAccount);
  // An empty amount, a non-number and zero each get their own message, and only then is the upper
  // limit checked.
  if (Trim(f.amount).empty()) return DebitRefusal::Of("欄位不可空白", DebitField::kAmount);
  const std::int64_t amount = Amount(f.amount);
  if (amount < 0) return DebitRefusal::Of("金額錯誤。", DebitField::kAmount);
  if (amount == 0) return DebitRefusal::Of("金額必須大於 0", DebitField::kAmount);
  if (AboveAmountLimit(Trim(f.amount))) {
    return DebitRefusal::Of(kAmountLimitMessage, DebitField::kAmount);
  }
  if (Trim(f.due_date_roc).empty())
    return DebitRefusal::Of("繳費期限欄位不可空白", DebitField::kDueDate);
  if (!IsValidDate(Trim(f.due_date_roc), kDateRocYYYMMDD))
    return DebitRefusal::Of("到期日欄位不合法!!", DebitField::kDueDate);
  if (Trim(f.cross_no).empty())
    return DebitRefusal::Of("銷帳編號欄位不可空白", DebitField::kCrossNo);
  if (Trim(f.group).empty()) return DebitRefusal::Of("群組代碼欄位不可空白", DebitField::kGroup);
  // The due date and the pay date are compared as trimmed text, e.g. '1151220' is not less than
  // '1151214', so that pair passes.
  if (Trim(f.due_date_roc) < Trim(f.pay_date_roc)) {
    return DebitRefusal::Of("繳款期限必須大於或等於扣款日", DebitField::kDueDate, BoxKind::kNotice);
  }
  return DebitRefusal::None();
}

// Lists the groups the customer belongs to that are defined in GRPDefine and have at least one
// GRPKEYSET row, ordered by code. Each group's name, pay type, pay code and in-account come from
// separate lookups.
std::vector<DebitGroup> DebitGroupsOf(db::Connection& data, const std::string& customer) {
  std::vector<std::string> codes;
  auto collect = [&codes](const db::Row& r) {
    codes.push_back(Trim(r.Text("GRPCODE")));
    return true;
  };
  data.QueryEach(
      "SELECT DISTINCT C.GRPCODE AS GRPCODE FROM CTGRP C JOIN GRPDefine G ON G.GRPCODE = C.GRPCODE "
      "WHERE C.CTID = ? AND EXISTS (SELECT 1 FROM GRPKEYSET K WHERE K.GRPCODE = C.GRPCODE) "
      "ORDER BY C.GRPCODE",
      {Trim(customer)}, collect);
  const bool member_anywhere =
      data.Scalar("SELECT COUNT(*) FROM CTGRP WHERE CTID = ?", {Trim(customer)}).AsInt() > 0;
  // The fallback to every keyed group applies only to a customer who belongs to no group at all. A
  // member whose groups all lack a definition or a key set gets an empty list.
  if (codes.empty() && !member_anywhere) {
    data.QueryEach("SELECT DISTINCT GRPCODE FROM GRPKEYSET ORDER BY GRPCODE", {}, collect);
  }
  std::vector<DebitGroup> groups;
  for (const std::string& code : codes) {
    groups.push_back({code, GroupName(data, code), GroupPayType(data, code),
                      GroupPayCode(data, code), GroupInAccount(data, code)});
  }
  return groups;
}

// Both lists above are ordered by code, so the first code not below the stored one is where it
// belongs. For example, with {A1, C3} and a stored B2, the search stops at C3 and B2 is inserted
// before it, giving {A1, B2, C3}. This keeps a record's saved group offered even when the
// customer's list no longer holds it.
std::vector<DebitGroup> DebitGroupsOf(db::Connection& data, const std::string& customer,
                                      const std::string& stored_group) {
  std::vector<DebitGroup> groups = DebitGroupsOf(data, customer);
  const std::string code = Trim(stored_group);
  if (code.empty()) return groups;
  auto at = std::find_if(groups.begin(), groups.end(),
                         [&code](const DebitGroup& g) { return g.code >= code; });
  if (at != groups.end() && at->code == code) return groups;
  groups.insert(at, DebitGroup{code, GroupName(data, code), GroupPayType(data, code),
                               GroupPayCode(data, code), GroupInAccount(data, code)});
  return groups;
}

// An empty string means no question is needed and the save goes on without asking.
std::string VerificationQuestion(db::Connection& data, const DebitForm& form) {
  if (IsVerified(data, Trim(form.customer), Trim(form.group))) return {};
  return "該用戶狀態未通過授權合印，是否繼續存檔？";
}

// A duplicate is an entered-state record with the same AD pay date, account, the group's pay type
// and pay code, ID number and amount. The question lists the matching fields so the clerk can
// decide whether to save anyway.
std::string DuplicateQuestion(db::Connection& data, const DebitForm& form) {
  const std::string group = Trim(form.group);
  const std::string pay_type = GroupPayType(data, group), pay_code = GroupPayCode(data, group);
  const std::int64_t duplicates =
      data.Scalar(
              "SELECT COUNT(*) FROM ACMPAY WHERE APDPAYDATE = ? AND APDBKACTOUT = ? AND "
              "APDPAYTYPE = ? AND APDPAYCODE = ? AND APDOTHERSNID = ? AND APDCASH = ? AND APDSTAT "
              "= ?",
              {Ad(form.pay_date_roc), Trim(form.account), pay_type, pay_code, Trim(form.id_no),
               static_cast<long long>(Amount(form.amount)), kStatEntered})
          .AsInt();
  if (duplicates == 0) return {};
  return "扣款資料重覆：\r\n扣帳日： " + Trim(form.pay_date_roc) + "\r\n扣款帳號： " +
         Trim(form.account) + "\r\n繳費類別： " + pay_type + "\r\n費用代號： " + pay_code +
         "\r\n是否繼續存檔？";
}

namespace {

// The columns the form writes, in both the insert and the update.
db::Params FormValues(db::Connection& data, const std::string& company_code, const DebitForm& f,
                      const std::string& user, const std::string& now) {
  // The order of these twenty values must match kFormColumns one for one, because the insert binds
  // them in that order and the update pairs them by position with the names split from it. Bank
  // and branch are joined into one value, which LoadDebit splits again.
  const std::string group = Trim(f.group);
  return {company_code,
          Ad(f.key_date_roc),
          Ad(f.pay_date_roc),
          Trim(f.customer),
          Trim(f.bank) + Trim(f.branch),
          Trim(f.account),
          Trim(f.account_name),
          Trim(f.id_no),
          static_cast<long long>(Amount(f.amount)),
          Trim(f.cross_no),
          Ad(f.due_date_roc),
          Trim(f.remark),
          group,
          GroupTransferType(data, group),
          GroupPayType(data, group),
          GroupPayCode(data, group),
          GroupInBank(data, group),
          GroupInAccount(data, group),
          user,
          now};
}

constexpr char kFormColumns[] =
    "APDCOMNO, APDKEYDATE, APDPAYDATE, APDCTID, APDBKBROUT, APDBKACTOUT, APDBKACTNAMEOUT, "
    "APDOTHERSNID, APDCASH, APDCROSSNO, APDDUEDATE, APDREMARK, APDGRPCODE, APDTYPE, APDPAYTYPE, "
    "APDPAYCODE, APDBKBRIN, APDBKACTIN, APDMODIFIER, APDTIME2";

}  // namespace

std::string InsertDebit(db::Connection& data, const std::string& company_code,
                        const DebitForm& form, const std::string& user, const Clock& clock) {
  // One timestamp is used for both APDTIME2 and APDTIME1, so a new record's two times are equal.
  const std::string now = DateTimeText(clock.Now());
  // The immediate transaction covers both drawing the next counter value and the insert that uses
  // it.
  db::Transaction tx(data, db::TxMode::kImmediate);
  const std::string seq = TDBase(data).NextCode(kCounterDebitRecord, clock.TodayAD(), 4);
  if (seq.empty()) throw db::Error("無法取得扣款資料序號");
  db::Params values = FormValues(data, company_code, form, user, now);
  // The sequence goes first to match APDSEQ, and the name, authoring user and creation time follow
  // the form values to match the extra columns named in the statement.
  values.insert(values.begin(), seq);
  values.emplace_back(Trim(form.customer_name));
  values.emplace_back(user);
  values.emplace_back(now);
  data.Execute(
      std::string("INSERT INTO ACMPAY (APDSEQ, ") + kFormColumns +
          ", APDOTHERNAME, APDAUTH, APDTIME1, APDCANDUE, APDCOMEFROM, APDSTAT) VALUES (?, ?, ?, "
          "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, '" +
          kOriginManual + "', '" + kStatEntered + "')",
      values);
  tx.Commit();
  return seq;
}

bool UpdateDebit(db::Connection& data, const std::string& seq, const std::string& company_code,
                 const DebitForm& form, const std::string& user, const Clock& clock) {
  // Only the form columns are rewritten, so the sequence, APDOTHERNAME, APDAUTH, APDTIME1, origin
  // and state keep their inserted values. The sequence and the entered state are appended last for
  // the WHERE clause.
  db::Params values = FormValues(data, company_code, form, user, DateTimeText(clock.Now()));
  values.emplace_back(Trim(seq));
  values.emplace_back(kStatEntered);
  std::string sets;
  // Each name from kFormColumns is trimmed of the space after its comma, giving "APDCOMNO = ?,
  // APDKEYDATE = ?, …".
  for (const std::string& column : Split(kFormColumns, ',')) {
    sets += (sets.empty() ? "" : ", ") + Trim(column) + " = ?";
  }
  // A record that is missing or has left the entered state matches no row, and false is returned.
  return data.Execute("UPDATE ACMPAY SET " + sets + " WHERE APDSEQ = ? AND APDSTAT = ?", values) ==
         1;
}

bool DeleteDebit(db::Connection& data, const std::string& seq) {
  // As with the update, only a record still in the entered state is removed, and the result says
  // whether exactly one row went.
  return data.Execute("DELETE FROM ACMPAY WHERE APDSEQ = ? AND APDSTAT = ?",
                      {Trim(seq), kStatEntered}) == 1;
}

// The batch text is the pay date in its first eight characters followed by the patch number, e.g.
// "2026121402" gives pay date "20261214" and patch "02". Text of eight characters or fewer gives
// an empty patch number.
RecordFilter BatchFilter(const std::string& copy_date, const std::string& batch_text) {
  const std::string batch = Trim(batch_text);
  return {"APDCOPYDATE = ? AND APDPAYDATE = ? AND APDPATCHNO = ?",
          {Trim(copy_date), batch.substr(0, 8), batch.size() > 8 ? batch.substr(8) : ""}};
}

void EachDebitPaidOn(db::Connection& data, const std::string& pay_date,
                     const std::function<bool(const db::Row&)>& on_row) {
  data.QueryEach("SELECT * FROM ACMPAY WHERE APDPAYDATE = ? ORDER BY APDSEQ", {pay_date}, on_row);
}

// Leading zeros are dropped, then a longer digit string is larger and one of equal length is
// compared character by character. For example, if kMaxAmount were 5000, "0004999" becomes "4999"
// and passes, while "5001" is above it. Empty text or all zeros is never above the limit.
bool AboveAmountLimit(std::string_view digits) {
  std::size_t first = 0;
  while (first < digits.size() && digits[first] == '0') ++first;
  const std::string_view significant = digits.substr(first);
  const std::string limit = std::to_string(kMaxAmount);
  if (significant.size() != limit.size()) return significant.size() > limit.size();
  return significant > std::string_view(limit);
}

// Checks the amount while it is typed: empty text is accepted here, because ValidateDebit reports
// a blank amount at save time, and being over the limit is shown as a notice box.
DebitRefusal CheckTypedAmount(std::string_view text) {
  const std::string amount = Trim(std::string(text));
  if (amount.empty()) return DebitRefusal::None();
  if (!IsDigits(amount) || amount.size() > 10) {
    return DebitRefusal::Of("金額錯誤。", DebitField::kAmount);
  }
  if (AboveAmountLimit(amount)) {
    return DebitRefusal::Of(kAmountLimitMessage, DebitField::kAmount, BoxKind::kNotice);
  }
  return DebitRefusal::None();
}

std::vector<CustomerChoice> CustomerChoices(db::Connection& data, bool by_name) {
  std::vector<CustomerChoice> customers;
  // Sorting by name breaks ties by customer number, so the order is stable for equal names.
  data.QueryEach(by_name ? "SELECT CTID, CTNAME FROM CTBASE ORDER BY CTNAME, CTID"
                         : "SELECT CTID, CTNAME FROM CTBASE ORDER BY CTID",
                 {}, [&customers](const db::Row& r) {
                   customers.push_back({Trim(r.Text("CTID")), Trim(r.Text("CTNAME"))});
                   return true;
                 });
  return customers;
}

bool CustomerNumberBegins(db::Connection& data, const std::string& prefix) {
  // The prefix is compared with the first prefix.size() characters of each number and is not
  // trimmed. An empty prefix matches any customer, since substr with length 0 yields an empty
  // string.
  return data.Scalar("SELECT COUNT(*) FROM CTBASE WHERE substr(CTID, 1, ?) = ?",
                     {static_cast<long long>(prefix.size()), prefix})
             .AsInt() > 0;
}

bool CustomerExists(db::Connection& data, const std::string& id) {
  return data.Scalar("SELECT COUNT(*) FROM CTBASE WHERE CTID = ?", {Trim(id)}).AsInt() > 0;
}

// Fills the payer from the customer's first bank account columns and looks up the bank's name in
// the public database. A missing customer gives no value.
std::optional<CustomerPayer> CustomerPayerOf(db::Connection& data, db::Connection& pub,
                                             const std::string& id) {
  std::unique_ptr<db::Row> r = data.QueryOne(
      "SELECT CTID, CTNAME, CTBKID1, CTBRID1, CTACNO1, CTACNONAME1, CTIDNO FROM CTBASE WHERE "
      "CTID = ?",
      {Trim(id)});
  if (!r) return std::nullopt;
  CustomerPayer p;
  p.id = Trim(r->Text("CTID"));
  p.name = Trim(r->Text("CTNAME"));
  p.bank = Trim(r->Text("CTBKID1"));
  p.branch = Trim(r->Text("CTBRID1"));
  p.account = Trim(r->Text("CTACNO1"));
  p.account_name = Trim(r->Text("CTACNONAME1"));
  p.id_no = Trim(r->Text("CTIDNO"));
  p.bank_name = BranchName(pub, p.bank, p.branch);
  return p;
}

std::vector<std::string> KeyedGroupCodes(db::Connection& data) {
  std::vector<std::string> codes;
  // Rows with an empty group code are left out of the choices.
  data.QueryEach("SELECT DISTINCT GRPCODE FROM GRPKEYSET WHERE GRPCODE <> '' ORDER BY GRPCODE", {},
                 [&codes](const db::Row& r) {
                   codes.push_back(Trim(r.Text("GRPCODE")));
                   return true;
                 });
  return codes;
}

// Each choice is the branch code, a space, then the bank's name for that branch, ordered by branch
// code; rows without a branch code are skipped.
std::vector<std::string> BranchChoices(db::Connection& pub, const std::string& bank) {
  std::vector<std::string> branches;
  pub.QueryEach(
      "SELECT BKBRANCH, BKNAME FROM BANKID WHERE BKID = ? AND BKBRANCH <> '' ORDER BY BKBRANCH",
      {bank}, [&branches](const db::Row& r) {
        branches.push_back(Trim(r.Text("BKBRANCH")) + " " + Trim(r.Text("BKNAME")));
        return true;
      });
  return branches;
}

std::vector<std::string> RemarkChoices(db::Connection& pub) {
  std::vector<std::string> remarks;
  pub.QueryEach("SELECT REMARK FROM Remark ORDER BY REMARK", {}, [&remarks](const db::Row& r) {
    remarks.push_back(Trim(r.Text("REMARK")));
    return true;
  });
  return remarks;
}

// Rebuilds the form from a stored record, turning AD dates back to ROC and the amount into decimal
// text.
std::optional<StoredDebit> LoadDebit(db::Connection& data, db::Connection& pub,
                                     const std::string& seq) {
  std::unique_ptr<db::Row> r = data.QueryOne(
      "SELECT APDKEYDATE, APDPAYDATE, APDDUEDATE, APDCTID, APDOTHERNAME, APDBKBROUT, "
      "APDBKACTOUT, APDBKACTNAMEOUT, APDOTHERSNID, APDCASH, APDCROSSNO, APDREMARK, APDGRPCODE "
      "FROM ACMPAY WHERE APDSEQ = ?",
      {Trim(seq)});
  if (!r) return std::nullopt;
  auto roc = [](const std::string& ad) {
    return DateStrTx(Trim(ad), kDateAdYYYYMMDD, kDateRocYYYMMDD);
  };
  StoredDebit d;
  DebitForm& f = d.form;
  f.key_date_roc = roc(r->Text("APDKEYDATE"));
  f.pay_date_roc = roc(r->Text("APDPAYDATE"));
  f.due_date_roc = roc(r->Text("APDDUEDATE"));
  f.customer = Trim(r->Text("APDCTID"));
  f.customer_name = Trim(r->Text("APDOTHERNAME"));
  // The stored bank and branch are split after three characters, so the bank is taken as the first
  // three and the branch as the rest; a value of three characters or fewer leaves the branch
  // empty.
  const std::string bank_branch = Trim(r->Text("APDBKBROUT"));
  f.bank = bank_branch.substr(0, 3);
  f.branch = bank_branch.size() > 3 ? bank_branch.substr(3) : std::string();
  f.account = Trim(r->Text("APDBKACTOUT"));
  f.account_name = Trim(r->Text("APDBKACTNAMEOUT"));
  f.id_no = Trim(r->Text("APDOTHERSNID"));
  f.amount = std::to_string(r->Int("APDCASH"));
  f.cross_no = Trim(r->Text("APDCROSSNO"));
  f.remark = Trim(r->Text("APDREMARK"));
  f.group = Trim(r->Text("APDGRPCODE"));
  d.bank_name = BranchName(pub, f.bank, f.branch);
  return d;
}

bool DebitExists(db::Connection& data, const std::string& seq) {
  return data.Scalar("SELECT COUNT(*) FROM ACMPAY WHERE APDSEQ = ?", {Trim(seq)}).AsInt() > 0;
}

}  // namespace duvo::debit
