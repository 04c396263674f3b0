// The storage interface on each engine: what the domain relies on reads the same from the
// embedded files and from the server.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "core/db/dialect.h"
#include "core/db/migrations.h"
#include "core/db/schema.h"
#include "shared/strings.h"
#include "support/pg_server.h"
#include "support/temp_dir.h"

namespace duvo::db {
namespace {

using duvo::testing::EngineScope;
using duvo::testing::TempDir;

// Runs one set of storage checks against both engines, the embedded SQLite files and the
// PostgreSQL server, so the domain code sees the same behaviour from each. Every test gets a new
// temporary folder, an EngineScope made for the parameter's engine over that folder, and a data
// connection opened in SetUp; TearDown releases them in the reverse order. The tests cover how
// values and column names read back, schema creation, text ordering, nested transactions, a
// blocked writer and row keys. A separate plain test checks how ServerSql rewrites statements for
// the server.
class StorageTest : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    // The check on the engine comes first; only then is the scope made for this engine over the
    // temporary folder, and the data database opened inside it.
    DUVO_SKIP_WITHOUT_SERVER(GetParam());
    scope_ = std::make_unique<EngineScope>(GetParam(), dir_.path());
    data_ = Open(DbKind::kData, "Data01.db");
  }
  void TearDown() override {
    // The connection goes before the scope it was opened under; dir_, a member, is removed after
    // both.
    data_.reset();
    scope_.reset();
  }
  std::unique_ptr<Connection> Open(DbKind kind, const char* name) {
    // Every call opens a fresh connection on the named file in the temporary folder with the same
    // migration context, so a second call with one name, as the busy test makes, gives a second
    // connection to that database.
    return OpenDatabase(kind, dir_ / name, "", MigrationContext{"20261212"}, true);
  }

  // Declared before scope_ and data_, so it is destroyed after them.
  TempDir dir_;
  std::unique_ptr<EngineScope> scope_;
  std::unique_ptr<Connection> data_;
};

// Each test runs once per engine; EngineName gives the suffix shown in the test names.
INSTANTIATE_TEST_SUITE_P(Engines, StorageTest, ::testing::Values(Engine::kSqlite, Engine::kPostgres),
                         [](const auto& param_info) { return testing::EngineName(param_info.param); });

TEST_P(StorageTest, OpensTheEngineTheInstallationNames) {
  EXPECT_EQ(data_->engine(), GetParam());
  // The work database is a file of the PC whatever holds the rest.
  EXPECT_EQ(Open(DbKind::kWork, "Work.db")->engine(), Engine::kSqlite);
}

TEST_P(StorageTest, ValuesReadBackAsTheEmbeddedEngineGivesThem) {
  // Several kinds at once: a large integer, a bool, a real, text holding a quote and a question
  // mark that must stay text and not become a placeholder, a date as text, and a null.
  data_->Execute(
      "INSERT INTO ACMPAY (APDSEQ, APDCASH, APDCANDUE, APDFEE1, APDREMARK, APDPAYDATE, APDCTID) "
      "VALUES (?, ?, ?, ?, ?, ?, ?)",
      {"202612120001", 4999999, true, 12.5, "王小明's 帳單 ?", "20261212", nullptr});
  data_->Execute("INSERT INTO ACMPAY (APDSEQ, APDCASH, APDCANDUE) VALUES (?, ?, ?)",
                 {"202612120002", 1, false});
  auto row = data_->QueryOne("SELECT * FROM ACMPAY WHERE APDSEQ = ?", {"202612120001"});
  ASSERT_TRUE(row);
  EXPECT_TRUE(row->Get("APDCASH").is_int());
  EXPECT_EQ(row->Int("APDCASH"), 4999999);
  // The bool went in as true and comes back as the integer 1, not as a bool.
  EXPECT_TRUE(row->Get("APDCANDUE").is_int());
  EXPECT_EQ(row->Int("APDCANDUE"), 1);
  EXPECT_TRUE(row->Get("APDFEE1").is_real());
  EXPECT_DOUBLE_EQ(row->Real("APDFEE1"), 12.5);
  EXPECT_EQ(row->Text("APDREMARK"), "王小明's 帳單 ?");
  EXPECT_EQ(row->Text("APDPAYDATE"), "20261212");
  EXPECT_TRUE(row->IsNull("APDCTID"));
  // Sums and counts of integers stay integers; a number meets a text column as its digits.
  const Value sum = data_->Scalar("SELECT SUM(APDCASH) FROM ACMPAY");
  EXPECT_TRUE(sum.is_int());
  EXPECT_EQ(sum.AsInt(), 5000000);
  EXPECT_TRUE(data_->Scalar("SELECT COUNT(*) FROM ACMPAY").is_int());
  EXPECT_EQ(data_->Scalar("SELECT COUNT(*) FROM ACMPAY WHERE APDSEQ = ?", {202612120002LL}).AsInt(),
            1);
  // false finds the one row stored with false, the second.
  EXPECT_EQ(data_->Scalar("SELECT COUNT(*) FROM ACMPAY WHERE APDCANDUE = ?", {false}).AsInt(), 1);
  // Execute returns the number of rows changed: both rows have APDCASH above 0.
  EXPECT_EQ(data_->Execute("UPDATE ACMPAY SET APDSTAT = ? WHERE APDCASH > ?", {"C", 0}), 2);
}

