/*
 * Checks the debit query window's notice sending and the mail settings window against a local test
 * mail server. Each slot builds its own DesktopFixture, logs in, fills the query work table with
 * FillQueryList and writes mail settings to the installation's config file, then calls
 * SendNoticesOfList or drives TFrmMailSetting with function keys. BoxRecorder captures every
 * message box and hands back queued answers, so the tests compare the questions asked and the
 * final outcome text. ACMMAILLOG rows and the server's received messages show what was really
 * sent. QTimers poll for the stop button by object name and click it, which is how the tests act
 * while a send is still running.
 */
#include "debit/ui/notice_send.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QtTest>

#include "debit/debit_query.h"
#include "shared/config_file.h"
#include "support/db_rows.h"
#include "support/mail_server.h"
#include "support/ui_fixture.h"

namespace duvo::ui {

using duvo::testing::BoxRecorder;
using duvo::testing::DesktopFixture;
using duvo::testing::MailServer;

class NoticeSendTest : public QObject {
  Q_OBJECT

  static ConfigFile Config(DesktopFixture& f) {
    // The same path OfferResultRules reads its mail settings from, so what a test writes here is
    // what the sending code finds.
    return ConfigFile(f.session().state.AppDir / kConfigFileName);
  }

  // The demo company's five waiting debits of 2026-12-14 listed as the query window lists them.
  static void ListWaitingDebits(DesktopFixture& f) {
    // Both ends of the range are the same day, so only that day's debits are listed; the count of
    // five is what the later sums rest on (for example 1 sent plus 4 skipped).
    debit::QueryCriteria criteria;
    criteria.date_from = criteria.date_to = "20261214";
    const debit::QueryTotals totals =
        debit::FillQueryList(*f.session().connectionData, *f.session().connectionPublic,
                             *f.session().connectionWork, criteria);
    QCOMPARE(totals.rows, std::size_t{5});
  }

  // STARTTLS with the test server's CA file, so the certificate check passes; pause_seconds is the
  // wait between messages.
  static void UseServer(DesktopFixture& f, const MailServer& server, int pause_seconds) {
    MailSettings s;
    s.server.host = "127.0.0.1";
    s.server.port = server.port();
    s.server.security = MailSecurity::kStartTls;
    s.server.user = "clerk";
    s.server.ca_file = MailServer::CaFile();
    s.sender_address = "billing@example.com";
    s.pause_seconds = pause_seconds;
    // The password goes to WriteMailSettings apart from the settings; the negation asserts that
    // the write raised no refusal.
    QVERIFY(!WriteMailSettings(Config(f), s, std::string("m@il pw"), f.clock().Now()));
  }

  // Counts log rows by MLRESULT; the outcomes checked below are sent, stopped, refused and
  // not-resent.
  static long long LogRows(DesktopFixture& f, const std::string& outcome) {
    return duvo::testing::CountRows(*f.session().connectionData, "ACMMAILLOG", "MLRESULT = ?",
                                    {outcome});
  }

 private slots:
  // Without a mail server in the settings, one box names the missing setting and no log row is
  // written.
  void WithoutSettingsNothingIsSent() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    ListWaitingDebits(f);
    TFrmBase query(QStringLiteral("扣款資料查詢"));
    query.show();
    SendNoticesOfList(f.desktop(), &query);
    QCOMPARE(boxes.boxes().size(), std::size_t{1});
    QCOMPARE(boxes.LastText(),
             QStringLiteral("郵件設定不完整：未設定郵件伺服器。\r\n請先於「郵件設定」完成設定。"));
    QCOMPARE(duvo::testing::CountRows(*f.session().connectionData, "ACMMAILLOG"), 0LL);
  }

  void StopThenSendTheRestWithoutRepeating() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    ListWaitingDebits(f);
    MailServer server(MailServer::Mode::kStartTls, "clerk", "m@il pw");
    server.RejectRecipient("payer2@example.com.tw");
    UseServer(f, server, 30);  // the stop must not wait for the pause
    TFrmBase query(QStringLiteral("扣款資料查詢"));
    query.resize(1000, 700);
    query.show();

