/*
 * Tests the work grid against a work database built for each test, in which odd-numbered rows
 * start selected and row i has an amount of 1000 + i. The tests check paging, counting, toggling
 * and thousands formatting, a real double-click in a shown grid, red alert rows, and the refusal
 * of unknown tables, fields and orders. A last test checks that a date field takes the date chosen
 * in its calendar window.
 */
#include "core/ui/work_grid.h"

#include <QAbstractItemModelTester>
#include <QtTest>

#include "core/db/migrations.h"
#include "core/ui/input_controls.h"
#include "support/db_rows.h"
#include "support/ui_fixture.h"

namespace duvo::ui {

class WorkGridTest : public QObject {
  Q_OBJECT

  std::unique_ptr<db::Connection> Work(const testing::TempDir& dir, int rows) {
    // The database is created under the temporary directory, so each test starts from an empty
    // work database.
    auto work = db::OpenDatabase(db::DbKind::kWork, dir / "Work.db", "",
                                 db::MigrationContext{"20261212"}, true);
    // The rows are added inside one transaction, which is committed at the end, so the model only
    // ever sees the complete set.
    db::Transaction tx(*work);
    for (int i = 0; i < rows; ++i) {
      // i % 2 marks the odd rows, so 1200 rows give 600 selected rows. The sequence numbers sort
      // in the same order as i.
      testing::AddRow(*work, "WkAcmPay",
                      {{"WKACTIVE", i % 2 ? "*" : ""},
                       {"WKSEQNO", "S" + std::to_string(100000 + i)},
                       {"WKOTHERNAME", "王小明"},
                       {"WKCASH", 1000 + i}});
    }
    tx.Commit();
    return work;
  }

