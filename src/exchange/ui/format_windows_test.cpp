#include "exchange/ui/format_windows.h"

#include <QtTest>

#include "core/spreadsheet_writer.h"
#include "exchange/company_format.h"
#include "shared/big5_codec.h"
#include "support/temp_dir.h"
#include "support/ui_fixture.h"

namespace duvo::ui {

using duvo::testing::BoxRecorder;
using duvo::testing::DesktopFixture;
namespace ex = duvo::exchange;

namespace {

// A CSV of debits in Big5 with a header line.
std::filesystem::path DebitSample(DesktopFixture& f) {
  const std::filesystem::path path = f.home() / "debits.csv";
  duvo::testing::WriteFile(
      path, ToBig5("用戶編號,銀行,分行,帳號,統編,金額,扣款日,期限\r\n"
                   "A0001,011,0015,12345678901,A123456789,1500,2026/12/14,2026/12/20\r\n"
                   "A0002,099,0012,22233344455,B223456782,820,2026/12/14,2026/12/20\r\n")
                .value());
  return path;
}

// Binds system field i to file column i for the given fields (in the designer's lists).
void BindEach(FormatDesigner& d, int count) {
  for (int i = 0; i < count; ++i) {
    d.columnsGrid()->setCurrentCell(i, 0);
    d.fieldsGrid()->setCurrentCell(i, 0);
    d.Bind();
  }
}

// The debit catalogue's required fields come first but for the name at 1: order them so the
// first eight file columns land on the eight required fields.
void BindRequiredDebitFields(FormatDesigner& d) {
  // File columns 0..7 -> system fields 0,2,3,4,6,7,8,9 (the required ones).
  const int fields[] = {0, 2, 3, 4, 6, 7, 8, 9};
  for (int i = 0; i < 8; ++i) {
    d.columnsGrid()->setCurrentCell(i, 0);
    d.fieldsGrid()->setCurrentCell(fields[i], 0);
    d.Bind();
  }
}

QStringList Texts(const BoxRecorder& boxes) {
  QStringList texts;
  for (const BoxRecord& b : boxes.boxes()) texts << b.text;
  return texts;
}

}  // namespace

class FormatWindowsTest : public QObject {
  Q_OBJECT

 private slots:
  void ChooserOffersWhatEachKindHas() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    TFrmSBTnsType chooser(f.desktop());
    chooser.show();
    struct Case {
      int kind;
      bool excel, dbf, out;
      const char* type;
    };
    const Case cases[] = {{0, true, true, false, "CTDefIn"},
                          {1, true, false, true, "NRDefIn"},
                          {2, false, false, false, "RRDefIn"}};
    for (const Case& c : cases) {
      chooser.kind(c.kind)->setChecked(true);
      QCOMPARE(chooser.fileType(1)->isEnabled(), c.excel);
      QCOMPARE(chooser.fileType(2)->isEnabled(), c.dbf);
      QCOMPARE(chooser.exportChoice()->isEnabled(), c.out);
      QCOMPARE(chooser.TypeName(), std::string(c.type));
    }
    chooser.kind(1)->setChecked(true);
    chooser.exportChoice()->setChecked(true);
    QCOMPARE(chooser.TypeName(), std::string("NRDefOut"));
    // Going to a kind without export falls back to import.
    chooser.kind(0)->setChecked(true);
    QCOMPARE(chooser.TypeName(), std::string("CTDefIn"));

    // A kind with a stored workbook definition comes with Excel chosen, and F2's designer is
    // the workbook's.
    ex::CompanyFormat excel;
    excel.type_name = "CTDefIn";
    excel.file_type = ex::FileType::kExcel;
    for (const ex::SystemField& s : ex::Catalogue(*f.session().connectionPublic, "CTDef"))
      excel.fields.push_back({s, s.required ? "c" : ""});
    ex::SaveFormat(*f.session().connectionPublic, excel);
    chooser.kind(2)->setChecked(true);
    chooser.kind(0)->setChecked(true);
    QVERIFY(chooser.fileType(1)->isChecked());
    QCOMPARE(chooser.FileTypeChosen(), ex::FileType::kExcel);
    std::unique_ptr<FormatDesigner> designer = chooser.MakeDesigner();
    QCOMPARE(designer->objectName(), QStringLiteral("TFrmSBTnsXls"));
    QCOMPARE(designer->typeName(), std::string("CTDefIn"));
  }

