// Takes the pictures of docs/screenshots: the login window, the main window of an administrator,
// the upload window with the demo's waiting debits, the print preview of its list, the mail
// settings, the notices going out and the box an unexpected error is shown in, on a fresh
// demonstration installation.
// Run through scripts/screenshots.sh.
#include <QApplication>
#include <QDir>
#include <QFont>
#include <QMenuBar>
#include <QPrintPreviewDialog>
#include <QTimer>
#include <QtTest>
#include <iostream>

#include "access/ui/login_window.h"
#include "access/ui/main_window.h"
#include "authorization/ui/menu_items.h"
#include "core/ui/form_conventions.h"
#include "debit/ui/debit_lists.h"
#include "debit/debit_query.h"
#include "debit/ui/notice_send.h"
#include "masterdata/ui/menu_items.h"
#include "report/ui/report_preview.h"
#include "support/mail_server.h"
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

  // The mail settings of the notices, filled as a company would fill them.
  {
    duvo::MailSettings mail;
    mail.server.host = "smtp.example.com.tw";
    mail.server.user = "billing";
    mail.sender_address = "billing@example.com.tw";
    mail.sender_name = "澄心社區管理委員會";
    (void)duvo::WriteMailSettings(
        duvo::ConfigFile(fixture.session().state.AppDir / duvo::kConfigFileName), mail,
        std::string("demo-password"), fixture.clock().Now());
    duvo::ui::TFrmMailSetting settings(fixture.desktop(), &main_window);
    settings.show();
    QTest::qWait(300);
    if (!settings.grab().save(out + "/mail_settings.png")) return 1;
  }

  // The busy panel while the notices go out to a loopback mail server, with its stop button.
  {
    duvo::testing::MailServer server(duvo::testing::MailServer::Mode::kStartTls);
    duvo::MailSettings mail;
    mail.server.host = "127.0.0.1";
    mail.server.port = server.port();
    mail.server.ca_file = duvo::testing::MailServer::CaFile();
    mail.sender_address = "billing@example.com.tw";
    mail.pause_seconds = 5;
    (void)duvo::WriteMailSettings(
        duvo::ConfigFile(fixture.session().state.AppDir / duvo::kConfigFileName), mail,
        std::nullopt, fixture.clock().Now());
    duvo::debit::QueryCriteria criteria;
    criteria.date_from = criteria.date_to = "20261214";
    (void)duvo::debit::FillQueryList(*fixture.session().connectionData,
                                     *fixture.session().connectionPublic,
                                     *fixture.session().connectionWork, criteria);
    duvo::ui::TFrmBase query(QStringLiteral("扣款資料查詢"), &main_window);
    query.resize(1000, 600);
    query.show();
    bool saved = false;
    QTimer shooter;
    shooter.setInterval(100);
    QObject::connect(&shooter, &QTimer::timeout, [&] {
      auto* stop = query.findChild<QPushButton*>("BtnStopMail");
      if (!stop || !stop->isEnabled() || server.messages().empty()) return;
      saved = query.grab().save(out + "/mail_sending.png");
      stop->click();
    });
    shooter.start();
    duvo::ui::SendNoticesOfList(fixture.desktop(), &query);
    shooter.stop();
    if (!saved) return 1;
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
