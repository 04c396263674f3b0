/*
 * Qt tests drive TFrmS5ECtmIn on a desktop fixture logged into the demo company. Most tests first
 * store a customer format from JSON and write a Big5 CSV with a header and three sample rows.
 * BoxRecorder captures each message box, and WhenModalShown answers the duplicate dialog from
 * inside the modal loop. The tests check locking without a format, refusals, counters and covering
 * as settings change, two imports over a duplicate, and the report for each choice.
 */
#include "masterdata/ui/customer_import_window.h"

#include <QtTest>
#include <algorithm>

#include "core/ui/duplicate_dialog.h"
#include "exchange/company_format.h"
#include "shared/big5_codec.h"
#include "support/db_rows.h"
#include "support/temp_dir.h"
#include "support/ui_fixture.h"

namespace duvo::ui {

using duvo::testing::BoxRecorder;
using duvo::testing::DesktopFixture;
using duvo::testing::TempDir;
using duvo::testing::WhenModalShown;
using exchange::FileType;
using masterdata::ImportOrder;

class CustomerImportWindowTest : public QObject {
  Q_OBJECT

  // The customer definition: a CSV file with a header line, or an Excel sheet.
  static void Define(DesktopFixture& f, const std::string& file_type) {
    // Seven file columns, each bound to one work table field; only the file type varies between
    // callers.
    const std::string json =
        "{\"file_type\": \"" + file_type + "\", \"header\": true, \"sheet\": 1, "
        "\"title_row\": 1, \"data_row\": 2, \"columns\": [{\"name\": \"no\"}, "
        "{\"name\": \"name\"}, {\"name\": \"id\"}, {\"name\": \"bank\"}, "
        "{\"name\": \"branch\"}, {\"name\": \"account\"}, {\"name\": \"acname\"}], "
        "\"bindings\": [{\"field\": \"WKCTID\", \"column\": \"no\"}, "
        "{\"field\": \"WKCTNAME\", \"column\": \"name\"}, "
        "{\"field\": \"WKCTIDNO\", \"column\": \"id\"}, "
        "{\"field\": \"WKBANKID1\", \"column\": \"bank\"}, "
        "{\"field\": \"WKBANKID2\", \"column\": \"branch\"}, "
        "{\"field\": \"WKACNO\", \"column\": \"account\"}, "
        "{\"field\": \"WKRMNAME\", \"column\": \"acname\"}]}";
    std::string error;
    const std::optional<exchange::CompanyFormat> format = exchange::FormatFromJson(
        *f.session().connectionPublic, exchange::kCustomerIn, nlohmann::json::parse(json), &error);
    QVERIFY2(format, error.c_str());
    exchange::SaveFormat(*f.session().connectionPublic, *format);
  }
  static std::filesystem::path Csv(const TempDir& dir, const std::vector<std::string>& lines) {
    // The header repeats the column names; lines end in CRLF and the text is written Big5 encoded.
    std::string text = "no,name,id,bank,branch,account,acname\r\n";
    for (const std::string& l : lines) text += l + "\r\n";
    // Each call writes the same file name in the given folder.
    const std::filesystem::path path = dir.path() / "customers.txt";
    duvo::testing::WriteFile(path, ToBig5(text).value());
    return path;
  }
  static std::string Stored(DesktopFixture& f, const std::string& id, const std::string& column) {
    // Looks a value up in CTBASE by CTID; the overwrite test expects an empty string for a number
    // that is not stored.
    return duvo::testing::ValueOf(*f.session().connectionData, "CTBASE", column, "CTID = ?", {id});
  }
  // Buttons are found by their function key, not by member.
  static bool Enabled(TFrmS5ECtmIn& w, int key) { return w.ButtonForKey(key)->isEnabled(); }

  // A new customer, a rejected one (punctuation from the 4th character on, unknown bank) and a
  // demo customer's number in lower case: a duplicate.
  static std::vector<std::string> ThreeRows() {
    return {"Z010000001,王小明,A123456789,099,0012,001-1000001-0,王小明",
            "Z01-000002,李美華,B223456782,999,9999,12345678901,李美華",
            "a010000001,陳大文,,011,0015,99988877766,陳大文"};
  }

