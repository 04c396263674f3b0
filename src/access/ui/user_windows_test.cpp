/*
 * Drives the user editor and user list windows through real key presses and clicks on a fixture
 * desktop, then checks the public database with LoadUser and StoredRights. Each test builds its
 * own DesktopFixture and a BoxRecorder that captures the message boxes, so a refusal shows up as
 * recorded text instead of a blocking dialog. The fixture already holds company 01 and user ADMIN
 * with rights there; tests add company 02 when they need two. F2 saves the editor and F4 deletes
 * from the list.
 */
#include "access/ui/user_windows.h"

#include <QtTest>

#include "support/ui_fixture.h"

namespace duvo::ui {

using duvo::testing::BoxRecorder;
using duvo::testing::DesktopFixture;

class UserWindowsTest : public QObject {
  Q_OBJECT

  int Rights(DesktopFixture& f, const char* uid) {
    const std::optional<UserRecord> user = LoadUser(*f.session().connectionPublic, uid);
    return user ? static_cast<int>(user->companies.size()) : 0;
  }

 private slots:
  void AddingAUserWithTwoCompaniesWritesAllRights() {
    DesktopFixture fixture;
    BoxRecorder boxes;
    fixture.AddCompany("02", "第二公司", "ADMIN");
    fixture.session().state.UserID = "ADMIN";
    TFrmS1BUserE editor(fixture.desktop());
    editor.OpenAdd();
    editor.show();
    // A fresh add form has nothing changed yet, so saving is disabled.
    QVERIFY(!editor.saveButton()->isEnabled());
    editor.idEdit()->clear();
    QTest::keyClicks(editor.idEdit(), "clerk1-");
    QCOMPARE(editor.idEdit()->text(), QStringLiteral("CLERK1"));  // upper case, other keys dropped
    duvo::testing::TypeText(editor.nameEdit(), QStringLiteral("王小明"));
    QVERIFY(editor.passwordEdit()->isReadOnly());
    // In add mode the field is read-only and shows the default password from the login settings,
    // the same one SaveUser hashes into the new user row.
    QCOMPARE(editor.passwordEdit()->text(), QStringLiteral("582716"));
    editor.SelectCompany("01");
    editor.SelectCompany("02");
    QVERIFY(editor.saveButton()->isEnabled());
    // Neither company's rights were ever shown, so SaveUser grants each of them all three rights,
    // which the loop below checks.
    QTest::keyClick(&editor, Qt::Key_F2);
    QVERIFY2(boxes.boxes().empty(), qPrintable(boxes.LastText()));
    QCOMPARE(Rights(fixture, "CLERK1"), 2);
    for (const char* company : {"01", "02"}) {
      QCOMPARE(StoredRights(*fixture.session().connectionPublic, "CLERK1", company),
               (UserRights{true, true, true}));
    }
    // Ready for the next user.
    QCOMPARE(editor.idEdit()->text(), QString::fromUtf8(kUserIdPrompt));
  }

  void RemovingACompanyDeletesItsRightsRow() {
    DesktopFixture fixture;
    BoxRecorder boxes;
    fixture.AddCompany("02", "第二公司", "ADMIN");
    fixture.session().state.UserID = "ADMIN";
    TFrmS1BUserE editor(fixture.desktop());
    editor.OpenEdit("ADMIN");
    editor.show();
    // Two entries: 01 from the fixture and 02 added just above, listed in company id order.
    QCOMPARE(editor.selectedList()->count(), 2);
    QCOMPARE(editor.passwordEdit()->echoMode(), QLineEdit::Password);
    // The stored password must not appear in the field in plain text.
    QVERIFY(!editor.passwordEdit()->text().contains("Admin123"));
    editor.selectedList()->setCurrentRow(1);
    for (QPushButton* b : editor.findChildren<QPushButton*>()) {
      // Row 1 is company 02; the delete button moves it out of the selected list, which counts as
      // a change and enables saving.
      if (b->text().contains(QStringLiteral("刪  除"))) b->click();
    }
    QCOMPARE(editor.selectedList()->count(), 1);
    QVERIFY(editor.saveButton()->isEnabled());
    QTest::keyClick(&editor, Qt::Key_F2);
    QCOMPARE(Rights(fixture, "ADMIN"), 1);
    QVERIFY(!StoredRights(*fixture.session().connectionPublic, "ADMIN", "02"));
  }

