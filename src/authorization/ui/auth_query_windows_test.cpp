/*
 * Drives the two query windows and the member log through key clicks and direct calls, on the demo
 * company after one batch has been made and answered. Each test builds its own fixture,
 * message-box recorder and temporary folder, so no state passes between tests. The member tests
 * check that the list stays covered, with F3 and F9 disabled, until F2 finds rows, and that any
 * change of a condition covers it again. They also check that the print panel writes the chosen
 * file. The request test checks that F2 needs a valid copy date and a batch taken from that day's
 * list, or no date at all.
 */
#include "authorization/ui/auth_query_windows.h"

#include <QAbstractItemModelTester>
#include <QtTest>

#include "authorization/auth_result.h"
#include "core/ui/print_panel.h"
#include "support/auth_answers.h"
#include "support/temp_dir.h"
#include "support/ui_fixture.h"

namespace duvo::ui {

using duvo::testing::BoxRecorder;
using duvo::testing::DesktopFixture;
using duvo::testing::WhenModalShown;

// The demo company after a batch of its six unverified members was made on 1151211 (batch
// 11512140) and answered: A010000006 "00", A010000007 "51", A010000008 "13", B010000001 "99";
// A010000010 and B010000002 unanswered.
class AuthQueryWindowsTest : public QObject {
  Q_OBJECT

  static void SendAndAnswer(DesktopFixture& f, const duvo::testing::TempDir& dir) {
    // Four members get answers; the other two of the batch stay unanswered, so every status choice
    // has something to find.
    duvo::testing::SendAndAnswer(
        *f.session().connectionPublic, *f.session().connectionData, dir.path(), f.clock(),
        {{"A010000006", "00"}, {"A010000007", "51"}, {"A010000008", "13"}, {"B010000001", "99"}});
  }
  // Trims each value so comparisons are made against the bare text, whatever padding the work
  // table keeps.
  static QStringList Column(WorkTableModel* model, const QString& field) {
    QStringList values;
    for (int r = 0; r < model->TotalRows(); ++r) values << model->Value(r, field).trimmed();
    return values;
  }

 private slots:
  void MemberQueryCoversUntilListedAndShowsTheHistory() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    duvo::testing::TempDir dir;
    SendAndAnswer(f, dir);

    TFrmS01FAPROQ window(f.desktop());
    // Attached before anything is shown, so every reset the queries make is checked against the
    // model rules and any breach fails the test.
    QAbstractItemModelTester tester(window.model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    window.show();
    const AuthConditionFields& c = window.conditions();
    QVERIFY(window.covered());
    QVERIFY(!window.ButtonForKey(Qt::Key_F3)->isEnabled());
    QVERIFY(!window.ButtonForKey(Qt::Key_F9)->isEnabled());

    // Letters and digits only.
    c.group->setFocus();
    // The dash is dropped as it is typed, so "G0-1" becomes "G01".
    QTest::keyClicks(c.group, "G0-1");
    QCOMPARE(c.group->text(), QStringLiteral("G01"));
    QTest::keyClick(&window, Qt::Key_F2);
    QVERIFY(!window.covered());
    // G01 under the default status gives 8 members, 7 of them marked 已核印. Row 6 keeps its date as
    // the digits 1151215, but column 2 displays it as 115/12/15.
    QCOMPARE(window.model()->TotalRows(), 8);
    QCOMPARE(Column(window.model(), "WKREMARK").count(QStringLiteral("已核印")), 7);
    QCOMPARE(window.model()->Value(6, "WKSDATE"), QStringLiteral("1151215"));
    QCOMPARE(window.model()->data(window.model()->index(6, 2), Qt::DisplayRole).toString(),
             QStringLiteral("115/12/15"));
    QVERIFY(window.ButtonForKey(Qt::Key_F3)->isEnabled());
    QVERIFY(window.ButtonForKey(Qt::Key_F9)->isEnabled());

    // Any change of a condition covers the list again until F2.
    c.status[3]->setChecked(true);
    // Checking a status button by itself covers the list and disables F3 and F9 again.
    QVERIFY(window.covered());
    QVERIFY(!window.ButtonForKey(Qt::Key_F3)->isEnabled());
    QVERIFY(!window.ButtonForKey(Qt::Key_F9)->isEnabled());
    // The recorder stays empty, which shows that a disabled F9 opens neither the panel nor a box.
    QTest::keyClick(&window, Qt::Key_F9);  // disabled: nothing happens
    QVERIFY(boxes.boxes().empty());
    c.group->clear();
    // Clearing the group under the 已核印失敗 status leaves only the members answered "51" and "99".
    QTest::keyClick(&window, Qt::Key_F2);
    QCOMPARE(Column(window.model(), "WKCTID"),
             (QStringList{QStringLiteral("A010000007"), QStringLiteral("B010000001")}));

    // F3: the log of the current row's member.
    window.grid()->selectRow(0);
    bool shown = false;
    // The handler runs once the log window opens modally. It checks the four fields and the single
    // log entry, then closes the window with Esc so the F3 click can return.
    WhenModalShown([&shown](QWidget* w) {
      auto* log = qobject_cast<TFrmS01FAPROQLog*>(w);
      QVERIFY(log);
      shown = true;
      QCOMPARE(log->Field(QStringLiteral("用戶編號")), QStringLiteral("A010000007"));
      QCOMPARE(log->Field(QStringLiteral("客戶名稱")), QStringLiteral("吳宗翰"));
      QCOMPARE(log->Field(QStringLiteral("群組代碼")), QStringLiteral("G01"));
      QCOMPARE(log->Field(QStringLiteral("繳費類別")), QStringLiteral("10001"));
      QCOMPARE(log->grid()->rowCount(), 1);
      QCOMPARE(log->grid()->item(0, 0)->text(), QString::fromUtf8(authorization::kResultOperation));
      QCOMPARE(log->grid()->item(0, 1)->text(), QString::fromUtf8(authorization::kStateUnchanged));
      QCOMPARE(log->grid()->item(0, 2)->text(), QStringLiteral("ADMIN"));
      QTest::keyClick(log, Qt::Key_Escape);
    });
    QTest::keyClick(&window, Qt::Key_F3);
    // Without this flag, a log window that never opened would pass the test unnoticed.
    QVERIFY(shown);
    QVERIFY(boxes.boxes().empty());

    // A member verified by hand has no log: a notice, and no window.
    c.status[0]->setChecked(true);
    // A010000001 has no batch number, so F3 shows the notice instead of a log window.
    c.customer_from->setText(QStringLiteral("A010000001"));
    c.customer_to->setText(QStringLiteral("A010000001"));
    QTest::keyClick(&window, Qt::Key_F2);
    QCOMPARE(window.model()->TotalRows(), 1);
    QCOMPARE(window.model()->Value(0, "WKPATCHNO"), QString());
    QTest::keyClick(&window, Qt::Key_F3);
    QCOMPARE(boxes.LastText(), QStringLiteral("此筆授權資料尚無異動操作歷程"));
    QCOMPARE(boxes.boxes().back().title, QStringLiteral("提示視窗"));

    // Nothing found: covered, with the notice.
    c.group->setText(QStringLiteral("G09"));
    // When nothing is found the list is covered again and F9 is disabled, even though the previous
    // F2 had found rows.
    QTest::keyClick(&window, Qt::Key_F2);
    QCOMPARE(boxes.LastText(), QStringLiteral("無符合資料。"));
    QVERIFY(window.covered());
    QVERIFY(!window.ButtonForKey(Qt::Key_F9)->isEnabled());
  }

