/*
 * Exercises the shared window conventions and the input controls through Qt Test. Each slot builds
 * its own window, grid, edit or date picker, drives it with simulated keys, mouse clicks or typed
 * text, and checks captions, focus, colours, sizes or geometry. Slots that depend on focus first
 * wait for the window to become active. Timed checks (status note, busy panel, column fitting)
 * poll with QTRY so that a late timer or layout pass still counts. The status note and the busy
 * panel are application-wide, so a slot that shows one waits for it to go or removes it before it
 * ends.
 */
#include "core/ui/form_conventions.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>

#include "core/ui/input_controls.h"
#include "support/ui_fixture.h"

namespace duvo::ui {

class FormConventionsTest : public QObject {
  Q_OBJECT

 private slots:
  // Caption and colour come from the standard table keyed by the object name. BtnSave gets purple
  // in its style sheet; BtnExit has an empty colour, so no style sheet is set at all.
  void StandardButtonsGetCaptionsAndColours() {
    TFrmBase form(QStringLiteral("測試"));
    QPushButton* save = form.AddButton("BtnSave", Qt::Key_F2);
    QPushButton* exit = form.AddButton("BtnExit", Qt::Key_F10);
    QCOMPARE(save->text(), QStringLiteral("F2：存檔"));
    QVERIFY(save->styleSheet().contains("purple"));
    QCOMPARE(exit->text(), QStringLiteral("F10：離開"));
    QVERIFY(exit->styleSheet().isEmpty());
  }

  // A function key presses its button only while that button is enabled and visible, and Esc
  // stands in for F10.
  void KeysPressOnlyEnabledVisibleButtons() {
    TFrmBase form(QStringLiteral("測試"));
    QPushButton* save = form.AddButton("BtnSave", Qt::Key_F2);
    QPushButton* exit = form.AddButton("BtnExit", Qt::Key_F10);
    int saves = 0, exits = 0;
    connect(save, &QPushButton::clicked, [&] { ++saves; });
    connect(exit, &QPushButton::clicked, [&] { ++exits; });
    // The form must be shown: the buttons of a hidden window are not visible, so no key would
    // press them.
    form.show();
    QTest::keyClick(&form, Qt::Key_F2);
    QCOMPARE(saves, 1);
    // The second F2 lands while the button is disabled, and the third while it is hidden. The
    // count staying at 1 proves both were ignored.
    save->setEnabled(false);
    QTest::keyClick(&form, Qt::Key_F2);
    save->setEnabled(true);
    save->hide();
    QTest::keyClick(&form, Qt::Key_F2);
    QCOMPARE(saves, 1);
    QTest::keyClick(&form, Qt::Key_Escape);  // Esc acts as F10
    QCOMPARE(exits, 1);
    // Esc only clicks the F10 button; closing is left to that button's handler calling Leave.
    QVERIFY(form.isVisible());  // the F10 handler decides whether to close
  }

  // Trace: the first note appears at 0 s, and the second at 1 s restarts the 2-second clock. At
  // 2.5 s the second note is only 1.5 s old and still shows. It should vanish near 3 s, inside the
  // 2 s that QTRY waits.
  void StatusNoteIsReplacedAndDisappears() {
    QWidget panel;
    panel.resize(300, 40);
    panel.show();
    ShowStatusNote(&panel, QStringLiteral("資料已刪除"));
    QTest::qWait(1000);
    ShowStatusNote(&panel, QStringLiteral("處理完成"));
    QCOMPARE(CurrentStatusNote(), QStringLiteral("處理完成"));
    QTest::qWait(1500);  // 2.5 s after the first, 1.5 s after the second
    QCOMPARE(CurrentStatusNote(), QStringLiteral("處理完成"));
    QTRY_COMPARE_WITH_TIMEOUT(CurrentStatusNote(), QString(), 2000);
  }

  // The counter starts at 1 second. 58 ticks give 59 seconds, and the next tick carries into the
  // minutes as "1分0秒" rather than showing 60 seconds.
  void BusyCounterCountsMinutesAndSeconds() {
    BusyCounter counter;
    QCOMPARE(counter.Text(), QStringLiteral("0分1秒"));
    for (int i = 0; i < 58; ++i) counter.Tick();
    QCOMPARE(counter.Text(), QStringLiteral("0分59秒"));
    counter.Tick();
    QCOMPARE(counter.Text(), QStringLiteral("1分0秒"));
    counter.Tick();
    QCOMPARE(counter.Text(), QStringLiteral("1分1秒"));
    QWidget window;
    window.resize(600, 400);
    ShowBusyPanel(&window, true);
    QVERIFY(BusyPanelShown());
    ShowBusyPanel(&window, false);
    // Hiding is polled with QTRY rather than required at once.
    QTRY_VERIFY(!BusyPanelShown());
  }

