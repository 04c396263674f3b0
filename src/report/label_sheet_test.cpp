#include "report/label_sheet.h"

#include <QProcess>
#include <QtTest>
#include <fstream>

#include "core/big5_text.h"
#include "support/temp_dir.h"

namespace duvo::report {

class LabelSheetTest : public QObject {
  Q_OBJECT

  // Text of a command's output, compatibility-normalised: the PDF's text layer names some
  // ideographs by their radical code points (same glyph in the font), which NFKC folds back.
  static QString Run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
  }
  static QString N(const QString& s) { return s.normalized(QString::NormalizationForm_KC); }
  // Blanks and line breaks of the layout dropped, so wrapped text reads as one string.
  static QString Joined(const QString& s) {
    QString out;
    for (QChar c : s) {
      if (!c.isSpace()) out += c;
    }
    return out;
  }

  // The text inside one rectangle of a page, in millimetres from the sheet's top left corner.
  static QString TextIn(const QString& pdf, int page, double x_mm, double y_mm, double w_mm,
                        double h_mm) {
    auto pt = [](double mm) { return QString::number(static_cast<int>(mm / 25.4 * 72)); };
    return Run("pdftotext", {"-f", QString::number(page), "-l", QString::number(page), "-x",
                             pt(x_mm), "-y", pt(y_mm), "-W", pt(w_mm), "-H", pt(h_mm), pdf, "-"});
  }

  static std::vector<LabelText> Labels(int n) {
    std::vector<LabelText> labels;
    for (int i = 0; i < n; ++i) {
      const std::string name = QString("%1").arg(i + 1, 2, 10, QChar('0')).toStdString();
      labels.push_back({"100",
                        "台北市中正區重慶南路一段" + std::to_string(100 + i) + "號之" +
                            std::to_string(i) + "五樓（管理室轉交）",
                        "客戶" + name, "聯絡" + name});
    }
    return labels;
  }

 private slots:
  void LabelsFillTheSheetAcrossThenDownInTheirOrder() {
    testing::TempDir dir;
    const QString path = QString::fromStdString((dir / "labels.pdf").string());
    const std::vector<LabelText> labels = Labels(27);
    const LabelSheet sheet(LabelLayout(), labels);
    QCOMPARE(sheet.PageCount(), 2);
    QString error;
    QVERIFY2(WriteLabelPdf(sheet, path, &error), qPrintable(error));
    QVERIFY(Run("pdfinfo", {path}).contains(QRegularExpression("Pages:\\s+2\\b")));
    // Each label's own box (a millimetre inside its edges) holds its postal code, its whole
    // address, its name and its contact, and no other label's name.
    const LabelLayout l;
    for (int i = 0; i < 27; ++i) {
      const int page = i / 24 + 1;
      const int slot = i % 24;
      const double x = l.left_mm + (slot % 3) * l.label_width_mm + 1;
      const double y = l.top_mm + (slot / 3) * l.label_height_mm + 1;
      const QString text =
          Joined(TextIn(path, page, x, y, l.label_width_mm - 2, l.label_height_mm - 2));
      const LabelText& label = labels[static_cast<std::size_t>(i)];
      QVERIFY2(text.contains(N(QString::fromStdString(label.name))), qPrintable(text));
      QVERIFY2(text.startsWith("100"), qPrintable(text));
      QVERIFY2(text.contains(N(QString::fromStdString(label.address))), qPrintable(text));
      QVERIFY2(text.contains(N(QString::fromStdString(label.contact))), qPrintable(text));
      QCOMPARE(text.count(N(QStringLiteral("客戶"))), 1);
    }
    // The second sheet holds only the last three labels.
    QVERIFY(Joined(TextIn(path, 2, 0, 38, 210, 250)).isEmpty());
  }

