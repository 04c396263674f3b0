/*
 * Checks, stores and carries out the result-code rules that decide what happens to a failed debit:
 * retry, suspend the authorization, notify by mail, or nothing. CheckRules guards SaveRules, which
 * replaces the whole ACMRSRULE table, and LoadRules reads the rules back in saved order. After an
 * import, AnsweredLinesOfList and FailedDebitsOf turn the scratch list into failed record sequence
 * numbers. PlanRules matches each one to a rule and counts the actions without writing anything.
 * ApplyRules then does the writes in one transaction and queues the mails, which SendRuleNotices
 * sends afterwards, recording each outcome on its item for ItemTaken and the reports.
 */
#include "debit/result_rules.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <set>

#include "core/smtp.h"
#include "core/statements.h"
#include "core/tdbase.h"
#include "debit/copy_failed.h"
#include "debit/records.h"
#include "debit/result_import.h"
#include "shared/strings.h"

namespace duvo::debit {

namespace {

// The refusal messages in CheckRules spell out 365 and 99 as text, so changing these limits means
// changing those messages too.
constexpr int kMaxDays = 365;
constexpr int kMaxRetries = 99;
constexpr std::size_t kMaxCodeLength = 4;  // the result code's width in the bank's record

// Each allowed combination of action bits, with the word stored in ACMRSRULE and the text shown to
// the clerk. A combination not listed here, such as retry with suspend, is refused by CheckRules.
struct ActionName {
  unsigned actions;
  const char* word;
  const char* text;
};
constexpr ActionName kActionNames[] = {
    {kActNone, "none", "不處理"},
    {kActRetry, "retry", "重扣"},
    {kActSuspend, "suspend", "停止授權"},
    {kActNotify, "notify", "通知"},
    {kActRetry | kActNotify, "retry+notify", "重扣+通知"},
    {kActSuspend | kActNotify, "suspend+notify", "停止授權+通知"},
};

// Every rule refusal is shown as a notice box that points at the field at fault.
RuleRefusal Refuse(const std::string& message, RuleField field) {
  return RuleRefusal::Of(message, field, BoxKind::kNotice);
}

// Plain ASCII ranges, so no byte of multibyte text can pass as a letter or digit.
bool IsAsciiAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Empty input stays empty and never reaches the conversion.
std::string Roc(const std::string& ad) {
  return ad.empty() ? std::string() : DateStrTx(ad, kDateAdYYYYMMDD, kDateRocYYYMMDD);
}

// Falls back to the AD text unchanged when no ROC date comes out, so a notice still shows a date.
std::string Slashed(const std::string& ad) {
  const std::string roc = Roc(ad);
  return roc.empty() ? ad : Str2Format(roc, kRocMask);
}

// The separator goes in only once the output holds text, so an empty vector gives "" and no
// leading separator appears.
std::string Joined(const std::vector<std::string>& parts, const char* separator) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : separator) + p;
  return out;
}

// The retry's debit date: `days` after the failed one, moved on to the next business day, but
// never before the next business day after today: a result imported late would otherwise give
// a retry the upload refuses while it still counts against the rule's limit.
std::string RetryDate(const std::string& failed_pay_date, int days, const std::string& today,
                      const HolidayProvider& holidays) {
  // An unreadable failed date gives an empty result, which ApplyRules turns into an error.
  const std::optional<Date> failed = StrToDateC(failed_pay_date, kDateAdYYYYMMDD);
  if (!failed) return {};
  const std::string roc = DateToStrC(AddDays(*failed, days), kDateRocYYYMMDD);
  if (roc.empty()) return {};
  // The work is done in ROC yyymmdd, the form IsHoliday and NextBusinessDay take here.
  const std::string business = IsHoliday(roc, holidays) ? NextBusinessDay(roc, holidays) : roc;
  const std::string earliest = NextBusinessDay(Roc(today), holidays);
  if (business.empty() || earliest.empty()) return {};
  // std::max on the strings works because both are fixed-width digit strings, so text order is
  // date order. For example, a retry falling on 1130108 with an earliest date of 1130111 (a late
  // import) gives 1130111, which comes back as 20240111.
  return DateStrTx(std::max(business, earliest), kDateRocYYYMMDD, kDateAdYYYYMMDD);
}