  // Covers upper-casing, the byte limit and the alphanumeric character set of Big5LineEdit.
  void Big5EditLimitsBytesAndCase() {
    Big5LineEdit edit(5);
    edit.setUpperCase(true);
    edit.show();
    // Lower-case ASCII is swapped for upper case before the edit inserts it.
    QTest::keyClicks(&edit, "ab1");
    QCOMPARE(edit.text(), QStringLiteral("AB1"));
    edit.clear();
    // The field holds 5 bytes: the third character does not fit, one more ASCII byte does.
    duvo::testing::TypeText(&edit, QStringLiteral("王小明x"));
    // Trace: 王 and 小 take four of the five bytes, 明 would need two more and is cut, and x takes
    // the last byte and is upper-cased.
    QCOMPARE(edit.text(), QStringLiteral("王小X"));
    Big5LineEdit digits(3);
    digits.setChars(Big5LineEdit::Chars::kAlnum);
    digits.show();
    // The '-' is neither an ASCII letter nor a digit, so kAlnum drops it; "ab" stays within the 3
    // bytes.
    QTest::keyClicks(&digits, "a-b");
    QCOMPARE(digits.text(), QStringLiteral("ab"));
  }

  // The filter works on a plain QLineEdit: 'a' and '-' are dropped, while digits and the comma
  // pass.
  void DigitFilterDropsOtherKeys() {
    QLineEdit edit;
    DigitKeyFilter filter;
    edit.installEventFilter(&filter);
    edit.show();
    QTest::keyClicks(&edit, "1,2a3-");
    QCOMPARE(edit.text(), QStringLiteral("1,23"));
  }

  void CalendarMarksWeekendsAndHolidays() {
    // Holidays are listed as month-day strings, so "1225" marks the 25th of December in any year.
    HolidayList holidays({"1225"});
    TFrmPickDate picker(QDate(2026, 12, 11), kDateRocYYYMMDD, &holidays);
    // A ROC date type shows the year less the ROC offset; the AD picker below shows the same year
    // unchanged.
    QCOMPARE(picker.titleText(), QStringLiteral("115 年   12 月"));
    QCalendarWidget* cal = picker.calendar();
    QCOMPARE(cal->dateTextFormat(QDate(2026, 12, 13)).foreground().color(), QColor(Qt::red));
    QCOMPARE(cal->dateTextFormat(QDate(2026, 12, 12)).foreground().color(), QColor(Qt::darkGreen));
    QCOMPARE(cal->dateTextFormat(QDate(2026, 12, 25)).foreground().color(), QColor(Qt::red));
    TFrmPickDate ad(QDate(2026, 12, 11), kDateAdYYYYMMDD, nullptr);
    QCOMPARE(ad.titleText(), QStringLiteral("2026 年   12 月"));
  }

  // A function key acts on its button whatever has the focus; a grid's pending in-place edit is
  // committed before, and a combo box in a grid does not swallow the key.
  void FunctionKeysWinOverTheFocusedControl() {
    TFrmBase form(QStringLiteral("測試"));
    // The grid holds an ordinary text cell and, in the second column, a combo box as a cell
    // widget, the two cases the function keys must get past.
    auto* grid = new QTableWidget(1, 2, &form);
    grid->setItem(0, 0, new QTableWidgetItem(QStringLiteral("舊")));
    auto* box = new QComboBox(grid);
    box->addItems({QStringLiteral("是"), QStringLiteral("否")});
    grid->setCellWidget(0, 1, box);
    form.content()->addWidget(grid);
    QPushButton* save = form.AddButton("BtnSave", Qt::Key_F2);
    QStringList saved;
    connect(save, &QPushButton::clicked, [&] {
      saved << grid->item(0, 0)->text() + "/" + box->currentText();
    });
    // The window is set up as the program's windows are, before it is shown.
    SetupForm(&form);
    form.show();
    // Focus and key events reach the window only once it is active.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    grid->setCurrentCell(0, 0);
    grid->editItem(grid->item(0, 0));
    // editItem opens an in-place editor that takes the focus, so the editor is found as the focus
    // widget.
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, "new");
    // F2 is pressed inside the open editor. The click handler reads the item and sees "new", so
    // the edit was committed before the button acted.
    QTest::keyClick(editor, Qt::Key_F2);
    QCOMPARE(saved, QStringList{QStringLiteral("new/是")});
    box->setFocus();
    box->setCurrentIndex(1);
    // The combo box has the focus and would otherwise take F2 itself. The second record shows the
    // button ran and saw the new choice.
    QTest::keyClick(box, Qt::Key_F2);
    QCOMPARE(saved.size(), 2);
    QCOMPARE(saved.last(), QStringLiteral("new/否"));
  }

