/*
 * Builds and runs small SQL statements for tests: a WHERE clause from an optional condition,
 * counts, trimmed values and column lists, inserts and updates with bound parameters, and
 * insert-refusing triggers. Table, column and condition text are spliced into the statement as
 * given; only values go through parameters.
 */
#include "support/db_rows.h"

#include <stdexcept>

#include "shared/strings.h"

namespace duvo::testing {

namespace {

// An empty condition adds nothing, so the statement covers every row.
std::string Where(const std::string& condition) {
  return condition.empty() ? std::string() : " WHERE " + condition;
}

}  // namespace

std::int64_t CountRows(db::Connection& db, const std::string& table, const std::string& condition,
                       const db::Params& params) {
  return db.Scalar("SELECT COUNT(*) FROM " + table + Where(condition), params).AsInt();
}

std::string ValueOf(db::Connection& db, const std::string& table, const std::string& expression,
                    const std::string& condition, const db::Params& params) {
  const db::Value v =
      db.Scalar("SELECT " + expression + " FROM " + table + Where(condition), params);
  return v.is_null() ? std::string() : Trim(v.AsText());
}

std::vector<std::string> ColumnValues(db::Connection& db, const std::string& table,
                                      const std::string& column, const std::string& condition,
                                      const db::Params& params) {
  std::vector<std::string> values;
  // Sorted by the column itself, so the list order does not depend on insertion order.
  db.QueryEach("SELECT " + column + " FROM " + table + Where(condition) + " ORDER BY " + column,
               params, [&values](const db::Row& r) {
                 values.push_back(Trim(r[0].AsText()));
                 return true;
               });
  return values;
}

void AddRow(db::Connection& db, const std::string& table,
            const std::vector<std::pair<std::string, db::Value>>& values) {
  std::string columns, marks;
  db::Params params;
  for (const auto& [column, value] : values) {
    // Columns and placeholders grow in step with the parameters: {{"a",1},{"b",2}} yields "(a, b)
    // VALUES (?, ?)" bound to 1 then 2.
    columns += (columns.empty() ? "" : ", ") + column;
    marks += marks.empty() ? "?" : ", ?";
    params.push_back(value);
  }
  db.Execute("INSERT INTO " + table + " (" + columns + ") VALUES (" + marks + ")", params);
}

std::int64_t SetColumn(db::Connection& db, const std::string& table, const std::string& column,
                       const db::Value& value, const std::string& condition,
                       const db::Params& params) {
  // The SET value comes first because its ? precedes every ? of the condition.
  db::Params all{value};
  all.insert(all.end(), params.begin(), params.end());
  return db.Execute("UPDATE " + table + " SET " + column + " = ?" + Where(condition), all);
}

void RenameTable(db::Connection& db, const std::string& from, const std::string& to) {
  db.Execute("ALTER TABLE " + from + " RENAME TO " + to);
}

namespace {

// A trigger's body is no statement of its own, so its values cannot be bound: they are quoted.
std::string Quoted(const std::string& text) {
  std::string out = "'";
  // Each single quote is doubled, so O'Neil becomes 'O''Neil'.
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

std::string RefusalTrigger(const std::string& table) {
  // The table name is spliced into the trigger and its name, so only plain identifiers pass;
  // RefuseInsertsOf and AllowInserts both derive the name here and so agree on it.
  if (!db::IsPlainIdentifier(table)) throw std::invalid_argument("table name: " + table);
  return "refuse_insert_" + table;
}

}  // namespace

void RefuseInsertsOf(db::Connection& db, const std::string& table, const std::string& column,
                     const std::string& value, const std::string& message) {
  // The column is checked as an identifier; the value and message go in quoted.
  if (!db::IsPlainIdentifier(column)) throw std::invalid_argument("column name: " + column);
  const std::string trigger = RefusalTrigger(table);
  // PostgreSQL gets a function and a trigger sharing the name refuse_insert_<table>; the other
  // branch uses one trigger whose WHEN clause aborts only rows whose column equals the value.
  if (db.engine() == db::Engine::kPostgres) {
    // The server's triggers call a function of their own.
    db.Execute("CREATE FUNCTION " + trigger +
               "() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN IF NEW." + column + " = " +
               Quoted(value) + " THEN RAISE EXCEPTION '%', " + Quoted(message) +
               "; END IF; RETURN NEW; END $$");
    db.Execute("CREATE TRIGGER " + trigger + " BEFORE INSERT ON " + table +
               " FOR EACH ROW EXECUTE FUNCTION " + trigger + "()");
    return;
  }
  db.Execute("CREATE TRIGGER " + trigger + " BEFORE INSERT ON " + table + " WHEN NEW." + column +
             " = " + Quoted(value) + " BEGIN SELECT RAISE(ABORT, " + Quoted(message) + "); END");
}

void AllowInserts(db::Connection& db, const std::string& table) {
  const std::string trigger = RefusalTrigger(table);
  if (db.engine() == db::Engine::kPostgres) {
    // The trigger is dropped before its function, which PostgreSQL will not drop while a trigger
    // still uses it; IF EXISTS lets this run when nothing was refused.
    db.Execute("DROP TRIGGER IF EXISTS " + trigger + " ON " + table);
    db.Execute("DROP FUNCTION IF EXISTS " + trigger + "()");
    return;
  }
  db.Execute("DROP TRIGGER IF EXISTS " + trigger);
}

void FailInserts(db::Connection& db, const std::string& table, const std::string& message) {
  if (!db::IsPlainIdentifier(table)) throw std::invalid_argument("table name: " + table);
  // Without a WHEN clause every insert aborts; the trigger is named fail_inserts_<table> and
  // nothing here drops it.
  db.Execute("CREATE TRIGGER fail_inserts_" + table + " BEFORE INSERT ON " + table +
             " BEGIN SELECT RAISE(ABORT, " + Quoted(message) + "); END");
}

}  // namespace duvo::testing
