#define SQLITE_HAS_CODEC 1
#include "core/db/sqlite_connection.h"

#include <sqlite3.h>

#include <cstdio>
#include <system_error>
#include <unordered_map>

namespace duvo::db {
namespace {

// The cipher settings this program's files are written with. They are stated here rather than
// taken from the library's defaults, so a newer SQLCipher cannot silently change them; moving to
// other settings is a migration of its own.
constexpr const char* kCipherPragmas[] = {
    "PRAGMA cipher_page_size = 1024",
    "PRAGMA kdf_iter = 64000",
    "PRAGMA cipher_use_hmac = ON",
};

class SqliteConnection : public Connection {
 public:
  SqliteConnection(sqlite3* db, std::filesystem::path path) : db_(db), path_(std::move(path)) {}
  ~SqliteConnection() override {
    ClearCache();
    sqlite3_close_v2(db_);
  }

  Engine engine() const override { return Engine::kSqlite; }
  std::string Describe() const override { return path_.string(); }

  std::int64_t Execute(std::string_view sql, const Params& params) override {
    sqlite3_stmt* stmt = Prepare(sql, params);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (rc != SQLITE_DONE) Fail(rc, sql);
    return sqlite3_changes(db_);
  }

  void QueryEach(std::string_view sql, const Params& params,
                 const std::function<bool(const Row&)>& on_row) override {
    sqlite3_stmt* stmt = Prepare(sql, params);
    struct Resetter {
      sqlite3_stmt* s;
      ~Resetter() {
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
      }
    } resetter{stmt};
    std::shared_ptr<const Columns> columns;
    int n = 0;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      if (!columns) {
        // Read the shape after the first step: a cached statement is prepared again when the
        // schema changed, and its columns may have changed with it.
        n = sqlite3_column_count(stmt);
        std::vector<std::string> names;
        names.reserve(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) names.emplace_back(sqlite3_column_name(stmt, i));
        columns = std::make_shared<Columns>(std::move(names));
      }
      std::vector<Value> values;
      values.reserve(static_cast<std::size_t>(n));
      for (int i = 0; i < n; ++i) values.push_back(ColumnValue(stmt, i));
      if (!on_row(Row(columns, std::move(values)))) return;
    }
    if (rc != SQLITE_DONE) Fail(rc, sql);
  }

  std::int64_t LastInsertId() override { return sqlite3_last_insert_rowid(db_); }
  std::string RowIdName() const override { return "rowid"; }

  std::vector<std::string> TableColumns(std::string_view table) override {
    std::vector<std::string> names;
    if (!IsPlainIdentifier(table)) return names;
    QueryEach("PRAGMA table_info(" + std::string(table) + ")", {}, [&names](const Row& row) {
      names.push_back(row.Text("name"));
      return true;
    });
    return names;
  }

  std::vector<std::string> TableNames() override {
    std::vector<std::string> names;
    QueryEach(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
        "ORDER BY name",
        {}, [&names](const Row& row) {
          names.push_back(row.Text("name"));
          return true;
        });
    return names;
  }

  void Begin(TxMode mode) override {
    if (depth_ == 0) {
      Execute(mode == TxMode::kImmediate ? "BEGIN IMMEDIATE" : "BEGIN", {});
    } else {
      Execute("SAVEPOINT sp" + std::to_string(depth_), {});
    }
    ++depth_;
  }

  void Commit() override {
    if (depth_ == 0) throw Error("沒有進行中的交易可以確認");
    if (depth_ == 1) {
      Execute("COMMIT", {});
    } else {
      Execute("RELEASE sp" + std::to_string(depth_ - 1), {});
    }
    --depth_;
  }

  void Rollback() override {
    if (depth_ == 0) return;
    --depth_;
    if (depth_ == 0) {
      if (!sqlite3_get_autocommit(db_)) Execute("ROLLBACK", {});
    } else {
      std::string sp = "sp" + std::to_string(depth_);
      Execute("ROLLBACK TO " + sp, {});
      Execute("RELEASE " + sp, {});
    }
  }

  bool InTransaction() const override { return depth_ > 0; }

  sqlite3* handle() { return db_; }

 private:
  static Value ColumnValue(sqlite3_stmt* stmt, int i) {
    switch (sqlite3_column_type(stmt, i)) {
      case SQLITE_INTEGER: return Value(static_cast<long long>(sqlite3_column_int64(stmt, i)));
      case SQLITE_FLOAT: return Value(sqlite3_column_double(stmt, i));
      case SQLITE_NULL: return Value();
      default: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        int bytes = sqlite3_column_bytes(stmt, i);
        return Value(std::string(text ? text : "", static_cast<std::size_t>(bytes)));
      }
    }
  }

