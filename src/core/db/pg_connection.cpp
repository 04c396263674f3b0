#include "core/db/pg_connection.h"

#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <unordered_map>

#include "core/db/dialect.h"
#include "core/db/schema.h"
#include "shared/strings.h"

namespace duvo::db {
namespace {

// Type numbers of the server's built-in types (pg_type.oid), fixed since its first releases.
constexpr Oid kBoolOid = 16;
constexpr Oid kInt8Oid = 20;
constexpr Oid kInt2Oid = 21;
constexpr Oid kInt4Oid = 23;
constexpr Oid kOidOid = 26;
constexpr Oid kFloat4Oid = 700;
constexpr Oid kFloat8Oid = 701;
constexpr Oid kNumericOid = 1700;

// The two numbers of the advisory lock a write transaction takes on its schema: the first says
// "this program", the second is the schema (hashed by the server).
constexpr int kLockClass = 0x4455564F;  // "DUVO"

// The server folds unquoted names to lower case; results carry the names as the schema declares
// them, as the embedded engine gives them back.
const std::unordered_map<std::string, std::string>& DeclaredNames() {
  static const std::unordered_map<std::string, std::string> names = [] {
    std::unordered_map<std::string, std::string> map;
    for (DbKind kind : {DbKind::kPublic, DbKind::kData, DbKind::kWork}) {
      for (const TableDef& table : Tables(kind)) {
        for (const ColumnDef& column : table.columns) {
          map.emplace(ToLowerAscii(column.name), column.name);
        }
      }
    }
    return map;
  }();
  return names;
}

struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// Lock and serialization failures: another PC held what this statement needed for longer than
// the lock time-out, or the server chose this transaction to give way.
bool IsBusyState(const char* state) {
  if (state == nullptr) return false;
  const std::string s(state);
  return s == "55P03" || s == "40001" || s == "40P01" || s == "57014";
}

void IgnoreNotice(void*, const char*) {}

std::string FormatDouble(double d) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.17g", d);
  return buffer;
}

// The first word of a statement, upper case ("SELECT", "UPDATE", …).
std::string FirstWord(std::string_view sql) {
  std::size_t i = 0;
  while (i < sql.size() && (sql[i] == ' ' || sql[i] == '\n' || sql[i] == '\t' || sql[i] == '\r' ||
                            sql[i] == '(')) {
    ++i;
  }
  std::size_t end = i;
  while (end < sql.size() && ((sql[end] >= 'a' && sql[end] <= 'z') ||
                              (sql[end] >= 'A' && sql[end] <= 'Z'))) {
    ++end;
  }
  return ToUpperAscii(std::string(sql.substr(i, end - i)));
}

// How a statement of the program is sent: its text in the server's form, the number of its
// placeholders, and the name it is prepared under on this connection (empty: sent as it is,
// for transaction control and schema changes).
struct Statement {
  std::string text;
  int params = 0;
  std::string name;
  bool prepared = false;
  // A plain query: stopping it half-way loses nothing.
  bool select = false;
  // Changes the tables: the statements prepared before may no longer fit them.
  bool schema_change = false;
};

// A plain query stopped early outside a transaction: the rows that have already arrived are read
// off, up to this many; if more are still to come it is cancelled rather than read to its end.
constexpr int kReadAheadBeforeCancel = 1000;
// Prepared statements kept per connection; beyond it the server forgets them all at once.
constexpr std::size_t kMaxPrepared = 256;
constexpr char kTableChanged[] =
    "資料表的欄位已被其他電腦變更（例如升級），本作業未完成，請重新執行。";

class PgConnection : public Connection {
 public:
  PgConnection(PGconn* conn, std::string schema, std::string description, PgOptions options)
      : conn_(conn),
        schema_(std::move(schema)),
        description_(std::move(description)),
        options_(std::move(options)) {
    options_.create = false;
  }
  ~PgConnection() override { PQfinish(conn_); }

  Engine engine() const override { return Engine::kPostgres; }
  std::string Describe() const override { return description_; }
  std::unique_ptr<Connection> OpenAgain(const std::string&) const override {
    return OpenPostgres(options_);
  }

