#include "core/db/pg_connection.h"

#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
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

  void QueryEach(std::string_view sql, const Params& params,
                 const std::function<bool(const Row&)>& on_row) override {
    // The whole result is read before the first row is handed out, so the callback may run other
    // statements on this connection.
    Result result = Run(sql, params);
    PGresult* r = result.get();
    if (PQresultStatus(r) != PGRES_TUPLES_OK) return;
    const int fields = PQnfields(r);
    std::vector<std::string> names;
    std::vector<Oid> types;
    names.reserve(static_cast<std::size_t>(fields));
    for (int i = 0; i < fields; ++i) {
      std::string name = PQfname(r, i);
      auto declared = DeclaredNames().find(name);
      names.push_back(declared == DeclaredNames().end() ? name : declared->second);
      types.push_back(PQftype(r, i));
    }
    auto columns = std::make_shared<Columns>(std::move(names));
    const int rows = PQntuples(r);
    for (int row = 0; row < rows; ++row) {
      std::vector<Value> values;
      values.reserve(static_cast<std::size_t>(fields));
      for (int i = 0; i < fields; ++i) {
        values.push_back(CellValue(r, row, i, types[static_cast<std::size_t>(i)]));
      }
      if (!on_row(Row(columns, std::move(values)))) return;
    }
  }

  std::int64_t LastInsertId() override {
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
      if (PQtransactionStatus(conn_) != PQTRANS_IDLE) Execute("ROLLBACK", {});
    } else {
      std::string sp = "sp" + std::to_string(depth_);
      Execute("ROLLBACK TO " + sp, {});
      Execute("RELEASE " + sp, {});
    }
  }

  bool InTransaction() const override { return depth_ > 0; }

 private:
  Result Run(std::string_view sql, const Params& params) {
    auto cached = rewritten_.find(std::string(sql));
    if (cached == rewritten_.end()) {
      int count = 0;
      std::string numbered = ServerSql(sql, &count);
      if (rewritten_.size() > 512) rewritten_.clear();
      cached = rewritten_.emplace(std::string(sql), std::make_pair(std::move(numbered), count)).first;
    }
    const std::string& text = cached->second.first;
    const int expected = cached->second.second;
    if (expected != static_cast<int>(params.size())) {
      throw Error("參數個數不符（需要 " + std::to_string(expected) + " 個，給了 " +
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
    Result result(PQexecParams(conn_, text.c_str(), static_cast<int>(params.size()), nullptr,
                               values.data(), nullptr, nullptr, 0));
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) Fail(result.get(), sql);
    return result;
  }

  [[noreturn]] void Fail(PGresult* result, std::string_view sql) {
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    if (IsBusyState(state)) throw BusyError();
    std::string message = result ? PQresultErrorMessage(result) : "";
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
  std::unordered_map<std::string, std::pair<std::string, int>> rewritten_;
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

}  // namespace

std::unique_ptr<Connection> OpenPostgres(const PgOptions& options) {
  const std::string schema = ToLowerAscii(options.schema);
  if (!IsPlainIdentifier(schema)) throw Error("資料庫名稱不合法：" + options.schema);
  std::string description;
  std::unique_ptr<PGconn, ConnDeleter> conn(Connect(options.server, &description));
  description += " (" + schema + ")";
  Exec(conn.get(), "SET client_min_messages = warning");
  Exec(conn.get(), "SET standard_conforming_strings = on");
  Exec(conn.get(), "SET lock_timeout = " + std::to_string(std::max(1, options.server.lock_timeout_ms)));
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

}  // namespace duvo::db