  sqlite3_stmt* Prepare(std::string_view sql, const Params& params) {
    sqlite3_stmt* stmt = nullptr;
    std::string key(sql);
    auto it = cache_.find(key);
    if (it != cache_.end()) {
      stmt = it->second;
    } else {
      int rc = sqlite3_prepare_v2(db_, key.c_str(), static_cast<int>(key.size()), &stmt, nullptr);
      if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        Fail(rc, sql);
      }
      if (cache_.size() >= kCacheLimit) ClearCache();
      cache_.emplace(std::move(key), stmt);
    }
    const int expected = sqlite3_bind_parameter_count(stmt);
    if (expected != static_cast<int>(params.size())) {
      throw Error("參數個數不符（需要 " + std::to_string(expected) + " 個，給了 " +
                  std::to_string(params.size()) + " 個）：" + std::string(sql));
    }
    for (int i = 0; i < expected; ++i) Bind(stmt, i + 1, params[static_cast<std::size_t>(i)]);
    return stmt;
  }

  void Bind(sqlite3_stmt* stmt, int index, const Value& value) {
    int rc = SQLITE_OK;
    const auto& raw = value.raw();
    if (auto* i = std::get_if<std::int64_t>(&raw)) {
      rc = sqlite3_bind_int64(stmt, index, *i);
    } else if (auto* d = std::get_if<double>(&raw)) {
      rc = sqlite3_bind_double(stmt, index, *d);
    } else if (auto* s = std::get_if<std::string>(&raw)) {
      rc = sqlite3_bind_text(stmt, index, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
    } else {
      rc = sqlite3_bind_null(stmt, index);
    }
    if (rc != SQLITE_OK) Fail(rc, "bind");
  }

  void ClearCache() {
    for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
    cache_.clear();
  }

  [[noreturn]] void Fail(int rc, std::string_view sql) {
    std::string message = sqlite3_errmsg(db_);
    if (message.empty() || rc == SQLITE_NOTADB) message = sqlite3_errstr(rc);
    throw Error(message + "（" + path_.filename().string() + "：" + std::string(sql.substr(0, 200)) +
                    "）",
                rc);
  }

  static constexpr std::size_t kCacheLimit = 128;
  sqlite3* db_;
  std::filesystem::path path_;
  std::unordered_map<std::string, sqlite3_stmt*> cache_;
  int depth_ = 0;
};

// ATTACH opens with the flags of the main connection, which does not create files; an empty file
// is a valid new database, so the target is made empty first.
void CreateEmptyFile(const std::filesystem::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) throw Error("無法建立檔案：" + path.string());
  std::fclose(f);
}

void ApplyKey(sqlite3* db, const std::string& key) {
  if (key.empty()) return;
  if (sqlite3_key(db, key.data(), static_cast<int>(key.size())) != SQLITE_OK) {
    throw Error("無法設定資料庫密碼");
  }
  for (const char* pragma : kCipherPragmas) {
    if (sqlite3_exec(db, pragma, nullptr, nullptr, nullptr) != SQLITE_OK) {
      throw Error(std::string("無法設定加密參數：") + sqlite3_errmsg(db));
    }
  }
}

}  // namespace

std::unique_ptr<Connection> OpenSqlite(const std::filesystem::path& path,
                                       const SqliteOptions& options) {
  std::error_code ec;
  if (!options.create && !std::filesystem::exists(path, ec)) {
    throw Error("資料庫檔案不存在：" + path.string(), SQLITE_CANTOPEN);
  }
  sqlite3* raw = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (options.create ? SQLITE_OPEN_CREATE : 0);
  int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
    sqlite3_close_v2(raw);
    throw Error("無法開啟資料庫 " + path.string() + "：" + message, rc);
  }
  sqlite3_extended_result_codes(raw, 0);
  std::unique_ptr<Connection> connection = std::make_unique<SqliteConnection>(raw, path);
  ApplyKey(raw, options.key);
  sqlite3_busy_timeout(raw, options.busy_timeout_ms);
  try {
    // The first read tells whether the key fits (or the file is a database at all).
    connection->Scalar("SELECT count(*) FROM sqlite_master");
  } catch (const Error& e) {
    if (e.code() == SQLITE_NOTADB) {
      throw Error("資料庫密碼不符或檔案不是資料庫：" + path.string(), SQLITE_NOTADB);
    }
    throw;
  }
  connection->Scalar("PRAGMA journal_mode = WAL");
  connection->Execute("PRAGMA synchronous = FULL");
  connection->Execute("PRAGMA foreign_keys = OFF");
  return connection;
}

void ChangeSqliteKey(const std::filesystem::path& path, const std::string& old_key,
                     const std::string& new_key) {
  std::filesystem::path temp = path;
  temp += ".rekey";
  std::error_code ec;
  std::filesystem::remove(temp, ec);
  {
    std::unique_ptr<Connection> source = OpenSqlite(path, SqliteOptions{old_key});
    CreateEmptyFile(temp);
    source->Execute("ATTACH DATABASE ? AS rekeyed KEY ?", {temp.string(), new_key});
    try {
      source->Scalar("SELECT sqlcipher_export('rekeyed')");
      source->Execute("DETACH DATABASE rekeyed");
    } catch (...) {
      std::filesystem::remove(temp, ec);
      throw;
    }
    // Fold the journal into the old file so nothing is left behind in it.
    source->Scalar("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    throw Error("無法更換資料庫檔案：" + path.string());
  }
  std::filesystem::remove(path.string() + "-wal", ec);
  std::filesystem::remove(path.string() + "-shm", ec);
}

void ExportSqliteCopy(Connection& connection, const std::filesystem::path& target,
                      const std::string& key) {
  std::error_code ec;
  std::filesystem::remove(target, ec);
  CreateEmptyFile(target);
  connection.Execute("ATTACH DATABASE ? AS exported KEY ?", {target.string(), key});
  try {
    connection.Scalar("SELECT sqlcipher_export('exported')");
  } catch (...) {
    connection.Execute("DETACH DATABASE exported");
    std::filesystem::remove(target, ec);
    throw;
  }
  connection.Execute("DETACH DATABASE exported");
}

}  // namespace duvo::db
