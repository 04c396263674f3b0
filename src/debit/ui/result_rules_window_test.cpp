/*
 * Tests the result-code rule window, the question offered after a result import, and the run
 * report. Each test logs into the demo company through DesktopFixture, while BoxRecorder keeps the
 * message boxes and answers questions with Yes. The window tests drive the grid through its cell
 * widgets and the F2 and F4 keys, then check what debit::LoadRules reads back. The import test
 * writes a real upload, edits it into a bank answer and imports it. That import brings up the rule
 * question and then the report dialog.
 */
#include "debit/ui/result_rules_window.h"

#include <QApplication>
#include <QLabel>
#include <QSpinBox>
#include <QTimer>
#include <QtTest>

#include "debit/ui/debit_windows.h"
#include "debit/upload.h"
#include "shared/strings.h"
#include "support/db_rows.h"
#include "support/temp_dir.h"
#include "support/ui_fixture.h"

namespace duvo::ui {

using duvo::testing::BoxRecorder;
using duvo::testing::DesktopFixture;

class ResultRulesWindowTest : public QObject {
  Q_OBJECT

  static QComboBox* ActionCell(TFrmN0AcmPayRule& w, int row) {
    // Column 2 holds the action combo box and columns 3 and 4 hold spin boxes; qobject_cast gives
    // null when the cell holds another widget.
    return qobject_cast<QComboBox*>(w.grid()->cellWidget(row, 2));
  }
  static QSpinBox* NumberCell(TFrmN0AcmPayRule& w, int row, int column) {
    return qobject_cast<QSpinBox*>(w.grid()->cellWidget(row, column));
  }

 private slots:
  void RulesAreKeptAndARefusalPointsAtItsRow() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    db::Connection& data = *f.session().connectionData;
    // A false return is the save going through, as the grid's single row then shows.
    QVERIFY(!debit::SaveRules(data, {{"4002", debit::kActSuspend | debit::kActNotify, 0, 0}}));
    TFrmN0AcmPayRule window(f.desktop());
    window.show();
    QCOMPARE(window.grid()->rowCount(), 1);
    QCOMPARE(window.grid()->item(0, 0)->text(), QStringLiteral("4002"));
    QCOMPARE(ActionCell(window, 0)->currentText(), QStringLiteral("停止授權+通知"));
    // Delay and limit stay disabled unless the action is a retry.
    QVERIFY(!NumberCell(window, 0, 3)->isEnabled());

    // A retry gets a delay and a limit to start from; the same code cannot come twice.
    QVERIFY(window.AddRule(QStringLiteral("4001")));
    QVERIFY(!window.AddRule(QStringLiteral("4001")));
    ActionCell(window, 1)->setCurrentIndex(ActionCell(window, 1)->findData(debit::kActRetry));
    QVERIFY(NumberCell(window, 1, 3)->isEnabled());
    // A retry starts from a delay of 3; with the limit set to 2 below, the saved rule is {4001,
    // retry, 3, 2}.
    QCOMPARE(NumberCell(window, 1, 3)->value(), 3);
    NumberCell(window, 1, 4)->setValue(2);
    QVERIFY(window.AddRule(QStringLiteral("41*")));
    QCOMPARE(window.grid()->item(2, 1)->text(), QStringLiteral("(前置碼)"));
    QTest::keyClick(&window, Qt::Key_F2);
    const std::vector<debit::ResultRule> saved = debit::LoadRules(data);
    QCOMPARE(saved.size(), std::size_t{3});
    // Saved rules keep grid order: 4002 from the load, then the two added rows.
    QVERIFY((saved[1] == debit::ResultRule{"4001", debit::kActRetry, 3, 2}));
    QVERIFY((saved[2] == debit::ResultRule{"41*", debit::kActNone, 0, 0}));

    // A success code is refused, the row is pointed at, and nothing is written.
    window.grid()->item(2, 0)->setText(QStringLiteral("0000"));
    QTest::keyClick(&window, Qt::Key_F2);
    // The refused save also makes the offending row current, which lets F4 below remove exactly
    // that row.
    QCOMPARE(boxes.LastText(), QStringLiteral("扣款成功之代碼不可設定規則：0000"));
    QCOMPARE(window.grid()->currentRow(), 2);
    QCOMPARE(debit::LoadRules(data).size(), std::size_t{3});

    // F4 drops the current row; F2 then writes the table without it.
    QTest::keyClick(&window, Qt::Key_F4);
    // With row 2 gone, only 4002 and 4001 are written.
    QTest::keyClick(&window, Qt::Key_F2);
    QCOMPARE(debit::LoadRules(data).size(), std::size_t{2});
  }

