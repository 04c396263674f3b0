/*
 * Drives the ACH debit import window the way a clerk would: it builds fixed-width transaction
 * files from the demo customers' payer records, presses the window's function keys, and answers
 * its modal panels through WhenModalShown callbacks that are registered before the key that opens
 * them. Each case logs into a fresh demo company. It then checks the list, the counter text, the
 * message boxes BoxRecorder captured, and the ACMPAY rows tagged with this import as their source.
 * The cases cover a read and an import with a skipped duplicate, a database failure partway
 * through an import, refused files, and printing the failures as text.
 */
#include "debit/ui/ach_debit_window.h"

#include <QtTest>
#include <fstream>

#include "core/ui/duplicate_dialog.h"
#include "core/ui/print_panel.h"
#include "debit/records.h"
#include "shared/big5_codec.h"
#include "shared/strings.h"
#include "support/db_rows.h"
#include "support/temp_dir.h"
#include "support/ui_fixture.h"

namespace duvo::ui {

using duvo::testing::BoxRecorder;
using duvo::testing::DesktopFixture;
using duvo::testing::TempDir;
using duvo::testing::WhenModalShown;

class AchDebitWindowTest : public QObject {
  Q_OBJECT

  // A transaction line of kind "N" (the payer is the second party) for a demo customer as the
  // master holds it.
  static std::string Line(DesktopFixture& f, const std::string& customer,
                          const std::string& amount) {
    // The payer's bank, branch, account and id number come from the master, so the line matches
    // the customer as stored; when the customer has no payer, the line comes back empty.
    const std::optional<debit::CustomerPayer> payer = debit::CustomerPayerOf(
        *f.session().connectionData, *f.session().connectionPublic, customer);
    if (!payer) return {};
    // Starts from a line of 160 spaces that each field overwrites in place. put takes 1-based
    // positions, so put(34, …) writes from index 33.
    std::string line(160, ' ');
    auto put = [&line](std::size_t pos, const std::string& value) {
      line.replace(pos - 1, value.size(), value);
    };
    put(1, "N01901000001");
    put(34, payer->bank + payer->branch);
    // The account and the amount are padded on the left with zeros to widths 14 and 10, so amount
    // "1500" becomes "0000001500".
    put(41, std::string(14 - payer->account.size(), '0') + payer->account);
    put(55, std::string(10 - amount.size(), '0') + amount);
    put(78, payer->id_no);
    put(109, customer);
    // The memo goes into the line as Big5 bytes, the same encoding the report test compares
    // against.
    put(129, *ToBig5("十二月管理費"));
    return line;
  }
  static QString WriteFile(const TempDir& dir, const std::vector<std::string>& lines) {
    // Header and trailer lines frame the transaction lines, each ending in CR LF; the file is
    // written in binary mode so the line endings are kept as written.
    std::string text = "BOFACHP01\r\n";
    for (const std::string& l : lines) text += l + "\r\n";
    text += "EOFACHP01\r\n";
    const std::filesystem::path path = dir / "ACH.TXT";
    std::ofstream(path, std::ios::binary) << text;
    return QString::fromStdString(path.string());
  }
  // Counts only records whose source column names this import, so the demo's other debits are left
  // out.
  static long long Imported(DesktopFixture& f) {
    return duvo::testing::CountRows(*f.session().connectionData, "ACMPAY", "APDCOMEFROM = ?",
                                    {std::string("ACH資料匯入")});
  }
  static std::vector<std::string> ImportedColumn(DesktopFixture& f, const std::string& column) {
    return duvo::testing::ColumnValues(*f.session().connectionData, "ACMPAY", column,
                                       "APDCOMEFROM = ?", {std::string("ACH資料匯入")});
  }

