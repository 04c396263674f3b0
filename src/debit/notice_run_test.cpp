/*
 * Tests the notice run end to end against a local mail server and three freshly migrated
 * databases. Each test builds plans from the fixture's work list, sends them through RunNotices
 * and logs every outcome through LogNotice in the callback, as the window and the command line do.
 * It then checks the outcomes, what the server received, the ACMMAILLOG rows and the tally and
 * summary texts. The four listed payers cover a sent notice, a fallback to the second address, a
 * payer with no address and a refusal.
 */
#include "debit/notice_run.h"

#include <gtest/gtest.h>

#include <thread>
#include <tuple>

#include "core/db/migrations.h"
#include "setup/mail_settings.h"
#include "support/db_rows.h"
#include "support/mail_server.h"
#include "support/temp_dir.h"

namespace duvo::debit {
namespace {

using duvo::testing::ColumnValues;
using duvo::testing::CountRows;
using duvo::testing::MailServer;
using duvo::testing::TempDir;
using duvo::testing::ValueOf;

// Four listed payers: two with an address, one the server refuses, one with none.
class NoticeRunTest : public ::testing::Test {
 protected:
  // All three databases are created and migrated with the same fixed context before any row is
  // inserted, so the tables and columns below exist.
  void SetUp() override {
    const db::MigrationContext at{"20261211"};
    data_ = db::OpenDatabase(db::DbKind::kData, dir_ / "Data01.db", "", at, true);
    pub_ = db::OpenDatabase(db::DbKind::kPublic, dir_ / "Public.db", "", at, true);
    work_ = db::OpenDatabase(db::DbKind::kWork, dir_ / "Work.db", "", at, true);
    // The pay code that the work rows use gets a hint in the public database for PlanNotices to
    // find.
    pub_->Execute("INSERT INTO ACMPAYCODE (CODE, CODEHINT) VALUES ('0001', '水費')");
    // C1 has only its first address, C2 only its second, C3 none, and C4 an address the server is
    // told to refuse in the tests that need a refusal.
    data_->Execute(
        "INSERT INTO CTBASE (CTID, CTMAIL1, CTMAIL2) VALUES ('C1', 'a@example.com', ''), "
        "('C2', '', 'b@example.com'), ('C3', '', ''), ('C4', 'gone@example.com', '')");
    // The four work rows are all marked '*', and their sequence numbers S1 to S4 follow the
    // customers in order, so results[i] maps to S(i+1) in every test.
    work_->Execute(
        "INSERT INTO WkAcmPay (WKACTIVE, WKSEQNO, WKOTHERNO, WKOTHERNAME, WKPAYDATE, WKBKACTOUT, "
        "WKPAYCODE, WKCASH) VALUES ('*', 'S1', 'C1', '甲', '1151214', '00110000036', '0001', 20),"
        " ('*', 'S2', 'C2', '乙', '1151214', '1234567', '0001', 30),"
        " ('*', 'S3', 'C3', '丙', '1151214', '1234567', '0001', 40),"
        " ('*', 'S4', 'C4', '丁', '1151214', '1234567', '0001', 50)");
  }

  // A zero pause keeps the tests from waiting between messages, and the five-second timeouts make
  // a stuck connection fail the test quickly instead of hanging.
  MailSettings Settings(const MailServer& server, MailSecurity security) {
    MailSettings s;
    s.server.host = "127.0.0.1";
    s.server.port = server.port();
    s.server.security = security;
    s.server.ca_file = MailServer::CaFile();
    s.server.connect_timeout_s = 5;
    s.server.stall_timeout_s = 5;
    s.sender_address = "billing@example.com";
    s.sender_name = "測試公司";
    s.pause_seconds = 0;
    return s;
  }

