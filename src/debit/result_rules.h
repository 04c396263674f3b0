// What happens after a failed debit, by the bank's result code: a rule table kept per company
// (a code, exact or a prefix ending in "*", and its actions: retry after some days up to a
// limit, suspend the payer's authorization, tell the payer by e-mail), the plan of a result
// file's failures under those rules, applying the plan in one transaction, and its report.
#ifndef DUVO_DEBIT_RESULT_RULES_H_
#define DUVO_DEBIT_RESULT_RULES_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/dates.h"
#include "core/db/connection.h"
#include "core/refusal.h"
#include "debit/debit_notice.h"
#include "debit/notice_run.h"
#include "report/report_document.h"
#include "setup/mail_settings.h"

namespace duvo::debit {

inline constexpr char kOriginRetry[] = "失敗重扣";
inline constexpr char kApplyRulesQuestion[] = "是否依回應代碼規則處理？";
// The operation name of the OPLOG entries of a suspension.
inline constexpr char kRulesOperation[] = "回應代碼規則處理";

// The actions of a rule, combinable as the table allows (see ParseActions).
enum RuleAction : unsigned {
  kActNone = 0,
  kActRetry = 1u << 0,
  kActSuspend = 1u << 1,
  kActNotify = 1u << 2,
};

struct ResultRule {
  std::string code;  // exact, or a prefix ending in "*" ("*" alone: every failure)
  unsigned actions = kActNone;
  int days = 0;  // retry: days after the failed debit date (then the next business day)
  int max = 0;   // retry: at most this many retries per original debit
  friend bool operator==(const ResultRule&, const ResultRule&) = default;
};

// "none", "retry", "suspend", "notify", "retry+notify", "suspend+notify".
std::string ActionsWord(unsigned actions);
// The same in the clerk's words ("不處理", "重扣", "停止授權", "通知", "重扣+通知", ...).
std::string ActionsText(unsigned actions);
// The actions of a word (English or the clerk's words); nullopt for any other text, including
// retry together with suspend (a retry is never made for a payer who is not verified).
std::optional<unsigned> ParseActions(std::string_view word);
// Every allowed combination, in the order the window offers them.
const std::vector<unsigned>& AllowedActions();

enum class RuleField { kNone, kCode, kAction, kDays, kMax };
using RuleRefusal = Refusal<RuleField>;
// The first rule (its index in `row`) that keeps the table from being saved, none when it may.
RuleRefusal CheckRules(const std::vector<ResultRule>& rules, std::size_t* row = nullptr);

// The table in its stored order.
std::vector<ResultRule> LoadRules(db::Connection& data);
// Replaces the whole table in one transaction; nothing is written when CheckRules refuses.
RuleRefusal SaveRules(db::Connection& data, const std::vector<ResultRule>& rules);

// The debit result codes the bank's message-code table knows (kind "P"), by code, with texts.
struct CodeText {
  std::string code, text;
};
std::vector<CodeText> ResultCodeList(db::Connection& pub);
// The text of a rule's code: the message text of an exact code, "(前置碼)" for a prefix.
std::string RuleCodeText(db::Connection& pub, const std::string& code);

// The rule of a failed result code: an exact one first, else the longest matching prefix.
const ResultRule* MatchRule(const std::vector<ResultRule>& rules, std::string_view code);

// One answered line of a result file, enough to find its record again.
struct AnsweredLine {
  std::string trn_no;
  std::string due_date;  // yyyymmdd
};
// The lines of the result list the import window keeps in WkAcmPay.
std::vector<AnsweredLine> AnsweredLinesOfList(db::Connection& work);
// The records of a result file (debit date `pay_date`) whose stored answer is a failure code,
// in file order, each once.
std::vector<std::string> FailedDebitsOf(db::Connection& data, const std::string& pay_date,
                                        const std::vector<AnsweredLine>& lines);

// One failed debit under the rules, and after applying what became of it.
struct RuleItem {
  std::string seq, customer, name, group, pay_type, code, code_text;
  std::optional<ResultRule> rule;     // none: no rule for the code
  unsigned taken = kActNone;          // what was done (after ApplyRules)
  std::string retry_seq, retry_date;  // the retry made (yyyymmdd)
  std::vector<std::string> reasons;   // why a planned action was not taken
  std::string notice_outcome;         // the notice's fate, once sent
};

struct RulePlan {
  std::vector<RuleItem> items;
  std::size_t retry = 0, suspend = 0, notify = 0, none = 0;  // failures per action
  bool Acts() const { return retry + suspend + notify > 0; }
};
RulePlan PlanRules(db::Connection& pub, db::Connection& data, const std::vector<ResultRule>& rules,
                   const std::vector<std::string>& seqs);
// The counts the clerk is shown before the question, one line per action.
std::string PlanText(const RulePlan& plan);

struct RuleRunContext {
  std::string user;
  const Clock& clock;
  const HolidayProvider& holidays;
  std::string company_name;
  std::string notice_subject;  // NoticeSubject-like subject of the failure notices
};

struct RuleRun {
  std::vector<RuleItem> items;
  std::vector<PlannedNotice> notices;  // to send after the commit
  std::size_t retried = 0, suspended = 0;
  std::size_t notified = 0;  // notices actually sent (SendRuleNotices), not merely planned
};

// The subject of the failure notices: the installation's bank and the fixed words.
std::string FailureNoticeSubject(const MailSettings& settings);

// Does what the plan says in one transaction of the company database: retries as new waiting
// records (origin kOriginRetry, linked to their original; refused past the rule's limit, for a
// payer who is not verified, or when the failed debit was retried already), suspensions
// (VerifyFg cleared for the payer's payment type, with an OPLOG entry) and the notices to send.
// On an error nothing is written and the error goes on.
RuleRun ApplyRules(db::Connection& pub, db::Connection& data, const RulePlan& plan,
                   const RuleRunContext& context);

// Sends the run's notices through the notice sender and logs each outcome in ACMMAILLOG; notices
// that cannot go (settings incomplete) are logged as failed with the reason. Fills the items'
// notice_outcome and counts the notices sent in `notified`.
void SendRuleNotices(db::Connection& data, const MailSettings& settings, RuleRun& run,
                     const std::string& user, const Clock& clock);

// The report: one line per failed debit (record, customer, code, its text, what was done and
// why a planned action was not).
std::string ItemTaken(const RuleItem& item);
std::string ReportLine(const RuleItem& item);
std::vector<std::string> ReportLines(const RuleRun& run);
// The printed report of a run.
report::ReportDocument RuleRunReport(const RuleRun& run, const std::string& company_name,
                                     const std::string& today_roc);

}  // namespace duvo::debit

#endif  // DUVO_DEBIT_RESULT_RULES_H_