  // A key the window claims (Ctrl+K opens a panel) wins over a line edit's own binding of it
  // (delete to the end of the line on X11), and Ctrl+F8 switches the magnifier.
  void ClaimedKeysWinOverEditBindings() {
    TFrmBase form(QStringLiteral("測試"));
    auto* edit = new QLineEdit(QStringLiteral("0040001"), &form);
    form.content()->addWidget(edit);
    int panels = 0;
    // Ctrl+K is registered as a window key with an action, which makes the window claim it.
    form.AddWindowKey(QKeyCombination(Qt::ControlModifier, Qt::Key_K), [&] { ++panels; });
    auto* magnifier = new Magnifier(&form);
    form.AddButton("BtnExit", Qt::Key_F10);
    SetupForm(&form);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    edit->setFocus();
    // The cursor sits at 0, so the edit's own Ctrl+K would delete the whole text. The unchanged
    // text proves that binding never ran.
    edit->setCursorPosition(0);
    QTest::keyClick(edit, Qt::Key_K, Qt::ControlModifier);
    QCOMPARE(panels, 1);
    QCOMPARE(edit->text(), QStringLiteral("0040001"));
    // Ctrl+F8 pressed twice in the edit switches the magnifier on, then off.
    QTest::keyClick(edit, Qt::Key_F8, Qt::ControlModifier);
    QVERIFY(magnifier->isVisible());
    QTest::keyClick(edit, Qt::Key_F8, Qt::ControlModifier);
    QVERIFY(!magnifier->isVisible());
  }