  // Runs and logs like the window and the command line: every outcome is logged as it comes.
  std::vector<NoticeResult> Run(const MailSettings& settings, const std::set<std::string>& skip,
                                const std::atomic<bool>& stop,
                                const std::function<void(const NoticeResult&)>& also = {}) {
    // The fixed time and user in LogNotice let the tests compare MLTIME and MLUSER exactly.
    std::vector<NoticeResult> results;
    SmtpClient client(settings.server);
    const std::vector<PlannedNotice> notices =
        PlanNotices(*data_, *pub_, *work_, "測試公司", settings);
    RunNotices(client, settings, notices, skip, stop, [&](const NoticeResult& r) {
      results.push_back(r);
      LogNotice(*data_, r, LocalDateTime{2026, 12, 11, 10, 30, 0}, "ADMIN");
      if (also) also(r);
    });
    return results;
  }

  TempDir dir_;
  std::unique_ptr<db::Connection> data_, pub_, work_;
};

// The same run is checked once over STARTTLS and once over implicit TLS, with a new server each
// time.
TEST_F(NoticeRunTest, EveryNoticeGetsAnOutcomeAndALogRow) {
  for (auto [mode, security] :
       {std::pair{MailServer::Mode::kStartTls, MailSecurity::kStartTls},
        std::pair{MailServer::Mode::kImplicitTls, MailSecurity::kImplicitTls}}) {
    // Both passes share one data database, so the log is emptied first; without it the second pass
    // would count eight rows.
    data_->Execute("DELETE FROM ACMMAILLOG");
    MailServer server(mode);
    server.RejectRecipient("gone@example.com");
    MailSettings settings = Settings(server, security);
    settings.bank_name = "北方銀行";
    std::atomic<bool> stop{false};
    const std::vector<NoticeResult> results = Run(settings, {}, stop);

    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[0].outcome, NoticeOutcome::kSent);
    EXPECT_EQ(results[0].answer, "250 2.0.0 Ok: queued as TEST1");
    EXPECT_EQ(results[1].outcome, NoticeOutcome::kSent);
    EXPECT_EQ(results[1].address, "b@example.com");  // the second address when the first is blank
    EXPECT_EQ(results[2].outcome, NoticeOutcome::kNoAddress);
    EXPECT_EQ(results[3].outcome, NoticeOutcome::kRefused);
    EXPECT_EQ(results[3].answer, "550 5.1.1 <gone@example.com>: Recipient address rejected");
    // Only S1 and S2 reach the server: S3 has no address and S4 is refused.
    ASSERT_EQ(server.messages().size(), 2u);
    EXPECT_EQ(server.connections(), 1);  // the refusal came last

    // The address-less notice gets a log row too, with an empty MLMAIL.
    EXPECT_EQ(CountRows(*data_, "ACMMAILLOG"), 4);
    for (const auto& [seq, customer, address, outcome] :
         {std::tuple{"S1", "C1", "a@example.com", "sent"},
          std::tuple{"S2", "C2", "b@example.com", "sent"}, std::tuple{"S3", "C3", "", "no-address"},
          std::tuple{"S4", "C4", "gone@example.com", "refused"}}) {
      const db::Params key{std::string(seq)};
      EXPECT_EQ(ValueOf(*data_, "ACMMAILLOG", "MLCTID", "MLSEQNO = ?", key), customer);
      EXPECT_EQ(ValueOf(*data_, "ACMMAILLOG", "MLMAIL", "MLSEQNO = ?", key), address);
      EXPECT_EQ(ValueOf(*data_, "ACMMAILLOG", "MLRESULT", "MLSEQNO = ?", key), outcome);
      EXPECT_EQ(ValueOf(*data_, "ACMMAILLOG", "MLUSER", "MLSEQNO = ?", key), "ADMIN");
    }
    EXPECT_EQ(ColumnValues(*data_, "ACMMAILLOG", "MLANSWER", "MLSEQNO = 'S4'"),
              (std::vector<std::string>{results[3].answer}));
    EXPECT_EQ(ColumnValues(*data_, "ACMMAILLOG", "MLTIME", "MLSEQNO = 'S1'"),
              (std::vector<std::string>{"2026/12/11 10:30:00"}));

    const NoticeTally tally = Tally(results);
    // The line of counts is built from the tally: S1 and S2 are sent, S4 is the one failure, and
    // S3 counts as skipped. Only the failure gets its own line, made of its customer, its address
    // and the server's answer.
    EXPECT_EQ(SummaryText(tally),
              "寄送完畢\r\n寄出：2 封，失敗：1 封，略過：1 封\r\n\r\n寄送失敗：\r\nC4 "
              "gone@example.com：550 5.1.1 <gone@example.com>: Recipient address rejected");
  }
}

// C1's list has spaces to trim, C2's single address carries a line break and an extra header, and
// C3's list pairs a good address with one that is not an address.
TEST_F(NoticeRunTest, AListOfAddressesGetsOneMessageAndABadOneGetsNothing) {
  data_->Execute(
      "UPDATE CTBASE SET CTMAIL1 = ' a@example.com , a2@example.com ' WHERE CTID = 'C1'");
  data_->Execute("UPDATE CTBASE SET CTMAIL1 = ? WHERE CTID = 'C2'",
                 {std::string("b@example.com\r\nBcc: evil@example.com")});
  data_->Execute("UPDATE CTBASE SET CTMAIL1 = 'c@example.com, nobody' WHERE CTID = 'C3'");
  MailServer server(MailServer::Mode::kStartTls);
  std::atomic<bool> stop{false};
  const std::vector<NoticeResult> results =
      Run(Settings(server, MailSecurity::kStartTls), {}, stop);

  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results[0].outcome, NoticeOutcome::kSent);
  for (std::size_t i : {1u, 2u}) {
    EXPECT_EQ(results[i].outcome, NoticeOutcome::kInvalidAddress) << i;
    EXPECT_EQ(results[i].answer, "電子郵件地址不合法") << i;
  }
  EXPECT_EQ(results[3].outcome, NoticeOutcome::kSent);
  const std::vector<MailServer::Received> got = server.messages();
  ASSERT_EQ(got.size(), 2u);
  // Both of C1's addresses become recipients of the same single message and both appear in its To
  // header.
  EXPECT_EQ(got[0].recipients, (std::vector<std::string>{"a@example.com", "a2@example.com"}));
  EXPECT_NE(got[0].data.find("\r\nTo: <a@example.com>, <a2@example.com>\r\n"), std::string::npos);
  EXPECT_EQ(got[1].recipients, (std::vector<std::string>{"gone@example.com"}));
  // Neither the injected header text nor the rejected list member reaches the server in any
  // message.
  for (const MailServer::Received& m : got) {
    EXPECT_EQ(m.data.find("evil"), std::string::npos);
    EXPECT_EQ(m.data.find("nobody"), std::string::npos);
  }
  EXPECT_EQ(CountRows(*data_, "ACMMAILLOG", "MLRESULT = 'invalid-address'"), 2);
  // The log keeps the address list as stored, not as parsed.
  EXPECT_EQ(ValueOf(*data_, "ACMMAILLOG", "MLMAIL", "MLSEQNO = 'S3'"), "c@example.com, nobody");
  const NoticeTally tally = Tally(results);
  // Invalid-address outcomes count as failures in the tally: 2 sent (S1, S4) and 2 failed (S2,
  // S3).
  EXPECT_EQ(tally.sent, 2u);
  EXPECT_EQ(tally.failed, 2u);
  EXPECT_EQ(OutcomeText(NoticeOutcome::kInvalidAddress), std::string("電子郵件地址不合法"));
}