 private slots:
  void ReadsImportsThroughThePanelThenSkipsADuplicate() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    TempDir dir;
    const QString path =
        WriteFile(dir, {Line(f, "A010000001", "1500"), Line(f, "A010000002", "5000001"),
                        Line(f, "B010000002", "2000")});
    TFrmN0AcmPayIn window(f.desktop());
    window.show();
    window.pathEdit()->setText(path);
    QTest::keyClick(&window, Qt::Key_F2);
    // Three lines are read. The second asks for 5,000,001, which is above the single-debit limit,
    // so it is the one error.
    QCOMPARE(window.model()->TotalRows(), 3);
    // Two good rows are selected at once: 1,500 + 2,000 = 3,500.
    QCOMPARE(window.Counters(), QStringLiteral("資料筆數：3 錯誤筆數：1 選取筆數：2 金額：3,500"));
    QCOMPARE(window.model()->Value(1, "WKSTATMSG"),
             QStringLiteral("單筆扣款金額上限不得超過五百萬元"));

    // A row with problems shows them and stays out; a good row toggles.
    window.RowDoubleClicked(1);
    QCOMPARE(boxes.boxes().back().title, QStringLiteral("欄位資料錯誤！"));
    QCOMPARE(boxes.LastText(), QStringLiteral("單筆扣款金額上限不得超過五百萬元"));
    // The failing row is never selected, so the count stays at the two good rows.
    QCOMPARE(window.model()->SelectedCount(), 2);
    // Toggling row 0 off takes its 1,500 out of the total and leaves 2,000; the second toggle puts
    // it back, so both rows go to the import.
    window.RowDoubleClicked(0);
    QCOMPARE(window.Counters(), QStringLiteral("資料筆數：3 錯誤筆數：1 選取筆數：1 金額：2,000"));
    window.RowDoubleClicked(0);

    bool panel_checked = false;
    // Registered before F5 so it runs while the panel is modal. It walks the panel's refusals in
    // their order: the debit date first, then the group.
    WhenModalShown([&](QWidget* w) {
      auto* panel = qobject_cast<AchImportPanel*>(w);
      QVERIFY(panel);
      QTest::keyClick(panel, Qt::Key_F2);
      QCOMPARE(boxes.LastText(), QStringLiteral("請輸入扣帳日期"));
      QCOMPARE(boxes.boxes().back().title, QStringLiteral("提示視窗"));
      QCOMPARE(panel->focusWidget(), panel->payDate()->edit());
      // A day before today from the calendar is refused and the field keeps what it had.
      panel->payDate()->setDigits(QStringLiteral("1151210"));
      emit panel->payDate()->picked();
      QCOMPARE(boxes.LastText(), QStringLiteral("扣帳日不得小於今日"));
      QCOMPARE(boxes.boxes().back().title, QStringLiteral("警告視窗"));
      QVERIFY(panel->payDate()->digits().isEmpty());
      // Accepted calendar picks: debit date 1151221 and deadline 1151228. The stored debit date
      // later reads 20261221 in AD form.
      panel->payDate()->setDigits(QStringLiteral("1151221"));
      emit panel->payDate()->picked();
      panel->dueDate()->setDigits(QStringLiteral("1151228"));
      emit panel->dueDate()->picked();
      QTest::keyClick(panel, Qt::Key_F2);
      QCOMPARE(boxes.LastText(), QStringLiteral("請選擇群組"));
      QCOMPARE(panel->focusWidget(), panel->group());
      // The demo offers two groups; index 0 is the one stored as G01 on the imported rows.
      QCOMPARE(panel->group()->count(), 2);
      panel->group()->setCurrentIndex(0);
      QVERIFY(panel->GroupDetails().startsWith(QStringLiteral("社區管理費 ")));
      QTest::keyClick(panel, Qt::Key_F2);
      // A passing F2 imports the rows and closes the panel.
      QVERIFY(!panel->isVisible());
      panel_checked = true;
    });
    QTest::keyClick(&window, Qt::Key_F5);
    QVERIFY(panel_checked);
    // Only the two selected rows are written, in file order.
    QCOMPARE(Imported(f), 2);
    QCOMPARE(ImportedColumn(f, "APDCTID"), (std::vector<std::string>{"A010000001", "B010000002"}));
    QCOMPARE(ImportedColumn(f, "APDPAYDATE"), (std::vector<std::string>{"20261221", "20261221"}));
    QCOMPARE(ImportedColumn(f, "APDGRPCODE"), (std::vector<std::string>{"G01", "G01"}));
    QCOMPARE(CurrentStatusNote(), QStringLiteral("匯入完成"));
    // Only the refused row is left; the counters of the reading stay.
    QCOMPARE(window.model()->TotalRows(), 1);
    // The selection and the amount drop to zero after the import, while the counts from the
    // reading (3 and 1) remain.
    QCOMPARE(window.Counters(), QStringLiteral("資料筆數：3 錯誤筆數：1 選取筆數：0 金額：0"));
    QTest::keyClick(&window, Qt::Key_F5);
    QCOMPARE(boxes.LastText(), QStringLiteral("請勾選資料"));