 private slots:
  void WithoutADefinitionEveryInputIsLocked() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    TFrmS5ECtmIn w(f.desktop());
    // Exactly one box: the constructor's warning about the missing format.
    QCOMPARE(boxes.boxes().size(), std::size_t{1});
    QCOMPARE(boxes.boxes()[0].title, QStringLiteral("警告視窗"));
    QCOMPARE(boxes.LastText(), QStringLiteral("尚未定義資料格式"));
    QVERIFY(!w.pathEdit()->isEnabled());
    QVERIFY(!w.noIdCheckBox()->isEnabled());
    QVERIFY(!w.orderChoice(ImportOrder::kCustomerId)->isEnabled());
    QVERIFY(!Enabled(w, Qt::Key_F2));
    QVERIFY(!Enabled(w, Qt::Key_F5));
    QVERIFY(!Enabled(w, Qt::Key_F9));
    QVERIFY(!w.Read());
  }

  // The file type comes from the definition and only that choice can be taken; the worksheet
  // number belongs to Excel alone.
  void FileTypeAndSheetFollowTheDefinition() {
    // Each pass builds a fresh fixture, so the two definitions never meet.
    for (const auto& [type, kind] : {std::pair{"text", FileType::kText},
                                     std::pair{"excel", FileType::kExcel}}) {
      DesktopFixture f;
      BoxRecorder boxes;
      f.LogInToDemoCompany();
      Define(f, type);
      TFrmS5ECtmIn w(f.desktop());
      QVERIFY(boxes.boxes().empty());
      for (FileType t : {FileType::kText, FileType::kExcel, FileType::kDbf}) {
        QCOMPARE(w.fileTypeChoice(t)->isChecked(), t == kind);
        QCOMPARE(w.fileTypeChoice(t)->isEnabled(), t == kind);
      }
      QCOMPARE(w.sheetEdit()->isEnabled(), kind == FileType::kExcel);
      QVERIFY(Enabled(w, Qt::Key_F2));
      // F5 is off because nothing has been read and the grid is covered.
      QVERIFY(!Enabled(w, Qt::Key_F5));
      QVERIFY(w.Covered());
    }
  }

