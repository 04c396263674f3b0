// What differs between the two engines in the statements the program writes itself: column
// types, the hidden row key and the placeholders. Kept in one place so the schema, the
// migrations and the domain write one statement text for both.
#ifndef DUVO_CORE_DB_DIALECT_H_
#define DUVO_CORE_DB_DIALECT_H_

#include <string>
#include <string_view>

#include "core/db/connection.h"
#include "core/db/schema.h"

namespace duvo::db {

// The column of every server table that keeps the order rows were added in, as SQLite's rowid
// does for the embedded files. A plain identity of its own for tables without a counter column;
// for tables with one it is that counter, so both name the same number.
inline constexpr char kServerRowId[] = "duvo_rowid";

// The declaration of a column in a CREATE TABLE or ALTER TABLE ... ADD COLUMN of the engine.
// Booleans are 0/1 integers on both engines; text compares byte by byte on both (SQLite's BINARY,
// the server's "C" collation), so sorted lists come out in the same order.
std::string ColumnTypeSql(const ColumnDef& column, Engine engine);

// The server's hidden row-key column for a table (see kServerRowId); empty for SQLite.
std::string RowIdColumnSql(const TableDef& table, Engine engine);

// The start of an UPDATE that stops at the first failing row without SQLite's statement journal
// ("UPDATE OR FAIL"); the server's plain UPDATE keeps no such journal.
std::string UpdateOrFail(Engine engine);

// Whether an UPDATE may hand back the rows it changed (UPDATE … RETURNING). The server has it;
// the SQLite under the cipher is older than the feature. Where it exists, a read-then-write per
// row becomes one statement: one round trip to the server instead of two.
inline bool UpdateReturns(Engine engine) { return engine == Engine::kPostgres; }

// A statement in the server's form: "?" placeholders numbered ($1, $2, …), and names that the
// server keeps for its own hidden columns (a customer's CTID is also the server's row address
// "ctid") quoted in upper case, so they name the program's column; LIKE becomes ILIKE, as
// SQLite's LIKE ignores the case of ASCII letters. Quoted text, quoted names and comments stay
// as they are. `count` receives the number of placeholders.
std::string ServerSql(std::string_view sql, int* count = nullptr);

}  // namespace duvo::db

#endif  // DUVO_CORE_DB_DIALECT_H_
