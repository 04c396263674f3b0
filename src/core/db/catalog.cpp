#include "core/db/catalog.h"

#include "core/db/dialect.h"
#include "shared/strings.h"

namespace duvo::db {

std::vector<ColumnInfo> DescribeColumns(Connection& connection, std::string_view table) {
  std::vector<ColumnInfo> columns;
  if (!IsPlainIdentifier(table)) return columns;
  if (connection.engine() == Engine::kSqlite) {
    connection.QueryEach("PRAGMA table_info(" + std::string(table) + ")", {},
                         [&](const Row& row) {
                           // notnull is 0 or 1; a NULL dflt_value means the column has no default.
                           columns.push_back({row.Text("name"), row.Int("notnull") != 0,
                                              !row.IsNull("dflt_value"), row.Text("type")});
                           return true;
                         });
    return columns;
  }
  // The server folds unquoted names to lower case; the connection's search path is its schema.
  connection.QueryEach(
      "SELECT column_name, is_nullable, column_default, data_type "
      "FROM information_schema.columns "
      "WHERE table_schema = current_schema() AND table_name = ? AND column_name <> ? "
      "ORDER BY ordinal_position",
      {ToLowerAscii(table), kServerRowId}, [&](const Row& row) {
        // is_nullable holds YES or NO. The query leaves out the hidden row-key column, so only
        // declared columns come back.
        columns.push_back({row.Text("column_name"), row.Text("is_nullable") == "NO",
                           !row.IsNull("column_default"), row.Text("data_type")});
        return true;
      });
  return columns;
}

std::vector<std::string> ServerSchemasStartingWith(Connection& connection,
                                                   std::string_view prefix) {
  std::vector<std::string> schemas;
  if (connection.engine() != Engine::kPostgres) return schemas;
  const std::string lower = ToLowerAscii(prefix);
  connection.QueryEach("SELECT nspname FROM pg_namespace ORDER BY nspname", {},
                       [&](const Row& row) {
                         const std::string name = row.Text("nspname");
                         // The match is done here, not in SQL, as a prefix test. The prefix is
                         // lowered first, so DUVO_DATA matches a schema stored as duvo_data01.
                         if (name.rfind(lower, 0) == 0) schemas.push_back(name);
                         return true;
                       });
  return schemas;
}

}  // namespace duvo::db
