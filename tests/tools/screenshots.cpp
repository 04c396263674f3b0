// Takes the pictures of docs/screenshots: the login window, the main window of an administrator,
// the upload window with the demo's waiting debits, the print preview of its list and the box an
// unexpected error is shown in, on a fresh demonstration installation.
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
#include "authorization/ui/ach_auth_window.h"
#include "authorization/ui/menu_items.h"
#include "core/ui/form_conventions.h"
#include "debit/ui/debit_lists.h"
#include "masterdata/ui/menu_items.h"
#include "report/ui/report_preview.h"
#include "support/temp_dir.h"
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

  // The ACH authorization import after reading a small file without the ID check: a row held
  // back in green (the ID length), one in red (another company's record), a reply text.
  {
    auto detail = [](const std::string& customer, const std::string& id_no,
                     const std::string& initiator, const std::string& bank,
                     const std::string& reply) {
      std::vector<duvo::FieldProblem> problems;
      return duvo::BuildRecord(duvo::authorization::AchAuthDetailLayout(),
                               duvo::FieldValues{{"initiator", initiator},
                                                 {"bank_branch", bank},
                                                 {"account", "00012345678901"},
                                                 {"id_no", id_no},
                                                 {"customer", customer},
                                                 {"kind", "A"},
                                                 {"presenting", "0990023"},
                                                 {"listed_kind", "R"},
                                                 {"reply", reply}},
                               problems)
          .value_or("");
    };
    duvo::testing::TempDir dir;
    const std::string file =
        "BOF\r\n" + detail("A010000001", "A123456789", "83120451", "0990012", "0") + "\r\n" +
        detail("A020000002", "B223456719", "83120451", "0110015", "2") + "\r\n" +
        detail("A020000003", "12345676", "83120451", "0220017", "0") + "\r\n" +
        detail("B010000009", "F128765439", "12345676", "0990035", "G") + "\r\nEOF00000004\r\n";
    duvo::testing::WriteFile(dir / "ACH.TXT", file);
    duvo::ui::TFrmS01DAPROBKR ach(fixture.desktop(), &main_window);
    ach.show();
    ach.pathEdit()->setText(QString::fromStdString((dir / "ACH.TXT").string()));
    ach.idCheck()->setChecked(false);
    ach.Read();
    ach.grid()->clearSelection();
    QTest::qWait(300);
    if (!ach.grab().save(out + "/ach_auth.png")) return 1;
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
