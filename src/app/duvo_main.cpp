// duvo: the desktop program.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFont>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <memory>

#include "access/ui/login_window.h"
#include "access/ui/main_window.h"
#include "authorization/ui/menu_items.h"
#include "core/app_state.h"
#include "core/clock.h"
#include "core/db/pg_connection.h"
#include "core/ui/desktop.h"
#include "core/ui/form_conventions.h"
#include "core/ui/safe_application.h"
#include "debit/ui/debit_windows.h"
#include "exchange/ui/format_windows.h"
#include "masterdata/ui/menu_items.h"
#include "setup/paths.h"
#include "setup/server_settings.h"
#include "setup/startup.h"
#include "setup/ui/maintenance_windows.h"
#include "shared/config_file.h"

namespace {

QString InstanceName() {
  return QStringLiteral("duvo-") + qEnvironmentVariable("USER", QStringLiteral("user"));
}

// Asks a running copy to come to the front. True when there is one.
bool RaiseRunningCopy() {
  QLocalSocket socket;
  socket.connectToServer(InstanceName());
  if (!socket.waitForConnected(500)) return false;
  socket.write("raise\n");
  socket.waitForBytesWritten(500);
  return true;
}

int Run(duvo::ui::SafeApplication& app) {
  QApplication::setApplicationName(QStringLiteral("DUVO"));
  QApplication::setApplicationVersion(duvo::ProgramVersion());
  duvo::ui::InstallQtTranslation();
  QFont font(QStringLiteral("Noto Sans CJK TC"), 10);
  QApplication::setFont(font);

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("全國性繳費(稅)業務 委託單位作業"));
  parser.addHelpOption();
  parser.addVersionOption();
  QCommandLineOption home_option(QStringLiteral("home"),
                                 QStringLiteral("安裝資料夾（預設：$DUVO_HOME）"),
                                 QStringLiteral("DIR"));
  parser.addOption(home_option);
  parser.process(app);

  // One running copy per user: a second start brings the first to the front and ends.
  QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (runtime.isEmpty()) runtime = QDir::tempPath();
  QLockFile lock(runtime + "/" + InstanceName() + ".lock");
  if (!lock.tryLock(200)) {
    RaiseRunningCopy();
    return 0;
  }
  QLocalServer::removeServer(InstanceName());
  QLocalServer server;
  server.listen(InstanceName());

  std::string clock_error;
  std::unique_ptr<duvo::Clock> clock = duvo::MakeProgramClock(&clock_error);
  if (!clock) {
    duvo::ui::ShowMessage(nullptr, duvo::ui::Box::kWarning, duvo::ui::Q(clock_error));
    return 1;
  }
  duvo::Session session;
  std::string message;
  const std::filesystem::path home =
      duvo::ResolveInstallationDir(parser.value(home_option).toStdString());
  std::vector<std::string> notices;
  // On a server installation the upgrade tool of any PC must see that this program runs: the
  // server's running lock is held shared, on a connection of its own (the shared database's is
  // reopened by a restore), from before the databases are opened until the program ends.
  std::unique_ptr<duvo::db::Connection> running_lock;
  if (const std::optional<duvo::db::PgSettings> db_server =
          duvo::ReadServerSettings(duvo::ConfigFile(home / duvo::kConfigFileName))) {
    try {
      running_lock = duvo::db::OpenPostgresServer(*db_server);
      duvo::db::HoldRunningLock(*running_lock);
    } catch (const duvo::db::BusyError&) {
      duvo::ui::ShowMessage(nullptr, duvo::ui::Box::kWarning,
                            duvo::ui::Q("系統升級中，請待升級完成後再啟動 DUVO。"));
      return 1;
    } catch (const duvo::db::Error& e) {
      duvo::ui::ShowMessage(nullptr, duvo::ui::Box::kWarning, duvo::ui::Q(e.what()));
      return 1;
    }
  }
  if (duvo::StartUp(session, home, *clock, &message, &notices) != 0) {
    duvo::ui::ShowMessage(nullptr, duvo::ui::Box::kWarning, duvo::ui::Q(message));
    return 1;
  }
  // What an interrupted bank-file write left: a finished file, or a batch to make again.
  if (!notices.empty()) {
    std::string text;
    for (const std::string& notice : notices) text += (text.empty() ? "" : "\n") + notice;
    duvo::ui::ShowMessage(nullptr, duvo::ui::Box::kWarning, duvo::ui::Q(text));
  }
  duvo::SettingsStore user_settings(duvo::UserSettingsPath());
  duvo::LoadStartLists(session, user_settings);
  duvo::ui::Desktop desktop{
      session, *clock, user_settings,
      duvo::ReadLoginSettings(duvo::ConfigFile(home / duvo::kConfigFileName))};

  duvo::ui::TFrmMainZam main_window(desktop);
  desktop.rebuild_menu = [&main_window] { main_window.BuildMenu(); };
  duvo::ui::RegisterMasterDataWindows(main_window, desktop);
  duvo::ui::RegisterAuthorizationWindows(main_window, desktop);
  duvo::ui::RegisterDebitWindows(main_window, desktop);
  duvo::ui::RegisterExchangeWindows(main_window, desktop);
  duvo::ui::RegisterMaintenanceWindows(main_window, desktop);
  QObject::connect(&server, &QLocalServer::newConnection, &main_window, [&server, &main_window] {
    while (QLocalSocket* peer = server.nextPendingConnection()) {
      peer->deleteLater();
      main_window.showMaximized();
      main_window.raise();
      main_window.activateWindow();
    }
  });

  duvo::ui::TFrmLoginPwd login(desktop, false);
  if (login.exec() != QDialog::Accepted) return 0;
  main_window.BuildMenu();
  main_window.showMaximized();
  return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
  // Errors inside an event are caught by the application itself; this is for the start-up and
  // shut-down around the event loop, which must not end with an abort either.
  duvo::ui::SafeApplication app(argc, argv);
  try {
    return Run(app);
  } catch (const std::exception& e) {
    duvo::ui::ShowError(nullptr, QString::fromUtf8(e.what()));
    return 1;
  }
}