    // The same file again: the first duplicate is skipped for all through the dialog.
    const std::vector<std::string> stored = ImportedColumn(f, "APDSEQ || APDCROSSNO || APDTIME2");
    QTest::keyClick(&window, Qt::Key_F2);
    QCOMPARE(window.model()->SelectedCount(), 2);
    int asked = 0;
    // Asked only once: skipping with "same for the rest" also covers the second duplicate.
    WhenModalShown([&](QWidget* w) {
      auto* dialog = qobject_cast<TFrmIOType*>(w);
      QVERIFY(dialog);
      ++asked;
      dialog->choice(DuplicateAction::kSkip)->click();
      dialog->sameForRest()->click();
      QTest::keyClick(dialog, Qt::Key_F2);
    });
    QVERIFY(window.Import({"G01", "1151221", "1151228"}));
    QCOMPARE(asked, 1);
    // Nothing stored changed, and the skipped rows still left the list, so only the refused row
    // remains.
    QCOMPARE(ImportedColumn(f, "APDSEQ || APDCROSSNO || APDTIME2"), stored);
    QCOMPARE(window.model()->TotalRows(), 1);
  }

  // The third of five records cannot be written: the two before it stay imported and leave the
  // list, the three others stay listed and selected, and a second import writes just those.
  void ADatabaseErrorKeepsTheRowsNotWrittenListed() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    TempDir dir;
    std::vector<std::string> lines;
    for (int k = 1; k <= 5; ++k) {
      // Customers A010000001 to A010000005 with amounts 2101 to 2105.
      lines.push_back(Line(f, "A01000000" + std::to_string(k), std::to_string(2100 + k)));
    }
    TFrmN0AcmPayIn window(f.desktop());
    window.show();
    window.pathEdit()->setText(WriteFile(dir, lines));
    QTest::keyClick(&window, Qt::Key_F2);
    QCOMPARE(window.model()->SelectedCount(), 5);
    db::Connection& data = *f.session().connectionData;
    // From here the database refuses the insert for customer A010000003 with the message "disk
    // full".
    duvo::testing::RefuseInsertsOf(data, "ACMPAY", "APDCTID", "A010000003", "disk full");

    ShowStatusNote(nullptr, QString());  // none left over from before
    QVERIFY(!window.Import({"G01", "1151221", "1151228"}));
    // A failed import leaves no completion note; the failure is told in the warning box instead.
    QCOMPARE(CurrentStatusNote(), QString());
    QCOMPARE(boxes.boxes().back().title, QStringLiteral("警告視窗"));
    QVERIFY2(boxes.LastText().startsWith(QStringLiteral("用戶編號 A010000003 匯入失敗：disk full")),
             qPrintable(boxes.LastText()));
    QCOMPARE(ImportedColumn(f, "APDCTID"), (std::vector<std::string>{"A010000001", "A010000002"}));
    QCOMPARE(window.model()->TotalRows(), 3);
    QCOMPARE(window.model()->Value(0, "WKOTHERNO"), QStringLiteral("A010000003"));
    QCOMPARE(window.model()->Value(2, "WKOTHERNO"), QStringLiteral("A010000005"));
    // The error count is 0 because every line passed its checks. Rows 3 to 5 stay selected: 2,103
    // + 2,104 + 2,105 = 6,312.
    QCOMPARE(window.Counters(), QStringLiteral("資料筆數：5 錯誤筆數：0 選取筆數：3 金額：6,312"));