  void DelimitedDefinitionIsReadBoundCheckedAndSaved() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    const std::filesystem::path sample = DebitSample(f);
    auto window = std::make_unique<TFrmSBTnsTxt>(f.desktop(), "NRDefIn");
    window->show();
    QCOMPARE(boxes.LastText(), QStringLiteral("文字檔尚未定義!!"));
    QVERIFY(window->fixedLayout()->isChecked());
    QVERIFY(!window->saveButton()->isEnabled());  // nothing read yet

    // A missing sample is refused; an empty date separator is asked about, No stays.
    window->pathEdit()->setText(QString::fromStdString((f.home() / "none.csv").string()));
    QTest::keyClick(window.get(), Qt::Key_F2);
    QCOMPARE(boxes.LastText(), QStringLiteral("輸入的檔案不存在，請檢核..."));
    window->pathEdit()->setText(QString::fromStdString(sample.string()));
    window->delimitedLayout()->setChecked(true);
    window->header()->setChecked(true);
    window->dateFormat()->setCurrentIndex(1);
    boxes.Answer(Answer::kNo);
    QTest::keyClick(window.get(), Qt::Key_F2);
    QCOMPARE(boxes.LastText(), QStringLiteral("無日期分隔符號?"));
    QCOMPARE(window->columnsGrid()->rowCount(), 0);
    window->dateSeparator()->setText(QStringLiteral("/"));
    QTest::keyClick(window.get(), Qt::Key_F2);
    QCOMPARE(window->columnsGrid()->rowCount(), 8);
    QCOMPARE(window->columnsGrid()->item(0, 1)->text(), QStringLiteral("用戶編號"));
    QCOMPARE(window->columnsGrid()->item(5, 2)->text(), QStringLiteral("1500"));
    QVERIFY(window->saveButton()->isEnabled());
    QCOMPARE(window->fieldsGrid()->item(0, 1)->text(), QStringLiteral("用戶編號"));
    QCOMPARE(window->fieldsGrid()->item(0, 2)->text(), QStringLiteral("是"));
    QCOMPARE(window->fieldsGrid()->item(0, 1)->foreground().color(), QColor(Qt::red));
    QVERIFY(window->sourceView()->toPlainText().contains(QStringLiteral("A0002,099")));

    // Nothing bound; then a required field left unbound.
    QTest::keyClick(window.get(), Qt::Key_F5);
    QCOMPARE(boxes.LastText(), QString::fromUtf8(ex::kNothingBound));
    BindEach(*window, 1);
    QCOMPARE(window->fieldsGrid()->item(0, 3)->text(), QStringLiteral("是"));
    QCOMPARE(window->fieldsGrid()->item(0, 5)->text(), QStringLiteral("用戶編號"));
    QCOMPARE(window->fieldsGrid()->currentRow(), 1);  // both lists moved on
    QCOMPARE(window->columnsGrid()->currentRow(), 1);
    QTest::keyClick(window.get(), Qt::Key_F5);
    QCOMPARE(boxes.LastText(), QString::fromUtf8(ex::kRequiredUnbound));
    QCOMPARE(boxes.boxes().back().title, BoxTitle(Box::kWarning));

    BindRequiredDebitFields(*window);
    // Unbinding with Delete in the list, then binding again.
    window->fieldsGrid()->setFocus();
    window->fieldsGrid()->setCurrentCell(2, 0);
    QTest::keyClick(window->fieldsGrid(), Qt::Key_Delete);
    QCOMPARE(window->fieldsGrid()->item(2, 3)->text(), QStringLiteral("否"));
    window->columnsGrid()->setCurrentCell(1, 0);
    window->fieldsGrid()->setCurrentCell(2, 0);
    window->Bind();