  void RefusesAnEmptyPathAndAMissingFile() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    Define(f, "text");
    TFrmS5ECtmIn w(f.desktop());
    // Only spaces: trimming leaves an empty path, which is refused.
    w.pathEdit()->setText("  ");
    QVERIFY(!w.Read());
    QCOMPARE(boxes.LastText(), QStringLiteral("路徑欄位不得空白!!"));
    w.pathEdit()->setText(Q((f.home() / "none.txt").string()));
    QVERIFY(!w.Read());
    QCOMPARE(boxes.LastText(), QStringLiteral("匯入檔案不存在"));
    QVERIFY(w.Covered());
    QVERIFY(Enabled(w, Qt::Key_F2));
  }

  void ReadsListsFailuresAndCoversTheGridWhenASettingChanges() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    Define(f, "text");
    TempDir dir;
    TFrmS5ECtmIn w(f.desktop());
    w.show();
    // The window must be exposed for key clicks to reach it and for grid visibility checks to mean
    // anything.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.pathEdit()->setText(Q(Csv(dir, ThreeRows()).string()));
    QTest::keyClick(&w, Qt::Key_F2);
    QVERIFY(!w.Covered());
    // The third row has no ID: it fails while the ID is checked.
    QCOMPARE(w.Counters(), QStringLiteral("原資料筆數：3 資料錯誤筆數：2 選取筆數：1"));
    QVERIFY(!Enabled(w, Qt::Key_F2));
    QVERIFY(Enabled(w, Qt::Key_F5));
    QVERIFY(Enabled(w, Qt::Key_F9));
    // "001-1000001-0" is listed as "00110000010", without its dashes.
    QCOMPARE(w.model()->Value(0, "WKACNO"), QStringLiteral("00110000010"));
    const QString second = w.model()->Value(1, "WKErrMsg");
    QVERIFY2(second.contains("用戶編號") && second.contains("非全國繳費參加行") &&
                 second.endsWith(" 資料不合法"),
             qPrintable(second));
    QVERIFY(w.model()->Value(2, "WKErrMsg").contains("統編/身分字號"));
    // The path is remembered for the next window.
    QCOMPARE(Q(f.desktop().user_settings.Read("CTDefIn")), w.pathEdit()->text());

    // A rejected row shows its text and stays unselected; a good one toggles.
    boxes.Clear();
    w.RowDoubleClicked(1);
    QCOMPARE(boxes.LastText(), second);
    QCOMPARE(boxes.boxes().back().title, QStringLiteral("警告視窗"));
    // Toggling the only selected row leaves none, so F5 goes off and the success report has
    // nothing to print.
    w.RowDoubleClicked(0);
    QCOMPARE(w.model()->SelectedCount(), 0);
    QVERIFY(!Enabled(w, Qt::Key_F5));
    QVERIFY(!Enabled(w, Qt::Key_F9));  // 成功 and nothing selected
    // Under failures the two unselected rows can be printed.
    w.failuresChoice()->click();
    QVERIFY(Enabled(w, Qt::Key_F9));
    w.RowDoubleClicked(0);
    QCOMPARE(w.model()->SelectedCount(), 1);

    // Ticking "不檢核身分證/統編" covers the list; a new read lets the empty ID through.
    w.noIdCheckBox()->click();
    QVERIFY(w.Covered());
    QVERIFY(!w.grid()->isVisible());
    QVERIFY(Enabled(w, Qt::Key_F2));
    QVERIFY(!Enabled(w, Qt::Key_F5));
    w.noIdCheckBox()->click();  // back to the settings of the read: uncovered again
    QVERIFY(!w.Covered());
    QVERIFY(w.grid()->isVisible());
    QVERIFY(!Enabled(w, Qt::Key_F2));
    QVERIFY(Enabled(w, Qt::Key_F5));
    w.noIdCheckBox()->click();
    QTest::keyClick(&w, Qt::Key_F2);
    // Without the ID check the third row passes: 1 rejected, 2 selected.
    QCOMPARE(w.Counters(), QStringLiteral("原資料筆數：3 資料錯誤筆數：1 選取筆數：2"));

    // The order by customer number puts the lower-case number after the upper-case ones.
    w.orderChoice(ImportOrder::kCustomerId)->click();
    QVERIFY(w.Covered());
    QTest::keyClick(&w, Qt::Key_F2);
    // Ordered by customer number, lower-case "a" sorts after the upper-case "Z" rows and ends
    // last.
    QCOMPARE(w.model()->Value(2, "WKCTID"), QStringLiteral("a010000001"));
  }

  // BRK at the duplicate keeps the customer written before it; the duplicate stays listed, and a
  // second import overwrites it (number compared without regard to case).
  void ImportsStopsAtBrkAndOverwritesADuplicateLater() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    Define(f, "text");
    TempDir dir;
    TFrmS5ECtmIn w(f.desktop());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.pathEdit()->setText(Q(Csv(dir, ThreeRows()).string()));
    // No ID check lets the third row through, and the old customer flag should reach the group row
    // as "1".
    w.noIdCheckBox()->click();
    w.oldCustomerBox()->click();
    QVERIFY(w.Read());
    // The demo customer's name before import, used to show that Break leaves it alone.
    const std::string old_name = Stored(f, "A010000001", "CTNAME");

    bool asked = false;
    WhenModalShown([&](QWidget* m) {
      auto* dialog = qobject_cast<TFrmIOType*>(m);
      QVERIFY(dialog);
      // Only the choices for an existing customer are offered.
      QVERIFY(!dialog->choice(DuplicateAction::kInsert)->isVisible());
      asked = true;
      // Break is picked and confirmed with F2 inside the dialog.
      dialog->choice(DuplicateAction::kBreak)->click();
      QTest::keyClick(dialog, Qt::Key_F2);
    });
    w.Import();
    QVERIFY(asked);
    QCOMPARE(boxes.LastText(), QStringLiteral("處理完畢!!"));
    QCOMPARE(Stored(f, "Z010000001", "CTNAME"), std::string("王小明"));
    QCOMPARE(Stored(f, "Z010000001", "CTACNO1"), std::string("00110000010"));
    QCOMPARE(Stored(f, "Z010000001", "CTKEYDATE"), f.clock().TodayAD());
    QCOMPARE(duvo::testing::ValueOf(*f.session().connectionData, "CTGRPDETAIL", "OldCustFg",
                                    "CTID = ?", {"Z010000001"}),
             std::string("1"));
    // Break left the stored customer unchanged.
    QCOMPARE(Stored(f, "A010000001", "CTNAME"), old_name);
    const auto& ids = f.session().state.CustomerByID;
    // The rebuilt session list already holds the new number.
    QVERIFY(std::any_of(ids.begin(), ids.end(), [](const std::string& line) {
      return line.find("Z010000001") != std::string::npos;
    }));
    // The written row left the list; the duplicate and the rejected row stay.
    QVERIFY(!w.Covered());
    // Two rows remain, the duplicate and the rejected one, with the duplicate still selected.
    QCOMPARE(w.Counters(), QStringLiteral("原資料筆數：2 資料錯誤筆數：1 選取筆數：1"));

    WhenModalShown([&](QWidget* m) {
      auto* dialog = qobject_cast<TFrmIOType*>(m);
      QVERIFY(dialog);
      // This time the duplicate is overwritten.
      dialog->choice(DuplicateAction::kCover)->click();
      QTest::keyClick(dialog, Qt::Key_F2);
    });
    w.Import();
    // The duplicate was written and left the list; only the rejected row remains.
    QCOMPARE(w.Counters(), QStringLiteral("原資料筆數：1 資料錯誤筆數：1 選取筆數：0"));
    // The stored row is rewritten with every listed value but keeps its stored number, under
    // which its group rows and debits are filed.
    QCOMPARE(Q(Stored(f, "A010000001", "CTNAME")), QStringLiteral("陳大文"));
    QCOMPARE(Stored(f, "A010000001", "CTKEYDATE"), f.clock().TodayAD());
    // No separate lower-case customer was stored.
    QCOMPARE(Stored(f, "a010000001", "CTNAME"), std::string());
    QCOMPARE(w.Counters(), QStringLiteral("原資料筆數：1 資料錯誤筆數：1 選取筆數：0"));
    // With nothing selected F5 stays off although the grid is shown.
    QVERIFY(!Enabled(w, Qt::Key_F5));
  }

  void TheReportListsTheRowsOfTheChoice() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    Define(f, "text");
    TempDir dir;
    TFrmS5ECtmIn w(f.desktop());
    w.pathEdit()->setText(Q(Csv(dir, ThreeRows()).string()));
    QVERIFY(w.Read());
    report::ReportDocument doc = w.Report();
    QCOMPARE(doc.title, std::string("客戶資料匯入"));
    // Under successes only the one selected row is listed.
    QCOMPARE(doc.rows.size(), std::size_t{1});
    QCOMPARE(doc.rows[0][2], std::string("Z010000001"));
    QCOMPARE(doc.rows[0][5], std::string("099 0012"));
    QCOMPARE(doc.columns.back().caption, std::string("備註"));
    QCOMPARE(doc.summary.at(0).value, std::string("1"));
    w.failuresChoice()->click();
    doc = w.Report();
    QCOMPARE(doc.columns.back().caption, std::string("錯誤訊息"));
    // Under failures the two unselected rows are listed.
    QCOMPARE(doc.rows.size(), std::size_t{2});
    // Column 8 holds the error text of the rejected row.
    QVERIFY(doc.rows[0][8].ends_with(" 資料不合法"));
    QCOMPARE(doc.summary.at(0).label, std::string("筆數總計："));
    QCOMPARE(doc.summary.at(0).value, std::string("2"));
  }
};

}  // namespace duvo::ui

QTEST_MAIN(duvo::ui::CustomerImportWindowTest)
#include "customer_import_window_test.moc"