  std::int64_t Execute(std::string_view sql, const Params& params) override {
    Result result = Run(sql, params);
    const char* changed = PQcmdTuples(result.get());
    return changed && *changed ? std::atoll(changed) : 0;
  }

  // The rows come as the server sends them (single-row mode), so a long list shows its first
  // rows at once and a caller that stops early does not wait for the rest. The callback may run
  // other statements on this connection: the rest of the current result is then read ahead
  // into memory first, as the whole result used to be.
  void QueryEach(std::string_view sql, const Params& params,
                 const std::function<bool(const Row&)>& on_row) override {
    QueryEach(sql, params, on_row, /*replanned=*/false);
  }

  void QueryEach(std::string_view sql, const Params& params,
                 const std::function<bool(const Row&)>& on_row, bool replanned) {
    FreeWire();
    const Statement& statement = Send(sql, params);
    // The callback may run statements that forget the prepared ones: nothing of `statement` is
    // read after it.
    const bool prepared = statement.prepared;
    Stream stream;
    stream.select = statement.select;
    PQsetSingleRowMode(conn_);
    on_wire_ = &stream;
    struct Guard {
      PgConnection* self;
      Stream* stream;
      ~Guard() {
        // A callback that threw leaves the connection usable all the same.
        if (self->on_wire_ == stream) self->StopEarly(*stream);
      }
    } guard{this, &stream};
    std::vector<Value> values;
    bool any_row = false;
    while (true) {
      if (!stream.ahead.empty()) {
        values = std::move(stream.ahead.front());
        stream.ahead.pop_front();
      } else if (on_wire_ != &stream || !ReadRow(stream, &values)) {
        break;
      }
      any_row = true;
      if (!on_row(Row(stream.columns, std::move(values)))) {
        // Errors of the rows not read do not count, as they would not on the embedded engine.
        if (on_wire_ == &stream) StopEarly(stream);
        return;
      }
    }
    if (stream.error) {
      if (!any_row && prepared && StalePlan(stream.error.get(), replanned)) {
        QueryEach(sql, params, on_row, /*replanned=*/true);
        return;
      }
      Fail(stream.error.get(), sql);
    }
  }

  std::int64_t LastInsertId() override {
    FreeWire();
    // lastval() names the sequence the last INSERT drew from; every table has exactly one (its
    // counter column or its hidden row key), so it is the new row's key as on SQLite.
    if (!InTransaction()) {
      Result r(PQexec(conn_, "SELECT lastval()"));
      if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) return 0;
      return std::atoll(PQgetvalue(r.get(), 0, 0));
    }
    // Inside a transaction a failure would spoil it: the question goes under a savepoint.
    Execute("SAVEPOINT duvo_lastval", {});
    Result r(PQexec(conn_, "SELECT lastval()"));
    const bool ok = PQresultStatus(r.get()) == PGRES_TUPLES_OK;
    Execute(ok ? "RELEASE duvo_lastval" : "ROLLBACK TO duvo_lastval", {});
    if (!ok) Execute("RELEASE duvo_lastval", {});
    return ok ? std::atoll(PQgetvalue(r.get(), 0, 0)) : 0;
  }

  std::string RowIdName() const override { return kServerRowId; }

  std::vector<std::string> TableColumns(std::string_view table) override {
    std::vector<std::string> names;
    if (!IsPlainIdentifier(table)) return names;
    QueryEach(
        "SELECT column_name FROM information_schema.columns WHERE table_schema = ? "
        "AND table_name = ? AND column_name <> ? ORDER BY ordinal_position",
        {schema_, ToLowerAscii(table), kServerRowId}, [&](const Row& row) {
          const std::string name = row.Text("column_name");
          const ColumnDef* column = nullptr;
          for (DbKind kind : {DbKind::kPublic, DbKind::kData, DbKind::kWork}) {
            const TableDef* def = FindTable(kind, table);
            if (def && !column) column = def->FindColumn(name);
          }
          names.push_back(column ? column->name : name);
          return true;
        });
    return names;
  }

