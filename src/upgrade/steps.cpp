#include "upgrade/steps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "core/db/catalog.h"
#include "core/db/schema.h"
#include "shared/atomic_file.h"
#include "shared/big5_codec.h"
#include "shared/strings.h"

namespace duvo::upgrade {
namespace fs = std::filesystem;

void UpgradeLog::Reset(std::string_view first_header) {
  text_ = std::string(first_header) + "\n\n";
}
void UpgradeLog::Header(std::string_view line) { text_ += std::string(line) + "\n"; }
void UpgradeLog::Message(std::string_view line) { text_ += std::string(line) + "\n\n"; }

Script ParseScript(std::string_view text) {
  Script script;
  ScriptSection* section = nullptr;
  for (const std::string& raw : SplitLines(text)) {
    const std::string line = Trim(raw);
    if (line.empty() || line.find("//") != std::string::npos) continue;
    if (line == "[Data]") {
      section = &script.data;
    } else if (line == "[Public]") {
      section = &script.shared;
    } else if (line == "[Work]") {
      section = &script.work;
    } else if (section == nullptr) {
      continue;
    } else if (line.front() == '*') {
      section->zero_length.push_back(line.substr(1));
    } else {
      section->statements.push_back(line);
    }
  }
  return script;
}

bool ReadScript(const fs::path& path, Script* script, std::string* error) {
  std::string bytes;
  if (!ReadWholeFile(path, &bytes)) {
    *error = "無法讀取 " + path.string();
    return false;
  }
  std::optional<std::string> text = FromBig5(bytes);
  if (!text) {
    *error = "升級文字檔不是 Big5 文字：" + path.string();
    return false;
  }
  *script = ParseScript(*text);
  return true;
}

namespace {

// The server's names of its text types, as its catalogue gives them.
bool IsServerTextType(std::string_view type) {
  return type == "text" || type == "character varying" || type == "character";
}

}  // namespace

std::string CheckZeroLengthLine(db::Connection& connection, std::string_view line) {
  const std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return "格式不正確（應為 資料表=欄位,欄位）：" + std::string(line);
  const std::string table = Trim(line.substr(0, eq));
  std::string actual_table;
  for (const std::string& name : connection.TableNames()) {
    if (ToUpperAscii(name) == ToUpperAscii(table)) actual_table = name;
  }
  if (actual_table.empty()) return "資料表不存在：" + table;
  // The name was matched against the database's own table list, so it may stand in the text.
  const std::vector<db::ColumnInfo> columns = db::DescribeColumns(connection, actual_table);
  for (const std::string& part : Split(line.substr(eq + 1), ',')) {
    const std::string column = Trim(part);
    if (column.empty()) continue;
    auto it = std::find_if(columns.begin(), columns.end(), [&](const db::ColumnInfo& c) {
      return ToUpperAscii(c.name) == ToUpperAscii(column);
    });
    if (it == columns.end()) return "欄位不存在：" + table + "." + column;
    if (it->not_null && !it->has_default) {
      return "欄位不接受空字串：" + table + "." + column;
    }
    // The embedded engine keeps "" in a column of any type; the server only in a text column.
    if (connection.engine() == db::Engine::kPostgres && !IsServerTextType(it->type)) {
      return "欄位不是文字欄位，無法存放空字串：" + table + "." + column + "（" + it->type + "）";
    }
  }
  return {};
}

bool ControlsTransaction(std::string_view statement) {
  const std::string text = ToUpperAscii(Trim(statement));
  // The leading word, and the one after it for START TRANSACTION and PREPARE TRANSACTION.
  std::vector<std::string> words;
  std::size_t i = 0;
  while (words.size() < 2) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::size_t end = i;
    while (end < text.size() && ((text[end] >= 'A' && text[end] <= 'Z') || text[end] == '_')) ++end;
    if (end == i) break;
    words.push_back(text.substr(i, end - i));
    i = end;
  }
  if (words.empty()) return false;
  static const char* const kAlone[] = {"BEGIN", "COMMIT", "END",     "ROLLBACK",
                                       "ABORT", "SAVEPOINT", "RELEASE"};
  for (const char* word : kAlone) {
    if (words[0] == word) return true;
  }
  return words.size() == 2 && (words[0] == "START" || words[0] == "PREPARE") &&
         words[1] == "TRANSACTION";
}

