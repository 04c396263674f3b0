/*
 * Exercises the bank-answer window against a logged-in demo company, starting from a real request
 * batch each time. Each case sends the demo members for transfer date 1151214, builds the bank's
 * answer from the request file with test helpers, and then imports it through the window, by key
 * or by calling Import(). The cases check the counters, the red failure rows, the flags left in
 * CTGRPDETAIL and ACSF, the reports and text export, the cover that follows the path, a stop on a
 * busy database with a later rerun, and refused files.
 */
#include "authorization/ui/auth_result_window.h"

#include <QtTest>

#include "authorization/auth_file.h"
#include "authorization/auth_send.h"
#include "core/db/sqlite_connection.h"
#include "core/ui/print_panel.h"
#include "shared/big5_codec.h"
#include "shared/strings.h"
#include "support/auth_answers.h"
#include "support/db_rows.h"
#include "support/temp_dir.h"
#include "support/ui_fixture.h"

namespace duvo::ui {

using authorization::AuthResultRows;
using duvo::testing::BoxRecorder;
using duvo::testing::DesktopFixture;

class AuthResultWindowTest : public QObject {
  Q_OBJECT

  // The demo's unverified members sent to the bank for 1151214: the request file as written.
  static std::string SendDemoMembers(DesktopFixture& f, std::size_t* records) {
    // Writes the batch with the send code itself, so the answer built from it matches what the
    // database expects. A failed send throws, which ends the case instead of letting it run
    // against a missing FSCDF.TXT.
    db::Connection& data = *f.session().connectionData;
    const authorization::AuthBatchResult sent = authorization::WriteNewAuthBatch(
        data, {"1A000001", "0012"}, "1151214", authorization::SelectMembers(data, {}),
        f.home() / "FSCDF.TXT", f.clock());
    if (!sent.ok) throw std::runtime_error(sent.message);
    *records = sent.records;
    return duvo::testing::ReadFile(f.home() / "FSCDF.TXT");
  }
  // A record counts as answered once its ACSFSTAT is non-empty; COALESCE makes a NULL status count
  // as unanswered.
  static long long Answered(DesktopFixture& f) {
    return duvo::testing::CountRows(*f.session().connectionData, "ACSF",
                                    "COALESCE(ACSFSTAT, '') <> ''");
  }
  static QString Path(DesktopFixture& f, const char* name) {
    return QString::fromStdString((f.home() / name).string());
  }
  // A row is a failure when column 1 is painted exactly Qt::red; any other foreground, or none,
  // counts as not red.
  static bool Red(TFrmS01EAPROBR& window, int row) {
    return window.model()->data(window.model()->index(row, 1), Qt::ForegroundRole) ==
           QVariant(QColor(Qt::red));
  }

 private slots:
  void ImportListsEveryRecordWithFailuresInRed() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    std::size_t records = 0;
    const std::string request = SendDemoMembers(f, &records);
    QCOMPARE(records, std::size_t{6});
    // The second record refused, the fourth answered under another batch id.
    std::vector<std::string> lines =
        duvo::testing::AuthFileLines(duvo::testing::AnswerAuthFile(request, {"00", "51", "13"}));
    duvo::testing::SetAuthField(lines[4], authorization::AuthDetailLayout(), "batch", "11512149");
    duvo::testing::WriteFile(f.home() / "ANSWER.TXT", duvo::testing::JoinAuthLines(lines));

