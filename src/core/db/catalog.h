// What the engines tell of their own catalogue beyond table and column names: whether a column
// takes NULL, whether it has a default and its type, and which databases a server holds. The embedded
// files answer through their table pragma, the server through its information schema and
// pg_namespace; callers see the one form.
#ifndef DUVO_CORE_DB_CATALOG_H_
#define DUVO_CORE_DB_CATALOG_H_

#include <string>
#include <string_view>
#include <vector>

#include "core/db/connection.h"

namespace duvo::db {

struct ColumnInfo {
  std::string name;  // as the database spells it
  bool not_null = false;
  bool has_default = false;
  // The declared type: as written in the embedded file's table ("TEXT", "INTEGER", may be
  // empty); the server's type name ("text", "character varying", "integer", …).
  std::string type;
};

// The columns of a table of the connection's database, in order; empty when there is no such
// table. `table` must be a plain identifier (the caller matches it against TableNames first).
std::vector<ColumnInfo> DescribeColumns(Connection& connection, std::string_view table);

// The databases of the server whose schema name starts with `prefix` ("duvo_data" gives the
// company template and every company), seen through a connection to any schema of that server.
std::vector<std::string> ServerSchemasStartingWith(Connection& connection,
                                                   std::string_view prefix);

}  // namespace duvo::db

#endif  // DUVO_CORE_DB_CATALOG_H_