namespace {

// The record table as the schema declares it, for a database the program has not opened since
// the table was added (the upgrade tool does not migrate).
void EnsureRecordTable(db::Connection& connection) {
  const db::TableDef* table = db::FindTable(db::DbKind::kData, db::kUpgradeRecordTable);
  for (const std::string& statement : db::CreateTableStatements(*table, connection.engine())) {
    connection.Execute(statement);
  }
}

}  // namespace

bool HasTaken(db::Connection& connection, const VersionMark& mark) {
  if (!connection.TableExists(db::kUpgradeRecordTable)) return false;
  return connection
             .QueryOne(std::string("SELECT UPMAJOR FROM ") + db::kUpgradeRecordTable +
                           " WHERE UPMAJOR = ? AND UPVERSION = ?",
                       {mark.major, mark.version})
             .get() != nullptr;
}

SectionOutcome ApplySection(db::Connection& connection, const ScriptSection& section,
                            const std::string& database_name, UpgradeLog& log,
                            const VersionMark* mark) {
  std::string failure;
  // A statement that ends or opens a transaction would split the section into parts that commit
  // on their own: such a section is refused before anything of it runs.
  for (const std::string& statement : section.statements) {
    if (ControlsTransaction(statement)) {
      log.Message("執行失敗：" + statement + "\n升級文字檔不可含有交易控制的敘述。");
      log.Message(database_name + " 本版的變更已全部還原！");
      return SectionOutcome::kRolledBack;
    }
  }
  try {
    connection.Begin(db::TxMode::kImmediate);
    // Asked under the write lock: another PC upgrading the same server database at the same
    // moment has either recorded the version already or waits until this one is done.
    if (mark != nullptr && HasTaken(connection, *mark)) {
      connection.Rollback();
      return SectionOutcome::kAlreadyTaken;
    }
    for (const std::string& statement : section.statements) {
      try {
        connection.Execute(statement);
      } catch (const db::Error& e) {
        failure = "執行失敗：" + statement + "\n" + e.what();
        break;
      }
    }
    if (failure.empty()) {
      for (const std::string& line : section.zero_length) {
        std::string why;
        try {
          why = CheckZeroLengthLine(connection, line);
        } catch (const db::Error& e) {
          why = e.what();
        }
        if (!why.empty()) {
          failure = "*" + line + "\n" + why;
          break;
        }
      }
    }
    if (failure.empty() && mark != nullptr) {
      // In the same transaction as the statements: the record stands exactly when they do.
      try {
        EnsureRecordTable(connection);
        connection.Execute(std::string("INSERT INTO ") + db::kUpgradeRecordTable +
                               " (UPMAJOR, UPVERSION, UPTAKEN) VALUES (?, ?, ?)",
                           {mark->major, mark->version, mark->taken});
      } catch (const db::Error& e) {
        failure = std::string("無法記錄升級版本：") + e.what();
      }
    }
    if (failure.empty()) {
      connection.Commit();
      return SectionOutcome::kApplied;
    }
  } catch (const db::Error& e) {
    failure = e.what();
  }
  try {
    if (connection.InTransaction()) connection.Rollback();
  } catch (const db::Error&) {
    // The connection is dropped right after; an unfinished transaction never commits.
  }
  log.Message(failure);
  log.Message(database_name + " 本版的變更已全部還原！");
  return SectionOutcome::kRolledBack;
}

std::string BackupStamp(const LocalDateTime& now) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%02d%02d%02d_%02d%02d%02d", now.year - 1911, now.month, now.day,
                now.hour, now.minute, now.second);
  return buf;
}

std::string UniqueBackupName(const fs::path& folder, const std::string& stem,
                             const std::string& stamp, const std::string& extension) {
  std::error_code ec;
  std::string name = stem + "_" + stamp + extension;
  for (int n = 2; fs::exists(folder / name, ec); ++n) {
    name = stem + "_" + stamp + "_" + std::to_string(n) + extension;
  }
  return name;
}