  std::vector<std::string> TableNames() override {
    std::vector<std::string> names;
    QueryEach(
        "SELECT table_name FROM information_schema.tables WHERE table_schema = ? "
        "AND table_type = 'BASE TABLE' ORDER BY table_name",
        {schema_}, [&names](const Row& row) {
          names.push_back(row.Text("table_name"));
          return true;
        });
    return names;
  }

  void Begin(TxMode mode) override {
    if (depth_ == 0) {
      Execute("BEGIN", {});
    } else {
      Execute("SAVEPOINT sp" + std::to_string(depth_), {});
    }
    ++depth_;
    if (mode == TxMode::kImmediate) {
      // SQLite's BEGIN IMMEDIATE gives one writer at a time per file; the same here per schema,
      // taken before the first read, so a read-increment-write of a counter, a batch number or a
      // serial cannot interleave with another PC's. Row locks alone would not cover a counter's
      // first use (there is no row yet to lock) nor the MAX() reads of batch numbers. The lock
      // waits at most lock_timeout and ends with the outer transaction.
      try {
        Execute("SELECT pg_advisory_xact_lock(?, hashtext(?))", {kLockClass, schema_});
      } catch (...) {
        Rollback();
        throw;
      }
    }
  }

  void Commit() override {
    if (depth_ == 0) throw Error("沒有進行中的交易可以確認");
    if (depth_ == 1) {
      Result result = Run("COMMIT", {});
      --depth_;
      // A transaction that met an error is rolled back by COMMIT, which then says so.
      if (std::string(PQcmdStatus(result.get())) == "ROLLBACK") {
        throw Error("交易因先前的錯誤已被取消（" + description_ + "）");
      }
    } else {
      Execute("RELEASE sp" + std::to_string(depth_ - 1), {});
      --depth_;
    }
  }

  void Rollback() override {
    if (depth_ == 0) return;
    --depth_;
    if (depth_ == 0) {
      FreeWire();
      if (PQtransactionStatus(conn_) != PQTRANS_IDLE) Execute("ROLLBACK", {});
    } else {
      std::string sp = "sp" + std::to_string(depth_);
      Execute("ROLLBACK TO " + sp, {});
      Execute("RELEASE " + sp, {});
    }
  }

  bool InTransaction() const override { return depth_ > 0; }

  void SwitchSchema(const std::string& schema, bool create) {
    const std::string name = ToLowerAscii(schema);
    if (!IsPlainIdentifier(name)) throw Error("資料庫名稱不合法：" + schema);
    if (create) Execute("CREATE SCHEMA " + name, {});
    Execute("SET search_path = " + name, {});
    schema_ = name;
    options_.schema = name;
    const std::size_t open = description_.rfind(" (");
    description_ = (open == std::string::npos ? description_ : description_.substr(0, open)) +
                   " (" + name + ")";
  }

 private:
  // A query whose rows are being read: its columns, the rows read ahead when another statement
  // needed the connection, and the first error the server reported.
  struct Stream {
    std::shared_ptr<Columns> columns;
    std::vector<Oid> types;
    std::deque<std::vector<Value>> ahead;
    Result error;
    bool select = false;
  };

