/*
 * Qt Test suite that drives the customer edit window, the customer list, the group assignment
 * window and the main menu against a demo company logged in through DesktopFixture. Each slot
 * builds its own fixture and a BoxRecorder, so every message box a window shows is captured and
 * answered instead of blocking. Windows are reached through their accessors and by function keys:
 * F2 saves, F4 deletes, F8 steps, F9 prints. Results are checked both on the widgets and in the
 * session's data connection, so a test fails when the screen and the stored rows disagree.
 */
#include "masterdata/ui/customer_windows.h"

#include <QtTest>
#include <set>

#include "access/ui/main_window.h"
#include "authorization/groups.h"
#include "authorization/ui/group_windows.h"
#include "authorization/ui/menu_items.h"
#include "core/db/sqlite_connection.h"
#include "core/ui/print_panel.h"
#include "exchange/spreadsheet_reader.h"
#include "masterdata/customers.h"
#include "masterdata/ui/menu_items.h"
#include "report/report_renderer.h"
#include "support/ui_fixture.h"

namespace duvo::ui {

using duvo::testing::BoxRecorder;
using duvo::testing::DesktopFixture;
using duvo::testing::TypeText;

// Every slot starts from a fresh fixture, so no test depends on rows another test added.
class CustomerWindowsTest : public QObject {
  Q_OBJECT

  static void FillValidCustomer(TFrmS5ACmE& editor, const QString& name) {
    // Only the name is typed, so the window's reactions to typing run on it; the other fields use
    // setText, which does not emit textEdited and leaves no field.
    TypeText(editor.field("CTNAME"), name);
    editor.field("CTIDNO")->setText(QStringLiteral("A123456789"));
    editor.field("CTBKID1")->setText(QStringLiteral("099"));
    editor.field("CTBRID1")->setText(QStringLiteral("0012"));
    editor.field("CTACNO1")->setText(QStringLiteral("00110000010"));
  }

  // Adds one customer per category through the add window, as a clerk would.
  static void AddThroughWindow(DesktopFixture& f, std::initializer_list<const char*> categories) {
    // One editor serves all the categories: after each successful F2, add mode starts over with
    // empty fields, as AddModeProposesANumberRefusesABadIdAndSaves checks.
    TFrmS5ACmE editor(f.desktop(), "");
    editor.show();
    for (const char* category : categories) {
      TypeText(editor.field("CTGRP"), QString::fromUtf8(category));
      // Typing does not move the focus, so the leave is called directly; it is what proposes the
      // customer number for the category.
      editor.CategoryLeft();
      FillValidCustomer(editor, QStringLiteral("客戶") + QString::fromUtf8(category));
      QTest::keyClick(&editor, Qt::Key_F2);
    }
  }

  static bool Stored(DesktopFixture& f, const std::string& customer) {
    // Asks the data connection rather than the window, so a row the window only shows but never
    // stored still fails.
    return masterdata::CustomerExists(*f.session().connectionData, customer);
  }

