/*
 * Qt Test cases for the main window TFrmMainZam, each run on a fresh DesktopFixture whose session
 * state is set before the window is built and BuildMenu is called. VisibleItems returns the set of
 * menu ids shown. The cases check that set for an administrator, for a clerk without administrator
 * rights and for a user with no company rights. Trigger runs a menu item by id, and BoxRecorder
 * keeps every message box shown meanwhile so its text and title can be compared.
 */
#include "access/ui/main_window.h"

#include <QtTest>

#include "access/menu.h"
#include "core/password_hash.h"
#include "support/ui_fixture.h"

namespace duvo::ui {

using duvo::testing::BoxRecorder;
using duvo::testing::DesktopFixture;

class MainWindowTest : public QObject {
  Q_OBJECT

  void LogIn(DesktopFixture& fixture, const std::string& uid) {
    // Only the uid and company 01 are written into the shared state, and no password is checked,
    // so each case depends on the user row the fixture holds for that uid.
    AppState& state = fixture.session().state;
    state.UserID = uid;
    state.CompanyID = "01";
  }

 private slots:
  // Esc on the main window leaves the program, wherever the focus is.
  void EscapeLeaves() {
    DesktopFixture fixture;
    LogIn(fixture, "ADMIN");
    TFrmMainZam main(fixture.desktop());
    main.BuildMenu();
    main.show();
    main.activateWindow();
    // Waiting for activation makes sure the key click reaches an active window.
    QVERIFY(QTest::qWaitForWindowActive(&main));
    QTest::keyClick(&main, Qt::Key_Escape);
    // QTRY_VERIFY polls, so the window may close a little after the key is sent.
    QTRY_VERIFY(!main.isVisible());
  }

  void AdministratorSeesTheSystemMenu() {
    DesktopFixture fixture;
    LogIn(fixture, "ADMIN");
    TFrmMainZam main(fixture.desktop());
    main.BuildMenu();
    const std::set<std::string> v = main.VisibleItems();
    for (const char* id : {"MumS", "S1", "S1B", "S1C", "S1D", "S3", "MumH", "H1", "H2", "H3",
                           "MumQ", "Q1", "Q2"}) {
      QVERIFY2(v.count(id), id);
    }
    QVERIFY(!v.count("S4A"));  // no window yet in this build: hidden, not a placeholder
    QVERIFY(main.statusText().contains(QStringLiteral("日期：115/12/11")));
    QVERIFY(main.statusText().contains(QStringLiteral("操作者：ADMIN")));
  }

  void DebitOnlyUserReachesNeitherPasswordChangeNorCompanySwitch() {
    DesktopFixture fixture;
    db::Connection& pub = *fixture.session().connectionPublic;
    duvo::testing::AddUserRow(pub, "CLERK", "出納", "Clerk123", false, "01");
    LogIn(fixture, "CLERK");
    TFrmMainZam main(fixture.desktop());
    main.BuildMenu();
    const std::set<std::string> v = main.VisibleItems();
    QVERIFY(v.count("MumH") && v.count("H1") && v.count("MumQ"));
    QVERIFY(!v.count("MumS") && !v.count("S1C") && !v.count("S3"));
    QVERIFY(!fixture.session().state.IsAdmin);
  }

  void UserWithoutRightsInTheCompanySeesOnlyTheEndMenu() {
    DesktopFixture fixture;
    db::Connection& pub = *fixture.session().connectionPublic;
    duvo::testing::AddUserRow(pub, "NOBODY", "n", "", false);
    LogIn(fixture, "NOBODY");
    TFrmMainZam main(fixture.desktop());
    main.BuildMenu();
    QCOMPARE(main.VisibleItems(), (std::set<std::string>{"MumQ", "Q1", "Q2"}));
  }

  void CompanyBoundItemWithoutCompanyShowsTheNotice() {
    DesktopFixture fixture;
    BoxRecorder boxes;
    // A branch service login with fewer than two companies starts without a company.
    fixture.desktop().service = ServiceKind::kBranch;
    // There is no LogIn here, so CompanyID stays unset until the test writes it below. The same
    // Trigger first shows the notice and later opens the window, which shows the company is
    // checked when the item is triggered, not when BuildMenu runs.
    fixture.session().state.UserID = "BRSVC";
    TFrmMainZam main(fixture.desktop());
    bool opened = false;
    main.Register("S4A", [&opened] { opened = true; });
    main.BuildMenu();
    main.Trigger("S4A");
    QVERIFY(!opened);
    QCOMPARE(boxes.LastText(), QString::fromUtf8(kNoCompanyNotice));
    QCOMPARE(boxes.boxes().back().title, QStringLiteral("提示視窗"));
    fixture.session().state.CompanyID = "01";
    main.Trigger("S4A");
    QVERIFY(opened);
  }

  void UpgradeWithoutTheToolReportsIt() {
    DesktopFixture fixture;
    BoxRecorder boxes;
    LogIn(fixture, "ADMIN");
    // A path that cannot exist makes starting the upgrade tool fail.
    fixture.desktop().upgrade_program = QStringLiteral("/nonexistent/duvo-upgrade");
    // The exit backup keeps the program (it did not run, or failed).
    std::vector<bool> asked;
    fixture.desktop().exit_backup = [&asked](bool pending_upgrade) {
      asked.push_back(pending_upgrade);
      return false;
    };
    TFrmMainZam main(fixture.desktop());
    main.BuildMenu();
    main.show();
    main.Trigger("H3");
    QCOMPARE(boxes.boxes().front().text, QStringLiteral("執行更新程式將先退出本系統，確定?!"));
    QCOMPARE(boxes.LastText(), QStringLiteral("無法呼叫更新執行檔!"));
    // The exit backup ran once, with an upgrade marked as pending, before the launch failed.
    QCOMPARE(asked, std::vector<bool>{true});
    // The program stayed; leaving it later still goes through the exit backup.
    main.close();
    QCOMPARE(asked, (std::vector<bool>{true, false}));
    QVERIFY(main.isVisible());
  }
};

}  // namespace duvo::ui

QTEST_MAIN(duvo::ui::MainWindowTest)
#include "main_window_test.moc"
