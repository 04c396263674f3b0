#include "upgrade/run.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <system_error>

#include "build_config.h"
#include "core/db/catalog.h"
#include "core/db/pg_connection.h"
#include "core/db/sqlite_connection.h"
#include "setup/installation.h"
#include "setup/server_settings.h"
#include "shared/atomic_file.h"
#include "shared/config_file.h"
#include "shared/strings.h"
#include "upgrade/package.h"
#include "upgrade/steps.h"

namespace duvo::upgrade {
namespace fs = std::filesystem;

std::optional<int> MajorOf(std::string_view version) {
  if (version.empty() || !std::isdigit(static_cast<unsigned char>(version.front()))) {
    return std::nullopt;
  }
  return version.front() - '0';
}

std::string NewVersionFromFile(std::string_view text, bool manual) {
  const std::vector<std::string> lines = SplitLines(text);
  if (lines.empty()) return {};
  const std::string first = Trim(lines[0]);
  if (manual && first == "0") return lines.size() > 1 ? Trim(lines[1]) : std::string();
  return first;
}

VersionPlan PlanVersions(int current_major, int new_major) {
  VersionPlan plan;
  if (new_major < current_major) return plan;
  plan.apply = true;
  plan.first = new_major == current_major ? current_major : current_major + 1;
  plan.last = new_major;
  return plan;
}

double VersionNumber(std::string_view version) {
  // Not strtod: the program runs under the user's locale, where "2.5" may read as 2.
  double value = 0;
  const auto [end, ec] = std::from_chars(version.data(), version.data() + version.size(), value);
  return ec == std::errc() ? value : 0;
}

std::string DefaultVersionUrl() { return build::kUpgradeVersionUrl; }
std::string DefaultPackageUrl() { return build::kUpgradePackageUrl; }

fs::path ToolFolder(const fs::path& programs) {
  const fs::path tool = programs / kToolFolder;
  std::error_code ec;
  fs::create_directories(tool / kBackupFolder, ec);
  return tool;
}

bool TakeAutoRunMarker(const fs::path& programs) {
  std::error_code ec;
  return fs::remove(programs / kToolFolder / kAutoRunMarker, ec);
}

namespace {

// The company databases of an installation of files, the empty template included, by name.
std::vector<fs::path> DataDatabaseFiles(const fs::path& home) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(home, ec)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && StartsWith(name, "Data") && name.size() > 3 &&
        name.substr(name.size() - 3) == ".db") {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string Stamp(const LocalDateTime& t) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return buf;
}

class Runner {
 public:
  Runner(const RunOptions& options, RunResult& result) : options_(options), result_(result) {}

  void Run();

 private:
  // A database of the installation by its file name: the file, or on a server installation the
  // server's schema of that name (the work database stays a file of this PC).
  std::unique_ptr<db::Connection> Open(const fs::path& file) const {
    if (server_ && file.filename() != kWorkDbName) {
      return db::OpenPostgres(db::PgOptions{*server_, db::SchemaForFile(file), false});
    }
    db::SqliteOptions open;
    open.key = key_;
    return db::OpenSqlite(file, open);
  }

  // The company databases, the empty template included: the Data*.db files, or on a server the
  // schemas that stand for them.
  std::vector<fs::path> DataDatabases() {
    if (!server_) return DataDatabaseFiles(options_.home);
    const std::string prefix = db::SchemaForFile("Data.db");
    std::vector<fs::path> files;
    std::unique_ptr<db::Connection> shared = Open(options_.home / kPublicDbName);
    for (const std::string& schema : db::ServerSchemasStartingWith(*shared, prefix)) {
      // The template and the companies (duvo_data, duvo_data01, …); not another schema whose
      // name merely starts the same way (a copy kept aside, another program's).
      const std::string number = schema.substr(prefix.size());
      if (!std::all_of(number.begin(), number.end(),
                       [](unsigned char c) { return std::isdigit(c) != 0; })) {
        continue;
      }
      files.push_back(options_.home / ("Data" + number + ".db"));
    }
    return files;
  }

