// Sending the e-mail notices of a query list: every notice gets an outcome (sent, refused by the
// server with its answer, failed on the way, no address, an address not fit to send to, not sent
// because the clerk stopped, or not sent again because the payer already had it), each outcome
// is logged in ACMMAILLOG, and the clerk is told the counts and the failed ones at the end.
#ifndef DUVO_DEBIT_NOTICE_RUN_H_
#define DUVO_DEBIT_NOTICE_RUN_H_

#include <atomic>
#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/db/connection.h"
#include "core/smtp.h"
#include "debit/debit_notice.h"
#include "setup/mail_settings.h"

namespace duvo::debit {

inline constexpr char kNoticesDone[] = "寄送完畢";

enum class NoticeOutcome {
  kSent,
  kRefused,
  kFailed,
  kNoAddress,
  kStopped,
  kAlreadySent,
  kInvalidAddress,  // one of the customer's addresses cannot be sent to: none of them gets it
};
// The word kept in the log and printed by the command line ("sent", "refused", ...).
const char* OutcomeWord(NoticeOutcome outcome);
// What the clerk reads.
const char* OutcomeText(NoticeOutcome outcome);
bool CountsAsFailure(NoticeOutcome outcome);

struct NoticeResult {
  std::string seq, customer, address;
  NoticeOutcome outcome = NoticeOutcome::kStopped;
  std::string answer;  // the server's answer, or why it was never reached
};

// The subject of the notices: the installation's bank followed by the fixed words.
std::string NoticeSubject(const MailSettings& settings);

// The planned notices of the query list (see NoticesOfList) with the installation's subject.
std::vector<PlannedNotice> PlanNotices(db::Connection& data, db::Connection& pub,
                                       db::Connection& work, const std::string& company_name,
                                       const MailSettings& settings);

// The debit records among the notices whose payer already got this notice sent.
std::set<std::string> AlreadyNotified(db::Connection& data,
                                      const std::vector<PlannedNotice>& notices);

// Sends the notices in order through the one client (one connection for the run), pausing the
// settings' pause between two messages. A notice goes in one message to every address of the
// customer's comma-separated list; a list holding an address that is not plain is sent nothing.
// `skip` holds records not to send again. Once `stop` is set, the rest get kStopped. Each outcome
// goes to `on_result` at once. Touches no database, so it may run on a worker thread.
void RunNotices(SmtpClient& client, const MailSettings& settings,
                const std::vector<PlannedNotice>& notices, const std::set<std::string>& skip,
                const std::atomic<bool>& stop,
                const std::function<void(const NoticeResult&)>& on_result);

// Writes the log row of one outcome.
void LogNotice(db::Connection& data, const NoticeResult& result, const LocalDateTime& when,
               const std::string& user);

struct NoticeTally {
  std::size_t sent = 0, failed = 0, skipped = 0;
  std::vector<NoticeResult> failures;
};
NoticeTally Tally(const std::vector<NoticeResult>& results);
// "寄送完畢", the counts, and one line per failed notice (customer, address, answer).
std::string SummaryText(const NoticeTally& tally);

// The question before sending again to payers already notified.
std::string ResendQuestion(std::size_t already);

}  // namespace duvo::debit

#endif  // DUVO_DEBIT_NOTICE_RUN_H_
