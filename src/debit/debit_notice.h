// The e-mail notice of a coming debit: its text, with the payer's account masked, and the
// notices of every row of a query list. Sending them is the mail code's business.
#ifndef DUVO_DEBIT_DEBIT_NOTICE_H_
#define DUVO_DEBIT_DEBIT_NOTICE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/connection.h"

namespace duvo::debit {

// The subject when the installation names no bank of its own.
inline constexpr char kNoticeSubject[] = "澄川銀行全國繳費扣款通知";

// An account longer than six characters shows its first three and last three characters with a
// "*" for every one between; a shorter one shows as it is. Characters, not bytes, are counted.
std::string MaskedAccount(std::string_view account);

// What one notice tells.
struct NoticeFacts {
  std::string customer_name;
  std::string company_name;
  std::string pay_date_roc;  // yyymmdd
  std::string account;       // the payer's account, shown masked
  std::string fee_name;      // empty when the fee code is unknown
  std::int64_t amount = 0;
};

struct NoticeText {
  std::string subject;
  std::string body;  // lines ended by CR LF
};
NoticeText MakeNotice(const NoticeFacts& facts, std::string_view subject = kNoticeSubject);

// The notice of one listed row and where it goes; an empty address means the customer has none
// and the row gets no notice.
struct PlannedNotice {
  std::string seq, customer, address;
  NoticeText text;
};
// The notices of every listed row of the query list (selected or not), in list order.
std::vector<PlannedNotice> NoticesOfList(db::Connection& data, db::Connection& pub,
                                         db::Connection& work, const std::string& company_name,
                                         std::string_view subject = kNoticeSubject);

}  // namespace duvo::debit

#endif  // DUVO_DEBIT_DEBIT_NOTICE_H_