TEST_F(NoticeRunTest, TheSubjectNamesTheInstallationsBank) {
  MailSettings settings;
  // With no bank name set, the subject is just the fixed words.
  EXPECT_EQ(NoticeSubject(settings), kNoticeSubject);
  settings.bank_name = "北方銀行";
  EXPECT_EQ(NoticeSubject(settings), "北方銀行全國繳費扣款通知");
}

// A first run sends S1 and S2, refuses S4 and skips S3. AlreadyNotified then reads the log to
// learn who got the notice.
TEST_F(NoticeRunTest, ASecondRunKnowsWhoWasNotified) {
  MailServer server(MailServer::Mode::kStartTls);
  server.RejectRecipient("gone@example.com");
  const MailSettings settings = Settings(server, MailSecurity::kStartTls);
  std::atomic<bool> stop{false};
  (void)Run(settings, {}, stop);
  const std::vector<PlannedNotice> notices =
      PlanNotices(*data_, *pub_, *work_, "測試公司", settings);
  // The refused and the address-less ones were never notified.
  const std::set<std::string> done = AlreadyNotified(*data_, notices);
  EXPECT_EQ(done, (std::set<std::string>{"S1", "S2"}));
  EXPECT_EQ(ResendQuestion(done.size()),
            "其中 2 筆已寄過通知，是否再寄一次？\r\n（選「否」則只寄給尚未通知者）");

  // Passing the notified set as `skip` turns S1 and S2 into kAlreadySent without sending them. The
  // tally then has 0 sent, 1 failed (S4 is refused again) and 3 skipped (the two already sent plus
  // S3).
  const std::vector<NoticeResult> again = Run(settings, done, stop);
  EXPECT_EQ(again[0].outcome, NoticeOutcome::kAlreadySent);
  EXPECT_EQ(again[1].outcome, NoticeOutcome::kAlreadySent);
  EXPECT_EQ(server.messages().size(), 2u);  // nothing new got through
  const NoticeTally tally = Tally(again);
  EXPECT_EQ(tally.sent, 0u);
  EXPECT_EQ(tally.failed, 1u);
  EXPECT_EQ(tally.skipped, 3u);
}

