/*
 * Sends debit notice mails and records what became of each one. PlanNotices builds the notices
 * with a subject taken from the settings. AlreadyNotified returns the sequence numbers that
 * ACMMAILLOG already shows as sent, and RunNotices takes that set as the ones to skip. RunNotices
 * reports one NoticeResult per planned notice through its callback, each of which LogNotice can
 * store. Tally and SummaryText then count the results and describe them.
 */
#include "debit/notice_run.h"

#include <chrono>
#include <thread>

#include "shared/strings.h"

namespace duvo::debit {
namespace {

constexpr char kSubjectWords[] = "全國繳費扣款通知";

// Waits the pause in short steps, so a stop is taken at once.
void Pause(int seconds, const std::atomic<bool>& stop) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!stop && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

// These words are what LogNotice stores in MLRESULT, and AlreadyNotified looks for the word for
// kSent. Changing a word here would stop earlier log rows from matching. A value outside the enum
// gives "?".
const char* OutcomeWord(NoticeOutcome outcome) {
  switch (outcome) {
    case NoticeOutcome::kSent:
      return "sent";
    case NoticeOutcome::kRefused:
      return "refused";
    case NoticeOutcome::kFailed:
      return "failed";
    case NoticeOutcome::kNoAddress:
      return "no-address";
    case NoticeOutcome::kStopped:
      return "stopped";
    case NoticeOutcome::kAlreadySent:
      return "not-resent";
    case NoticeOutcome::kInvalidAddress:
      return "invalid-address";
  }
  return "?";
}

const char* OutcomeText(NoticeOutcome outcome) {
  switch (outcome) {
    case NoticeOutcome::kSent:
      return "已寄出";
    case NoticeOutcome::kRefused:
      return "伺服器拒收";
    case NoticeOutcome::kFailed:
      return "寄送失敗";
    case NoticeOutcome::kNoAddress:
      return "無電子郵件地址";
    case NoticeOutcome::kStopped:
      return "已停止，未寄送";
    case NoticeOutcome::kAlreadySent:
      return "已寄過，未重寄";
    case NoticeOutcome::kInvalidAddress:
      return "電子郵件地址不合法";
  }
  return "?";
}

// Only refused, failed and invalid-address count as failures. No address, stopped and already-sent
// are counted as skipped in Tally.
bool CountsAsFailure(NoticeOutcome outcome) {
  return outcome == NoticeOutcome::kRefused || outcome == NoticeOutcome::kFailed ||
         outcome == NoticeOutcome::kInvalidAddress;
}

std::string NoticeSubject(const MailSettings& settings) {
  // A bank name that is blank after trimming falls back to kDefaultMailBankName.
  const std::string bank = Trim(settings.bank_name);
  return (bank.empty() ? std::string(kDefaultMailBankName) : bank) + kSubjectWords;
}

std::vector<PlannedNotice> PlanNotices(db::Connection& data, db::Connection& pub,
                                       db::Connection& work, const std::string& company_name,
                                       const MailSettings& settings) {
  return NoticesOfList(data, pub, work, company_name, NoticeSubject(settings));
}

std::set<std::string> AlreadyNotified(db::Connection& data,
                                      const std::vector<PlannedNotice>& notices) {
  std::set<std::string> done;
  for (const PlannedNotice& n : notices) {
    // Notices with no address are skipped, and a sequence number that is already in the set is not
    // queried again, so there is at most one query per distinct number.
    if (n.address.empty() || done.count(n.seq)) continue;
    if (data.QueryOne("SELECT MLSEQNO FROM ACMMAILLOG WHERE MLSEQNO = ? AND MLRESULT = ?",
                      {n.seq, std::string(OutcomeWord(NoticeOutcome::kSent))})) {
      done.insert(n.seq);
    }
  }
  return done;
}

void RunNotices(SmtpClient& client, const MailSettings& settings,
                const std::vector<PlannedNotice>& notices, const std::set<std::string>& skip,
                const std::atomic<bool>& stop,
                const std::function<void(const NoticeResult&)>& on_result) {
  bool sent_one = false;
  for (const PlannedNotice& n : notices) {
    // Each result starts as kStopped. A notice whose turn comes after a stop, including one
    // stopped during the pause before it, is still reported with that outcome, so every planned
    // notice yields exactly one result.
    NoticeResult r{n.seq, n.customer, n.address, NoticeOutcome::kStopped, {}};
    std::vector<std::string> to;
    // The address is parsed before the skip set is checked, so an invalid address is reported as
    // invalid even when its notice was already sent.
    if (!ParseMailAddresses(n.address, &to)) {
      r.outcome = NoticeOutcome::kInvalidAddress;
      r.answer = OutcomeText(r.outcome);
    } else if (to.empty()) {
      r.outcome = NoticeOutcome::kNoAddress;
    } else if (skip.count(n.seq)) {
      r.outcome = NoticeOutcome::kAlreadySent;
    } else {
      // The pause comes only between sends, not before the first one. Notices that are skipped or
      // have bad addresses cause no pause.
      if (sent_one) Pause(settings.pause_seconds, stop);
      if (!stop) {
        const SmtpResult sent = client.Send(
            {{settings.sender_address, settings.sender_name}, to, n.text.subject, n.text.body});
        // Set whether the send succeeded or failed, so the next send also waits.
        sent_one = true;
        r.outcome = sent.ok        ? NoticeOutcome::kSent
                    : sent.refused ? NoticeOutcome::kRefused
                                   : NoticeOutcome::kFailed;
        r.answer = sent.answer;
      }
    }
    if (on_result) on_result(r);
  }
}

void LogNotice(db::Connection& data, const NoticeResult& r, const LocalDateTime& when,
               const std::string& user) {
  data.Execute(
      "INSERT INTO ACMMAILLOG (MLCTID, MLSEQNO, MLMAIL, MLTIME, MLRESULT, MLANSWER, MLUSER) "
      "VALUES (?, ?, ?, ?, ?, ?, ?)",
      {r.customer, r.seq, r.address, DateTimeText(when), std::string(OutcomeWord(r.outcome)),
       r.answer, user});
}

// Every result falls into exactly one of sent, failed or skipped, so the three counts add up to
// the number of results.
NoticeTally Tally(const std::vector<NoticeResult>& results) {
  NoticeTally t;
  for (const NoticeResult& r : results) {
    if (r.outcome == NoticeOutcome::kSent) {
      ++t.sent;
    } else if (CountsAsFailure(r.outcome)) {
      ++t.failed;
      t.failures.push_back(r);
    } else {
      ++t.skipped;
    }
  }
  return t;
}

std::string SummaryText(const NoticeTally& t) {
  std::string text = std::string(kNoticesDone) + "\r\n寄出：" + std::to_string(t.sent) +
                     " 封，失敗：" + std::to_string(t.failed) + " 封，略過：" +
                     std::to_string(t.skipped) + " 封";
  if (!t.failures.empty()) {
    // Failures are listed after a blank line, one per line with the customer, the address and the
    // server's answer.
    text += "\r\n\r\n寄送失敗：";
    for (const NoticeResult& r : t.failures) {
      text += "\r\n" + r.customer + " " + r.address + "：" + r.answer;
    }
  }
  return text;
}

std::string ResendQuestion(std::size_t already) {
  return "其中 " + std::to_string(already) +
         " 筆已寄過通知，是否再寄一次？\r\n（選「否」則只寄給尚未通知者）";
}

}  // namespace duvo::debit