  // One section on one database; false when it did not take the version. A database that took
  // this version of the package in an earlier run is left alone.
  bool Section(const fs::path& file, const ScriptSection& section, int version) {
    const std::string name = file.filename().string();
    const VersionMark mark{version, result_.new_version, Stamp(options_.now())};
    std::unique_ptr<db::Connection> connection;
    try {
      connection = Open(file);
    } catch (const db::Error& e) {
      log_.Message(e.what());
      Undone(name, version);
      return false;
    }
    switch (ApplySection(*connection, section, name, log_, &mark)) {
      case SectionOutcome::kApplied:
        return true;
      case SectionOutcome::kAlreadyTaken:
        log_.Message("已於先前的升級完成本版，略過。");
        result_.already_taken.push_back(name + " 第 " + std::to_string(version) + " 版");
        return true;
      case SectionOutcome::kRolledBack:
        break;
    }
    Undone(name, version);
    return false;
  }

  void Undone(const std::string& name, int version) {
    result_.rolled_back.push_back(name + " 第 " + std::to_string(version) + " 版");
  }

  void SharedDatabase(const Script& script, int version) {
    log_.Header("Version : " + std::to_string(version));
    log_.Header(std::string("[") + kPublicDbName + "]");
    if (script.shared.empty()) {
      log_.Header("[Public]");
      log_.Message("不需升級！");
      return;
    }
    if (Section(options_.home / kPublicDbName, script.shared, version)) log_.Message("升級成功！");
    else failed_ = true;
  }

  void DataDatabasesStep(const Script& script, int version) {
    if (script.data.empty()) {
      log_.Header("[Data]");
      log_.Message("不需升級！");
      return;
    }
    bool all = true;
    std::vector<fs::path> files;
    try {
      files = DataDatabases();
    } catch (const db::Error& e) {
      log_.Header("[Data]");
      log_.Message(e.what());
      Undone("Data*.db", version);
      failed_ = true;
      return;
    }
    for (const fs::path& file : files) {
      log_.Header("[" + file.filename().string() + "]");
      all = Section(file, script.data, version) && all;
    }
    if (all) log_.Message("升級成功！");
    else failed_ = true;
  }

  void WorkDatabase(const Script& script, int version) {
    log_.Header(std::string("[") + kWorkDbName + "]");
    if (script.work.empty()) {
      log_.Header("[Work]");
      log_.Message("不需升級！");
      return;
    }
    if (Section(options_.home / kWorkDbName, script.work, version)) log_.Message("升級成功！");
    else failed_ = true;
  }

  // Downloads the package and its signature under temporary names beside the last package, which
  // stays until the new one has been accepted (KeepDownload).
  bool Download(const fs::path& tool, const std::string& url, fs::path* package) {
    *package = tool / (std::string(kDownloadedPackage) + kPartialSuffix);
    log_.Header(std::string("[") + kDownloadedPackage + "]");
    DropPartial(*package);
    DownloadResult got = DownloadFileWithSize(url, *package, options_.network, "",
                                              options_.progress);
    if (got.ok) {
      got = DownloadFileWithSize(url + ".sig", SignaturePath(*package), options_.network, "", {});
    }
    if (!got.ok) {
      DropPartial(*package);
      log_.Message(got.message);
      result_.message = got.message;
      return false;
    }
    return true;
  }

  static void DropPartial(const fs::path& partial) {
    std::error_code ec;
    fs::remove(partial, ec);
    fs::remove(SignaturePath(partial), ec);
  }

  // A downloaded package whose signature verified takes the place of the last one.
  void KeepDownload(const fs::path& tool, const fs::path& partial) {
    const fs::path kept = tool / kDownloadedPackage;
    std::error_code ec;
    fs::rename(partial, kept, ec);
    if (!ec) fs::rename(SignaturePath(partial), SignaturePath(kept), ec);
    if (ec) log_.Message("無法保留下載的升級套件：" + ec.message());
  }