    // The converted preview: the sample's data lines under the file's column names.
    window->tabs()->setCurrentIndex(2);
    QCOMPARE(window->tabs()->currentIndex(), 2);
    QCOMPARE(window->previewGrid()->rowCount(), 2);
    QCOMPARE(window->previewGrid()->item(1, 0)->text(), QStringLiteral("A0002"));
    QCOMPARE(window->previewGrid()->horizontalHeaderItem(6)->text(), QStringLiteral("扣款日"));

    QVERIFY(window->changed());
    QTest::keyClick(window.get(), Qt::Key_F5);
    QCOMPARE(boxes.LastText(), QString::fromUtf8(ex::kSaved));
    QVERIFY(!window->changed());
    std::optional<ex::CompanyFormat> saved = ex::LoadFormat(*f.session().connectionPublic, "NRDefIn");
    QVERIFY(saved);
    QCOMPARE(saved->layout, ex::TextLayout::kDelimited);
    QVERIFY(saved->header);
    QCOMPARE(saved->date_format, 1);
    QCOMPARE(saved->date_separator, std::string("/"));
    QCOMPARE(saved->columns.size(), std::size_t{8});
    QCOMPARE(saved->fields[0].column, std::string("用戶編號"));
    QCOMPARE(saved->fields[2].column, std::string("銀行"));
    QCOMPARE(saved->fields[1].column, std::string());