 private slots:
  void AddFormFieldsAreSizedByTheirLimits() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    TFrmS5ACmE editor(f.desktop(), "");
    editor.show();
    QTest::qWait(20);
    // The add window must fit a 1280-pixel-wide screen.
    QVERIFY(editor.width() <= 1280);
    // Each field shows at least its limit (in bytes, up to a cap for the long texts), and no
    // short code takes the room of a name.
    const QFontMetrics metrics(editor.field("CTNAME")->font());
    // byte_px is half this character's advance, the room of one byte of a two-byte character. A
    // 40-byte field must be at least 40 * byte_px wide: with a 16 px character, byte_px is 8 and
    // the field at least 320 px.
    const int byte_px = metrics.horizontalAdvance(QChar(0x4E2D)) / 2;
    for (const char* column : {"CTNAME", "CTMAIL1", "CTADDRMAIL", "CTACNONAME1", "CTOWNER"}) {
      QVERIFY2(editor.field(column)->width() >= 40 * byte_px, column);
    }
    QVERIFY(editor.field("CTGRP")->width() < editor.field("CTNAME")->width() / 4);
    QVERIFY(editor.field("CTBRID1")->width() < editor.field("CTNAME")->width() / 4);
    // The whole hint of the short-name search is readable.
    QLineEdit* search = editor.shortSearchEdit();
    // The 8 extra pixels leave room for the edit's own frame and margins around the hint text.
    QVERIFY(search->width() >=
            search->fontMetrics().horizontalAdvance(search->placeholderText()) + 8);
    // The bank's name stands on the row of its codes, right after them.
    QLineEdit* branch = editor.field("CTBRID1");
    QLabel* name = editor.bankNameLabel();
    const QPoint branch_at = branch->mapTo(&editor, QPoint(0, 0));
    const QPoint name_at = name->mapTo(&editor, QPoint(0, 0));
    // The centres of the label and of the branch field may differ by less than 8 px, so the label
    // counts as lying on the same row.
    QVERIFY(qAbs(name_at.y() + name->height() / 2 - branch_at.y() - branch->height() / 2) < 8);
    QVERIFY(name_at.x() > branch_at.x() + branch->width());
    // The label starts within 200 px of the branch field's left edge, so it is not pushed to the
    // far end of the row.
    QVERIFY(name_at.x() - branch_at.x() < 200);
  }

