// A database error inside a debit window's action, under the desktop program's application
// object: the clerk is told, the list keeps what it showed and the window goes on.
#include <QtTest>

#include "core/ui/safe_application.h"
#include "debit/ui/debit_lists.h"
#include "debit/work_lists.h"
#include "support/db_rows.h"
#include "support/ui_fixture.h"

namespace duvo::ui {

using duvo::testing::BoxRecorder;
using duvo::testing::DesktopFixture;

class DebitErrorsTest : public QObject {
  Q_OBJECT

 private slots:
  void AMissingTableStopsTheListingAndTheWindowGoesOn() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    db::Connection& data = *f.session().connectionData;
    db::Connection& work = *f.session().connectionWork;
    TFrmN0AcmPayG window(f.desktop());
    window.show();
    QTest::keyClick(&window, Qt::Key_F2);
    const int listed = window.model()->TotalRows();
    QVERIFY(listed > 0);
    const std::vector<std::string> before = debit::ListedSeqs(work);
    boxes.Clear();

    // The records' table is away: the listing fails after it emptied the scratch list.
    duvo::testing::RenameTable(data, "ACMPAY", "ACMPAY_AWAY");
    QTest::keyClick(&window, Qt::Key_F2);
    QCOMPARE(boxes.boxes().size(), std::size_t{1});
    QCOMPARE(boxes.boxes().back().title, QStringLiteral("錯誤"));
    QVERIFY2(boxes.LastText().contains(QStringLiteral("ACMPAY")), qPrintable(boxes.LastText()));
    QVERIFY(!BusyPanelShown());
    QVERIFY(window.isVisible());
    // The emptying was undone with the failed listing.
    QCOMPARE(debit::ListedSeqs(work), before);
    QCOMPARE(window.model()->TotalRows(), listed);

    // Back in place, the same key lists again.
    duvo::testing::RenameTable(data, "ACMPAY_AWAY", "ACMPAY");
    boxes.Clear();
    QTest::keyClick(&window, Qt::Key_F2);
    QVERIFY(boxes.boxes().empty());
    QCOMPARE(window.model()->TotalRows(), listed);
  }
};

}  // namespace duvo::ui

int main(int argc, char** argv) {
  duvo::ui::SafeApplication app(argc, argv);
  duvo::ui::DebitErrorsTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "debit_errors_test.moc"