  void LabelsWithTheLongestFieldsLoseNothing() {
    testing::TempDir dir;
    const QString path = QString::fromStdString((dir / "long.pdf").string());
    // Address and name of 80 bytes, contact of 40: the longest the customer file holds.
    const std::string address = "台北市中正區重慶南路一段一二二號之三十五樓之七（管理委員會收發室代收轉交）謝謝您";
    const std::string name = "財團法人台灣省私立澄心社區管理委員會附設第一二三四五六七八九十甲乙丙丁戊己庚辛壬";
    const std::string contact = "歐陽總務組員暨財務委員會主任委員林大文君";
    QCOMPARE(Big5Width(address), std::size_t{80});
    QCOMPARE(Big5Width(name), std::size_t{80});
    QCOMPARE(Big5Width(contact) <= 40, true);
    std::vector<LabelText> labels(6, LabelText{"10041", address, name, contact});
    labels[4].name = "鄰居";
    QString error;
    QVERIFY2(WriteLabelPdf(LabelSheet(LabelLayout(), labels), path, &error), qPrintable(error));
    const LabelLayout l;
    const QString text =
        Joined(TextIn(path, 1, l.left_mm + 1, l.top_mm + 1, l.label_width_mm - 2,
                      l.label_height_mm - 2));
    for (const std::string& field : {std::string("10041"), address, name + "　收",
                                     "聯絡人：" + contact}) {
      QVERIFY2(text.contains(Joined(N(QString::fromStdString(field)))), qPrintable(text));
    }
    // Nothing of the label above runs into the one below it.
    const QString below =
        Joined(TextIn(path, 1, l.left_mm + l.label_width_mm + 1, l.top_mm + l.label_height_mm + 1,
                      l.label_width_mm - 2, l.label_height_mm - 2));
    QVERIFY2(below.startsWith("10041"), qPrintable(below));
    QVERIFY2(!below.contains(N(QStringLiteral("財團法人"))), qPrintable(below));
  }

  void TheLayoutComesFromTheSettingsOrIsTheDefaultWhole() {
    testing::TempDir dir;
    struct Case {
      const char* lines;
      int columns, rows;
      double width, top;
    } cases[] = {
        {"", 3, 8, 70, 0.5},
        {"LabelColumns=2\nLabelRows=7\nLabelWidthMm=99.1\nLabelHeightMm=38.1\nLabelTopMm=15\n"
         "LabelLeftMm=4.65\nLabelGapXMm=2.5\n",
         2, 7, 99.1, 15},
        {"LabelColumns=x\nLabelTopMm=1\n", 3, 8, 70, 1},  // a value that is no number: default
        {"LabelColumns=4\n", 3, 8, 70, 0.5},              // 4 × 70 mm do not fit: all default
        {"LabelRows=0\nLabelTopMm=3\n", 3, 8, 70, 0.5},
        {"LabelHeightMm=-37\n", 3, 8, 70, 0.5},
    };
    int n = 0;
    for (const Case& c : cases) {
      const auto file = dir / ("settings" + std::to_string(++n) + ".conf");
      std::ofstream(file) << c.lines;
      const LabelLayout layout = ReadLabelLayout(SettingsStore(file));
      QCOMPARE(layout.columns, c.columns);
      QCOMPARE(layout.rows, c.rows);
      QCOMPARE(layout.label_width_mm, c.width);
      QCOMPARE(layout.top_mm, c.top);
      QVERIFY(layout.Problem().empty());
    }
  }

  void AChangedLayoutPlacesTheLabelsWhereItSays() {
    testing::TempDir dir;
    const QString path = QString::fromStdString((dir / "two.pdf").string());
    LabelLayout layout;
    layout.columns = 2;
    layout.rows = 2;
    layout.label_width_mm = 90;
    layout.label_height_mm = 50;
    layout.left_mm = 10;
    layout.top_mm = 20;
    layout.gap_x_mm = 10;
    layout.gap_y_mm = 5;
    QString error;
    QVERIFY(WriteLabelPdf(LabelSheet(layout, Labels(4)), path, &error));
    // The fourth label: second column, second row.
    const QString fourth = Joined(TextIn(path, 1, 111, 76, 88, 48));
    QVERIFY2(fourth.contains(N(QStringLiteral("客戶04"))), qPrintable(fourth));
    QVERIFY(!fourth.contains(N(QStringLiteral("客戶03"))));
    QVERIFY(Joined(TextIn(path, 1, 0, 0, 210, 19)).isEmpty());  // nothing above the top margin
  }

  void WrappingByWidthNeverSplitsACharacter() {
    // Widths as Big5 bytes: one for ASCII, two for a Chinese character.
    const auto measure = [](std::string_view s) { return static_cast<double>(Big5Width(s)); };
    const struct {
      const char* text;
      double width;
      std::vector<std::string> lines;
    } cases[] = {
        {"台北市abc", 5, {"台北", "市abc"}},
        {"a台北", 2, {"a", "台", "北"}},
        {"台", 1, {"台"}},  // wider than the line: a line of its own, never half of it
        {"ab\ncd", 10, {"ab", "cd"}},
        {"", 10, {""}},
    };
    for (const auto& c : cases) QVERIFY2(WrapToWidth(c.text, c.width, measure) == c.lines, c.text);
  }

  void UnwritablePathLeavesNothing() {
    QString error;
    QVERIFY(
        !WriteLabelPdf(LabelSheet(LabelLayout(), Labels(1)), "/nonexistent-folder/x.pdf", &error));
    QVERIFY(!error.isEmpty());
  }
};

}  // namespace duvo::report

QTEST_MAIN(duvo::report::LabelSheetTest)
#include "label_sheet_test.moc"
