// Reading and arranging table rows in tests: counts, single values and column lists under a
// condition, a row added or a column set, so tests check and prepare the stored state without
// writing statements of their own.
#ifndef DUVO_TESTS_SUPPORT_DB_ROWS_H_
#define DUVO_TESTS_SUPPORT_DB_ROWS_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/db/connection.h"

namespace duvo::testing {

// Rows of `table` meeting `condition` (empty: every row) with bound values.
std::int64_t CountRows(db::Connection& db, const std::string& table,
                       const std::string& condition = {}, const db::Params& params = {});
// The trimmed text of `expression` (a column or an aggregate) over those rows; empty when there
// is no row or the value is null.
std::string ValueOf(db::Connection& db, const std::string& table, const std::string& expression,
                    const std::string& condition = {}, const db::Params& params = {});
// The trimmed values of a column over those rows, in the column's order.
std::vector<std::string> ColumnValues(db::Connection& db, const std::string& table,
                                      const std::string& column, const std::string& condition = {},
                                      const db::Params& params = {});
// Adds one row with those column values.
void AddRow(db::Connection& db, const std::string& table,
            const std::vector<std::pair<std::string, db::Value>>& values);
// Sets one column of the rows meeting a condition; returns how many changed.
std::int64_t SetColumn(db::Connection& db, const std::string& table, const std::string& column,
                       const db::Value& value, const std::string& condition = {},
                       const db::Params& params = {});
// Renames a table (to make an action that needs it fail, and to put it back).
void RenameTable(db::Connection& db, const std::string& from, const std::string& to);
// Makes every row added to `table` whose `column` holds `value` fail with `message`, as a full
// disk would, until AllowInserts: the rows before it in the same run go in, that one does not.
void RefuseInsertsOf(db::Connection& db, const std::string& table, const std::string& column,
                     const std::string& value, const std::string& message);
void AllowInserts(db::Connection& db, const std::string& table);

// From now on every insert into `table` fails with `message`, as when another program holds the
// database too long.
void FailInserts(db::Connection& db, const std::string& table, const std::string& message);

}  // namespace duvo::testing

#endif  // DUVO_TESTS_SUPPORT_DB_ROWS_H_
