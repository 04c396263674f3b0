#include "authorization/ui/auth_send_window.h"

#include <QAbstractItemModelTester>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QScreen>
#include <QTimer>
#include <QtTest>

#include "authorization/auth_file.h"
#include "authorization/groups.h"
#include "core/db/connection.h"
#include "shared/strings.h"
#include "support/db_rows.h"
#include "support/locked_file.h"
#include "support/temp_dir.h"
#include "support/ui_fixture.h"

namespace duvo::ui {

using duvo::testing::BoxRecorder;
using duvo::testing::DesktopFixture;
using duvo::testing::WhenModalShown;

// The demo company: today is Friday 2026-12-11 (ROC 1151211). Unverified members are payers
// A010000006-A010000008 in G01 and A010000010, B010000001, B010000002 in G02.
class AuthSendWindowTest : public QObject {
  Q_OBJECT

  static std::int64_t Rows(DesktopFixture& f, const std::string& table,
                           const std::string& condition = {}, const db::Params& p = {}) {
    return duvo::testing::CountRows(*f.session().connectionData, table, condition, p);
  }
  static QPushButton* Button(TFrmBase& w, int key) { return w.ButtonForKey(key); }
  // The delivery sheet shown before a file is written is closed as soon as it opens.
  static void CloseTheSheet(bool* shown) {
    WhenModalShown([shown](QWidget* w) {
      *shown = qobject_cast<QPrintPreviewDialog*>(w) != nullptr;
      w->close();
    });
  }
  static int RowOf(TFrmS01CAPROBK& w, const QString& customer, const QString& field = "WKCTID") {
    for (int r = 0; r < w.model()->TotalRows(); ++r) {
      if (w.model()->Value(r, field).trimmed() == customer) return r;
    }
    return -1;
  }

 private slots:
  void WindowNeedsTheHomeBranch() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    duvo::testing::SetColumn(*f.session().connectionPublic, "Company", "CORMBRNO", "",
                             "COID = '01'");
    OpenTFrmS01CAPROBK(f.desktop(), nullptr);  // says so and opens nothing
    QCOMPARE(boxes.LastText(),
             QStringLiteral("公司設定往來分行代碼未設定，請至公司資料維護設定。"));
    QCOMPARE(boxes.boxes().back().title, QStringLiteral("提示視窗"));
  }

  void SelectsWritesAndMakesTheBatchAgain() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    db::Connection& data = *f.session().connectionData;
    // One member without a tax or ID number, one in a group without a key (incomplete).
    duvo::testing::SetColumn(data, "CTBASE", "CTIDNO", "", "CTID = 'A010000007'");
    QVERIFY(authorization::SaveGroup(data, true, "G03", "未設鍵值").ok);
    QVERIFY(authorization::JoinGroup(data, "G03", "A010000001", f.clock().TodayAD(), false));

    TFrmS01CAPROBK window(f.desktop(), {"1A000001", "0012"});
    const QAbstractItemModelTester tester(window.model(),
                                          QAbstractItemModelTester::FailureReportingMode::QtTest);
    window.show();
    // The next business day after a Friday.
    QCOMPARE(window.transferDate()->digits(), QStringLiteral("1151214"));
    window.TransferDatePicked("1151211");
    QCOMPARE(boxes.LastText(), QStringLiteral("預計提出日必須是明日之後"));
    QCOMPARE(boxes.boxes().back().title, QStringLiteral("警告視窗"));
    QCOMPARE(window.transferDate()->digits(), QStringLiteral("1151214"));
    window.TransferDatePicked("1151219");  // a Saturday: taken, in red
    QVERIFY(window.transferDate()->edit()->styleSheet().contains("red"));
    window.TransferDatePicked("1151214");
    QVERIFY(!window.transferDate()->edit()->styleSheet().contains("red"));
    for (int key : {Qt::Key_F5, Qt::Key_F6, Qt::Key_F7, Qt::Key_F9})
      QVERIFY(!Button(window, key)->isEnabled());