ReplaceResult ReplaceFile(const fs::path& source, const fs::path& target,
                          const fs::path& backup_folder, const std::string& backup_name) {
  ReplaceResult result;
  std::string bytes;
  if (!ReadWholeFile(source, &bytes)) {
    result.message = "無法讀取 " + source.string();
    return result;
  }
  struct stat st {};
  const int mode = ::stat(source.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0755) : 0644;
  AtomicFile file(target, mode);
  if (!file.Write(bytes) || !file.Sync()) {
    result.message = "無法寫入 " + target.string() + "：" + file.error();
    return result;
  }
  std::error_code ec;
  if (fs::exists(target, ec)) {
    fs::create_directories(backup_folder, ec);
    const fs::path backup = backup_folder / backup_name;
    // A second name for the old file keeps it whole while the new one takes its place; on
    // another file system it is copied.
    if (::link(target.c_str(), backup.c_str()) != 0) {
      fs::copy_file(target, backup, fs::copy_options::none, ec);
      if (ec) {
        result.message = "無法備份 " + target.string() + "：" + ec.message();
        return result;
      }
    }
    SyncFolder(backup_folder);
    result.backup_name = backup_name;
  }
  if (!file.Rename()) {
    result.message = "無法更換 " + target.string() + "：" + file.error();
    return result;
  }
  result.ok = true;
  return result;
}

namespace {

long long ModifiedSeconds(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<long long>(st.st_mtime);
}

// An installed copy keeps the time of the file it came from, as a copy does: the next package's
// "newer than what is installed" compares the files' own times, not the day of the last upgrade.
void KeepSourceTime(const fs::path& source, const fs::path& target) {
  struct stat st {};
  if (::stat(source.c_str(), &st) != 0) return;
  const timespec times[2] = {st.st_atim, st.st_mtim};
  ::utimensat(AT_FDCWD, target.c_str(), times, 0);
}

}  // namespace

bool ReplaceLooseFiles(const fs::path& update_folder, const fs::path& programs,
                       const fs::path& backup_folder, const LocalDateTime& now, UpgradeLog& log) {
  std::error_code ec;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(update_folder, ec)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  const std::string stamp = BackupStamp(now);
  for (const fs::path& source : files) {
    const std::string name = source.filename().string();
    const fs::path target = programs / name;
    const long long installed = ModifiedSeconds(target);
    if (installed >= 0 && installed >= ModifiedSeconds(source)) continue;
    log.Header("[" + name + "]");
    const std::string backup = UniqueBackupName(backup_folder, source.stem().string(), stamp,
                                                source.extension().string());
    ReplaceResult done = ReplaceFile(source, target, backup_folder, backup);
    if (!done.ok) {
      log.Message(done.message);
      return false;
    }
    KeepSourceTime(source, target);
    log.Message(done.backup_name.empty()
                    ? "升級成功！新增檔案" + name
                    : "升級成功！原檔案" + name + "備份為 " + done.backup_name);
  }
  // Pictures: copied when missing or older; not logged.
  const fs::path pictures = update_folder / "BMP";
  for (const auto& entry : fs::directory_iterator(pictures, ec)) {
    if (!entry.is_regular_file()) continue;
    const fs::path target = programs / "BMP" / entry.path().filename();
    const long long installed = ModifiedSeconds(target);
    if (installed >= 0 && installed >= ModifiedSeconds(entry.path())) continue;
    std::string bytes;
    std::string error;
    fs::create_directories(target.parent_path(), ec);
    if (!ReadWholeFile(entry.path(), &bytes) || !WriteFileAtomically(target, bytes, &error)) {
      log.Message("無法更換 " + target.string() + " " + error);
      return false;
    }
    KeepSourceTime(entry.path(), target);
  }
  return true;
}

bool ReplaceMainProgram(const fs::path& version_folder, const fs::path& programs,
                        const fs::path& backup_folder, const LocalDateTime& now, UpgradeLog& log) {
  log.Header(std::string("[") + kMainProgramName + "]");
  const fs::path source = version_folder / kMainProgramName;
  std::error_code ec;
  if (!fs::is_regular_file(source, ec)) {
    log.Message(std::string("新版 ") + kMainProgramName + " 不存在！");
    return false;
  }
  const std::string backup =
      UniqueBackupName(backup_folder, kMainProgramName, BackupStamp(now), "");
  ReplaceResult done = ReplaceFile(source, programs / kMainProgramName, backup_folder, backup);
  if (!done.ok) {
    log.Message(done.message);
    return false;
  }
  log.Message(done.backup_name.empty() ? "升級成功！"
                                       : "升級成功！原程式備份為 " + done.backup_name);
  return true;
}

}  // namespace duvo::upgrade