// The callback sets `stop` as soon as the first notice is sent, and the run must then end early.
TEST_F(NoticeRunTest, AStopLeavesTheRestUnsentAndLogged) {
  MailServer server(MailServer::Mode::kStartTls);
  MailSettings settings = Settings(server, MailSecurity::kStartTls);
  settings.pause_seconds = 30;  // the stop must cut the pause short
  std::atomic<bool> stop{false};
  const auto started = std::chrono::steady_clock::now();
  const std::vector<NoticeResult> results = Run(settings, {}, stop, [&](const NoticeResult& r) {
    if (r.outcome == NoticeOutcome::kSent) stop = true;
  });
  // With a 30-second pause, finishing well under 20 seconds shows the stop also interrupts the
  // pause.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results[0].outcome, NoticeOutcome::kSent);
  EXPECT_EQ(results[1].outcome, NoticeOutcome::kStopped);
  // S3 still reports kNoAddress after the stop, so the missing address is decided before the stop
  // flag is looked at. S2 and S4 become kStopped and are logged as 'stopped'.
  EXPECT_EQ(results[2].outcome, NoticeOutcome::kNoAddress);
  EXPECT_EQ(results[3].outcome, NoticeOutcome::kStopped);
  EXPECT_EQ(server.messages().size(), 1u);
  EXPECT_EQ(CountRows(*data_, "ACMMAILLOG", "MLRESULT = 'stopped'"), 2);
}

// Nothing listens on the closed port, so every notice with an address fails with a non-empty
// reason. S3 stays kNoAddress, and three failed rows are logged.
TEST_F(NoticeRunTest, AServerThatIsDownFailsEveryNoticeWithTheReason) {
  MailSettings settings;
  settings.server.host = "127.0.0.1";
  settings.server.port = MailServer::ClosedPort();
  settings.server.connect_timeout_s = 5;
  settings.sender_address = "billing@example.com";
  settings.pause_seconds = 0;
  std::atomic<bool> stop{false};
  const std::vector<NoticeResult> results = Run(settings, {}, stop);
  ASSERT_EQ(results.size(), 4u);
  for (std::size_t i : {0u, 1u, 3u}) {
    EXPECT_EQ(results[i].outcome, NoticeOutcome::kFailed);
    EXPECT_FALSE(results[i].answer.empty());
  }
  EXPECT_EQ(Tally(results).failed, 3u);
  EXPECT_EQ(CountRows(*data_, "ACMMAILLOG", "MLRESULT = 'failed'"), 3);
}

}  // namespace
}  // namespace duvo::debit
