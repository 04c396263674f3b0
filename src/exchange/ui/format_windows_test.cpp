#include "exchange/ui/format_windows.h"

#include <QtTest>
#include <shapefil.h>
#include <xlsxwriter.h>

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

// The middle of byte n (from 1) on the ruler.
QPoint OnByte(int n, int line = 0) {
  return {FixedRuler::BoundaryX(n - 1) + FixedRuler::kPitch / 2,
          FixedRuler::kScaleHeight + line * FixedRuler::kLineHeight + FixedRuler::kLineHeight / 2};
}

std::vector<int> GridLengths(const FormatDesigner& d) {
  std::vector<int> lengths;
  for (int r = 0; r < d.columnsGrid()->rowCount(); ++r)
    lengths.push_back(d.columnsGrid()->item(r, 3)->text().toInt());
  return lengths;
}

// Binds the customer catalogue's required fields (number, ID, bank, branch, account) to the
// given file columns, in that order.
void BindRequiredCustomerFields(FormatDesigner& d, const std::vector<int>& columns) {
  const int fields[] = {2, 4, 5, 6, 7};
  for (std::size_t i = 0; i < columns.size() && i < 5; ++i) {
    d.columnsGrid()->setCurrentCell(columns[i], 0);
    d.fieldsGrid()->setCurrentCell(fields[i], 0);
    d.Bind();
  }
}

