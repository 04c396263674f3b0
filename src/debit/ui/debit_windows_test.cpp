/*
 * Exercises the debit entry window and the bank-result window through the widgets a clerk would
 * use, against a demo company logged in by DesktopFixture, with BoxRecorder capturing every
 * message box and answering questions. The entry tests fill the form through ChooseCustomer, the
 * date fields and plain field text, press F2, and check both the form's state and the ACMPAY rows
 * afterwards. The result tests first send the demo's waiting debits and rewrite that upload file
 * into a bank answer. They then read it back through F2, holding the background fill between
 * chunks to see the list grow before the import commits.
 */
#include "debit/ui/debit_windows.h"

#include <QtTest>

#include "authorization/groups.h"
#include "core/background_fill.h"
#include "core/db/connection.h"
#include "debit/bank_file.h"
#include "debit/result_import.h"
#include "debit/upload.h"
#include "shared/big5_codec.h"
#include "shared/strings.h"
#include "support/db_rows.h"
#include "support/temp_dir.h"
#include "support/ui_fixture.h"

namespace duvo::ui {

using duvo::testing::BoxRecorder;
using duvo::testing::DesktopFixture;
using duvo::testing::TypeText;

// Each private slot builds its own DesktopFixture, so the tests share no window or session, and
// each one that stores data logs in to the demo company first.
class DebitWindowsTest : public QObject {
  Q_OBJECT

  // Debit records of the company database meeting a condition.
  static long long Count(DesktopFixture& f, const std::string& condition = {}) {
    // An empty condition counts every debit row, which is how the new-record test takes its before
    // and after totals.
    return duvo::testing::CountRows(*f.session().connectionData, "ACMPAY", condition);
  }

  // The demo's waiting debits sent, and the bank's answer to them (every one debited) written to
  // result.txt in the home folder. Returns the number of records and their amount.
  static std::pair<std::size_t, std::int64_t> AnswerTheDemoDebits(DesktopFixture& f) {
    // Only records with status '99' (waiting) are sent, all under the earliest debit date found in
    // the table.
    db::Connection& data = *f.session().connectionData;
    const std::vector<std::string> seqs =
        duvo::testing::ColumnValues(data, "ACMPAY", "APDSEQ", "APDSTAT = '99'");
    const std::string pay_date = duvo::testing::ValueOf(data, "ACMPAY", "MIN(APDPAYDATE)");
    const std::filesystem::path up = f.home() / "up.txt";
    const debit::UploadResult sent = debit::WriteNewUpload(
        data, {"83120451", "1A000001"}, pay_date, "520", seqs, false, up, "ADMIN", f.clock());
    // A failed upload returns zero records, so a caller's `records >= 3` check fails rather than
    // reading a missing file.
    if (!sent.ok) return {0, 0};
    std::string answer;
    // Each line of the upload is copied into the answer by its first character, with fixed bytes
    // overwritten; lines of other kinds pass through unchanged. Lines are rejoined with CRLF.
    for (std::string line : SplitLines(duvo::testing::ReadFile(up))) {
      if (line[0] == '1') line[43] = '2';
      if (line[0] == '2') line.replace(129, 24, "00BANK000001000020261214");
      if (line[0] == '3') line[121] = '2';
      answer += line + "\r\n";
    }
    duvo::testing::WriteFile(f.home() / "result.txt", answer);
    return {sent.records, sent.total};
  }

  // Presses F2 with fills held at each chunk of one row: the window comes back showing the
  // first row only, its import waiting for a step.
  static BackgroundFill* StartHeld(TFrmN0AcmPayBKBR& window) {
    // Holding is switched on only around the key press, so the fill that F2 starts is the one held
    // and later fills run freely.
    window.setChunks({1, 1});
    BackgroundFill::HoldNewFills(true);
    QTest::keyClick(&window, Qt::Key_F2);
    BackgroundFill::HoldNewFills(false);
    // Returns null if F2 started no fill, which the callers check.
    return window.filler()->fill();
  }

