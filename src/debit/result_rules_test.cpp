/*
 * Runs the result-code rules against fresh company and public databases in a temporary folder. The
 * early tests check rule matching, table checks and the action words. The fixture tests insert
 * debit records with Debit, plan and apply them through Apply, and read back ACMPAY, CTGRPDETAIL,
 * OPLOG and ACMMAILLOG to see what was written. A fixed clock and one listed holiday make the
 * retry dates exact. The mail tests either leave the settings empty or send to a local STARTTLS
 * server.
 */
#include "debit/result_rules.h"

#include <gtest/gtest.h>

#include "core/db/migrations.h"
#include "debit/debit_query.h"
#include "debit/records.h"
#include "debit/upload.h"
#include "shared/strings.h"
#include "support/mail_server.h"
#include "support/temp_dir.h"

namespace duvo::debit {
namespace {

using duvo::testing::MailServer;
using duvo::testing::TempDir;

// The shared table has an exact retry rule for 4001 and two nested prefixes (40* inside 4*). It
// also has an exact 4002 that does nothing, stored after the prefixes, so a match on 4002 shows
// that an exact code wins over an earlier prefix.
const std::vector<ResultRule> kRules = {
    {"4001", kActRetry, 3, 2},
    {"40*", kActSuspend | kActNotify, 0, 0},
    {"4*", kActNotify, 0, 0},
    {"4002", kActNone, 0, 0},
};

TEST(ResultRuleMatch, ExactBeforeLongestPrefix) {
  // Traced: 4003 has no exact rule, and of 40* and 4* the longer prefix wins. 40 itself matches
  // 40*, so a prefix also covers the code equal to it. Blanks around the answer are ignored. An
  // unmatched code such as 5001, or an empty one, gets no rule.
  struct Case {
    const char* code;
    const char* rule;  // nullptr: none
  } const cases[] = {
      {"4001", "4001"}, {" 4001 ", "4001"}, {"4002", "4002"},  {"4003", "40*"},
      {"4101", "4*"},   {"40", "40*"},      {"5001", nullptr}, {"", nullptr},
  };
  for (const Case& c : cases) {
    const ResultRule* rule = MatchRule(kRules, c.code);
    if (c.rule == nullptr) {
      EXPECT_EQ(rule, nullptr) << c.code;
    } else {
      ASSERT_NE(rule, nullptr) << c.code;
      EXPECT_EQ(rule->code, c.rule) << c.code;
    }
  }
  // A lone * matches any failure code.
  const std::vector<ResultRule> any = {{"*", kActNotify, 0, 0}};
  ASSERT_NE(MatchRule(any, "9999"), nullptr);
}

TEST(ResultRuleCheck, RefusesWhatCannotBeApplied) {
  // Each case is refused on exactly one rule, and row must name it. The cases cover a blank code,
  // the success code 0000, a star that is not last, a five-character code, a code repeated further
  // down, retry with suspend, retry days outside 1 to 365, and a limit outside 1 to 99.
  struct Case {
    std::vector<ResultRule> rules;
    std::size_t row;
    RuleField field;
    const char* message;
  } const cases[] = {
      {{{"4001", kActRetry, 3, 2}, {"", kActNone, 0, 0}}, 1, RuleField::kCode, "回應代碼不得空白"},
      {{{"0000", kActNotify, 0, 0}}, 0, RuleField::kCode, "扣款成功之代碼不可設定規則：0000"},
      {{{"4*01", kActNotify, 0, 0}}, 0, RuleField::kCode, "回應代碼格式錯誤：4*01"},
      {{{"40011", kActNotify, 0, 0}}, 0, RuleField::kCode, "回應代碼格式錯誤：40011"},
      {{{"40*", kActNotify, 0, 0}, {"40*", kActNone, 0, 0}},
       1,
       RuleField::kCode,
       "回應代碼重複：40*"},
      {{{"4001", kActRetry | kActSuspend, 3, 2}}, 0, RuleField::kAction, "處理方式不合法：4001"},
      {{{"4001", kActRetry, 0, 2}}, 0, RuleField::kDays, "重扣天數須為 1 至 365 天：4001"},
      {{{"4001", kActRetry | kActNotify, 3, 0}},
       0,
       RuleField::kMax,
       "重扣次數須為 1 至 99 次：4001"},
  };
  for (const Case& c : cases) {
    // Preset to 99 so the test sees that CheckRules writes the index of the refused rule.
    std::size_t row = 99;
    const RuleRefusal r = CheckRules(c.rules, &row);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.field, c.field) << c.message;
    EXPECT_EQ(row, c.row) << c.message;
  }
  // kRules passes every check, so it may be saved.
  EXPECT_FALSE(CheckRules(kRules));
  // "0*" is a prefix, not the success code itself: codes such as "0101" are failures.
  EXPECT_FALSE(CheckRules({{"0*", kActNotify, 0, 0}}));
}

TEST(ResultRuleActions, WordsBothWays) {
  // Every combination the window offers reads back both from its English word and from the clerk's
  // words.
  for (unsigned a : AllowedActions()) {
    EXPECT_EQ(ParseActions(ActionsWord(a)), a);
    EXPECT_EQ(ParseActions(ActionsText(a)), a);
  }
  EXPECT_EQ(ParseActions("suspend+notify"), kActSuspend | kActNotify);
  // Retry with suspend is never accepted, and the parts must come in the fixed order: notify+retry
  // is refused even though retry+notify is a valid word.
  EXPECT_EQ(ParseActions("retry+suspend"), std::nullopt);
  EXPECT_EQ(ParseActions("notify+retry"), std::nullopt);
}

// A payer C1 verified in G1 (pay type 10001) and, with another pay type, in G2; C2 verified, no
// e-mail; C3 not verified. Debits of 2026-12-14 (a Monday) answered with failures.
class ResultRulesTest : public ::testing::Test {
 protected:
  // Both databases are migrated as of 2026-12-11. The texts for 4001 and 4002 and the fee code
  // 0001 are what the plan, the report and the notice look up.
  void SetUp() override {
    const db::MigrationContext at{"20261211"};
    data_ = db::OpenDatabase(db::DbKind::kData, dir_ / "Data01.db", "", at, true);
    pub_ = db::OpenDatabase(db::DbKind::kPublic, dir_ / "Public.db", "", at, true);
    pub_->Execute("INSERT INTO DUVOERRCODE (MTYPE, MCODE, MMSG) VALUES ('P', '4001', '存款不足')");
    pub_->Execute("INSERT INTO DUVOERRCODE (MTYPE, MCODE, MMSG) VALUES ('P', '4002', '帳號結清')");
    pub_->Execute("INSERT INTO ACMPAYCODE (CODE, CODEHINT) VALUES ('0001', '管理費')");
    Customer("C1", "c1@example.com");
    Customer("C2", "");
    Customer("C3", "c3@example.com");
    Member("G1", "C1", "10001", true);
    Member("G2", "C1", "20002", true);
    Member("G1", "C2", "10001", true);
    Member("G1", "C3", "10001", false);
    // Every fixture test starts with kRules stored; a test that needs other rules saves over them.
    ASSERT_FALSE(SaveRules(*data_, kRules));
  }
  void Customer(const std::string& id, const std::string& mail) {
    data_->Execute("INSERT INTO CTBASE (CTID, CTNAME, CTMAIL1) VALUES (?, ?, ?)",
                   {id, "客戶" + id, mail});
  }
  void Member(const std::string& group, const std::string& id, const std::string& pay_type,
              bool verified) {
    data_->Execute("INSERT INTO CTGRPDETAIL (GRPCODE, CTID, PAYTYPE, VerifyFg) VALUES (?, ?, ?, ?)",
                   {group, id, pay_type, verified});
  }
  // Inserts one ACMPAY record in group G1, pay type 10001, amount 1500, due 20261231, with
  // transfer number T plus its sequence. An empty retry_of is stored as NULL, not as empty text.
  void Debit(const std::string& seq, const std::string& customer, const std::string& stat,
             const std::string& code, const std::string& pay_date = "20261214",
             const std::string& retry_of = "") {
    data_->Execute(
        "INSERT INTO ACMPAY (APDSEQ, APDCOMNO, APDKEYDATE, APDPAYDATE, APDCTID, APDOTHERNAME, "
        "APDBKBROUT, APDBKACTOUT, APDBKACTNAMEOUT, APDOTHERSNID, APDCASH, APDCROSSNO, "
        "APDDUEDATE, APDCANDUE, APDREMARK, APDGRPCODE, APDTYPE, APDPAYTYPE, APDPAYCODE, "
        "APDBKBRIN, APDBKACTIN, APDCOMEFROM, APDAUTH, APDTIME1, APDSTAT, APDCOPYDATE, "
        "APDPATCHNO, APDTRNNO, APDRSCODE, APDRETRYOF) VALUES (?, '1A000001', '20261201', ?, ?, "
        "?, '0120035', '52000000007', '戶名', 'A123456789', 1500, ?, '20261231', 1, '備註', "
        "'G1', '520', '10001', '0001', '0990012', '00110000036', '人工登錄', 'clerk', "
        "'2026/12/1', ?, '20261211', '01', ?, ?, ?)",
        {seq, pay_date, customer, "客戶" + customer, "X" + seq, stat, "T" + seq, code,
         retry_of.empty() ? db::Value() : db::Value(retry_of)});
  }
  // Plans with the rules stored at the moment of the call, so a SaveRules inside a test takes
  // effect on the next Apply.
  RuleRun Apply(const std::vector<std::string>& seqs) {
    const RulePlan plan = PlanRules(*pub_, *data_, LoadRules(*data_), seqs);
    return ApplyRules(*pub_, *data_, plan, {"ADMIN", clock_, holidays_, "測試公司", "通知"});
  }
  std::string Text(const std::string& sql, const db::Params& params = {}) {
    return Trim(data_->Scalar(sql, params).AsText());
  }
  std::int64_t Count(const std::string& sql, const db::Params& params = {}) {
    return data_->Scalar(sql, params).AsInt();
  }
  // Any nonzero VerifyFg counts as verified.
  bool Verified(const std::string& group, const std::string& id) {
    return Count("SELECT VerifyFg FROM CTGRPDETAIL WHERE GRPCODE = ? AND CTID = ?", {group, id}) !=
           0;
  }

