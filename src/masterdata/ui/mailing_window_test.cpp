/*
 * Qt Test cases that drive TFrmS5CCtmP the way a clerk would, against the demo company's
 * customers. Each case builds its own DesktopFixture, logs in, and creates a fresh window, while a
 * BoxRecorder captures every message box so its text and title can be compared. Rows are chosen
 * with real mouse clicks on the grid's viewport and with F6, and the mark column is read back as a
 * string. Printing is checked with F9: modal print panels are answered through WhenModalShown,
 * label printing goes through an injected LabelPrinter, and open previews are found among
 * QApplication's top-level widgets.
 */
#include "masterdata/ui/mailing_window.h"

#include <QHeaderView>
#include <QtTest>

#include "core/ui/print_panel.h"
#include "masterdata/customers.h"
#include "report/ui/report_preview.h"
#include "support/ui_fixture.h"

namespace duvo::ui {

using duvo::testing::BoxRecorder;
using duvo::testing::DesktopFixture;
using masterdata::MailingKey;

class MailingWindowTest : public QObject {
  Q_OBJECT

  static void Click(TFrmS5CCtmP& w, int row, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // Mouse events must go to the viewport, not the view, so the cell's rectangle is taken in
    // viewport coordinates. Column 3 is a plain data column, so the click selects without going
    // through the mark column.
    const QRect cell = w.grid()->visualRect(w.model()->index(row, 3));
    QTest::mouseClick(w.grid()->viewport(), Qt::LeftButton, mods, cell.center());
  }
  // One character per row in model order, '*' for a chosen row and '.' otherwise. For example,
  // with rows 2 to 5 chosen out of 12 the result is "..****......".
  static QString Chosen(TFrmS5CCtmP& w) {
    QString marks;
    for (int r = 0; r < w.model()->TotalRows(); ++r) {
      marks += w.model()->Value(r, "WKACTIVE") == "*" ? '*' : '.';
    }
    return marks;
  }

 private slots:
  // The demo company has 12 customers, and all of them are chosen when the window opens. So the
  // count shows 12, F6 offers to clear them all, printing is allowed, and no box has been raised.
  void OpensWithEveryCustomerChosen() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    TFrmS5CCtmP w(f.desktop());
    w.show();
    QVERIFY(boxes.boxes().empty());
    QCOMPARE(w.model()->TotalRows(), 12);
    QCOMPARE(w.countLabel()->text(), QStringLiteral("12"));
    QCOMPARE(w.allButton()->text(), QStringLiteral("F6：全不選"));
    QVERIFY(w.printButton()->isEnabled());
    QVERIFY(!w.startEdit()->isVisible());
    QCOMPARE(w.searchLabel()->text(), QStringLiteral("客戶代碼："));
    QCOMPARE(w.model()->Value(0, "WKCTID"), QStringLiteral("A010000001"));
    QCOMPARE(w.model()->Value(0, "WKREMARK"), QStringLiteral("一般住戶"));
  }

  // After F6 clears every mark, the count label is hidden and printing is disabled. A Shift+click
  // chooses the whole range from the previous click: clicking 2 and then Shift+clicking 5 marks 4
  // rows. Clicking 4 and then Shift+clicking 1 marks 1 to 4 and chooses row 3 again, for 5 in all.
  void ShiftAndCtrlClicksChooseAndNeverUnchoose() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    TFrmS5CCtmP w(f.desktop());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::keyClick(&w, Qt::Key_F6);  // clear all
    QCOMPARE(w.countLabel()->isVisible(), false);
    QCOMPARE(w.allButton()->text(), QStringLiteral("F6：全　選"));
    QVERIFY(!w.printButton()->isEnabled());

    Click(w, 2);
    Click(w, 5, Qt::ShiftModifier);  // three rows lower: 2 to 5
    QCOMPARE(Chosen(w), QStringLiteral("..****......"));
    QCOMPARE(w.countLabel()->text(), QStringLiteral("4"));
    QVERIFY(w.countLabel()->isVisible());
    QVERIFY(w.printButton()->isEnabled());
    QCOMPARE(w.allButton()->text(), QStringLiteral("F6：全　選"));

    // Toggle unmarks row 3 directly, so the next upward Shift range can be shown to re-choose it
    // rather than flip it.
    w.model()->Toggle(3);  // what a double-click does
    QCOMPARE(Chosen(w), QStringLiteral("..*.**......"));
    Click(w, 4);
    Click(w, 1, Qt::ShiftModifier);  // upwards: 1 to 4; the chosen ones stay chosen
    QCOMPARE(Chosen(w), QStringLiteral(".*****......"));
    QCOMPARE(w.countLabel()->text(), QStringLiteral("5"));