// Copies the payer, payee and fee fields of the failed record into a new waiting copy marked as a
// retry; ApplyRules sets the pay date and the link to the original.
WaitingCopy RetryOf(const db::Row& r) {
  WaitingCopy c;
  c.company_code = Trim(r.Text("APDCOMNO"));
  c.due_date = Trim(r.Text("APDDUEDATE"));
  c.amount = r.Int("APDCASH");
  c.remark = Trim(r.Text("APDREMARK"));
  c.customer = Trim(r.Text("APDCTID"));
  c.name = Trim(r.Text("APDOTHERNAME"));
  c.payer_bank_branch = Trim(r.Text("APDBKBROUT"));
  c.payer_account = Trim(r.Text("APDBKACTOUT"));
  c.payer_account_name = Trim(r.Text("APDBKACTNAMEOUT"));
  c.id_no = Trim(r.Text("APDOTHERSNID"));
  c.cross_no = Trim(r.Text("APDCROSSNO"));
  c.group = Trim(r.Text("APDGRPCODE"));
  c.transfer_type = Trim(r.Text("APDTYPE"));
  c.pay_type = Trim(r.Text("APDPAYTYPE"));
  c.pay_code = Trim(r.Text("APDPAYCODE"));
  c.in_bank_branch = Trim(r.Text("APDBKBRIN"));
  c.in_account = Trim(r.Text("APDBKACTIN"));
  c.origin = kOriginRetry;
  return c;
}

// Empty when the fee code is not in ACMPAYCODE, and the notice then names no fee.
std::string FeeName(db::Connection& pub, const std::string& code) {
  std::unique_ptr<db::Row> hint =
      pub.QueryOne("SELECT CODEHINT FROM ACMPAYCODE WHERE CODE = ?", {code});
  return hint ? Trim(hint->Text("CODEHINT")) : std::string();
}

// Builds the body with CRLF line breaks. The retry sentence appears only when a retry was added:
// ApplyRules handles retry before notify, so retry_date is already set by the time this runs.
NoticeText FailureNotice(const RuleItem& item, const db::Row& r, const std::string& fee_name,
                         const RuleRunContext& context) {
  NoticeText text;
  text.subject = context.notice_subject;
  std::string retry;
  if (!item.retry_date.empty()) {
    retry = "，本公司將於 " + Slashed(item.retry_date) + " 再次扣款";
  }
  text.body = item.name + "您好：" + "\r\n" + "本公司(" + context.company_name + ")於 " +
              Slashed(Trim(r.Text("APDPAYDATE"))) + " 於  貴帳戶 " +
              MaskedAccount(Trim(r.Text("APDBKACTOUT"))) + " 扣除 " + fee_name + " 費用 " +
              std::to_string(r.Int("APDCASH")) + " 元，因「" + item.code_text + "」未能扣款成功" +
              retry + "，如有疑問請與本公司聯絡，謝謝。" + "\r\n" + context.company_name + "\r\n" +
              "※此為系統自動發出之郵件，請勿直接回信。";
  return text;
}

}  // namespace

// Matches the exact bit set. An unlisted combination gives empty text, but CheckRules refuses
// those before SaveRules could store one.
std::string ActionsWord(unsigned actions) {
  for (const ActionName& n : kActionNames) {
    if (n.actions == actions) return n.word;
  }
  return {};
}

std::string ActionsText(unsigned actions) {
  for (const ActionName& n : kActionNames) {
    if (n.actions == actions) return n.text;
  }
  return {};
}

// Takes either the stored word or the display text, after trimming. Anything else gives nullopt,
// which LoadRules reads as no action.
std::optional<unsigned> ParseActions(std::string_view word) {
  const std::string w = Trim(std::string(word));
  for (const ActionName& n : kActionNames) {
    if (w == n.word || w == n.text) return n.actions;
  }
  return std::nullopt;
}