    QTest::keyClick(&window, Qt::Key_F2);
    QVERIFY(!window.Covered());
    QCOMPARE(window.model()->TotalRows(), 7);
    QCOMPARE(window.Counters(), QStringLiteral("資料筆數：7 選取筆數：0"));
    const int incomplete = RowOf(window, "G03", "WKGRPCODE");
    QVERIFY(window.model()->Incomplete(incomplete));
    QCOMPARE(window.model()->data(window.model()->index(incomplete, 1), Qt::BackgroundRole),
             QVariant(QColor(Qt::yellow)));
    QVERIFY(!window.model()->Incomplete(RowOf(window, "A010000006")));

    // A criterion changed covers the list until F2 runs again.
    window.oldCustomers()->setChecked(true);
    QVERIFY(window.Covered());
    QVERIFY(!Button(window, Qt::Key_F6)->isEnabled());
    window.oldCustomers()->setChecked(false);
    QTest::keyClick(&window, Qt::Key_F2);
    QVERIFY(!window.Covered());

    // A row without a tax or ID number cannot be chosen, by hand or by F6.
    window.RowDoubleClicked(RowOf(window, "A010000007"));
    QCOMPARE(boxes.LastText(), QStringLiteral("統編/身分證字號不得空白"));
    QCOMPARE(window.model()->SelectedCount(), 0);
    QTest::keyClick(&window, Qt::Key_F6);
    QCOMPARE(window.Counters(), QStringLiteral("資料筆數：7 選取筆數：6"));
    QCOMPARE(Button(window, Qt::Key_F6)->text(), QStringLiteral("F6：全不選"));
    for (int key : {Qt::Key_F5, Qt::Key_F7, Qt::Key_F9}) QVERIFY(Button(window, key)->isEnabled());

    // F7: the first customer's request ends the authorization; every chosen row gets the remark.
    window.RowDoubleClicked(RowOf(window, "A010000006"));
    WhenModalShown([](QWidget* w) {
      auto* dialog = qobject_cast<TFrmSModifyDateACSF*>(w);
      QVERIFY(dialog);
      QVERIFY(!dialog->remark()->isEnabled());
      dialog->remarkBox()->setChecked(true);
      dialog->remark()->setText(QStringLiteral("續約"));
      QTest::keyClick(dialog, Qt::Key_F2);
    });
    QTest::keyClick(&window, Qt::Key_F7);
    QCOMPARE(CurrentStatusNote(), QStringLiteral("修改完成"));
    QCOMPARE(window.model()->Value(RowOf(window, "A010000008"), "WKREMARK").trimmed(),
             QStringLiteral("續約"));
    QCOMPARE(window.model()->Value(RowOf(window, "A010000006"), "WKREMARK").trimmed(), QString());
    window.RowDoubleClicked(RowOf(window, "A010000006"));

    // The serial limit is checked before anything is written.
    duvo::testing::AddRow(
        data, "ACMPATCHNO",
        {{"PAYDATE", "115"}, {"MEMO", authorization::kSerialCounterMemo}, {"TRNNO", "9999995"}});
    QVERIFY(!window.WriteFile(Q((duvo::testing::TempDir().path() / "x.txt").string())));
    QCOMPARE(boxes.LastText(), QStringLiteral("本年度可用交易序號不足。"));
    duvo::testing::SetColumn(data, "ACMPATCHNO", "TRNNO", "0", "PAYDATE = '115'");

    // The file: five complete rows with a tax or ID number; the other two stay on the list.
    duvo::testing::TempDir out;
    const std::filesystem::path file = out / "FSCDF.TXT";
    bool sheet = false;
    CloseTheSheet(&sheet);
    QVERIFY(window.WriteFile(Q(file.string())));
    QVERIFY(sheet);
    QCOMPARE(CurrentStatusNote(), QStringLiteral("拷貝完成"));
    const std::string bytes = duvo::testing::ReadFile(file);
    QCOMPARE(bytes.size(), std::size_t{7 * 152});
    QCOMPARE(bytes.substr(0, 14), std::string("1099950") + "1151214");
    QCOMPARE(bytes.substr(6 * 152, 16), std::string("3099950000000005"));
    QCOMPARE(Rows(f, "ACSF", "ACSFPATCHNO = '11512140'"), 5);
    QCOMPARE(Rows(f, "ACSF", "ACSFMEMO = ?", {"續約      "}), 4);
    QCOMPARE(Rows(f, "CTGRPDETAIL", "CopyEDFg = 1"), 5);
    QCOMPARE(Rows(f, "CTGRPDETAIL", "CopyEDFg = 1 AND CTID IN ('A010000007', 'A010000001')"), 0);
    QCOMPARE(window.model()->TotalRows(), 2);