    // Opening again shows the stored definition without a message, ready to save.
    window.reset();
    boxes.Clear();
    TFrmSBTnsTxt again(f.desktop(), "NRDefIn");
    again.show();
    QVERIFY2(boxes.boxes().empty(), qPrintable(Texts(boxes).join('|')));
    QVERIFY(again.delimitedLayout()->isChecked());
    QCOMPARE(again.columnsGrid()->rowCount(), 8);
    QCOMPARE(again.columnsGrid()->item(5, 2)->text(), QStringLiteral("1500"));
    QCOMPARE(again.fieldsGrid()->item(0, 5)->text(), QStringLiteral("用戶編號"));
    QVERIFY(again.saveButton()->isEnabled());
    // Editing a setting covers the lists until F2.
    again.dateSeparator()->selectAll();
    QTest::keyClicks(again.dateSeparator(), QStringLiteral("-"));
    QVERIFY(!again.saveButton()->isEnabled());
    // Reading again and keeping the old mapping and columns keeps the bindings.
    again.dateSeparator()->setText(QStringLiteral("/"));
    QTest::keyClick(&again, Qt::Key_F2);
    QCOMPARE(Texts(boxes), (QStringList{QStringLiteral("保留舊有格式定義?\r\n(選否，新格式將覆蓋舊格式。)"),
                                        QStringLiteral("保留文字欄位定義?")}));
    QCOMPARE(again.fieldsGrid()->item(0, 5)->text(), QStringLiteral("用戶編號"));
    // Re-reading with a fresh mapping drops the bindings and counts as a change.
    boxes.Clear();
    boxes.Answer(Answer::kNo);
    QTest::keyClick(&again, Qt::Key_F2);
    QCOMPARE(again.fieldsGrid()->item(0, 5)->text(), QString());
    QVERIFY(again.changed());
    // Leaving asks to save; No leaves the stored definition as it was.
    boxes.Clear();
    boxes.Answer(Answer::kNo);
    QTest::keyClick(&again, Qt::Key_F10);
    QCOMPARE(boxes.LastText(), QStringLiteral("資料已異動，是否存檔?!"));
    QVERIFY(!again.isVisible());
    QCOMPARE(ex::LoadFormat(*f.session().connectionPublic, "NRDefIn")->fields[0].column,
             std::string("用戶編號"));
  }

  void FixedLengthsMustCoverTheLine() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    // Result lines of 12 bytes: a 4-byte number, a 3-byte amount, a 2-byte status... and 3 more.
    const std::filesystem::path sample = f.home() / "result.txt";
    duvo::testing::WriteFile(sample, "0001100OK999\r\n0002200NG999\r\n");
    TFrmSBTnsTxt window(f.desktop(), "RRDefIn");
    window.show();
    window.pathEdit()->setText(QString::fromStdString(sample.string()));
    window.columnCount()->setValue(3);
    QTest::keyClick(&window, Qt::Key_F2);
    QCOMPARE(window.statusLine()->text(), QStringLiteral("文字檔總長:12"));
    QCOMPARE(window.columnsGrid()->rowCount(), 3);
    // Lengths typed into the list; the third left at 0 is refused and selected.
    window.columnsGrid()->item(0, 3)->setText(QStringLiteral("4"));
    window.columnsGrid()->item(1, 3)->setText(QStringLiteral("3"));
    window.columnsGrid()->setCurrentCell(0, 0);
    window.fieldsGrid()->setCurrentCell(0, 0);
    window.Bind();  // the number -> 委託單位交易序號
    window.columnsGrid()->setCurrentCell(1, 0);
    window.fieldsGrid()->setCurrentCell(1, 0);
    window.Bind();  // the amount -> 金額
    QTest::keyClick(&window, Qt::Key_F5);
    QCOMPARE(boxes.LastText(), QString::fromUtf8(ex::kZeroLength));
    QCOMPARE(window.columnsGrid()->currentRow(), 2);
    // One byte short of the line is refused with the line's length.
    window.columnsGrid()->item(2, 3)->setText(QStringLiteral("4"));
    QTest::keyClick(&window, Qt::Key_F5);
    QCOMPARE(boxes.LastText(), QStringLiteral("已設定長度不等於總長度12，請檢核!!"));
    // The status gets two bytes, a column added for the rest takes the code: the lengths add
    // up and the required fields are bound.
    window.columnsGrid()->item(2, 3)->setText(QStringLiteral("2"));
    QTest::mouseClick(window.addColumnButton(), Qt::LeftButton);
    QCOMPARE(window.columnsGrid()->rowCount(), 4);
    window.columnsGrid()->item(3, 3)->setText(QStringLiteral("3"));
    QCOMPARE(window.totalLabel()->text(), QStringLiteral("已設定總長：12"));
    window.columnsGrid()->setCurrentCell(2, 0);
    window.fieldsGrid()->setCurrentCell(12, 0);
    window.Bind();  // WKSTAT
    window.columnsGrid()->setCurrentCell(3, 0);
    window.fieldsGrid()->setCurrentCell(6, 0);
    window.Bind();  // WKPAYCODE
    QTest::keyClick(&window, Qt::Key_F5);
    QCOMPARE(boxes.LastText(), QString::fromUtf8(ex::kSaved));
    std::optional<ex::CompanyFormat> saved = ex::LoadFormat(*f.session().connectionPublic, "RRDefIn");
    QVERIFY(saved);
    QCOMPARE(saved->layout, ex::TextLayout::kFixed);
    std::vector<int> lengths;
    for (const ex::FileColumn& c : saved->columns) lengths.push_back(c.length);
    QCOMPARE(lengths, (std::vector<int>{4, 3, 2, 3}));
    QCOMPARE(saved->fields[12].column, std::string("欄位3"));

    // Deleting a column asks first; No keeps it.
    boxes.Answer(Answer::kNo);
    window.columnsGrid()->setCurrentCell(3, 0);
    QTest::mouseClick(window.deleteColumnButton(), Qt::LeftButton);
    QCOMPARE(boxes.LastText(), QStringLiteral("確定刪除資料？"));
    QCOMPARE(window.columnsGrid()->rowCount(), 4);
    QTest::mouseClick(window.deleteColumnButton(), Qt::LeftButton);
    QCOMPARE(window.columnsGrid()->rowCount(), 3);
    QCOMPARE(window.totalLabel()->text(), QStringLiteral("已設定總長：9"));
  }
};

}  // namespace duvo::ui

QTEST_MAIN(duvo::ui::FormatWindowsTest)
#include "format_windows_test.moc"
