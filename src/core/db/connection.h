// The one interface every part of the program uses to reach a database. Every value travels as
// a bound parameter ("?" in the statement); text is never pasted into SQL. Errors of the engine
// are thrown as db::Error; the domain turns them into the messages a clerk sees.
#ifndef DUVO_CORE_DB_CONNECTION_H_
#define DUVO_CORE_DB_CONNECTION_H_

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace duvo::db {

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message, int code = 0)
      : std::runtime_error(message), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

// The database stayed locked by another writer (another PC, another window) for longer than the
// busy time-out. The transaction that met it has been rolled back, so nothing changed; the clerk
// may simply try again.
class BusyError : public Error {
 public:
  explicit BusyError(int code = 0) : Error(kMessage, code) {}
  static constexpr const char* kMessage = "資料庫使用中，請稍後再試。";
};

// A parameter or column value.
class Value {
 public:
  Value() = default;
  Value(std::nullptr_t) {}
  Value(const char* text) : v_(std::string(text)) {}
  Value(std::string text) : v_(std::move(text)) {}
  Value(std::string_view text) : v_(std::string(text)) {}
  Value(int n) : v_(static_cast<std::int64_t>(n)) {}
  Value(long n) : v_(static_cast<std::int64_t>(n)) {}
  Value(long long n) : v_(static_cast<std::int64_t>(n)) {}
  Value(unsigned n) : v_(static_cast<std::int64_t>(n)) {}
  Value(bool b) : v_(static_cast<std::int64_t>(b ? 1 : 0)) {}
  Value(double d) : v_(d) {}

  bool is_null() const { return std::holds_alternative<std::monostate>(v_); }
  bool is_int() const { return std::holds_alternative<std::int64_t>(v_); }
  bool is_real() const { return std::holds_alternative<double>(v_); }
  bool is_text() const { return std::holds_alternative<std::string>(v_); }

  // Lenient readers: NULL reads as empty / 0; numbers and text convert.
  std::string AsText() const;
  std::int64_t AsInt() const;
  double AsReal() const;
  bool AsBool() const { return AsInt() != 0; }

  const std::variant<std::monostate, std::int64_t, double, std::string>& raw() const { return v_; }

  // Refills the value in place: a text keeps the room of the text it replaces, so a connection
  // handing out many rows through one Row allocates once per column, not once per value.
  void AssignText(std::string_view text) {
    if (auto* s = std::get_if<std::string>(&v_)) {
      s->assign(text);
    } else {
      v_.emplace<std::string>(text);
    }
  }
  void AssignInt(std::int64_t n) { v_ = n; }
  void AssignReal(double d) { v_ = d; }
  void AssignNull() { v_ = std::monostate(); }

 private:
  std::variant<std::monostate, std::int64_t, double, std::string> v_;
};

using Params = std::vector<Value>;

// Names of a result's columns, looked up without regard to case (as SQL does).
class Columns {
 public:
  explicit Columns(std::vector<std::string> names);
  const std::vector<std::string>& names() const { return names_; }
  // -1 when the result has no such column.
  int IndexOf(std::string_view name) const;

 private:
  std::vector<std::string> names_;
  std::unordered_map<std::string, int> index_;
};

class Row {
 public:
  Row(std::shared_ptr<const Columns> columns, std::vector<Value> values)
      : columns_(std::move(columns)), values_(std::move(values)) {}

  const Value& operator[](std::size_t i) const { return values_.at(i); }
  // Throws db::Error when the result has no such column: a misspelt name is a bug.
  const Value& Get(std::string_view column) const;
  std::string Text(std::string_view column) const { return Get(column).AsText(); }
  std::int64_t Int(std::string_view column) const { return Get(column).AsInt(); }
  double Real(std::string_view column) const { return Get(column).AsReal(); }
  bool Bool(std::string_view column) const { return Get(column).AsBool(); }
  bool IsNull(std::string_view column) const { return Get(column).is_null(); }
  bool Has(std::string_view column) const { return columns_->IndexOf(column) >= 0; }
  std::size_t size() const { return values_.size(); }
  const Columns& columns() const { return *columns_; }

  // For a connection handing out the rows of a query one after another through one Row.
  std::vector<Value>& values() { return values_; }
  void set_columns(std::shared_ptr<const Columns> columns) { columns_ = std::move(columns); }

 private:
  std::shared_ptr<const Columns> columns_;
  std::vector<Value> values_;
};

enum class Engine { kSqlite, kPostgres };

enum class TxMode {
  kDeferred,   // reads first; upgraded to a write lock when it writes
  kImmediate,  // takes the write lock at once: for read-increment-write of counters
};

class Connection {
 public:
  virtual ~Connection() = default;

  virtual Engine engine() const = 0;
  // A name for messages (the file or the database), never containing a secret.
  virtual std::string Describe() const = 0;

  // Runs a statement that returns no rows; returns the number of rows changed.
  virtual std::int64_t Execute(std::string_view sql, const Params& params = {}) = 0;
  // Runs a query and hands each row to the callback; the callback returns false to stop.
  virtual void QueryEach(std::string_view sql, const Params& params,
                         const std::function<bool(const Row&)>& on_row) = 0;
  virtual std::int64_t LastInsertId() = 0;
  // The name of a row's physical key in this engine (for scratch tables without their own key).
  virtual std::string RowIdName() const = 0;

  // A second connection to the same database, for work on a thread of its own. `key` is the
  // database password of an embedded file; the server's connection carries its own credentials.
  virtual std::unique_ptr<Connection> OpenAgain(const std::string& key) const = 0;

  // Column names of a table, in order; empty when the table does not exist.
  virtual std::vector<std::string> TableColumns(std::string_view table) = 0;
  virtual std::vector<std::string> TableNames() = 0;

  // Low-level transaction control; use db::Transaction.
  virtual void Begin(TxMode mode) = 0;
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
  virtual bool InTransaction() const = 0;

  // Conveniences over QueryEach.
  std::vector<Row> Query(std::string_view sql, const Params& params = {});
  // The first row, or nothing.
  std::unique_ptr<Row> QueryOne(std::string_view sql, const Params& params = {});
  // The first column of the first row; NULL when there is no row.
  Value Scalar(std::string_view sql, const Params& params = {});
  bool TableExists(std::string_view table) { return !TableColumns(table).empty(); }
};

// A transaction that rolls back unless committed. Nested transactions on one connection become
// savepoints of the outer one.
class Transaction {
 public:
  explicit Transaction(Connection& connection, TxMode mode = TxMode::kDeferred);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  void Commit();

 private:
  Connection& connection_;
  bool done_ = false;
};

// True when a name can stand as a table or column name in SQL (letters, digits, underscore, not
// starting with a digit). Identifiers cannot be bound, so any that come from outside are checked.
bool IsPlainIdentifier(std::string_view name);

}  // namespace duvo::db

#endif  // DUVO_CORE_DB_CONNECTION_H_
