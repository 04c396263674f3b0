// Takes the pictures of docs/screenshots: the login window, the main window of an administrator,
// the upload window with the demo's waiting debits, the print preview of its list, the two
// authorization queries with a member's history after a batch was answered, and the box an
// unexpected error is shown in, on a fresh demonstration installation.
// Run through scripts/screenshots.sh.
#include <QApplication>
#include <QDir>
#include <QFont>
#include <QMenuBar>
#include <QPrintPreviewDialog>
#include <QTimer>
#include <QtTest>
#include <filesystem>
#include <iostream>

#include "access/ui/login_window.h"
#include "access/ui/main_window.h"
#include "authorization/auth_query.h"
#include "authorization/ui/auth_query_windows.h"
#include "authorization/ui/menu_items.h"
#include "core/ui/form_conventions.h"
#include "debit/ui/debit_lists.h"
#include "masterdata/ui/menu_items.h"
#include "report/ui/report_preview.h"
#include "support/auth_answers.h"
#include "support/ui_fixture.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setFont(QFont(QStringLiteral("Noto Sans CJK TC"), 10));
  duvo::ui::InstallQtTranslation();
  const QString out =
      argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs/screenshots");
  QDir().mkpath(out);
  duvo::testing::DesktopFixture fixture("Admin123");
  duvo::testing::BoxRecorder boxes;

  duvo::ui::TFrmLoginPwd login(fixture.desktop(), false);
  login.show();
  QTest::qWait(300);
  QTest::keyClicks(login.userIdEdit(), "ADMIN");
  QTest::keyClicks(login.passwordEdit(), "Admin123");
  QTest::qWait(200);
  if (!login.grab().save(out + "/login.png")) {
    std::cerr << "cannot write " << (out + "/login.png").toStdString() << "\n";
    return 1;
  }
  QTest::keyClick(&login, Qt::Key_F2);
  if (login.result() != QDialog::Accepted) {
    std::cerr << "login failed: " << login.statusText().toStdString() << "\n";
    return 1;
  }

  duvo::ui::TFrmMainZam main_window(fixture.desktop());
  duvo::ui::RegisterMasterDataWindows(main_window, fixture.desktop());
  duvo::ui::RegisterAuthorizationWindows(main_window, fixture.desktop());
  main_window.BuildMenu();
  main_window.resize(1280, 800);
  main_window.show();
  QTest::qWait(300);
  // Open the system menu so the picture shows what an administrator can reach.
  QMenu* system = nullptr;
  for (QAction* action : main_window.menuBar()->actions()) {
    if (action->objectName() == "MumS") system = action->menu();
  }
  if (system) {
    main_window.menuBar()->setActiveAction(system->menuAction());
    QTest::qWait(300);
  }
  QPixmap picture = main_window.screen()->grabWindow(0, main_window.x(), main_window.y(),
                                                     main_window.frameGeometry().width(),
                                                     main_window.frameGeometry().height());
  if (picture.isNull() || picture.toImage().allGray()) picture = main_window.grab();
  if (!picture.save(out + "/main.png")) return 1;
  if (system) system->hide();

  // The upload window after listing the demo's debit date: one record is held back in red.
  fixture.session().connectionData->Execute(
      "UPDATE ACMPAY SET APDBKACTOUT = '' WHERE APDSEQ = (SELECT MAX(APDSEQ) FROM ACMPAY)");
  duvo::ui::TFrmN0AcmPayBk upload(fixture.desktop(), &main_window);
  upload.show();
  upload.payDate()->setDigits(QStringLiteral("1151214"));
  upload.List();
  upload.grid()->clearSelection();
  QTest::qWait(300);
  if (!upload.grab().save(out + "/upload.png")) return 1;

  // The print preview of the listed records.
  duvo::report::ShowPreview(upload.Report(), &upload);
  QTest::qWait(800);
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* preview = qobject_cast<QPrintPreviewDialog*>(w); preview && preview->isVisible()) {
      if (!preview->grab().save(out + "/preview.png")) return 1;
    }
  }
  duvo::report::ClosePreview();
  QTest::qWait(200);

  // The authorization queries after a batch of the unverified members was sent and answered.
  const std::filesystem::path answers = fixture.home() / "auth-answers";
  std::filesystem::create_directories(answers);
  duvo::testing::SendAndAnswer(
      *fixture.session().connectionPublic, *fixture.session().connectionData, answers,
      fixture.clock(),
      {{"A010000006", "00"}, {"A010000007", "51"}, {"A010000008", "13"}, {"B010000001", "99"}});
  {
    duvo::ui::TFrmS01FAPROQ members(fixture.desktop(), &main_window);
    members.show();
    members.Query();
    members.grid()->clearSelection();
    QTest::qWait(300);
    if (!members.grab().save(out + "/auth_members.png")) return 1;
    duvo::report::ShowPreview(members.Report(), &members);
    QTest::qWait(800);
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* preview = qobject_cast<QPrintPreviewDialog*>(w); preview && preview->isVisible()) {
        if (!preview->grab().save(out + "/auth_members_preview.png")) return 1;
      }
    }
    duvo::report::ClosePreview();
    QTest::qWait(200);
    duvo::ui::TFrmS01FAPROQLog log(
        fixture.desktop(), {"A010000007", "吳宗翰", "G01", "10001"},
        duvo::authorization::MemberHistory(*fixture.session().connectionData, "G01", "10001",
                                           "A010000007"),
        &members);
    log.show();
    QTest::qWait(300);
    if (!log.grab().save(out + "/auth_history.png")) return 1;
  }
  {
    duvo::ui::TFrmS01FAPROQB requests(fixture.desktop(), &main_window);
    requests.show();
    requests.copyDate()->setDigits(QStringLiteral("1151211"));
    requests.CopyDateLeft();
    requests.batch()->setText(QStringLiteral("11512140"));
    requests.Query();
    requests.grid()->clearSelection();
    QTest::qWait(300);
    if (!requests.grab().save(out + "/auth_requests.png")) return 1;
    requests.Print();
    QTest::qWait(800);
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* preview = qobject_cast<QPrintPreviewDialog*>(w); preview && preview->isVisible()) {
        if (!preview->grab().save(out + "/auth_requests_preview.png")) return 1;
      }
    }
    duvo::report::ClosePreview();
    QTest::qWait(200);
  }

  // The box of an error that escaped a window's action, as the clerk sees it.
  duvo::ui::SetBoxHandler(nullptr);
  QTimer::singleShot(500, [&out] {
    if (QWidget* box = QApplication::activeModalWidget()) {
      box->grab().save(out + "/error.png");
      box->close();
    }
  });
  duvo::ui::ShowError(&upload, QStringLiteral("資料庫使用中，請稍後再試。"));
  std::cout << "pictures written to " << out.toStdString() << "\n";
  return 0;
}
