#define SQLITE_HAS_CODEC 1
#include "core/db/sqlite_connection.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <list>
#include <system_error>
#include <unordered_map>

#include "core/db/file_system.h"
#include "shared/private_file.h"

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
  const std::filesystem::path& path() const { return path_; }
  // A connection belongs to one thread; another thread opens the file again under the key.
  std::unique_ptr<Connection> OpenAgain(const std::string& key) const override {
    return OpenSqlite(path_, SqliteOptions{key});
  }

  std::int64_t Execute(std::string_view sql, const Params& params) override {
    // Nothing else runs while the statement steps, and the lease unbinds before returning, so the
    // texts are bound where they lie instead of copied.
    Lease lease(*this, sql, params, SQLITE_STATIC);
    int rc;
    while ((rc = sqlite3_step(lease.stmt())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) Fail(rc, sql);
    return sqlite3_changes(db_);
  }

  void QueryEach(std::string_view sql, const Params& params,
                 const std::function<bool(const Row&)>& on_row) override {
    // The lease keeps the statement out of reach of the cache's eviction while rows are handed
    // out: the callback may run other queries, even this same one, on this connection.
    Lease lease(*this, sql, params);
    sqlite3_stmt* stmt = lease.stmt();
    // One Row for the whole run, its values refilled in place: a large query would otherwise
    // allocate and free a vector and every text of every row.
    Row row(nullptr, {});
    std::size_t n = 0;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      if (n == 0) {
        // Read the shape after the first step: a cached statement is prepared again when the
        // schema changed, and its columns may have changed with it. The names kept from the last
        // run are reused when they still hold (a query run once per line of a file would
        // otherwise build its name index every time).
        const int count = sqlite3_column_count(stmt);
        std::shared_ptr<const Columns>& kept = lease.columns();
        if (!SameNames(stmt, count, kept.get())) {
          std::vector<std::string> names;
          names.reserve(static_cast<std::size_t>(count));
          for (int i = 0; i < count; ++i) names.emplace_back(sqlite3_column_name(stmt, i));
          kept = std::make_shared<Columns>(std::move(names));
        }
        row.set_columns(kept);
        n = static_cast<std::size_t>(count);
        row.values().resize(n);
      }
      std::vector<Value>& values = row.values();
      for (std::size_t i = 0; i < n; ++i) AssignColumn(stmt, static_cast<int>(i), values[i]);
      if (!on_row(row)) return;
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
  static bool SameNames(sqlite3_stmt* stmt, int n, const Columns* columns) {
    if (!columns || columns->names().size() != static_cast<std::size_t>(n)) return false;
    for (int i = 0; i < n; ++i) {
      if (columns->names()[static_cast<std::size_t>(i)] != sqlite3_column_name(stmt, i)) {
        return false;
      }
    }
    return true;
  }

  static void AssignColumn(sqlite3_stmt* stmt, int i, Value& value) {
    switch (sqlite3_column_type(stmt, i)) {
      case SQLITE_INTEGER:
        value.AssignInt(sqlite3_column_int64(stmt, i));
        return;
      case SQLITE_FLOAT:
        value.AssignReal(sqlite3_column_double(stmt, i));
        return;
      case SQLITE_NULL:
        value.AssignNull();
        return;
      default: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        const int bytes = sqlite3_column_bytes(stmt, i);
        value.AssignText(std::string_view(text ? text : "", static_cast<std::size_t>(bytes)));
        return;
      }
    }
  }

  // Prepared statements are kept for reuse, several per text when one is still running while the
  // same text is asked for again (a query inside the row callback of the same query).
  struct CachedStatement {
    std::string sql;
    sqlite3_stmt* stmt = nullptr;
    bool running = false;
    std::shared_ptr<const Columns> columns;  // of its last run that returned rows
    // The parameters of the current run as bound, when the caller's may change while it runs:
    // SQLite reads them where they lie instead of copying each text at every run.
    Params bound;
  };
  // Most recently used first.
  using CacheList = std::list<CachedStatement>;

  // One run of a cached statement: bound on creation, reset and handed back to the cache when the
  // run ends, whichever way it ends.
  class Lease {
   public:
    // The parameters are copied for the run (into the statement's entry) unless `texts` is
    // SQLITE_STATIC, which a caller may ask for only when they cannot change before the run ends
    // (no callback runs meanwhile).
    Lease(SqliteConnection& owner, std::string_view sql, const Params& params,
          sqlite3_destructor_type texts = SQLITE_TRANSIENT)
        : owner_(owner), entry_(owner.Acquire(sql, params, texts)) {}
    ~Lease() { owner_.Release(entry_); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    sqlite3_stmt* stmt() const { return entry_->stmt; }
    std::shared_ptr<const Columns>& columns() const { return entry_->columns; }

   private:
    SqliteConnection& owner_;
    CacheList::iterator entry_;
  };

  CacheList::iterator Acquire(std::string_view sql, const Params& params,
                              sqlite3_destructor_type texts) {
    CacheList::iterator entry = cache_.end();
    // A loop runs one or two statements per row (a read and a write): the two most recently used
    // are compared first, which costs less than hashing the text.
    int looked = 0;
    for (auto it = cache_.begin(); it != cache_.end() && looked < 2; ++it, ++looked) {
      if (!it->running && it->sql == sql) {
        entry = it;
        break;
      }
    }
    // Otherwise looked up by the text as given: a loop running one statement per row would
    // otherwise copy and hash a new key every time.
    if (entry == cache_.end()) {
      auto [first, last] = by_sql_.equal_range(sql);
      for (auto it = first; it != last; ++it) {
        if (!it->second->running) {
          entry = it->second;
          break;
        }
      }
    }
    if (entry == cache_.end()) {
      std::string key(sql);
      sqlite3_stmt* stmt = nullptr;
      int rc = sqlite3_prepare_v2(db_, key.c_str(), static_cast<int>(key.size()), &stmt, nullptr);
      if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        Fail(rc, sql);
      }
      cache_.push_front(CachedStatement{key, stmt, false, nullptr});
      entry = cache_.begin();
      by_sql_.emplace(std::move(key), entry);
    } else {
      cache_.splice(cache_.begin(), cache_, entry);
    }
    entry->running = true;
    try {
      const int expected = sqlite3_bind_parameter_count(entry->stmt);
      if (expected != static_cast<int>(params.size())) {
        throw Error("參數個數不符（需要 " + std::to_string(expected) + " 個，給了 " +
                    std::to_string(params.size()) + " 個）：" + std::string(sql));
      }
      const Params* values = &params;
      if (texts != SQLITE_STATIC) {
        // Kept with the statement until the run ends (the values keep their room between runs).
        entry->bound.assign(params.begin(), params.end());
        values = &entry->bound;
      }
      for (int i = 0; i < expected; ++i) {
        Bind(entry->stmt, i + 1, (*values)[static_cast<std::size_t>(i)], SQLITE_STATIC);
      }
    } catch (...) {
      Release(entry);
      throw;
    }
    EvictIdle();
    return entry;
  }

  void Release(CacheList::iterator entry) {
    sqlite3_reset(entry->stmt);
    sqlite3_clear_bindings(entry->stmt);
    entry->running = false;
    EvictIdle();
  }

  // Finalizes idle statements, least recently used first, until the cache is back within its
  // limit. A running statement is never touched: finalizing it under a caller that is still
  // stepping through it would pull the rows out from under that caller.
  void EvictIdle() {
    auto it = cache_.end();
    while (cache_.size() > kCacheLimit && it != cache_.begin()) {
      --it;
      if (it->running) continue;
      auto [first, last] = by_sql_.equal_range(it->sql);
      for (auto m = first; m != last; ++m) {
        if (m->second == it) {
          by_sql_.erase(m);
          break;
        }
      }
      sqlite3_finalize(it->stmt);
      it = cache_.erase(it);
    }
  }

  void Bind(sqlite3_stmt* stmt, int index, const Value& value, sqlite3_destructor_type texts) {
    int rc = SQLITE_OK;
    const auto& raw = value.raw();
    if (auto* i = std::get_if<std::int64_t>(&raw)) {
      rc = sqlite3_bind_int64(stmt, index, *i);
    } else if (auto* d = std::get_if<double>(&raw)) {
      rc = sqlite3_bind_double(stmt, index, *d);
    } else if (auto* s = std::get_if<std::string>(&raw)) {
      rc = sqlite3_bind_text(stmt, index, s->data(), static_cast<int>(s->size()), texts);
    } else {
      rc = sqlite3_bind_null(stmt, index);
    }
    if (rc != SQLITE_OK) Fail(rc, "bind");
  }

  void ClearCache() {
    for (CachedStatement& entry : cache_) sqlite3_finalize(entry.stmt);
    cache_.clear();
    by_sql_.clear();
  }

  [[noreturn]] void Fail(int rc, std::string_view sql) {
    // Still locked when the busy time-out ran out: the caller's transaction rolls back.
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) throw BusyError(rc);
    std::string message = sqlite3_errmsg(db_);
    if (message.empty() || rc == SQLITE_NOTADB) message = sqlite3_errstr(rc);
    throw Error(message + "（" + path_.filename().string() + "：" + std::string(sql.substr(0, 200)) +
                    "）",
                rc);
  }

  static constexpr std::size_t kCacheLimit = 128;
  sqlite3* db_;
  std::filesystem::path path_;
  CacheList cache_;
  // Found by a string_view of the text without making a string of it.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };
  std::unordered_multimap<std::string, CacheList::iterator, TextHash, std::equal_to<>> by_sql_;
  int depth_ = 0;
};

