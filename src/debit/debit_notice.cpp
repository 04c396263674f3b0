/*
 * Builds the e-mail notice of a coming debit and one notice for each row of the WkAcmPay list.
 * MakeNotice assembles the body from the facts, using the ROC date mask and MaskedAccount.
 * NoticesOfList reads the list in row-id order, looks up each customer's mail address, and fetches
 * each fee code's name from ACMPAYCODE only once per call.
 */
#include "debit/debit_notice.h"

#include <map>
#include <memory>

#include "core/dates.h"
#include "core/statements.h"
#include "shared/strings.h"

namespace duvo::debit {

namespace {

// The byte offsets at which the UTF-8 characters of a text begin.
std::vector<std::size_t> CharacterStarts(std::string_view text) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A UTF-8 continuation byte has the form 10xxxxxx; every other byte begins a character.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  return starts;
}

}  // namespace

std::string MaskedAccount(std::string_view account) {
  const std::vector<std::size_t> starts = CharacterStarts(account);
  const std::size_t n = starts.size();
  // For example, "12345678901" has 11 characters and becomes "123" + 5 stars + "901". A value of
  // up to six characters is returned unmasked.
  if (n <= 6) return std::string(account);
  // starts[3] is the byte offset of the fourth character, so the first three are copied whole even
  // when they are multi-byte.
  std::string out(account.substr(0, starts[3]));
  out.append(n - 6, '*');
  out += account.substr(starts[n - 3]);
  return out;
}

NoticeText MakeNotice(const NoticeFacts& f, std::string_view subject) {
  NoticeText text;
  text.subject = std::string(subject);
  text.body = f.customer_name + "您好：" + "\r\n" + "本公司(" + f.company_name + ")將於 " +
              Str2Format(f.pay_date_roc, kRocMask) + " 於  貴帳戶 " + MaskedAccount(f.account) +
              " 扣除 " + f.fee_name + " 費用 " + std::to_string(f.amount) +
              " 元，提醒您於扣款日前確認該帳戶餘額，謝謝。" + "\r\n" + f.company_name + "\r\n" +
              "※此為系統自動發出之郵件，請勿直接回信。";
  return text;
}

std::vector<PlannedNotice> NoticesOfList(db::Connection& data, db::Connection& pub,
                                         db::Connection& work, const std::string& company_name,
                                         std::string_view subject) {
  std::vector<PlannedNotice> notices;
  // The cache persists for one call, so ACMPAYCODE is queried once per distinct fee code; an
  // unknown code is cached as an empty name.
  std::map<std::string, std::string> fee_names;
  work.QueryEach(
      "SELECT WKSEQNO, WKOTHERNO, WKOTHERNAME, WKPAYDATE, WKBKACTOUT, WKPAYCODE, WKCASH FROM "
      "WkAcmPay ORDER BY " +
          work.RowIdName(),
      {}, [&](const db::Row& r) {
        PlannedNotice notice;
        notice.seq = Trim(r.Text("WKSEQNO"));
        notice.customer = Trim(r.Text("WKOTHERNO"));
        notice.address = CustomerMail(data, notice.customer);
        const std::string code = Trim(r.Text("WKPAYCODE"));
        auto fee = fee_names.find(code);
        if (fee == fee_names.end()) {
          std::unique_ptr<db::Row> hint =
              pub.QueryOne("SELECT CODEHINT FROM ACMPAYCODE WHERE CODE = ?", {code});
          fee = fee_names.emplace(code, hint ? Trim(hint->Text("CODEHINT")) : "").first;
        }
        notice.text =
            MakeNotice({Trim(r.Text("WKOTHERNAME")), company_name, Trim(r.Text("WKPAYDATE")),
                        Trim(r.Text("WKBKACTOUT")), fee->second, r.Int("WKCASH")},
                       subject);
        // Each listed row yields a notice here, whatever its address lookup returned.
        notices.push_back(std::move(notice));
        return true;
      });
  return notices;
}

}  // namespace duvo::debit