  void CategoryListDropsDownOnAltDown() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    TFrmS5ACmE editor(f.desktop(), "");
    editor.show();
    QVERIFY(QTest::qWaitForWindowActive(&editor));
    QLineEdit* category = editor.field("CTGRP");
    category->setFocus();
    QString popup_name;
    bool below_the_field = false;
    // The Alt+Down below opens a popup with its own event loop, so keyClick does not return until
    // the popup closes; this timer runs inside that loop, records the popup, and then picks the
    // second entry.
    QTimer::singleShot(50, [&] {
      QWidget* popup = QApplication::activePopupWidget();
      if (!popup) return;
      popup_name = popup->objectName();
      below_the_field = popup->geometry().top() >=
                        category->mapToGlobal(QPoint(0, 0)).y() + category->height() - 2;
      QTest::keyClick(popup, Qt::Key_Down);  // from the first category to the second
      QTest::keyClick(popup, Qt::Key_Return);
    });
    QTest::keyClick(category, Qt::Key_Down, Qt::AltModifier);
    QCOMPARE(popup_name, QStringLiteral("DropDownList"));
    QVERIFY(below_the_field);
    // Choosing B01 fills both the code and the category name field.
    QCOMPARE(category->text(), QStringLiteral("B01"));
    QCOMPARE(editor.field("CTGRPNAME")->text(), QStringLiteral("公司行號"));
  }

  void AddModeProposesANumberRefusesABadIdAndSaves() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    TFrmS5ACmE editor(f.desktop(), "");
    editor.show();
    QTest::qWait(20);
    TypeText(editor.field("CTGRP"), QStringLiteral("B"));
    editor.CategoryLeft();
    // For category B with no B customers yet, the proposal is the first number, B0000001.
    QCOMPARE(editor.field("CTID")->text(), QStringLiteral("B0000001"));

    FillValidCustomer(editor, QStringLiteral("周杰"));
    editor.field("CTIDNO")->setText(QStringLiteral("A123456788"));  // wrong check digit
    // Save is enabled as soon as the form has changes, before any check runs; the checks come only
    // on F2.
    QVERIFY(editor.saveButton()->isEnabled());
    QTest::keyClick(&editor, Qt::Key_F2);
    QCOMPARE(boxes.LastText(), QStringLiteral("統編/身分字號檢核錯誤!!"));
    QCOMPARE(boxes.boxes().back().title, QStringLiteral("訊息視窗"));
    // The refused save stored nothing under the proposed number.
    QVERIFY(!Stored(f, "B0000001"));

    editor.field("CTIDNO")->setText(QStringLiteral("A123456789"));
    QTest::keyClick(&editor, Qt::Key_F2);
    const std::optional<masterdata::CustomerForm> row =
        masterdata::LoadCustomer(*f.session().connectionData, "B0000001");
    QVERIFY(row);
    QCOMPARE(QString::fromStdString(row->Get("CTNAME")), QStringLiteral("周杰"));
    // Leaving the name filled the empty account name in full-width form.
    QCOMPARE(duvo::testing::CustomerStateRows(*f.session().connectionData, "B0000001", ""), 1);
    // Add mode starts over with empty fields, and the next number follows the saved one.
    QVERIFY(editor.field("CTID")->text().isEmpty());
    // After the reset nothing is changed, so the save button is disabled again.
    QVERIFY(!editor.saveButton()->isEnabled());
    TypeText(editor.field("CTGRP"), QStringLiteral("B"));
    editor.CategoryLeft();
    // The proposal counts on from the stored B0000001.
    QCOMPARE(editor.field("CTID")->text(), QStringLiteral("B0000002"));

    // A number typed over the proposal that already exists is refused and emptied.
    QVERIFY(QTest::qWaitForWindowActive(&editor));
    editor.field("CTID")->setText(QStringLiteral("B0000001"));
    // The focus moves away first, so the hasFocus check proves that the refusal put it back on the
    // number field.
    editor.field("CTNAME")->setFocus();
    editor.CustomerIdLeft();
    QCOMPARE(boxes.LastText(), QStringLiteral("客戶代碼重覆"));
    // A duplicate number comes in a warning box, whereas the save refusals above come in a message
    // box.
    QCOMPARE(boxes.boxes().back().title, QStringLiteral("警告視窗"));
    QVERIFY(editor.field("CTID")->text().isEmpty());
    QVERIFY(editor.field("CTID")->hasFocus());
  }

  // Each refusal of the save puts the focus on the field it names, wherever the clerk was.
  void RefusedSaveFocusesTheFieldTheRuleNames() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    TFrmS5ACmE editor(f.desktop(), "");
    editor.show();
    QVERIFY(QTest::qWaitForWindowActive(&editor));
    TypeText(editor.field("CTGRP"), QStringLiteral("B"));
    editor.CategoryLeft();
    const struct {
      const char* column;
      const char* value;
      const char* message;
      const char* focus;
    } cases[] = {
        {"CTIDNO", "A123456788", "統編/身分字號檢核錯誤!!", "CTIDNO"},
        {"CTBRID1", "", "扣款分行代碼欄位不得空白!!", "CTBRID1"},
        {"CTBRID1", "9999", "非全繳參加行欄位不得空白!!", "CTBKID1"},
        {"CTMAIL2", "a@@b.c", "E-mail檢核錯誤!!", "CTMAIL2"},
    };
    // CTMAIL2 is emptied too, so the e-mail case does not carry over into the next round.
    const auto fill_valid = [&editor] {
      for (const auto& [column, value] :
           {std::pair{"CTNAME", "周杰"}, std::pair{"CTIDNO", "A123456789"},
            std::pair{"CTBKID1", "099"}, std::pair{"CTBRID1", "0012"},
            std::pair{"CTACNO1", "00110000010"}, std::pair{"CTMAIL2", ""}}) {
        editor.field(column)->setText(QString::fromUtf8(value));
      }
    };
    for (const auto& c : cases) {
      // Away from the last refusal's field while the form is valid (leaving the bank empties
      // the branch), then the one broken value, set without leaving anything.
      fill_valid();
      editor.field("CTNAME")->setFocus();
      fill_valid();
      // setText leaves no field, so only the save's own checks see the broken value.
      editor.field(c.column)->setText(QString::fromUtf8(c.value));
      QTest::keyClick(&editor, Qt::Key_F2);
      QCOMPARE(boxes.LastText(), QString::fromUtf8(c.message));
      QCOMPARE(boxes.boxes().back().title, QStringLiteral("訊息視窗"));
      QVERIFY2(editor.field(c.focus)->hasFocus(), c.focus);
    }
    // None of the four refused saves stored the proposed customer.
    QVERIFY(!Stored(f, "B0000001"));
  }

  void LeavingBankAndBranchChecksThemAgainstTheLists() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    TFrmS5ACmE editor(f.desktop(), "");
    editor.show();
    editor.field("CTBRID1")->setText(QStringLiteral("0012"));
    editor.field("CTBKID1")->setText(QStringLiteral("099"));
    // A participating bank clears the branch typed for the earlier bank.
    editor.BankLeft();  // a participating bank: the old branch goes
    QVERIFY(editor.field("CTBRID1")->text().isEmpty());
    editor.field("CTBRID1")->setText(QStringLiteral("0012"));
    editor.BranchLeft();  // a known branch: no list (one would wait here for a choice)
    QCOMPARE(editor.field("CTBRID1")->text(), QStringLiteral("0012"));

    // An unknown branch opens the branch list; leaving it without a choice keeps the text.
    bool listed = false;
    // WhenModalShown hooks the next modal window that opens; pressing Escape closes the list
    // without a choice, so BranchLeft returns.
    duvo::testing::WhenModalShown([&listed](QWidget* list) {
      listed = true;
      QTest::keyClick(list, Qt::Key_Escape);
    });
    editor.field("CTBRID1")->setText(QStringLiteral("9999"));
    editor.BranchLeft();
    QVERIFY(listed);
  }

  void EditModeLogsGroupFlagChangesAndDeletesWithItsMemberships() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    // Two saves in category C give C0000001 and C0000002.
    AddThroughWindow(f, {"C", "C"});
    QVERIFY(Stored(f, "C0000001") && Stored(f, "C0000002"));
    db::Connection& data = *f.session().connectionData;
    // C0000001 joins group G1 (not yet verified), as the assignment window would put it there.
    QVERIFY(authorization::SaveGroup(data, true, "G1", "管理費").ok);
    QVERIFY(authorization::SaveGroupKey(data, true, 0, "G1", "K1", "").ok);
    // The member list reads from the data connection and works in the work connection, so it needs
    // both.
    authorization::MemberList members(data, *f.session().connectionWork);
    members.Load("G1");
    QVERIFY(members.Add("C0000001"));
    members.Save();

    // The order vector is what F7 and F8 step through; here F8 would move to C0000002.
    TFrmS5ACmE editor(f.desktop(), "C0000001", {"C0000001", "C0000002"});
    editor.show();
    // The grid shows the one membership stored above.
    QCOMPARE(editor.groupGrid()->rowCount(), 1);
    QVERIFY(!editor.saveButton()->isEnabled());
    // Sets the flag in column 5 of the only group row; F2 later stores it, and the customer's
    // group row reads as verified.
    editor.SetGroupFlag(0, 5, true);
    QVERIFY(editor.saveButton()->isEnabled());
    // Moving on with an unsaved change asks first; No stays on the row.
    boxes.Answer(Answer::kNo);
    QTest::keyClick(&editor, Qt::Key_F8);
    QCOMPARE(boxes.LastText().trimmed(), QStringLiteral("資料未存檔,確定放棄資料？"));
    QCOMPARE(editor.field("CTID")->text(), QStringLiteral("C0000001"));

    // F2 stores the group flag change and writes an operation log entry for customer and group.
    QTest::keyClick(&editor, Qt::Key_F2);
    const std::vector<masterdata::CustomerGroupRow> groups =
        masterdata::CustomerGroups(data, "C0000001");
    QCOMPARE(groups.size(), std::size_t{1});
    QVERIFY(groups.front().verified);
    QCOMPARE(QString::fromStdString(duvo::testing::OperationLogMessage(data, "C0000001", "G1")),
             QStringLiteral("核印狀態由未核印更新為已核印。"));

    // F4 removes the customer with its group rows and shows the next one.
    QTest::keyClick(&editor, Qt::Key_F4);
    QCOMPARE(boxes.LastText().trimmed(), QStringLiteral("確定刪除資料？"));
    // Both the customer's state rows and its group memberships are gone, not only the customer
    // row.
    QCOMPARE(duvo::testing::CustomerStateRows(data, "C0000001"), 0);
    QCOMPARE(duvo::testing::CustomerMemberships(data, "C0000001"), 0);
    QVERIFY(!Stored(f, "C0000001"));
    // After the delete the window moves to the next customer of the order vector.
    QCOMPARE(editor.field("CTID")->text(), QStringLiteral("C0000002"));
  }

  void ListSearchesWhileTypingAndExportsTheRangeToAWorkbook() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    // Adds A0000001, B0000001 and C0000001 next to the demo customers.
    AddThroughWindow(f, {"A", "B", "C"});
    TFrmS5ACmG list(f.desktop());
    list.show();
    // The list searches on each typed character and makes the first match the current row.
    TypeText(list.searchEdit(), QStringLiteral("B00"));
    QCOMPARE(list.CurrentValue("CTID"), QStringLiteral("B0000001"));

    list.SetSort(1);
    const std::filesystem::path out = f.home() / "customers.xlsx";
    int step = 0;
    // The range window, then the print panel.
    std::function<void(QWidget*)> range = [&](QWidget* w) {
      auto edits = w->findChildren<QLineEdit*>();
      QCOMPARE(edits.size(), 2);
      QCOMPARE(edits[0]->text(), QStringLiteral("A0000001"));
      QCOMPARE(edits[1]->text(), QStringLiteral("C0000001"));
      // The range ends compare as strings: B010000001 <= B9 because '0' < '9', while C0000001 >
      // B9, so the C customers fall outside.
      edits[1]->setText(QStringLiteral("B9"));
      ++step;
      duvo::testing::WhenModalShown([&](QWidget* panel) {
        auto* print_panel = qobject_cast<TPrintPanel*>(panel);
        QVERIFY(print_panel);
        print_panel->setKind(OutputKind::kExcelFile);
        print_panel->setPath(QString::fromStdString(out.string()));
        QTest::keyClick(print_panel, Qt::Key_F2);
        ++step;
      });
      QTest::keyClick(w, Qt::Key_F2);
    };
    duvo::testing::WhenModalShown(range);
    QTest::keyClick(&list, Qt::Key_F9);
    // Both modal windows were shown and confirmed.
    QCOMPARE(step, 2);
    QVERIFY(std::filesystem::exists(out));
    exchange::SheetRead read = exchange::ReadSpreadsheet(out, 1);
    QVERIFY(read.ok);
    std::set<std::string> cells;
    for (const auto& r : read.rows) cells.insert(r.begin(), r.end());
    // The workbook carries the list title and the grid's column headers, not only the data.
    QVERIFY(cells.count("客戶基本資料清冊"));
    QVERIFY(cells.count("扣款戶名"));  // the grid's columns
    QVERIFY(cells.count("A0000001"));
    QVERIFY(cells.count("B0000001"));
    QVERIFY(cells.count("B010000001"));  // a demo customer inside the range
    QVERIFY(!cells.count("C0000001"));   // outside it

    // The printed list covers the same range (sorted by customer number) and goes to PDF.
    const report::ReportDocument doc = list.Report("A0000001", "B9");
    // The expected count is taken from the stored ids in the same order and compared as strings,
    // as the report range compares them.
    std::size_t in_range = 0;
    for (const std::string& id : masterdata::CustomerIdsInOrder(*f.session().connectionData, 1)) {
      if (id >= "A0000001" && id <= "B9") ++in_range;
    }
    QCOMPARE(doc.rows.size(), in_range);
    QCOMPARE(doc.title, std::string("客戶明細清單"));
    QCOMPARE(doc.rows.front().front(), std::string("A0000001"));
    // The last row within the range in this order is the demo customer B010000002.
    QCOMPARE(doc.rows.back().front(), std::string("B010000002"));
    QString error;
    const QString pdf = QString::fromStdString((f.home() / "customers.pdf").string());
    QVERIFY2(report::WritePdf(doc, pdf, &error), qPrintable(error));
    // More than 1000 bytes shows that pages were written, not just an empty file.
    QVERIFY(QFileInfo(pdf).size() > 1000);
  }

  void AssignmentWindowPutsFilteredCustomersIntoAGroup() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    AddThroughWindow(f, {"X", "X"});
    db::Connection& data = *f.session().connectionData;
    // Counts every stored customer, demo ones included, for the check after 全部.
    const long long customers =
        static_cast<long long>(masterdata::CustomerIdsInOrder(data, 0).size());
    QVERIFY(authorization::SaveGroup(data, true, "G1", "管理費").ok);
    QVERIFY(authorization::SaveGroupKey(data, true, 0, "G1", "K1", "").ok);

    TFrmS5ECustGrpSet window(f.desktop());
    window.show();
    window.groupBox()->setCurrentText(QStringLiteral("G1"));
    // 全部設定 takes what the filter shows: first the two customers of category X.
    window.classBox()->setCurrentText(QStringLiteral("X"));
    // AddAll adds only the customers the category filter shows.
    window.AddAll();
    QCOMPARE(window.memberModel()->rowCount(), 2);
    QVERIFY(window.Save());
    QCOMPARE(duvo::testing::GroupMemberships(data, "G1"), 2);
    window.classBox()->setCurrentText(QStringLiteral("全部"));
    window.AddAll();
    QVERIFY(window.Save());
    // The second AddAll includes the two members already in G1, yet the count equals the number of
    // customers, so no membership is stored twice.
    QCOMPARE(duvo::testing::GroupMemberships(data, "G1"), customers);
    // Each membership has exactly one state row.
    QCOMPARE(duvo::testing::GroupStateRows(data, "G1"), customers);
  }

  void MenuRefusesTheAssignmentWithoutKeysAndTheListWithoutCustomers() {
    DesktopFixture f;
    BoxRecorder boxes;
    f.LogInToDemoCompany();
    db::Connection& data = *f.session().connectionData;
    // An empty result from DeleteGroupKey means the delete went through; the loop runs until no
    // key is left.
    while (const std::optional<std::int64_t> key = authorization::FirstGroupKey(data)) {
      QVERIFY(authorization::DeleteGroupKey(data, *key).empty());
    }
    for (const std::string& id : masterdata::CustomerIdsInOrder(data, 0)) {
      masterdata::DeleteCustomer(data, id);
    }
    TFrmMainZam main(f.desktop());
    // Both window sets must be registered before BuildMenu, so that the menu items S9C and S5B
    // exist.
    RegisterMasterDataWindows(main, f.desktop());
    RegisterAuthorizationWindows(main, f.desktop());
    main.BuildMenu();
    // The assignment window refuses to open while no group key exists.
    main.Trigger("S9C");
    QCOMPARE(boxes.LastText(), QStringLiteral("請先設定至少一組群組鍵值，才能進行此操作。"));
    QCOMPARE(boxes.boxes().back().title, QStringLiteral("提示視窗"));
    // The customer maintenance list refuses to open while no customer exists.
    main.Trigger("S5B");
    QCOMPARE(boxes.LastText(), QStringLiteral("無可維護資料!"));
    QCOMPARE(boxes.boxes().back().title, QStringLiteral("警告視窗"));
    // Neither refused menu item left a window open.
    QVERIFY(QApplication::activeModalWidget() == nullptr);
  }
};

}  // namespace duvo::ui

QTEST_MAIN(duvo::ui::CustomerWindowsTest)
#include "customer_windows_test.moc"