    TFrmS01EAPROBR window(f.desktop());
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Nothing is imported yet, so F9 has nothing to print.
    QVERIFY(!window.ButtonForKey(Qt::Key_F9)->isEnabled());
    window.pathEdit()->setText(Path(f, "ANSWER.TXT"));
    QTest::keyClick(&window, Qt::Key_F2);
    QCOMPARE(boxes.LastText(), QStringLiteral("回饋處理完畢"));
    // Of the six records, the one refused with code 51 and the one with the wrong batch are the
    // two failures; the other four succeed.
    QCOMPARE(window.Counters(), QStringLiteral("資料筆數：6 成功筆數：4 錯誤筆數：2"));
    QCOMPARE(window.model()->rowCount(), 6);
    // Failures first, in red; then the successes.
    QVERIFY(Red(window, 0));
    QVERIFY(Red(window, 1));
    for (int row = 2; row < 6; ++row) {
      QVERIFY(!Red(window, row));
      QCOMPARE(window.model()->Value(row, "WKMEMO"), QString());
    }
    QString refused_customer;
    QStringList errors;
    // The two failures differ only in WKMEMO: the refused record has an empty memo, and the batch
    // mismatch carries its error text. This loop tells them apart without depending on their
    // order.
    for (int row = 0; row < 2; ++row) {
      if (window.model()->Value(row, "WKMEMO").isEmpty()) {
        refused_customer = window.model()->Value(row, "WKCTID");
      }
      errors << window.model()->Value(row, "WKMEMO");
    }
    QVERIFY(errors.contains(QStringLiteral("檔案批號錯誤")));
    QVERIFY(!refused_customer.isEmpty());
    const std::string accepted = window.model()->Value(2, "WKCTID").toStdString();
    db::Connection& data = *f.session().connectionData;
    // The refused member keeps the bank's code 51 and stays unverified and not copied.
    QCOMPARE(duvo::testing::CountRows(data, "CTGRPDETAIL",
                                      "CTID = ? AND RECODE = '51' AND VerifyFg = 0 AND "
                                      "CopyEDFg = 0",
                                      {refused_customer.toStdString()}),
             std::int64_t{1});
    // An accepted member is marked verified, keeps the bank's code, and records the batch number
    // it was sent under.
    QCOMPARE(duvo::testing::CountRows(data, "CTGRPDETAIL",
                                      "CTID = ? AND VerifyFg = 1 AND CopyEDFg = 0 AND "
                                      "RECODE IN ('00', '13') AND REPNO = '11512140'",
                                      {accepted}),
             std::int64_t{1});
    // All six ACSF rows get a status, including the record with the wrong batch.
    QCOMPARE(Answered(f), 6LL);

    // The same file cannot be imported twice by accident; F9 has successes to print.
    QVERIFY(!window.ButtonForKey(Qt::Key_F2)->isEnabled());
    QVERIFY(window.ButtonForKey(Qt::Key_F9)->isEnabled());
    // The report choice starts on the successes, so the report holds the four accepted records.
    // Its first header line names the batch read from the file.
    QCOMPARE(window.Report().rows.size(), std::size_t{4});
    QCOMPARE(window.Report().header_lines.front(), std::string("檔案批號：11512140"));
    window.choice(AuthResultRows::kFailures)->setChecked(true);
    QCOMPARE(window.Report().rows.size(), std::size_t{2});

    // F9, the text file of every record.
    window.choice(AuthResultRows::kAll)->setChecked(true);
    const QString text_path = Path(f, "ALL.TXT");
    bool panel_seen = false;
    duvo::testing::WhenModalShown([&](QWidget* w) {
      auto* panel = qobject_cast<TPrintPanel*>(w);
      QVERIFY(panel);
      panel_seen = true;
      // The print panel opens set to the printer; the callback switches it to a text file at a
      // path the test can read back.
      QVERIFY(panel->choice(OutputKind::kPrinter)->isChecked());
      panel->choice(OutputKind::kText)->setChecked(true);
      panel->setPath(text_path);
      QTest::keyClick(panel, Qt::Key_F2);
    });
    QTest::keyClick(&window, Qt::Key_F9);
    QVERIFY(panel_seen);
    QCOMPARE(boxes.LastText(), QStringLiteral("匯出文字檔成功!!"));
    const std::vector<std::string> text =
        SplitLines(FromBig5(duvo::testing::ReadFile(text_path.toStdString())).value_or(""));
    QCOMPARE(text.size(), std::size_t{5 + 6 + 2});  // head, records, foot
    QCOMPARE(QString::fromStdString(text.front()), QStringLiteral("  授權檔回饋明細表"));
    // The foot line totals all six records.
    QCOMPARE(QString::fromStdString(text.back()), QStringLiteral("總筆數: 6 核印費總計: 72"));
  }