  void RightsTickedForACompanyAreSaved() {
    DesktopFixture fixture;
    BoxRecorder boxes;
    fixture.session().state.UserID = "ADMIN";
    TFrmS1BUserE editor(fixture.desktop());
    editor.OpenEdit("ADMIN");
    editor.show();
    editor.selectedList()->setCurrentRow(0);
    editor.rightBox(1)->click();  // clear the debit right
    QVERIFY(editor.saveButton()->isEnabled());
    editor.rightBox(1)->click();  // and back: nothing changed
    // Save is enabled only while the form differs from what was loaded, not merely after any
    // click.
    QVERIFY(!editor.saveButton()->isEnabled());
    editor.rightBox(2)->click();
    // Only company 01 was shown. Clearing its third box gives {true, true, false}, while the
    // second box ends as it was loaded.
    QTest::keyClick(&editor, Qt::Key_F2);
    QCOMPARE(StoredRights(*fixture.session().connectionPublic, "ADMIN", "01"),
             (UserRights{true, true, false}));
  }

  // Each refusal of the save puts the focus on the field it names.
  void RefusedSaveFocusesTheFieldTheRuleNames() {
    DesktopFixture fixture;
    BoxRecorder boxes;
    fixture.session().state.UserID = "ADMIN";
    TFrmS1BUserE editor(fixture.desktop());
    editor.OpenAdd();
    editor.show();
    // The focus checks below need an active window, so the test waits for activation first.
    QVERIFY(QTest::qWaitForWindowActive(&editor));
    editor.idEdit()->setText(QStringLiteral("CLERK1"));
    editor.nameEdit()->setFocus();
    // Both the name and the company are missing, but the name rule comes first in SaveUser's
    // order, so only its message appears.
    QTest::keyClick(&editor, Qt::Key_F2);  // no name and no company yet
    QCOMPARE(boxes.LastText(), QStringLiteral("使用者名稱不得空白!!"));
    QCOMPARE(boxes.boxes().back().title, QStringLiteral("警告視窗"));
    QVERIFY(editor.nameEdit()->hasFocus());
    editor.nameEdit()->setText(QStringLiteral("王小明"));
    QTest::keyClick(&editor, Qt::Key_F2);
    QCOMPARE(boxes.LastText(), QStringLiteral("必須選定公司!!"));
    // The companies refusal puts the focus on the list the user picks companies from.
    QVERIFY(editor.availableList()->hasFocus());
    editor.SelectCompany("01");
    // The id rule runs first of all, so it can only be reached last once the name and company
    // would pass.
    editor.idEdit()->clear();
    editor.nameEdit()->setFocus();
    QTest::keyClick(&editor, Qt::Key_F2);
    QCOMPARE(boxes.LastText(), QStringLiteral("使用者代碼不得空白!!"));
    QVERIFY(editor.idEdit()->hasFocus());
    // Three refused saves left no user and no rights behind.
    QCOMPARE(Rights(fixture, "CLERK1"), 0);
  }

  void TheLoggedInUserCannotDeleteHimself() {
    DesktopFixture fixture;
    BoxRecorder boxes;
    fixture.session().state.UserID = "ADMIN";
    TFrmS1BUserG list(fixture.desktop());
    list.show();
    // The current row is ADMIN, the logged-in user, so F4 gets the refusal box and his rights row
    // stays.
    QTest::keyClick(&list, Qt::Key_F4);
    QCOMPARE(boxes.LastText(), QStringLiteral("此使用者正使用中, 不可刪除!!"));
    QCOMPARE(Rights(fixture, "ADMIN"), 1);
  }

  // Enter on a row opens that user, as a double click does: once.
  void EnterOnARowOpensTheUser() {
    DesktopFixture fixture;
    BoxRecorder boxes;
    fixture.session().state.UserID = "ADMIN";
    TFrmS1BUserG list(fixture.desktop());
    list.show();
    QVERIFY(QTest::qWaitForWindowActive(&list));
    auto* grid = list.findChild<QTableView*>();
    grid->setFocus();
    int opened = 0;
    QString title;
    // Hooks the next modal dialog: it records the open and closes the dialog at once, so the test
    // does not block waiting on it.
    duvo::testing::WhenModalShown([&](QWidget* w) {
      ++opened;
      title = w->windowTitle();
      static_cast<QDialog*>(w)->done(QDialog::Rejected);
    });
    QTest::keyClick(grid, Qt::Key_Return);
    // QTRY keeps the event loop running until the count settles; exactly one open shows that Enter
    // is handled once.
    QTRY_COMPARE(opened, 1);
    QVERIFY(title.contains(QStringLiteral("使用者")));
    // Closing the editor must leave the list window open.
    QVERIFY(list.isVisible());
  }
};

}  // namespace duvo::ui

QTEST_MAIN(duvo::ui::UserWindowsTest)
#include "user_windows_test.moc"
