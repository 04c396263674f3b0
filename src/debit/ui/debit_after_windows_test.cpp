/*
 * Drives the two post-answer debit windows end to end against the demo company's data, pressing
 * their function keys and reading back grid values, counters, message boxes and ACMPAY rows. Each
 * slot builds its own DesktopFixture and BoxRecorder, logs in, then rewrites the demo debits'
 * status, batch and bank answer with Answer before opening a window, so every case starts from
 * known records. Modal dialogs (the bulk-change dialog, the print panel, the customer picker) are
 * handled by callbacks registered with WhenModalShown before the key that opens them. The copy
 * window is checked for what it writes to the table, and the query window for what it lists,
 * counts and exports.
 */
#include "debit/ui/debit_after_windows.h"

#include <QtTest>
#include <algorithm>
#include <filesystem>

#include "core/db/connection.h"
#include "core/ui/print_panel.h"
#include "debit/ui/debit_lists.h"
#include "shared/strings.h"
#include "support/db_rows.h"
#include "support/temp_dir.h"
#include "support/ui_fixture.h"

namespace duvo::ui {

using duvo::testing::BoxRecorder;
using duvo::testing::DesktopFixture;
using duvo::testing::WhenModalShown;

// Helpers read and write ACMPAY through the session's data connection, so assertions see what the
// windows committed and not only what their models hold.
class DebitAfterWindowsTest : public QObject {
  Q_OBJECT

  static db::Connection& Data(DesktopFixture& f) { return *f.session().connectionData; }
  // The condition goes to CountRows with optional bound parameters, so callers pass text such as
  // "APDSTAT = '99' AND APDCTID = ?" with the value in p.
  static long long Count(DesktopFixture& f, const std::string& condition,
                         const db::Params& p = {}) {
    return duvo::testing::CountRows(Data(f), "ACMPAY", condition, p);
  }
  // The demo's five waiting debits of 12-14 (1,500 to 2,500), by record number.
  static std::vector<std::string> DemoSeqs(DesktopFixture& f) {
    return duvo::testing::ColumnValues(Data(f), "ACMPAY", "APDSEQ");
  }
  // Marks a record as written to batch 01 of 12-14 on 12-11, with the bank's answer when the
  // status is "00".
  static void Answer(DesktopFixture& f, const std::string& seq, const std::string& status,
                     const std::string& code, const std::string& message) {
    // Writes the five columns one UPDATE at a time, keyed by APDSEQ; the fixed copy date 20261211
    // and patch "01" are why the batch list later shows a single entry.
    const std::pair<const char*, std::string> values[] = {{"APDSTAT", status},
                                                          {"APDCOPYDATE", "20261211"},
                                                          {"APDPATCHNO", "01"},
                                                          {"APDRSCODE", code},
                                                          {"APDSTATMSG", message}};
    for (const auto& [column, value] : values) {
      duvo::testing::SetColumn(Data(f), "ACMPAY", column, value, "APDSEQ = ?", {seq});
    }
  }
  // The windows expose their function-key buttons by key, so tests check both a button's caption
  // and whether it is enabled.
  static QPushButton* Button(TFrmBase& w, int key) { return w.ButtonForKey(key); }

 private slots:
  void CopiesTwoOfFiveSelectedRowsWithAChangedDebitDate() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    const std::vector<std::string> seqs = DemoSeqs(f);
    QCOMPARE(seqs.size(), std::size_t{5});
    // Every demo debit becomes an answered refusal with code 4001, so all five qualify for the
    // failed-only listing below.
    for (const std::string& seq : seqs) Answer(f, seq, "00", "4001", "存款不足");

    TFrmN0AcmPayDataCopy window(f.desktop());
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QCOMPARE(Button(window, Qt::Key_F6)->text(), QStringLiteral("F6：全　選"));
    // Before any listing, the copy, select-all and bulk-change buttons start disabled.
    for (int key : {Qt::Key_F5, Qt::Key_F6, Qt::Key_F7}) QVERIFY(!Button(window, key)->isEnabled());