  TempDir dir_;
  std::unique_ptr<db::Connection> data_, pub_;
  // The fixed today is Tuesday 2026-12-15; retry dates are judged against it.
  FixedClock clock_{Date{2026, 12, 15}, 10, 5, 7};
  // Only December 17 is a holiday, listed as month and day.
  HolidayList holidays_{std::vector<std::string>{"1217"}};
};

// The refused save leaves the stored table as it was, because SaveRules checks the rules before
// writing.
TEST_F(ResultRulesTest, RulesSurviveTheirTableAndARefusedSaveChangesNothing) {
  EXPECT_EQ(LoadRules(*data_), kRules);
  const RuleRefusal r = SaveRules(*data_, {{"4003", kActRetry, 0, 1}});
  EXPECT_EQ(r.field, RuleField::kDays);
  EXPECT_EQ(LoadRules(*data_), kRules);
}

TEST_F(ResultRulesTest, FailedDebitsOfAFileAreItsMatchedFailuresOnce) {
  Debit("S1", "C1", "00", "4001");
  Debit("S2", "C2", "00", "0000");              // paid
  Debit("S3", "C1", "11", "");                  // not answered
  Debit("S4", "C2", "00", "4002", "20261215");  // another debit date
  // TS1 appears twice with the record's due date and once with 20261230, which matches no record,
  // so S1 must come out once. S2 is paid, S3 is unanswered and S4 has another debit date.
  const std::vector<AnsweredLine> lines = {{"TS1", "20261231"}, {"TS2", "20261231"},
                                           {"TS3", "20261231"}, {"TS4", "20261231"},
                                           {"TS1", "20261231"}, {"TS1", "20261230"}};
  EXPECT_EQ(FailedDebitsOf(*data_, "20261214", lines), std::vector<std::string>{"S1"});
}

TEST_F(ResultRulesTest, PlanCountsTheFailuresEachActionWouldTouch) {
  Debit("S1", "C1", "00", "4001");
  Debit("S2", "C2", "00", "4002");
  Debit("S3", "C3", "00", "4003");
  Debit("S4", "C3", "00", "5000");
  // A failure counts once per action. S3 matches 40* and counts under both suspend and notify. S2
  // (the do-nothing exact rule) and S4 (no rule) both count as none, so the counts add up to 5 for
  // 4 items.
  const RulePlan plan = PlanRules(*pub_, *data_, kRules, {"S1", "S2", "S3", "S4"});
  EXPECT_EQ(plan.retry, 1u);
  EXPECT_EQ(plan.suspend, 1u);
  EXPECT_EQ(plan.notify, 1u);
  EXPECT_EQ(plan.none, 2u);
  EXPECT_TRUE(plan.Acts());
  EXPECT_EQ(plan.items[0].code_text, "存款不足");
  // 4003 has no text in DUVOERRCODE, so the undefined-code text is shown.
  EXPECT_EQ(plan.items[2].code_text, "訊息代碼未定義");
  EXPECT_EQ(
      PlanText(plan),
      "回饋失敗 4 筆，依回應代碼規則：\n重扣：1 筆\n停止授權：1 筆\n通知：1 筆\n不處理：2 筆");
}

TEST_F(ResultRulesTest, RetriesStopAtTheLimitOfTheOriginal) {
  Debit("S1", "C1", "00", "4001");
  RuleRun run = Apply({"S1"});
  ASSERT_EQ(run.retried, 1u);
  const std::string r1 = run.items[0].retry_seq;
  EXPECT_EQ(Text("SELECT APDCOMEFROM FROM ACMPAY WHERE APDSEQ = ?", {r1}), kOriginRetry);
  EXPECT_EQ(Text("SELECT APDRETRYOF FROM ACMPAY WHERE APDSEQ = ?", {r1}), "S1");
  EXPECT_EQ(Text("SELECT APDSTAT FROM ACMPAY WHERE APDSEQ = ?", {r1}), kStatEntered);
  // 2026-12-14 plus 3 days is the holiday 12-17, so the retry moves to Friday 12-18.
  EXPECT_EQ(Text("SELECT APDPAYDATE FROM ACMPAY WHERE APDSEQ = ?", {r1}), "20261218");
  EXPECT_EQ(Count("SELECT APDCASH FROM ACMPAY WHERE APDSEQ = ?", {r1}), 1500);
  // Applying the same file again makes no second retry of the same failure.
  run = Apply({"S1"});
  EXPECT_EQ(run.retried, 0u);
  EXPECT_EQ(run.items[0].reasons, std::vector<std::string>{"已重扣過"});

  // The retry fails too: the second and last retry still belongs to S1.
  data_->Execute("UPDATE ACMPAY SET APDSTAT = '00', APDRSCODE = '4001' WHERE APDSEQ = ?", {r1});
  run = Apply({r1});
  ASSERT_EQ(run.retried, 1u);
  const std::string r2 = run.items[0].retry_seq;
  // The second retry links to S1, not to r1, so the limit of 2 counts across the whole chain.
  EXPECT_EQ(Text("SELECT APDRETRYOF FROM ACMPAY WHERE APDSEQ = ?", {r2}), "S1");
  data_->Execute("UPDATE ACMPAY SET APDSTAT = '00', APDRSCODE = '4001' WHERE APDSEQ = ?", {r2});
  run = Apply({r2});
  // A third retry of S1 would pass the rule's limit of 2, so nothing is taken and the reason names
  // the limit.
  EXPECT_EQ(run.retried, 0u);
  EXPECT_EQ(run.items[0].taken, kActNone);
  EXPECT_EQ(run.items[0].reasons, std::vector<std::string>{"已達重扣次數上限 2 次"});
  EXPECT_EQ(Count("SELECT COUNT(*) FROM ACMPAY WHERE APDRETRYOF = 'S1'"), 2);

  // The query shows each retry's original and how many the original has had.
  QueryCriteria all;
  // All four status choices are set, so every record is listed whatever its state.
  all.status = {true, true, true, true};
  std::map<std::string, std::pair<std::string, std::int64_t>> shown;
  QueryDebits(*data_, *pub_, all, [&](const QueryRow& row) {
    shown[row.seq] = {row.retry_of, row.retries};
  });
  // The original and both retries all show 2 retries; only the retries name S1 as their original.
  EXPECT_EQ(shown["S1"], std::make_pair(std::string(), std::int64_t{2}));
  EXPECT_EQ(shown[r1], std::make_pair(std::string("S1"), std::int64_t{2}));
  EXPECT_EQ(shown[r2], std::make_pair(std::string("S1"), std::int64_t{2}));
}

TEST_F(ResultRulesTest, RetryDateMovesPastHolidaysAndWeekendsAndNeverBeforeTomorrow) {
  // Today is Tuesday 2026-12-15.
  struct Case {
    const char* failed;
    int days;
    const char* expected;
  } const cases[] = {
      {"20261214", 2, "20261216"},  // a Wednesday
      {"20261214", 3, "20261218"},  // 12-17 is a listed holiday
      {"20261214", 5, "20261221"},  // Saturday 12-19 -> Monday
      {"20261201", 3, "20261216"},  // imported late: 12-04 is past, the next business day
      {"20261213", 2, "20261216"},  // lands on today: too late to upload
      {"20261214", 1, "20261216"},  // lands on today
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string seq = "S" + std::to_string(++n);
    Debit(seq, "C1", "00", "4001", c.failed);
    // Each case saves a fresh rule with its own days and a limit of 9, and uses a new record, so
    // earlier cases never count against it.
    ASSERT_FALSE(SaveRules(*data_, {{"4001", kActRetry, c.days, 9}}));
    const RuleRun run = Apply({seq});
    ASSERT_EQ(run.retried, 1u) << c.days;
    EXPECT_EQ(run.items[0].retry_date, c.expected) << c.days;
    EXPECT_EQ(Text("SELECT APDPAYDATE FROM ACMPAY WHERE APDSEQ = ?", {run.items[0].retry_seq}),
              c.expected);
  }
}

TEST_F(ResultRulesTest, NoRetryForAPayerWhoIsNotVerified) {
  // C3's G1 membership is not verified, so the retry is refused and no record is written. The
  // report line gives the action taken, then the reason after a semicolon.
  Debit("S1", "C3", "00", "4001");
  const RuleRun run = Apply({"S1"});
  EXPECT_EQ(run.retried, 0u);
  EXPECT_EQ(run.items[0].reasons, std::vector<std::string>{"用戶未核印，不重扣"});
  EXPECT_EQ(Count("SELECT COUNT(*) FROM ACMPAY"), 1);
  EXPECT_EQ(ReportLine(run.items[0]), "S1 C3 客戶C3 4001 存款不足：不處理；用戶未核印，不重扣");
}

TEST_F(ResultRulesTest, SuspensionClearsThePayTypeLogsItAndKeepsThePayerOutOfTheUpload) {
  Debit("S1", "C1", "00", "4003");
  // A waiting record of the same payer for 12-21, used below to see the suspension reach the
  // upload list.
  Debit("W1", "C1", kStatEntered, "", "20261221");
  const RuleRun run = Apply({"S1"});
  EXPECT_EQ(run.suspended, 1u);
  EXPECT_FALSE(Verified("G1", "C1"));
  EXPECT_TRUE(Verified("G2", "C1"));  // another payment type keeps its authorization
  EXPECT_EQ(Text("SELECT WKMSG FROM OPLOG WHERE CTID = 'C1'"),
            "扣款失敗(4003)，授權狀態由已核印更新為未核印。");
  EXPECT_EQ(Text("SELECT WKNAME || '/' || GRPCODE || '/' || PAYTYPE || '/' || USERID FROM OPLOG"),
            std::string(kRulesOperation) + "/G1/10001/ADMIN");
  ASSERT_EQ(run.notices.size(), 1u);
  EXPECT_EQ(run.notices[0].address, "c1@example.com");
  EXPECT_EQ(run.notices[0].text.subject, "通知");
  // The body dates the failed debit in ROC years (2026 is 115) and shows only the first and last
  // three digits of the account. It names the fee from ACMPAYCODE and uses the undefined-code
  // text, since 4003 has none.
  EXPECT_EQ(
      run.notices[0].text.body,
      "客戶C1您好：\r\n本公司(測試公司)於 115/12/14 於  貴帳戶 520*****007 扣除 管理費 費用 "
      "1500 元，因「訊息代碼未定義」未能扣款成功，如有疑問請與本公司聯絡，謝謝。\r\n測試公司\r\n"
      "※此為系統自動發出之郵件，請勿直接回信。");

  UploadCriteria criteria;
  criteria.pay_date = "20261221";
  std::vector<std::string> problems;
  // Keeps the problems of the row listed for 12-21, which is W1.
  ListUploadRows(*data_, criteria, "20261215", [&](const UploadRow& row) {
    problems = row.problems;
    return true;
  });
  EXPECT_NE(std::find(problems.begin(), problems.end(), "用戶資料未核印"), problems.end());

  // Suspending again finds nothing left to suspend.
  const RuleRun again = Apply({"S1"});
  EXPECT_EQ(again.suspended, 0u);
  EXPECT_EQ(again.items[0].reasons, std::vector<std::string>{"用戶已是未核印"});
}

TEST_F(ResultRulesTest, ReportSaysWhatWasDoneAndWhyNot) {
  // Replaces kRules so that S2's payer C2, who has no e-mail address, shows the notify part of
  // suspend+notify refused.
  ASSERT_FALSE(SaveRules(
      *data_, {{"4001", kActRetry | kActNotify, 3, 2}, {"4002", kActSuspend | kActNotify, 0, 0}}));
  Debit("S1", "C1", "00", "4001");
  Debit("S2", "C2", "00", "4002");
  Debit("S3", "C3", "00", "5000");
  RuleRun run = Apply({"S1", "S2", "S3"});
  // Incomplete mail settings: the notice is logged as failed with the reason.
  SendRuleNotices(*data_, MailSettings{}, run, "ADMIN", clock_);
  const std::string retry = run.items[0].retry_seq;
  // The retry date appears in ROC form, and the notice outcome is added in brackets to the notify
  // part.
  EXPECT_EQ(ReportLines(run),
            (std::vector<std::string>{"S1 C1 客戶C1 4001 存款不足：重扣 " + retry +
                                          "（扣帳日 115/12/18）、通知（寄送失敗：郵件設定不完整：" +
                                          CheckMailSettings(MailSettings{}).message + "）",
                                      "S2 C2 客戶C2 4002 帳號結清：停止授權；無電子郵件地址",
                                      "S3 C3 客戶C3 5000 訊息代碼未定義：不處理；無對應規則"}));
  // Only S1 had a notice, so there is a single log row: failed, with the payer's address.
  EXPECT_EQ(Text("SELECT MLSEQNO || '/' || MLRESULT || '/' || MLMAIL FROM ACMMAILLOG"),
            "S1/failed/c1@example.com");
}

TEST_F(ResultRulesTest, NoticesGoOutAfterTheCommitAndAreLogged) {
  Debit("S1", "C1", "00", "4003");
  RuleRun run = Apply({"S1"});
  // A local STARTTLS server with its own CA file; the 5-second timeouts and zero pause keep the
  // test short.
  MailServer server(MailServer::Mode::kStartTls);
  MailSettings settings;
  settings.server.host = "127.0.0.1";
  settings.server.port = server.port();
  settings.server.security = MailSecurity::kStartTls;
  settings.server.ca_file = MailServer::CaFile();
  settings.server.connect_timeout_s = 5;
  settings.server.stall_timeout_s = 5;
  settings.sender_address = "billing@example.com";
  settings.pause_seconds = 0;
  SendRuleNotices(*data_, settings, run, "ADMIN", clock_);
  ASSERT_EQ(server.messages().size(), 1u);
  EXPECT_EQ(server.messages()[0].to, "c1@example.com");
  EXPECT_EQ(Text("SELECT MLSEQNO || '/' || MLRESULT FROM ACMMAILLOG"), "S1/sent");
  EXPECT_EQ(run.items[0].notice_outcome, OutcomeText(NoticeOutcome::kSent));
}

TEST_F(ResultRulesTest, AnErrorRollsTheWholeRunBack) {
  Debit("S1", "C1", "00", "4001");
  Debit("S2", "C2", "00", "4003");
  // The trigger makes every OPLOG insert fail, so S2's suspension throws; the checks below show
  // that S1's retry was undone with it.
  data_->Execute(
      "CREATE TRIGGER FAIL_OPLOG BEFORE INSERT ON OPLOG BEGIN SELECT RAISE(ABORT, 'injected'); "
      "END");
  EXPECT_THROW(Apply({"S1", "S2"}), db::Error);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM ACMPAY"), 2);  // the retry of S1 is gone
  // C2's authorization is untouched.
  EXPECT_TRUE(Verified("G1", "C2"));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM OPLOG"), 0);
}

}  // namespace
}  // namespace duvo::debit
