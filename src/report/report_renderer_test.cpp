#include "report/report_renderer.h"
#include "report/ui/report_preview.h"

#include <QFile>
#include <QPdfWriter>
#include <QProcess>
#include <QtTest>

#include "support/report_fit.h"
#include "support/temp_dir.h"

namespace duvo::report {

class ReportRendererTest : public QObject {
  Q_OBJECT

  static ReportDocument Sample(int rows) {
    ReportDocument doc;
    doc.company_name = "澄心社區管理委員會";
    doc.title = "客戶基本資料清冊";
    doc.print_date_roc = "1151211";
    doc.columns = {{"用戶編號", "", 28, 0, Align::kLeft},
                   {"客戶名稱", "", 40, 20, Align::kLeft},
                   {"聯絡地址", "(郵寄)", 70, 30, Align::kLeft},
                   {"金額", "", 22, 0, Align::kRight}};
    for (int i = 0; i < rows; ++i) {
      doc.rows.push_back({"A01" + std::to_string(1000000 + i), "北辰食品股份有限公司第" + std::to_string(i) + "分公司",
                          "台北市中正區重慶南路一段12號3樓之" + std::to_string(i) +
                              "（管理室轉交，請於上班時間送達並由櫃檯簽收）",
                          std::to_string(1000 + i)});
    }
    doc.summary = {{"筆數合計：", std::to_string(rows)}, {"金額合計：", "126,140"}};
    return doc;
  }

  // Text of a command's output, compatibility-normalised: the PDF's text layer names some
  // ideographs by their radical code points (same glyph in the font), which NFKC folds back.
  static QString Run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
  }
  static QString N(const QString& s) { return s.normalized(QString::NormalizationForm_KC); }

  // The eleven columns of the result list, filled as long as the fields allow: a 20-character
  // customer number, 16-digit accounts, 7-digit amounts, long names and messages.
  static ReportDocument WideList(int rows) {
    ReportDocument doc;
    doc.company_name = "澄心社區管理委員會";
    doc.title = "扣款資料回饋成功明細表";
    doc.print_date_roc = "1151211";
    doc.columns = {{"用戶編號", "", 20},         {"客戶名稱", "", 30, 16},
                   {"轉出銀行", "", 24, 12},     {"轉出帳號", "", 22},
                   {"委繳戶統編", "身分證字號", 18}, {"銷帳編號", "", 22},
                   {"金額", "", 16, 0, Align::kRight}, {"實際扣帳營業日", "", 16},
                   {"繳費類別", "", 12},         {"費用代號", "", 12},
                   {"訊息", "", 30, 16}};
    for (int i = 0; i < rows; ++i) {
      const std::string n = std::to_string(10 + i);
      doc.rows.push_back({"A01000000000000000" + n, "北辰食品股份有限公司台中分公司第" + n + "廠",
                          "第一商業銀行股份有限公司營業部", "00110200001234" + n,
                          "A123456789", "2026123456789" + n.substr(0, 1) + "99",
                          "1,234,5" + n, "115/12/14", "10001", "0001",
                          "存款不足，請洽轉出銀行辦理（第" + n + "筆）"});
    }
    doc.summary = {{"筆數合計：", std::to_string(rows)}, {"金額合計：", "86,419,690"}};
    return doc;
  }

 private slots:
  // Numbers, codes and dates print whole whatever the number of columns; texts wrap by their
  // measured width without losing a character; a list too wide for an upright page turns.
  void EveryValueFitsItsColumn() {
    testing::TempDir dir;
    struct Case {
      const char* name;
      ReportDocument doc;
      bool landscape;
    };
    ReportDocument long_amounts = Sample(30);
    for (auto& row : long_amounts.rows) row[3] = "1,234,567";
    const std::vector<Case> cases = {
        {"four columns", Sample(30), false},
        {"seven-digit amounts", long_amounts, false},
        {"eleven columns", WideList(30), true},
        {"empty eleven columns", WideList(0), false},
    };
    for (const Case& c : cases) {
      QPdfWriter probe(QString::fromStdString((dir / "probe.pdf").string()));
      probe.setResolution(300);
      const QString misfit = testing::ReportMisfit(c.doc, &probe);
      QVERIFY2(misfit.isEmpty(), qPrintable(QString(c.name) + ": " + misfit));
      const ReportLayout layout = ReportRenderer(c.doc).Layout(&probe);
      QVERIFY2(layout.landscape == c.landscape, c.name);
      QVERIFY(layout.body_points >= kLeastBodyPoints && layout.body_points <= kBodyPoints);
    }
    // The printed page carries every digit, read back from the PDF's text layer.
    const QString path = QString::fromStdString((dir / "wide.pdf").string());
    QString error;
    QVERIFY2(WritePdf(WideList(30), path, &error), qPrintable(error));
    const QString text = Run("pdftotext", {"-layout", path, "-"});
    QVERIFY2(text.contains("A0100000000000000039"), qPrintable(text.left(2000)));
    QVERIFY(text.contains("1,234,539"));
    QVERIFY(text.contains("0011020000123439"));
    QVERIFY(text.contains("115/12/14"));
    QVERIFY(text.contains(N(QStringLiteral("實際扣帳營業日"))));
    const QString info = Run("pdfinfo", {path});
    QVERIFY2(info.contains(QRegularExpression("Page size:\\s+842 x 595")), qPrintable(info));
  }