 private slots:
  void PagesCountsAndToggles() {
    testing::TempDir dir;
    auto work = Work(dir, 1200);
    WorkTableModel model(*work, "WKACMPAY",
                         {{"WKACTIVE", "選取", 2},
                          {"WKSEQNO", "序號", 12},
                          {"WKOTHERNAME", "客戶名稱", 20},
                          {"WKCASH", "金額", 10, true}},
                         "WKSEQNO");
    model.setAmountField("WKCASH");
    QCOMPARE(model.TotalRows(), 1200);
    // A table of 1200 rows shows only its first 500 after construction.
    QCOMPARE(model.rowCount(), 500);  // the first page only
    QVERIFY(model.canFetchMore({}));
    model.fetchMore({});
    // The second fetch appends the next 500 rows, giving 1000.
    QCOMPARE(model.rowCount(), 1000);
    // The tester fetches the rest itself. (It is left out of the reset below: it fetches inside
    // its own reset check and then takes the rows it asked for as a change in flight.)
    auto tester = std::make_unique<QAbstractItemModelTester>(
        &model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The tester fetched the last page of 200 rows, and no more can be fetched.
    QCOMPARE(model.rowCount(), 1200);
    QVERIFY(!model.canFetchMore({}));
    // Row 3 has an amount of 1003, which a number column shows as "1,003".
    QCOMPARE(model.data(model.index(3, 3), Qt::DisplayRole).toString(), QStringLiteral("1,003"));
    QCOMPARE(model.SelectedCount(), 600);
    const std::int64_t total = model.SelectedTotal();
    // Row 1 is odd, so it started selected. Toggling it lowers the count by one and the total by
    // its amount of 1001.
    QVERIFY(model.Toggle(1));  // row 1 was selected
    QCOMPARE(model.Value(1, "WKACTIVE"), QString());
    QCOMPARE(model.SelectedCount(), 599);
    QCOMPARE(model.SelectedTotal(), total - 1001);
    tester.reset();
    // SetAll marks every row in the table, and the Reload counts all 1200.
    model.SetAll(true);
    QCOMPARE(model.SelectedCount(), 1200);
  }

  void DoubleClickTogglesInTheGrid() {
    testing::TempDir dir;
    auto work = Work(dir, 3);
    // The table name is given in mixed case here and in upper case in the first test; both are
    // accepted.
    WorkTableModel model(*work, "WkAcmPay", {{"WKACTIVE", "選取", 2}, {"WKSEQNO", "序號", 12}},
                         "WKSEQNO");
    TWorkGrid grid;
    grid.setWorkModel(&model);
    grid.setToggleOnDoubleClick(true);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    QSignalSpy changed(&model, &WorkTableModel::selectionChanged);
    // The cell is in column 1. The toggle does not depend on clicking the selection column itself.
    const QRect cell = grid.visualRect(model.index(0, 1));
    // A double click as the system delivers it: a click, then the second press as a double click.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    // Row 0 is even, so it started unselected, and the double-click selected it.
    QCOMPARE(model.Value(0, "WKACTIVE"), QStringLiteral("*"));
    QVERIFY(changed.count() >= 1);
  }

  void RowsWithAnAlertAreRed() {
    testing::TempDir dir;
    auto work = Work(dir, 3);
    // The alert field is filled in only for the second sequence number, which is row 1 when rows
    // are ordered by WKSEQNO.
    testing::SetColumn(*work, "WkAcmPay", "WKDETAILSPACE", "轉出帳號", "WKSEQNO = ?",
                       {"S100001"});
    WorkTableModel model(*work, "WkAcmPay", {{"WKSEQNO", "序號", 12}}, "WKSEQNO");
    // Before an alert field is set, no row has a foreground colour.
    QVERIFY(!model.data(model.index(1, 0), Qt::ForegroundRole).isValid());
    model.setAlertField("WKDETAILSPACE");
    QCOMPARE(model.data(model.index(1, 0), Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    // Rows 0 and 2 have an empty alert field, so with when_empty left false they are not red.
    QVERIFY(!model.data(model.index(0, 0), Qt::ForegroundRole).isValid());
    QVERIFY(!model.data(model.index(2, 0), Qt::ForegroundRole).isValid());
    // An unknown alert field throws, and the one set before stays in effect.
    QVERIFY_THROWS_EXCEPTION(db::Error, model.setAlertField("NOPE"));
  }

  void RefusesTablesAndFieldsThatAreNotScratchOnes() {
    testing::TempDir dir;
    auto work = Work(dir, 1);
    // A table outside the default work kind is refused, as is a column the table lacks.
    QVERIFY_THROWS_EXCEPTION(db::Error, WorkTableModel(*work, "CTBASE", {{"CTID", "x", 2}}, ""));
    QVERIFY_THROWS_EXCEPTION(db::Error,
                             WorkTableModel(*work, "WkAcmPay", {{"NOPE", "x", 2}}, ""));
    // An order that carries more than a plain column name is refused before any query runs.
    QVERIFY_THROWS_EXCEPTION(
        db::Error, WorkTableModel(*work, "WkAcmPay", {{"WKSEQNO", "x", 2}}, "WKSEQNO; DROP TABLE x"));
  }

  void DateFieldTakesTheCalendarChoice() {
    HolidayList holidays;
    FixedClock clock(Date{2026, 12, 11});
    RocDateField field(&holidays, &clock);
    // The seven digits are shown with slashes after the third and fifth digits.
    field.setDigits("1151211");
    QCOMPARE(field.edit()->text(), QStringLiteral("115/12/11"));
    // The handler runs when the picker window opens. It chooses a date in the calendar and presses
    // F2 to accept it.
    testing::WhenModalShown([](QWidget* w) {
      auto* picker = qobject_cast<TFrmPickDate*>(w);
      QVERIFY(picker);
      picker->calendar()->setSelectedDate(QDate(2026, 12, 25));
      QTest::keyClick(picker, Qt::Key_F2);
    });
    // Pick returns true when a date was accepted, and the field's digits then hold the chosen
    // date.
    QVERIFY(field.Pick());
    QCOMPARE(field.digits(), QStringLiteral("1151225"));
  }
};

}  // namespace duvo::ui

QTEST_MAIN(duvo::ui::WorkGridTest)
#include "work_grid_test.moc"
