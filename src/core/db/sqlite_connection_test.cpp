#include "core/db/sqlite_connection.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace duvo::db {
namespace {

using duvo::testing::ReadFile;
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

TEST(SqliteConnectionTest, FilesAreOpenedInWalWithFullSync) {
  TempDir dir;
  auto c = Create(dir / "t.db", "k");
  EXPECT_EQ(c->Scalar("PRAGMA journal_mode").AsText(), "wal");
  EXPECT_EQ(c->Scalar("PRAGMA synchronous").AsInt(), 2);
  EXPECT_EQ(c->Scalar("PRAGMA foreign_keys").AsInt(), 0);
}

}  // namespace
}  // namespace duvo::db
