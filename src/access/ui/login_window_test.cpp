/*
 * Drives the login window as a user would, through QtTest keys on a DesktopFixture database.
 * BoxRecorder keeps every message box shown, so the tests can check its text and title.
 * WhenModalShown registers a callback for the next modal window. The callback must be set before
 * Type, because the nested exec inside Login blocks until that window closes. Each test builds its
 * own fixture, so rule changes and added companies do not leak between tests.
 */
#include "access/ui/login_window.h"

#include <QtTest>

#include "access/ui/password_windows.h"
#include "access/users.h"
#include "core/password_hash.h"
#include "support/ui_fixture.h"

namespace duvo::ui {

using duvo::testing::BoxRecorder;
using duvo::testing::DesktopFixture;
using duvo::testing::WhenModalShown;

class LoginWindowTest : public QObject {
  Q_OBJECT

  void Type(TFrmLoginPwd& login, const QString& id, const QString& password) {
    // Both fields are cleared first, because a refusal may leave text in either one.
    login.userIdEdit()->clear();
    QTest::keyClicks(login.userIdEdit(), id);
    login.passwordEdit()->clear();
    QTest::keyClicks(login.passwordEdit(), password);
    // F2 sent to the window reaches the login button through AddButton's key binding.
    QTest::keyClick(&login, Qt::Key_F2);
  }