    // The same batch made again: chosen by copy date and batch, the same bytes, nothing changed.
    window.remakeMode()->setChecked(true);
    emit window.copyDate()->edit()->editingFinished();
    QCOMPARE(window.batch()->count(), 1);
    QTest::keyClick(&window, Qt::Key_F2);
    QCOMPARE(boxes.LastText(), QStringLiteral("拷貝序號不可空白"));
    QVERIFY(window.Covered());
    window.batch()->setCurrentIndex(0);
    QTest::keyClick(&window, Qt::Key_F2);
    QCOMPARE(window.model()->TotalRows(), 5);
    QCOMPARE(window.model()->SelectedCount(), 5);
    QVERIFY(!Button(window, Qt::Key_F6)->isEnabled());
    QCOMPARE(window.model()->Value(0, "WKTRNO"), QStringLiteral("0000001"));
    const std::filesystem::path again = out / "again.txt";
    CloseTheSheet(&sheet);
    QVERIFY(window.WriteFile(Q(again.string())));
    QCOMPARE(duvo::testing::ReadFile(again), bytes);
    QCOMPARE(Rows(f, "ACSF"), 5);
    QCOMPARE(window.model()->TotalRows(), 0);

    // The delivery sheet: one part per customer bank, each with its cover letter.
    window.newMode()->setChecked(true);
    QTest::keyClick(&window, Qt::Key_F2);
    QTest::keyClick(&window, Qt::Key_F6);
    const report::ReportDocument doc = window.Sheet();
    QCOMPARE(doc.sections.size(), std::size_t{2});  // banks 011 and 099
    for (const report::ReportSection& part : doc.sections) {
      QCOMPARE(part.cover_title, std::string("全國性繳費(稅)業務約定授權書交付表"));
      QVERIFY(!part.rows.empty());
      QVERIFY(part.header_lines[0].find("檔案批號：11512141") != std::string::npos);
    }
    // The serials the rows will receive, after the five of the first batch.
    QCOMPARE(doc.sections[0].rows[0][5], std::string("0000006"));

