#include "core/db/sqlite_connection.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <type_traits>

#include "shared/private_file.h"
#include "support/temp_dir.h"

namespace duvo::db {
namespace {

using duvo::testing::ReadFile;
using duvo::testing::ScopedUmask;
using duvo::testing::TempDir;

std::unique_ptr<Connection> Create(const std::filesystem::path& path, const std::string& key) {
  auto c = OpenSqlite(path, SqliteOptions{key, true});
  c->Execute("CREATE TABLE T (NAME TEXT, N INTEGER, F REAL)");
  return c;
}

TEST(SqliteConnectionTest, EncryptedFileOpensOnlyWithItsKey) {
  TempDir dir;
  const auto path = dir / "Public.db";
  Create(path, "s3cret")->Execute("INSERT INTO T (NAME) VALUES ('王小明')");
  // Nothing readable in the file itself.
  EXPECT_EQ(ReadFile(path).find("SQLite format 3"), std::string::npos);
  for (const std::string key : {"", "wrong", "S3CRET"}) {
    try {
      OpenSqlite(path, SqliteOptions{key});
      ADD_FAILURE() << "opened with key [" << key << "]";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find("資料庫密碼不符"), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(OpenSqlite(path, SqliteOptions{"s3cret"})->Scalar("SELECT NAME FROM T").AsText(),
            "王小明");
}

// A second connection for another thread: the same encrypted file, seeing what the first
// commits while the first holds its own transaction apart.
TEST(SqliteConnectionTest, OpenedAgainReachesTheSameFileUnderItsKey) {
  TempDir dir;
  const auto path = dir / "Work.db";
  const std::unique_ptr<Connection> first = Create(path, "s3cret");
  const std::unique_ptr<Connection> second = first->OpenAgain("s3cret");
  second->Execute("INSERT INTO T (NAME) VALUES ('甲')");
  EXPECT_EQ(first->Scalar("SELECT COUNT(*) FROM T").AsInt(), 1);
  {
    Transaction tx(*second);
    second->Execute("INSERT INTO T (NAME) VALUES ('乙')");
    EXPECT_EQ(first->Scalar("SELECT COUNT(*) FROM T").AsInt(), 1);  // not committed yet
    tx.Commit();
  }
  EXPECT_EQ(first->Scalar("SELECT COUNT(*) FROM T").AsInt(), 2);
  EXPECT_THROW(first->OpenAgain("wrong"), Error);
}

TEST(SqliteConnectionTest, PlainFileRefusesAKeyAndMissingFileIsReported) {
  TempDir dir;
  Create(dir / "plain.db", "");
  EXPECT_NE(ReadFile(dir / "plain.db").find("SQLite format 3"), std::string::npos);
  EXPECT_THROW(OpenSqlite(dir / "plain.db", SqliteOptions{"key"}), Error);
  EXPECT_THROW(OpenSqlite(dir / "missing.db", SqliteOptions{}), Error);
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.db"));
}

TEST(SqliteConnectionTest, ValuesTravelAsBoundParameters) {
  TempDir dir;
  auto c = Create(dir / "t.db", "");
  const std::string tricky = "O'Brien'); DROP TABLE T; --";
  c->Execute("INSERT INTO T (NAME, N, F) VALUES (?, ?, ?)", {tricky, 5000000, 1.5});
  c->Execute("INSERT INTO T (NAME, N, F) VALUES (?, ?, ?)", {nullptr, 0, 0.0});
  auto rows = c->Query("SELECT * FROM T WHERE NAME = ?", {tricky});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Text("name"), tricky);  // column names without regard to case
  EXPECT_EQ(rows[0].Int("N"), 5000000);
  EXPECT_DOUBLE_EQ(rows[0].Real("F"), 1.5);
  EXPECT_TRUE(c->QueryOne("SELECT NAME FROM T WHERE NAME IS NULL")->IsNull("NAME"));
  EXPECT_THROW(rows[0].Get("MISSING"), Error);
  // A statement with more "?" than values is not run.
  EXPECT_THROW(c->Execute("INSERT INTO T (NAME, N) VALUES (?, ?)", {"only one"}), Error);
  EXPECT_EQ(c->Scalar("SELECT COUNT(*) FROM T").AsInt(), 2);
}

TEST(SqliteConnectionTest, TransactionsRollBackUnlessCommitted) {
  TempDir dir;
  auto c = Create(dir / "t.db", "");
  {
    Transaction tx(*c, TxMode::kImmediate);
    c->Execute("INSERT INTO T (NAME) VALUES ('kept')");
    {
      Transaction inner(*c);
      c->Execute("INSERT INTO T (NAME) VALUES ('dropped')");
    }  // the savepoint rolls back alone
    tx.Commit();
  }
  {
    Transaction tx(*c);
    c->Execute("INSERT INTO T (NAME) VALUES ('never')");
  }
  std::vector<std::string> names;
  for (const Row& row : c->Query("SELECT NAME FROM T")) names.push_back(row.Text("NAME"));
  EXPECT_EQ(names, std::vector<std::string>{"kept"});
  EXPECT_FALSE(c->InTransaction());
}

TEST(SqliteConnectionTest, ChangeKeyMovesBetweenPlainAndEncrypted) {
  TempDir dir;
  const auto path = dir / "Data01.db";
  Create(path, "")->Execute("INSERT INTO T (NAME, N) VALUES ('陳美玲', 7)");
  ChangeSqliteKey(path, "", "first");
  EXPECT_THROW(OpenSqlite(path, SqliteOptions{""}), Error);
  ChangeSqliteKey(path, "first", "second");
  EXPECT_THROW(OpenSqlite(path, SqliteOptions{"first"}), Error);
  EXPECT_EQ(OpenSqlite(path, SqliteOptions{"second"})->Scalar("SELECT N FROM T").AsInt(), 7);
  ChangeSqliteKey(path, "second", "");
  EXPECT_EQ(OpenSqlite(path, SqliteOptions{""})->Scalar("SELECT NAME FROM T").AsText(), "陳美玲");
  EXPECT_THROW(ChangeSqliteKey(path, "wrong", "x"), Error);
  EXPECT_FALSE(std::filesystem::exists(dir / "Data01.db.rekey"));
}

TEST(SqliteConnectionTest, ExportedCopyKeepsTheKey) {
  TempDir dir;
  auto c = Create(dir / "Public.db", "k");
  c->Execute("INSERT INTO T (NAME) VALUES ('copy')");
  ExportSqliteCopy(*c, dir / "copy.db", "k");
  EXPECT_EQ(ReadFile(dir / "copy.db").find("SQLite format 3"), std::string::npos);
  EXPECT_EQ(OpenSqlite(dir / "copy.db", SqliteOptions{"k"})->Scalar("SELECT NAME FROM T").AsText(),
            "copy");
}

// A file system on which one file seems longer than it is: as it is to a copy that measured it
// just before another program's checkpoint trimmed it.
class LongerThanItIs {
 public:
  LongerThanItIs(std::string path, sqlite3_int64 extra) {
    base_ = sqlite3_vfs_find(nullptr);
    path_ = std::move(path);
    extra_ = extra;
    vfs_ = *base_;
    vfs_.zName = "longer-than-it-is";
    vfs_.szOsFile = static_cast<int>(sizeof(File)) + base_->szOsFile;
    vfs_.xOpen = &Open;
    methods_set_ = false;
    sqlite3_vfs_register(&vfs_, 1);
  }
  // How many times the file was opened on it.
  static int opened() { return opened_; }
  ~LongerThanItIs() {
    sqlite3_vfs_unregister(&vfs_);
    sqlite3_vfs_register(base_, 1);
  }

 private:
  struct File {
    sqlite3_file base;
    sqlite3_file* real;
    bool longer;
  };
  static sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }
  static int Open(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* out) {
    auto* file = reinterpret_cast<File*>(f);
    file->real = reinterpret_cast<sqlite3_file*>(file + 1);
    const int rc = base_->xOpen(base_, name, file->real, flags, out);
    if (rc != SQLITE_OK || file->real->pMethods == nullptr) {
      f->pMethods = nullptr;
      return rc;
    }
    if (!methods_set_) {
      methods_ = *file->real->pMethods;
      methods_.xClose = [](sqlite3_file* g) {
        const int r = Real(g)->pMethods->xClose(Real(g));
        g->pMethods = nullptr;
        return r;
      };
      methods_.xRead = [](sqlite3_file* g, void* b, int n, sqlite3_int64 o) {
        return Real(g)->pMethods->xRead(Real(g), b, n, o);
      };
      methods_.xWrite = [](sqlite3_file* g, const void* b, int n, sqlite3_int64 o) {
        return Real(g)->pMethods->xWrite(Real(g), b, n, o);
      };
      methods_.xTruncate = [](sqlite3_file* g, sqlite3_int64 size) {
        return Real(g)->pMethods->xTruncate(Real(g), size);
      };
      methods_.xSync = [](sqlite3_file* g, int how) {
        return Real(g)->pMethods->xSync(Real(g), how);
      };
      methods_.xFileSize = [](sqlite3_file* g, sqlite3_int64* size) {
        const int r = Real(g)->pMethods->xFileSize(Real(g), size);
        if (r == SQLITE_OK && reinterpret_cast<File*>(g)->longer) *size += extra_;
        return r;
      };
      methods_.xLock = [](sqlite3_file* g, int l) { return Real(g)->pMethods->xLock(Real(g), l); };
      methods_.xUnlock = [](sqlite3_file* g, int l) {
        return Real(g)->pMethods->xUnlock(Real(g), l);
      };
      methods_.xCheckReservedLock = [](sqlite3_file* g, int* held) {
        return Real(g)->pMethods->xCheckReservedLock(Real(g), held);
      };
      methods_.xFileControl = [](sqlite3_file* g, int op, void* arg) {
        // The copy asks for the file under the handle: it gets this one, longer than it is.
        if (op == SQLITE_FCNTL_FILE_POINTER) {
          *static_cast<sqlite3_file**>(arg) = g;
          return SQLITE_OK;
        }
        return Real(g)->pMethods->xFileControl(Real(g), op, arg);
      };
      methods_.xSectorSize = [](sqlite3_file* g) {
        return Real(g)->pMethods->xSectorSize(Real(g));
      };
      methods_.xDeviceCharacteristics = [](sqlite3_file* g) {
        return Real(g)->pMethods->xDeviceCharacteristics(Real(g));
      };
      methods_.xShmMap = [](sqlite3_file* g, int i, int n, int e, void volatile** p) {
        return Real(g)->pMethods->xShmMap(Real(g), i, n, e, p);
      };
      methods_.xShmLock = [](sqlite3_file* g, int o, int n, int how) {
        return Real(g)->pMethods->xShmLock(Real(g), o, n, how);
      };
      methods_.xShmBarrier = [](sqlite3_file* g) { Real(g)->pMethods->xShmBarrier(Real(g)); };
      methods_.xShmUnmap = [](sqlite3_file* g, int d) {
        return Real(g)->pMethods->xShmUnmap(Real(g), d);
      };
      methods_.xFetch = [](sqlite3_file* g, sqlite3_int64 o, int n, void** p) {
        return Real(g)->pMethods->xFetch(Real(g), o, n, p);
      };
      methods_.xUnfetch = [](sqlite3_file* g, sqlite3_int64 o, void* p) {
        return Real(g)->pMethods->xUnfetch(Real(g), o, p);
      };
      methods_set_ = true;
    }
    file->longer = name != nullptr && (flags & SQLITE_OPEN_MAIN_DB) != 0 && path_ == name;
    if (file->longer) ++opened_;
    f->pMethods = &methods_;
    return SQLITE_OK;
  }

  static inline sqlite3_vfs* base_ = nullptr;
  static inline sqlite3_vfs vfs_{};
  static inline sqlite3_io_methods methods_{};
  static inline bool methods_set_ = false;
  static inline std::string path_;
  static inline sqlite3_int64 extra_ = 0;
  static inline int opened_ = 0;
};

// When frames only the -wal holds are copied, the main file may be trimmed by another program's
// checkpoint while it is copied: the copy still holds every committed row, at its true length.
TEST(SqliteConnectionTest, ASnapshotSurvivesAMainFileTrimmedWhileItIsCopied) {
  TempDir dir;
  const auto path = dir / "Data01.db";
  auto writer = Create(path, "k");
  writer->Execute("INSERT INTO T (NAME, N) VALUES ('first', 1)");
  writer->Scalar("PRAGMA wal_checkpoint(TRUNCATE)");
  // A reader holds the first state, so the rows written after it stay only in the -wal.
  auto reader = OpenSqlite(path, SqliteOptions{"k"});
  reader->Execute("BEGIN");
  ASSERT_EQ(reader->Scalar("SELECT COUNT(*) FROM T").AsInt(), 1);
  writer->Execute("INSERT INTO T (NAME, N) VALUES ('second', 2)");
  {
    const LongerThanItIs longer(std::filesystem::canonical(path).string(), 3 * 4096 + 100);
    SnapshotSqlite(path, "k", dir / "copy.db");
    EXPECT_GT(LongerThanItIs::opened(), 0);
  }
  reader->Execute("COMMIT");
  auto copy = OpenSqlite(dir / "copy.db", SqliteOptions{"k"});
  EXPECT_EQ(copy->Scalar("SELECT GROUP_CONCAT(NAME) FROM (SELECT NAME FROM T ORDER BY N)").AsText(),
            "first,second");
  EXPECT_EQ(static_cast<sqlite3_int64>(std::filesystem::file_size(dir / "copy.db")),
            copy->Scalar("PRAGMA page_count").AsInt() * copy->Scalar("PRAGMA page_size").AsInt());
}

TEST(SqliteConnectionTest, FilesAreOpenedInWalWithFullSync) {
  TempDir dir;
  auto c = Create(dir / "t.db", "k");
  EXPECT_EQ(c->Scalar("PRAGMA journal_mode").AsText(), "wal");
  EXPECT_EQ(c->Scalar("PRAGMA synchronous").AsInt(), 2);
  EXPECT_EQ(c->Scalar("PRAGMA foreign_keys").AsInt(), 0);
}

// A listing that looks something up for every row (as the maintenance listing verifies each
// text) runs other statements while its own is still stepping. With more distinct statements
// than the cache keeps, the running one must survive the eviction.
TEST(SqliteConnectionTest, NestedQueriesInsideARowCallbackSurviveAFullCache) {
  TempDir dir;
  auto c = Create(dir / "t.db", "");
  for (int n = 1; n <= 5; ++n) {
    c->Execute("INSERT INTO T (NAME, N) VALUES (?, ?)", {"row" + std::to_string(n), n});
  }
  const std::string outer = "SELECT NAME, N FROM T ORDER BY N";
  std::vector<std::string> seen;
  std::int64_t looked_up = 0;
  c->QueryEach(outer, {}, [&](const Row& row) {
    seen.push_back(row.Text("NAME"));
    // Far more distinct texts than the cache holds.
    for (int i = 0; i < 300; ++i) {
      looked_up += c->Scalar("SELECT ? + " + std::to_string(i), {row.Int("N")}).AsInt();
    }
    // The very statement that is running, asked for again, gets its own fresh copy.
    EXPECT_EQ(c->Query(outer).size(), 5u);
    c->Execute("UPDATE T SET F = ? WHERE N = ?", {1.5, row.Int("N")});
    return true;
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"row1", "row2", "row3", "row4", "row5"}));
  // Sum over rows n of sum over i of (n + i): 300 * 15 + 5 * (0 + ... + 299).
  EXPECT_EQ(looked_up, 300 * 15 + 5 * (299 * 300 / 2));
  EXPECT_EQ(c->Scalar("SELECT COUNT(*) FROM T WHERE F = 1.5").AsInt(), 5);
}

// A cached query keeps its column names between runs only while they still hold: after the
// table changes, the same text reads the new shape by name.
TEST(SqliteConnectionTest, ACachedQuerySeesColumnsTheSchemaAdded) {
  TempDir dir;
  auto c = Create(dir / "t.db", "");
  c->Execute("INSERT INTO T (NAME, N) VALUES ('a', 1)");
  const std::string query = "SELECT * FROM T";
  EXPECT_FALSE(c->QueryOne(query)->Has("EXTRA"));
  EXPECT_EQ(c->QueryOne(query)->Text("NAME"), "a");
  c->Execute("ALTER TABLE T ADD COLUMN EXTRA TEXT DEFAULT 'x'");
  const std::unique_ptr<Row> row = c->QueryOne(query);
  ASSERT_EQ(row->size(), 4u);
  EXPECT_EQ(row->Text("EXTRA"), "x");
  // Two columns swapped under the same names' count: read by the new names.
  c->Execute("DROP TABLE T");
  c->Execute("CREATE TABLE T (N INTEGER, NAME TEXT, F REAL, EXTRA TEXT)");
  c->Execute("INSERT INTO T VALUES (2, 'b', 0, 'y')");
  EXPECT_EQ(c->QueryOne(query)->Text("NAME"), "b");
  EXPECT_EQ(c->QueryOne(query)->Int("N"), 2);
}

// Texts bound to a write are bound where they lie; the statement must not keep them past its run.
TEST(SqliteConnectionTest, AWriteKeepsNoHoldOnItsParameters) {
  TempDir dir;
  auto c = Create(dir / "t.db", "");
  const std::string insert = "INSERT INTO T (NAME, N) VALUES (?, ?)";
  for (int n = 0; n < 3; ++n) {
    Params params{std::string(40, static_cast<char>('a' + n)), n};
    c->Execute(insert, params);
    params[0] = std::string(40, 'z');  // changed and freed before the next run
  }
  EXPECT_EQ(c->Scalar("SELECT group_concat(substr(NAME, 1, 1), '') FROM T ORDER BY N").AsText(),
            "abc");
}

TEST(SqliteConnectionTest, AStatementThatFailsMidwayIsReadyForTheNextRun) {
  TempDir dir;
  auto c = Create(dir / "t.db", "");
  c->Execute("CREATE UNIQUE INDEX T_NAME ON T (NAME)");
  const std::string insert = "INSERT INTO T (NAME) VALUES (?)";
  c->Execute(insert, {"a"});
  EXPECT_THROW(c->Execute(insert, {"a"}), Error);
  EXPECT_THROW(c->Execute(insert, {}), Error);  // refused before it runs
  c->Execute(insert, {"b"});
  EXPECT_THROW(c->QueryEach("SELECT NAME FROM T", {},
                            [](const Row&) -> bool { throw std::runtime_error("stop"); }),
               std::runtime_error);
  EXPECT_EQ(c->Query("SELECT NAME FROM T").size(), 2u);
}

// Another writer holds the database longer than the busy time-out: the write fails with the
// message a clerk can act on, and nothing of it is kept.
TEST(SqliteConnectionTest, AWriteThatMeetsAnotherWritersLockIsBusyAndChangesNothing) {
  static_assert(std::is_base_of_v<Error, BusyError>);
  TempDir dir;
  const auto path = dir / "Data01.db";
  Create(path, "k")->Execute("INSERT INTO T (NAME, N) VALUES ('before', 1)");
  auto first = OpenSqlite(path, SqliteOptions{"k", false, 50});
  auto holder = OpenSqlite(path, SqliteOptions{"k"});
  holder->Begin(TxMode::kImmediate);
  holder->Execute("INSERT INTO T (NAME, N) VALUES ('holder', 2)");

  const std::vector<std::pair<const char*, std::function<void()>>> writes = {
      {"deferred transaction",
       [&] {
         Transaction tx(*first);
         first->Execute("UPDATE T SET N = 9");
         first->Execute("INSERT INTO T (NAME, N) VALUES ('mine', 3)");
         tx.Commit();
       }},
      {"write transaction",
       [&] {
         Transaction tx(*first, TxMode::kImmediate);
         first->Execute("INSERT INTO T (NAME, N) VALUES ('mine', 3)");
         tx.Commit();
       }},
      {"single statement", [&] { first->Execute("DELETE FROM T"); }},
  };
  for (const auto& [name, write] : writes) {
    try {
      write();
      ADD_FAILURE() << name << ": no error";
    } catch (const BusyError& e) {
      EXPECT_STREQ(e.what(), "資料庫使用中，請稍後再試。") << name;
    }
    EXPECT_FALSE(first->InTransaction()) << name;
  }
  holder->Rollback();
  std::vector<std::string> rows;
  for (const Row& row : first->Query("SELECT NAME, N FROM T ORDER BY N")) {
    rows.push_back(row.Text("NAME") + "=" + row.Text("N"));
  }
  EXPECT_EQ(rows, std::vector<std::string>{"before=1"});
  // Once the lock is gone the same connection writes normally.
  first->Execute("INSERT INTO T (NAME, N) VALUES ('after', 4)");
  EXPECT_EQ(first->Scalar("SELECT COUNT(*) FROM T").AsInt(), 2);
}

struct stat StatOf(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

// A group this process may hand its files to, another than its own where it can.
std::string GroupToShareWith() {
  if (::geteuid() == 0) {
    for (const char* name : {"daemon", "nogroup", "users"}) {
      if (::getgrnam(name)) return name;
    }
  }
  std::vector<gid_t> groups(static_cast<std::size_t>(::getgroups(0, nullptr)) + 1);
  groups.resize(
      static_cast<std::size_t>(::getgroups(static_cast<int>(groups.size()), groups.data())));
  for (gid_t g : groups) {
    if (g != ::getegid() && ::getgrgid(g)) return ::getgrgid(g)->gr_name;
  }
  return ::getgrgid(::getegid())->gr_name;
}

TEST(SqliteConnectionTest, DatabaseFilesAreCreatedPrivateWhateverTheUmask) {
  const ScopedUmask umask(022);
  ScopedPrivateFileGroup group_scope;
  TempDir dir;
  for (const std::string& group : {std::string(), GroupToShareWith()}) {
    SCOPED_TRACE("group [" + group + "]");
    ASSERT_TRUE(SetPrivateFileGroup(group));
    const mode_t expected = group.empty() ? 0600 : 0640;
    const gid_t expected_gid = group.empty() ? ::getegid() : ::getgrnam(group.c_str())->gr_gid;
    const auto path = dir / ("Data" + std::to_string(expected) + ".db");
    auto c = Create(path, "k");
    c->Execute("INSERT INTO T (NAME) VALUES ('x')");
    for (const char* suffix : {"", "-wal", "-shm"}) {
      const struct stat st = StatOf(path.string() + suffix);
      EXPECT_EQ(st.st_mode & 07777, expected) << suffix;
      EXPECT_EQ(st.st_gid, expected_gid) << suffix;
    }
    ExportSqliteCopy(*c, dir / "copy.db", "k");
    EXPECT_EQ(StatOf(dir / "copy.db").st_mode & 07777, expected);
    std::filesystem::remove(dir / "copy.db");
    c.reset();
    ChangeSqliteKey(path, "k", "other");
    EXPECT_EQ(StatOf(path).st_mode & 07777, expected);
    EXPECT_EQ(StatOf(path).st_gid, expected_gid);
  }
  EXPECT_FALSE(SetPrivateFileGroup("no-such-group-of-clerks"));
}

// The work database holds nothing but scratch tables: one that does not open with the key is
// made anew under it, rather than left readable in the clear.
TEST(SqliteConnectionTest, AScratchFileThatDoesNotFitTheKeyIsMadeAnew) {
  TempDir dir;
  const auto path = dir / "Work.db";
  Create(path, "")->Execute("INSERT INTO T (NAME) VALUES ('王小明')");
  ASSERT_NE(ReadFile(path).find("王小明"), std::string::npos);
  auto work = OpenScratchSqlite(path, SqliteOptions{"k"});
  EXPECT_FALSE(work->TableExists("T"));
  work->Execute("CREATE TABLE W (NAME TEXT)");
  work->Execute("INSERT INTO W (NAME) VALUES ('陳美玲')");
  for (const char* suffix : {"", "-wal"}) {
    const std::string bytes = ReadFile(path.string() + suffix);
    EXPECT_EQ(bytes.find("王小明"), std::string::npos) << suffix;
    EXPECT_EQ(bytes.find("陳美玲"), std::string::npos) << suffix;
    EXPECT_EQ(bytes.find("SQLite format 3"), std::string::npos) << suffix;
  }
  work.reset();
  // A file that fits is kept as it is.
  EXPECT_EQ(OpenScratchSqlite(path, SqliteOptions{"k"})->Scalar("SELECT NAME FROM W").AsText(),
            "陳美玲");
  // A missing file is still an error unless creation is asked for.
  EXPECT_THROW(OpenScratchSqlite(dir / "missing.db", SqliteOptions{"k"}), Error);
}

}  // namespace
}  // namespace duvo::db