// A new database file: ATTACH opens with the flags of the main connection, which does not create
// files, and SQLite itself would create it with the umask's permissions; an empty file is a valid
// new database, so the file is made here, private from the start.
void CreateEmptyFile(const std::filesystem::path& path) {
  std::string error;
  if (!CreatePrivateFile(path, &error)) throw Error(error, SQLITE_CANTOPEN);
}

// SQLite gives the journal files the mode of the database but the group of the process; a reader
// of the clerks' group needs them in that group too.
void ShareJournalsWithTheGroup(const std::filesystem::path& path) {
  const std::optional<gid_t> group = PrivateFileGroup();
  struct stat st {};
  if (!group || ::stat(path.c_str(), &st) != 0 || st.st_gid != *group) return;
  for (const char* suffix : {"-wal", "-shm"}) MakeFilePrivate(path.string() + suffix);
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
  if (const std::string network = options.allow_network_fs ? "" : NetworkFileSystemOf(path);
      !network.empty()) {
    throw Error(NetworkFileSystemRefusal(path, network), SQLITE_CANTOPEN);
  }
  std::error_code ec;
  if (!options.create && !std::filesystem::exists(path, ec)) {
    throw Error("資料庫檔案不存在：" + path.string(), SQLITE_CANTOPEN);
  }
  if (options.create && !std::filesystem::exists(path, ec)) {
    std::string error;
    // Another process may have created it in between; that one is then opened.
    if (!CreatePrivateFile(path, &error) && !std::filesystem::exists(path, ec)) {
      throw Error(error, SQLITE_CANTOPEN);
    }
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
  ShareJournalsWithTheGroup(path);
  return connection;
}

std::unique_ptr<Connection> OpenScratchSqlite(const std::filesystem::path& path,
                                              const SqliteOptions& options) {
  try {
    return OpenSqlite(path, options);
  } catch (const Error& e) {
    if (e.code() != SQLITE_NOTADB) throw;
  }
  std::error_code ec;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    std::filesystem::remove(path.string() + suffix, ec);
  }
  SqliteOptions fresh = options;
  fresh.create = true;
  return OpenSqlite(path, fresh);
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
    // The new file takes the place of the old one with the old one's permissions.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
      if (::chown(temp.c_str(), static_cast<uid_t>(-1), st.st_gid) != 0) {
        // Not a member of that group: the file stays in ours, readable by its owner only.
      } else {
        ::chmod(temp.c_str(), st.st_mode & 0770);
      }
    }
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