  // The statement as prepared (or sent) on this connection, prepared on its first use.
  const Statement& Prepare(std::string_view sql) {
    auto cached = statements_.find(std::string(sql));
    if (cached == statements_.end()) {
      if (statements_.size() >= kMaxPrepared) ForgetPrepared();
      Statement statement;
      statement.text = ServerSql(sql, &statement.params);
      const std::string word = FirstWord(sql);
      statement.select = word == "SELECT";
      statement.schema_change = word == "CREATE" || word == "ALTER" || word == "DROP";
      // Statements of the program's own work are planned once per connection; transaction
      // control and schema changes go as they are.
      if (word == "SELECT" || word == "INSERT" || word == "UPDATE" || word == "DELETE" ||
          word == "WITH") {
        statement.name = "duvo_" + std::to_string(++prepared_count_);
      }
      cached = statements_.emplace(std::string(sql), std::move(statement)).first;
    }
    Statement& statement = cached->second;
    if (!statement.name.empty() && !statement.prepared) {
      Result r(PQprepare(conn_, statement.name.c_str(), statement.text.c_str(), statement.params,
                         nullptr));
      if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
        statements_.erase(cached);
        Fail(r.get(), sql);
      }
      statement.prepared = true;
    }
    return statement;
  }

  // A schema change may give a table other columns, which a prepared "SELECT *" of it must not
  // meet: the prepared statements are forgotten and prepared again when next used.
  void ForgetPrepared() {
    bool any = false;
    for (const auto& [sql, statement] : statements_) any = any || statement.prepared;
    statements_.clear();
    if (!any) return;
    Result r(PQexec(conn_, "DEALLOCATE ALL"));
    // In a transaction that already failed this fails too; the statement that failed has said
    // so, and the names are not reused.
  }

  // Sends a statement with its parameters; its results are read by the caller.
  const Statement& Send(std::string_view sql, const Params& params) {
    const Statement& statement = Prepare(sql);
    if (statement.params != static_cast<int>(params.size())) {
      throw Error("參數個數不符（需要 " + std::to_string(statement.params) + " 個，給了 " +
                  std::to_string(params.size()) + " 個）：" + std::string(sql));
    }
    std::vector<std::string> texts(params.size());
    std::vector<const char*> values(params.size(), nullptr);
    for (std::size_t i = 0; i < params.size(); ++i) {
      const auto& raw = params[i].raw();
      if (auto* n = std::get_if<std::int64_t>(&raw)) {
        texts[i] = std::to_string(*n);
      } else if (auto* d = std::get_if<double>(&raw)) {
        texts[i] = FormatDouble(*d);
      } else if (auto* s = std::get_if<std::string>(&raw)) {
        texts[i] = *s;
      } else {
        continue;  // NULL
      }
      values[i] = texts[i].c_str();
    }
    // Parameters go untyped: the server takes the type of the column they meet, as the embedded
    // engine's affinity does ("5" for an integer column, 5 for a text one).
    const int count = static_cast<int>(params.size());
    const int sent =
        statement.name.empty()
            ? PQsendQueryParams(conn_, statement.text.c_str(), count, nullptr, values.data(),
                                nullptr, nullptr, 0)
            : PQsendQueryPrepared(conn_, statement.name.c_str(), count, values.data(), nullptr,
                                  nullptr, 0);
    if (!sent) Fail(nullptr, sql);
    return statement;
  }

  // Another connection (another PC's upgrade, a newer program's migration) changed the columns
  // of a table that a statement prepared here reads: the server refuses to run it with the old
  // shape. The prepared statements are forgotten; true when the statement may simply be run
  // again (outside a transaction, the first time). Inside a transaction the transaction is
  // already spoilt and the work is asked to be done again.
  bool StalePlan(PGresult* error, bool replanned) {
    const char* state = PQresultErrorField(error, PG_DIAG_SQLSTATE);
    if (state == nullptr || std::string_view(state) != "0A000") return false;
    ForgetPrepared();
    if (!replanned && PQtransactionStatus(conn_) == PQTRANS_IDLE) return true;
    throw Error(kTableChanged);
  }

  // Runs a statement to its end; the last result (or the error).
  Result Run(std::string_view sql, const Params& params, bool replanned = false) {
    FreeWire();
    const Statement& statement = Send(sql, params);
    const bool schema_change = statement.schema_change;
    const bool prepared = statement.prepared;
    Result last, error;
    while (PGresult* r = PQgetResult(conn_)) {
      const ExecStatusType status = PQresultStatus(r);
      if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        if (!error) error.reset(r);
        else PQclear(r);
      } else {
        last.reset(r);
      }
    }
    if (schema_change) ForgetPrepared();
    if (error && prepared && StalePlan(error.get(), replanned)) {
      return Run(sql, params, /*replanned=*/true);
    }
    if (error) Fail(error.get(), sql);
    if (!last) Fail(nullptr, sql);
    return last;
  }

  // The next row of the query on the wire; false at its end (the connection is then free).
  bool ReadRow(Stream& stream, std::vector<Value>* values) {
    while (PGresult* raw = PQgetResult(conn_)) {
      Result r(raw);
      const ExecStatusType status = PQresultStatus(raw);
      if (status == PGRES_SINGLE_TUPLE) {
        if (!stream.columns) SetColumns(stream, raw);
        values->clear();
        values->reserve(stream.types.size());
        for (std::size_t i = 0; i < stream.types.size(); ++i) {
          values->push_back(CellValue(raw, 0, static_cast<int>(i), stream.types[i]));
        }
        return true;
      }
      if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK && !stream.error) {
        stream.error = std::move(r);
      }
    }
    on_wire_ = nullptr;
    return false;
  }

  // Another statement needs the connection: the rest of the query being read comes into memory.
  void FreeWire() {
    if (on_wire_ == nullptr) return;
    Stream& stream = *on_wire_;
    std::vector<Value> values;
    while (ReadRow(stream, &values)) stream.ahead.push_back(std::move(values));
  }

  // The caller wants no more rows. What has arrived is read off; a plain query outside a
  // transaction with more to come is cancelled (nothing is lost by that); otherwise the rest is
  // read and dropped, since a cancelled statement would spoil the transaction.
  void StopEarly(Stream& stream) noexcept {
    int read = 0;
    bool cancel = false;
    while (on_wire_ == &stream) {
      if (stream.select && depth_ == 0 && PQtransactionStatus(conn_) == PQTRANS_ACTIVE) {
        PQconsumeInput(conn_);
        if (PQisBusy(conn_) || read >= kReadAheadBeforeCancel) {
          cancel = true;
          break;
        }
      }
      Result r(PQgetResult(conn_));
      if (!r) on_wire_ = nullptr;
      ++read;
    }
    if (cancel) {
      if (PGcancel* handle = PQgetCancel(conn_)) {
        char message[256];
        PQcancel(handle, message, sizeof message);
        PQfreeCancel(handle);
      }
      while (PGresult* r = PQgetResult(conn_)) PQclear(r);
      on_wire_ = nullptr;
    }
    stream.ahead.clear();
  }

  static void SetColumns(Stream& stream, PGresult* r) {
    const int fields = PQnfields(r);
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(fields));
    for (int i = 0; i < fields; ++i) {
      std::string name = PQfname(r, i);
      auto declared = DeclaredNames().find(name);
      names.push_back(declared == DeclaredNames().end() ? name : declared->second);
      stream.types.push_back(PQftype(r, i));
    }
    stream.columns = std::make_shared<Columns>(std::move(names));
  }

  [[noreturn]] void Fail(PGresult* result, std::string_view sql) {
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    if (IsBusyState(state)) throw BusyError();
    // The reason alone, as SQLite gives it: no "ERROR:" severity and no lines of context, which
    // would otherwise reach the clerk's message box.
    const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    std::string message = primary ? primary : (result ? PQresultErrorMessage(result) : "");
    if (message.empty()) message = PQerrorMessage(conn_);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
      message.pop_back();
    }
    throw Error(message + "（" + description_ + "：" + std::string(sql.substr(0, 200)) + "）");
  }

  static Value CellValue(PGresult* r, int row, int column, Oid type) {
    if (PQgetisnull(r, row, column)) return Value();
    const char* text = PQgetvalue(r, row, column);
    switch (type) {
      case kBoolOid:
        return Value(static_cast<long long>(text[0] == 't' ? 1 : 0));
      case kInt2Oid:
      case kInt4Oid:
      case kInt8Oid:
      case kOidOid:
        return Value(static_cast<long long>(std::atoll(text)));
      case kFloat4Oid:
      case kFloat8Oid:
        return Value(std::strtod(text, nullptr));
      case kNumericOid: {
        // SUM() of integers is numeric on the server and an integer on SQLite.
        const std::string s(text);
        if (s.find_first_of(".eE") == std::string::npos && s.size() < 19) {
          return Value(static_cast<long long>(std::atoll(text)));
        }
        return Value(std::strtod(text, nullptr));
      }
      default:
        return Value(std::string(text, static_cast<std::size_t>(PQgetlength(r, row, column))));
    }
  }

  PGconn* conn_;
  std::string schema_;
  std::string description_;
  PgOptions options_;
  std::unordered_map<std::string, Statement> statements_;
  int prepared_count_ = 0;
  // The query whose rows are still coming in, if any.
  Stream* on_wire_ = nullptr;
  int depth_ = 0;
};