    // No duplicate question comes up: the records written before are no longer listed.
    duvo::testing::AllowInserts(data, "ACMPAY");
    boxes.Clear();
    QVERIFY(window.Import({"G01", "1151221", "1151228"}));
    // No box at all: neither a duplicate question nor an error.
    QVERIFY(boxes.boxes().empty());
    QCOMPARE(ImportedColumn(f, "APDCTID"),
             (std::vector<std::string>{"A010000001", "A010000002", "A010000003", "A010000004",
                                       "A010000005"}));
    QCOMPARE(window.model()->TotalRows(), 0);
    QCOMPARE(CurrentStatusNote(), QStringLiteral("匯入完成"));
  }

  void RefusesAMissingOrShortFileAndKeepsTheList() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    TempDir dir;
    TFrmN0AcmPayIn window(f.desktop());
    window.show();
    // With an empty path, F2 reports a missing file; F5 on the empty list then asks for a
    // selection.
    QTest::keyClick(&window, Qt::Key_F2);
    QCOMPARE(boxes.LastText(), QStringLiteral("檔案不存在，請重新選擇檔案。"));
    QTest::keyClick(&window, Qt::Key_F5);
    QCOMPARE(boxes.LastText(), QStringLiteral("請勾選資料"));

    window.pathEdit()->setText(WriteFile(dir, {Line(f, "A010000001", "1500")}));
    QTest::keyClick(&window, Qt::Key_F2);
    QCOMPARE(window.model()->TotalRows(), 1);
    // A file whose only transaction line is blank is refused as having wrong content, and the one
    // row read before stays listed.
    std::ofstream(dir / "SHORT.TXT", std::ios::binary) << "BOFACHP01\r\n   \r\nEOFACHP01\r\n";
    window.pathEdit()->setText(QString::fromStdString((dir / "SHORT.TXT").string()));
    QTest::keyClick(&window, Qt::Key_F2);
    QCOMPARE(boxes.LastText(), QStringLiteral("檔案內容不正確"));
    QCOMPARE(boxes.boxes().back().title, QStringLiteral("提示視窗"));
    QCOMPARE(window.model()->TotalRows(), 1);
    QCOMPARE(Imported(f), 0);
  }

  void PrintsTheChosenRowsAsText() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    TempDir dir;
    TFrmN0AcmPayIn window(f.desktop());
    window.show();
    window.pathEdit()->setText(
        WriteFile(dir, {Line(f, "A010000001", "1500"), Line(f, "A010000002", "0")}));
    QTest::keyClick(&window, Qt::Key_F2);
    // With failures chosen, Report holds only the rows with problems, and column 7 carries the
    // problem text.
    window.failuresChoice()->setChecked(true);
    QCOMPARE(window.Report().rows.size(), std::size_t{1});
    QCOMPARE(window.Report().rows[0][7], std::string("金額錯誤"));

    const std::filesystem::path out = dir / "FAILED.TXT";
    WhenModalShown([&](QWidget* w) {
      auto* panel = qobject_cast<TPrintPanel*>(w);
      QVERIFY(panel);
      // The panel opens on text output here, so only the path is set before F2.
      QCOMPARE(panel->kind(), OutputKind::kText);
      panel->setPath(QString::fromStdString(out.string()));
      QTest::keyClick(panel, Qt::Key_F2);
    });
    QTest::keyClick(&window, Qt::Key_F9);
    QCOMPARE(boxes.LastText(), QStringLiteral("匯出文字檔成功!!"));
    const std::string text = duvo::testing::ReadFile(out);
    // The first line of the text file is the Big5 title; the totals line counts the one failure,
    // at amount 0.
    QCOMPARE(text.substr(0, text.find("\r\n")), *ToBig5("ACH扣款資料匯入(失敗)明細檔"));
    QVERIFY(text.find(*ToBig5("總筆數: 1 金額總計: 0\r\n")) != std::string::npos);
  }
};

}  // namespace duvo::ui

QTEST_MAIN(duvo::ui::AchDebitWindowTest)
#include "ach_debit_window_test.moc"