// Built once from the table, in table order; a function-local static is initialized only once,
// even with several threads.
const std::vector<unsigned>& AllowedActions() {
  static const std::vector<unsigned> all = [] {
    std::vector<unsigned> v;
    for (const ActionName& n : kActionNames) v.push_back(n.actions);
    return v;
  }();
  return all;
}

// Stops at the first refusal, with *row holding that rule's index. A trailing '*' makes a prefix
// rule whose stem must be at most four ASCII letters or digits. A lone "*" has an empty stem and
// passes, and MatchRule then applies it to every code no longer rule covers.
RuleRefusal CheckRules(const std::vector<ResultRule>& rules, std::size_t* row) {
  std::set<std::string> seen;
  for (std::size_t i = 0; i < rules.size(); ++i) {
    if (row) *row = i;
    const ResultRule& r = rules[i];
    const std::string code = Trim(r.code);
    if (code.empty()) return Refuse("回應代碼不得空白", RuleField::kCode);
    const bool prefix = code.back() == '*';
    const std::string stem = prefix ? code.substr(0, code.size() - 1) : code;
    if (stem.size() > kMaxCodeLength || !std::all_of(stem.begin(), stem.end(), IsAsciiAlnum)) {
      return Refuse("回應代碼格式錯誤：" + code, RuleField::kCode);
    }
    // A prefix is exempt even when it covers success codes; that does no harm, because
    // FailedDebitsOf passes only failed records on to rule matching.
    if (!prefix && IsSuccessCode(code)) {
      return Refuse("扣款成功之代碼不可設定規則：" + code, RuleField::kCode);
    }
    // Duplicates are compared after trimming, so " E1" and "E1" clash.
    if (!seen.insert(code).second) return Refuse("回應代碼重複：" + code, RuleField::kCode);
    if (std::find(AllowedActions().begin(), AllowedActions().end(), r.actions) ==
        AllowedActions().end()) {
      return Refuse("處理方式不合法：" + code, RuleField::kAction);
    }
    // Days and count are checked only for retry rules; SaveRules stores zeros for the others.
    if (r.actions & kActRetry) {
      if (r.days < 1 || r.days > kMaxDays) {
        return Refuse("重扣天數須為 1 至 365 天：" + code, RuleField::kDays);
      }
      if (r.max < 1 || r.max > kMaxRetries) {
        return Refuse("重扣次數須為 1 至 99 次：" + code, RuleField::kMax);
      }
    }
  }
  return RuleRefusal::None();
}

// No checking here: an unknown action word loads as no action. RRSNO order gives back the order
// the rules were saved in.
std::vector<ResultRule> LoadRules(db::Connection& data) {
  std::vector<ResultRule> rules;
  data.QueryEach("SELECT RRCODE, RRACTION, RRDAYS, RRMAX FROM ACMRSRULE ORDER BY RRSNO", {},
                 [&rules](const db::Row& r) {
                   ResultRule rule;
                   rule.code = Trim(r.Text("RRCODE"));
                   rule.actions = ParseActions(r.Text("RRACTION")).value_or(kActNone);
                   rule.days = static_cast<int>(r.Int("RRDAYS"));
                   rule.max = static_cast<int>(r.Int("RRMAX"));
                   rules.push_back(std::move(rule));
                   return true;
                 });
  return rules;
}

// Refuses before touching the table. It then deletes every row and numbers the given rules from 1
// inside one immediate transaction, so readers never see half a rule set.
RuleRefusal SaveRules(db::Connection& data, const std::vector<ResultRule>& rules) {
  if (RuleRefusal r = CheckRules(rules)) return r;
  db::Transaction tx(data, db::TxMode::kImmediate);
  data.Execute("DELETE FROM ACMRSRULE");
  long long n = 0;
  for (const ResultRule& r : rules) {
    const bool retry = (r.actions & kActRetry) != 0;
    data.Execute(
        "INSERT INTO ACMRSRULE (RRSNO, RRCODE, RRACTION, RRDAYS, RRMAX) VALUES (?, ?, ?, ?, ?)",
        {++n, Trim(r.code), ActionsWord(r.actions), retry ? r.days : 0, retry ? r.max : 0});
  }
  tx.Commit();
  return RuleRefusal::None();
}

