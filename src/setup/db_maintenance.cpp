#include "setup/db_maintenance.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "core/db/migrations.h"
#include "core/db/sqlite_connection.h"
#include "core/fail_point.h"
#include "setup/installation.h"
#include "setup/server_settings.h"
#include "shared/atomic_file.h"
#include "shared/config_file.h"
#include "shared/password_codec.h"
#include "shared/strings.h"

namespace duvo {
namespace fs = std::filesystem;
namespace {

// How long to wait for another program's lock before taking it as on line.
constexpr int kHoldWaitMs = 300;

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

fs::path WorkDbPath(const AppState& state) {
  return (state.WorkDir.empty() ? state.AppDir : state.WorkDir) / kWorkDbName;
}

std::string TrimBlanks(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::unique_ptr<db::Connection> HoldExclusively(const fs::path& path, const std::string& key) {
  db::SqliteOptions options{key};
  options.busy_timeout_ms = kHoldWaitMs;
  std::unique_ptr<db::Connection> connection;
  try {
    connection = db::OpenSqlite(path, options);
    // In exclusive locking mode the lock a transaction takes is kept until the connection
    // closes; any other connection open on the file, even an idle one, keeps it from being taken.
    connection->Scalar("PRAGMA locking_mode = EXCLUSIVE");
    connection->Execute("BEGIN EXCLUSIVE");
    connection->Scalar("SELECT count(*) FROM sqlite_master");
    connection->Execute("COMMIT");
  } catch (const db::BusyError&) {
    return nullptr;
  }
  return connection;
}

void DropJournals(db::Connection& held) {
  held.Scalar("PRAGMA wal_checkpoint(TRUNCATE)");
  // Leaving the write-ahead log checkpoints it and deletes the log and its index while the lock
  // is still ours; the journal in memory leaves nothing on disk for the rest of the hold.
  if (held.Scalar("PRAGMA journal_mode = MEMORY").AsText() != "memory") {
    throw db::Error("無法結束資料庫日誌：" + held.Describe());
  }
}

std::vector<std::string> WorkTables(db::Connection& work) {
  std::vector<std::string> tables = work.TableNames();
  tables.erase(std::remove_if(tables.begin(), tables.end(),
                              [](const std::string& t) {
                                // What the database is, not scratch: kept through the clearing.
                                return Upper(t) == "DUVOSCHEMA" || Upper(t) == db::kUpgradeRecordTable;
                              }),
               tables.end());
  return tables;
}

CompactResult CompactWorkDatabase(Session& session, const Clock& clock,
                                  const std::function<void(const std::string& table)>& cleared) {
  CompactResult result;
  const fs::path path = WorkDbPath(session.state);
  std::vector<std::string> tables;
  if (session.connectionWork) tables = WorkTables(*session.connectionWork);
  session.connectionWork.reset();
  auto reopen = [&] {
    try {
      session.connectionWork = db::OpenDatabase(db::DbKind::kWork, path, session.db_key,
                                                db::MigrationContext{clock.TodayAD()});
    } catch (const db::Error&) {
      // Left closed: the next window that needs it reports it.
    }
  };
  {
    std::unique_ptr<db::Connection> work;
    try {
      work = HoldExclusively(path, session.db_key);
    } catch (const db::Error&) {
    }
    if (!work) {
      result.failed_table = tables.empty() ? std::string(kWorkDbName) : tables.front();
      result.message = "清除[" + result.failed_table + "]資料有誤!!";
      reopen();
      return result;
    }
    if (tables.empty()) tables = WorkTables(*work);
    for (const std::string& table : tables) {
      try {
        work->Execute("DELETE FROM " + table);
      } catch (const db::Error&) {
        result.failed_table = table;
        result.message = "清除[" + table + "]資料有誤!!";
        work.reset();
        reopen();
        return result;
      }
      if (cleared) cleared(table);
    }
    try {
      work->Execute("VACUUM");
      work->Scalar("PRAGMA wal_checkpoint(TRUNCATE)");
    } catch (const db::Error&) {
      result.message = "重整失敗!!";
      work.reset();
      reopen();
      return result;
    }
  }
  reopen();
  result.ok = true;
  result.message = "重整完畢!!";
  return result;
}

std::vector<fs::path> PasswordProtectedFiles(const fs::path& app_dir) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::directory_iterator it(app_dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const std::string name = Upper(it->path().filename().string());
    if (name.size() < 3 || name.substr(name.size() - 3) != ".DB" || name == "WORK.DB") continue;
    if (name.rfind("DATA", 0) == 0 || name.rfind("PUBLIC", 0) == 0) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

DbPasswordChange ChangeDatabasePassword(const fs::path& app_dir,
                                            const std::string& new_password,
                                            const std::string& old_key, const Clock& clock) {
  DbPasswordChange result;
  if (DatabasesOnServer(app_dir)) {
    result.message = kPasswordOnServerRefusal;
    return result;
  }
  const std::string fresh_key = TrimBlanks(new_password);
  std::string stored;
  if (!fresh_key.empty()) {
    std::optional<std::string> encoded = EncodePassword(fresh_key, clock.Now());
    if (!encoded) {
      result.message = "資料庫密碼含有無法儲存的字元。";
      return result;
    }
    stored = *encoded;
  }
  const ConfigFile config(app_dir / kConfigFileName);
  if (!config.Exists()) {
    result.message = "找不到設定檔 " + config.path().string();
    return result;
  }
  const std::vector<fs::path> files = PasswordProtectedFiles(app_dir);
  std::vector<fs::path> copies;
  std::error_code ec;
  auto drop_copies = [&] {
    for (const fs::path& copy : copies) fs::remove(copy, ec);
  };

  // 1. Every file held, and copied under the new key beside itself. The files stay held until
  // the configuration has the new password: a program getting in before the swap would write
  // into a file about to be put aside.
  std::vector<std::unique_ptr<db::Connection>> held;
  try {
    for (const fs::path& file : files) {
      std::unique_ptr<db::Connection> hold = HoldExclusively(file, old_key);
      if (!hold) {
        drop_copies();
        result.message = "資料庫使用中，請確定所有使用者都離線！（" + file.filename().string() + "）";
        return result;
      }
      hold->Scalar("PRAGMA wal_checkpoint(TRUNCATE)");
      held.push_back(std::move(hold));
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
      const fs::path copy = files[i].string() + ".rekey";
      copies.push_back(copy);
      db::ExportSqliteCopy(*held[i], copy, fresh_key);
      FailPoint("db-password-copied-one");
    }
    for (const auto& hold : held) DropJournals(*hold);
  } catch (const std::exception& e) {
    drop_copies();
    result.message = std::string("資料庫密碼變更失敗：") + e.what();
    return result;
  }

  // 2. The copies replace the files, the former files kept aside until the configuration holds
  // the new password; a failure puts every former file back.
  std::vector<fs::path> aside;
  auto put_back = [&] {
    for (std::size_t i = 0; i < aside.size(); ++i) fs::rename(aside[i], files[i], ec);
  };
  try {
    for (std::size_t i = 0; i < files.size(); ++i) {
      const fs::path former = files[i].string() + ".rekey-old";
      fs::rename(files[i], former);
      aside.push_back(former);
      FailPoint("db-password.moved_aside");
      fs::rename(copies[i], files[i]);
      FailPoint("db-password.swapped_one");
    }
  } catch (const std::exception& e) {
    put_back();
    drop_copies();
    result.message = std::string("資料庫密碼變更失敗：") + e.what();
    return result;
  }
  IniWrite written = config.Write("DBUserPwd", stored);
  if (!written.ok) {
    for (std::size_t i = 0; i < aside.size(); ++i) fs::rename(files[i], copies[i], ec);
    put_back();
    drop_copies();
    result.message = written.message;
    return result;
  }
  FailPoint("db-password.config_written");
  held.clear();
  for (const fs::path& former : aside) fs::remove(former, ec);
  SyncFolder(app_dir);
  result.ok = true;
  result.message = "密碼設定完成！";
  return result;
}

bool FinishInterruptedPasswordChange(const fs::path& app_dir, const std::string& key,
                                     std::string* notice, std::string* error) {
  std::vector<fs::path> formers;
  std::vector<fs::path> copies;
  std::error_code ec;
  for (fs::directory_iterator it(app_dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    auto ends_with = [&name](const std::string& tail) {
      return name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
    };
    if (ends_with(".db.rekey-old")) formers.push_back(it->path());
    if (ends_with(".db.rekey")) copies.push_back(it->path());
  }
  if (formers.empty() && copies.empty()) return true;
  try {
    for (const fs::path& former : formers) {
      const fs::path file = former.parent_path() / former.stem();  // "Data01.db"
      bool committed = false;
      if (fs::exists(file, ec)) {
        // The file in place opens with the configuration's password only once the configuration
        // was written, that is once the change went through.
        try {
          db::OpenSqlite(file, db::SqliteOptions{key})->Scalar("SELECT count(*) FROM sqlite_master");
          committed = true;
        } catch (const db::Error&) {
        }
      }
      if (committed) {
        fs::remove(former);
      } else {
        for (const char* suffix : {"-wal", "-shm"}) fs::remove(file.string() + suffix, ec);
        fs::rename(former, file);
      }
    }
    for (const fs::path& copy : copies) fs::remove(copy);
    SyncFolder(app_dir);
  } catch (const std::exception& e) {
    *error = std::string("上次中斷的資料庫密碼變更無法收尾：") + e.what() + "，請洽系統管理人員";
    return false;
  }
  if (!formers.empty()) *notice = "上次的資料庫密碼變更中斷，資料庫已回復一致。";
  return true;
}

}  // namespace duvo
