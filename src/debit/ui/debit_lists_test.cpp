/*
 * Tests the two debit list windows against a demo company. The maintenance list and the upload
 * list are filled in the background in chunks, and the tests check the keys that need the whole
 * list, the removal of work rows when a fill is stopped, selection and delete, the bulk change
 * dialog, the entry form's effect on the list, and writing and re-making the upload file. Each
 * test builds a fresh DesktopFixture, logs in and reads its expectations from ACMPAY through the
 * company connection. It then drives the window with key clicks. Modal windows are answered by a
 * WhenModalShown callback, which must be registered before the key that opens them. BoxRecorder
 * captures every message box, so a test can check its text and title and choose the answer.
 */
#include "debit/ui/debit_lists.h"

#include <QtTest>

#include "core/background_fill.h"
#include "core/db/connection.h"
#include "core/ui/print_panel.h"
#include "debit/ui/debit_windows.h"
#include "shared/strings.h"
#include "support/db_rows.h"
#include "support/temp_dir.h"
#include "support/ui_fixture.h"

namespace duvo::ui {

using duvo::testing::BoxRecorder;
using duvo::testing::DesktopFixture;
using duvo::testing::WhenModalShown;

// Each private slot is one test. The slots share no state: every one opens its own fixture and
// windows.
class DebitListsTest : public QObject {
  Q_OBJECT

  // Debit records of the company database meeting a condition.
  static long long Count(DesktopFixture& f, const std::string& condition = {},
                         const db::Params& p = {}) {
    // With the default empty condition this counts every ACMPAY row. Parameters bind to the `?`
    // marks in the condition.
    return duvo::testing::CountRows(*f.session().connectionData, "ACMPAY", condition, p);
  }
  static std::string Text(DesktopFixture& f, const std::string& expression,
                          const std::string& condition, const db::Params& p = {}) {
    // Returns one value of `expression` (a column or an aggregate such as MIN or SUM) as text.
    // Callers convert it with std::stoll where they need a number.
    return duvo::testing::ValueOf(*f.session().connectionData, "ACMPAY", expression, condition, p);
  }
  // Returns the button a window maps to a function key, so a test can check its enabled state and
  // caption.
  static QPushButton* Button(TFrmBase& w, int key) { return w.ButtonForKey(key); }

  // Listed rows of the work database.
  static long long Listed(DesktopFixture& f) {
    // Counts every row of the work table with no condition. This shows whether a stopped fill left
    // committed rows behind.
    return duvo::testing::CountRows(*f.session().connectionWork, "WkAcmPay", "", {});
  }

  // Presses F2 with fills held at each chunk of one row: the window comes back showing the
  // first row only, its fill waiting for a step.
  template <typename Window>
  static BackgroundFill* StartHeld(Window& window) {
    // With first = 1 and every = 1, each chunk commits exactly one row, so each Step below adds
    // one row to the grid.
    window.setChunks({1, 1});
    // Holding is switched on only around this one key click. Only the fill started by this F2
    // waits, and later fills, such as the second F2 of the restart case, run freely.
    BackgroundFill::HoldNewFills(true);
    QTest::keyClick(&window, Qt::Key_F2);
    BackgroundFill::HoldNewFills(false);
    // This can be null when the F2 started no fill, so every caller checks the pointer before
    // using it.
    return window.filler()->fill();
  }

 private slots:
  void MaintenanceListShowsItsFirstRowsWhileTheRestAreListed() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    // At least three waiting records are needed: one is shown first, a second comes with one Step,
    // and the rest arrive on release.
    const long long waiting = Count(f, "APDSTAT = '99'");
    QVERIFY(waiting >= 3);
    const std::string first_seq = Text(f, "MIN(APDSEQ)", "APDSTAT = '99'");
    const long long first_amount = std::stoll(Text(f, "APDCASH", "APDSEQ = ?", {first_seq}));
    // These totals are read from the database before the window opens. The list must reproduce
    // them exactly.
    const long long total = std::stoll(Text(f, "SUM(APDCASH)", "APDSTAT = '99'"));

