#include "debit/records.h"

#include <cstdlib>

#include "core/app_state.h"
#include "core/checks.h"
#include "core/dates.h"
#include "core/statements.h"
#include "core/tdbase.h"
#include "shared/strings.h"

namespace duvo::debit {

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

std::string Ad(const std::string& roc) {
  return DateStrTx(Trim(roc), kDateRocYYYMMDD, kDateAdYYYYMMDD);
}

// The amount when it is a whole number of at most 10 digits; -1 otherwise.
std::int64_t Amount(const std::string& text) {
  const std::string t = Trim(text);
  if (t.empty() || t.size() > 10 || !IsDigits(t)) return -1;
  return std::atoll(t.c_str());
}

}  // namespace

DebitCheck ValidateDebit(db::Connection& pub, db::Connection& data, const DebitForm& f) {
  const std::string customer = Trim(f.customer), name = Trim(f.customer_name);
  if (customer.empty()) return {"請輸入用戶編號。", "customer"};
  if (data.Scalar("SELECT COUNT(*) FROM CTBASE WHERE CTID = ?", {customer}).AsInt() == 0) {
    return {"此用戶編號不存在，請檢核。", "customer"};
  }
  if (data.Scalar("SELECT COUNT(*) FROM CTBASE WHERE CTNAME = ?", {name}).AsInt() == 0) {
    return {"此客戶名稱不存在，請檢核。", "customer_name"};
  }
  if (data.Scalar("SELECT COUNT(*) FROM CTBASE WHERE CTID = ? AND CTNAME = ?", {customer, name})
          .AsInt() == 0) {
    return {"此用戶編號與客戶名稱不符，請檢核。", "customer"};
  }
  const std::string bank = Trim(f.bank), branch = Trim(f.branch), account = Trim(f.account);
  if (BranchName(pub, bank, branch).empty()) return {"非參加行代碼，請檢核。", "bank"};
  if (!account.empty() && bank == HomeBankCode()) {
    if (account.substr(0, 3) != branch.substr(0, 3)) {
      return {"扣款帳號與分行碼不符，請檢核!欄位不得空白!!\n", "account"};
    }
    if (!IsHomeBranchAccount(pub, account)) return {"分行碼錯誤欄位不得空白!!\n", "account"};
    if (!IsValidAccountNo(account)) return {"扣款帳號檢核錯誤!!欄位不得空白!!\n", "account"};
  }
  if (Trim(f.key_date_roc).empty()) return {"登錄日欄位不可空白", "key_date"};
  if (Trim(f.pay_date_roc).empty()) return {"扣帳日欄位不可空白", "pay_date"};
  // The form checks its dates when they are left; records from elsewhere are held to the same.
  if (!IsValidDate(Trim(f.key_date_roc), kDateRocYYYMMDD))
    return {"登錄日欄位不合法!!", "key_date"};
  if (!IsValidDate(Trim(f.pay_date_roc), kDateRocYYYMMDD))
    return {"付款日欄位不合法!!", "pay_date"};
  if (Trim(f.id_no).empty()) return {"客戶統編欄位不可空白", "id_no"};
  if (bank.empty()) return {"扣款銀行代碼欄位不得空白!!\n", "bank"};
  if (branch.empty()) return {"扣款分行代碼欄位不得空白!!\n", "branch"};
  if (account.empty()) return {"扣款帳號欄位不得空白!!\n", "account"};
  if (Trim(f.amount).empty()) return {"欄位不可空白", "amount"};
  const std::int64_t amount = Amount(f.amount);
  if (amount < 0) return {"金額錯誤。", "amount"};
  if (amount == 0) return {"金額必須大於 0", "amount"};
  if (amount > kMaxAmount) return {"單筆扣款金額上限不得超過五百萬元", "amount"};
  if (Trim(f.due_date_roc).empty()) return {"繳費期限欄位不可空白", "due_date"};
  if (!IsValidDate(Trim(f.due_date_roc), kDateRocYYYMMDD))
    return {"到期日欄位不合法!!", "due_date"};
  if (Trim(f.cross_no).empty()) return {"銷帳編號欄位不可空白", "cross_no"};
  if (Trim(f.group).empty()) return {"群組代碼欄位不可空白", "group"};
  if (Trim(f.due_date_roc) < Trim(f.pay_date_roc)) {
    return {"繳款期限必須大於或等於扣款日", "due_date", "提示視窗"};
  }
  return {};
}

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

std::string VerificationQuestion(db::Connection& data, const DebitForm& form) {
  if (IsVerified(data, Trim(form.customer), Trim(form.group))) return {};
  return "該用戶狀態未通過授權合印，是否繼續存檔？";
}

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
  const std::string now = DateTimeText(clock.Now());
  db::Transaction tx(data, db::TxMode::kImmediate);
  const std::string seq = TDBase(data).NextCode(kCounterDebitRecord, clock.TodayAD(), 4);
  if (seq.empty()) throw db::Error("無法取得扣款資料序號");
  db::Params values = FormValues(data, company_code, form, user, now);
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
  db::Params values = FormValues(data, company_code, form, user, DateTimeText(clock.Now()));
  values.emplace_back(Trim(seq));
  values.emplace_back(kStatEntered);
  std::string sets;
  for (const std::string& column : Split(kFormColumns, ',')) {
    sets += (sets.empty() ? "" : ", ") + Trim(column) + " = ?";
  }
  return data.Execute("UPDATE ACMPAY SET " + sets + " WHERE APDSEQ = ? AND APDSTAT = ?", values) ==
         1;
}

bool DeleteDebit(db::Connection& data, const std::string& seq) {
  return data.Execute("DELETE FROM ACMPAY WHERE APDSEQ = ? AND APDSTAT = ?",
                      {Trim(seq), kStatEntered}) == 1;
}

}  // namespace duvo::debit