    // Once the first message is out, the clerk presses the busy panel's stop button.
    bool progress_shown = false;
    // Every 20 ms the timer looks for an enabled stop button. It clicks only once the server holds
    // a message, so exactly one notice gets out before the stop. It also records whether the
    // progress label showed the sending prefix at that moment.
    QTimer clicker;
    clicker.setInterval(20);
    connect(&clicker, &QTimer::timeout, [&] {
      auto* stop = query.findChild<QPushButton*>("BtnStopMail");
      auto* progress = query.findChild<QLabel*>("MailProgress");
      if (!stop || !stop->isEnabled() || server.messages().empty()) return;
      progress_shown = progress && progress->text().startsWith(QStringLiteral("寄送中："));
      stop->click();
    });
    clicker.start();
    // The timer can only fire because this call keeps the event loop running while it sends.
    SendNoticesOfList(f.desktop(), &query);
    clicker.stop();
    QVERIFY(progress_shown);
    QCOMPARE(boxes.boxes().front().text, QStringLiteral("是否開始發送郵件？"));
    // 1 sent + 0 failed + 4 skipped adds up to the five listed rows; the four skipped ones are
    // logged as stopped.
    QCOMPARE(boxes.LastText(), QStringLiteral("寄送完畢\r\n寄出：1 封，失敗：0 封，略過：4 封"));
    QCOMPARE(server.messages().size(), std::size_t{1});
    QCOMPARE(LogRows(f, "sent"), 1LL);
    QCOMPARE(LogRows(f, "stopped"), 4LL);
    QVERIFY(!BusyPanelShown());