    TFrmN0AcmPayG window(f.desktop());
    window.show();
    BackgroundFill* fill = StartHeld(window);
    QVERIFY(fill != nullptr);
    // The first row is shown, counted and summed; the keys that take the whole list wait.
    QVERIFY(window.grid()->isVisible());
    QCOMPARE(window.model()->rowCount(), 1);
    QCOMPARE(window.model()->Value(0, "WKSEQNO").trimmed(), Q(first_seq));
    QCOMPARE(window.grid()->currentIndex().row(), 0);
    // Amounts are shown with English-locale grouping, so 1234567 appears as "1,234,567".
    QCOMPARE(window.Totals(), QStringLiteral("扣款筆數：1 扣款金額合計：%1")
                                  .arg(QLocale(QLocale::English).toString(first_amount)));
    for (int key : {Qt::Key_F4, Qt::Key_F5, Qt::Key_F6, Qt::Key_F7})
      QVERIFY(!Button(window, key)->isEnabled());
    // Toggle refuses while the list is still filling and returns false.
    QVERIFY(!window.model()->Toggle(0));  // no selection of a list still coming

    // One more chunk: the grid grows with it.
    fill->Step();
    // Step lets one more chunk through. WaitUntilHeld blocks until the fill waits again, and Poll
    // makes the window take in the rows committed so far without running the event loop.
    QVERIFY(fill->WaitUntilHeld());
    window.filler()->Poll();
    // TotalRows counts every listed row, while rowCount above counts the rows the model currently
    // shows.
    QCOMPARE(window.model()->TotalRows(), 2);
    QCOMPARE(window.Totals().left(7), QStringLiteral("扣款筆數：2 "));
    QVERIFY(!Button(window, Qt::Key_F6)->isEnabled());

    // Let go: at the end the whole list is there, its totals counted and every key back.
    fill->Step(true);
    // QTRY_VERIFY keeps spinning the event loop until the fill reports it has ended, giving the
    // window its end-of-fill handling.
    QTRY_VERIFY(!window.filler()->filling());
    QCOMPARE(window.model()->TotalRows(), static_cast<int>(waiting));
    QCOMPARE(window.Totals(), QStringLiteral("扣款筆數：%1 扣款金額合計：%2")
                                  .arg(waiting)
                                  .arg(QLocale(QLocale::English).toString(total)));
    for (int key : {Qt::Key_F4, Qt::Key_F5, Qt::Key_F6, Qt::Key_F7})
      QVERIFY(Button(window, key)->isEnabled());
    // Every listed row starts selected, so toggling row 0 deselects it and the count drops by one.
    QVERIFY(window.model()->Toggle(0));
    QCOMPARE(window.Totals().left(7), QStringLiteral("扣款筆數：%1 ").arg(waiting - 1));
    QVERIFY(boxes.boxes().empty());
  }