  void MemberListGoesToTheChosenOutput() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    duvo::testing::TempDir dir;
    SendAndAnswer(f, dir);
    TFrmS01FAPROQ window(f.desktop());
    window.show();
    window.conditions().group->setText(QStringLiteral("G02"));
    // Query() is called directly here; it returns true because G02 has 7 members.
    QVERIFY(window.Query());
    QCOMPARE(window.model()->TotalRows(), 7);

    struct Case {
      OutputKind kind;
      QString file;
      QString message;
    };
    const Case cases[] = {
        {OutputKind::kText, QStringLiteral("members.TXT"), QStringLiteral("匯出文字檔成功!!")},
        {OutputKind::kExcelFile, QStringLiteral("members.xlsx"),
         QStringLiteral("匯出至Excel成功!")},
    };
    // Each case goes through the same panel with a different kind and file name, and expects that
    // kind's own success message.
    for (const Case& c : cases) {
      const QString path = QString::fromStdString((dir / c.file.toStdString()).string());
      bool panel_shown = false;
      WhenModalShown([&](QWidget* w) {
        auto* panel = qobject_cast<TPrintPanel*>(w);
        QVERIFY(panel);
        panel_shown = true;
        // Every opening starts without a path.
        panel->setKind(c.kind);
        // The previous case left a path in the panel, so this shows the panel does not carry it
        // over.
        QCOMPARE(panel->path(), QString());
        panel->setPath(path);
        QTest::keyClick(panel, Qt::Key_F2);
      });
      QTest::keyClick(&window, Qt::Key_F9);
      QVERIFY(panel_shown);
      QCOMPARE(boxes.LastText(), c.message);
      QVERIFY(QFileInfo::exists(path));
    }
    const std::string text = duvo::testing::ReadFile(dir / "members.TXT");
    QVERIFY(text.find("\r\n") != std::string::npos);
    // Lines end in CRLF. There are 15 newlines: the 7 member rows plus 8 other lines.
    QCOMPARE(std::count(text.begin(), text.end(), '\n'), 7 + 8L);