TEST_P(StorageTest, ColumnNamesAreTheDeclaredOnes) {
  data_->Execute("INSERT INTO SEQNO (SENAME, SENO) VALUES ('a', 1)");
  // The select asks for seno in lower case, yet the row names the column SENO as declared.
  auto row = data_->QueryOne("SELECT SENAME, seno FROM SEQNO");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->columns().names(), (std::vector<std::string>{"SENAME", "SENO"}));
  // A lower-case table name still gives the declared columns, and an unknown table gives an empty
  // list rather than an error.
  EXPECT_EQ(data_->TableColumns("seqno"), (std::vector<std::string>{"SENAME", "SENO"}));
  EXPECT_TRUE(data_->TableColumns("NOSUCHTABLE").empty());
}

TEST_P(StorageTest, EveryDeclaredTableAndColumnIsCreated) {
  for (DbKind kind : {DbKind::kPublic, DbKind::kData}) {
    // Data02.db, not the Data01.db of SetUp, so the data schema is checked on a newly created
    // database.
    auto connection = Open(kind, kind == DbKind::kPublic ? "Public.db" : "Data02.db");
    std::set<std::string> names;
    // Both sides are upper-cased, so a table counts as present whatever case the engine reports
    // its name in.
    for (const std::string& name : connection->TableNames()) names.insert(ToUpperAscii(name));
    for (const TableDef& table : Tables(kind)) {
      EXPECT_TRUE(names.count(ToUpperAscii(table.name))) << table.name;
      std::vector<std::string> declared;
      for (const ColumnDef& column : table.columns) declared.push_back(column.name);
      // Columns must come back in the declared order, not merely as the same set.
      EXPECT_EQ(connection->TableColumns(table.name), declared) << table.name;
    }
    // A new database ends at the newest schema version of its kind.
    EXPECT_EQ(ReadSchemaVersion(*connection), LatestSchemaVersion(kind));
  }
}

TEST_P(StorageTest, TextSortsByteByByte) {
  for (const char* id : {"b", "B", "a", "王", "A1", "_x"}) {
    data_->Execute("INSERT INTO GRPDefine (GRPCODE, GRPNAME) VALUES (?, '')", {id});
  }
  std::vector<std::string> order;
  data_->QueryEach("SELECT GRPCODE FROM GRPDefine ORDER BY GRPCODE", {}, [&](const Row& row) {
    order.push_back(row.Text("GRPCODE"));
    return true;
  });
  // Byte values decide: 'A' 0x41 and 'B' 0x42 before '_' 0x5F, then 'a' 0x61 and 'b' 0x62, and the
  // UTF-8 bytes of the Chinese character, all 0x80 or above, last; a collation that folds case
  // would put 'a' next to 'A1' and fail this.
  EXPECT_EQ(order, (std::vector<std::string>{"A1", "B", "_x", "a", "b", "王"}));
}

TEST_P(StorageTest, NestedTransactionsAreSavepoints) {
  {
    Transaction outer(*data_, TxMode::kImmediate);
    data_->Execute("INSERT INTO SEQNO (SENAME, SENO) VALUES ('kept', 1)");
    {
      // Opened while outer is open, so it is nested; leaving the block without Commit discards its
      // insert.
      Transaction inner(*data_);
      data_->Execute("INSERT INTO SEQNO (SENAME, SENO) VALUES ('dropped', 1)");
      // A failed statement spoils only the inner part: the outer one goes on.
      EXPECT_THROW(data_->Execute("INSERT INTO NOSUCHTABLE VALUES (1)"), Error);
    }
    // Commits the 'kept' row after the inner part was undone.
    outer.Commit();
  }
  EXPECT_EQ(data_->Scalar("SELECT COUNT(*) FROM SEQNO WHERE SENAME = 'kept'").AsInt(), 1);
  EXPECT_EQ(data_->Scalar("SELECT COUNT(*) FROM SEQNO WHERE SENAME = 'dropped'").AsInt(), 0);
  // Committing the outermost transaction leaves none open.
  EXPECT_FALSE(data_->InTransaction());
  {
    // Never committed: leaving the block rolls it back, so the count below stays at the one 'kept'
    // row.
    Transaction never(*data_);
    data_->Execute("INSERT INTO SEQNO (SENAME, SENO) VALUES ('rolled back', 1)");
  }
  EXPECT_EQ(data_->Scalar("SELECT COUNT(*) FROM SEQNO").AsInt(), 1);
}

