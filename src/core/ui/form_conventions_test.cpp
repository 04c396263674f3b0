#include "core/ui/form_conventions.h"

#include <QtTest>

#include "core/ui/input_controls.h"
#include "support/ui_fixture.h"

namespace duvo::ui {

class FormConventionsTest : public QObject {
  Q_OBJECT

 private slots:
  void StandardButtonsGetCaptionsAndColours() {
    TFrmBase form(QStringLiteral("測試"));
    QPushButton* save = form.AddButton("BtnSave", Qt::Key_F2);
    QPushButton* exit = form.AddButton("BtnExit", Qt::Key_F10);
    QCOMPARE(save->text(), QStringLiteral("F2：存檔"));
    QVERIFY(save->styleSheet().contains("purple"));
    QCOMPARE(exit->text(), QStringLiteral("F10：離開"));
    QVERIFY(exit->styleSheet().isEmpty());
  }

  void KeysPressOnlyEnabledVisibleButtons() {
    TFrmBase form(QStringLiteral("測試"));
    QPushButton* save = form.AddButton("BtnSave", Qt::Key_F2);
    QPushButton* exit = form.AddButton("BtnExit", Qt::Key_F10);
    int saves = 0, exits = 0;
    connect(save, &QPushButton::clicked, [&] { ++saves; });
    connect(exit, &QPushButton::clicked, [&] { ++exits; });
    form.show();
    QTest::keyClick(&form, Qt::Key_F2);
    QCOMPARE(saves, 1);
    save->setEnabled(false);
    QTest::keyClick(&form, Qt::Key_F2);
    save->setEnabled(true);
    save->hide();
    QTest::keyClick(&form, Qt::Key_F2);
    QCOMPARE(saves, 1);
    QTest::keyClick(&form, Qt::Key_Escape);  // Esc acts as F10
    QCOMPARE(exits, 1);
    QVERIFY(form.isVisible());  // the F10 handler decides whether to close
  }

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
    QTRY_VERIFY(!BusyPanelShown());
  }

  void Big5EditLimitsBytesAndCase() {
    Big5LineEdit edit(5);
    edit.setUpperCase(true);
    edit.show();
    QTest::keyClicks(&edit, "ab1");
    QCOMPARE(edit.text(), QStringLiteral("AB1"));
    edit.clear();
    // The field holds 5 bytes: the third character does not fit, one more ASCII byte does.
    duvo::testing::TypeText(&edit, QStringLiteral("王小明x"));
    QCOMPARE(edit.text(), QStringLiteral("王小X"));
    Big5LineEdit digits(3);
    digits.setChars(Big5LineEdit::Chars::kAlnum);
    digits.show();
    QTest::keyClicks(&digits, "a-b");
    QCOMPARE(digits.text(), QStringLiteral("ab"));
  }

  void DigitFilterDropsOtherKeys() {
    QLineEdit edit;
    DigitKeyFilter filter;
    edit.installEventFilter(&filter);
    edit.show();
    QTest::keyClicks(&edit, "1,2a3-");
    QCOMPARE(edit.text(), QStringLiteral("1,23"));
  }

  void CalendarMarksWeekendsAndHolidays() {
    HolidayList holidays({"1225"});
    TFrmPickDate picker(QDate(2026, 12, 11), kDateRocYYYMMDD, &holidays);
    QCOMPARE(picker.titleText(), QStringLiteral("115 年   12 月"));
    QCalendarWidget* cal = picker.calendar();
    QCOMPARE(cal->dateTextFormat(QDate(2026, 12, 13)).foreground().color(), QColor(Qt::red));
    QCOMPARE(cal->dateTextFormat(QDate(2026, 12, 12)).foreground().color(), QColor(Qt::darkGreen));
    QCOMPARE(cal->dateTextFormat(QDate(2026, 12, 25)).foreground().color(), QColor(Qt::red));
    TFrmPickDate ad(QDate(2026, 12, 11), kDateAdYYYYMMDD, nullptr);
    QCOMPARE(ad.titleText(), QStringLiteral("2026 年   12 月"));
  }
};

}  // namespace duvo::ui

QTEST_MAIN(duvo::ui::FormConventionsTest)
#include "form_conventions_test.moc"