struct ConnDeleter {
  void operator()(PGconn* c) const { PQfinish(c); }
};

// Seconds a connection attempt waits for the server (per address tried).
const std::string kConnectTimeoutSeconds = "10";

// Connects to the server; the caller owns the handle.
PGconn* Connect(const PgSettings& server, std::string* description) {
  std::vector<const char*> keys;
  std::vector<const char*> values;
  const auto add = [&](const char* key, const std::string& value) {
    if (value.empty()) return;
    keys.push_back(key);
    values.push_back(value.c_str());
  };
  // An unreachable server must not hang the start-up: a bounded wait unless the URL (or the
  // environment) says how long. Given before the URL, which overrides it when it has its own.
  const char* env_timeout = std::getenv("PGCONNECT_TIMEOUT");
  if (env_timeout == nullptr || *env_timeout == '\0') {
    add("connect_timeout", kConnectTimeoutSeconds);
  }
  // The URL first (expanded), the separate fields after it override its parts.
  add("dbname", server.url);
  add("host", server.host);
  add("port", server.port);
  // Only the first dbname is read as a URL; a second one is a plain database name.
  add("dbname", server.database);
  add("user", server.user);
  add("password", server.password);
  add("sslmode", server.sslmode);
  add("application_name", std::string("duvo"));
  add("client_encoding", std::string("UTF8"));
  keys.push_back(nullptr);
  values.push_back(nullptr);
  PGconn* conn = PQconnectdbParams(keys.data(), values.data(), 1);
  if (conn == nullptr) throw Error("無法連線資料庫伺服器：記憶體不足");
  if (PQstatus(conn) != CONNECTION_OK) {
    std::string message = PQerrorMessage(conn);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
      message.pop_back();
    }
    PQfinish(conn);
    throw Error("無法連線資料庫伺服器：" + message);
  }
  if (description) {
    const char* host = PQhost(conn);
    *description = std::string("postgresql://") + PQuser(conn) + "@" +
                   (host && host[0] != '/' ? host : "") + ":" + PQport(conn) + "/" + PQdb(conn);
  }
  PQsetNoticeProcessor(conn, IgnoreNotice, nullptr);
  return conn;
}

