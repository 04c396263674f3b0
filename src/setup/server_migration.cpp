#include "setup/server_migration.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <system_error>

#include "core/db/migrations.h"
#include "core/db/schema.h"
#include "core/db/sqlite_connection.h"
#include "core/fail_point.h"
#include "setup/installation.h"
#include "setup/server_settings.h"
#include "shared/config_file.h"
#include "shared/strings.h"

namespace duvo {
namespace {

struct SourceFile {
  std::filesystem::path path;
  db::DbKind kind;
};

// The files of the installation that go to the server: the shared database, the company
// template and every company ("Data01.db" … "Data99.db").
std::vector<SourceFile> SourceFiles(const std::filesystem::path& dir) {
  std::vector<SourceFile> files = {{dir / kPublicDbName, db::DbKind::kPublic},
                                   {dir / kDataTemplateName, db::DbKind::kData}};
  std::vector<std::filesystem::path> companies;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() == 9 && name.rfind("Data", 0) == 0 && name.substr(6) == ".db" &&
        std::isdigit(static_cast<unsigned char>(name[4])) &&
        std::isdigit(static_cast<unsigned char>(name[5]))) {
      companies.push_back(entry.path());
    }
  }
  std::sort(companies.begin(), companies.end());
  for (const auto& path : companies) files.push_back({path, db::DbKind::kData});
  return files;
}

// A value of the file as the server's column takes it: SQLite keeps whatever was written in a
// column, the server only values of its type. Text in a number column is read as its number
// (empty: no value; a Boolean: 0); text that is not wholly a number is refused with where it
// stands, as reading only its leading digits would move another value than the file holds.
db::Value ForColumn(const db::Value& value, const db::ColumnDef& column, const std::string& where) {
  if (!value.is_text()) return value;
  const std::string text = Trim(value.AsText());
  const auto refuse = [&] {
    return db::Error(where + " 的欄位 " + column.name + " 的值「" + value.AsText() +
                     "」不是數字，不能移入。");
  };
  const auto whole_integer = [&]() -> long long {
    long long number = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data() + (text[0] == '+' ? 1 : 0), end, number);
    if (error != std::errc() || stop != end) throw refuse();
    return number;
  };
  switch (column.type) {
    case db::ColumnType::kInteger:
    case db::ColumnType::kAutoNumber:
      if (text.empty()) return db::Value();
      return db::Value(whole_integer());
    case db::ColumnType::kBoolean:
      if (text.empty()) return db::Value(0LL);
      return db::Value(whole_integer());
    case db::ColumnType::kReal: {
      if (text.empty()) return db::Value();
      char* stop = nullptr;
      errno = 0;
      const double number = std::strtod(text.c_str(), &stop);
      if (stop != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(number)) {
        throw refuse();
      }
      return db::Value(number);
    }
    case db::ColumnType::kText:
      return value;
  }
  return value;
}

void CopyTable(db::Connection& file, db::Connection& server, const db::TableDef& table,
               MovedTable* moved, std::vector<std::string>* left_behind) {
  const std::string where = moved->database + " 的資料表 " + table.name;
  std::vector<const db::ColumnDef*> columns;
  for (const std::string& name : file.TableColumns(table.name)) {
    if (const db::ColumnDef* column = table.FindColumn(name)) {
      columns.push_back(column);
    } else {
      left_behind->push_back(where + " 的欄位 " + name);
    }
  }
  if (columns.empty()) return;  // a table the file never had: nothing to copy
  std::string names;
  std::string marks;
  for (const db::ColumnDef* column : columns) {
    if (!names.empty()) {
      names += ", ";
      marks += ", ";
    }
    names += column->name;
    marks += "?";
  }
  const std::string insert = "INSERT INTO " + table.name + " (" + names + ") VALUES (" + marks + ")";
  // In the order the rows were added, so the server's row keys keep that order.
  file.QueryEach("SELECT " + names + " FROM " + table.name + " ORDER BY rowid", {},
                 [&](const db::Row& row) {
                   db::Params params;
                   params.reserve(columns.size());
                   for (std::size_t i = 0; i < columns.size(); ++i) {
                     params.push_back(ForColumn(row[i], *columns[i], where));
                   }
                   server.Execute(insert, params);
                   return true;
                 });
  // A counter column goes on after the highest number the file ever gave (a deleted last row's
  // number is not given again, as on the file).
  for (const db::ColumnDef& column : table.columns) {
    if (column.type != db::ColumnType::kAutoNumber) continue;
    std::int64_t last = file.Scalar("SELECT MAX(" + column.name + ") FROM " + table.name).AsInt();
    if (file.TableExists("sqlite_sequence")) {
      last = std::max(last, file.Scalar("SELECT seq FROM sqlite_sequence WHERE name = ?",
                                        {table.name})
                                .AsInt());
    }
    if (last > 0) {
      server.Scalar("SELECT setval(pg_get_serial_sequence(?, ?), ?)",
                    {ToLowerAscii(table.name), ToLowerAscii(column.name), static_cast<long long>(last)});
    }
  }
  moved->file_rows = file.Scalar("SELECT COUNT(*) FROM " + table.name).AsInt();
  moved->server_rows = server.Scalar("SELECT COUNT(*) FROM " + table.name).AsInt();
}

}  // namespace