// Codes offered for new rules: kind "P" message codes, leaving out blanks and success codes, which
// CheckRules would refuse anyway.
std::vector<CodeText> ResultCodeList(db::Connection& pub) {
  std::vector<CodeText> codes;
  pub.QueryEach("SELECT MCODE, MMSG FROM DUVOERRCODE WHERE MTYPE = 'P' ORDER BY MCODE", {},
                [&codes](const db::Row& r) {
                  const std::string code = Trim(r.Text("MCODE"));
                  if (!code.empty() && !IsSuccessCode(code)) {
                    codes.push_back({code, Trim(r.Text("MMSG"))});
                  }
                  return true;
                });
  return codes;
}

// A prefix rule gets a fixed label because it stands for many codes. Otherwise the leading " ," of
// ResultCodeText is stripped, and a success code gives empty text.
std::string RuleCodeText(db::Connection& pub, const std::string& code_raw) {
  const std::string code = Trim(code_raw);
  if (code.empty()) return {};
  if (code.back() == '*') return "(前置碼)";
  std::string text = ResultCodeText(pub, code);
  if (text.rfind(" ,", 0) == 0) text.erase(0, 2);
  return text;
}

// An exact rule wins at once, wherever it sits in the list. Otherwise the longest matching prefix
// wins, and on equal length the first one listed does (strict >). For example, with rules "E1*",
// "E12*" and "E123", code "E124" gets "E12*" and code "E123" gets "E123".
const ResultRule* MatchRule(const std::vector<ResultRule>& rules, std::string_view code_raw) {
  const std::string code = Trim(std::string(code_raw));
  const ResultRule* best = nullptr;
  std::size_t best_length = 0;
  for (const ResultRule& r : rules) {
    const std::string c = Trim(r.code);
    if (c.empty()) continue;
    if (c.back() != '*') {
      if (c == code) return &r;
      continue;
    }
    const std::string stem = c.substr(0, c.size() - 1);
    if (code.compare(0, stem.size(), stem) == 0 && (!best || stem.size() > best_length)) {
      best = &r;
      best_length = stem.size();
    }
  }
  return best;
}

// Reads the scratch list in row-id order, which is insertion order. Its due dates are ROC and are
// turned into AD so they compare with ACMPAY.
std::vector<AnsweredLine> AnsweredLinesOfList(db::Connection& work) {
  std::vector<AnsweredLine> lines;
  work.QueryEach(
      "SELECT WKTRNNO, WKDUEDATE FROM WkAcmPay ORDER BY " + work.RowIdName(), {},
      [&lines](const db::Row& r) {
        const std::string roc = Trim(r.Text("WKDUEDATE"));
        lines.push_back(
            {Trim(r.Text("WKTRNNO")),
             roc.empty() ? std::string() : DateStrTx(roc, kDateRocYYYMMDD, kDateAdYYYYMMDD)});
        return true;
      });
  return lines;
}

// Looks up each line among answered records by transaction number, pay date and due date.
// Unmatched and successful ones are dropped. The set keeps first-met order and lists a sequence
// met twice only once, so it is planned once.
std::vector<std::string> FailedDebitsOf(db::Connection& data, const std::string& pay_date,
                                        const std::vector<AnsweredLine>& lines) {
  std::vector<std::string> seqs;
  std::set<std::string> seen;
  for (const AnsweredLine& line : lines) {
    if (line.trn_no.empty()) continue;
    std::unique_ptr<db::Row> r = data.QueryOne(
        "SELECT APDSEQ, APDRSCODE FROM ACMPAY WHERE APDTRNNO = ? AND APDPAYDATE = ? AND "
        "APDDUEDATE = ? AND APDSTAT = ?",
        {line.trn_no, Trim(pay_date), line.due_date, kStatAnswered});
    if (!r || IsSuccessCode(r->Text("APDRSCODE"))) continue;
    const std::string seq = Trim(r->Text("APDSEQ"));
    if (seen.insert(seq).second) seqs.push_back(seq);
  }
  return seqs;
}

