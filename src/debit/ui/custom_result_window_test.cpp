// The result import window reading the company's own result layout: the choice needs the
// definition, the debit date is asked in a panel, and the lines answer the debits of that date.
#include <QtTest>

#include "core/dates.h"
#include "debit/records.h"
#include "debit/ui/debit_windows.h"
#include "debit/upload.h"
#include "exchange/company_format.h"
#include "shared/strings.h"
#include "support/db_rows.h"
#include "support/ui_fixture.h"

namespace duvo::ui {

using duvo::testing::BoxRecorder;
using duvo::testing::DesktopFixture;
using duvo::testing::ValueOf;
using duvo::testing::WhenModalShown;

class CustomResultWindowTest : public QObject {
  Q_OBJECT

  static void DefineResultLayout(DesktopFixture& f) {
    std::string error;
    const std::optional<exchange::CompanyFormat> format = exchange::FormatFromJson(
        *f.session().connectionPublic, exchange::kResultIn, nlohmann::json::parse(R"({
          "file_type": "text", "layout": "delimited", "separator": ",", "qualifier": "",
          "header": true, "date_format": 1, "date_separator": "",
          "columns": [{"name": "trn"}, {"name": "amount"}, {"name": "code"}, {"name": "status"},
                      {"name": "answer"}, {"name": "day"}],
          "bindings": [{"field": "WKTRNNO", "column": "trn"}, {"field": "WKCASH", "column": "amount"},
                       {"field": "WKPAYCODE", "column": "code"}, {"field": "WKSTAT", "column": "status"},
                       {"field": "WKRSCODE", "column": "answer"},
                       {"field": "WKRSPAYDATE", "column": "day"}]})"),
        &error);
    QVERIFY2(format.has_value(), error.c_str());
    exchange::SaveFormat(*f.session().connectionPublic, *format);
  }

  // Runs F2 with the panel answered: `roc_day` typed, F2 pressed there.
  static bool ImportFor(TFrmN0AcmPayBKBR& window, const QString& roc_day,
                        const BoxRecorder& boxes, QString* refused = nullptr) {
    bool panel_seen = false;
    WhenModalShown([&](QWidget* w) {
      QCOMPARE(w->objectName(), QStringLiteral("PayDatePanel"));
      panel_seen = true;
      auto* day = w->findChild<RocDateField*>();
      QVERIFY(day);
      if (refused) {
        // Nothing chosen yet: refused in the panel, which stays.
        day->setDigits(QString());
        QTest::keyClick(w, Qt::Key_F2);
        *refused = boxes.LastText();
        QVERIFY(w->isVisible());
      }
      day->setDigits(roc_day);
      QTest::keyClick(w, Qt::Key_F2);
    });
    QTest::keyClick(&window, Qt::Key_F2);
    return panel_seen;
  }

 private slots:
  void CompanyLayoutAnswersTheDebitsOfTheChosenDay() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    db::Connection& data = *f.session().connectionData;
    // The demo's waiting debits go out to the bank.
    const std::vector<std::string> seqs =
        duvo::testing::ColumnValues(data, "ACMPAY", "APDSEQ", "APDSTAT = '99'");
    const std::string pay_date = ValueOf(data, "ACMPAY", "MIN(APDPAYDATE)");
    const debit::UploadResult sent =
        debit::WriteNewUpload(data, {"83120451", "1A000001"}, pay_date, "520", seqs, false,
                              f.home() / "up.txt", "ADMIN", f.clock());
    QVERIFY2(sent.ok, sent.message.c_str());
    QVERIFY(seqs.size() > 1);
    // The company's answer: the first debit failed ("4001"), the others went through.
    std::string file = "trn,amount,code,status,answer,day\r\n";
    for (std::size_t i = 0; i < seqs.size(); ++i) {
      const auto value = [&](const char* column) {
        return ValueOf(data, "ACMPAY", column, "APDSEQ = ?", {seqs[i]});
      };
      file += value("APDTRNNO") + "," + value("APDCASH") + "," + value("APDPAYCODE") + ",00," +
              (i == 0 ? "4001" : "0000") + ",20261215\r\n";
    }
    const std::filesystem::path answer = f.home() / "answer.csv";
    duvo::testing::WriteFile(answer, file);

    TFrmN0AcmPayBKBR window(f.desktop());
    window.show();
    // Without the definition the choice falls back to the bank's layout.
    QTest::mouseClick(window.customFormatChoice(), Qt::LeftButton);
    QCOMPARE(boxes.LastText(), QString::fromUtf8(exchange::kNoDefinition));
    QVERIFY(!window.customFormatChoice()->isChecked());

    DefineResultLayout(f);
    QTest::mouseClick(window.customFormatChoice(), Qt::LeftButton);
    QVERIFY(window.customFormatChoice()->isChecked());
    window.pathEdit()->setText(QString::fromStdString((f.home() / "none.csv").string()));
    QTest::keyClick(&window, Qt::Key_F2);
    QCOMPARE(boxes.LastText(), QStringLiteral("匯入檔案不存在"));

    // A day the debits were not sent for: every line is a failure and no debit changes.
    window.pathEdit()->setText(QString::fromStdString(answer.string()));
    QString refused;
    QVERIFY(ImportFor(window, QStringLiteral("1151231"), boxes, &refused));
    QCOMPARE(refused, QStringLiteral("請選擇要銷帳的扣帳日期"));
    QCOMPARE(boxes.LastText(), QStringLiteral("回饋完畢"));
    QCOMPARE(window.model()->rowCount(), static_cast<int>(seqs.size()));
    QVERIFY(window.Counters().startsWith(
        QStringLiteral("資料筆數：%1 錯誤筆數：%1 ").arg(seqs.size())));
    QCOMPARE(duvo::testing::CountRows(data, "ACMPAY", "APDRSCODE <> ''"), 0);

    // The day they were sent for: each debit takes its answer.
    const QString roc_day =
        QString::fromStdString(DateStrTx(pay_date, kDateAdYYYYMMDD, kDateRocYYYMMDD));
    QVERIFY(ImportFor(window, roc_day, boxes));
    QCOMPARE(boxes.LastText(), QStringLiteral("回饋完畢"));
    QCOMPARE(window.model()->rowCount(), static_cast<int>(seqs.size()));
    QCOMPARE(duvo::testing::CountRows(data, "ACMPAY", "APDRSCODE = '0000' AND APDRSPAYDATE = ?",
                                      {std::string("20261215")}),
             static_cast<std::int64_t>(seqs.size() - 1));
    QCOMPARE(ValueOf(data, "ACMPAY", "APDRSCODE", "APDSEQ = ?", {seqs[0]}), std::string("4001"));
    QCOMPARE(ValueOf(data, "ACMPAY", "APDSTAT", "APDSEQ = ?", {seqs[1]}),
             std::string(debit::kStatAnswered));
    // The company's layout has no pay type to show.
    QVERIFY(window.findChild<TWorkGrid*>()->isColumnHidden(4));
  }
};

}  // namespace duvo::ui

QTEST_MAIN(duvo::ui::CustomResultWindowTest)
#include "custom_result_window_test.moc"
