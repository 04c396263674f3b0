/*
 * Tests the file register window, and the result window's second-import question, through a
 * DesktopFixture logged into the demo company, with BoxRecorder capturing every message box. The
 * first test registers two files at fixed clock moments. It then checks the row order, the cell
 * formats, each filter, a bad date, the F3 check against a changed and a missing file, and the
 * disabled buttons when nothing is listed. The second test writes a real upload, edits it into a
 * bank answer and imports it three times. This covers the first import and both answers to the
 * repeat question.
 */
#include "debit/ui/file_register_window.h"

#include <QtTest>

#include "core/file_register.h"
#include "debit/ui/debit_windows.h"
#include "debit/upload.h"
#include "shared/strings.h"
#include "support/db_rows.h"
#include "support/temp_dir.h"
#include "support/ui_fixture.h"

namespace duvo::ui {

using duvo::testing::BoxRecorder;
using duvo::testing::DesktopFixture;

// Each slot builds its own fixture, so the two tests share no files or rows.
class FileRegisterWindowTest : public QObject {
  Q_OBJECT

  // A file of `bytes` registered as the given kind at the given moment.
  static void Add(DesktopFixture& f, const std::string& name, const std::string& bytes,
                  const char* kind, const char* outcome, LocalDateTime when) {
    // The file is written into the fixture's home before it is registered, so RegisterFile has the
    // bytes the stored hash is taken from.
    duvo::testing::WriteFile(f.home() / name, bytes);
    // The fixed clock sets the registration moment, which the grid's first column shows and the
    // date filters compare against.
    FixedClock clock(when);
    (void)RegisterFile(*f.session().connectionData, f.home() / name,
                       {kind, "01", 3, 5001235, "20261214", "ADMIN", outcome, ""}, clock);
  }
  // Collects column 2 of each grid row, top to bottom, so each comparison also checks the order of
  // the rows.
  static QStringList Files(const TFrmFileRegister& window) {
    QStringList files;
    for (int r = 0; r < window.table()->rowCount(); ++r)
      files << window.table()->item(r, 2)->text();
    return files;
  }

 private slots:
  void ListsFiltersAndChecksFiles() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    Add(f, "ACMPAY2026121401.txt", "upload", kFileDebitUpload, kOutcomeWritten,
        {2026, 12, 10, 9, 0, 0, 0});
    Add(f, "result.txt", "answer", kFileDebitResult, kOutcomeImported,
        {2026, 12, 11, 15, 30, 0, 0});

    TFrmFileRegister window(f.desktop());
    window.show();
    // The later registration is listed first.
    QCOMPARE(Files(window), (QStringList{"result.txt", "ACMPAY2026121401.txt"}));
    QCOMPARE(window.table()->item(0, 0)->text(), QStringLiteral("115/12/11 15:30:00"));
    QCOMPARE(window.table()->item(0, 1)->text(), QStringLiteral("扣款回覆檔"));
    // The amount given at registration appears with comma grouping in the right-aligned column 6.
    QCOMPARE(window.table()->item(0, 6)->text(), QStringLiteral("5,001,235"));
    QCOMPARE(window.table()->item(0, 8)->text(), QStringLiteral("已匯入"));
    // The grid cuts the hash short, but the detail label must hold all of it.
    QVERIFY(window.details()->text().contains(
        QString::fromStdString(window.rows()[0].sha256)));  // the whole hash under the grid

    // Picks the kind by its caption, since the combo's item data holds the code and not the text.
    window.kind()->setCurrentIndex(window.kind()->findText(QStringLiteral("扣款上傳檔")));
    QTest::keyClick(&window, Qt::Key_F2);
    QCOMPARE(Files(window), QStringList{"ACMPAY2026121401.txt"});
    window.kind()->setCurrentIndex(0);
    // With only a from-date set, the earlier file drops out.
    window.fromDate()->setDigits(QStringLiteral("1151211"));
    QTest::keyClick(&window, Qt::Key_F2);
    QCOMPARE(Files(window), QStringList{"result.txt"});
    // A day that cannot convert: the warning shows and the previous listing stays.
    window.fromDate()->setDigits(QStringLiteral("1151299"));
    QTest::keyClick(window.table(), Qt::Key_F2);  // the keys work from the grid too
    QCOMPARE(boxes.LastText(), QStringLiteral("日期錯誤"));
    QCOMPARE(Files(window), QStringList{"result.txt"});
    window.fromDate()->setDigits(QString());
    // With only a to-date set, the later file drops out.
    window.toDate()->setDigits(QStringLiteral("1151210"));
    QTest::keyClick(&window, Qt::Key_F2);
    QCOMPARE(Files(window), QStringList{"ACMPAY2026121401.txt"});