TEST_P(StorageTest, AWriterWaitsForAnotherAndThenGivesUpWithBusy) {
  auto other = Open(DbKind::kData, "Data01.db");
  // The second connection takes the write lock and keeps it with an uncommitted insert until the
  // test ends.
  Transaction holding(*other, TxMode::kImmediate);
  other->Execute("INSERT INTO SEQNO (SENAME, SENO) VALUES ('x', 1)");
  // The test server waits three seconds, the embedded file fifteen: a second writer is refused
  // with the clerk's message, never silently.
  if (GetParam() == Engine::kSqlite) GTEST_SKIP() << "covered by the counter tests";
  try {
    // Has to wait for the holder and then throw BusyError; reaching the next line means it did not
    // wait.
    Transaction second(*data_, TxMode::kImmediate);
    FAIL() << "the second writer did not wait";
  } catch (const BusyError& e) {
    EXPECT_STREQ(e.what(), BusyError::kMessage);
  }
  // A refused start leaves no transaction open on data_.
  EXPECT_FALSE(data_->InTransaction());
}

TEST_P(StorageTest, RowKeysFollowTheOrderRowsWereAdded) {
  // A table with a counter column: the new row's counter; without one: the hidden row key.
  data_->Execute("INSERT INTO OPLOG (USERID) VALUES ('a')");
  // OPLOG's counter column PKIND supplies the id; the next insert must get exactly one more.
  const std::int64_t first = data_->LastInsertId();
  data_->Execute("INSERT INTO OPLOG (USERID) VALUES ('b')");
  EXPECT_EQ(data_->LastInsertId(), first + 1);
  EXPECT_EQ(data_->Scalar("SELECT PKIND FROM OPLOG WHERE USERID = 'b'").AsInt(), first + 1);
  // The engine's name for its hidden row key, put straight into the SQL below.
  const std::string rowid = data_->RowIdName();
  EXPECT_EQ(data_->Scalar("SELECT " + rowid + " FROM OPLOG WHERE USERID = 'b'").AsInt(), first + 1);
  // Keys go in out of order: ordering by the row key must give insertion order "312", not key
  // order "123".
  for (const char* seq : {"3", "1", "2"}) {
    data_->Execute("INSERT INTO ACMPAY (APDSEQ) VALUES (?)", {seq});
  }
  std::string order;
  data_->QueryEach("SELECT APDSEQ FROM ACMPAY ORDER BY " + rowid, {}, [&](const Row& row) {
    order += row.Text("APDSEQ");
    return true;
  });
  EXPECT_EQ(order, "312");
  // Row '3' is changed and must still come first.
  data_->Execute("UPDATE ACMPAY SET APDSTAT = 'X' WHERE APDSEQ = '3'");
  order.clear();
  data_->QueryEach("SELECT APDSEQ FROM ACMPAY ORDER BY " + rowid, {}, [&](const Row& row) {
    order += row.Text("APDSEQ");
    return true;
  });
  EXPECT_EQ(order, "312") << "an update must not move a row";
}

// Placeholders become $1, $2 only outside quoted text, quoted names and comments; an unclosed
// quote leaves the rest as it is with a count of 0; LIKE becomes ILIKE only as a whole word
// outside text, so 'LIKE' and UNLIKELY stay; ctid as a name, bare or after an alias, becomes the
// quoted "CTID" while WKCTID and text stay.
TEST(ServerSqlTest, OnlyBarePlaceholdersAreNumberedAndSystemNamesQuoted) {
  struct Case {
    const char* sql;
    const char* numbered;
    int count;
  };
  // sql is the input, numbered the expected rewrite and count the number of placeholders ServerSql
  // reports.
  const Case cases[] = {
      {"SELECT ? , ?", "SELECT $1 , $2", 2},
      {"SELECT '?', \"a?\", ? -- ?\n, ?", "SELECT '?', \"a?\", $1 -- ?\n, $2", 2},
      {"SELECT 'it''s ?' || ? /* ? */", "SELECT 'it''s ?' || $1 /* ? */", 1},
      {"SELECT 'open ?", "SELECT 'open ?", 0},
      // SQLite's LIKE ignores ASCII case: ILIKE on the server; the word only, not in text.
      {"LIKE ? ESCAPE '\\'", "ILIKE $1 ESCAPE '\\'", 1},
      {"WHERE a not like 'LIKE' AND UNLIKELY(b)", "WHERE a not ILIKE 'LIKE' AND UNLIKELY(b)", 0},
      // A customer's number is also the server's row address: quoted, it is the column.
      {"SELECT a.ctid, WKCTID, 'CTID' FROM CTGRP a WHERE CTID = ?",
       "SELECT a.\"CTID\", WKCTID, 'CTID' FROM CTGRP a WHERE \"CTID\" = $1", 1},
  };
  for (const Case& c : cases) {
    // Starts at -1 so a call that never sets the count fails the check.
    int count = -1;
    EXPECT_EQ(ServerSql(c.sql, &count), c.numbered) << c.sql;
    EXPECT_EQ(count, c.count) << c.sql;
  }
}

}  // namespace
}  // namespace duvo::db