void Exec(PGconn* conn, const std::string& sql) {
  Result r(PQexec(conn, sql.c_str()));
  if (PQresultStatus(r.get()) != PGRES_COMMAND_OK && PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
    std::string message = PQresultErrorMessage(r.get());
    while (!message.empty() && message.back() == '\n') message.pop_back();
    throw Error(message);
  }
}

bool HasSchema(PGconn* conn, const std::string& schema) {
  const char* values[] = {schema.c_str()};
  Result r(PQexecParams(conn, "SELECT 1 FROM pg_namespace WHERE nspname = $1", 1, nullptr, values,
                        nullptr, nullptr, 0));
  if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) throw Error(PQresultErrorMessage(r.get()));
  return PQntuples(r.get()) > 0;
}

std::mutex servers_mutex;
std::map<std::filesystem::path, PgSettings>& Servers() {
  static std::map<std::filesystem::path, PgSettings> servers;
  return servers;
}

std::filesystem::path FolderKey(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::path key = std::filesystem::weakly_canonical(std::filesystem::absolute(dir), ec);
  return ec ? dir.lexically_normal() : key;
}

// Connects and sets what every connection of the program works with.
std::unique_ptr<PGconn, ConnDeleter> ConnectForWork(const PgSettings& server,
                                                    std::string* description) {
  std::unique_ptr<PGconn, ConnDeleter> conn(Connect(server, description));
  Exec(conn.get(), "SET client_min_messages = warning");
  Exec(conn.get(), "SET standard_conforming_strings = on");
  Exec(conn.get(), "SET lock_timeout = " + std::to_string(std::max(1, server.lock_timeout_ms)));
  return conn;
}

}  // namespace