ServerMove MoveToServer(const std::filesystem::path& dir, const db::PgSettings& server,
                        const Clock& clock) {
  ServerMove result;
  const ConfigFile config(dir / kConfigFileName);
  if (!config.Exists()) {
    result.message = "資料夾 " + dir.string() + " 沒有安裝資料。";
    return result;
  }
  if (ReadServerSettings(config)) {
    result.message = "此安裝資料已在資料庫伺服器上。";
    return result;
  }
  const IniRead key = config.Read("DBUserPwd");
  if (!key.ok) {
    result.message = key.message;
    return result;
  }
  const std::vector<SourceFile> files = SourceFiles(dir);
  // Every file is held against writers from the first table copied until the configuration
  // names the server: what other PCs write meanwhile waits and then gives up with the busy
  // message, rather than go into a file that is no longer used.
  std::vector<std::unique_ptr<db::Connection>> sources;
  std::vector<std::unique_ptr<db::Transaction>> held;
  // The schemas on the server once they are there for good (a failure after it drops them).
  std::vector<std::string> made;
  const auto undo = [&] {
    for (const std::string& schema : made) {
      try {
        db::DropSchema(server, schema);
      } catch (const std::exception&) {
      }
    }
  };
  try {
    for (const SourceFile& source : files) {
      if (db::SchemaExists(server, db::SchemaForFile(source.path))) {
        result.message = "資料庫伺服器上的資料庫 " + server.database + " 已有安裝資料（" +
                         db::SchemaForFile(source.path) + "），不能移入。";
        return result;
      }
    }
    for (const SourceFile& source : files) {
      const std::string name = source.path.filename().string();
      // The installation may sit on a network file system: moving it off one is what this is for.
      db::SqliteOptions read_options{key.value};
      read_options.allow_network_fs = true;
      sources.push_back(db::OpenSqlite(source.path, read_options));
      held.push_back(std::make_unique<db::Transaction>(*sources.back(), db::TxMode::kImmediate));
      const int version = db::ReadSchemaVersion(*sources.back());
      if (version != db::LatestSchemaVersion(source.kind)) {
        throw db::Error(name + " 的版本 (" + std::to_string(version) +
                        ") 與本程式不同，請先以本程式開啟一次安裝資料再移入。");
      }
    }
    const db::MigrationContext context{clock.TodayAD()};
    // One transaction on the server over every schema, their tables and rows (the server's
    // schema changes are transactional): a move that stops half-way, even by a killed process,
    // leaves nothing behind that would stand in the way of the next attempt.
    std::unique_ptr<db::Connection> target = db::OpenPostgresServer(server);
    db::Transaction write(*target, db::TxMode::kImmediate);
    for (std::size_t f = 0; f < files.size(); ++f) {
      const SourceFile& source = files[f];
      db::Connection& file = *sources[f];
      const std::string name = source.path.filename().string();
      db::UseSchema(*target, db::SchemaForFile(source.path), true);
      db::Migrate(*target, source.kind, context);
      // Tables of the file this program does not define have no place on the server.
      for (const db::Row& row :
           file.Query("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
        const std::string table = row[0].AsText();
        const std::string upper = ToUpperAscii(table);
        if (upper.rfind("SQLITE_", 0) == 0 || upper == "DUVOSCHEMA") continue;
        const auto& defined = db::Tables(source.kind);
        if (std::none_of(defined.begin(), defined.end(),
                         [&](const db::TableDef& t) { return ToUpperAscii(t.name) == upper; })) {
          result.left_behind.push_back(name + " 的資料表 " + table);
        }
      }
      for (const db::TableDef& table : db::Tables(source.kind)) {
        MovedTable moved{name, table.name};
        CopyTable(file, *target, table, &moved, &result.left_behind);
        if (moved.file_rows != moved.server_rows) {
          throw db::Error(name + " 的資料表 " + table.name + " 筆數不符：檔案 " +
                          std::to_string(moved.file_rows) + " 筆，伺服器 " +
                          std::to_string(moved.server_rows) + " 筆。");
        }
        result.tables.push_back(moved);
      }
      FailPoint("server_move.file_copied");
    }
    write.Commit();
    for (const SourceFile& source : files) made.push_back(db::SchemaForFile(source.path));
  } catch (const std::exception& e) {
    undo();
    result.tables.clear();
    result.left_behind.clear();
    result.message = std::string("移入資料庫伺服器失敗：") + e.what();
    return result;
  }
  // The configuration of the files is kept beside it: copying it back returns to them.
  result.saved_config = dir / (std::string(kConfigFileName) + ".files");
  std::error_code ec;
  std::filesystem::copy_file(config.path(), result.saved_config,
                             std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) {
    undo();
    result.message = "無法保存原設定檔：" + ec.message();
    return result;
  }
  const IniWrite written = config.Write(ServerConfigValues(server, clock.Now()), true);
  if (!written.ok) {
    undo();
    result.message = written.message;
    return result;
  }
  result.ok = true;
  result.message = "已將安裝資料移入資料庫伺服器 " + server.database + "（共 " +
                   std::to_string(result.tables.size()) + " 個資料表，筆數相符）。原資料檔保留未動。";
  if (!result.left_behind.empty()) {
    result.message += "不在本程式資料定義中、未移入：";
    for (std::size_t i = 0; i < result.left_behind.size(); ++i) {
      result.message += (i ? "、" : "") + result.left_behind[i];
    }
    result.message += "。";
  }
  return result;
}

}  // namespace duvo