 private slots:
  void CrossNoLettersBecomeDigitsOnlyWhenSwitchedOn() {
    DesktopFixture f;
    // With conversion on, typing "A1" yields "011": the letter A becomes its two-digit position
    // "01" and the digit follows.
    CrossNoEdit on(true);
    TypeText(&on, QStringLiteral("A1"));
    QCOMPARE(on.text(), QStringLiteral("011"));
    on.clear();
    on.insert(QStringLiteral("ab-3"));  // as a paste
    // A paste converts every letter too ("a" → "01", "b" → "02") and here keeps the '-'. Typed
    // with conversion off, the '-' below is dropped while letters stay as typed.
    QCOMPARE(on.text(), QStringLiteral("0102-3"));
    CrossNoEdit off(false);
    TypeText(&off, QStringLiteral("Ab1-"));
    QCOMPARE(off.text(), QStringLiteral("Ab1"));
  }

  void NewDebitIsRefusedThenSavedAndTheFormStartsOver() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    const long long before = Count(f);
    // An empty seq opens the window in new-record mode.
    TFrmN0AcmPayE form(f.desktop(), "");
    form.show();
    form.useCustomer()->setChecked(true);
    form.ChooseCustomer("A010000001");
    QCOMPARE(form.field("customer_name")->text().isEmpty(), false);
    // The write-off number follows the customer with its letter converted: "A010000001" becomes
    // "01010000001", the value later read back from the stored record.
    QCOMPARE(form.crossNo()->text(), QStringLiteral("A010000001").replace("A", "01"));
    QCOMPARE(form.groupBox()->currentText(), QStringLiteral("G01"));
    QCOMPARE(form.field("pay_type")->text(), QStringLiteral("10001"));
    form.date("pay_date")->setDigits(QStringLiteral("1151214"));
    form.date("due_date")->setDigits(QStringLiteral("1151220"));

    // The amount is still 0.
    QVERIFY(form.saveButton()->isEnabled());
    // The window must be active before the key click so that the refused field can take focus.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(&form, Qt::Key_F2);
    QCOMPARE(boxes.LastText(), QStringLiteral("金額必須大於 0"));
    QVERIFY(form.field("amount")->hasFocus());  // the refusal's field
    // A deadline before the debit date goes to the deadline, in the notice box.
    form.field("amount")->setText(QStringLiteral("1234"));
    form.date("due_date")->setDigits(QStringLiteral("1151213"));
    QTest::keyClick(&form, Qt::Key_F2);
    QCOMPARE(boxes.LastText(), QStringLiteral("繳款期限必須大於或等於扣款日"));
    // Two box titles are told apart here: the deadline refusal uses one, and the duplicate
    // question below uses another.
    QCOMPARE(boxes.boxes().back().title, QStringLiteral("提示視窗"));
    QVERIFY(form.date("due_date")->edit()->hasFocus());
    form.date("due_date")->setDigits(QStringLiteral("1151220"));
    // Both refused saves are followed by a count check showing neither stored a row.
    form.field("amount")->setText(QStringLiteral("0"));
    QCOMPARE(Count(f), before);

    form.field("amount")->setText(QStringLiteral("1234"));
    QTest::keyClick(&form, Qt::Key_F2);
    // One valid F2 adds exactly one row, found again by its amount and customer.
    QCOMPARE(Count(f), before + 1);
    const std::string saved =
        duvo::testing::ValueOf(*f.session().connectionData, "ACMPAY", "APDSEQ",
                               "APDCASH = 1234 AND APDCTID = 'A010000001'");
    QVERIFY(!saved.empty());
    const std::optional<debit::StoredDebit> stored =
        debit::LoadDebit(*f.session().connectionData, *f.session().connectionPublic, saved);
    QVERIFY(stored);
    QCOMPARE(stored->form.cross_no, std::string("01010000001"));
    QCOMPARE(stored->form.pay_date_roc, std::string("1151214"));
    // A record typed in this window is stored with its own source text in APDCOMEFROM.
    QCOMPARE(duvo::testing::ValueOf(*f.session().connectionData, "ACMPAY", "APDCOMEFROM",
                                    "APDSEQ = ?", {saved}),
             std::string("人工登錄"));
    // Ready for the next one.
    QVERIFY(form.field("customer")->text().isEmpty());
    QCOMPARE(form.field("amount")->text(), QStringLiteral("0"));
    // After a save the form is cleared to a zero amount and F2 is disabled until the form is
    // filled again.
    QVERIFY(!form.saveButton()->isEnabled());

