// Database maintenance commands: backup (and its check), restore, the database password and
// compacting the work database.
#include "app/cli/maintenance.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <ostream>
#include <sstream>

#include "access/login.h"
#include "app/cli/cli.h"
#include "setup/backup.h"
#include "setup/db_maintenance.h"
#include "setup/paths.h"
#include "shared/strings.h"

namespace duvo::cli {

// A function-local static, created on the first call and shared by every command in the process.
// Its interactive, wait_for_enter and medium fields are read by the backup and restore runs.
MediaTerminal& CliMediaTerminal() {
  static MediaTerminal terminal;
  return terminal;
}

namespace {

namespace fs = std::filesystem;

// The question for the next disk of a removable drive, as the window asks it, put at the terminal
// (the reply stays alone on the output); asked again for the same segment, it says why. Without
// anyone at the terminal no disk can be changed: the run stops and `refusal` says which segment
// it needed.
std::function<bool(const fs::path&, const std::string&, int)> NextDiskQuestion(
    Context& ctx, bool restore, std::string* refusal) {
  // asked survives between calls of the returned function and remembers the last segment asked
  // for.
  auto asked = std::make_shared<std::string>();
  return [&ctx, restore, refusal, asked](const fs::path&, const std::string& segment,
                                         int number) {
    const MediaTerminal& terminal = CliMediaTerminal();
    // A value set on the terminal overrides the check of whether standard input is a terminal.
    const bool interactive =
        terminal.interactive ? *terminal.interactive : ::isatty(STDIN_FILENO) == 1;
    // The refusal is stored for the caller and false stops the run. RunBackup and RunRestore print
    // this text instead of the result's error.
    if (!interactive) {
      *refusal = (restore ? "備份檔延續到另一片磁片，需要 " : "備份磁碟已滿，需要另一片磁片存放 ") +
                 segment + "（磁片 #" + std::to_string(number) +
                 "）。請在終端機上執行本命令以便置換磁片。";
      return false;
    }
    std::string question = "請放置 " + segment + " 磁片 #" + std::to_string(number);
    // A second request for the same segment appends the reason: missing on restore, no room on
    // backup.
    if (*asked == segment) question += restore ? "不存在, 請置換磁片!" : "容量不足,請置換磁片!";
    *asked = segment;
    ctx.err << question << "\n（置換後按 Enter 繼續；Ctrl+D 中止）" << std::endl;
    if (terminal.wait_for_enter) return terminal.wait_for_enter();
    std::string line;
    // End of input (Ctrl+D) makes getline fail, so the run is cancelled.
    return static_cast<bool>(std::getline(std::cin, line));
  };
}

// backup and its verify subcommand share one object: to and only serve backup, verify_dir and date
// serve verify.
struct BackupOptions {
  std::string to;
  std::string only;
  std::string verify_dir;
  std::string date;
};

struct RestoreOptions {
  std::string from;
  std::string date;
  std::string only;
};

// "00,01" as a list; empty: everything offered.
std::vector<std::string> SplitIds(const std::string& text) {
  std::vector<std::string> ids;
  std::stringstream in(text);
  std::string id;
  while (std::getline(in, id, ',')) {
    if (!id.empty()) ids.push_back(id);
  }
  return ids;
}

// The databases the user may back up or restore: the shared one and every existing company he
// holds a right in (every company for a service login).
std::vector<std::string> OfferedIds(Context& ctx, const CliLogin& login) {
  // The shared database comes first; RunRestore relies on this when it drops the first entry.
  std::vector<std::string> ids = {kPublicBackupId};
  for (const CompanyChoice& company :
       CompaniesOf(*ctx.session.connectionPublic, login.user_id,
                   login.service != ServiceKind::kNone)) {
    // A company listed without a name is left out.
    if (!company.CONAME.empty()) ids.push_back(company.COID);
  }
  return ids;
}

// The chosen ids, each of them offered; false (with the message) otherwise.
bool Chosen(Context& ctx, const std::vector<std::string>& offered, const std::string& only,
            std::vector<std::string>* ids) {
  // Without --only, every offered id is chosen.
  if (only.empty()) {
    *ids = offered;
    return true;
  }
  for (const std::string& id : SplitIds(only)) {
    // One unknown id refuses the whole choice. Duplicates pass through as typed.
    if (std::find(offered.begin(), offered.end(), id) == offered.end()) {
      ctx.err << "無此公司或無權限：" << id << "\n";
      return false;
    }
    ids->push_back(id);
  }
  return true;
}

nlohmann::ordered_json ArchiveJson(const ArchiveInfo& archive) {
  nlohmann::ordered_json segments = nlohmann::ordered_json::array();
  for (const SegmentInfo& s : archive.segments) {
    segments.push_back({{"name", s.name}, {"size", s.size}, {"sha256", s.sha256}});
  }
  nlohmann::ordered_json out;
  out["database"] = archive.manifest.company_id;
  out["file"] = archive.manifest.file;
  out["size"] = archive.manifest.size;
  out["sha256"] = archive.manifest.sha256;
  out["schema_version"] = archive.manifest.schema_version;
  out["program_version"] = archive.manifest.program_version;
  out["encrypted"] = archive.manifest.encrypted;
  out["segments"] = segments;
  return out;
}

// Checking archives and restoring them must work while a company database is damaged (the
// reason for many a restore).
std::optional<CliLogin> LogInWithoutCompany(Context& ctx) {
  return LogIn(ctx.session, ResolveInstallationDir(ctx.global.home), ctx.global.user,
               ctx.global.company, false, ctx.clock, ctx.err, false);
}

// A date given as yyyymmdd (the archives' names carry it so).
bool ValidAdDate(Context& ctx, const std::string& date) {
  // Only the shape is checked: eight digits.
  if (date.size() == 8 && std::all_of(date.begin(), date.end(), ::isdigit)) return true;
  ctx.err << "日期不合法（需為西元 yyyymmdd）：" << date << "\n";
  return false;
}

int RunBackup(Context& ctx, const BackupOptions& options) {
  std::optional<CliLogin> login = ctx.LogIn();
  if (!login) return 1;
  Session& session = ctx.session;
  if (!Require(session, *login, "S2B", ctx.err)) return 1;
  std::vector<std::string> ids;
  if (!Chosen(ctx, OfferedIds(ctx, *login), options.only, &ids)) return 1;
  BackupRequest request;
  request.ids = ids;
  // The folder is made absolute, and that path is what is printed and stored in the backup
  // settings.
  request.folder = fs::absolute(options.to);
  request.date_ad = session.state.TodayAD;
  request.key = session.db_key;
  request.medium = CliMediaTerminal().medium;
  std::string refusal;
  BackupProgress progress;
  progress.next_medium = NextDiskQuestion(ctx, false, &refusal);
  const BackupResult result = BackupDatabases(session.state, request, progress);
  if (!result.ok) {
    // A refusal from the disk question is printed in place of the result's error.
    if (!refusal.empty()) {
      ctx.err << refusal << "\n";
    } else {
      ctx.err << (result.cancelled ? "使用者中斷！ " : "錯誤: ") << result.error << "\n";
    }
    return 1;
  }
  std::string error;
  // A failure to save the backup settings is printed, but the backup still counts as done and the
  // command returns 0.
  if (!WriteBackupSettings(session.state,
                           {request.folder.string(), BackupDateText(session.state.TodayROC)},
                           &error)) {
    ctx.err << error << "\n";
  }
  nlohmann::ordered_json out;
  out["folder"] = request.folder.string();
  out["date"] = request.date_ad;
  out["archives"] = nlohmann::ordered_json::array();
  for (const ArchiveInfo& archive : result.archives) out["archives"].push_back(ArchiveJson(archive));
  PrintJson(ctx.out, out, 2);
  return 0;
}

// The companies whose archives of a date lie in a folder ("Data" + two digits + date + ".001").
std::vector<std::string> CompaniesInFolder(const fs::path& folder, const std::string& date) {
  std::vector<std::string> ids;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The name must be 18 characters: "Data", two digits, eight date digits, ".001". For example
    // "Data0120261211.001" yields "01". Iterator errors end the loop and leave the list as found
    // so far.
    if (name.size() == 4 + 2 + 8 + 4 && name.rfind("Data", 0) == 0 &&
        name.substr(6) == date + ".001") {
      ids.push_back(name.substr(4, 2));
    }
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

int RunVerify(Context& ctx, const BackupOptions& options) {
  std::optional<CliLogin> login = LogInWithoutCompany(ctx);
  if (!login) return 1;
  if (!Require(ctx.session, *login, "S2B", ctx.err)) return 1;
  const fs::path folder = options.verify_dir;
  // Without --date, today's date is used.
  const std::string wanted = options.date.empty() ? ctx.session.state.TodayAD : options.date;
  if (!ValidAdDate(ctx, wanted)) return 1;
  RestoreSet set = FindRestoreSet(folder, wanted, {});
  if (!set.any || !set.has_public) {
    ctx.err << "這個路徑沒有回存檔!\n";
    return 1;
  }
  // When the set falls back to another date, verify refuses only if a date was asked for.
  // Otherwise it goes on with set.date_ad without a message, unlike restore.
  if (!set.fallback_message.empty()) {
    if (!options.date.empty()) {
      ctx.err << set.fallback_message << "\n";
      return 1;
    }
  }
  std::vector<std::string> ids = {kPublicBackupId};
  for (const std::string& id : CompaniesInFolder(folder, set.date_ad)) ids.push_back(id);
  nlohmann::ordered_json out;
  out["folder"] = folder.string();
  out["date"] = set.date_ad;
  out["archives"] = nlohmann::ordered_json::array();
  bool all_ok = true;
  // Every archive is checked even after one fails, and the exit code is 1 if any failed.
  for (const std::string& id : ids) {
    const VerifyResult check = VerifyArchive(folder, ArchiveBaseName(id, set.date_ad));
    if (!check.ok) {
      ctx.err << "錯誤: " << check.error << "\n";
      all_ok = false;
      continue;
    }
    out["archives"].push_back(ArchiveJson(check.archive));
  }
  out["ok"] = all_ok;
  PrintJson(ctx.out, out, 2);
  return all_ok ? 0 : 1;
}

int RunRestore(Context& ctx, const RestoreOptions& options) {
  std::optional<CliLogin> login = LogInWithoutCompany(ctx);
  if (!login) return 1;
  Session& session = ctx.session;
  if (!Require(session, *login, "S2C", ctx.err)) return 1;
  const fs::path folder = fs::absolute(options.from);
  const std::string wanted = options.date.empty() ? session.state.TodayAD : options.date;
  if (!ValidAdDate(ctx, wanted)) return 1;
  std::vector<std::string> offered = OfferedIds(ctx, *login);
  // The company ids without the shared database, which OfferedIds puts first.
  const std::vector<std::string> companies(offered.begin() + 1, offered.end());
  const RestoreSet set = FindRestoreSet(folder, wanted, companies);
  if (!set.any || !set.has_public) {
    ctx.err << "這個路徑沒有回存檔!\n";
    return 1;
  }
  if (!set.fallback_message.empty()) {
    // A date asked for is never silently replaced by another one.
    if (!options.date.empty()) {
      ctx.err << set.fallback_message << "\n";
      return 1;
    }
    // The date actually used is announced on the error stream.
    ctx.err << set.fallback_message << "（使用 " << set.date_ad << "）\n";
  }
  // Only the companies found in the folder can be chosen, not every company offered.
  std::vector<std::string> available = {kPublicBackupId};
  available.insert(available.end(), set.company_ids.begin(), set.company_ids.end());
  std::vector<std::string> ids;
  if (!Chosen(ctx, available, options.only, &ids)) return 1;
  RestoreRequest request;
  request.ids = ids;
  request.folder = folder;
  request.date_ad = set.date_ad;
  request.key = session.db_key;
  // A different password for the archives can be given in this variable.
  if (const char* other = std::getenv("DUVO_BACKUP_DB_PASSWORD")) request.archive_key = other;
  // This program's own connections would hold the files like another program's.
  session.connectionData.reset();
  session.connectionPublic.reset();
  session.connectionWork.reset();
  request.medium = CliMediaTerminal().medium;
  std::string refusal;
  BackupProgress progress;
  progress.next_medium = NextDiskQuestion(ctx, true, &refusal);
  const RestoreResult result = RestoreDatabases(session.state, request, progress);
  if (!result.ok) {
    if (!refusal.empty()) {
      ctx.err << refusal << "\n";
    } else {
      ctx.err << (result.cancelled ? "使用者中斷！ " : "錯誤: ") << result.error << "\n";
    }
    return 1;
  }
  nlohmann::ordered_json out;
  out["folder"] = folder.string();
  out["date"] = set.date_ad;
  out["restored"] = nlohmann::ordered_json::array();
  for (const ArchiveInfo& archive : result.archives) out["restored"].push_back(ArchiveJson(archive));
  PrintJson(ctx.out, out, 2);
  return 0;
}

int RunDbPassword(Context& ctx) {
  std::optional<CliLogin> login = ctx.LogIn();
  if (!login) return 1;
  Session& session = ctx.session;
  if (!Require(session, *login, "S2D", ctx.err)) return 1;
  // Unset is refused, while an empty value means clearing the password.
  const char* fresh = std::getenv("DUVO_NEW_DB_PASSWORD");
  if (fresh == nullptr) {
    ctx.err << "請以環境變數 DUVO_NEW_DB_PASSWORD 提供新密碼（空白表示清除密碼）。\n";
    return 1;
  }
  // The session's connections are closed before the files change.
  session.connectionData.reset();
  session.connectionPublic.reset();
  session.connectionWork.reset();
  const DbPasswordChange result =
      ChangeDatabasePassword(session.state.AppDir, fresh, session.db_key, ctx.clock);
  if (!result.ok) {
    ctx.err << result.message << "\n";
    return 1;
  }
  nlohmann::ordered_json out;
  out["message"] = result.message;
  // A password of spaces only counts as clearing, so encrypted is false.
  out["encrypted"] = !Trim(fresh).empty();
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  for (const fs::path& file : PasswordProtectedFiles(session.state.AppDir)) {
    files.push_back(file.filename().string());
  }
  out["files"] = files;
  PrintJson(ctx.out, out, 2);
  return 0;
}

int RunCompact(Context& ctx) {
  std::optional<CliLogin> login = ctx.LogIn();
  if (!login) return 1;
  Session& session = ctx.session;
  if (!Require(session, *login, "S2A", ctx.err)) return 1;
  std::vector<std::string> cleared;
  const CompactResult result = CompactWorkDatabase(
      session, ctx.clock, [&](const std::string& table) { cleared.push_back(table); });
  if (!result.ok) {
    ctx.err << result.message << "\n";
    return 1;
  }
  nlohmann::ordered_json out;
  out["message"] = result.message;
  out["cleared"] = cleared;
  PrintJson(ctx.out, out, 2);
  return 0;
}

}  // namespace

void RegisterMaintenanceCommands(CLI::App& app, Context& ctx) {
  auto backup_options = std::make_shared<BackupOptions>();
  CLI::App* backup = app.add_subcommand("backup", "備份資料庫（每個資料庫一個加密、檢查過的備份檔）");
  backup->add_option("--to", backup_options->to, "備份資料夾");
  backup->add_option("--only", backup_options->only, "只備份這些（00 為公用資料庫，例：00,01）");
  CLI::App* verify = backup->add_subcommand("verify", "檢查資料夾中的備份檔（分段、檢查碼、清單）");
  verify->add_option("dir", backup_options->verify_dir, "備份資料夾")->required();
  verify->add_option("--date", backup_options->date, "備份日期（西元 yyyymmdd；預設今天或最近一次）");
  verify->callback([&ctx, backup_options] {
    ctx.action = [&ctx, backup_options] { return RunVerify(ctx, *backup_options); };
  });
  backup->callback([&ctx, backup, backup_options] {
    // When verify was given, its own action is the one kept, and the backup action is not set.
    if (backup->got_subcommand("verify")) return;
    ctx.action = [&ctx, backup_options] {
      // --to is checked only when the action runs, because verify does not need it.
      if (backup_options->to.empty()) {
        ctx.err << "請以 --to 指定備份資料夾。\n";
        return 1;
      }
      return RunBackup(ctx, *backup_options);
    };
  });

  auto restore_options = std::make_shared<RestoreOptions>();
  CLI::App* restore = app.add_subcommand("restore", "由備份檔回存資料庫（全部成功或全部不變）");
  // Restore cannot run without the folder, so the parser requires it.
  restore->add_option("--from", restore_options->from, "備份資料夾")->required();
  restore->add_option("--date", restore_options->date, "備份日期（西元 yyyymmdd；預設今天或最近一次）");
  restore->add_option("--only", restore_options->only, "只回存這些（例：00,01）");
  restore->callback([&ctx, restore_options] {
    ctx.action = [&ctx, restore_options] { return RunRestore(ctx, *restore_options); };
  });

  CLI::App* password = app.add_subcommand(
      "db-password", "變更資料庫密碼（新密碼由環境變數 DUVO_NEW_DB_PASSWORD 提供，空白為清除）");
  password->callback([&ctx] { ctx.action = [&ctx] { return RunDbPassword(ctx); }; });

  CLI::App* compact = app.add_subcommand("compact", "清除並重整工作資料庫");
  compact->callback([&ctx] { ctx.action = [&ctx] { return RunCompact(ctx); }; });
}

}  // namespace duvo::cli