 private slots:
  void RefusalsInOrder() {
    DesktopFixture fixture;
    BoxRecorder boxes;
    TFrmLoginPwd login(fixture.desktop(), false);
    login.show();
    login.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&login));
    // The empty-password refusal comes as a box, and focus stays on the password field.
    Type(login, QStringLiteral("admin"), QString());
    QCOMPARE(boxes.LastText(), QStringLiteral("密碼不得空白!!"));
    QVERIFY(login.passwordEdit()->hasFocus());
    // An unknown ID is reported on the status line, and the ID field is emptied and focused.
    Type(login, QStringLiteral("nobody"), QStringLiteral("x"));
    QCOMPARE(login.statusText(), QStringLiteral("代碼錯誤!請重新輸入"));
    QVERIFY(login.userIdEdit()->text().isEmpty());
    QVERIFY(login.userIdEdit()->hasFocus());
    Type(login, QStringLiteral("admin"), QStringLiteral("wrong"));
    QCOMPARE(login.statusText(), QStringLiteral("密碼錯誤!請重新輸入"));
    QVERIFY(login.passwordEdit()->text().isEmpty());
    QVERIFY(login.passwordEdit()->hasFocus());
    QCOMPARE(login.userIdEdit()->text(), QStringLiteral("ADMIN"));  // upper-cased as typed
    // setText goes around the keyboard; a non-alphanumeric ID gets a warning box and the dialog
    // stays open.
    login.userIdEdit()->setText(QStringLiteral("王五"));  // not typeable through the test keys
    QTest::keyClick(&login, Qt::Key_F2);
    QCOMPARE(boxes.LastText(), QStringLiteral("使用者代碼只能輸入英數字!!"));
    QCOMPARE(boxes.boxes().back().title, QStringLiteral("警告視窗"));
    QVERIFY(login.userIdEdit()->hasFocus());
    QVERIFY(login.isVisible());
    // A successful login sets UserID, CompanyID and IsAdmin, saves the ID in the user settings and
    // fills the holiday list.
    Type(login, QStringLiteral("admin"), QStringLiteral("Admin123"));
    QCOMPARE(login.result(), int(QDialog::Accepted));
    QCOMPARE(QString::fromStdString(fixture.session().state.UserID), QStringLiteral("ADMIN"));
    QCOMPARE(QString::fromStdString(fixture.session().state.CompanyID), QStringLiteral("01"));
    QVERIFY(fixture.session().state.IsAdmin);
    QCOMPARE(fixture.desktop().user_settings.Read(kSettingUserId), std::string("ADMIN"));
    QVERIFY(!fixture.session().state.HolidayList.Values().empty());
  }

  void LockOutAfterTheSetFailures() {
    DesktopFixture fixture;
    BoxRecorder boxes;
    PasswordRules rules;
    // With the failure limit set to 3, three wrong passwords lock the account, so even the correct
    // password is then refused.
    rules.PWERROR = 3;
    WritePasswordRules(*fixture.session().connectionPublic, rules);
    TFrmLoginPwd login(fixture.desktop(), false);
    login.show();
    QVERIFY(QTest::qWaitForWindowActive(&login));
    for (int i = 0; i < 3; ++i) Type(login, QStringLiteral("ADMIN"), QStringLiteral("bad"));
    // Focus is moved away on purpose, to show that a refusal naming no field sends focus to the
    // password.
    login.userIdEdit()->setFocus();
    Type(login, QStringLiteral("ADMIN"), QStringLiteral("Admin123"));
    QCOMPARE(login.statusText(), QStringLiteral("密碼錯誤超過3次，請洽管理人員!"));
    QVERIFY(login.passwordEdit()->hasFocus());  // the refusal names no field
    QVERIFY(login.isVisible());
  }

  void DefaultPasswordMustBeChangedFirst() {
    DesktopFixture fixture;
    BoxRecorder boxes;
    duvo::testing::SetStoredPassword(*fixture.session().connectionPublic, "ADMIN", "582716");
    TFrmLoginPwd login(fixture.desktop(), false);
    login.show();
    bool change_window = false;
    // The change window opens in mode 1 with the old-password field hidden, and Escape does not
    // close it. Only a valid new password entered twice ends it.
    WhenModalShown([&](QWidget* w) {
      auto* change = qobject_cast<TFrmS1CPwdCg*>(w);
      QVERIFY(change);
      change_window = true;
      QVERIFY(!change->oldEdit()->isVisible());  // mode 1
      QTest::keyClick(change, Qt::Key_Escape);     // cannot be left
      QVERIFY(change->isVisible());
      change->newEdit()->setText(QStringLiteral("Fresh2026"));
      change->confirmEdit()->setText(QStringLiteral("Fresh2026"));
      QTest::keyClick(change, Qt::Key_F2);
    });
    Type(login, QStringLiteral("ADMIN"), QStringLiteral("582716"));
    QVERIFY(change_window);
    // The first box is Login's own warning; the last comes from the change window after saving.
    QCOMPARE(boxes.boxes().front().text, QStringLiteral("請重新設定登入密碼!"));
    QCOMPARE(boxes.LastText(), QStringLiteral("密碼設定已完成!!"));
    QCOMPARE(login.result(), int(QDialog::Accepted));
    QVERIFY(VerifyPassword(
        duvo::testing::StoredPasswordHash(*fixture.session().connectionPublic, "ADMIN"),
        "Fresh2026"));
  }

  void TwoCompaniesOfferTheChoiceWithTheLastOneSelected() {
    DesktopFixture fixture;
    BoxRecorder boxes;
    fixture.AddCompany("02", "第二公司", "ADMIN");
    // The remembered company must be the preselected row, and confirming it with F2 sets both ID
    // and name.
    QVERIFY(RememberCompany(*fixture.session().connectionPublic, "ADMIN", "02"));
    TFrmLoginPwd login(fixture.desktop(), false);
    login.show();
    QString offered;
    WhenModalShown([&](QWidget* w) {
      auto* choice = qobject_cast<TFrmS3ComCH*>(w);
      QVERIFY(choice);
      QCOMPARE(choice->list()->count(), 2);
      offered = choice->list()->currentItem()->text();
      QTest::keyClick(choice, Qt::Key_F2);
    });
    Type(login, QStringLiteral("ADMIN"), QStringLiteral("Admin123"));
    QVERIFY(offered.endsWith(QStringLiteral("  02")));
    QCOMPARE(QString::fromStdString(fixture.session().state.CompanyID), QStringLiteral("02"));
    QCOMPARE(QString::fromStdString(fixture.session().state.CompanyName), QStringLiteral("第二公司"));
    QCOMPARE(login.result(), int(QDialog::Accepted));
  }

  void AdministratorOfANewInstallationLogsInWithoutACompany() {
    DesktopFixture fixture;
    BoxRecorder boxes;
    // With no rights left, CompaniesOf returns nothing for the user, so only the administrator
    // branch of ChooseCompany lets the login through.
    duvo::testing::RemoveAllRights(*fixture.session().connectionPublic);
    TFrmLoginPwd login(fixture.desktop(), false);
    login.show();
    Type(login, QStringLiteral("ADMIN"), QStringLiteral("Admin123"));
    QCOMPARE(login.result(), int(QDialog::Accepted));
    QVERIFY(fixture.session().state.CompanyID.empty());
    // An ordinary user without a company is refused.
    duvo::testing::SetAdministratorFlag(*fixture.session().connectionPublic, "ADMIN", false);
    TFrmLoginPwd again(fixture.desktop(), false);
    again.show();
    Type(again, QStringLiteral("ADMIN"), QStringLiteral("Admin123"));
    QCOMPARE(again.statusText(), QStringLiteral("此使用者無適用之公司"));
  }

  void CancellingTheCompanyChoiceCancelsTheLogin() {
    DesktopFixture fixture;
    BoxRecorder boxes;
    fixture.AddCompany("02", "第二公司", "ADMIN");
    TFrmLoginPwd login(fixture.desktop(), false);
    login.show();
    // Escape rejects the choice window, and ChooseCompany then rejects the login dialog itself.
    WhenModalShown([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
    Type(login, QStringLiteral("ADMIN"), QStringLiteral("Admin123"));
    QCOMPARE(login.result(), int(QDialog::Rejected));
  }
};

}  // namespace duvo::ui

QTEST_MAIN(duvo::ui::LoginWindowTest)
#include "login_window_test.moc"
