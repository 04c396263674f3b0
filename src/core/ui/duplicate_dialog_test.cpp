/*
 * Qt Test cases for the duplicate dialog and the two spreadsheet outputs. The dialog cases drive
 * the window with QTest key clicks and check answer() after it closes. The output cases use
 * BoxRecorder to catch message boxes and script their answers instead of showing them. The
 * workbook opener is a process-wide setting, so the case that replaces it sets it back to nullptr
 * before it ends.
 */
#include "core/ui/duplicate_dialog.h"

#include <QtTest>

#include "exchange/spreadsheet_reader.h"
#include "support/ui_fixture.h"

namespace duvo::ui {

using duvo::testing::BoxRecorder;
using duvo::testing::TempDir;

class DuplicateDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void SkipIsPreselectedAndInsertCanBeHidden() {
    // allow_insert is false here, so Insert must stay invisible after show().
    TFrmIOType dialog(QStringLiteral(" 扣帳日： : 115/12/14\n 轉出帳號：  00110200001"), false);
    dialog.show();
    QVERIFY(!dialog.choice(DuplicateAction::kInsert)->isVisible());
    // F2 reaches the base keyPressEvent, which clicks BtnOK and so accepts the dialog.
    QTest::keyClick(&dialog, Qt::Key_F2);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.answer().action, DuplicateAction::kSkip);
    QVERIFY(!dialog.answer().same_for_rest);
  }

  // Esc is no silent "skip": whatever was marked, it stops the work.
  void EscapeBreaksOff() {
    TFrmIOType dialog(QStringLiteral("x"), true);
    dialog.show();
    dialog.choice(DuplicateAction::kCover)->click();
    dialog.sameForRest()->click();
    // Esc is sent to the radio button that holds focus and travels up to the dialog, as it would
    // in real use.
    QTest::keyClick(dialog.choice(DuplicateAction::kCover), Qt::Key_Escape);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(dialog.answer().action, DuplicateAction::kBreak);
  }

  void OpenedWorkbookIsPrivateAndGoesAtTheEnd() {
    BoxRecorder boxes;
    SheetLayout sheet;
    sheet.title = "測試";
    sheet.columns = {{"代碼", 8}};
    sheet.rows = {{"007"}};
    QString opened;
    SetWorkbookOpener([&opened](const QString& path) {
      opened = path;
      return true;
    });
    QVERIFY(OpenSpreadsheet(nullptr, sheet));
    QVERIFY(opened.startsWith(WorkbookFolder() + "/"));
    // Qt reports the owner bits again as user bits when the test runs as the file's owner, so mode
    // 0600 reads as these four flags.
    QCOMPARE(QFileInfo(opened).permissions(),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                 QFileDevice::WriteUser);
    // A successful open shows no box at all.
    QVERIFY(boxes.boxes().empty());
    // Nothing opens it: the clerk is told.
    SetWorkbookOpener([](const QString&) { return false; });
    QVERIFY(!OpenSpreadsheet(nullptr, sheet));
    QCOMPARE(boxes.LastText(), QStringLiteral("無法開啟試算表程式！請改用「匯出Excel檔案」存檔。"));
    SetWorkbookOpener(nullptr);
    // Both calls remembered a file, including the open that failed.
    QCOMPARE(OpenedWorkbookPaths().size(), std::size_t{2});
    RemoveOpenedWorkbookFiles();
    QVERIFY(!QFileInfo::exists(opened));
  }

  void ChoiceAndStandingAnswer() {
    TFrmIOType dialog(QStringLiteral("x"), true);
    dialog.show();
    dialog.choice(DuplicateAction::kCover)->click();
    dialog.sameForRest()->click();
    QTest::keyClick(&dialog, Qt::Key_F2);
    QCOMPARE(dialog.answer().action, DuplicateAction::kCover);
    QVERIFY(dialog.answer().same_for_rest);
  }

  void SavingASheetAsksBeforeReplacing() {
    TempDir dir;
    BoxRecorder boxes;
    SheetLayout sheet;
    sheet.title = "測試";
    sheet.columns = {{"代碼", 8}};
    sheet.rows = {{"007"}};
    const QString path = QString::fromStdString((dir / "out.xlsx").string());
    QVERIFY2(SaveSpreadsheet(nullptr, sheet, path), qPrintable(boxes.LastText()));
    QCOMPARE(boxes.LastText(), QStringLiteral("匯出至Excel成功!"));
    sheet.rows = {{"008"}};
    // The recorder answers the replace question with Cancel, so the file must still hold 007.
    boxes.Answer(Answer::kCancel);
    QVERIFY(!SaveSpreadsheet(nullptr, sheet, path));
    QCOMPARE(boxes.LastText(), QStringLiteral("檔案已存在,是否覆蓋!"));
    // rows[2][0] is where this sheet's single data value is read back.
    QCOMPARE(exchange::ReadXlsx(dir / "out.xlsx", 1).rows[2][0], std::string("007"));
    // This save succeeds, so the replacement went ahead this time and the fixed "saved" text
    // follows.
    QVERIFY(SaveSpreadsheet(nullptr, sheet, path));
    QCOMPARE(boxes.LastText(), QStringLiteral("存檔成功!"));
    QCOMPARE(exchange::ReadXlsx(dir / "out.xlsx", 1).rows[2][0], std::string("008"));
  }
};

}  // namespace duvo::ui

QTEST_MAIN(duvo::ui::DuplicateDialogTest)
#include "duplicate_dialog_test.moc"