  void AnotherPathCoversTheListUntilItComesBack() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    std::size_t records = 0;
    duvo::testing::WriteFile(f.home() / "ANSWER.TXT",
                             duvo::testing::AnswerAuthFile(SendDemoMembers(f, &records), {}));
    TFrmS01EAPROBR window(f.desktop());
    window.show();
    window.pathEdit()->setText(Path(f, "ANSWER.TXT"));
    QVERIFY(window.Import());
    // Right after an import of the shown path, the list is uncovered.
    QVERIFY(window.ListShown());
    window.pathEdit()->setText(Path(f, "OTHER.TXT"));
    // Any other path covers the list and turns F2 back on for a new import. F9 goes off because
    // the report would no longer match the path.
    QVERIFY(!window.ListShown());
    QVERIFY(window.ButtonForKey(Qt::Key_F2)->isEnabled());
    QVERIFY(!window.ButtonForKey(Qt::Key_F9)->isEnabled());
    // Returning to the imported path shows the same list again without a new import.
    window.pathEdit()->setText(Path(f, "ANSWER.TXT"));
    QVERIFY(window.ListShown());
    QVERIFY(!window.ButtonForKey(Qt::Key_F2)->isEnabled());
    QVERIFY(window.ButtonForKey(Qt::Key_F9)->isEnabled());
    // Nothing failed: the failure report has nothing to print.
    window.choice(AuthResultRows::kFailures)->setChecked(true);
    // With no failures, the failure report would be empty, so F9 turns off.
    QVERIFY(!window.ButtonForKey(Qt::Key_F9)->isEnabled());
  }

  void BusyDatabaseStopsTheImportAndLetsItRunAgain() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    std::size_t records = 0;
    duvo::testing::WriteFile(f.home() / "ANSWER.TXT",
                             duvo::testing::AnswerAuthFile(SendDemoMembers(f, &records), {}));
    db::Connection& data = *f.session().connectionData;
    // Another PC holds the database; the window's connection gives up after 50 ms, not 15 s.
    data.Scalar("PRAGMA busy_timeout = 50");
    // A second connection opens the same database and starts an immediate transaction, which takes
    // the write lock the window's import needs.
    std::unique_ptr<db::Connection> other = db::OpenSqlite(data.Describe(), db::SqliteOptions{""});
    other->Begin(db::TxMode::kImmediate);

    TFrmS01EAPROBR window(f.desktop());
    window.show();
    window.pathEdit()->setText(Path(f, "ANSWER.TXT"));
    QVERIFY(!window.Import());
    QVERIFY2(boxes.LastText().startsWith(
                 QStringLiteral("資料庫使用中，請稍後再試。\n已處理0筆，自第2行")),
             qPrintable(boxes.LastText()));
    // Nothing from the stopped import stays in the database.
    QCOMPARE(Answered(f), 0LL);
    // The same file may be imported again once the database is free.
    QVERIFY(window.ButtonForKey(Qt::Key_F2)->isEnabled());
    // Releasing the lock lets the same file run to the end.
    other->Rollback();
    QTest::keyClick(&window, Qt::Key_F2);
    QCOMPARE(boxes.LastText(), QStringLiteral("回饋處理完畢"));
    QCOMPARE(Answered(f), static_cast<long long>(records));
    QVERIFY(!window.ButtonForKey(Qt::Key_F2)->isEnabled());
  }

  void RefusedFileShowsItsMessageAndChangesNothing() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    std::size_t records = 0;
    std::vector<std::string> lines = duvo::testing::AuthFileLines(
        duvo::testing::AnswerAuthFile(SendDemoMembers(f, &records), {}));
    // The trailer claims 7 records while the file holds 6, so the whole file must be refused.
    duvo::testing::SetAuthField(lines.back(), authorization::AuthTrailerLayout(), "count",
                                "000000007");
    duvo::testing::WriteFile(f.home() / "WRONG.TXT", duvo::testing::JoinAuthLines(lines));

    TFrmS01EAPROBR window(f.desktop());
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // An empty path is refused before any file is read, and so is a path with no file behind it.
    QTest::keyClick(&window, Qt::Key_F2);
    QCOMPARE(boxes.LastText(), QStringLiteral("路徑不可以空白，請輸入檔案位置。"));
    window.pathEdit()->setText(Path(f, "NONE.TXT"));
    QTest::keyClick(&window, Qt::Key_F2);
    QCOMPARE(boxes.LastText(), QStringLiteral("檔案不存在，請重新選擇檔案。"));
    window.pathEdit()->setText(Path(f, "WRONG.TXT"));
    QTest::keyClick(&window, Qt::Key_F2);
    QVERIFY2(boxes.LastText().startsWith(QStringLiteral("回饋檔案格式錯誤\n")),
             qPrintable(boxes.LastText()));
    QVERIFY2(boxes.LastText().contains(QStringLiteral("尾筆資料之總筆數")),
             qPrintable(boxes.LastText()));
    QCOMPARE(boxes.boxes().back().title, QStringLiteral("提示視窗"));
    // After the format error, focus is back in the path field so the clerk can correct it.
    QVERIFY(window.pathEdit()->hasFocus());
    QCOMPARE(Answered(f), 0LL);
    // A refused file leaves the list empty and the database untouched. F2 stays on for another
    // try, and F9 stays off.
    QCOMPARE(window.model()->rowCount(), 0);
    QVERIFY(window.ButtonForKey(Qt::Key_F2)->isEnabled());
    QVERIFY(!window.ButtonForKey(Qt::Key_F9)->isEnabled());
  }
};

}  // namespace duvo::ui

QTEST_MAIN(duvo::ui::AuthResultWindowTest)
#include "auth_result_window_test.moc"