    // The batch mode needs a copy date and a batch of that day.
    QTest::keyClick(&window, Qt::Key_F2);
    QCOMPARE(boxes.LastText(), QStringLiteral("拷貝日期不得空白"));
    QCOMPARE(boxes.boxes().back().title, QStringLiteral("提示視窗"));
    QVERIFY(window.copyDate()->edit()->hasFocus());
    // The copy date is typed in ROC digits: 1151211 is year 115, which the batch list reads as
    // 2026-12-11.
    window.copyDate()->setDigits(QStringLiteral("1151211"));
    // Emitting editingFinished by hand is what makes the window fill the batch list for the date
    // just typed.
    emit window.copyDate()->edit()->editingFinished();
    QCOMPARE(window.batch()->count(), 1);
    // The single entry joins the debit date 20261214 with the patch "01" that Answer wrote.
    QCOMPARE(window.batch()->itemText(0), QStringLiteral("2026121401"));
    QTest::keyClick(&window, Qt::Key_F2);
    QCOMPARE(boxes.LastText(), QStringLiteral("拷貝序號不可空白"));
    QVERIFY(window.batch()->hasFocus());

    window.batch()->setCurrentIndex(0);
    window.failedOnly()->setChecked(true);
    QTest::keyClick(&window, Qt::Key_F2);
    QCOMPARE(window.model()->TotalRows(), 5);
    // Five rows of the demo's 1,500 to 2,500 amounts add up to 10,000, and all rows start
    // selected, hence the count of 5.
    QCOMPARE(window.Totals(), QStringLiteral("扣款筆數：5 扣款金額合計：10,000"));
    QCOMPARE(Button(window, Qt::Key_F6)->text(), QStringLiteral("F6：全不選"));
    QCOMPARE(window.model()->Value(0, "WKSTATMSG"), QStringLiteral("存款不足"));

    // None, then the second and the fourth row.
    QTest::keyClick(&window, Qt::Key_F6);
    QCOMPARE(window.Totals(), QStringLiteral("扣款筆數：0 扣款金額合計：0"));
    for (int key : {Qt::Key_F5, Qt::Key_F7}) QVERIFY(!Button(window, key)->isEnabled());
    QVERIFY(Button(window, Qt::Key_F6)->isEnabled());
    // After F6 clears everything, toggling rows 1 and 3 selects two debits summing to 4,000.
    window.model()->Toggle(1);
    window.model()->Toggle(3);
    QCOMPARE(window.Totals(), QStringLiteral("扣款筆數：2 扣款金額合計：4,000"));
    const QString second = window.model()->Value(1, "WKSEQNO");
    const QString fourth = window.model()->Value(3, "WKSEQNO");

    // F7: the maintenance list's dialog; the change lands on the two rows only.
    WhenModalShown([](QWidget* w) {
      // F7 opens the bulk-change dialog; the callback ticks its first box, sets a new debit date
      // 1151221 and confirms with F2.
      auto* dialog = qobject_cast<TFrmN0AcmPayGModify*>(w);
      QVERIFY(dialog);
      dialog->box(0)->setChecked(true);
      dialog->payDate()->setDigits(QStringLiteral("1151221"));
      QTest::keyClick(dialog, Qt::Key_F2);
    });
    QTest::keyClick(&window, Qt::Key_F7);
    // Only the two selected rows take the new date, while row 0 keeps 1151214.
    QCOMPARE(window.model()->Value(1, "WKPAYDATE"), QStringLiteral("1151221"));
    QCOMPARE(window.model()->Value(3, "WKPAYDATE"), QStringLiteral("1151221"));
    QCOMPARE(window.model()->Value(0, "WKPAYDATE"), QStringLiteral("1151214"));
    QCOMPARE(Count(f, "APDPAYDATE = '20261221'"), 0LL);  // nothing written yet

    QTest::keyClick(&window, Qt::Key_F5);
    // After F5 the grid empties and the buttons disable again, so a second F5 cannot copy the same
    // rows twice.
    QCOMPARE(boxes.LastText(), QString::fromUtf8(debit::kCopyDone));
    QCOMPARE(boxes.boxes().back().title, QStringLiteral("提示視窗"));
    QCOMPARE(window.model()->TotalRows(), 0);
    QCOMPARE(window.Totals(), QStringLiteral("扣款筆數：0 扣款金額合計：0"));
    for (int key : {Qt::Key_F5, Qt::Key_F6, Qt::Key_F7}) QVERIFY(!Button(window, key)->isEnabled());