    // F3 compares the file on disk with the hash it had.
    window.table()->setFocus();
    // The only listed row is current, so F3 checks that upload file.
    QTest::keyClick(window.table(), Qt::Key_F3);
    QCOMPARE(boxes.LastText(), QString::fromUtf8(kFileUnchanged));
    // The same length with one byte changed is enough to change the hash.
    duvo::testing::WriteFile(f.home() / "ACMPAY2026121401.txt", "uploaD");
    QTest::keyClick(window.table(), Qt::Key_F3);
    QCOMPARE(boxes.LastText(), QString::fromUtf8(kFileChanged));
    QCOMPARE(boxes.boxes().back().title, BoxTitle(Box::kWarning));
    // A file that is gone from disk is reported as changed, with no separate message.
    std::filesystem::remove(f.home() / "ACMPAY2026121401.txt");
    QTest::keyClick(window.table(), Qt::Key_F3);
    QCOMPARE(boxes.LastText(), QString::fromUtf8(kFileChanged));

    // Nothing listed: nothing to check or print.
    window.toDate()->setDigits(QStringLiteral("1151201"));
    QTest::keyClick(&window, Qt::Key_F2);
    QCOMPARE(window.table()->rowCount(), 0);
    QVERIFY(!window.ButtonForKey(Qt::Key_F3)->isEnabled());
    QVERIFY(!window.ButtonForKey(Qt::Key_F9)->isEnabled());
  }

  // The result window asks before the same bytes go in a second time; No (the default) changes
  // nothing, Yes imports them again.
  void ResultWindowAsksBeforeASecondImport() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    db::Connection& data = *f.session().connectionData;
    // Sequence numbers of the rows whose status is '99', passed to WriteNewUpload as the records
    // to send.
    const std::vector<std::string> seqs =
        duvo::testing::ColumnValues(data, "ACMPAY", "APDSEQ", "APDSTAT = '99'");
    const std::string pay_date = duvo::testing::ValueOf(data, "ACMPAY", "MIN(APDPAYDATE)");
    const std::filesystem::path up = f.home() / "up.txt";
    // Writes a real upload so that the answer built below matches what the program sent.
    const debit::UploadResult sent = debit::WriteNewUpload(
        data, {"83120451", "1A000001"}, pay_date, "520", seqs, false, up, "ADMIN", f.clock());
    QVERIFY2(sent.ok, sent.message.c_str());
    std::string answer;
    // Edits fixed positions in each record type (records starting 1, 2 and 3) to turn the upload
    // into an answer file. This relies on every line being non-empty, since line[0] is read.
    for (std::string line : SplitLines(duvo::testing::ReadFile(up))) {
      if (line[0] == '1') line[43] = '2';
      if (line[0] == '2') line.replace(129, 24, std::string("00BANK000001") + "0000" + "20261214");
      if (line[0] == '3') line[121] = '2';
      answer += line + "\r\n";
    }
    duvo::testing::WriteFile(f.home() / "result.txt", answer);
    // Counts the register entries of the result kind; each completed import adds one.
    auto imported = [&] { return ListRegisteredFiles(data, {kFileDebitResult, "", ""}).size(); };

    TFrmN0AcmPayBKBR window(f.desktop());
    window.show();
    window.pathEdit()->setText(QString::fromStdString((f.home() / "result.txt").string()));
    QTest::keyClick(&window, Qt::Key_F2);
    QCOMPARE(boxes.LastText(), QStringLiteral("回饋完畢"));
    QCOMPARE(imported(), std::size_t{1});

    boxes.Clear();
    // With No, exactly one box appears (the question) and no entry is added.
    boxes.Answer(Answer::kNo);
    QTest::keyClick(&window, Qt::Key_F2);
    QCOMPARE(boxes.boxes().size(), std::size_t{1});
    QCOMPARE(boxes.LastText(),
             QStringLiteral("此檔案已於 115/12/11 10:00 由 ADMIN 匯入，是否再次匯入？"));
    QCOMPARE(imported(), std::size_t{1});

    boxes.Clear();
    boxes.Answer(Answer::kYes);
    // With Yes, the same bytes are imported again and a second entry appears.
    QTest::keyClick(&window, Qt::Key_F2);
    QCOMPARE(boxes.LastText(), QStringLiteral("回饋完畢"));
    QCOMPARE(imported(), std::size_t{2});
  }
};

}  // namespace duvo::ui

// QTEST_MAIN supplies the application object that the widgets need.
QTEST_MAIN(duvo::ui::FileRegisterWindowTest)
#include "file_register_window_test.moc"