    // The same debit again: the duplicate question, and No keeps it out.
    form.ChooseCustomer("A010000001");
    form.date("pay_date")->setDigits(QStringLiteral("1151214"));
    form.date("due_date")->setDigits(QStringLiteral("1151220"));
    form.field("amount")->setText(QStringLiteral("1234"));
    // The preset No answers the duplicate question the next F2 raises, so the second identical
    // debit is not stored and the count stays at before + 1.
    boxes.Answer(Answer::kNo);
    QTest::keyClick(&form, Qt::Key_F2);
    QVERIFY(boxes.LastText().startsWith(QStringLiteral("扣款資料重覆：\r\n扣帳日： 1151214")));
    QCOMPARE(boxes.boxes().back().title, QStringLiteral("系統提示"));
    QCOMPARE(Count(f), before + 1);
  }

  void DatesAreCheckedWhenLeftAndHolidaysShowRed() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    TFrmN0AcmPayE form(f.desktop(), "");
    form.show();
    form.date("pay_date")->setDigits(QStringLiteral("1151213"));  // a Sunday
    // A holiday debit date shows as a red style sheet, and a working day clears the style
    // entirely.
    QVERIFY(form.date("pay_date")->edit()->styleSheet().contains(QStringLiteral("red")));
    form.date("pay_date")->setDigits(QStringLiteral("1151214"));
    QVERIFY(form.date("pay_date")->edit()->styleSheet().isEmpty());
    // The date is in ROC yyymmdd form, so "1151332" has month 13 and day 32; leaving the field
    // raises the invalid-date box.
    form.date("due_date")->setDigits(QStringLiteral("1151332"));
    emit form.date("due_date")->edit()->editingFinished();
    QCOMPARE(boxes.LastText(), QStringLiteral("到期日欄位不合法!!"));