// Writes nothing. Counts are per action bit, so a retry+notify item adds to both retry and notify,
// and "none" counts items with no rule or a no-action rule. A record that has since disappeared is
// skipped.
RulePlan PlanRules(db::Connection& pub, db::Connection& data, const std::vector<ResultRule>& rules,
                   const std::vector<std::string>& seqs) {
  RulePlan plan;
  for (const std::string& seq : seqs) {
    std::unique_ptr<db::Row> r = data.QueryOne(
        "SELECT APDCTID, APDOTHERNAME, APDGRPCODE, APDPAYTYPE, APDRSCODE FROM ACMPAY WHERE "
        "APDSEQ = ?",
        {seq});
    if (!r) continue;
    RuleItem item;
    item.seq = seq;
    item.customer = Trim(r->Text("APDCTID"));
    item.name = Trim(r->Text("APDOTHERNAME"));
    item.group = Trim(r->Text("APDGRPCODE"));
    item.pay_type = Trim(r->Text("APDPAYTYPE"));
    item.code = Trim(r->Text("APDRSCODE"));
    std::string text = ResultCodeText(pub, item.code);
    if (text.rfind(" ,", 0) == 0) text.erase(0, 2);
    item.code_text = text;
    if (const ResultRule* rule = MatchRule(rules, item.code)) item.rule = *rule;
    const unsigned actions = item.rule ? item.rule->actions : kActNone;
    if (actions & kActRetry) ++plan.retry;
    if (actions & kActSuspend) ++plan.suspend;
    if (actions & kActNotify) ++plan.notify;
    if (actions == kActNone) ++plan.none;
    plan.items.push_back(std::move(item));
  }
  return plan;
}

// The action counts overlap, so their sum can exceed the failed count given first.
std::string PlanText(const RulePlan& plan) {
  return "回饋失敗 " + std::to_string(plan.items.size()) + " 筆，依回應代碼規則：\n" + "重扣：" +
         std::to_string(plan.retry) + " 筆\n" + "停止授權：" + std::to_string(plan.suspend) +
         " 筆\n" + "通知：" + std::to_string(plan.notify) + " 筆\n" + "不處理：" +
         std::to_string(plan.none) + " 筆";
}

// Uses kDefaultMailBankName when the settings name no bank.
std::string FailureNoticeSubject(const MailSettings& settings) {
  const std::string bank = Trim(settings.bank_name);
  return (bank.empty() ? std::string(kDefaultMailBankName) : bank) + "全國繳費扣款失敗通知";
}

