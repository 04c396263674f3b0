// Every table of every database, declared once. Creating a file, checking a file and the
// migrations that bring older files up all read these declarations.
#ifndef DUVO_CORE_DB_SCHEMA_H_
#define DUVO_CORE_DB_SCHEMA_H_

#include <string>
#include <string_view>
#include <vector>

#include "core/db/connection.h"

namespace duvo::db {

// The three kinds of database file: Public.db, Data.db / Data<COID>.db, Work.db.
enum class DbKind { kPublic, kData, kWork };

const char* DbKindName(DbKind kind);

enum class ColumnType {
  kText,        // TEXT; width is the longest value the program accepts (in characters)
  kInteger,     // INTEGER: counts, whole-dollar amounts
  kBoolean,     // INTEGER 0/1
  kReal,        // REAL: fees
  kAutoNumber,  // INTEGER PRIMARY KEY AUTOINCREMENT
};

struct ColumnDef {
  std::string name;
  ColumnType type = ColumnType::kText;
  int width = 0;  // 0: unbounded text
};

struct IndexDef {
  std::string name;
  std::vector<std::string> columns;
  bool unique = false;
};

struct TableDef {
  std::string name;
  std::vector<ColumnDef> columns;
  std::vector<IndexDef> indexes;

  const ColumnDef* FindColumn(std::string_view column) const;
};

// The table of every kind of file where the upgrade tool records the versions of its scripts
// that the database took: UPMAJOR (the script's major), UPVERSION (the package's version),
// UPTAKEN (when, YYYYMMDDhhmmss).
inline constexpr char kUpgradeRecordTable[] = "DUVOUPGRADE";

// The tables of one kind of file, in a fixed order.
const std::vector<TableDef>& Tables(DbKind kind);
// The table of that name (case-insensitive), or nullptr.
const TableDef* FindTable(DbKind kind, std::string_view name);

// Statements that create a table and its indexes when they do not exist yet, in the form of
// the engine (the types of core/db/dialect.h).
std::vector<std::string> CreateTableStatements(const TableDef& table,
                                               Engine engine = Engine::kSqlite);
std::string ColumnSql(const ColumnDef& column, Engine engine = Engine::kSqlite);

}  // namespace duvo::db

#endif  // DUVO_CORE_DB_SCHEMA_H_