    // A path the panel refuses keeps it open; Esc closes it without output.
    bool stayed_open = false;
    // With no path, F2 is refused and the panel stays visible; Esc then closes it. The refusal is
    // therefore the only box, and F9 stays enabled.
    WhenModalShown([&](QWidget* w) {
      auto* panel = qobject_cast<TPrintPanel*>(w);
      if (panel) {
        panel->setKind(OutputKind::kText);
        QTest::keyClick(panel, Qt::Key_F2);
        stayed_open = panel->isVisible();
      }
      QTest::keyClick(w, Qt::Key_Escape);
    });
    boxes.Clear();
    QTest::keyClick(&window, Qt::Key_F9);
    QVERIFY(stayed_open);
    QCOMPARE(boxes.LastText(), QStringLiteral("路徑欄位不得空白!!"));
    QCOMPARE(boxes.boxes().size(), std::size_t{1});
    QVERIFY(window.ButtonForKey(Qt::Key_F9)->isEnabled());

    // Report() rebuilds the document from the current list, so its 7 rows match the G02 query.
    const report::ReportDocument doc = window.Report();
    QCOMPARE(doc.rows.size(), std::size_t{7});
    QCOMPARE(QString::fromStdString(doc.summary.at(0).value), QStringLiteral("7"));
  }

  // The request window refuses F2 until the copy date is valid and a batch has been picked from
  // that day's list.
  void RequestQueryNeedsABatchOfTheCopyDate() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    duvo::testing::TempDir dir;
    SendAndAnswer(f, dir);
    TFrmS01FAPROQB window(f.desktop());
    QAbstractItemModelTester tester(window.model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    window.show();
    QVERIFY(window.covered());
    QVERIFY(!window.ButtonForKey(Qt::Key_F9)->isEnabled());

    // Without a copy date the batch list does not open.
    window.PickBatch();
    // No modal handler is registered, so the batch field staying empty is the only effect
    // expected.
    QVERIFY(window.batch()->text().isEmpty());

    // Read the same way as 1151215 → 115/12/15 above, this is month 13, day 32. Leaving the date
    // warns and builds no batches, and F2 repeats the refusal.
    window.copyDate()->setDigits(QStringLiteral("1151332"));
    window.CopyDateLeft();
    QCOMPARE(boxes.LastText(), QStringLiteral("拷貝日期不合法"));
    QCOMPARE(boxes.boxes().back().title, QStringLiteral("警告視窗"));
    QVERIFY(window.batches().empty());
    QTest::keyClick(&window, Qt::Key_F2);
    QCOMPARE(boxes.LastText(), QStringLiteral("拷貝日期不合法"));
    QVERIFY(window.covered());

    // A valid date finds the one batch 11512140. F2 still refuses with a notice, because the batch
    // field is filled only by the list.
    window.copyDate()->setDigits(QStringLiteral("1151211"));
    window.CopyDateLeft();
    QCOMPARE(window.batches(), std::vector<std::string>{"11512140"});
    QTest::keyClick(&window, Qt::Key_F2);
    QCOMPARE(boxes.LastText(), QStringLiteral("請選擇拷貝序號"));
    QCOMPARE(boxes.boxes().back().title, QStringLiteral("提示視窗"));
    QVERIFY(window.covered());

    // The batch comes only from the list of the day's batches.
    WhenModalShown([](QWidget* w) { QTest::keyClick(w, Qt::Key_F2); });
    // The handler presses F2 in the batch list, which accepts it and fills the batch field.
    window.PickBatch();
    QCOMPARE(window.batch()->text(), QStringLiteral("11512140"));
    // 已核印成功 within the batch gives 2 requests, and the count label shows the same number.
    window.conditions().status[2]->setChecked(true);
    QTest::keyClick(&window, Qt::Key_F2);
    QVERIFY(!window.covered());
    QCOMPARE(window.countText(), QStringLiteral("資料筆數：2"));
    QCOMPARE(Column(window.model(), "WKREMARK"),
             (QStringList{QStringLiteral("已核印"), QStringLiteral("已核印")}));
    QVERIFY(window.ButtonForKey(Qt::Key_F9)->isEnabled());

    // Leaving the copy date again empties the batch; without a date every batch is listed.
    window.copyDate()->setDigits(QString());
    // An empty date still empties the batch and covers the list. Under 全部 every batch's requests
    // come back: all 6, each from the 整批 source.
    window.CopyDateLeft();
    QCOMPARE(window.batch()->text(), QString());
    QVERIFY(window.covered());
    window.conditions().status[0]->setChecked(true);
    QTest::keyClick(&window, Qt::Key_F2);
    QCOMPARE(window.model()->TotalRows(), 6);
    QCOMPARE(window.countText(), QStringLiteral("資料筆數：6"));
    const QStringList sources = Column(window.model(), "WKSOURCE");
    QCOMPARE(sources.count(QStringLiteral("整批")), 6);
    const report::ReportDocument doc = window.Report();
    QCOMPARE(doc.rows.size(), std::size_t{6});
    QCOMPARE(QString::fromStdString(doc.title), QStringLiteral("授權明細查詢作業"));
  }
};

}  // namespace duvo::ui

QTEST_MAIN(duvo::ui::AuthQueryWindowsTest)
#include "auth_query_windows_test.moc"