    // Two new waiting records of the new date, copied from the two rows; the five stay.
    QCOMPARE(Count(f, "1 = 1"), 7LL);
    // The copies are new waiting records (status 99) marked as system copies, with the changed
    // date, entered on the copy date, and owned by the logged-in user.
    QCOMPARE(Count(f,
                   "APDSTAT = '99' AND APDCOMEFROM = '系統複製' AND APDPAYDATE = '20261221' "
                   "AND APDKEYDATE = '20261211' AND APDCANDUE = 0 AND APDAUTH = 'ADMIN'"),
             2LL);
    // Each copied record's customer has exactly one waiting record, so the two copies came from
    // the two selected rows and not from the others.
    for (const QString& seq : {second, fourth}) {
      const std::string customer =
          duvo::testing::ValueOf(Data(f), "ACMPAY", "APDCTID", "APDSEQ = ?", {S(seq)});
      QCOMPARE(Count(f, "APDSTAT = '99' AND APDCTID = ?", {customer}), 1LL);
    }
    // The five refused originals keep their status, date and code, showing that copying never
    // changes its source.
    QCOMPARE(Count(f, "APDSTAT = '00' AND APDPAYDATE = '20261214' AND APDRSCODE = '4001'"), 5LL);
  }

  void ListsByUploadDaysAndRefusesAReversedRange() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    const std::vector<std::string> seqs = DemoSeqs(f);
    Answer(f, seqs[0], "00", "0000", "");
    Answer(f, seqs[1], "00", "4001", "存款不足");
    // Status 11 marks a sent record without an answer; seqs[3] and seqs[4] stay waiting.
    Answer(f, seqs[2], "11", "", "");

    TFrmN0AcmPayDataCopy window(f.desktop());
    window.show();
    window.byDate()->setChecked(true);
    QVERIFY(!window.copyDate()->isEnabled());
    window.startDate()->setDigits(QStringLiteral("1151220"));
    window.endDate()->setDigits(QStringLiteral("1151210"));
    emit window.endDate()->edit()->editingFinished();
    // A range whose end falls before its start is rejected as the end field is left, and that
    // field is emptied.
    QCOMPARE(boxes.LastText(), QStringLiteral("迄日不得小於起日"));
    QVERIFY(window.endDate()->digits().isEmpty());
    window.endDate()->setDigits(QStringLiteral("1151213"));
    // With end 13 now below start 20, leaving the start field clears the start instead.
    emit window.startDate()->edit()->editingFinished();
    QCOMPARE(boxes.LastText(), QStringLiteral("起日不得大於迄日"));
    QVERIFY(window.startDate()->digits().isEmpty());

