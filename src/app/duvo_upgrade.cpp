// duvo-upgrade: the upgrade tool. Without arguments it opens its window; administrators and
// scripts use it headless:
//   duvo-upgrade keygen --secret FILE
//   duvo-upgrade pack --from DIR --key SECRETKEYFILE --out FILE
//   duvo-upgrade --home DIR [--programs DIR] --package FILE
//   duvo-upgrade --home DIR [--programs DIR] --auto
// Exit codes of a run: 0 every step succeeded, 1 nothing changed (the package was refused, or
// the run could not start), 2 a step failed (the log says which).
#include <CLI/CLI.hpp>
#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <iostream>
#include <memory>

#include "core/app_state.h"
#include "core/settings_store.h"
#include "core/ui/form_conventions.h"
#include "core/ui/safe_application.h"
#include "setup/paths.h"
#include "upgrade/package.h"
#include "upgrade/proxy_settings.h"
#include "upgrade/run.h"
#include "upgrade/ui/upgrade_window.h"

namespace {
namespace fs = std::filesystem;

// Falls back to the temporary folder when the platform gives no runtime folder, so a lock path can
// always be built.
QString RuntimeFolder() {
  QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  return runtime.isEmpty() ? QDir::tempPath() : runtime;
}

// Reads USER, or "user" when it is unset, so that this tool builds the same per-user lock file
// names as the desktop program.
QString UserName() { return qEnvironmentVariable("USER", QStringLiteral("user")); }

// The lock the desktop program holds while it runs (the same file it takes at its start). The
// tool holds it for the whole upgrade, so the desktop program cannot start in the middle.
std::unique_ptr<QLockFile> ClaimDesktopLock() {
  // The waits are at most 200 ms. Null means another process holds the lock, usually a running
  // desktop program. Otherwise the caller owns the lock until the pointer is destroyed.
  auto lock = std::make_unique<QLockFile>(RuntimeFolder() + "/duvo-" + UserName() + ".lock");
  if (!lock->tryLock(200)) return nullptr;
  return lock;
}

// The tool's own name differs from the desktop program's "duvo-<user>". Its lock file and local
// server therefore never collide with the desktop program's.
QString ToolInstanceName() { return QStringLiteral("duvo-upgrade-") + UserName(); }

// CLI11 fills these fields. Only the keygen subcommand reads secret, and only pack reads from, key
// and out. A run reads the other fields.
struct Options {
  std::string home;
  std::string programs;
  std::string package;
  bool automatic = false;
  std::string secret;
  std::string from;
  std::string key;
  std::string out;
};

// An empty --programs means the folder that holds this executable. A relative --programs is
// resolved against the working directory.
fs::path ProgramsFolder(const Options& o) {
  if (!o.programs.empty()) return fs::absolute(o.programs);
  return fs::path(QCoreApplication::applicationDirPath().toStdString());
}

// The public key goes to stdout and errors go to stderr. Failure exits with 2.
int Keygen(const Options& o) {
  std::string public_text, error;
  if (!duvo::upgrade::WriteSecretKeyFile(o.secret, &public_text, &error)) {
    std::cerr << error << "\n";
    return 2;
  }
  std::cout << public_text << "\n";
  return 0;
}

// On success it prints each packed entry, then the package path and its signature path, one per
// line.
int Pack(const Options& o) {
  std::string secret, error;
  if (!duvo::upgrade::ReadSecretKeyFile(o.key, &secret, &error)) {
    std::cerr << error << "\n";
    return 2;
  }
  const duvo::upgrade::PackResult packed = duvo::upgrade::PackFolder(o.from, secret, o.out);
  if (!packed.ok) {
    std::cerr << packed.message << "\n";
    return 2;
  }
  for (const std::string& entry : packed.entries) std::cout << entry << "\n";
  std::cout << o.out << "\n" << duvo::upgrade::SignaturePath(o.out).string() << "\n";
  return 0;
}

// The tool's own lock is taken first, then the desktop lock. If either is held, nothing is touched
// and the run is refused. Both locks are scoped objects, so they stay held through RunUpgrade
// until the function returns.
int Headless(const Options& o) {
  QLockFile self(RuntimeFolder() + "/" + ToolInstanceName() + ".lock");
  if (!self.tryLock(200)) {
    std::cerr << "升級程式已在執行中。\n";
    return duvo::upgrade::kExitRefused;
  }
  std::unique_ptr<QLockFile> desktop = ClaimDesktopLock();
  if (!desktop) {
    std::cerr << "請先將 DUVO 關閉後再執行更新！\n";
    return duvo::upgrade::kExitRefused;
  }
  duvo::upgrade::RunOptions run;
  run.home = duvo::ResolveInstallationDir(o.home);
  run.programs = ProgramsFolder(o);
  run.automatic = o.automatic;
  // In --auto mode no package is given, so the empty path is passed on. A given package is made
  // absolute against the working directory.
  run.package = o.package.empty() ? fs::path() : fs::absolute(o.package);
  run.network = duvo::upgrade::ToNetworkSettings(
      duvo::upgrade::LoadProxySettings(duvo::SettingsStore(duvo::UserSettingsPath())));
  // Warnings go to stderr as they arrive. The run's log goes to stdout only after the run ends.
  run.warn = [](const std::string& message) { std::cerr << message << "\n"; };
  const duvo::upgrade::RunResult result = duvo::upgrade::RunUpgrade(run);
  std::cout << result.log;
  if (!result.message.empty()) std::cerr << result.message << "\n";
  return result.exit_code;
}

int Window(duvo::ui::SafeApplication& app, const Options& o) {
  QApplication::setApplicationName(QStringLiteral("系統升級作業"));
  QApplication::setApplicationVersion(duvo::ProgramVersion());
  duvo::ui::InstallQtTranslation();
  QApplication::setFont(QFont(QStringLiteral("Noto Sans CJK TC"), 10));

  // One running copy: a second start brings the first to the front and ends.
  QLockFile self(RuntimeFolder() + "/" + ToolInstanceName() + ".lock");
  // A second copy pokes the first through its local server. The first copy only counts connections
  // and ignores the "raise" text. The second copy exits with 0 even when the connection fails.
  if (!self.tryLock(200)) {
    QLocalSocket socket;
    socket.connectToServer(ToolInstanceName());
    if (socket.waitForConnected(500)) {
      socket.write("raise\n");
      socket.waitForBytesWritten(500);
    }
    return 0;
  }
  // A stale server left by a crash is removed only after the lock is held, so a live copy's server
  // is never removed.
  QLocalServer::removeServer(ToolInstanceName());
  QLocalServer server;
  server.listen(ToolInstanceName());

  // Declared before the window so that it outlives the window. Once claimed, the desktop lock
  // stays held until Window returns.
  std::unique_ptr<QLockFile> desktop_lock;
  duvo::ui::UpgradeSetup setup;
  setup.home = duvo::ResolveInstallationDir(o.home);
  setup.programs = ProgramsFolder(o);
  // The lock is claimed lazily. Later calls return true without locking again.
  setup.claim_installation = [&desktop_lock] {
    if (!desktop_lock) desktop_lock = ClaimDesktopLock();
    return desktop_lock != nullptr;
  };
  duvo::ui::TmUpgrade window(setup);
  // Every pending connection is discarded and the window is restored. This happens once per
  // connection, even when several arrive together.
  QObject::connect(&server, &QLocalServer::newConnection, &window, [&server, &window] {
    while (QLocalSocket* peer = server.nextPendingConnection()) {
      peer->deleteLater();
      window.showNormal();
      window.raise();
      window.activateWindow();
    }
  });
  window.show();
  return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App cli{"DUVO 系統升級作業"};
  cli.set_version_flag("--version", duvo::ProgramVersion());
  Options o;
  cli.add_option("--home", o.home, "安裝資料夾（預設：$DUVO_HOME）");
  cli.add_option("--programs", o.programs, "程式資料夾（預設：本程式所在的資料夾）");
  auto* package = cli.add_option("--package", o.package, "套用這個升級套件（手動模式）");
  auto* automatic = cli.add_flag("--auto", o.automatic, "由 [DUVOURL] 下載升級套件（自動模式）");
  package->excludes(automatic);
  auto* keygen = cli.add_subcommand("keygen", "產生簽章金鑰：私鑰寫入檔案，公鑰印出一行");
  keygen->add_option("--secret", o.secret, "私鑰檔（新檔，權限 0600）")->required();
  auto* pack = cli.add_subcommand("pack", "將資料夾打包成升級套件並簽章");
  pack->add_option("--from", o.from, "套件資料夾（Version.txt、Update/…）")->required();
  pack->add_option("--key", o.key, "私鑰檔")->required();
  pack->add_option("--out", o.out, "套件檔（簽章另存為 檔名.sig）")->required();
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // cli.exit prints help, the version or the parse error. Help and version give 0, and every
    // other parse error is mapped to 2.
    return cli.exit(e) == 0 ? 0 : 2;
  }
  try {
    if (keygen->parsed()) return Keygen(o);
    if (pack->parsed()) return Pack(o);
    // keygen and pack run without any Qt application object. A headless run needs a
    // QCoreApplication for the standard paths and the executable folder.
    if (!o.package.empty() || o.automatic) {
      QCoreApplication core(argc, argv);
      return Headless(o);
    }
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 2;
  }
  // Any other invocation opens the window, including one with only --home or --programs.
  duvo::ui::SafeApplication app(argc, argv);
  try {
    return Window(app, o);
  } catch (const std::exception& e) {
    duvo::ui::ShowError(nullptr, QString::fromUtf8(e.what()));
    return 2;
  }
}
