/*
 * Brings a session up from an installation folder. StartUp reads the configuration, settles a
 * restore or password change left half done, then opens the public, data and work connections in
 * that order. Last, it runs FinishInterruptedFiles over every company database. Each failure
 * before that last step returns -4 with a message. The connections are Session members reset
 * before each open, so a failed open leaves that member empty. The work database sits in WorkDir
 * when one is set, else in AppDir; WorkDatabaseNeedsRefresh and RefreshWorkDatabase compare and
 * copy the two by file time.
 */
#include "setup/startup.h"

#include <functional>
#include <set>
#include <system_error>

#include "core/db/migrations.h"
#include "core/pending_files.h"
#include "core/statements.h"
#include "setup/backup.h"
#include "setup/db_maintenance.h"
#include "setup/installation.h"
#include "setup/server_settings.h"
#include "shared/atomic_file.h"
#include "shared/config_file.h"
#include "shared/private_file.h"
#include "shared/strings.h"

namespace duvo {
namespace {

// An empty WorkDir selects the installation's own copy in AppDir.
std::filesystem::path WorkDbPath(const AppState& state) {
  return (state.WorkDir.empty() ? state.AppDir : state.WorkDir) / kWorkDbName;
}

// Today's AD date from the clock goes into the migration context; callers catch the db::Error an
// open can throw.
std::unique_ptr<db::Connection> OpenWork(const Session& session, const Clock& clock) {
  return db::OpenDatabase(db::DbKind::kWork, WorkDbPath(session.state), session.db_key,
                          db::MigrationContext{clock.TodayAD()});
}

// Returns -1 when the time cannot be read, else the raw tick count of the filesystem clock, which
// the caller compares directly.
long long FileTime(const std::filesystem::path& path) {
  std::error_code ec;
  auto time = std::filesystem::last_write_time(path, ec);
  if (ec) return -1;
  return static_cast<long long>(time.time_since_epoch().count());
}

}  // namespace

// Notices from the restore or password-change cleanup are pushed before any database opens, so
// `notices` can already hold entries even when -4 comes back.
int StartUp(Session& session, const std::filesystem::path& app_dir, const Clock& clock,
            std::string* message, std::vector<std::string>* notices) {
  AppState& state = session.state;
  state.SetAppDir(app_dir);
  state.RefreshToday(clock);
  const ConfigFile config(app_dir / kConfigFileName);
  // The scan is checked before any field is taken, so a missing or unreadable configuration leaves
  // the user, password and update URL in state untouched.
  StartupScan scan = ScanConfigFile(config);
  if (!scan.ok) {
    *message = scan.message;
    return -4;
  }
  state.DbUserID = scan.settings.DbUserID;
  state.DbUserPwd = scan.settings.DbUserPwd;
  state.UpdateUrl = scan.settings.UpdateUrl;
  // The key used for every database open comes from this read of DBUserPwd, not from the scan's
  // setting; a failed read stops before any database is touched.
  IniRead password = config.Read("DBUserPwd");
  if (!password.ok) {
    *message = password.message;
    return -4;
  }
  session.db_key = password.value;
  // The shared and company databases of a server installation are schemas on the server.
  ApplyServerSettings(app_dir, config);
  // Files this process creates from here on are private to the owner, or shared with the
  // installation's group of clerks; an unknown group shares with nobody.
  if (!SetPrivateFileGroup(config.Read(kFileGroupKey).value)) SetPrivateFileGroup("");
  // Shared by the public and data opens; the work opens build their own context from the same
  // clock.
  const db::MigrationContext context{clock.TodayAD()};
  // A restore cut off in the middle of its swap is ended before any database is opened: a file
  // it had put aside would otherwise be made anew, empty.
  std::string restore_notice;
  // On failure this call fills `message` itself, so the -4 carries its text.
  if (!FinishInterruptedRestore(app_dir, &restore_notice, message)) return -4;
  // `notices` may be null; the notice is then dropped.
  if (!restore_notice.empty() && notices) notices->push_back(restore_notice);
  // So is a change of the database password cut off while it swapped the files.
  std::string password_notice;
  if (!FinishInterruptedPasswordChange(app_dir, session.db_key, &password_notice, message)) {
    return -4;
  }
  if (!password_notice.empty() && notices) notices->push_back(password_notice);

  // Releasing the earlier connection before opening the new one matters when StartUp runs twice in
  // one session, as the tests do.
  session.connectionPublic.reset();
  try {
    session.connectionPublic =
        db::OpenDatabase(db::DbKind::kPublic, state.PublicDbPath, session.db_key, context);
  } catch (const db::Error& e) {
    *message = "公用資料庫無法連結!![[" + state.PublicDbPath.string() + "]]-\n" + e.what();
    return -4;
  }
  session.connectionData.reset();
  try {
    session.connectionData =
        db::OpenDatabase(db::DbKind::kData, state.DataDbPath, session.db_key, context);
  } catch (const db::Error& e) {
    *message = "私有資料庫無法連結!![[" + state.DataDbPath.string() + "]]-\n" + e.what();
    return -4;
  }
  // A work folder set for this machine is used when it holds a work database; otherwise the
  // installation's own.
  state.WorkDir = ReadWorkDir();
  std::error_code ec;
  // The error_code form of exists makes an unreadable folder count as missing instead of throwing.
  if (state.WorkDir.empty() || !std::filesystem::exists(state.WorkDir / kWorkDbName, ec)) {
    state.WorkDir.clear();
  }
  session.connectionWork.reset();
  try {
    session.connectionWork = OpenWork(session, clock);
  } catch (const db::Error& e) {
    *message = "工作資料庫無法連結!![[" + state.WorkDir.string() + "]]-\n" + e.what();
    return -4;
  }
  // Runs only once all three connections are open, because it lists the companies from the public
  // database.
  std::vector<std::string> found = FinishInterruptedFiles(session, clock);
  if (notices) notices->insert(notices->end(), found.begin(), found.end());
  return 0;
}

std::vector<std::string> FinishInterruptedFiles(Session& session, const Clock& clock,
                                                std::chrono::seconds stale_age) {
  const AppState& state = session.state;
  // still_needed and folders gather across all databases, so a temporary file one company still
  // needs is spared by the sweep run for another.
  PendingFileRecovery recovery;
  // The session's own data database passes an empty company, so its notices carry no prefix.
  auto finish = [&](db::Connection& data, const std::string& company) {
    PendingFileRecovery one;
    FinishPendingFiles(data, &one);
    for (const std::string& notice : one.notices) {
      recovery.notices.push_back(company.empty() ? notice : "公司 " + company + "：" + notice);
    }
    recovery.still_needed.insert(one.still_needed.begin(), one.still_needed.end());
    recovery.folders.insert(one.folders.begin(), one.folders.end());
  };
  // A database that cannot be read now is left for the login to report; its files wait.
  auto guarded = [&](const std::function<void()>& step) {
    try {
      step();
    } catch (const db::Error&) {
    }
  };
  if (session.connectionData) {
    guarded([&] { finish(*session.connectionData, ""); });
  }
  std::vector<std::string> companies;
  // If the company list cannot be read, it stays empty and only the session's data database is
  // finished.
  guarded([&] {
    session.connectionPublic->QueryEach("SELECT COID FROM Company ORDER BY COID", {},
                                        [&companies](const db::Row& r) {
                                          companies.push_back(Trim(r.Text("COID")));
                                          return true;
                                        });
  });
  for (const std::string& company : companies) {
    if (company.empty()) continue;
    // For COID "01" this is AppDir/Data01.db.
    const std::filesystem::path path = state.AppDir / ("Data" + company + ".db");
    // The database already finished through connectionData is not opened a second time.
    if (path == state.DataDbPath) continue;
    guarded([&] {
      // A company without a database file is passed over without a notice.
      if (!db::DatabaseExists(path)) return;
      // Each company gets its own connection, closed when the lambda returns.
      std::unique_ptr<db::Connection> data = db::OpenDatabase(
          db::DbKind::kData, path, session.db_key, db::MigrationContext{clock.TodayAD()});
      finish(*data, company);
    });
  }
  // AppDir is swept even when no database named a folder.
  recovery.folders.insert(state.AppDir);
  for (const std::filesystem::path& folder : recovery.folders) {
    // An empty folder entry is swept as the current directory.
    RemoveStaleTemporaryFiles(folder.empty() ? std::filesystem::path(".") : folder,
                              recovery.still_needed, stale_age);
  }
  // Order: the session's data database first, then the companies by COID.
  return recovery.notices;
}

void LoadStartLists(Session& session, const SettingsStore& user_settings) {
  AppState& state = session.state;
  state.BankList = LoadBankList(*session.connectionPublic);
  state.PostalList = LoadPostalList(*session.connectionPublic);
  std::string print_copy = Trim(user_settings.Read(kSettingPrintCopyPath));
  if (print_copy.empty()) {
    // With no print-copy folder saved, HOME is used, or "/" when HOME is unset or empty.
    const char* home = std::getenv("HOME");
    print_copy = home && *home ? home : "/";
  }
  state.PrintCopyPath = print_copy;
  std::error_code ec;
  // Any error checking for the marker counts as absent, which leaves the rule on.
  state.AutoTranCrossNo = !std::filesystem::exists(state.AppDir / kAutoTranOffMarker, ec);
}

bool OpenCompanyDatabase(Session& session, const Clock& clock, std::string* message) {
  AppState& state = session.state;
  message->clear();
  // With no company chosen, DataDbPath and connectionData stay as they were.
  if (state.CompanyID.empty()) return false;
  state.DataDbPath = state.CompanyDbPath();
  session.connectionData.reset();
  try {
    session.connectionData = db::OpenDatabase(db::DbKind::kData, state.DataDbPath, session.db_key,
                                              db::MigrationContext{clock.TodayAD()});
  } catch (const db::Error& e) {
    *message = "私有資料庫無法連結!![[" + state.DataDbPath.string() + "]]";
    return false;
  }
  return true;
}

bool WorkDatabaseNeedsRefresh(const Session& session) {
  const AppState& state = session.state;
  // Without a separate work folder there is nothing to refresh.
  if (state.WorkDir.empty()) return false;
  long long installed = FileTime(state.AppDir / kWorkDbName);
  long long in_use = FileTime(state.WorkDir / kWorkDbName);
  // Equal times mean no refresh; only a strictly older copy in use qualifies.
  return in_use < installed;
}

bool RefreshWorkDatabase(Session& session, const Clock& clock, std::string* message) {
  AppState& state = session.state;
  // The connection is closed first so the file under it can be replaced.
  session.connectionWork.reset();
  std::string bytes;
  bool copied = false;
  std::string error;
  if (ReadWholeFile(state.AppDir / kWorkDbName, &bytes)) {
    std::error_code ec;
    // SQLite's -wal and -shm side files of the old copy are removed so they are not applied to the
    // new one; removal errors are ignored.
    std::filesystem::remove(state.WorkDir / (std::string(kWorkDbName) + "-wal"), ec);
    std::filesystem::remove(state.WorkDir / (std::string(kWorkDbName) + "-shm"), ec);
    copied = WriteFileAtomically(state.WorkDir / kWorkDbName, bytes, &error);
    if (copied) MakeFilePrivate(state.WorkDir / kWorkDbName);
  }
  *message = copied ? "更新完畢" : "更新失敗，請洽系統管理人員";
  // The work database is reopened whether or not the copy succeeded. A failed reopen replaces the
  // message and returns false.
  try {
    session.connectionWork = OpenWork(session, clock);
  } catch (const db::Error&) {
    *message = "工作資料庫無法連結!![[" + state.WorkDir.string() + "]]";
    return false;
  }
  return copied;
}

}  // namespace duvo
