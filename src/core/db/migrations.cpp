#include "core/db/migrations.h"

#include <functional>
#include <set>
#include <vector>

#include "core/db/pg_connection.h"
#include "core/db/sqlite_connection.h"
#include "shared/strings.h"

namespace duvo::db {
namespace {

constexpr char kVersionTable[] = "DUVOSCHEMA";

struct Migration {
  int version;
  std::function<void(Connection&, DbKind, const MigrationContext&)> apply;
};

// Version 1: every declared table, column and index that the file does not have yet. Files of
// older releases carry the tables with fewer columns; the missing ones are added empty.
void CreateMissingTables(Connection& connection, DbKind kind, const MigrationContext&) {
  for (const TableDef& table : Tables(kind)) {
    std::vector<std::string> statements = CreateTableStatements(table, connection.engine());
    connection.Execute(statements.front());
    std::set<std::string> present;
    for (const std::string& column : connection.TableColumns(table.name)) {
      present.insert(ToUpperAscii(column));
    }
    for (const ColumnDef& column : table.columns) {
      if (present.count(ToUpperAscii(column.name)) || column.type == ColumnType::kAutoNumber) {
        continue;
      }
      connection.Execute("ALTER TABLE " + table.name + " ADD COLUMN " +
                         ColumnSql(column, connection.engine()));
    }
    for (std::size_t i = 1; i < statements.size(); ++i) connection.Execute(statements[i]);
  }
}

// Version 2 of company files: files of older releases have no CTUPDATEDATE; it is added and every
// customer gets today as its change date.
void AddCustomerUpdateDate(Connection& connection, DbKind, const MigrationContext& context) {
  bool present = false;
  for (const std::string& column : connection.TableColumns("CTBASE")) {
    if (ToUpperAscii(column) == "CTUPDATEDATE") present = true;
  }
  if (!present) {
    connection.Execute("ALTER TABLE CTBASE ADD COLUMN " +
                       ColumnSql(*FindTable(DbKind::kData, "CTBASE")->FindColumn("CTUPDATEDATE"),
                                 connection.engine()));
  }
  connection.Execute("UPDATE CTBASE SET CTUPDATEDATE = ? WHERE CTUPDATEDATE IS NULL",
                     {context.today_ad});
}

// Version 3 of company files: the waiting records of a debit date are read in record-number
// order, so the index of date and status carries the record number too (no sort of a whole
// day's records, in time or in memory).
void IndexPayDateWithRecordNumber(Connection& connection, DbKind kind,
                                  const MigrationContext& context) {
  connection.Execute("DROP INDEX IF EXISTS ACMPAY_PayDate_Stat");
  CreateMissingTables(connection, kind, context);
}

const std::vector<Migration>& Migrations(DbKind kind) {
  // Version 2 of every kind: the record of the upgrade scripts taken.
  static const std::vector<Migration> kPublic = {{1, CreateMissingTables}, {2, CreateMissingTables}};
  static const std::vector<Migration> kData = {
      {1, CreateMissingTables},
      {2, AddCustomerUpdateDate},
      {3, IndexPayDateWithRecordNumber},
      // The record of a bank file that waits for its rename.
      {4, CreateMissingTables},
      // The log of the e-mail notices.
      {5, CreateMissingTables},
      // The register of the bank files written and read.
      {6, CreateMissingTables},
      // The result-code rules, and the link of a retry to the debit it retries.
      {7, CreateMissingTables},
      // The record of the upgrade scripts taken.
      {8, CreateMissingTables}};
  // Version 2: the original and the retry count of a listed debit.
  // Version 3: the record of the upgrade scripts taken.
  // Version 4: the debit list's indexes for its orders by group and by customer.
  static const std::vector<Migration> kWork = {{1, CreateMissingTables},
                                               {2, CreateMissingTables},
                                               {3, CreateMissingTables},
                                               {4, CreateMissingTables}};
  switch (kind) {
    case DbKind::kPublic:
      return kPublic;
    case DbKind::kData:
      return kData;
    case DbKind::kWork:
      return kWork;
  }
  return kWork;
}

void WriteVersion(Connection& connection, int version) {
  connection.Execute(std::string("DELETE FROM ") + kVersionTable);
  connection.Execute(std::string("INSERT INTO ") + kVersionTable + " (VERSION) VALUES (?)",
                     {version});
}

}  // namespace

int LatestSchemaVersion(DbKind kind) { return Migrations(kind).back().version; }

int ReadSchemaVersion(Connection& connection) {
  if (!connection.TableExists(kVersionTable)) return 0;
  return static_cast<int>(
      connection.Scalar(std::string("SELECT MAX(VERSION) FROM ") + kVersionTable).AsInt());
}

void Migrate(Connection& connection, DbKind kind, const MigrationContext& context) {
  const int latest = LatestSchemaVersion(kind);
  int version = ReadSchemaVersion(connection);
  if (version > latest) {
    throw Error("資料庫 " + connection.Describe() + " 的版本 (" + std::to_string(version) +
                ") 比本程式新，請先更新程式。");
  }
  if (version == latest) return;
  for (const Migration& migration : Migrations(kind)) {
    Transaction tx(connection, TxMode::kImmediate);
    connection.Execute(std::string("CREATE TABLE IF NOT EXISTS ") + kVersionTable +
                       " (VERSION INTEGER)");
    if (ReadSchemaVersion(connection) >= migration.version) continue;  // another PC was first
    migration.apply(connection, kind, context);
    WriteVersion(connection, migration.version);
    tx.Commit();
  }
}

std::unique_ptr<Connection> OpenDatabase(DbKind kind, const std::filesystem::path& path,
                                         const std::string& key, const MigrationContext& context,
                                         bool create) {
  std::unique_ptr<Connection> connection;
  std::optional<PgSettings> server;
  // The scratch tables belong to one PC and stay a local file whatever holds the rest.
  if (kind != DbKind::kWork) server = ServerFor(path.parent_path());
  if (server) {
    connection = OpenPostgres(PgOptions{*server, SchemaForFile(path), create});
  } else {
    const SqliteOptions options{key, create};
    connection = kind == DbKind::kWork ? OpenScratchSqlite(path, options) : OpenSqlite(path, options);
  }
  Migrate(*connection, kind, context);
  return connection;
}

bool DatabaseExists(const std::filesystem::path& path) {
  if (std::optional<PgSettings> server = ServerFor(path.parent_path())) {
    return SchemaExists(*server, SchemaForFile(path));
  }
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

void RemoveDatabase(const std::filesystem::path& path) {
  if (std::optional<PgSettings> server = ServerFor(path.parent_path())) {
    DropSchema(*server, SchemaForFile(path));
    return;
  }
  std::error_code ec;
  std::filesystem::remove(path, ec);
  std::filesystem::remove(path.string() + "-wal", ec);
  std::filesystem::remove(path.string() + "-shm", ec);
}

}  // namespace duvo::db
