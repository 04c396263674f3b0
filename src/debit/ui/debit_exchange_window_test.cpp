#include "debit/ui/debit_exchange_window.h"

#include <QtTest>
#include <fstream>

#include "core/dates.h"
#include "core/output_paths.h"
#include "debit/ach_debit.h"
#include "debit/debit_exchange_list.h"
#include "debit/records.h"
#include "exchange/company_format.h"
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

class DebitExchangeWindowTest : public QObject {
  Q_OBJECT

  static void DefineImport(DesktopFixture& f) {
    std::string error;
    const std::optional<exchange::CompanyFormat> format = exchange::FormatFromJson(
        *f.session().connectionPublic, exchange::kDebitIn, nlohmann::json::parse("{ \"file_type\": \"text\", \"layout\": \"delimited\", \"separator\": \",\", \"qualifier\": \"\\\"\", \"header\": true, \"date_format\": 1, \"date_separator\": \"/\", \"columns\": [{\"name\": \"cust\"}, {\"name\": \"bank\"}, {\"name\": \"branch\"}, {\"name\": \"account\"}, {\"name\": \"id\"}, {\"name\": \"amount\"}, {\"name\": \"paid\"}, {\"name\": \"due\"}, {\"name\": \"cross\"}], \"bindings\": [{\"field\": \"WKOTHERNO\", \"column\": \"cust\"}, {\"field\": \"WKBKIDOUT\", \"column\": \"bank\"}, {\"field\": \"WKBRIDOUT\", \"column\": \"branch\"}, {\"field\": \"WKBKACTOUT\", \"column\": \"account\"}, {\"field\": \"WKOTHERSNID\", \"column\": \"id\"}, {\"field\": \"WKCASH\", \"column\": \"amount\"}, {\"field\": \"WKPAYDATE\", \"column\": \"paid\"}, {\"field\": \"WKDUEDATE\", \"column\": \"due\"}, {\"field\": \"WKCROSSNO\", \"column\": \"cross\"}]}"),
        &error);
    QVERIFY2(format.has_value(), error.c_str());
    exchange::SaveFormat(*f.session().connectionPublic, *format);
  }
  // A line for a demo customer as the master holds them.
  static std::string Line(DesktopFixture& f, const std::string& customer,
                          const std::string& amount) {
    const std::optional<debit::CustomerPayer> p = debit::CustomerPayerOf(
        *f.session().connectionData, *f.session().connectionPublic, customer);
    if (!p) return {};
    return customer + "," + p->bank + "," + p->branch + "," + p->account + "," + p->id_no + "," +
           amount + ",2026/12/21,2026/12/28,";
  }
  static QString WriteFile(const TempDir& dir, const std::vector<std::string>& lines) {
    std::string text = "cust,bank,branch,account,id,amount,paid,due,cross\r\n";
    for (const std::string& l : lines) text += l + "\r\n";
    const std::filesystem::path path = dir / "debits.txt";
    std::ofstream(path, std::ios::binary) << *ToBig5(text);
    return QString::fromStdString(path.string());
  }
  static long long Imported(DesktopFixture& f) {
    return duvo::testing::CountRows(*f.session().connectionData, "ACMPAY", "APDCOMEFROM = ?",
                                    {std::string(debit::kImportOrigin)});
  }