namespace {

// Copies the first `length` bytes (all of them when negative) of a file SQLite holds open, through
// SQLite's own handle: opening and closing a descriptor of our own on a database file would drop
// every lock this process holds on it (POSIX locks belong to the process, not the descriptor).
// With `may_shrink`, the file may grow shorter while it is copied (another program's checkpoint
// trims a database that shrank): the bytes past its new end read as zeros, as SQLite gives them.
void CopyThroughHandle(sqlite3_file* from, sqlite3_int64 length, const std::filesystem::path& to,
                       const std::filesystem::path& source, bool may_shrink = false) {
  if (from == nullptr || from->pMethods == nullptr) {
    throw Error("無法複製資料庫：" + source.string());
  }
  sqlite3_int64 size = 0;
  if (from->pMethods->xFileSize(from, &size) != SQLITE_OK) {
    throw Error("無法讀取資料庫 " + source.string());
  }
  if (length >= 0) size = std::min(size, length);
  const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw Error("無法寫入 " + to.string() + "：" + std::strerror(errno), SQLITE_CANTOPEN);
  constexpr sqlite3_int64 kChunk = 1 << 20;
  std::vector<char> buffer(static_cast<std::size_t>(kChunk));
  bool ok = true;
  for (sqlite3_int64 offset = 0; ok && offset < size;) {
    const int n = static_cast<int>(std::min(kChunk, size - offset));
    const int rc = from->pMethods->xRead(from, buffer.data(), n, offset);
    if (rc != SQLITE_OK && !(may_shrink && rc == SQLITE_IOERR_SHORT_READ)) {
      ::close(fd);
      throw Error("無法讀取資料庫 " + source.string());
    }
    for (int done = 0; ok && done < n;) {
      const ssize_t w = ::write(fd, buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      ok = w > 0;
      if (ok) done += static_cast<int>(w);
    }
    offset += n;
  }
  const int write_errno = errno;
  if (::close(fd) != 0) ok = false;
  if (!ok) throw Error("無法寫入 " + to.string() + "：" + std::strerror(write_errno));
}

}  // namespace

void SnapshotSqlite(const std::filesystem::path& source, const std::string& key,
                    const std::filesystem::path& target) {
  std::error_code ec;
  const std::filesystem::path target_wal = target.string() + "-wal";
  auto remove_copy = [&] {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
      std::filesystem::remove(target.string() + suffix, ec);
    }
  };
  remove_copy();
  CreateEmptyFile(target);
  sqlite3* from = nullptr;
  sqlite3* checkpointer = nullptr;
  sqlite3* copy = nullptr;
  const auto close_all = [&] {
    sqlite3_close_v2(copy);
    sqlite3_close_v2(checkpointer);
    sqlite3_close_v2(from);
    copy = checkpointer = from = nullptr;
  };
  const auto open = [&](const std::filesystem::path& path, sqlite3** db) {
    if (sqlite3_open_v2(path.c_str(), db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
      throw Error("無法開啟資料庫 " + path.string() + "：" + (*db ? sqlite3_errmsg(*db) : ""));
    }
    ApplyKey(*db, key);
    sqlite3_busy_timeout(*db, 15000);
  };
  const auto exec = [&](sqlite3* db, const char* sql) {
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) return;
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) throw BusyError(rc);
    if (rc == SQLITE_NOTADB) {
      throw Error("資料庫密碼不符或檔案不是資料庫：" + source.string(), SQLITE_NOTADB);
    }
    throw Error(std::string("無法複製資料庫：") + sqlite3_errmsg(db), rc);
  };
  const auto integer = [&](sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_int64 value = -1;
    int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    if (rc == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) value = sqlite3_column_int64(stmt, 0);
    if (stmt != nullptr) rc = sqlite3_finalize(stmt);
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) throw BusyError(rc);
    if (rc == SQLITE_NOTADB) {
      throw Error("資料庫密碼不符或檔案不是資料庫：" + source.string(), SQLITE_NOTADB);
    }
    if (value < 0) throw Error(std::string("無法複製資料庫：") + sqlite3_errmsg(db), rc);
    return value;
  };
  try {
    // The file is already encrypted under the key, so its bytes, copied while nothing can change
    // them, are an equally encrypted snapshot: no page is decrypted or encrypted again.
    open(source, &from);
    integer(from, "SELECT count(*) FROM sqlite_master");  // the key fits
    bool wal = false;
    {
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v2(from, "PRAGMA journal_mode", -1, &stmt, nullptr) == SQLITE_OK &&
          sqlite3_step(stmt) == SQLITE_ROW) {
        const unsigned char* mode = sqlite3_column_text(stmt, 0);
        wal = mode != nullptr && std::string(reinterpret_cast<const char*>(mode)) == "wal";
      }
      sqlite3_finalize(stmt);
    }
    const sqlite3_int64 page_size = integer(from, "PRAGMA page_size");
    const auto checkpoint = [&](int* frames, int* backfilled) {
      return sqlite3_wal_checkpoint_v2(checkpointer, "main", SQLITE_CHECKPOINT_PASSIVE, frames,
                                       backfilled);
    };
    if (wal) {
      // A checkpoint from a connection of its own (ours would hold its read mark back). Run first
      // without the write lock, while writers still go on, so that the one under it has little
      // left to copy and to wait for the disk with.
      open(source, &checkpointer);
      integer(checkpointer, "SELECT count(*) FROM sqlite_master");
      int frames = -1;
      int backfilled = -1;
      checkpoint(&frames, &backfilled);
    }
    // The write lock: no other connection commits and none can start the -wal over, so the
    // committed state stays put: the main file plus the frames of the -wal up to the last one,
    // which our read mark pins. Readers go on; writers wait for the copy, within their busy time
    // (the copy runs at about a second for 445 MB, well inside it), so the lock is held for
    // nothing but the last checkpoint and the copy. A lock-free copy would have to be retried
    // until no commit fell into it, which a steady writer may never allow.
    exec(from, "BEGIN IMMEDIATE");
    bool wal_copied = false;
    if (wal) {
      // A checkpoint needs no write lock: this one, or another program's at any time, copies
      // frames into the main file, but only frames up to our read mark, all of them in the -wal
      // we copy, which a later open replays over whatever such a checkpoint wrote meanwhile. Run
      // to its end here, it leaves the main file holding everything, and the -wal may stay behind.
      int frames = -1;
      int backfilled = -1;
      const int rc = checkpoint(&frames, &backfilled);
      sqlite3_close_v2(checkpointer);
      checkpointer = nullptr;
      sqlite3_file* journal = nullptr;
      sqlite3_file_control(from, "main", SQLITE_FCNTL_JOURNAL_POINTER, &journal);
      if (rc != SQLITE_OK || frames < 0 || backfilled < frames) {
        // Some frames stay only in the -wal (a reader of an older state holds them back, or
        // another checkpoint was under way): it is copied up to the last frame of our state
        // (all of it when that count is unknown; an open stops at the first frame not written
        // under the file's current salt).
        const sqlite3_int64 wal_length = rc == SQLITE_OK && frames >= 0 ? 32 + frames * (24 + page_size) : -1;
        CopyThroughHandle(journal, wal_length, target_wal, source);
        wal_copied = true;
      }
    }
    sqlite3_file* main_file = nullptr;
    sqlite3_file_control(from, "main", SQLITE_FCNTL_FILE_POINTER, &main_file);
    // While the -wal is copied, another program's checkpoint may still end by trimming the main
    // file (the database shrank): what the copy misses there, the copied -wal holds, and the
    // checkpoint of the copy below restores and trims it the same way.
    CopyThroughHandle(main_file, -1, target, source, wal_copied);
    exec(from, "ROLLBACK");
    sqlite3_close_v2(from);
    from = nullptr;

    // The copy stands alone: what its -wal holds goes into it (the copy is scratch until it is
    // archived and checked: nothing waits for the disk), and the -wal goes when it is closed.
    // Otherwise it is left as it was, with the source's journal mode: switching it would
    // rewrite its header and wait for all of it to reach the disk.
    open(target, &copy);
    exec(copy, "PRAGMA synchronous = OFF");
    integer(copy, "SELECT count(*) FROM sqlite_master");
    if (std::filesystem::exists(target_wal, ec)) exec(copy, "PRAGMA wal_checkpoint(TRUNCATE)");
    // A cheap but real check: the key opens it, the schema reads, and the file is as long as the
    // pages it claims.
    const sqlite3_int64 pages = integer(copy, "PRAGMA page_count");
    const sqlite3_int64 copy_page_size = integer(copy, "PRAGMA page_size");
    integer(copy, "SELECT count(*) FROM sqlite_master WHERE type = 'table'");
    sqlite3_close_v2(copy);
    copy = nullptr;
    for (const char* suffix : {"-wal", "-shm"}) std::filesystem::remove(target.string() + suffix, ec);
    const auto length = std::filesystem::file_size(target, ec);
    if (ec || static_cast<sqlite3_int64>(length) != pages * copy_page_size) {
      throw Error("資料庫快照大小不符：" + source.string());
    }
  } catch (...) {
    if (from != nullptr) sqlite3_exec(from, "ROLLBACK", nullptr, nullptr, nullptr);
    close_all();
    remove_copy();
    throw;
  }
  close_all();
}

}  // namespace duvo::db