  // Enter in a field moves to the next field and never presses the "…" beside it; a field whose
  // window acts on Enter itself keeps that.
  void EnterMovesToTheNextField() {
    TFrmBase form(QStringLiteral("測試"));
    auto* name = new QLineEdit(&form);
    auto* pick = new QPushButton(QStringLiteral("…"), &form);
    auto* bank = new QLineEdit(&form);
    auto* code = new QLineEdit(&form);
    auto* row = new QHBoxLayout;
    row->addWidget(name);
    row->addWidget(pick);
    row->addWidget(bank);
    row->addWidget(code);
    form.content()->addLayout(row);
    int picks = 0, entered = 0;
    connect(pick, &QPushButton::clicked, [&] { ++picks; });
    connect(code, &QLineEdit::returnPressed, [&] { ++entered; });
    form.AddButton("BtnExit", Qt::Key_F10);
    SetupForm(&form);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    name->setFocus();
    // Return in the name field moves the focus to the "…" button next in the tab order without
    // clicking it, since SetupForm made no form button a default.
    QTest::keyClick(name, Qt::Key_Return);
    QCOMPARE(picks, 0);
    QVERIFY(!pick->isDefault());
    QCOMPARE(QApplication::focusWidget(), pick);  // the next in the tab order
    bank->setFocus();
    // Keypad Enter moves on just as Return does.
    QTest::keyClick(bank, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(QApplication::focusWidget(), code);
    // code's own returnPressed handler runs exactly once. The focus stays on code, no button is
    // pressed and the form stays open.
    QTest::keyClick(code, Qt::Key_Return);
    QCOMPARE(entered, 1);
    QCOMPARE(QApplication::focusWidget(), code);
    QCOMPARE(picks, 0);
    QVERIFY(form.isVisible());
  }

  // A form taller than the screen scrolls inside a window that fits; the bar stays whole.
  void LongFormScrollsInsideAWindowThatFits() {
    TFrmBase form(QStringLiteral("測試"));
    // Forty line edits make a form taller than the largest window allowed.
    for (int i = 0; i < 40; ++i) {
      form.content()->addWidget(new QLineEdit(QString::number(i), &form));
    }
    QPushButton* exit = form.AddButton("BtnExit", Qt::Key_F10);
    SetupForm(&form);
    form.show();
    // The window is capped at LargestWindowSize, the form scrolls inside, and the button bar lies
    // wholly within the window.
    QVERIFY(form.height() <= LargestWindowSize().height());
    QVERIFY(form.width() <= LargestWindowSize().width());
    const QRect bar(form.buttonBar()->mapTo(&form, QPoint(0, 0)), form.buttonBar()->size());
    QVERIFY(form.rect().contains(bar));
    // The exit button is not squeezed below its preferred width.
    QVERIFY(exit->width() >= exit->sizeHint().width());
  }

  void StatusNoteKeepsClearOfTheButtons() {
    TFrmBase form(QStringLiteral("測試"));
    form.content()->addWidget(new QLineEdit(&form));
    QList<QPushButton*> buttons;
    for (const char* name : {"BtnSave", "BtnDel", "BtnPrev", "BtnNext", "BtnExit"}) {
      // Key 0 binds no function key; these buttons are only there to fill the bar beside the note.
      buttons << form.AddButton(name, 0);
    }
    SetupForm(&form);
    form.show();
    ShowStatusNote(form.buttonBar(), QStringLiteral("資料已存檔"));
    auto* note = form.findChild<QLabel*>("StatusNote");
    QVERIFY(note);
    // The note's drawn area is its rectangle clipped to its parent, which is what must stay clear
    // of every button.
    const QRect drawn(note->mapTo(form.buttonBar(), QPoint(0, 0)),
                      note->size().boundedTo(note->parentWidget()->size()));
    QVERIFY(note->width() >= note->sizeHint().width());
    for (QPushButton* button : buttons) {
      QVERIFY2(!drawn.intersects(button->geometry()), qPrintable(button->text()));
    }
    // A null panel removes the application-wide note at once, so it cannot leak into later slots.
    ShowStatusNote(nullptr, QString());
  }

  // Grid columns grow to their longest value as rows come; the heading is never cut either.
  void GridColumnsFitTheirContent() {
    TFrmBase form(QStringLiteral("測試"));
    auto* grid = new QTableWidget(0, 3, &form);
    grid->setHorizontalHeaderLabels(
        {QStringLiteral("用戶編號"), QStringLiteral("身分證/統一編號"), QStringLiteral("名稱")});
    // Columns start at 30 pixels so that fitting them is visible.
    for (int c = 0; c < 3; ++c) grid->setColumnWidth(c, 30);
    form.content()->addWidget(grid);
    form.AddButton("BtnExit", Qt::Key_F10);
    SetupForm(&form);
    form.show();
    // The row is added after the window is shown, so only keeping the columns fitted can widen
    // column 0; QTRY waits for that.
    grid->insertRow(0);
    grid->setItem(0, 0, new QTableWidgetItem(QStringLiteral("A0100000061234567890")));
    grid->setItem(0, 1, new QTableWidgetItem(QStringLiteral("A123456789")));
    QTRY_VERIFY(grid->columnWidth(0) >=
                grid->fontMetrics().horizontalAdvance(QStringLiteral("A0100000061234567890")));
    // Column 1 holds a short value under a long heading, and it must still be at least as wide as
    // the heading needs.
    QVERIFY(grid->columnWidth(1) >= grid->horizontalHeader()->sectionSizeHint(1));
  }

  void CalendarSpeaksChineseWithoutANavigationBar() {
    TFrmPickDate picker(QDate(2026, 12, 11), kDateRocYYYMMDD, nullptr);
    picker.show();
    // The calendar's own navigation bar and the window's title band are hidden; the picker's month
    // heading replaces them.
    QVERIFY(!picker.calendar()->isNavigationBarVisible());
    QVERIFY(!picker.findChild<QLabel*>("TitleBand")->isVisible());
    QTest::mouseClick(picker.findChild<QToolButton*>("BtnNextMonth"), Qt::LeftButton);
    // One click past the twelfth month of 115 turns the title to the first month of 116.
    QCOMPARE(picker.titleText(), QStringLiteral("116 年   1 月"));
    auto* days = picker.calendar()->findChild<QTableView*>();
    // Weeks start on Sunday, and the heads are single Chinese characters from the Taiwan locale.
    QCOMPARE(days->model()->index(0, 0).data().toString(), QStringLiteral("日"));
    QCOMPARE(days->model()->index(0, 1).data().toString(), QStringLiteral("一"));
  }
};

}  // namespace duvo::ui

// QTEST_MAIN creates the application object and runs every private slot in order.
QTEST_MAIN(duvo::ui::FormConventionsTest)
#include "form_conventions_test.moc"