    // F5 opens the copy panel on the installation's FSCDF.TXT; its F2 writes the next batch.
    QString proposed;
    WhenModalShown([&](QWidget* panel) {
      proposed = panel->findChild<QLineEdit*>("path")->text();
      CloseTheSheet(&sheet);
      QTest::keyClick(panel, Qt::Key_F2);
    });
    sheet = false;
    QTest::keyClick(&window, Qt::Key_F5);
    QVERIFY(sheet);
    QCOMPARE(proposed, Q((f.home() / "FSCDF.TXT").string()));
    QVERIFY(std::filesystem::exists(f.home() / "FSCDF.TXT"));
    QCOMPARE(Rows(f, "ACSF", "ACSFPATCHNO = '11512141'"), 5);
    QCOMPARE(window.model()->TotalRows(), 2);
  }

  // A code taken from its pick list or a date set by the program changes the criteria as typing
  // does: the list is covered and its keys are off until F2 runs again.
  void EveryChangeOfACriterionCoversTheList() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    TFrmS01CAPROBK window(f.desktop(), {"1A000001", "0012"});
    window.show();
    auto listed = [&window] {
      QTest::keyClick(&window, Qt::Key_F2);
      QTest::keyClick(&window, Qt::Key_F6);
      QVERIFY(!window.Covered());
      for (int key : {Qt::Key_F5, Qt::Key_F6, Qt::Key_F7, Qt::Key_F9})
        QVERIFY(Button(window, key)->isEnabled());
    };
    auto covered = [&window] {
      QVERIFY(window.Covered());
      for (int key : {Qt::Key_F5, Qt::Key_F6, Qt::Key_F7, Qt::Key_F9})
        QVERIFY(!Button(window, key)->isEnabled());
    };
    for (const char* pick : {"PickFrom", "PickTo"}) {
      listed();
      WhenModalShown([](QWidget* list) { QTest::keyClick(list, Qt::Key_F2); });
      window.findChild<QPushButton*>(pick)->click();
      QVERIFY(!window.codeFrom()->text().isEmpty() || !window.codeTo()->text().isEmpty());
      covered();
    }
    listed();
    window.dateFrom()->setDigits(QStringLiteral("1151201"));
    covered();
    listed();
    window.dateTo()->setDigits(QStringLiteral("1151231"));
    covered();
    listed();
    window.byUpdateDate()->setChecked(true);
    covered();
  }

  // The checks and the overwrite question come while the copy panel is up: a No or a refusal
  // leaves it open for another try.
  void TheCopyPanelStaysOpenAfterANoOrARefusal() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    db::Connection& data = *f.session().connectionData;
    TFrmS01CAPROBK window(f.desktop(), {"1A000001", "0012"});
    window.show();
    QTest::keyClick(&window, Qt::Key_F2);
    QTest::keyClick(&window, Qt::Key_F6);
    const std::filesystem::path file = f.home() / "FSCDF.TXT";
    duvo::testing::WriteFile(file, "older\r\n");

    bool open_after_no = false, open_after_refusal = false, sheet = false;
    WhenModalShown([&](QWidget* panel) {
      const QPointer<QWidget> p(panel);
      boxes.Answer(Answer::kNo);
      QTest::keyClick(panel, Qt::Key_F2);
      QTimer::singleShot(100, [&, p] {
        if (!p) return;  // the panel went with the No
        open_after_no = QApplication::activeModalWidget() == p;
        duvo::testing::AddRow(data, "ACMPATCHNO",
                              {{"PAYDATE", "115"},
                               {"MEMO", authorization::kSerialCounterMemo},
                               {"TRNNO", "9999995"}});
        QTest::keyClick(p, Qt::Key_F2);
        QTimer::singleShot(100, [&, p] {
          if (!p) return;
          open_after_refusal = QApplication::activeModalWidget() == p;
          duvo::testing::SetColumn(data, "ACMPATCHNO", "TRNNO", "0", "PAYDATE = '115'");
          CloseTheSheet(&sheet);
          QTest::keyClick(p, Qt::Key_F2);  // Yes: written
        });
      });
    });
    QTest::keyClick(&window, Qt::Key_F5);
    QTest::qWait(400);  // the checks above run even when the panel has gone
    QVERIFY(open_after_no);
    QVERIFY(open_after_refusal);
    QVERIFY(sheet);
    const std::vector<BoxRecord>& b = boxes.boxes();
    QCOMPARE(b.size(), std::size_t{3});
    QCOMPARE(b[0].text, QStringLiteral("檔案已存在，是否覆蓋？"));
    QCOMPARE(b[1].text, QStringLiteral("本年度可用交易序號不足。"));
    QCOMPARE(b[2].text, QStringLiteral("檔案已存在，是否覆蓋？"));
    QCOMPARE(Rows(f, "ACSF"), 6);
    QCOMPARE(duvo::testing::ReadFile(file).size(), std::size_t{8 * 152});
    QCOMPARE(window.model()->TotalRows(), 0);
  }

  // The file cannot be renamed into place after the batch was recorded: its rows leave the list
  // (F5 cannot send the same members in a second batch) and the clerk is told where the file is.
  void ABatchRecordedWithoutItsFileLeavesTheList() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    TFrmS01CAPROBK window(f.desktop(), {"1A000001", "0012"});
    window.show();
    QTest::keyClick(&window, Qt::Key_F2);
    QTest::keyClick(&window, Qt::Key_F6);
    duvo::testing::TempDir out;
    const duvo::testing::LockedFile locked(out / "FSCDF.TXT", "older\r\n");
    if (!locked.ok()) QSKIP("the file system cannot lock a file");
    bool sheet = false;
    CloseTheSheet(&sheet);
    QVERIFY(window.WriteFile(Q((out / "FSCDF.TXT").string())));
    QVERIFY(sheet);
    QVERIFY(boxes.LastText().contains(QStringLiteral("批號 11512140 已寫入授權檔記錄")));
    QVERIFY(boxes.LastText().contains(QStringLiteral("重製")));
    for (const BoxRecord& box : boxes.boxes())
      QVERIFY(box.text != QString::fromUtf8(authorization::kNothingWritten));
    QCOMPARE(Rows(f, "ACSF", "ACSFPATCHNO = '11512140'"), 6);
    QCOMPARE(window.model()->TotalRows(), 0);
    QVERIFY(!Button(window, Qt::Key_F5)->isEnabled());
  }

  // A database error while the batch is written: its words under 提示視窗, then the message of
  // an empty batch; nothing is kept and the list stays as it was.
  void ADatabaseErrorIsShownThenTheEmptyBatchMessage() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    db::Connection& data = *f.session().connectionData;
    TFrmS01CAPROBK window(f.desktop(), {"1A000001", "0012"});
    window.show();
    QTest::keyClick(&window, Qt::Key_F2);
    QTest::keyClick(&window, Qt::Key_F6);
    duvo::testing::TempDir out;
    duvo::testing::RenameTable(data, "ACSF", "ACSF_AWAY");
    bool sheet = false;
    CloseTheSheet(&sheet);
    const bool written = window.WriteFile(Q((out / "FSCDF.TXT").string()));
    duvo::testing::RenameTable(data, "ACSF_AWAY", "ACSF");
    QVERIFY(!written);
    const std::vector<BoxRecord>& b = boxes.boxes();
    QCOMPARE(b.size(), std::size_t{2});
    QVERIFY(b[0].text.contains(QStringLiteral("ACSF")));
    QCOMPARE(b[0].title, QStringLiteral("提示視窗"));
    QCOMPARE(b[1].text, QString::fromUtf8(authorization::kNothingWritten));
    QCOMPARE(b[1].title, QStringLiteral("提示視窗"));
    QVERIFY(!std::filesystem::exists(out / "FSCDF.TXT"));
    QCOMPARE(Rows(f, "ACSF"), 0);
    QCOMPARE(Rows(f, "CTGRPDETAIL", "CopyEDFg = 1"), 0);
    QCOMPARE(window.model()->TotalRows(), 6);
    QCOMPARE(window.model()->SelectedCount(), 6);
  }

  // The help's two labels each open a picture of the customer window, centred on the screen.
  void HelpOpensThePicturesOfTheCustomerWindow() {
    TFrmHelp help;
    help.show();
    for (int page = 1; page <= 2; ++page) {
      auto* label = help.findChild<QLabel*>(QStringLiteral("Picture%1").arg(page));
      QVERIFY(label);
      QVERIFY(label->text().contains(QStringLiteral("客戶資料維護%1(圖)").arg(page)));
      bool picture = false;
      QPoint offset(1000, 1000);
      WhenModalShown([&](QWidget* panel) {
        const auto* shown = panel->findChild<QLabel*>("picture");
        picture = shown && !shown->pixmap().isNull() && shown->pixmap().width() > 200;
        offset = panel->frameGeometry().center() - panel->screen()->availableGeometry().center();
        QTest::keyClick(panel, Qt::Key_F10);
      });
      emit label->linkActivated(QString::number(page));
      QVERIFY(picture);
      QVERIFY2(offset.manhattanLength() <= 8,
               qPrintable(QString("off by %1, %2").arg(offset.x()).arg(offset.y())));
    }
  }
};

}  // namespace duvo::ui

QTEST_MAIN(duvo::ui::AuthSendWindowTest)
#include "auth_send_window_test.moc"