QStringList ColumnNames(const FormatDesigner& d) {
  QStringList names;
  for (int r = 0; r < d.columnsGrid()->rowCount(); ++r) names << d.columnsGrid()->item(r, 1)->text();
  return names;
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

  void RulerSetsTheBoundariesOfAFixedLayout() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    // Result lines of 16 bytes: number 4, a name of three double-byte characters, amount 4,
    // status 2.
    const std::filesystem::path sample = f.home() / "result.txt";
    duvo::testing::WriteFile(sample, ToBig5("0001王小明1500OK\r\n0002陳大文0820NG\r\n").value());
    TFrmSBTnsTxt window(f.desktop(), "RRDefIn");
    window.show();
    QVERIFY(!window.rulerArea()->isVisible());  // nothing read yet
    window.pathEdit()->setText(QString::fromStdString(sample.string()));
    window.columnCount()->setValue(4);
    QTest::keyClick(&window, Qt::Key_F2);
    QVERIFY(window.rulerArea()->isVisible());
    FixedRuler* ruler = window.ruler();
    QVERIFY(ruler->ends().empty());

    // Pointing shows the byte under the pointer beside the line's length.
    QTest::mouseMove(ruler, OnByte(5));
    QCOMPARE(window.statusLine()->text(),
             QStringLiteral("第5個字元") + QString(20, ' ') + QStringLiteral("文字檔總長:16"));

    // The second column cannot be closed while the first has no length: the first is shown.
    window.columnsGrid()->selectRow(1);
    QTest::mouseDClick(ruler, Qt::LeftButton, {}, OnByte(8));
    QCOMPARE(boxes.LastText(), QString::fromUtf8(ex::kZeroLength));
    QCOMPARE(window.columnsGrid()->currentRow(), 0);
    QCOMPARE(GridLengths(window), (std::vector<int>{0, 0, 0, 0}));

    // Double-clicks close the columns one after another; one on the first byte of 明 (byte 9)
    // keeps the character in the name. A click on the second sample line counts the same.
    QTest::mouseDClick(ruler, Qt::LeftButton, {}, OnByte(4));
    QCOMPARE(window.columnsGrid()->currentRow(), 1);
    QTest::mouseDClick(ruler, Qt::LeftButton, {}, OnByte(9, 1));
    QTest::mouseDClick(ruler, Qt::LeftButton, {}, OnByte(14));
    QTest::mouseDClick(ruler, Qt::LeftButton, {}, OnByte(16));
    QCOMPARE(GridLengths(window), (std::vector<int>{4, 6, 4, 2}));
    QCOMPARE(window.columnsGrid()->item(1, 1)->text(), QStringLiteral("欄位2"));
    QCOMPARE(window.columnsGrid()->item(1, 2)->text(), QStringLiteral("王小明"));
    QCOMPARE(window.totalLabel()->text(), QStringLiteral("已設定總長：16"));
    QCOMPARE(ruler->ends(), (std::vector<int>{4, 10, 14, 16}));
    QVERIFY(window.changed());

    // Dragging the first boundary two bytes on: the name gives them up, nothing else moves.
    const QPoint from(FixedRuler::BoundaryX(4), 10), to(FixedRuler::BoundaryX(6), 10);
    QTest::mousePress(ruler, Qt::LeftButton, {}, from);
    QTest::mouseMove(ruler, to);
    QTest::mouseRelease(ruler, Qt::LeftButton, {}, to);
    QCOMPARE(GridLengths(window), (std::vector<int>{6, 4, 4, 2}));
    QCOMPARE(window.columnsGrid()->item(0, 2)->text(), QStringLiteral("0001王"));
    // Dragged past the next boundary, it goes back.
    const QPoint past(FixedRuler::BoundaryX(15), 10);
    QTest::mousePress(ruler, Qt::LeftButton, {}, to);
    QTest::mouseRelease(ruler, Qt::LeftButton, {}, past);
    QCOMPARE(ruler->ends(), (std::vector<int>{6, 10, 14, 16}));

    // The lengths the ruler set are what is saved.
    const std::pair<int, int> bindings[] = {{0, 0}, {1, 6}, {2, 1}, {3, 12}};
    for (const auto& [column, field] : bindings) {
      window.columnsGrid()->setCurrentCell(column, 0);
      window.fieldsGrid()->setCurrentCell(field, 0);
      window.Bind();
    }
    QTest::keyClick(&window, Qt::Key_F5);
    QCOMPARE(boxes.LastText(), QString::fromUtf8(ex::kSaved));
    const std::optional<ex::CompanyFormat> saved =
        ex::LoadFormat(*f.session().connectionPublic, "RRDefIn");
    QVERIFY(saved);
    std::vector<int> lengths;
    for (const ex::FileColumn& c : saved->columns) lengths.push_back(c.length);
    QCOMPARE(lengths, (std::vector<int>{6, 4, 4, 2}));

    // A delimited layout has no ruler; editing a setting covers it with the lists.
    window.delimitedLayout()->setChecked(true);
    QVERIFY(!window.rulerArea()->isVisible());
    window.fixedLayout()->setChecked(true);
    QVERIFY(window.rulerArea()->isVisible());
    QVERIFY(!ruler->isEnabled());
  }

  void WorkbookDesignerChecksItsRowsAndReadsTheNamedColumns() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    // A title above the column names (row 2), data from row 3, a column without a name.
    const std::filesystem::path book_path = f.home() / "customers.xlsx";
    {
      lxw_workbook* book = workbook_new(book_path.string().c_str());
      lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
      const std::vector<std::vector<std::string>> rows = {
          {"客戶資料"},
          {"no", "name", "", "id", "bank", "branch", "account"},
          {"Z010000001", "王小明", "x", "A123456789", "099", "0012", "001-1000001-0"},
          {"Z010000002", "李美華", "y", "B223456782", "011", "0015", "12345678901"}};
      for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c)
          if (!rows[r][c].empty())
            worksheet_write_string(sheet, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c),
                                   rows[r][c].c_str(), nullptr);
      QCOMPARE(workbook_close(book), LXW_NO_ERROR);
    }
    // A text definition of the same kind is there already.
    ex::CompanyFormat text;
    text.type_name = ex::kCustomerIn;
    for (const ex::SystemField& s : ex::Catalogue(*f.session().connectionPublic, "CTDef"))
      text.fields.push_back({s, s.required ? "c" : ""});
    text.columns = {{"c", "", 0}};
    ex::SaveFormat(*f.session().connectionPublic, text);

    TFrmSBTnsXls window(f.desktop(), ex::kCustomerIn);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QCOMPARE(boxes.LastText(), QStringLiteral("Excel檔尚未定義!!"));
    QVERIFY(!window.addColumnButton()->isVisible());  // the workbook names its columns
    window.pathEdit()->setText(QString::fromStdString(book_path.string()));
    window.dateSeparator()->setText(QStringLiteral("/"));

    // Each row setting is checked before the workbook is opened, the focus on the field.
    struct Case {
      const char *sheet, *title, *data, *message;
      QLineEdit* (TFrmSBTnsXls::*field)() const;
    };
    const Case cases[] = {{"0", "2", "3", "工作表不可為0", &TFrmSBTnsXls::sheet},
                          {"1", "", "3", "欄位定義列不合法!!", &TFrmSBTnsXls::titleRow},
                          {"1", "2", "0", "資料起始列不合法!!", &TFrmSBTnsXls::dataRow}};
    for (const Case& c : cases) {
      window.sheet()->setText(QString::fromUtf8(c.sheet));
      window.titleRow()->setText(QString::fromUtf8(c.title));
      window.dataRow()->setText(QString::fromUtf8(c.data));
      boxes.Clear();
      QTest::keyClick(&window, Qt::Key_F2);
      QCOMPARE(boxes.LastText(), QString::fromUtf8(c.message));
      QVERIFY((window.*c.field)()->hasFocus());
      QCOMPARE(window.columnsGrid()->rowCount(), 0);
      QVERIFY(!window.saveButton()->isEnabled());
    }
    // A sheet the workbook does not have, and a file that is no workbook.
    window.sheet()->setText(QStringLiteral("2"));
    window.titleRow()->setText(QStringLiteral("2"));
    window.dataRow()->setText(QStringLiteral("3"));
    QTest::keyClick(&window, Qt::Key_F2);
    QCOMPARE(boxes.LastText(), QString::fromUtf8(ex::kExcelOpenFailed));
    const std::filesystem::path not_a_book = f.home() / "notes.xlsx";
    duvo::testing::WriteFile(not_a_book, "just text");
    window.sheet()->setText(QStringLiteral("1"));
    window.pathEdit()->setText(QString::fromStdString(not_a_book.string()));
    boxes.Clear();
    QTest::keyClick(&window, Qt::Key_F2);
    QCOMPARE(boxes.LastText(), QString::fromUtf8(ex::kExcelOpenFailed));
    QVERIFY(!window.saveButton()->isEnabled());

    // The named columns of the title row, their samples from the first data row.
    window.pathEdit()->setText(QString::fromStdString(book_path.string()));
    QTest::keyClick(&window, Qt::Key_F2);
    QCOMPARE(ColumnNames(window), (QStringList{"no", "name", "id", "bank", "branch", "account"}));
    QCOMPARE(window.columnsGrid()->item(1, 2)->text(), QStringLiteral("王小明"));
    QCOMPARE(window.columnsGrid()->item(5, 2)->text(), QStringLiteral("001-1000001-0"));
    QVERIFY(window.columnsGrid()->isColumnHidden(3));  // no lengths in a workbook
    QVERIFY(window.saveButton()->isEnabled());

    BindRequiredCustomerFields(window, {0, 2, 3, 4});
    QTest::keyClick(&window, Qt::Key_F5);
    QCOMPARE(boxes.LastText(), QString::fromUtf8(ex::kRequiredUnbound));
    BindRequiredCustomerFields(window, {0, 2, 3, 4, 5});
    // Replacing the text definition is asked first; Cancel keeps it.
    boxes.Clear();
    boxes.Answer(Answer::kCancel);
    QTest::keyClick(&window, Qt::Key_F5);
    QCOMPARE(boxes.LastText(), QStringLiteral("txt定義檔已存在,是否覆蓋?"));
    QCOMPARE(ex::LoadFormat(*f.session().connectionPublic, ex::kCustomerIn)->file_type,
             ex::FileType::kText);
    QTest::keyClick(&window, Qt::Key_F5);
    QCOMPARE(boxes.LastText(), QString::fromUtf8(ex::kSaved));
    const std::optional<ex::CompanyFormat> saved =
        ex::LoadFormat(*f.session().connectionPublic, ex::kCustomerIn);
    QVERIFY(saved);
    QCOMPARE(saved->file_type, ex::FileType::kExcel);
    QCOMPARE(saved->sheet, 1);
    QCOMPARE(saved->title_row, 2);
    QCOMPARE(saved->data_row, 3);
    QCOMPARE(saved->date_separator, std::string("/"));
    QCOMPARE(saved->fields[7].column, std::string("account"));

    // Opened again, the workbook's definition comes back without a message.
    boxes.Clear();
    TFrmSBTnsXls again(f.desktop(), ex::kCustomerIn);
    again.show();
    QVERIFY2(boxes.boxes().empty(), qPrintable(Texts(boxes).join('|')));
    QCOMPARE(again.titleRow()->text(), QStringLiteral("2"));
    QCOMPARE(again.dataRow()->text(), QStringLiteral("3"));
    QCOMPARE(again.fieldsGrid()->item(7, 5)->text(), QStringLiteral("account"));
  }

  void DbfDesignerTakesTheTablesFields() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    const std::filesystem::path table = f.home() / "customers.dbf";
    {
      DBFHandle dbf = DBFCreateEx(table.string().c_str(), "LDID/136");  // Big5 inside
      QVERIFY(dbf != nullptr);
      const char* names[] = {"CTID", "CTNAME", "IDNO", "BANK", "BRANCH", "ACNO"};
      const char* values[] = {"Z010000001", "王小明", "A123456789", "099", "0012", "  12345678901 "};
      for (const char* n : names) DBFAddField(dbf, n, FTString, 20, 0);
      for (int c = 0; c < 6; ++c)
        DBFWriteStringAttribute(dbf, 0, c, ToBig5(values[c]).value().c_str());
      DBFClose(dbf);
    }
    TFrmSBTnsDBF window(f.desktop(), ex::kCustomerIn);
    window.show();
    QCOMPARE(boxes.LastText(), QStringLiteral("DBF檔尚未定義!!"));
    QVERIFY(!window.dateFormat()->isVisible());  // a table's dates are its own

    window.pathEdit()->setText(QString::fromStdString((f.home() / "none.dbf").string()));
    QTest::keyClick(&window, Qt::Key_F2);
    QCOMPARE(boxes.LastText(), QStringLiteral("輸入的檔案不存在，請檢核..."));
    const std::filesystem::path not_a_table = f.home() / "notes.dbf";
    duvo::testing::WriteFile(not_a_table, "just text");
    window.pathEdit()->setText(QString::fromStdString(not_a_table.string()));
    QTest::keyClick(&window, Qt::Key_F2);
    QCOMPARE(boxes.LastText(), QString::fromUtf8(ex::kDbfOpenFailed));
    QVERIFY(!window.saveButton()->isEnabled());

    // No question about a date separator: the table's fields and trimmed first values.
    boxes.Clear();
    window.pathEdit()->setText(QString::fromStdString(table.string()));
    QTest::keyClick(&window, Qt::Key_F2);
    QVERIFY2(boxes.boxes().empty(), qPrintable(Texts(boxes).join('|')));
    QCOMPARE(ColumnNames(window),
             (QStringList{"CTID", "CTNAME", "IDNO", "BANK", "BRANCH", "ACNO"}));
    QCOMPARE(window.columnsGrid()->item(1, 2)->text(), QStringLiteral("王小明"));
    QCOMPARE(window.columnsGrid()->item(5, 2)->text(), QStringLiteral("12345678901"));

    // Nothing bound, then the required fields.
    QTest::keyClick(&window, Qt::Key_F5);
    QCOMPARE(boxes.LastText(), QString::fromUtf8(ex::kNothingBound));
    BindRequiredCustomerFields(window, {0, 2, 3, 4, 5});
    window.columnsGrid()->setCurrentCell(1, 0);
    window.fieldsGrid()->setCurrentCell(3, 0);  // the name
    window.Bind();
    QTest::keyClick(&window, Qt::Key_F5);
    QCOMPARE(boxes.LastText(), QString::fromUtf8(ex::kSaved));
    const std::optional<ex::CompanyFormat> saved =
        ex::LoadFormat(*f.session().connectionPublic, ex::kCustomerIn);
    QVERIFY(saved);
    QCOMPARE(saved->file_type, ex::FileType::kDbf);
    QCOMPARE(saved->sample_path, table.string());
    QCOMPARE(saved->fields[3].column, std::string("CTNAME"));

    // Leaving after a change asks; Yes saves first.
    window.fieldsGrid()->setCurrentCell(3, 0);
    window.Unbind();
    boxes.Clear();
    QTest::keyClick(&window, Qt::Key_F10);
    QCOMPARE(boxes.boxes().front().text, QStringLiteral("資料已異動，是否存檔?!"));
    QCOMPARE(boxes.LastText(), QString::fromUtf8(ex::kSaved));
    QCOMPARE(ex::LoadFormat(*f.session().connectionPublic, ex::kCustomerIn)->fields[3].column,
             std::string());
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