    // Ctrl+click on the same row twice adds it once and leaves it chosen, which takes the count
    // from 5 to 6.
    Click(w, 9, Qt::ControlModifier);
    Click(w, 9, Qt::ControlModifier);  // a second Ctrl+click leaves it chosen
    QCOMPARE(Chosen(w), QStringLiteral(".*****...*.."));
    QCOMPARE(w.countLabel()->text(), QStringLiteral("6"));

    QTest::keyClick(&w, Qt::Key_F6);  // choose all
    QCOMPARE(Chosen(w), QStringLiteral("************"));
    QCOMPARE(w.allButton()->text(), QStringLiteral("F6：全不選"));
    QCOMPARE(w.countLabel()->text(), QStringLiteral("12"));
  }

  // Changing the key reorders the rows by that column and moves the column to visual position 1.
  // It also changes the search label and fills the field from the current row. Typing part of a
  // name then moves the current row to the first match.
  void AKeyOrdersTheListMovesItsColumnFirstAndTypingFindsTheRow() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    TFrmS5CCtmP w(f.desktop());
    w.show();
    QHeaderView* header = w.grid()->horizontalHeader();
    QCOMPARE(header->logicalIndex(1), 3);  // 用戶編號 after the mark
    w.grid()->selectRow(11);
    const QString current = w.model()->Value(11, "WKCTNAME");
    w.keyChoice(MailingKey::kName)->setChecked(true);
    QCOMPARE(w.searchLabel()->text(), QStringLiteral("客戶名稱："));
    QCOMPARE(header->logicalIndex(1), 4);  // 客戶名稱
    // The row stays current and its name is shown in the field.
    QCOMPARE(w.searchEdit()->text(), current);
    QCOMPARE(w.model()->Value(w.grid()->currentIndex().row(), "WKCTNAME"), current);
    // Each pair of neighbouring rows must be in non-decreasing name order after the switch to the
    // name key.
    for (int r = 1; r < w.model()->TotalRows(); ++r) {
      QVERIFY(w.model()->Value(r - 1, "WKCTNAME") <= w.model()->Value(r, "WKCTNAME"));
    }
    w.searchEdit()->clear();
    duvo::testing::TypeText(w.searchEdit(), QStringLiteral("南嶺"));
    QCOMPARE(w.model()->Value(w.grid()->currentIndex().row(), "WKCTNAME"),
             QStringLiteral("南嶺工程行"));

    w.keyChoice(MailingKey::kCategory)->setChecked(true);
    QCOMPARE(header->logicalIndex(1), 1);  // 類別
    QCOMPARE(header->logicalIndex(2), 2);  // 類別說明
    QCOMPARE(w.searchLabel()->text(), QStringLiteral("客戶類別："));
    QCOMPARE(w.searchEdit()->text(), QStringLiteral("B01"));
  }

  // In registered-mail mode, a start number that is not up to 6 digits is refused with a warning
  // box, before any preview opens. A valid number is padded to 6 digits when the field loses
  // focus, for example "12" becomes "000012". It is consumed by the preview, so the field is then
  // empty.
  void RegisteredMailPreviewUsesTheStartNumberOnce() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    TFrmS5CCtmP w(f.desktop());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.registeredChoice()->setChecked(true);
    QVERIFY(w.startEdit()->isVisible());
    QTRY_VERIFY(w.startEdit()->hasFocus());

    // Not a number: refused before anything is printed, the focus back on the field.
    w.startEdit()->setText(QStringLiteral("12a"));
    // Moving the focus away is what triggers the zero padding, and it must leave "12a" untouched.
    w.printButton()->setFocus();
    QCOMPARE(w.startEdit()->text(), QStringLiteral("12a"));
    QTest::keyClick(&w, Qt::Key_F9);
    QCOMPARE(boxes.LastText(), QStringLiteral("掛號起始號碼必須為 6 位以內之數字!"));
    QCOMPARE(boxes.boxes().back().title, QStringLiteral("警告視窗"));
    QVERIFY(!report::PreviewOpen());
    QVERIFY(w.startEdit()->hasFocus());
    QVERIFY(w.printButton()->isEnabled());

    w.startEdit()->setText(QStringLiteral("12"));
    w.printButton()->setFocus();  // leaving fills the zeros
    QCOMPARE(w.startEdit()->text(), QStringLiteral("000012"));
    boxes.Clear();
    QTest::keyClick(&w, Qt::Key_F9);
    QVERIFY(boxes.boxes().empty());
    QVERIFY(report::PreviewOpen());
    QWidget* preview = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->objectName() == "TFrmRS5CMailRpt" && top->isVisible()) preview = top;
    }
    QVERIFY(preview);
    // The numbers are used: the field is empty for the next list.
    QVERIFY(w.startEdit()->text().isEmpty());
    QVERIFY(!w.Covered());
    QVERIFY(w.printButton()->isEnabled());
    // F9 again brings the open list forward instead of numbering a second one.
    QTest::keyClick(&w, Qt::Key_F9);
    int previews = 0;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->inherits("QPrintPreviewDialog") && top->isVisible()) ++previews;
    }
    QCOMPARE(previews, 1);
    report::ClosePreview();
    QTRY_VERIFY(!report::PreviewOpen());
  }

  // A label preview left open must not be brought forward when the registered-mail list is
  // requested. The preview is identified by its objectName.
  void AnOpenLabelPreviewGivesWayToTheRegisteredMailList() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    TFrmS5CCtmP w(f.desktop());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto visible_previews = [] {
      QStringList names;
      for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->inherits("QPrintPreviewDialog") && top->isVisible()) names << top->objectName();
      }
      return names;
    };
    // The print panel is modal, so the answer is registered before F9. It picks the preview output
    // and confirms with F2.
    duvo::testing::WhenModalShown([](QWidget* panel) {
      auto* print_panel = qobject_cast<TPrintPanel*>(panel);
      QVERIFY(print_panel);
      print_panel->setKind(OutputKind::kPreview);
      QTest::keyClick(print_panel, Qt::Key_F2);
    });
    QTest::keyClick(&w, Qt::Key_F9);
    QCOMPARE(visible_previews(), QStringList{QStringLiteral("TFrmS5CLabelRpt")});

    // The list asked for next is shown, not the labels brought forward in its place.
    w.registeredChoice()->setChecked(true);
    w.startEdit()->setText(QStringLiteral("000001"));
    w.printButton()->setFocus();
    QTest::keyClick(&w, Qt::Key_F9);
    QVERIFY2(boxes.boxes().empty(), qPrintable(boxes.LastText()));
    QCOMPARE(visible_previews(), QStringList{QStringLiteral("TFrmRS5CMailRpt")});
    QVERIFY(w.startEdit()->text().isEmpty());
    report::ClosePreview();
    QTRY_VERIFY(!report::PreviewOpen());
  }

  // One pass per PrintOutcome. Each pass expects the injected printer to be called once, and
  // exactly one box whose text starts with the case's message and carries the case's title. After
  // each pass the window must be usable again.
  void LabelPrinterOutcomesGiveTheirMessages() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    TFrmS5CCtmP w(f.desktop());
    w.show();
    const struct {
      report::PrintOutcome outcome;
      const char* message;
      const char* title;
    } cases[] = {
        {report::PrintOutcome::kPrinted, "印錄完畢!!", "訊息視窗"},
        {report::PrintOutcome::kCancelled, "印錄動作未完成!", "警告視窗"},
        {report::PrintOutcome::kFailed, "印錄動作錯誤,請注意狀態之修正!", "警告視窗"},
    };
    for (const auto& c : cases) {
      int pages = 0;
      // pages records that the printer was really reached. The lambda captures c by reference, so
      // it returns this pass's outcome.
      w.setLabelPrinter([&](const report::PagePainter&) {
        pages = 1;
        return c.outcome;
      });
      duvo::testing::WhenModalShown([](QWidget* panel) {
        auto* print_panel = qobject_cast<TPrintPanel*>(panel);
        QVERIFY(print_panel);
        print_panel->setKind(OutputKind::kPrinter);
        QTest::keyClick(print_panel, Qt::Key_F2);
      });
      boxes.Clear();
      QTest::keyClick(&w, Qt::Key_F9);
      QCOMPARE(pages, 1);
      QCOMPARE(boxes.boxes().size(), std::size_t{1});
      QVERIFY2(boxes.LastText().startsWith(QString::fromUtf8(c.message)),
               qPrintable(boxes.LastText()));
      QCOMPARE(boxes.boxes().back().title, QString::fromUtf8(c.title));
      QVERIFY(w.printButton()->isEnabled());
      QVERIFY(!w.Covered());
    }
  }

  // Every customer is deleted before the window is built. The no-data warning therefore appears
  // during construction, without show(), and every input that could start work is disabled.
  void WithoutCustomersOnlyClosingIsLeft() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    db::Connection& data = *f.session().connectionData;
    for (const std::string& id : masterdata::CustomerIdsInOrder(data, 1)) {
      masterdata::DeleteCustomer(data, id);
    }
    TFrmS5CCtmP w(f.desktop());
    QCOMPARE(boxes.LastText(), QStringLiteral("無符合條件之資料!!"));
    QCOMPARE(boxes.boxes().back().title, QStringLiteral("警告視窗"));
    QVERIFY(!w.printButton()->isEnabled());
    QVERIFY(!w.allButton()->isEnabled());
    QVERIFY(!w.searchEdit()->isEnabled());
    QVERIFY(!w.registeredChoice()->isEnabled());
  }
};

}  // namespace duvo::ui

QTEST_MAIN(duvo::ui::MailingWindowTest)
#include "mailing_window_test.moc"