    // Again, without a pause: the one already notified is not sent to again when the clerk
    // says no; the refused one is listed with the server's answer.
    UseServer(f, server, 0);
    boxes.Clear();
    // Answers are taken in order: yes to the start question, no to sending again to the row
    // notified in the first run.
    boxes.Answer(Answer::kYes);  // start
    boxes.Answer(Answer::kNo);   // not again to the notified one
    SendNoticesOfList(f.desktop(), &query);
    // Start question, resend question and outcome, in that order.
    QCOMPARE(boxes.boxes().size(), std::size_t{3});
    QCOMPARE(
        boxes.boxes()[1].text,
        QStringLiteral("其中 1 筆已寄過通知，是否再寄一次？\r\n（選「否」則只寄給尚未通知者）"));
    // Of five rows, one is skipped as already notified (logged not-resent) and four are tried.
    // Three are accepted and payer2 is rejected, so the server ends with 1 + 3 = 4 messages. The
    // failure line begins with the MLCTID of the refused log row, followed by the address and the
    // server's reply.
    QCOMPARE(
        boxes.LastText(),
        QStringLiteral("寄送完畢\r\n寄出：3 封，失敗：1 封，略過：1 封\r\n\r\n寄送失敗：\r\n") +
            Q(duvo::testing::ValueOf(*f.session().connectionData, "ACMMAILLOG", "MLCTID",
                                     "MLRESULT = 'refused'")) +
            QStringLiteral(" payer2@example.com.tw：550 5.1.1 <payer2@example.com.tw>: "
                           "Recipient address rejected"));
    QCOMPARE(server.messages().size(), std::size_t{4});
    QCOMPARE(LogRows(f, "not-resent"), 1LL);
  }

  // A log insert that fails stops the run after the first message even though the pause is 30
  // seconds. Two boxes follow: the start question and a warning whose text counts 1 sent and 4
  // skipped and quotes the database error.
  void AnOutcomeThatCannotBeLoggedStopsTheRunAndIsReported() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    ListWaitingDebits(f);
    MailServer server(MailServer::Mode::kStartTls, "clerk", "m@il pw");
    UseServer(f, server, 30);  // the failure must stop the run within the pause
    duvo::testing::FailInserts(*f.session().connectionData, "ACMMAILLOG", "database is locked");
    TFrmBase query(QStringLiteral("扣款資料查詢"));
    query.show();
    SendNoticesOfList(f.desktop(), &query);
    QCOMPARE(boxes.boxes().size(), std::size_t{2});
    QCOMPARE(boxes.boxes().back().title, BoxTitle(Box::kWarning));
    QVERIFY2(boxes.LastText().startsWith(
                 QStringLiteral("寄送完畢\r\n寄出：1 封，失敗：0 封，略過：4 封\r\n\r\n"
                                "寄送結果無法記錄，已停止寄送：")),
             qPrintable(boxes.LastText()));
    QVERIFY(boxes.LastText().contains(QStringLiteral("database is locked")));
    QCOMPARE(server.messages().size(), std::size_t{1});
    QVERIFY(!BusyPanelShown());
  }

  // The check of a server that takes the connection and never answers ends at the clerk's word.
  void TheServerCheckCanBeCancelled() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    ListWaitingDebits(f);
    // The socket is bound to loopback with port 0, so the kernel picks a free port and getsockname
    // reads it back. The socket listens but never accepts, so the connection is made and no server
    // greeting ever arrives.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    QCOMPARE(::listen(listener, 4), 0);
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    MailSettings s;
    s.server.host = "127.0.0.1";
    s.server.port = ntohs(a.sin_port);
    s.sender_address = "billing@example.com";
    // No user and no password (nullopt), so only the connection itself is under test.
    QVERIFY(!WriteMailSettings(Config(f), s, std::nullopt, f.clock().Now()));
    TFrmBase query(QStringLiteral("扣款資料查詢"));
    query.resize(1000, 700);
    query.show();

    bool clicked = false;
    QTimer clicker;
    clicker.setInterval(50);
    connect(&clicker, &QTimer::timeout, [&] {
      auto* cancel = query.findChild<QPushButton*>("BtnStopMail");
      // Waits until the button is shown and enabled, and expects it to carry the cancel-connection
      // label rather than the stop label.
      if (!cancel || !cancel->isVisible() || !cancel->isEnabled()) return;
      QCOMPARE(cancel->text(), QStringLiteral("取消連線"));
      QTest::mouseClick(cancel, Qt::LeftButton);
      clicked = true;
    });
    clicker.start();
    SendNoticesOfList(f.desktop(), &query);
    clicker.stop();
    ::close(listener);
    QVERIFY(clicked);
    QVERIFY(boxes.boxes().empty());  // cancelled: nothing to ask or tell
    QCOMPARE(duvo::testing::CountRows(*f.session().connectionData, "ACMMAILLOG"), 0LL);
    QVERIFY(!BusyPanelShown());
  }

  // With a CA file that does not match the server, the connection fails. The only box is that
  // failure, so no start question was asked and no message reached the server.
  void AServerWithTheWrongCertificateGetsNothing() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    ListWaitingDebits(f);
    MailServer server(MailServer::Mode::kStartTls, "clerk", "m@il pw");
    UseServer(f, server, 0);
    // Reads the saved settings back and changes only the CA file; the password is written again
    // with them.
    MailSettings s = ReadMailSettings(Config(f));
    s.server.ca_file = MailServer::OtherCaFile();
    QVERIFY(!WriteMailSettings(Config(f), s, std::string("m@il pw"), f.clock().Now()));
    TFrmBase query(QStringLiteral("扣款資料查詢"));
    query.show();
    SendNoticesOfList(f.desktop(), &query);
    QCOMPARE(boxes.boxes().size(), std::size_t{1});
    QVERIFY(boxes.LastText().startsWith(QStringLiteral("無法連線到郵件伺服器：")));
    QVERIFY(server.messages().empty());
  }

  void SettingsWindowSavesChecksAndTests() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    MailServer server(MailServer::Mode::kImplicitTls, "clerk", "m@il pw");
    {
      TFrmMailSetting w(f.desktop());
      w.show();
      QVERIFY(QTest::qWaitForWindowActive(&w));
      // On a fresh company the window comes up with the bank field filled in and a pause of 1.
      QCOMPARE(w.bankEdit()->text(), QStringLiteral("澄川銀行"));
      QCOMPARE(w.pauseEdit()->text(), QStringLiteral("1"));
      w.hostEdit()->setText("127.0.0.1");
      w.portEdit()->setText(QString::number(server.port()));
      // Index 1 of the security box is what gets saved as kImplicitTls (checked at 304).
      w.securityBox()->setCurrentIndex(1);
      w.userEdit()->setText("clerk");
      w.passwordEdit()->setText("m@il pw");
      w.caFileEdit()->setText(QString::fromStdString(MailServer::CaFile()));
      w.senderEdit()->setText("billing");
      // F2 saves. A sender without a domain is refused, and the focus goes to the sender field.
      QTest::keyClick(&w, Qt::Key_F2);
      QCOMPARE(boxes.LastText(), QStringLiteral("寄件者地址不合法。"));
      QVERIFY(w.senderEdit()->hasFocus());
      w.senderEdit()->setText("billing@example.com");
      QTest::keyClick(&w, Qt::Key_F2);
      // After a good save the password field is emptied and the password is kept only in storage.
      QVERIFY(w.passwordEdit()->text().isEmpty());
      // F3 tests the connection with the stored password, since the field is empty.
      QTest::keyClick(&w, Qt::Key_F3);
      QCOMPARE(boxes.LastText(), QStringLiteral("郵件伺服器回應正常：250 2.0.0 Ok"));
    }
    const MailSettings saved = ReadMailSettings(Config(f));
    QCOMPARE(saved.server.security, MailSecurity::kImplicitTls);
    QCOMPARE(saved.server.password, std::string("m@il pw"));
    QCOMPARE(saved.sender_address, std::string("billing@example.com"));

    // Opened again, the password is not shown back, and saving leaves it as it was.
    TFrmMailSetting again(f.desktop());
    again.show();
    QVERIFY(again.passwordEdit()->text().isEmpty());
    QCOMPARE(again.passwordEdit()->placeholderText(), QStringLiteral("已設定（空白表示不變更）"));
    again.pauseEdit()->setText("2");
    // Saving with the password field empty keeps the stored password and changes only the pause,
    // to 2.
    QTest::keyClick(&again, Qt::Key_F2);
    QCOMPARE(ReadMailSettings(Config(f)).server.password, std::string("m@il pw"));
    QCOMPARE(ReadMailSettings(Config(f)).pause_seconds, 2);
    // Another server, with the same login: neither the test nor the save hands it the stored
    // password.
    MailServer other(MailServer::Mode::kImplicitTls, "clerk", "m@il pw");
    QVERIFY(QTest::qWaitForWindowActive(&again));
    // Once the port differs from the stored one, the stored password is not used: the test is
    // refused with the missing-password text, the focus goes to the password field and the other
    // server gets no connection.
    again.portEdit()->setText(QString::number(other.port()));
    QTest::keyClick(&again, Qt::Key_F3);
    QCOMPARE(boxes.LastText(), QStringLiteral("未設定登入密碼。"));
    QVERIFY(again.passwordEdit()->hasFocus());
    QCOMPARE(other.connections(), 0);
    // The save is refused the same way, so the stored port and password stay as they were.
    QTest::keyClick(&again, Qt::Key_F2);
    QCOMPARE(boxes.LastText(), QStringLiteral("未設定登入密碼。"));
    QCOMPARE(ReadMailSettings(Config(f)).server.port, server.port());
    QCOMPARE(ReadMailSettings(Config(f)).server.password, std::string("m@il pw"));
    // Without a login the save goes through and the old password is gone with it.
    again.userEdit()->clear();
    QTest::keyClick(&again, Qt::Key_F2);
    QCOMPARE(ReadMailSettings(Config(f)).server.port, other.port());
    QVERIFY(!MailPasswordStored(Config(f)));
    QCOMPARE(again.passwordEdit()->placeholderText(), QStringLiteral("未設定"));
  }
};

}  // namespace duvo::ui

// QTEST_MAIN creates the application object the widgets need and runs every private slot in turn.
QTEST_MAIN(duvo::ui::NoticeSendTest)
#include "notice_send_test.moc"
