#include "authorization/ui/ach_auth_window.h"

#include <QtTest>
#include <cstdio>

#include "core/ui/duplicate_dialog.h"
#include "shared/strings.h"
#include "support/db_rows.h"
#include "support/temp_dir.h"
#include "support/ui_fixture.h"

namespace duvo::ui {

using duvo::testing::BoxRecorder;
using duvo::testing::DesktopFixture;
using duvo::testing::WhenModalShown;

namespace {

// A detail for the demo company (tax number 83120451) from the home bank's branch 0012; the
// initiator is wrong when `foreign` is set.
std::string Detail(const std::string& customer, bool foreign = false) {
  std::vector<FieldProblem> problems;
  return BuildRecord(authorization::AchAuthDetailLayout(),
                     FieldValues{{"initiator", foreign ? "12345676" : "83120451"},
                                 {"bank_branch", "0990012"},
                                 {"account", "00012345678901"},
                                 {"id_no", "A123456789"},
                                 {"customer", customer},
                                 {"kind", "A"},
                                 {"presenting", "0990023"},
                                 {"listed_kind", "R"},
                                 {"reply", "0"}},
                     problems)
      .value_or("");
}

std::string File(const std::vector<std::string>& details) {
  std::string file = "BOF\r\n";
  for (const std::string& d : details) file += d + "\r\n";
  char trailer[16];
  std::snprintf(trailer, sizeof trailer, "EOF%08zu", details.size());
  return file + trailer + "\r\n";
}

// Runs `action` on the duplicate dialog once it shows (the window under it may count as modal
// too, so the dialog is looked for by its kind).
void WhenDuplicateAsked(std::function<void(TFrmIOType*)> action) {
  QTimer::singleShot(10, [action = std::move(action)]() mutable {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* dialog = qobject_cast<TFrmIOType*>(w); dialog && dialog->isVisible()) {
        action(dialog);
        return;
      }
    }
    WhenDuplicateAsked(std::move(action));
  });
}

}  // namespace

class AchAuthWindowTest : public QObject {
  Q_OBJECT

  static std::int64_t Members(DesktopFixture& f, const std::string& group,
                              const std::string& customer) {
    return duvo::testing::CountRows(*f.session().connectionData, "CTGRPDETAIL",
                                    "GRPCODE = ? AND CTID = ?", {group, customer});
  }
  static std::string Account(DesktopFixture& f, const std::string& customer) {
    return duvo::testing::ValueOf(*f.session().connectionData, "CTBASE", "CTACNO1", "CTID = ?",
                                  {customer});
  }

 private slots:
  void ReadChooseAndImportIntoAGroup() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    duvo::testing::TempDir dir;
    const std::filesystem::path path = dir / "ACH.TXT";
    // A010000001 is a customer of the demo company already.
    duvo::testing::WriteFile(path, File({Detail("N0000002"), Detail("A010000001"),
                                         Detail("B0000009", true), Detail("N0000001")}));
    const std::string before = Account(f, "A010000001");
    QVERIFY(before != "12345678901");

    TFrmS01DAPROBKR window(f.desktop());
    window.show();
    for (int key : {Qt::Key_F5, Qt::Key_F6}) QVERIFY(!window.ButtonForKey(key)->isEnabled());
    window.pathEdit()->setText(QString::fromStdString(path.string()));
    QTest::keyClick(&window, Qt::Key_F2);
    QVERIFY(window.listShown());
    QCOMPARE(window.Counters(), QStringLiteral("資料筆數：4 選取筆數：3 錯誤筆數：1"));
    QVERIFY(!window.ButtonForKey(Qt::Key_F2)->isEnabled());
    // Listed by customer number.
    QCOMPARE(window.model()->Value(0, "WKCTID"), QStringLiteral("A010000001"));
    QCOMPARE(window.model()->Value(1, "WKCTID"), QStringLiteral("B0000009"));
    QCOMPARE(window.model()->Value(1, "WKACNO"), QStringLiteral("12345678901"));

    // A row with an error cannot be chosen: its error is shown instead.
    window.RowDoubleClicked(1);
    QCOMPARE(boxes.LastText(), QStringLiteral("發動者統一編號不符!"));
    QCOMPARE(boxes.boxes().back().title, QStringLiteral("提示視窗"));
    QCOMPARE(window.model()->Value(1, "WKACTIVE"), QString());
    window.RowDoubleClicked(3);
    QCOMPARE(window.Counters(), QStringLiteral("資料筆數：4 選取筆數：2 錯誤筆數：1"));
    QCOMPARE(window.ButtonForKey(Qt::Key_F6)->text(), QStringLiteral("F6：全選"));
    QTest::keyClick(&window, Qt::Key_F6);
    QCOMPARE(window.Counters(), QStringLiteral("資料筆數：4 選取筆數：3 錯誤筆數：1"));
    QCOMPARE(window.ButtonForKey(Qt::Key_F6)->text(), QStringLiteral("F6：全不選"));

