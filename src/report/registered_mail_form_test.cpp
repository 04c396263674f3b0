#include "report/registered_mail_form.h"

#include <QProcess>
#include <QtTest>
#include <cmath>

#include "support/temp_dir.h"

namespace duvo::report {

class RegisteredMailFormTest : public QObject {
  Q_OBJECT

  static QString Run(const QStringList& args) {
    QProcess p;
    p.start("pdftotext", args);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
  }
  static QString N(const QString& s) { return s.normalized(QString::NormalizationForm_KC); }
  // Without blanks: the layout's gaps between words vary with the font.
  static QString Squeezed(const QString& s) {
    QString out;
    for (QChar c : s) {
      if (!c.isSpace()) out += c;
    }
    return out;
  }
  // The text of a column of the lines on one page (millimetres from the sheet's left edge), one
  // entry per printed line.
  static QStringList Column(const QString& pdf, int page, double x_mm, double w_mm) {
    auto pt = [](double mm) { return QString::number(static_cast<int>(mm / 25.4 * 72)); };
    // The lines lie between the column heads (70 mm from the top) and the foot (241 mm).
    const QString text =
        Run({"-layout", "-f", QString::number(page), "-l", QString::number(page), "-x", pt(x_mm),
             "-y", pt(71), "-W", pt(w_mm), "-H", pt(169), pdf, "-"});
    QStringList lines;
    for (const QString& l : text.split('\n')) {
      if (!l.trimmed().isEmpty()) lines << l.trimmed();
    }
    return lines;
  }

  // 25 letters from number 000012, then the blank lines that fill the second group.
  static RegisteredMailForm Form() {
    RegisteredMailForm form;
    form.sender_name = "澄心社區管理委員會";
    form.sender_address = "台北市中正區重慶南路一段12號";
    form.sender_telephone = "0223456789";
    for (int i = 0; i < 40; ++i) {
      MailFormLine line{QString("%1").arg(i % 20 + 1, 2, 10, QChar('0')).toStdString(), "", "", {}};
      if (i < 25) {
        line.mail_number = QString("%1").arg(12 + i, 6, 10, QChar('0')).toStdString();
        line.name = "客戶" + std::to_string(i + 1);
        line.address_lines = {"100 台北市中正區重慶南路一段122", "號" + std::to_string(i) + "樓"};
      }
      form.lines.push_back(line);
    }
    return form;
  }

 private slots:
  void TwentyLinesAPageWithTheFormsHeaderAndNotesOnEach() {
    testing::TempDir dir;
    const QString path = QString::fromStdString((dir / "mail.pdf").string());
    const RegisteredMailForm form = Form();
    QCOMPARE(RegisteredMailRenderer(form).PageCount(), 2);
    QString error;
    QVERIFY2(WriteRegisteredMailPdf(form, path, &error), qPrintable(error));
    const QStringList pages = Run({"-layout", path, "-"}).split('\f', Qt::SkipEmptyParts);
    QCOMPARE(pages.size(), 2);
    for (const QString& spaced : pages) {
      const QString page = Squeezed(spaced);
      for (const char* text :
           {"台灣郵政", "交寄大宗", "函件存根", "限時掛號", "快捷郵件", "___年___",
            "寄件人：澄心社區管理委員會", "地 址：台北市中正區重慶南路一段12號",
            "電話號碼：0223456789", "分機：", "掛號號碼", "寄達地名（或地址）", "重量", "郵資",
            "備考", "郵資共計", "經辦員簽署", "掛號函件"}) {
        QVERIFY2(page.contains(Squeezed(N(QString::fromUtf8(text)))), text);
      }
      for (const std::string& note : RegisteredMailNotes()) {
        QVERIFY2(page.contains(Squeezed(N(QString::fromStdString(note)))), note.c_str());
      }
    }
    QStringList all_sequences;
    for (int i = 1; i <= 20; ++i) all_sequences << QString("%1").arg(i, 2, 10, QChar('0'));
    // Sequence column (10-18 mm): 01 to 20 on both pages, the blank lines numbered too.
    QCOMPARE(Column(path, 1, 10, 8), all_sequences);
    QCOMPARE(Column(path, 2, 10, 8), all_sequences);
    // Number column (18-38 mm): the second page numbers only its five letters.
    const QStringList numbers = Column(path, 2, 18.5, 19);
    QCOMPARE(numbers, (QStringList{"000032", "000033", "000034", "000035", "000036"}));
    QCOMPARE(Column(path, 1, 18.5, 19).first(), QStringLiteral("000012"));
    // Address column (74-136 mm): each address on its two lines of 32 bytes.
    const QStringList addresses = Column(path, 2, 74.5, 61);
    QCOMPARE(addresses.size(), 10);
    QCOMPARE(Squeezed(addresses[0]), N(QStringLiteral("100台北市中正區重慶南路一段122")));
    QCOMPARE(Squeezed(addresses[1]), N(QStringLiteral("號20樓")));
  }

  void ALongNameKeepsEveryCharacterWithinItsOwnRow() {
    testing::TempDir dir;
    const QString path = QString::fromStdString((dir / "long.pdf").string());
    RegisteredMailForm form = Form();
    // 80 bytes, the longest name a customer can have.
    const std::string name = "財團法人台灣省私立澄心社區管理委員會附設第一二三四五六七八九十"
                             "甲乙丙丁戊己庚辛壬";
    QCOMPARE(name.size(), std::size_t{120});  // 40 characters, 80 bytes in Big5
    form.lines[1].name = name;
    QString error;
    QVERIFY2(WriteRegisteredMailPdf(form, path, &error), qPrintable(error));
    // The second line's row of the name column (38-74 mm across, 78.55-87.1 mm down): the whole
    // name lies inside it, and nothing of its neighbours. pdftotext takes only words wholly
    // inside the area, so the area reaches a hair beyond the row's borders.
    auto down = [](double mm) { return QString::number(std::floor(mm / 25.4 * 72)); };
    auto up = [](double mm) { return QString::number(std::ceil(mm / 25.4 * 72)); };
    const QString row = Squeezed(Run({"-f", "1", "-l", "1", "-x", down(38.2), "-y", down(78.3),
                                      "-W", up(35.6), "-H", up(9.1), path, "-"}));
    QCOMPARE(row, Squeezed(N(QString::fromStdString(name))));
  }

  void AnEmptyListIsOneBlankForm() {
    testing::TempDir dir;
    const QString path = QString::fromStdString((dir / "empty.pdf").string());
    RegisteredMailForm form;
    QString error;
    QVERIFY(WriteRegisteredMailPdf(form, path, &error));
    QCOMPARE(Run({"-layout", path, "-"}).split('\f', Qt::SkipEmptyParts).size(), 1);
  }
};

}  // namespace duvo::report

QTEST_MAIN(duvo::report::RegisteredMailFormTest)
#include "registered_mail_form_test.moc"