  void Stop(int code, std::string message) {
    result_.exit_code = code;
    result_.message = std::move(message);
  }

  const RunOptions& options_;
  RunResult& result_;
  UpgradeLog log_;
  std::string key_;
  std::optional<db::PgSettings> server_;
  std::unique_ptr<db::Connection> running_lock_;  // holds the server's running lock
  bool failed_ = false;
};

void Runner::Run() {
  const ConfigFile config(options_.home / kConfigFileName);
  if (!config.Exists()) {
    return Stop(kExitRefused, "系統設定檔 [RIVIZADAZ.INI] 不存在! 無法讀取!");
  }
  key_ = config.Read("DBUserPwd").value;
  const std::string current = Trim(config.Read("Version").value);
  std::string version_url = Trim(config.Read("VerURL").value);
  std::string package_url = Trim(config.Read("DUVOURL").value);
  if (version_url.empty()) version_url = DefaultVersionUrl();
  if (!Trim(options_.package_url).empty()) package_url = Trim(options_.package_url);
  if (package_url.empty()) package_url = DefaultPackageUrl();
  const std::string key_setting = config.Read(kTrustedKeysKey).value;
  std::vector<std::string> bad_keys;
  const std::vector<std::string> keys = TrustedKeys(key_setting, &bad_keys);

  // On a server installation the shared and company databases are the server's schemas (the
  // folder's files are stale copies of the move, or none); the work database stays local.
  server_ = db::ServerFor(options_.home);
  if (!server_) server_ = ReadServerSettings(config);
  // The lock file of this PC says nothing of the other PCs of a server installation: every
  // running desktop program holds the server's running lock shared, so taking it exclusively
  // (kept until the run ends) says none runs anywhere, and none starts before the run is done.
  if (server_) {
    try {
      running_lock_ = db::OpenPostgresServer(*server_);
      if (!db::TryClaimRunningLock(*running_lock_)) {
        return Stop(kExitRefused, kCloseFirstMessage);
      }
    } catch (const db::Error& e) {
      return Stop(kExitRefused, e.what());
    }
  }

  const fs::path tool = ToolFolder(options_.programs);
  if (options_.auto_run) log_.Reset("[duvo-upgrade]");

  // The steps object's release: whatever was logged goes to Error.txt, however the run ends.
  struct WriteLog {
    const fs::path path;
    const UpgradeLog& log;
    RunResult& result;
    ~WriteLog() {
      result.log = log.text();
      if (!log.empty()) WriteFileAtomically(path, log.text());
    }
  } write_log{tool / kLogFile, log_, result_};

  for (const std::string& bad : bad_keys) {
    log_.Message(std::string("[") + kTrustedKeysKey + "] 中的 " + bad + " 不是公鑰，已略過。");
  }
  if (keys.empty()) {
    const std::string message = std::string("系統設定檔的 [") + kTrustedKeysKey + "] = " +
                                Trim(key_setting) + " 沒有可用的公鑰，無法驗證升級套件！";
    log_.Message(message);
    return Stop(kExitRefused, message);
  }

  fs::path package = options_.package;
  if (options_.automatic) {
    if (package_url.empty()) return Stop(kExitStepFailed, "沒有升級套件的下載位址 [DUVOURL]！");
    if (!Download(tool, package_url, &package)) return Stop(kExitStepFailed, result_.message);
  }
  UnpackResult unpacked = UnpackPackage(package, keys, tool);
  if (!unpacked.ok) {
    if (options_.automatic) DropPartial(package);
    log_.Header("[" + (options_.automatic ? std::string(kDownloadedPackage)
                                          : package.filename().string()) + "]");
    log_.Message(unpacked.message);
    return Stop(unpacked.refused ? kExitRefused : kExitStepFailed, unpacked.message);
  }
  if (options_.automatic) KeepDownload(tool, package);

  std::string version_text;
  if (!ReadWholeFile(tool / "Version.txt", &version_text)) {
    return Stop(kExitStepFailed, "Version.txt 不存在！");
  }
  result_.new_version = NewVersionFromFile(version_text, !options_.automatic);
  const std::optional<int> new_major = MajorOf(result_.new_version);
  if (!new_major) {
    return Stop(kExitStepFailed, "升級套件的版本 [" + result_.new_version + "] 不是數字開頭！");
  }
  const std::optional<int> current_major = MajorOf(current);
  if (!current_major) {
    return Stop(kExitStepFailed, "系統設定檔的版本 [" + current + "] 不是數字開頭！");
  }
  const VersionPlan plan = PlanVersions(*current_major, *new_major);
  if (!plan.apply) {
    result_.nothing_to_do = true;
    result_.message = "已安裝的版本 " + current + " 比升級套件的版本 " + result_.new_version +
                      " 新，不需升級。";
    return;
  }

  const fs::path update = tool / kUpdateFolder;
  for (int n = plan.first; n <= plan.last; ++n) {
    const fs::path script_path = update / std::to_string(n) / "Upgrade.TXT";
    std::error_code ec;
    if (!fs::exists(script_path, ec)) {
      const std::string message = "升級文字檔不存在(" + script_path.string() + ")！";
      log_.Message(message);
      if (options_.warn) options_.warn(message);
      failed_ = true;
      continue;
    }
    Script script;
    std::string error;
    if (!ReadScript(script_path, &script, &error)) {
      // Unlike a missing script, this version had changes the databases did not take.
      log_.Message(error);
      if (options_.warn) options_.warn(error);
      result_.unread_versions.push_back(n);
      failed_ = true;
      continue;
    }
    SharedDatabase(script, n);
    DataDatabasesStep(script, n);
    WorkDatabase(script, n);
  }

  // The new programs expect every database at the new version: while one database still lacks a
  // version, the old programs stay (a repeated run replaces them once every database took it).
  const bool all_taken = result_.rolled_back.empty() && result_.unread_versions.empty();
  const LocalDateTime now = options_.now();
  if (!all_taken) {
    log_.Header(std::string("[") + kMainProgramName + "]");
    log_.Message("尚有資料庫未升級至第 " + std::to_string(*new_major) +
                 " 版，程式檔案未更換；待每個資料庫都升級後再更換。");
  } else {
    if (!ReplaceLooseFiles(update, options_.programs, tool / kBackupFolder, now, log_)) {
      failed_ = true;
    }
    if (!ReplaceMainProgram(update / std::to_string(*new_major), options_.programs,
                            tool / kBackupFolder, now, log_)) {
      failed_ = true;
    }
  }

  // The installation claims the new version only when every database took every version.
  if (all_taken) {
    std::vector<std::pair<std::string, std::string>> values = {{"Version", result_.new_version}};
    if (VersionNumber(result_.new_version) > 2.1) {
      values.emplace_back("VerURL", version_url);
      values.emplace_back("DUVOURL", package_url);
    }
    const IniWrite written = config.Write(values, true);
    if (written.ok) {
      result_.version_written = true;
    } else {
      log_.Message(written.message);
      failed_ = true;
    }
  } else {
    std::string list;
    for (const std::string& item : result_.rolled_back) list += (list.empty() ? "" : "、") + item;
    if (!list.empty()) log_.Message("已還原：" + list + "；系統版本維持 " + current + "。");
    std::string unread;
    for (int n : result_.unread_versions) {
      unread += (unread.empty() ? "第 " : "、第 ") + std::to_string(n) + " 版";
    }
    if (!unread.empty()) {
      log_.Message("未套用：" + unread + "的升級文字檔無法讀取；系統版本維持 " + current + "。");
    }
  }
  if (failed_) result_.exit_code = kExitStepFailed;
}

}  // namespace

RunResult RunUpgrade(const RunOptions& options) {
  RunResult result;
  Runner runner(options, result);
  runner.Run();
  return result;
}

}  // namespace duvo::upgrade