    // A past deadline chosen in the calendar is refused and cleared.
    duvo::testing::WhenModalShown([](QWidget* calendar) {
      auto* picker = qobject_cast<TFrmPickDate*>(calendar);
      QVERIFY(picker);
      picker->calendar()->setSelectedDate(QDate(2026, 12, 1));
      QTest::keyClick(picker, Qt::Key_F2);
    });
    // Pick still returns true; the refusal comes afterwards as a box, and the field's digits are
    // cleared.
    QVERIFY(form.date("due_date")->Pick());
    QCOMPARE(boxes.LastText(), QStringLiteral("繳費期限不得小於今日"));
    QVERIFY(form.date("due_date")->digits().isEmpty());
  }

  void MaintenanceChangesAWaitingRecord() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    const std::string seq = duvo::testing::ValueOf(*f.session().connectionData, "ACMPAY",
                                                   "MIN(APDSEQ)", "APDSTAT = '99'");
    QVERIFY(!seq.empty());
    // The order holds only this record, so F7 and F8 have nowhere to move.
    TFrmN0AcmPayE form(f.desktop(), seq, {seq});
    form.show();
    // In maintenance F2 starts disabled and turns on only after an edit. After the save it is
    // disabled again, and the new amount is read back from the database.
    QVERIFY(!form.saveButton()->isEnabled());
    form.field("amount")->setText(QStringLiteral("777"));
    QTest::keyClick(&form, Qt::Key_F2);
    QCOMPARE(debit::LoadDebit(*f.session().connectionData, *f.session().connectionPublic, seq)
                 ->form.amount,
             std::string("777"));
    QVERIFY(!form.saveButton()->isEnabled());
  }

  void CrossNoTakesWhatTheRecordHolds() {
    DesktopFixture f;
    CrossNoEdit edit(false);
    TypeText(&edit, QStringLiteral("12345678901234567890"));
    // The field keeps only its first 16 characters: 20 digits are typed and 16 remain.
    QCOMPARE(edit.text(), QStringLiteral("1234567890123456"));
  }

  void MaintenanceButtonsFollowThePlaceInTheList() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    const std::vector<std::string> seqs = duvo::testing::ColumnValues(
        *f.session().connectionData, "ACMPAY", "APDSEQ", "APDSTAT = '99'");
    QVERIFY(seqs.size() >= 2);
    const struct {
      std::size_t at;
      bool previous, next;
    } cases[] = {{0, false, true}, {seqs.size() - 1, true, false}};
    for (const auto& c : cases) {
      TFrmN0AcmPayE form(f.desktop(), seqs[c.at], seqs);
      form.show();
      QCOMPARE(form.ButtonForKey(Qt::Key_F7)->isEnabled(), c.previous);
      QCOMPARE(form.ButtonForKey(Qt::Key_F8)->isEnabled(), c.next);
      QVERIFY(!form.saveButton()->isEnabled());
      // A disabled F2 must also look disabled: not in its enabled colour, purple.
      const auto purple = [](const QColor& px) {
        // Purple here means both red and blue exceed green by more than 40 on the drawn pixels.
        return px.red() - px.green() > 40 && px.blue() - px.green() > 40;
      };
      QVERIFY2(!duvo::testing::DrawnInColour(form.saveButton(), purple),
               "the disabled F2 is drawn purple");
    }
  }

  void StoredGroupStaysWhenTheCustomerLeftIt() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    db::Connection& data = *f.session().connectionData;
    const std::string seq = duvo::testing::ValueOf(data, "ACMPAY", "MIN(APDSEQ)", "APDSTAT = '99'");
    const std::optional<debit::StoredDebit> stored =
        debit::LoadDebit(data, *f.session().connectionPublic, seq);
    QVERIFY(stored);
    const QString group = QString::fromStdString(stored->form.group);
    // The customer leaves the group the debit was made under.
    authorization::MemberList members(data, *f.session().connectionWork);
    members.Load(stored->form.group);
    members.Remove(stored->form.customer);
    members.Save();
    QVERIFY(duvo::testing::CountRows(data, "CTGRP", "CTID = ? AND GRPCODE = ?",
                                     {stored->form.customer, stored->form.group}) == 0);
    TFrmN0AcmPayE form(f.desktop(), seq, {seq});
    form.show();
    // The stored group is still shown and a pay type is still filled, although the customer is no
    // longer a member.
    QCOMPARE(form.groupBox()->currentText(), group);
    QVERIFY(!form.field("pay_type")->text().isEmpty());
    form.field("remark")->setText(QStringLiteral("只改備註"));
    QTest::keyClick(&form, Qt::Key_F2);
    // A save that changes only the remark raises no box at all, and the group is stored unchanged.
    QVERIFY2(boxes.boxes().empty(), qPrintable(boxes.LastText()));
    const std::optional<debit::StoredDebit> after =
        debit::LoadDebit(data, *f.session().connectionPublic, seq);
    QCOMPARE(QString::fromStdString(after->form.remark), QStringLiteral("只改備註"));
    QCOMPARE(QString::fromStdString(after->form.group), group);
  }

  void ResultPrintWaitsForAnImport() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    TFrmN0AcmPayBKBR window(f.desktop());
    window.show();
    QPushButton* print = window.ButtonForKey(Qt::Key_F9);
    // Before any import F9 is disabled and must not be drawn maroon (red above both green and blue
    // by more than 40).
    QVERIFY(!print->isEnabled());
    QVERIFY2(!duvo::testing::DrawnInColour(print,
                                           [](const QColor& px) {
                                             return px.red() - px.green() > 40 &&
                                                    px.red() - px.blue() > 40;
                                           }),
             "the disabled F9 is drawn maroon");
  }

  void ResultListShowsItsFirstRowsWhileTheImportGoesOn() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    const auto [records, total] = AnswerTheDemoDebits(f);
    QVERIFY(records >= 3);
    TFrmN0AcmPayBKBR window(f.desktop());
    window.show();
    window.pathEdit()->setText(QString::fromStdString((f.home() / "result.txt").string()));
    BackgroundFill* fill = StartHeld(window);
    QVERIFY(fill != nullptr);
    // The first answer is listed and counted; another import and the printed lists wait, and
    // nothing is stored before the whole file is.
    QCOMPARE(window.model()->rowCount(), 1);
    QCOMPARE(window.model()->Value(0, "WKMEMO"), QStringLiteral("扣款成功"));
    QVERIFY2(window.Counters().startsWith(QStringLiteral("資料筆數：1 錯誤筆數：0 選取筆數：1 ")),
             qPrintable(window.Counters()));
    QVERIFY(!window.ButtonForKey(Qt::Key_F2)->isEnabled());
    QVERIFY(!window.ButtonForKey(Qt::Key_F9)->isEnabled());
    QVERIFY(boxes.boxes().empty());

    // One step lets the next chunk through; after the fill is held again, Poll moves its row into
    // the model, giving two rows in total.
    fill->Step();
    QVERIFY(fill->WaitUntilHeld());
    window.filler()->Poll();
    QCOMPARE(window.model()->TotalRows(), 2);
    QVERIFY(window.Counters().startsWith(QStringLiteral("資料筆數：2 錯誤筆數：0 選取筆數：2 ")));
    // No record has status '00' yet: the import stores its results only once the whole file is
    // read.
    QCOMPARE(Count(f, "APDSTAT = '00'"), 0LL);

    // The rest: the import commits, the counters are the file's, the keys come back.
    fill->Step(true);
    QTRY_VERIFY(!window.filler()->filling());
    QCOMPARE(boxes.LastText(), QStringLiteral("回饋完畢"));
    QCOMPARE(window.model()->rowCount(), static_cast<int>(records));
    // The final counters are those of the whole file. The amount uses English grouping, so a total
    // of 12345 shows as "12,345".
    QCOMPARE(window.Counters(),
             QStringLiteral("資料筆數：%1 錯誤筆數：0 選取筆數：%1 金額：%2")
                 .arg(records)
                 .arg(QLocale(QLocale::English).toString(static_cast<qlonglong>(total))));
    QCOMPARE(Count(f, "APDSTAT = '00'"), static_cast<long long>(records));
    QVERIFY(window.ButtonForKey(Qt::Key_F2)->isEnabled());
    QVERIFY(window.ButtonForKey(Qt::Key_F9)->isEnabled());
  }

  void LeavingTheResultWindowLetsTheImportFinish() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    const auto [records, total] = AnswerTheDemoDebits(f);
    QVERIFY(records >= 3);
    {
      TFrmN0AcmPayBKBR window(f.desktop());
      window.show();
      window.pathEdit()->setText(QString::fromStdString((f.home() / "result.txt").string()));
      QVERIFY(StartHeld(window) != nullptr);
      QCOMPARE(window.model()->rowCount(), 1);
      // F10 leaves while the fill is still held. Leaving waits for the import to finish, so the
      // filler has already stopped when the key click returns.
      QTest::keyClick(&window, Qt::Key_F10);
      QVERIFY(!window.filler()->filling());
    }
    // Every answer is stored, as if the clerk had waited; nobody is left a box to close.
    QCOMPARE(Count(f, "APDSTAT = '00'"), static_cast<long long>(records));
    QVERIFY2(boxes.boxes().empty(), qPrintable(boxes.LastText()));
  }

  void ResultFileIsReadBackIntoTheList() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    db::Connection& data = *f.session().connectionData;
    // The demo's five waiting debits go out, then the bank answers them all.
    const std::vector<std::string> seqs =
        duvo::testing::ColumnValues(data, "ACMPAY", "APDSEQ", "APDSTAT = '99'");
    const std::string pay_date = duvo::testing::ValueOf(data, "ACMPAY", "MIN(APDPAYDATE)");
    const std::filesystem::path up = f.home() / "up.txt";
    const debit::UploadResult sent = debit::WriteNewUpload(
        data, {"83120451", "1A000001"}, pay_date, "520", seqs, false, up, "ADMIN", f.clock());
    QVERIFY2(sent.ok, sent.message.c_str());
    std::string answer;
    for (std::string line : SplitLines(duvo::testing::ReadFile(up))) {
      if (line[0] == '1') line[43] = '2';
      if (line[0] == '2')
        line.replace(129, 24,
                     "00BANK000001"
                     "0000"
                     "20261214");
      if (line[0] == '3') line[121] = '2';
      answer += line + "\r\n";
    }
    duvo::testing::WriteFile(f.home() / "result.txt", answer);

    TFrmN0AcmPayBKBR window(f.desktop());
    window.show();
    // With an empty path, F2 refuses and imports nothing.
    QTest::keyClick(&window, Qt::Key_F2);
    QCOMPARE(boxes.LastText(), QStringLiteral("路徑不可以空白，請輸入檔案位置。"));
    window.pathEdit()->setText(QString::fromStdString((f.home() / "result.txt").string()));
    QTest::keyClick(&window, Qt::Key_F2);
    QCOMPARE(boxes.LastText(), QStringLiteral("回饋完畢"));
    QCOMPARE(window.model()->rowCount(), static_cast<int>(sent.records));
    QCOMPARE(window.model()->Value(0, "WKMEMO"), QStringLiteral("扣款成功"));
    QVERIFY(
        window.Counters().startsWith(QStringLiteral("資料筆數：%1 錯誤筆數：0").arg(sent.records)));
    QCOMPARE(Count(f, "APDSTAT = '00'"), static_cast<long long>(sent.records));

    // The successes go to the report and the text file; there are no failures to list.
    const report::ReportDocument doc = window.Report();
    QCOMPARE(doc.rows.size(), sent.records);
    // Column 2 of a report row holds the payer's bank by name, so it must not be empty.
    QVERIFY(!doc.rows[0][2].empty());  // the payer's bank by name
    std::string message;
    QVERIFY(debit::WriteResultList(*f.session().connectionWork, f.home() / "ok.txt", true,
                                   "1151211", &message));
    QCOMPARE(QString::fromStdString(message), QStringLiteral("匯出文字檔成功!!"));
    const std::vector<std::string> lines =
        SplitLines(FromBig5(duvo::testing::ReadFile(f.home() / "ok.txt")).value_or(""));
    // The text file holds one line per success plus four more: the title and date lines at the
    // top, and others down to the closing totals line.
    QCOMPARE(lines.size(), sent.records + 4);
    QCOMPARE(QString::fromStdString(lines[0]),
             QStringLiteral("  全國繳費(代收)扣款資料回饋成功明細檔"));
    QCOMPARE(QString::fromStdString(lines[1]), QStringLiteral("  (製表日期: 115年12月11日) ##"));
    QVERIFY(
        QString::fromStdString(lines.back())
            .startsWith(QStringLiteral("總筆數: %1 手續費總計: 0金額總計: ").arg(sent.records)));
    window.failuresChoice()->setChecked(true);
    // Choosing failures lists none, since every answer was a success.
    QCOMPARE(window.Report().rows.size(), std::size_t{0});

    // A trailer whose count disagrees with the details: the lines are still read, and the clerk
    // is warned before the closing notice.
    const debit::RecordLayout& trailer = debit::TrailerLayout();
    // The trailer's count field is found through the layout rather than a fixed offset, and the
    // test writes 10 characters there.
    const std::size_t at = trailer.Offset(trailer.Index("count"));
    std::string wrong;
    for (std::string line : SplitLines(answer)) {
      if (line[0] == '3') line.replace(at, 10, "0000000099");
      wrong += line + "\r\n";
    }
    duvo::testing::WriteFile(f.home() / "wrong.txt", wrong);
    window.pathEdit()->setText(QString::fromStdString((f.home() / "wrong.txt").string()));
    boxes.Clear();
    QTest::keyClick(&window, Qt::Key_F2);
    // Exactly two boxes appear for the mismatched trailer: the warning first, then the closing
    // notice. The detail lines are all listed anyway.
    QCOMPARE(boxes.boxes().size(), std::size_t{2});
    QVERIFY2(boxes.boxes()[0].text.contains(QStringLiteral("尾筆")),
             qPrintable(boxes.boxes()[0].text));
    QCOMPARE(boxes.LastText(), QStringLiteral("回饋完畢"));
    QCOMPARE(window.model()->rowCount(), static_cast<int>(sent.records));
  }
};

}  // namespace duvo::ui

// QTEST_MAIN builds the application object and runs each private slot as a separate test.
QTEST_MAIN(duvo::ui::DebitWindowsTest)
#include "debit_windows_test.moc"