    // F5: the group panel proposes the first group; G02 is chosen and the customer on file is
    // overwritten.
    QString proposed, asked;
    WhenModalShown([&](QWidget* w) {
      auto* panel = qobject_cast<TFrmS01DAPROBKRGroup*>(w);
      QVERIFY(panel);
      proposed = panel->groupBox()->currentText();
      panel->groupBox()->setCurrentIndex(1);
      WhenDuplicateAsked([&](TFrmIOType* dialog) {
        QVERIFY(!dialog->choice(DuplicateAction::kInsert)->isVisible());
        for (QLabel* label : dialog->findChildren<QLabel*>()) {
          if (label->text().contains(QStringLiteral("A010000001"))) asked = label->text();
        }
        dialog->choice(DuplicateAction::kCover)->click();
        QTest::keyClick(dialog, Qt::Key_F2);
      });
      QTest::keyClick(panel, Qt::Key_F2);
    });
    QTest::keyClick(&window, Qt::Key_F5);
    QCOMPARE(proposed, QStringLiteral("G01"));
    QVERIFY2(asked.contains(QStringLiteral("王小明")), qPrintable(asked));
    QCOMPARE(CurrentStatusNote(), QStringLiteral("成功匯入核印檔至客戶資料"));
    // Only the row with the error is left.
    QCOMPARE(window.Counters(), QStringLiteral("資料筆數：1 選取筆數：0 錯誤筆數：1"));
    QVERIFY(!window.ButtonForKey(Qt::Key_F5)->isEnabled());
    // F9 follows the chosen report: no selected row is left, one held back by its error.
    QVERIFY(!window.ButtonForKey(Qt::Key_F9)->isEnabled());
    window.failuresChoice()->setChecked(true);
    QVERIFY(window.ButtonForKey(Qt::Key_F9)->isEnabled());
    QCOMPARE(window.Report().rows.size(), std::size_t{1});
    for (const char* customer : {"A010000001", "N0000001", "N0000002"}) {
      QCOMPARE(Members(f, "G02", customer), std::int64_t{1});
    }
    QCOMPARE(Members(f, "", "N0000001"), std::int64_t{1});
    QCOMPARE(Account(f, "A010000001"), std::string("12345678901"));
    QCOMPARE(Members(f, "G02", "B0000009"), std::int64_t{0});

    // Another path covers the list until it is read.
    window.pathEdit()->setText(QStringLiteral("/nowhere/ACH.TXT"));
    QVERIFY(!window.listShown());
    QVERIFY(window.ButtonForKey(Qt::Key_F2)->isEnabled());
    QTest::keyClick(&window, Qt::Key_F2);
    QCOMPARE(boxes.LastText(), QStringLiteral("檔案不存在，請重新選擇檔案。"));
  }

  // The second of three customers cannot be written: the first stays imported and leaves the
  // list, the failed one and the one after it stay listed and selected, and a second F5 imports
  // just those two.
  void ADatabaseErrorKeepsTheRowsNotWrittenListed() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    duvo::testing::TempDir dir;
    const std::filesystem::path path = dir / "ACH.TXT";
    duvo::testing::WriteFile(path,
                             File({Detail("N0000001"), Detail("N0000002"), Detail("N0000003")}));
    TFrmS01DAPROBKR window(f.desktop());
    window.show();
    window.pathEdit()->setText(QString::fromStdString(path.string()));
    QVERIFY(window.Read());
    db::Connection& data = *f.session().connectionData;
    duvo::testing::RefuseInsertsOf(data, "CTGRP", "CTID", "N0000002", "disk full");

    window.Import("G01", false);
    QVERIFY2(boxes.LastText().startsWith(QStringLiteral("disk full")),
             qPrintable(boxes.LastText()));
    QCOMPARE(Members(f, "G01", "N0000001"), std::int64_t{1});
    QCOMPARE(Members(f, "G01", "N0000002"), std::int64_t{0});
    QCOMPARE(Account(f, "N0000002"), std::string());  // nothing of it written
    QCOMPARE(window.Counters(), QStringLiteral("資料筆數：2 選取筆數：2 錯誤筆數：0"));
    QCOMPARE(window.model()->Value(0, "WKCTID"), QStringLiteral("N0000002"));
    QCOMPARE(window.model()->Value(1, "WKCTID"), QStringLiteral("N0000003"));

    // No duplicate question comes up: the customer imported before is no longer listed.
    duvo::testing::AllowInserts(data, "CTGRP");
    boxes.Clear();
    window.Import("G01", false);
    QVERIFY(boxes.boxes().empty());
    for (const char* customer : {"N0000001", "N0000002", "N0000003"}) {
      QCOMPARE(Members(f, "G01", customer), std::int64_t{1});
    }
    QCOMPARE(window.Counters(), QStringLiteral("資料筆數：0 選取筆數：0 錯誤筆數：0"));
  }

  void StopAtADuplicateKeepsTheRowsBeforeImported() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    duvo::testing::TempDir dir;
    const std::filesystem::path path = dir / "ACH.TXT";
    duvo::testing::WriteFile(
        path, File({Detail("A090000001"), Detail("A010000001"), Detail("A000000009")}));
    TFrmS01DAPROBKR window(f.desktop());
    window.show();
    window.pathEdit()->setText(QString::fromStdString(path.string()));
    QVERIFY(window.Read());
    WhenModalShown([&](QWidget* w) {
      WhenDuplicateAsked([&](TFrmIOType* dialog) {
        dialog->choice(DuplicateAction::kBreak)->click();
        QTest::keyClick(dialog, Qt::Key_F2);
      });
      QTest::keyClick(w, Qt::Key_F2);
    });
    QTest::keyClick(&window, Qt::Key_F5);
    QCOMPARE(Members(f, "G01", "A000000009"), std::int64_t{1});
    QCOMPARE(Members(f, "G01", "A090000001"), std::int64_t{0});
    QCOMPARE(window.Counters(), QStringLiteral("資料筆數：2 選取筆數：2 錯誤筆數：0"));
    QCOMPARE(window.model()->Value(0, "WKCTID"), QStringLiteral("A010000001"));
  }
};

}  // namespace duvo::ui

QTEST_MAIN(duvo::ui::AchAuthWindowTest)
#include "ach_auth_window_test.moc"