 private slots:
  void WithoutADefinitionNothingIsRead() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    TFrmN01AAcmPayData window(f.desktop());
    QVERIFY(!window.HasFormat());
    QCOMPARE(boxes.LastText(), QStringLiteral("尚未定義資料格式"));
    boxes.Clear();
    QVERIFY(!window.Confirm());
    QCOMPARE(boxes.LastText(), QStringLiteral("尚未定義資料格式"));
    QCOMPARE(window.model()->TotalRows(), 0);
    // The export has its own definition, missing as well.
    boxes.Clear();
    window.exportChoice()->setChecked(true);
    QCOMPARE(boxes.LastText(), QStringLiteral("尚未定義資料格式"));
    QCOMPARE(window.writeButton()->text(), QStringLiteral("F5：匯 出"));
  }

  void ReadsChecksSelectsAndImports() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    DefineImport(f);
    TempDir dir;
    const QString path = WriteFile(
        dir, {Line(f, "A010000001", "1500"), Line(f, "A010000002", "5000001"),
              Line(f, "B010000002", "5000000")});
    TFrmN01AAcmPayData window(f.desktop());
    window.show();
    QVERIFY(window.HasFormat());
    window.pathEdit()->setText(path);
    QTest::keyClick(&window, Qt::Key_F2);
    QCOMPARE(window.model()->TotalRows(), 3);
    QCOMPARE(window.Counters(),
             QStringLiteral("原資料筆數：3 錯誤筆數：1 選取筆數：2 金額合計：5,001,500"));
    QCOMPARE(window.model()->Value(1, "WKMEMO"),
             QStringLiteral("單筆扣款金額上限不得超過五百萬元 資料不合法"));
    QCOMPARE(window.firstPayDate(), std::string("1151221"));

    // A rejected row shows why and stays out; F6 twice clears then picks only the good rows.
    boxes.Clear();
    window.RowDoubleClicked(1);
    QCOMPARE(boxes.LastText(), QStringLiteral("單筆扣款金額上限不得超過五百萬元 資料不合法"));
    QCOMPARE(window.model()->Value(1, "WKACTIVE"), QString());
    QTest::keyClick(&window, Qt::Key_F6);
    QCOMPARE(window.model()->SelectedCount(), 2);
    QVERIFY(window.writeButton()->isEnabled());
    QTest::keyClick(&window, Qt::Key_F6);
    QCOMPARE(window.model()->SelectedCount(), 0);
    QVERIFY(!window.writeButton()->isEnabled());
    window.SelectAll();
    QCOMPARE(window.model()->SelectedCount(), 2);

    // The report sides: the selected rows, or the rejected ones.
    QCOMPARE(window.Report().rows.size(), std::size_t{2});
    window.failuresChoice()->setChecked(true);
    const report::ReportDocument failures = window.Report();
    QCOMPARE(failures.rows.size(), std::size_t{1});
    QCOMPARE(failures.title, std::string("扣款資料"));
    QCOMPARE(failures.rows[0].back(), std::string("單筆扣款金額上限不得超過五百萬元 資料不合法"));
    QVERIFY(window.printButton()->isEnabled());

    // The group panel refuses a deadline before the debit date, then imports.
    {
      DebitExchangePanel panel(f.desktop(), window, true);
      QVERIFY(panel.group()->currentIndex() == 0);
      QCOMPARE(panel.payDate()->digits(), QStringLiteral("1151221"));
      panel.dueDate()->setDigits(QStringLiteral("1151220"));
      boxes.Clear();
      QVERIFY(!panel.Confirm());
      QCOMPARE(boxes.LastText(), QStringLiteral("繳款期限必須大於或等於扣帳日期"));
      QCOMPARE(Imported(f), 0);
      panel.dueDate()->setDigits(QStringLiteral("1151228"));
      QVERIFY(panel.Confirm());
    }
    QCOMPARE(Imported(f), 2);
    QCOMPARE(boxes.LastText(), QStringLiteral("處理完畢!!"));
    // The written rows left the list; the rejected one stays.
    QCOMPARE(window.model()->TotalRows(), 1);
  }

  void ExportWritesTheListedDebitsOfADay() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    db::Connection& data = *f.session().connectionData;
    std::string error;
    const std::optional<exchange::CompanyFormat> format = exchange::FormatFromJson(
        *f.session().connectionPublic, exchange::kDebitOut, nlohmann::json::parse(R"({
          "file_type": "text", "layout": "delimited", "separator": ",", "qualifier": "",
          "header": false, "date_format": 1, "date_separator": "/",
          "columns": [{"name": "cust"}, {"name": "amount"}, {"name": "paid"}],
          "bindings": [{"field": "WKOTHERNO", "column": "cust"}, {"field": "WKCASH", "column": "amount"},
                       {"field": "WKPAYDATE", "column": "paid"}]})"),
        &error);
    QVERIFY2(format.has_value(), error.c_str());
    exchange::SaveFormat(*f.session().connectionPublic, *format);
    // The demo's debits of its first debit date, as the file must carry them.
    const std::string day = duvo::testing::ValueOf(data, "ACMPAY", "MIN(APDPAYDATE)");
    std::string expected;
    std::size_t count = 0;
    for (const std::string& seq :
         duvo::testing::ColumnValues(data, "ACMPAY", "APDSEQ", "APDPAYDATE = ?", {day})) {
      expected += duvo::testing::ValueOf(data, "ACMPAY", "APDCTID", "APDSEQ = ?", {seq}) + "," +
                  duvo::testing::ValueOf(data, "ACMPAY", "APDCASH", "APDSEQ = ?", {seq}) + "," +
                  day.substr(0, 4) + "/" + day.substr(4, 2) + "/" + day.substr(6, 2) + "\r\n";
      ++count;
    }
    QVERIFY(count > 1);
    const QString roc_day = QString::fromStdString(
        DateStrTx(day, kDateAdYYYYMMDD, kDateRocYYYMMDD));

    TFrmN01AAcmPayData window(f.desktop());
    window.show();
    window.exportChoice()->setChecked(true);
    QVERIFY(window.HasFormat());
    QCOMPARE(window.writeButton()->text(), QStringLiteral("F5：匯 出"));
    const std::filesystem::path out = f.home() / "out.txt";
    window.pathEdit()->setText(QString::fromStdString(out.string()));

    // F2 opens the panel: a bad date is refused there, then the day's debits are listed.
    bool panel_seen = false;
    WhenModalShown([&](QWidget* w) {
      auto* panel = qobject_cast<DebitExchangePanel*>(w);
      QVERIFY(panel);
      panel_seen = true;
      panel->group()->setCurrentIndex(-1);  // every group
      panel->payDate()->setDigits(QStringLiteral("1151399"));
      QTest::keyClick(panel, Qt::Key_F2);
      QCOMPARE(boxes.LastText(), QStringLiteral("扣帳日期不合法"));
      QVERIFY(panel->isVisible());
      panel->payDate()->setDigits(roc_day);
      QTest::keyClick(panel, Qt::Key_F2);
    });
    QTest::keyClick(&window, Qt::Key_F2);
    QVERIFY(panel_seen);
    QCOMPARE(window.model()->TotalRows(), static_cast<int>(count));
    QVERIFY(!window.writeButton()->isEnabled());  // nothing chosen yet
    QTest::keyClick(&window, Qt::Key_F6);
    QCOMPARE(window.model()->SelectedCount(), static_cast<int>(count));
    QVERIFY(!window.printButton()->isEnabled());  // the report belongs to the import

    // F5 writes the chosen debits through the layout, byte for byte.
    boxes.Clear();
    QTest::keyClick(&window, Qt::Key_F5);
    QCOMPARE(QString::fromStdString(duvo::testing::ReadFile(out)), QString::fromStdString(expected));
    QCOMPARE(boxes.boxes().size(), std::size_t{1});
    // A second run asks before replacing the file; Cancel leaves it as it is.
    window.model()->Toggle(0);
    boxes.Clear();
    boxes.Answer(Answer::kCancel);
    QTest::keyClick(&window, Qt::Key_F5);
    QCOMPARE(boxes.LastText(), QString::fromUtf8(kFileExistsQuestion));
    QCOMPARE(QString::fromStdString(duvo::testing::ReadFile(out)), QString::fromStdString(expected));
    // OK writes only the rows still chosen.
    QTest::keyClick(&window, Qt::Key_F5);
    QCOMPARE(QString::fromStdString(duvo::testing::ReadFile(out)),
             QString::fromStdString(expected.substr(expected.find("\r\n") + 2)));
    // The path is remembered for the next export.
    QCOMPARE(QString::fromStdString(f.desktop().user_settings.Read(exchange::kDebitOut)),
             QString::fromStdString(out.string()));
  }

  void ExportPanelHidesTheDeadline() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    TFrmN01AAcmPayData window(f.desktop());
    window.exportChoice()->setChecked(true);
    DebitExchangePanel panel(f.desktop(), window, false);
    panel.show();
    QVERIFY(panel.payDate()->isVisible());
    QVERIFY(!panel.dueDate()->isVisible());
    QVERIFY(!window.printButton()->isEnabled());
  }
};

}  // namespace duvo::ui

QTEST_MAIN(duvo::ui::DebitExchangeWindowTest)
#include "debit_exchange_window_test.moc"