// All writes share one immediate transaction, committed only at the end; a throw, such as an
// uncomputable retry date, never reaches Commit. An item whose record disappeared is left out of
// run.items.
RuleRun ApplyRules(db::Connection& pub, db::Connection& data, const RulePlan& plan,
                   const RuleRunContext& context) {
  RuleRun run;
  db::Transaction tx(data, db::TxMode::kImmediate);
  TDBase counters(data);
  const std::string stamp = DateTimeText(context.clock.Now());
  std::map<std::string, std::string> fee_names;
  // Taken by value so reasons and taken bits can be added without changing the plan.
  for (RuleItem item : plan.items) {
    const unsigned actions = item.rule ? item.rule->actions : kActNone;
    // Only the missing-rule case gets a reason; a rule that says "none" needs none.
    if (actions == kActNone) {
      if (!item.rule) item.reasons.emplace_back("無對應規則");
      run.items.push_back(std::move(item));
      continue;
    }
    std::unique_ptr<db::Row> r = data.QueryOne("SELECT * FROM ACMPAY WHERE APDSEQ = ?", {item.seq});
    if (!r) continue;
    if (actions & kActRetry) {
      // Retries are counted against the chain's original, not against this record, so max bounds
      // the whole chain. For example, with max 2, if retries B and C of A both exist, C's failure
      // gives retries 2 and the limit is reached.
      const std::string linked = Trim(r->Text("APDRETRYOF"));
      const std::string original = linked.empty() ? item.seq : linked;
      const std::int64_t retries =
          data.Scalar("SELECT COUNT(*) FROM ACMPAY WHERE APDRETRYOF = ?", {original}).AsInt();
      // A retry of the same original added after this record was made from this failure (or
      // a later one): the same file applied twice retries once.
      const std::string rowid = data.RowIdName();
      const bool retried_already =
          data.Scalar("SELECT COUNT(*) FROM ACMPAY WHERE APDRETRYOF = ? AND " + rowid +
                          " > (SELECT " + rowid + " FROM ACMPAY WHERE APDSEQ = ?)",
                      {original, item.seq})
              .AsInt() > 0;
      if (retried_already) {
        item.reasons.emplace_back("已重扣過");
      } else if (retries >= item.rule->max) {
        item.reasons.push_back("已達重扣次數上限 " + std::to_string(item.rule->max) + " 次");
      } else if (!IsVerified(data, item.customer, item.group)) {
        item.reasons.emplace_back("用戶未核印，不重扣");
      } else {
        WaitingCopy copy = RetryOf(*r);
        copy.retry_of = original;
        copy.pay_date = RetryDate(Trim(r->Text("APDPAYDATE")), item.rule->days,
                                  context.clock.TodayAD(), context.holidays);
        if (copy.pay_date.empty()) throw db::Error("無法計算重扣日：" + item.seq);
        // A retry past the payment deadline could never be sent: the deadline moves with it.
        if (copy.due_date < copy.pay_date) copy.due_date = copy.pay_date;
        // The sequence comes from counters inside this same transaction.
        item.retry_seq = AddWaitingCopy(data, counters, copy, context.user, context.clock);
        item.retry_date = copy.pay_date;
        item.taken |= kActRetry;
        ++run.retried;
      }
    }
    // Clears VerifyFg on every verified group of the customer with this pay type, not only the
    // record's own group, and writes one operation-log row per group.
    if (actions & kActSuspend) {
      std::vector<std::string> groups;
      data.QueryEach(
          "SELECT GRPCODE FROM CTGRPDETAIL WHERE CTID = ? AND TRIM(COALESCE(GRPCODE, '')) <> '' "
          "AND TRIM(COALESCE(PAYTYPE, '')) = ? AND VerifyFg <> 0 ORDER BY GRPCODE",
          {item.customer, item.pay_type}, [&groups](const db::Row& g) {
            groups.push_back(Trim(g.Text("GRPCODE")));
            return true;
          });
      if (groups.empty()) {
        item.reasons.emplace_back("用戶已是未核印");
      } else {
        for (const std::string& group : groups) {
          data.Execute("UPDATE CTGRPDETAIL SET VerifyFg = 0 WHERE CTID = ? AND GRPCODE = ?",
                       {item.customer, group});
          AppendOpLog(data, {context.user, kRulesOperation,
                             "扣款失敗(" + item.code + ")，授權狀態由已核印更新為未核印。", stamp,
                             group, item.pay_type, item.customer});
        }
        item.taken |= kActSuspend;
        ++run.suspended;
      }
    }
    // Only queues the mail; sending happens in SendRuleNotices after the commit. Fee names are
    // cached per code for the run.
    if (actions & kActNotify) {
      const std::string address = Trim(CustomerMail(data, item.customer));
      if (address.empty()) {
        item.reasons.emplace_back("無電子郵件地址");
      } else {
        const std::string code = Trim(r->Text("APDPAYCODE"));
        auto fee = fee_names.find(code);
        if (fee == fee_names.end()) fee = fee_names.emplace(code, FeeName(pub, code)).first;
        run.notices.push_back(
            {item.seq, item.customer, address, FailureNotice(item, *r, fee->second, context)});
        item.taken |= kActNotify;
      }
    }
    run.items.push_back(std::move(item));
  }
  tx.Commit();
  return run;
}