  void ClosingAListWindowMidFillLeavesNoHalfList() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    QVERIFY(Count(f, "APDSTAT = '99'") >= 3);
    {
      // Leaving by F10 stops the fill; the rows it had committed go.
      TFrmN0AcmPayG window(f.desktop());
      window.show();
      BackgroundFill* fill = StartHeld(window);
      QVERIFY(fill && fill->WaitUntilHeld());
      // One chunk of one row has been committed to the work table while the fill is held.
      QCOMPARE(Listed(f), 1);
      // F10 closes the window. The fill is stopped at once, so no event-loop spin is needed before
      // the checks.
      QTest::keyClick(&window, Qt::Key_F10);
      QVERIFY(!window.filler()->filling());
      QCOMPARE(Listed(f), 0);
      QCOMPARE(window.model()->TotalRows(), 0);
    }
    {
      // A window destroyed mid-fill (its owner gone) does the same.
      auto window = std::make_unique<TFrmN0AcmPayBk>(f.desktop());
      window->show();
      // The upload list needs a debit date before it lists anything (see the empty-date message in
      // the upload test).
      window->payDate()->setDigits(QStringLiteral("1151214"));
      BackgroundFill* fill = StartHeld(*window);
      QVERIFY(fill && fill->WaitUntilHeld());
      QCOMPARE(Listed(f), 1);
      // Destroying the window while its fill is held must also remove the row it committed.
      window.reset();
      QCOMPARE(Listed(f), 0);
    }
    {
      // A new listing mid-fill starts over: only its own rows are listed.
      TFrmN0AcmPayG window(f.desktop());
      window.show();
      QVERIFY(StartHeld(window) != nullptr);
      // The second F2 replaces the held fill. The count equal to the records shows that no rows of
      // the first fill remain or are listed twice.
      QTest::keyClick(&window, Qt::Key_F2);  // not held
      QTRY_VERIFY(!window.filler()->filling());
      QCOMPARE(Listed(f), Count(f, "APDSTAT = '99'"));
      QCOMPARE(window.model()->TotalRows(), static_cast<int>(Count(f, "APDSTAT = '99'")));
    }
    QVERIFY(boxes.boxes().empty());
  }

  void UploadKeysWaitForTheWholeList() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    // The upload list is limited to the chosen debit date, which is why the count is filtered by
    // APDPAYDATE.
    const long long waiting = Count(f, "APDSTAT = '99' AND APDPAYDATE = '20261214'");
    QVERIFY(waiting >= 3);
    TFrmN0AcmPayBk window(f.desktop());
    window.show();
    window.payDate()->setDigits(QStringLiteral("1151214"));
    BackgroundFill* fill = StartHeld(window);
    QVERIFY(fill != nullptr);
    QCOMPARE(window.model()->rowCount(), 1);
    // F5 (copy), F6 (toggle all) and F9 (print) stay disabled until the whole list is in.
    for (int key : {Qt::Key_F5, Qt::Key_F6, Qt::Key_F9}) QVERIFY(!Button(window, key)->isEnabled());
    fill->Step(true);
    QTRY_VERIFY(!window.filler()->filling());
    QCOMPARE(window.model()->TotalRows(), static_cast<int>(waiting));
    QCOMPARE(window.Totals().left(7), QStringLiteral("扣款筆數：%1 ").arg(waiting));
    for (int key : {Qt::Key_F5, Qt::Key_F6, Qt::Key_F9}) QVERIFY(Button(window, key)->isEnabled());
    QVERIFY(boxes.boxes().empty());
  }

  void MaintenanceListsSelectsAndDeletes() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    const long long waiting = Count(f, "APDSTAT = '99'");
    QVERIFY(waiting >= 3);
    const std::string sent = Text(f, "MAX(APDSEQ)", "APDSTAT = '99'");
    // Marking the highest waiting record with status 11 takes it out of the maintenance list,
    // which lists status 99 only.
    duvo::testing::SetColumn(*f.session().connectionData, "ACMPAY", "APDSTAT", "11", "APDSEQ = ?",
                             {sent});
    // The sum is taken after that change, so it covers only the records still listed.
    const long long total = std::stoll(Text(f, "SUM(APDCASH)", "APDSTAT = '99'"));

    TFrmN0AcmPayG window(f.desktop());
    window.show();
    // Nothing listed yet: only F2 and F10 work.
    for (int key : {Qt::Key_F4, Qt::Key_F5, Qt::Key_F6, Qt::Key_F7})
      QVERIFY(!Button(window, key)->isEnabled());

    // A start after the end clears the end just left.
    window.startDate()->setDigits(QStringLiteral("1151220"));
    window.endDate()->setDigits(QStringLiteral("1151210"));
    emit window.endDate()->edit()->editingFinished();
    QCOMPARE(boxes.LastText(), QStringLiteral("迄日範圍錯誤"));
    QVERIFY(window.endDate()->digits().isEmpty());
    // Clearing the start leaves both ends empty, so the following F2 lists every waiting record.
    window.startDate()->setDigits(QString());

    QTest::keyClick(&window, Qt::Key_F2);
    QCOMPARE(window.model()->TotalRows(), static_cast<int>(waiting - 1));  // not the sent one
    QCOMPARE(window.Totals(), QStringLiteral("扣款筆數：%1 扣款金額合計：%2")
                                  .arg(waiting - 1)
                                  .arg(QLocale(QLocale::English).toString(total)));
    // Once listed, every row is selected, so F6 offers to clear them all. Pressing it flips both
    // the selection and the caption.
    QCOMPARE(Button(window, Qt::Key_F6)->text(), QStringLiteral("F6：全不選"));
    QTest::keyClick(&window, Qt::Key_F6);
    QCOMPARE(window.Totals(), QStringLiteral("扣款筆數：0 扣款金額合計：0"));
    QCOMPARE(Button(window, Qt::Key_F6)->text(), QStringLiteral("F6：全選"));
    for (int key : {Qt::Key_F4, Qt::Key_F5, Qt::Key_F7}) QVERIFY(!Button(window, key)->isEnabled());
    // Selecting one row enables F4 again. F5 and F7 are not checked at this point.
    window.model()->Toggle(1);
    QVERIFY(Button(window, Qt::Key_F4)->isEnabled());
    QCOMPARE(window.Totals().left(7), QStringLiteral("扣款筆數：1 "));

    // F4 deletes the current row's record only, whatever is selected; No keeps it.
    window.grid()->selectRow(0);
    const QString first = window.model()->Value(0, "WKSEQNO");
    boxes.Answer(Answer::kNo);
    QTest::keyClick(&window, Qt::Key_F4);
    QCOMPARE(boxes.LastText(), QStringLiteral("確定刪除資料？\r\n"));
    QCOMPARE(boxes.boxes().back().title, QStringLiteral("警告視窗"));
    QCOMPARE(window.model()->TotalRows(), static_cast<int>(waiting - 1));
    boxes.Answer(Answer::kYes);
    QTest::keyClick(&window, Qt::Key_F4);
    // S converts the grid's QString into the std::string the query parameters take.
    QCOMPARE(Count(f, "APDSEQ = ?", {S(first)}), 0);
    QCOMPARE(window.model()->TotalRows(), static_cast<int>(waiting - 2));
    // The count stays at 1 because the selected row (row 1) survives the delete of row 0.
    QCOMPARE(window.Totals().left(7), QStringLiteral("扣款筆數：1 "));

    // A range with nothing in it.
    window.byCustomer()->setChecked(true);
    // Both ends are set to the same code, which no customer has, so the list comes out empty.
    window.codes().from->setText(QStringLiteral("Z9"));
    window.codes().to->setText(QStringLiteral("Z9"));
    QTest::keyClick(&window, Qt::Key_F2);
    QCOMPARE(boxes.LastText(), QStringLiteral("無符合資料"));
    QVERIFY(window.grid()->isHidden());
    // An empty result hides the grid and disables F6 as well.
    QVERIFY(!Button(window, Qt::Key_F6)->isEnabled());
  }

  void BulkChangeRefusesThenChangesTheSelectedRecords() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    TFrmN0AcmPayG window(f.desktop());
    window.show();
    QTest::keyClick(&window, Qt::Key_F2);
    const int rows = window.model()->TotalRows();
    QVERIFY(rows >= 2);
    // This deselects the first row, so the bulk change touches every row except this one.
    window.model()->Toggle(0);  // the first stays as it is
    const QString kept = window.model()->Value(0, "WKSEQNO");
    const std::string kept_pay = Text(f, "APDPAYDATE", "APDSEQ = ?", {S(kept)});
    const std::string kept_remark = Text(f, "APDREMARK", "APDSEQ = ?", {S(kept)});

    bool refused = false;
    WhenModalShown([&](QWidget* w) {
      auto* dialog = qobject_cast<TFrmN0AcmPayGModify*>(w);
      QVERIFY(dialog);
      // Each field stays disabled until its box is ticked. Box 2 is the amount, following the
      // order in the dialog's header.
      QVERIFY(!dialog->amount()->isEnabled());
      dialog->box(2)->setChecked(true);
      // One over the five-million cap is refused with a message, and the dialog stays open for a
      // corrected value.
      dialog->amount()->setText(QStringLiteral("5000001"));
      QTest::keyClick(dialog, Qt::Key_F2);
      refused = boxes.LastText() == QStringLiteral("單筆扣款金額上限不得超過五百萬元");
      QVERIFY(dialog->isVisible());
      dialog->amount()->setText(QStringLiteral("5000000"));
      // Box 1 is the deadline and box 3 the remark. Box 0, the debit date, is left unticked, so
      // dates are kept.
      dialog->box(1)->setChecked(true);
      dialog->dueDate()->setDigits(QStringLiteral("1151231"));
      dialog->box(3)->setChecked(true);
      dialog->remark()->setText(QStringLiteral("年底"));
      QTest::keyClick(dialog, Qt::Key_F2);
    });
    // The callback above runs inside this key click, while the dialog is modal, and only then does
    // the click return.
    QTest::keyClick(&window, Qt::Key_F7);
    QVERIFY(refused);
    QCOMPARE(CurrentStatusNote(), QStringLiteral("修改完成"));
    // Exactly rows - 1 records carry all three changes, so the deselected one was skipped.
    QCOMPARE(Count(f, "APDCASH = 5000000 AND APDREMARK = '年底' AND APDDUEDATE = '20261231'"),
             static_cast<long long>(rows - 1));
    QCOMPARE(Text(f, "APDREMARK", "APDSEQ = ?", {S(kept)}), kept_remark);
    // The debit date was not ticked.
    QCOMPARE(Text(f, "APDPAYDATE", "APDSEQ = ?", {S(kept)}), kept_pay);
    QCOMPARE(Text(f, "COUNT(DISTINCT APDPAYDATE)", "APDREMARK = '年底'"), std::string("1"));
    // The totals follow the new amounts. For example, with 4 rows, 3 changed records give
    // 15,000,000.
    QVERIFY(window.Totals().contains(QLocale(QLocale::English).toString(5000000LL * (rows - 1))));

    // Nothing selected: the dialog does not open.
    QTest::keyClick(&window, Qt::Key_F6);  // select all
    // Two presses of F6 go from none to all and back to none. The pair of toggles then leaves row
    // 0 deselected as well.
    QTest::keyClick(&window, Qt::Key_F6);  // and none
    window.model()->Toggle(0);
    window.model()->Toggle(0);
    QVERIFY(!Button(window, Qt::Key_F7)->isEnabled());
    // F7 is disabled, so BulkChange is called directly to reach its own empty-selection message.
    window.BulkChange();
    QCOMPARE(boxes.LastText(), QStringLiteral("請選取要修改的資料！"));
  }

  void EditOpensTheEntryFormAndTheRowShowsTheChange() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    TFrmN0AcmPayG window(f.desktop());
    window.show();
    QTest::keyClick(&window, Qt::Key_F2);
    window.grid()->selectRow(1);
    const QString seq = window.model()->Value(1, "WKSEQNO");
    WhenModalShown([](QWidget* w) {
      auto* form = qobject_cast<TFrmN0AcmPayE*>(w);
      QVERIFY(form);
      form->field("amount")->setText(QStringLiteral("4321"));
      QTest::keyClick(form, Qt::Key_F2);
      // F2 saves the amount and F10 closes the form. After that, the list's row for the record
      // must show the stored value.
      QTest::keyClick(form, Qt::Key_F10);
    });
    QTest::keyClick(&window, Qt::Key_F5);
    QCOMPARE(Text(f, "APDCASH", "APDSEQ = ?", {S(seq)}), std::string("4321"));
    // The check goes through the current row and its sequence number rather than assuming the
    // record is still at row 1.
    const int row = window.grid()->currentIndex().row();
    QCOMPARE(window.model()->Value(row, "WKSEQNO"), seq);
    QCOMPARE(window.model()->Value(row, "WKCASH"), QStringLiteral("4321"));
  }

  void ListFollowsTheEntryFormThroughTheRecords() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    TFrmN0AcmPayG window(f.desktop());
    window.show();
    QTest::keyClick(&window, Qt::Key_F2);
    QVERIFY(window.model()->TotalRows() >= 3);
    window.grid()->selectRow(0);
    QString shown_in_list;
    WhenModalShown([&window, &shown_in_list](QWidget* w) {
      auto* form = qobject_cast<TFrmN0AcmPayE*>(w);
      QVERIFY(form);
      // The form moves through the records with F8 and F7. After each move, the list's current row
      // must be on the form's record.
      QTest::keyClick(form, Qt::Key_F8);
      QTest::keyClick(form, Qt::Key_F8);
      QCOMPARE(window.model()->Value(window.grid()->currentIndex().row(), "WKSEQNO"),
               QString::fromStdString(form->seq()));
      QTest::keyClick(form, Qt::Key_F7);
      shown_in_list = QString::fromStdString(form->seq());
      QTest::keyClick(form, Qt::Key_F10);
    });
    const QString first = window.model()->Value(0, "WKSEQNO");
    QTest::keyClick(&window, Qt::Key_F5);
    // Closed on another record than it opened on: the list stays on that one.
    QVERIFY(!shown_in_list.isEmpty());
    QVERIFY(shown_in_list != first);
    QCOMPARE(window.model()->Value(window.grid()->currentIndex().row(), "WKSEQNO"), shown_in_list);
  }

  void UploadWindowOpensWithNothingToPrintAndItsDateColoured() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    const struct {
      const char* today;
      bool red;
    } cases[] = {{"1151212", true}, {"1151211", false}};  // a Saturday, a Friday
    for (const auto& c : cases) {
      f.session().state.TodayROC = c.today;
      TFrmN0AcmPayBk window(f.desktop());
      window.show();
      QCOMPARE(window.payDate()->digits(), QString::fromLatin1(c.today));
      // The colour is read from the date field's style sheet.
      QCOMPARE(window.payDate()->edit()->styleSheet().contains(QStringLiteral("red")), c.red);
      QVERIFY(!Button(window, Qt::Key_F9)->isEnabled());
      QVERIFY(!Button(window, Qt::Key_F5)->isEnabled());
      // The predicate accepts pixels whose red exceeds both green and blue by more than 40. The
      // disabled F9 must have no such pixels.
      QVERIFY2(!duvo::testing::DrawnInColour(Button(window, Qt::Key_F9),
                                             [](const QColor& px) {
                                               return px.red() - px.green() > 40 &&
                                                      px.red() - px.blue() > 40;
                                             }),
               "the disabled F9 is drawn maroon");
    }
  }

  void UploadWritesTheSelectedRowsThenRemakesTheSameFile() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    db::Connection& data = *f.session().connectionData;
    const long long waiting = Count(f, "APDSTAT = '99' AND APDPAYDATE = '20261214'");
    QVERIFY(waiting >= 3);
    // One record has lost its payer's account: it is listed in red and cannot go.
    const std::string broken = Text(f, "MIN(APDSEQ)", "APDSTAT = '99' AND APDPAYDATE = '20261214'");
    // Emptying the payer's account field leaves one listed record that cannot be sent.
    duvo::testing::SetColumn(data, "ACMPAY", "APDBKACTOUT", "", "APDSEQ = ?", {broken});

    TFrmN0AcmPayBk window(f.desktop());
    window.show();
    QVERIFY(!Button(window, Qt::Key_F5)->isEnabled());
    window.payDate()->setDigits(QString());
    QTest::keyClick(&window, Qt::Key_F2);
    // F2 without a debit date is refused with a message and lists nothing.
    QCOMPARE(boxes.LastText(), QStringLiteral("請選擇扣款日"));
    window.payDate()->setDigits(QStringLiteral("1151214"));
    QTest::keyClick(&window, Qt::Key_F2);
    QCOMPARE(window.model()->TotalRows(), static_cast<int>(waiting));
    int red = -1;
    for (int r = 0; r < window.model()->rowCount(); ++r) {
      // The broken row is found by its sequence number because its position depends on the list's
      // order.
      if (window.model()->Value(r, "WKSEQNO") == Q(broken)) red = r;
    }
    QVERIFY(red >= 0);
    QCOMPARE(
        window.model()->data(window.model()->index(red, 1), Qt::ForegroundRole).value<QColor>(),
        QColor(Qt::red));
    // An empty WKACTIVE means the row is not selected. The broken row starts unselected, and a
    // double click names the missing field instead of selecting it.
    QCOMPARE(window.model()->Value(red, "WKACTIVE"), QString());
    window.RowDoubleClicked(red);
    QCOMPARE(boxes.LastText(), QStringLiteral("轉出帳號"));
    QCOMPARE(window.model()->Value(red, "WKACTIVE"), QString());
    // The totals count every row except the broken one, which never becomes selected.
    QCOMPARE(window.Totals().left(7), QStringLiteral("扣款筆數：%1 ").arg(waiting - 1));
    // Every row that may go is selected, so F6 offers to clear them; F6 twice gives them back.
    QCOMPARE(Button(window, Qt::Key_F6)->text(), QStringLiteral("F6：全不選"));
    QTest::keyClick(&window, Qt::Key_F6);
    QVERIFY(!Button(window, Qt::Key_F5)->isEnabled());
    QTest::keyClick(&window, Qt::Key_F6);
    QCOMPARE(window.model()->SelectedCount(), waiting - 1);

    // F9: the list of the selected rows as a workbook.
    const std::filesystem::path book = f.home() / "list.xlsx";
    WhenModalShown([&book](QWidget* w) {
      auto* panel = qobject_cast<TPrintPanel*>(w);
      QVERIFY(panel);
      // The print panel is switched to an Excel workbook written to the given path.
      panel->setKind(OutputKind::kExcelFile);
      panel->setPath(QString::fromStdString(book.string()));
      QTest::keyClick(panel, Qt::Key_F2);
    });
    QTest::keyClick(&window, Qt::Key_F9);
    QVERIFY(std::filesystem::exists(book));
    const report::ReportDocument doc = window.Report();
    QCOMPARE(doc.rows.size(), static_cast<std::size_t>(waiting - 1));
    // The report's first summary value holds the number of listed selected rows.
    QCOMPARE(doc.summary[0].value, std::to_string(waiting - 1));

    // F5: the proposed file carries batch 01; F2 in the panel writes it.
    const std::filesystem::path file = f.home() / "ACMPAY2026121401.txt";
    QString proposed;
    WhenModalShown([&proposed](QWidget* w) {
      QCOMPARE(w->objectName(), QStringLiteral("CopyPanel"));
      proposed = w->findChild<QLineEdit*>("path")->text();
      // The overdue option is offered only when a new batch is made. The re-make below hides it.
      QVERIFY(w->findChild<QCheckBox*>("overdue")->isVisibleTo(w));
      QTest::keyClick(w, Qt::Key_F2);
    });
    QTest::keyClick(&window, Qt::Key_F5);
    QCOMPARE(proposed, QString::fromStdString(file.string()));
    QVERIFY(std::filesystem::exists(file));
    QCOMPARE(CurrentStatusNote(), QStringLiteral("拷貝完成"));
    // Each written record is marked with status 11 and batch 01. The unselected broken record is
    // not.
    QCOMPARE(Count(f, "APDSTAT = '11' AND APDPATCHNO = '01'"), waiting - 1);
    // Written rows leave the list, and the broken one remains.
    QCOMPARE(window.model()->TotalRows(), 1);  // the red row stays
    QCOMPARE(window.model()->Value(0, "WKSEQNO"), Q(broken));
    const std::string first = duvo::testing::ReadFile(file);

    // Re-make: the batch of today's copy, listed whatever its status, written again alike.
    window.remakeMode()->setChecked(true);
    // In re-make mode column 0 is hidden, and F6 is disabled after listing, so rows cannot be
    // picked.
    QVERIFY(window.grid()->isColumnHidden(0));
    QTest::keyClick(&window, Qt::Key_F2);
    QCOMPARE(boxes.LastText(), QStringLiteral("拷貝日期不得空白"));
    window.copyDate()->setDigits(QStringLiteral("1151211"));
    // Finishing the copy date fills the batch list with that day's batches, leaving none current.
    emit window.copyDate()->edit()->editingFinished();
    QCOMPARE(window.batch()->count(), 1);  // the day's one batch, not yet chosen
    QTest::keyClick(&window, Qt::Key_F2);
    QCOMPARE(boxes.LastText(), QStringLiteral("拷貝序號不可空白"));
    // The batch entries show the debit date's digits followed by the two-digit batch number.
    window.batch()->setCurrentIndex(window.batch()->findText(QStringLiteral("2026121401")));
    QCOMPARE(window.batch()->currentIndex(), 0);
    QTest::keyClick(&window, Qt::Key_F2);
    // The batch is listed although its records now have status 11.
    QCOMPARE(window.model()->TotalRows(), static_cast<int>(waiting - 1));
    QVERIFY(!Button(window, Qt::Key_F6)->isEnabled());
    // The file is removed first, so its presence afterwards proves that the re-make wrote it
    // again.
    std::filesystem::remove(file);
    WhenModalShown([](QWidget* w) {
      QVERIFY(!w->findChild<QCheckBox*>("overdue")->isVisibleTo(w));
      QTest::keyClick(w, Qt::Key_F2);
    });
    QTest::keyClick(&window, Qt::Key_F5);
    // The re-made file must be byte-for-byte the one written by the new batch.
    QCOMPARE(duvo::testing::ReadFile(file), first);
    QCOMPARE(window.model()->TotalRows(), 0);
    // A re-make changes no status: the same records remain at status 11.
    QCOMPARE(Count(f, "APDSTAT = '11'"), waiting - 1);
  }

  void UploadOfAUsedUpDayIsStopped() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    // The day's batch counter is set to 99, the highest two-digit batch, so no further batch can
    // be made for that date.
    duvo::testing::AddRow(*f.session().connectionData, "ACMPATCHNO",
                          {{"PAYDATE", "20261214"}, {"MEMO", "扣款檔專用批號"}, {"PATCHNO", "99"}});
    TFrmN0AcmPayBk window(f.desktop());
    window.show();
    window.payDate()->setDigits(QStringLiteral("1151214"));
    QTest::keyClick(&window, Qt::Key_F2);
    QVERIFY(window.model()->TotalRows() > 0);
    QTest::keyClick(&window, Qt::Key_F5);
    QCOMPARE(boxes.LastText(), QStringLiteral("批號序號已達99，無法繼續產生！"));
    QCOMPARE(boxes.boxes().back().title, QStringLiteral("訊息視窗"));
    // The refused F5 sends no record, so none has status 11.
    QCOMPARE(Count(f, "APDSTAT = '11'"), 0);
  }
};

}  // namespace duvo::ui

// QTEST_MAIN creates the application and runs each private slot in turn. The .moc include supplies
// the meta-object code for this file's Q_OBJECT class.
QTEST_MAIN(duvo::ui::DebitListsTest)
#include "debit_lists_test.moc"
