/*
 * Qt Test cases for TPrintPanel, each with a fresh settings file in a temporary directory and a
 * BoxRecorder that records the message boxes shown. They cover the path checks on F2, the path
 * each file kind remembers per window name, and limiting the radio buttons to the offered kinds.
 */
#include "core/ui/print_panel.h"

#include <QtTest>

#include "support/ui_fixture.h"

namespace duvo::ui {

using duvo::testing::BoxRecorder;
using duvo::testing::TempDir;

// kPrinter comes first, so panels built from this list start on the printer with the path field
// disabled.
class PrintPanelTest : public QObject {
  Q_OBJECT

  const std::vector<OutputKind> all_ = {OutputKind::kPrinter, OutputKind::kPreview,
                                        OutputKind::kText, OutputKind::kExcelFile,
                                        OutputKind::kExcelOpen};

 private slots:
  void PathChecksBeforeRunning() {
    TempDir dir;
    SettingsStore settings(dir / "duvo.conf");
    BoxRecorder boxes;
    TPrintPanel panel(settings, "TFrmTest", all_);
    panel.show();
    QCOMPARE(panel.kind(), OutputKind::kPrinter);
    QVERIFY(!panel.pathEdit()->isEnabled());
    panel.choice(OutputKind::kText)->click();
    QVERIFY(panel.pathEdit()->isEnabled());
    QTest::keyClick(&panel, Qt::Key_F2);
    QCOMPARE(boxes.LastText(), QStringLiteral("路徑欄位不得空白!!"));
    QCOMPARE(boxes.boxes().back().title, QStringLiteral("訊息視窗"));
    // A ".xls" name is refused for the text kind, while the upper-case ".TXT" below is accepted.
    panel.setPath(QString::fromStdString((dir / "list.xls").string()));
    QTest::keyClick(&panel, Qt::Key_F2);
    QCOMPARE(boxes.LastText(), QStringLiteral("副檔名錯誤!"));
    QVERIFY(panel.isVisible());
    panel.setPath(QString::fromStdString((dir / "list.TXT").string()));
    QTest::keyClick(&panel, Qt::Key_F2);
    QCOMPARE(panel.result(), int(QDialog::Accepted));
  }

  void EachFileKindRemembersItsOwnPath() {
    TempDir dir;
    SettingsStore settings(dir / "duvo.conf");
    BoxRecorder boxes;
    const QString text = QString::fromStdString((dir / "a.txt").string());
    const QString excel = QString::fromStdString((dir / "a.xlsx").string());
    {
      TPrintPanel panel(settings, "TFrmTest", all_);
      panel.show();
      panel.setKind(OutputKind::kText);
      panel.setPath(text);
      panel.setKind(OutputKind::kExcelFile);
      // No Excel path was saved yet, so the field comes up empty.
      QCOMPARE(panel.path(), QString());
      panel.setPath(excel);
      QTest::keyClick(&panel, Qt::Key_F2);
      QCOMPARE(panel.result(), int(QDialog::Accepted));
    }
    TPrintPanel again(settings, "TFrmTest", all_);
    again.setKind(OutputKind::kText);
    QCOMPARE(again.path(), text);
    again.setKind(OutputKind::kExcelFile);
    QCOMPARE(again.path(), excel);
    // A different window name gives different settings keys.
    TPrintPanel other(settings, "TFrmOther", all_);
    other.setKind(OutputKind::kText);
    QCOMPARE(other.path(), QString());  // another window keeps its own
  }

  void OffersOnlyTheGivenOutputs() {
    TempDir dir;
    SettingsStore settings(dir / "duvo.conf");
    // The panel starts on the first offered kind and has no printer button.
    TPrintPanel panel(settings, "TFrmTest", {OutputKind::kText, OutputKind::kExcelFile});
    QCOMPARE(panel.kind(), OutputKind::kText);
    QVERIFY(!panel.choice(OutputKind::kPrinter));
    QVERIFY(panel.choice(OutputKind::kText)->isChecked());
  }
};

}  // namespace duvo::ui

QTEST_MAIN(duvo::ui::PrintPanelTest)
#include "print_panel_test.moc"