    // Upload days up to the 13th: every sent record, never a waiting one.
    QTest::keyClick(&window, Qt::Key_F2);
    // With no start date, the three sent or answered records qualify; the two waiting ones never
    // list.
    QCOMPARE(window.model()->TotalRows(), 3);
    // Only the refused one when asked for failures; a success carries no text.
    window.failedOnly()->setChecked(true);
    QTest::keyClick(&window, Qt::Key_F2);
    // Failed-only drops the success (code 0000, empty message) and the sent-only record, leaving
    // seqs[1].
    QCOMPARE(window.model()->TotalRows(), 1);
    QCOMPARE(window.model()->Value(0, "WKSEQNO"), Q(seqs[1]));
    // Before the batch was written: nothing.
    window.endDate()->setDigits(QStringLiteral("1151210"));
    QTest::keyClick(&window, Qt::Key_F2);
    // The batch was written on 12-11, so a range ending on 12-10 finds nothing and empties the
    // grid.
    QCOMPARE(boxes.LastText(), QStringLiteral("無符合資料"));
    QCOMPARE(window.model()->TotalRows(), 0);
  }

  void QueryKeepsTheTickedStatusesAndCountsTheAnswers() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    const std::vector<std::string> seqs = DemoSeqs(f);
    // seqs[0] waits; [1] was sent; [2] paid "0000"; [3] refused; [4] paid "000".
    Answer(f, seqs[1], "11", "", "");
    Answer(f, seqs[2], "00", "0000", "");
    Answer(f, seqs[3], "00", "4001", "存款不足");
    // Code "000" differs from "0000", yet the cases below count both as successes.
    Answer(f, seqs[4], "00", "000", "");

    TFrmN02QAcmData window(f.desktop());
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY(window.byDate()->isChecked());
    QVERIFY(window.statusBox(0)->isChecked());
    for (int key : {Qt::Key_F3, Qt::Key_F9}) QVERIFY(!Button(window, key)->isEnabled());
    QCOMPARE(Button(window, Qt::Key_F2)->text(), QStringLiteral("F2：確　定"));

    window.startDate()->setDigits(QStringLiteral("1151314"));
    QTest::keyClick(&window, Qt::Key_F2);
    // Month 13 in 1151314 fails validation, and focus returns to the start field.
    QCOMPARE(boxes.LastText(), QStringLiteral("扣帳日期不合法"));
    QVERIFY(window.startDate()->edit()->hasFocus());
    window.startDate()->setDigits(QStringLiteral("1151214"));
    window.endDate()->setDigits(QStringLiteral("1151214"));

    // The default box: the waiting record alone, which has no batch yet.
    QTest::keyClick(&window, Qt::Key_F2);
    // Only status box 0 is ticked by default, so only seqs[0] lists, with no batch number.
    QCOMPARE(window.model()->TotalRows(), 1);
    QCOMPARE(window.model()->Value(0, "WKMEMO"), QStringLiteral("待轉"));
    QCOMPARE(window.model()->Value(0, "WKPATCHNO"), QString());
    QCOMPARE(window.Counters(),
             QStringLiteral("資料筆數：1 選取筆數：1 扣款成功筆數：0 扣款失敗筆數：0"));

    struct Case {
      bool boxes[4];
      int rows;
      const char* counters;
    };
    // Box 1 finds seqs[1]; box 2 finds seqs[2] and seqs[4]; box 3 finds seqs[3]; all four give 5
    // rows with 2 successes and 1 failure.
    const Case cases[] = {
        {{false, true, false, false}, 1, "資料筆數：1 選取筆數：1 扣款成功筆數：0 扣款失敗筆數：0"},
        {{false, false, true, false}, 2, "資料筆數：2 選取筆數：2 扣款成功筆數：2 扣款失敗筆數：0"},
        {{false, false, false, true}, 1, "資料筆數：1 選取筆數：1 扣款成功筆數：0 扣款失敗筆數：1"},
        {{true, true, true, true}, 5, "資料筆數：5 選取筆數：5 扣款成功筆數：2 扣款失敗筆數：1"},
    };
    for (const Case& c : cases) {
      for (int i = 0; i < 4; ++i) window.statusBox(i)->setChecked(c.boxes[i]);
      QTest::keyClick(&window, Qt::Key_F2);
      QCOMPARE(window.model()->TotalRows(), c.rows);
      QCOMPARE(window.Counters(), QString::fromUtf8(c.counters));
    }
    // Every row listed: the refused one answered, with the bank's text.
    const int refused = 3;  // rows follow the record numbers
    QCOMPARE(window.model()->Value(refused, "WKMEMO"), QStringLiteral("已回饋"));
    QCOMPARE(window.model()->Value(refused, "WKPATCHNO"), QStringLiteral("2026121401"));
    QCOMPARE(window.model()->Value(refused, "WKSTATMSG"), QStringLiteral("存款不足"));

    // F3 and F9 need a selected row; the selection changes no counter but its own.
    window.model()->SetAll(false);
    QCOMPARE(window.Counters(),
             QStringLiteral("資料筆數：5 選取筆數：0 扣款成功筆數：2 扣款失敗筆數：1"));
    for (int key : {Qt::Key_F3, Qt::Key_F9}) QVERIFY(!Button(window, key)->isEnabled());
    window.model()->Toggle(4);
    for (int key : {Qt::Key_F3, Qt::Key_F9}) QVERIFY(Button(window, key)->isEnabled());

    // F9: the text file and the workbook hold every listed row, selected or not.
    const std::filesystem::path text = f.home() / "query.txt";
    // The print panel opens set to the printer; the callback switches it to a text file at a known
    // path and confirms.
    WhenModalShown([&text](QWidget* w) {
      auto* panel = qobject_cast<TPrintPanel*>(w);
      QVERIFY(panel);
      QCOMPARE(panel->kind(), OutputKind::kPrinter);
      panel->setKind(OutputKind::kText);
      panel->setPath(QString::fromStdString(text.string()));
      QTest::keyClick(panel, Qt::Key_F2);
    });
    QTest::keyClick(&window, Qt::Key_F9);
    QCOMPARE(boxes.LastText(), QStringLiteral("匯出文字檔成功!!"));
    const std::string written = duvo::testing::ReadFile(text);
    // Five rows between the five head lines and the totals.
    QCOMPARE(std::count(written.begin(), written.end(), '\n'), 11L);
    const std::filesystem::path book = f.home() / "query.xlsx";
    WhenModalShown([&book](QWidget* w) {
      auto* panel = qobject_cast<TPrintPanel*>(w);
      QVERIFY(panel);
      panel->setKind(OutputKind::kExcelFile);
      panel->setPath(QString::fromStdString(book.string()));
      QTest::keyClick(panel, Qt::Key_F2);
    });
    QTest::keyClick(&window, Qt::Key_F9);
    QVERIFY(std::filesystem::exists(book));
    const report::ReportDocument doc = window.Report();
    QCOMPARE(doc.rows.size(), std::size_t{5});
    QCOMPARE(doc.company_name, f.session().state.CompanyName);
    // The second summary entry carries the amount total of all five listed rows, the same 10,000
    // as the copy window's.
    QCOMPARE(doc.summary[1].value, std::string("10,000"));

    // A batch with the default box alone lists nothing: a batch never holds a waiting record.
    window.byBatch()->setChecked(true);
    // The waiting box alone, in batch mode, must find nothing, since Answer gave batches only to
    // sent records.
    for (int i = 0; i < 4; ++i) window.statusBox(i)->setChecked(i == 0);
    QTest::keyClick(&window, Qt::Key_F2);
    QCOMPARE(boxes.LastText(), QStringLiteral("拷貝日期不可空白"));
    window.copyDate()->setDigits(QStringLiteral("1151211"));
    emit window.copyDate()->edit()->editingFinished();
    window.batch()->setCurrentIndex(0);
    QTest::keyClick(&window, Qt::Key_F2);
    QCOMPARE(boxes.LastText(), QStringLiteral("無符合資料"));
    QCOMPARE(window.Counters(),
             QStringLiteral("資料筆數：0 選取筆數：0 扣款成功筆數：0 扣款失敗筆數：0"));
    for (int key : {Qt::Key_F3, Qt::Key_F9}) QVERIFY(!Button(window, key)->isEnabled());
    // Adding the success box lists seqs[2] and seqs[4], both in batch 01.
    window.statusBox(2)->setChecked(true);
    QTest::keyClick(&window, Qt::Key_F2);
    QCOMPARE(window.model()->TotalRows(), 2);
  }

  void CustomerPickedByNameFillsTheNumberTheQueryUses() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    const std::vector<std::string> seqs = DemoSeqs(f);
    const std::string id =
        duvo::testing::ValueOf(Data(f), "ACMPAY", "APDCTID", "APDSEQ = ?", {seqs[2]});
    const std::string name = duvo::testing::ValueOf(Data(f), "CTBASE", "CTNAME", "CTID = ?", {id});
    TFrmN02QAcmData window(f.desktop());
    window.show();
    window.customerName()->setText(Q(name));
    // The picker opened from the name field is confirmed with F2, which writes the customer number
    // back next to the name.
    WhenModalShown([](QWidget* w) { QTest::keyClick(w, Qt::Key_F2); });
    window.findChild<QPushButton*>("PickCustomerName")->click();
    QCOMPARE(window.customer()->text(), Q(id));
    QCOMPARE(window.customerName()->text(), Q(name));
    QTest::keyClick(&window, Qt::Key_F2);
    QCOMPARE(window.model()->TotalRows(), 1);
    QCOMPARE(window.model()->Value(0, "WKSEQNO"), Q(seqs[2]));
    // The group narrows the same way, exactly.
    window.group()->setText(QStringLiteral("G0"));
    QTest::keyClick(&window, Qt::Key_F2);
    QCOMPARE(boxes.LastText(), QStringLiteral("無符合資料"));
  }
};

}  // namespace duvo::ui

// QTEST_MAIN builds the Qt application and runs each private slot in turn, each with its own
// fixture.
QTEST_MAIN(duvo::ui::DebitAfterWindowsTest)
#include "debit_after_windows_test.moc"