std::unique_ptr<Connection> OpenPostgres(const PgOptions& options) {
  const std::string schema = ToLowerAscii(options.schema);
  if (!IsPlainIdentifier(schema)) throw Error("資料庫名稱不合法：" + options.schema);
  std::string description;
  std::unique_ptr<PGconn, ConnDeleter> conn = ConnectForWork(options.server, &description);
  description += " (" + schema + ")";
  if (!HasSchema(conn.get(), schema)) {
    if (!options.create) throw Error("資料庫不存在：" + description);
    try {
      Exec(conn.get(), "CREATE SCHEMA IF NOT EXISTS " + schema);
    } catch (const Error& e) {
      throw Error("無法建立資料庫 " + description + "：" + e.what());
    }
  }
  Exec(conn.get(), "SET search_path = " + schema);
  return std::make_unique<PgConnection>(conn.release(), schema, description, options);
}

std::unique_ptr<Connection> OpenPostgresServer(const PgSettings& server) {
  std::string description;
  std::unique_ptr<PGconn, ConnDeleter> conn = ConnectForWork(server, &description);
  PgOptions options{server, "", false};
  return std::make_unique<PgConnection>(conn.release(), "", description, options);
}

void UseSchema(Connection& connection, const std::string& schema, bool create) {
  auto* server = dynamic_cast<PgConnection*>(&connection);
  if (server == nullptr) throw Error("不是資料庫伺服器的連線：" + connection.Describe());
  server->SwitchSchema(schema, create);
}

std::string SchemaForFile(const std::filesystem::path& file) {
  return "duvo_" + ToLowerAscii(file.stem().string());
}

bool SchemaExists(const PgSettings& server, const std::string& schema) {
  std::unique_ptr<PGconn, ConnDeleter> conn(Connect(server, nullptr));
  return HasSchema(conn.get(), ToLowerAscii(schema));
}

void DropSchema(const PgSettings& server, const std::string& schema) {
  const std::string name = ToLowerAscii(schema);
  if (!IsPlainIdentifier(name)) throw Error("資料庫名稱不合法：" + schema);
  std::unique_ptr<PGconn, ConnDeleter> conn(Connect(server, nullptr));
  Exec(conn.get(), "SET client_min_messages = warning");
  // Another PC still working in the schema holds locks on its tables: give up after the usual
  // wait rather than hang behind it.
  Exec(conn.get(), "SET lock_timeout = " + std::to_string(std::max(1, server.lock_timeout_ms)));
  Exec(conn.get(), "DROP SCHEMA IF EXISTS " + name + " CASCADE");
}

void UseServerFor(const std::filesystem::path& dir, std::optional<PgSettings> server) {
  std::lock_guard<std::mutex> lock(servers_mutex);
  if (server) {
    Servers()[FolderKey(dir)] = std::move(*server);
  } else {
    Servers().erase(FolderKey(dir));
  }
}

std::optional<PgSettings> ServerFor(const std::filesystem::path& dir) {
  std::lock_guard<std::mutex> lock(servers_mutex);
  if (Servers().empty()) return std::nullopt;
  auto it = Servers().find(FolderKey(dir));
  if (it == Servers().end()) return std::nullopt;
  return it->second;
}

namespace {

// The key of the running lock: a class of its own beside the schema write locks' kLockClass.
constexpr int kRunningLockClass = 0x44555652;  // "DUVR"
constexpr int kRunningLockKey = 0;

}  // namespace

void HoldRunningLock(Connection& connection) {
  if (dynamic_cast<PgConnection*>(&connection) == nullptr) {
    throw Error("不是資料庫伺服器的連線：" + connection.Describe());
  }
  connection.Execute("SELECT pg_advisory_lock_shared(?, ?)", {kRunningLockClass, kRunningLockKey});
}

bool TryClaimRunningLock(Connection& connection) {
  if (dynamic_cast<PgConnection*>(&connection) == nullptr) {
    throw Error("不是資料庫伺服器的連線：" + connection.Describe());
  }
  const std::unique_ptr<Row> row = connection.QueryOne(
      "SELECT CASE WHEN pg_try_advisory_lock(?, ?) THEN 1 ELSE 0 END",
      {kRunningLockClass, kRunningLockKey});
  return row && (*row)[0].AsInt() == 1;
}

}  // namespace duvo::db