  void AfterAnImportTheRulesAreOfferedAndApplied() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    db::Connection& data = *f.session().connectionData;
    // Every record with status '99' goes into the upload, so the result file answers all of them.
    const std::vector<std::string> seqs =
        duvo::testing::ColumnValues(data, "ACMPAY", "APDSEQ", "APDSTAT = '99'");
    const std::string pay_date = duvo::testing::ValueOf(data, "ACMPAY", "MIN(APDPAYDATE)");
    const std::filesystem::path up = f.home() / "up.txt";
    const debit::UploadResult sent = debit::WriteNewUpload(
        data, {"83120451", "1A000001"}, pay_date, "520", seqs, false, up, "ADMIN", f.clock());
    QVERIFY2(sent.ok, sent.message.c_str());
    // The bank refuses the first debit for want of funds and pays the others.
    std::string answer;
    int detail = 0;
    // Lines are told apart by their first character; each '2' line gets a 24-character field whose
    // result code is 4001 for the first and 0000 for the rest.
    for (std::string line : SplitLines(duvo::testing::ReadFile(up))) {
      if (line[0] == '1') line[43] = '2';
      if (line[0] == '2') {
        line.replace(129, 24,
                     std::string("00BANK000001") + (detail++ == 0 ? "4001" : "0000") + "20261214");
      }
      if (line[0] == '3') line[121] = '2';
      answer += line + "\r\n";
    }
    duvo::testing::WriteFile(f.home() / "result.txt", answer);
    // One retry rule for 4001, so only the first debit is acted on.
    QVERIFY(!debit::SaveRules(data, {{"4001", debit::kActRetry, 3, 2}}));

    TFrmN0AcmPayBKBR window(f.desktop());
    window.show();
    window.pathEdit()->setText(QString::fromStdString((f.home() / "result.txt").string()));
    // The report of the run comes up as a dialog of its own; close it once it shows.
    QString report_first_line;
    QTimer closer;
    closer.setInterval(50);
    // The report runs modally inside the F2 handler, so only a timer firing in that nested loop
    // can read it and close it.
    QObject::connect(&closer, &QTimer::timeout, [&] {
      auto* report = qobject_cast<TFrmN0AcmPayRuleReport*>(QApplication::activeModalWidget());
      if (!report) return;
      report_first_line = report->grid()->item(0, 5)->text();
      report->close();
    });
    closer.start();
    // The recorder answers the question after "回饋完畢" with Yes.
    QTest::keyClick(&window, Qt::Key_F2);
    closer.stop();
    // Exactly two boxes: the import's completion notice and the rule question with its counts.
    QCOMPARE(boxes.boxes().size(), std::size_t{2});
    QCOMPARE(boxes.boxes()[0].text, QStringLiteral("回饋完畢"));
    QVERIFY2(boxes.boxes()[1].text.endsWith(QString::fromUtf8(debit::kApplyRulesQuestion)),
             qPrintable(boxes.boxes()[1].text));
    QVERIFY(boxes.boxes()[1].text.contains(QStringLiteral("重扣：1 筆")));
    // Applying the retry adds one new ACMPAY record marked as a failed-debit retry.
    QCOMPARE(duvo::testing::CountRows(data, "ACMPAY", "APDCOMEFROM = '失敗重扣'"), 1LL);
    QVERIFY2(report_first_line.startsWith(QStringLiteral("重扣 ")), qPrintable(report_first_line));
  }

  void NoQuestionWithoutRules() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    // With no rules saved there is nothing to offer, so it returns false without any box; a null
    // window is accepted here.
    QVERIFY(!OfferResultRules(nullptr, f.desktop(), "20261214"));
    QVERIFY(boxes.boxes().empty());
  }

  void TheReportCountsTheNoticesSentNotThoseTried() {
    DesktopFixture f;
    f.LogInToDemoCompany();
    debit::RuleRun run;
    for (const char* seq : {"S1", "S2"}) {
      debit::RuleItem item;
      item.seq = seq;
      item.taken = debit::kActNotify;
      run.items.push_back(item);
    }
    run.items[0].notice_outcome = "寄送失敗";
    run.items[1].notice_outcome = "已寄出";
    // Two items took the notify action but only one notice went out; the label's notice count
    // follows `notified`, while the failure count follows the number of items.
    run.notified = 1;
    TFrmN0AcmPayRuleReport report(f.desktop(), run);
    QStringList counts;
    for (const QLabel* label : report.findChildren<QLabel*>()) {
      if (label->text().startsWith(QStringLiteral("扣款失敗："))) counts << label->text();
    }
    QCOMPARE(counts,
             QStringList{QStringLiteral("扣款失敗：2 筆　重扣：0 筆　停止授權：0 筆　通知：1 筆")});
  }
};

}  // namespace duvo::ui

QTEST_MAIN(duvo::ui::ResultRulesWindowTest)
#include "result_rules_window_test.moc"