  // However many rows there are, the totals and signatures share their page with rows.
  void TotalsStayWithTheLastRows() {
    testing::TempDir dir;
    QPdfWriter probe(QString::fromStdString((dir / "probe.pdf").string()));
    probe.setResolution(300);
    for (int rows = 1; rows <= 90; ++rows) {
      const ReportDocument doc = Sample(rows);
      const std::vector<ReportRenderer::PageRows> pages = ReportRenderer(doc).Pages(&probe);
      QVERIFY2(pages.back().end_row > pages.back().first_row,
               qPrintable(QString("%1 rows: the totals stand alone").arg(rows)));
      QCOMPARE(pages.back().end_row, static_cast<std::size_t>(rows));
      for (std::size_t i = 1; i < pages.size(); ++i) {
        QCOMPARE(pages[i].first_row, pages[i - 1].end_row);
      }
    }
  }

  // A list no page can hold says so (the test of every report fails on it) rather than
  // shrinking the text below the least size.
  void TooManyColumnsAreReportedNotShrunkAway() {
    testing::TempDir dir;
    ReportDocument doc = Sample(0);
    doc.columns.clear();
    std::vector<std::string> row;
    for (int i = 0; i < 16; ++i) {
      doc.columns.push_back({"帳號" + std::to_string(i), "", 10});
      row.push_back("0011020000123456");
    }
    doc.rows = {row};
    QPdfWriter probe(QString::fromStdString((dir / "probe.pdf").string()));
    probe.setResolution(300);
    const ReportLayout layout = ReportRenderer(doc).Layout(&probe);
    QVERIFY(!layout.fits);
    QCOMPARE(layout.body_points, kLeastBodyPoints);
    QVERIFY(!testing::ReportMisfit(doc, &probe).isEmpty());
    // Nothing is written rather than numbers cut or printed over each other.
    const QString path = QString::fromStdString((dir / "wide.pdf").string());
    QString error;
    QVERIFY(!WritePdf(doc, path, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!QFile::exists(path));
  }

  // Only the text that wraps gives up room when the page is short of it: the numbers beside it
  // stay whole.
  void AWideListNarrowsItsTextNotItsNumbers() {
    testing::TempDir dir;
    ReportDocument doc = Sample(0);
    doc.columns.clear();
    std::vector<std::string> row;
    for (int i = 0; i < 8; ++i) {
      doc.columns.push_back({"帳號" + std::to_string(i), "", 10});
      row.push_back("0011020000123456");
    }
    doc.columns.push_back({"說明", "", 40, 160, Align::kLeft});
    std::string text;
    for (int i = 0; i < 8; ++i) text += "扣款說明文字第" + std::to_string(i) + "段";
    row.push_back(text);
    doc.rows = {row, row};
    QPdfWriter probe(QString::fromStdString((dir / "probe.pdf").string()));
    probe.setResolution(300);
    const ReportLayout layout = ReportRenderer(doc).Layout(&probe);
    QVERIFY(layout.fits);
    QVERIFY(layout.landscape);
    QVERIFY2(testing::ReportMisfit(doc, &probe).isEmpty(),
             qPrintable(testing::ReportMisfit(doc, &probe)));
    QString error;
    QVERIFY2(WritePdf(doc, QString::fromStdString((dir / "wide.pdf").string()), &error),
             qPrintable(error));
  }

  void WrappedRowsFlowOverPagesWithHeaders() {
    testing::TempDir dir;
    const QString path = QString::fromStdString((dir / "report.pdf").string());
    ReportDocument doc = Sample(120);
    QString error;
    QVERIFY2(WritePdf(doc, path, &error), qPrintable(error));
    int expected = 0;
    {
      QPdfWriter probe(QString::fromStdString((dir / "probe.pdf").string()));
      probe.setResolution(300);
      expected = ReportRenderer(doc).PageCount(&probe);
    }
    QVERIFY(expected >= 4);  // three-line rows: 120 of them do not fit on three pages
    const QString info = Run("pdfinfo", {path});
    QVERIFY2(info.contains(QRegularExpression("Pages:\\s+" + QString::number(expected) + "\\b")),
             qPrintable(info));
    const QString text = Run("pdftotext", {"-layout", path, "-"});
    const QStringList pages = text.split('\f', Qt::SkipEmptyParts);
    QCOMPARE(pages.size(), expected);
    for (int i = 0; i < expected; ++i) {
      const QString& page = pages[i];
      QVERIFY(page.contains(N(QStringLiteral("澄心社區管理委員會"))));
      QVERIFY(page.contains(N(QStringLiteral("客戶基本資料清冊"))));
      QVERIFY(page.contains(N(QStringLiteral("製表日期：115/12/11"))));
      // The ideographic spaces of "頁　　次：" come out as plain gaps of the layout.
      QVERIFY2(page.contains(QRegularExpression(
                   QStringLiteral("頁\\s*次:\\s*%1 / %2").arg(i + 1).arg(expected))),
               qPrintable(page.left(400)));
      QVERIFY(page.contains(N(QStringLiteral("用戶編號"))));
    }
    // Wrapped names come out whole, over two lines, never cut inside a character.
    QVERIFY(text.contains(N(QStringLiteral("北辰食品股份有限公"))));
    QVERIFY(text.contains(N(QStringLiteral("A011000119"))));
    const QString& last = pages.last();
    QVERIFY(last.contains(N(QStringLiteral("筆數合計：120"))));
    QVERIFY(last.contains(N(QStringLiteral("經辦："))) && last.contains(N(QStringLiteral("覆核："))) &&
            last.contains(N(QStringLiteral("主管："))));
    QVERIFY(!pages.first().contains(N(QStringLiteral("經辦："))));
  }

  void EmptyReportIsOnePageWithItsSummary() {
    testing::TempDir dir;
    const QString path = QString::fromStdString((dir / "empty.pdf").string());
    QString error;
    QVERIFY(WritePdf(Sample(0), path, &error));
    const QString text = Run("pdftotext", {"-layout", path, "-"});
    QCOMPARE(text.split('\f', Qt::SkipEmptyParts).size(), 1);
    QVERIFY(text.contains(QRegularExpression(QStringLiteral("頁\\s*次:\\s*1 / 1"))));
  }

  void PartsStartOnTheirOwnPagesAndCountTheirPages() {
    testing::TempDir dir;
    const QString path = QString::fromStdString((dir / "parts.pdf").string());
    ReportDocument doc = Sample(0);
    doc.signatures = false;
    for (int rows : {2, 120}) {
      ReportSection part;
      part.cover_title = "交付表";
      part.cover_lines = {"收件單位：第" + std::to_string(rows) + "行"};
      part.header_lines = {"檔案批號：11512140"};
      part.rows = Sample(rows).rows;
      part.summary = {{"小計：", std::to_string(rows)}, {"", "共 {pages} 頁"}};
      doc.sections.push_back(part);
    }
    QString error;
    QVERIFY2(WritePdf(doc, path, &error), qPrintable(error));
    int expected = 0;
    {
      QPdfWriter probe(QString::fromStdString((dir / "probe.pdf").string()));
      probe.setResolution(300);
      expected = ReportRenderer(doc).PageCount(&probe);
    }
    const QStringList pages =
        Run("pdftotext", {"-layout", path, "-"}).split('\f', Qt::SkipEmptyParts);
    QCOMPARE(pages.size(), expected);
    QVERIFY(expected >= 6);  // two covers, one list page, at least three of 120 rows
    const int second_list = expected - 3;  // pages of the second part's list
    QVERIFY(pages[0].contains(N(QStringLiteral("收件單位：第2行"))));
    QVERIFY(!pages[0].contains(N(QStringLiteral("用戶編號"))));
    QVERIFY(pages[1].contains(QRegularExpression(QStringLiteral("頁\\s*次:\\s*1 / 1"))));
    QVERIFY(pages[1].contains(N(QStringLiteral("檔案批號：11512140"))));
    // pdftotext closes the gaps around the number.
    QVERIFY(pages[1].contains(QRegularExpression(QStringLiteral("共\\s*1\\s*頁"))));
    QVERIFY(pages[2].contains(N(QStringLiteral("收件單位：第120行"))));
    QVERIFY(pages[3].contains(
        QRegularExpression(QStringLiteral("頁\\s*次:\\s*1 / %1").arg(second_list))));
    QVERIFY(pages.last().contains(
        QRegularExpression(QStringLiteral("共\\s*%1\\s*頁").arg(second_list))));
    QVERIFY(pages.last().contains(N(QStringLiteral("小計：120"))));
  }

  void UnwritablePathLeavesNothing() {
    QString error;
    QVERIFY(!WritePdf(Sample(3), "/nonexistent-folder/x.pdf", &error));
    QVERIFY(!error.isEmpty());
  }

  void OnePreviewAtATime() {
    ReportDocument doc = Sample(5);
    QVERIFY(!PreviewOpen());
    ShowPreview(doc, nullptr);
    QVERIFY(PreviewOpen());
    ShowPreview(doc, nullptr);  // brought to the front, not a second one
    int previews = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->inherits("QPrintPreviewDialog") && w->isVisible()) ++previews;
    }
    QCOMPARE(previews, 1);
    // Another report replaces it: the open one is never shown in its place.
    ReportDocument other = Sample(2);
    other.title = "另一報表";
    ShowPreview(other, nullptr);
    QStringList titles;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->inherits("QPrintPreviewDialog") && w->isVisible()) titles << w->windowTitle();
    }
    QCOMPARE(titles, QStringList{QStringLiteral("另一報表")});
    ClosePreview();
    QTRY_VERIFY(!PreviewOpen());
  }
};

}  // namespace duvo::report

QTEST_MAIN(duvo::report::ReportRendererTest)
#include "report_renderer_test.moc"