// Logs every notice. Incomplete settings mark each one failed without connecting. Outcomes are
// keyed by sequence and copied onto the matching items, and notified counts only the mails
// actually sent.
void SendRuleNotices(db::Connection& data, const MailSettings& settings, RuleRun& run,
                     const std::string& user, const Clock& clock) {
  if (run.notices.empty()) return;
  std::map<std::string, std::string> outcomes;
  auto keep = [&](const NoticeResult& result) {
    LogNotice(data, result, clock.Now(), user);
    if (result.outcome == NoticeOutcome::kSent) ++run.notified;
    std::string text = OutcomeText(result.outcome);
    if (CountsAsFailure(result.outcome) && !result.answer.empty()) text += "：" + result.answer;
    outcomes[result.seq] = text;
  };
  if (const MailRefusal refusal = CheckMailSettings(settings)) {
    for (const PlannedNotice& n : run.notices) {
      keep({n.seq, n.customer, n.address, NoticeOutcome::kFailed,
            "郵件設定不完整：" + refusal.message});
    }
  } else {
    SmtpClient client(settings.server);
    // Never set, so RunNotices goes through every notice.
    const std::atomic<bool> stop{false};
    RunNotices(client, settings, run.notices, {}, stop, keep);
  }
  for (RuleItem& item : run.items) {
    auto it = outcomes.find(item.seq);
    if (it != outcomes.end()) item.notice_outcome = it->second;
  }
}

// Describes only what was done. When a rule asked for actions but none happened, it says "不處理",
// and the reasons explain why.
std::string ItemTaken(const RuleItem& item) {
  std::vector<std::string> done;
  if (item.taken & kActRetry) {
    done.push_back("重扣 " + item.retry_seq + "（扣帳日 " + Slashed(item.retry_date) + "）");
  }
  if (item.taken & kActSuspend) done.emplace_back("停止授權");
  if (item.taken & kActNotify) {
    done.push_back(item.notice_outcome.empty() ? std::string("通知")
                                               : "通知（" + item.notice_outcome + "）");
  }
  return done.empty() ? std::string("不處理") : Joined(done, "、");
}

// One text line per item: identity, code and its text, what was done, then any reasons.
std::string ReportLine(const RuleItem& item) {
  std::string line = item.seq + " " + item.customer + " " + item.name + " " + item.code + " " +
                     item.code_text + "：" + ItemTaken(item);
  if (!item.reasons.empty()) line += "；" + Joined(item.reasons, "、");
  return line;
}

std::vector<std::string> ReportLines(const RuleRun& run) {
  std::vector<std::string> lines;
  for (const RuleItem& item : run.items) lines.push_back(ReportLine(item));
  return lines;
}

// One row per item in run order; the summary totals items, retries and suspensions.
report::ReportDocument RuleRunReport(const RuleRun& run, const std::string& company_name,
                                     const std::string& today_roc) {
  report::ReportDocument doc;
  doc.company_name = company_name;
  doc.title = "回應代碼規則處理報表";
  doc.print_date_roc = today_roc;
  doc.landscape = true;
  doc.columns = {{"扣款序號", "", 26},      {"用戶編號", "", 26},     {"客戶名稱", "", 34, 16},
                 {"回應代碼", "", 16},      {"回應訊息", "", 34, 16}, {"處理結果", "", 70, 36},
                 {"未處理原因", "", 50, 24}};
  for (const RuleItem& item : run.items) {
    doc.rows.push_back({item.seq, item.customer, item.name, item.code, item.code_text,
                        ItemTaken(item), Joined(item.reasons, "、")});
  }
  doc.summary = {{"筆數合計：", std::to_string(run.items.size())},
                 {"重扣筆數：", std::to_string(run.retried)},
                 {"停止授權筆數：", std::to_string(run.suspended)}};
  return doc;
}

}  // namespace duvo::debit
