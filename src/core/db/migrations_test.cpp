/*
 * Runs the migrations through OpenDatabase on SQLite files in a temporary folder. Each test shapes
 * a file as another release would have left it, closes it by leaving a scope, then reopens it so
 * OpenDatabase reads the recorded version and runs only the missing steps. The cases are a column
 * added and filled with the context's date, an index rebuilt for sorted reads, and a file newer
 * than the program being refused.
 */
#include "core/db/migrations.h"

#include <gtest/gtest.h>

#include "core/db/sqlite_connection.h"
#include "support/temp_dir.h"

namespace duvo::db {
namespace {

using duvo::testing::TempDir;

TEST(MigrationsTest, OldCompanyFileGetsTheChangeDateOfItsCustomers) {
  TempDir dir;
  const auto path = dir / "Data01.db";
  {
    // A company file of an older release: no version, customers without CTUPDATEDATE.
    auto old = OpenSqlite(path, SqliteOptions{"k", true});
    old->Execute(
        "CREATE TABLE CTBASE (CTPKEY INTEGER PRIMARY KEY AUTOINCREMENT, CTID TEXT, "
        "CTNAME TEXT)");
    old->Execute("INSERT INTO CTBASE (CTID, CTNAME) VALUES ('A01', '王小明'), ('A02', '陳美玲')");
  }
  {
    auto c = OpenDatabase(DbKind::kData, path, "k", MigrationContext{"20261212"});
    EXPECT_EQ(ReadSchemaVersion(*c), LatestSchemaVersion(DbKind::kData));
    auto rows = c->Query("SELECT CTID, CTUPDATEDATE FROM CTBASE ORDER BY CTID");
    ASSERT_EQ(rows.size(), 2u);
    for (const Row& row : rows) EXPECT_EQ(row.Text("CTUPDATEDATE"), "20261212");
    // The rest of the schema is there too.
    EXPECT_TRUE(c->TableExists("ACMPAY"));
    // The date-fill step would not write this value, so the next opening shows whether that step
    // ran again.
    c->Execute("UPDATE CTBASE SET CTUPDATEDATE = '20250101' WHERE CTID = 'A01'");
  }
  // The next opening finds the column and changes nothing.
  auto again = OpenDatabase(DbKind::kData, path, "k", MigrationContext{"20261213"});
  EXPECT_EQ(again->Scalar("SELECT CTUPDATEDATE FROM CTBASE WHERE CTID = 'A01'").AsText(),
            "20250101");
  // A02 keeps the first opening's 20261212, not this context's 20261213.
  EXPECT_EQ(again->Scalar("SELECT CTUPDATEDATE FROM CTBASE WHERE CTID = 'A02'").AsText(),
            "20261212");
}

TEST(MigrationsTest, DebitDateIndexCarriesTheRecordNumber) {
  TempDir dir;
  const auto path = dir / "Data01.db";
  {
    auto c = OpenDatabase(DbKind::kData, path, "k", MigrationContext{"20261212"}, true);
    // As version 2 left it.
    c->Execute("DROP INDEX ACMPAY_PayDate_Stat_Seq");
    c->Execute("CREATE INDEX ACMPAY_PayDate_Stat ON ACMPAY (APDPAYDATE, APDSTAT)");
    // With the version set back to 2, the next opening runs only the later steps, which must
    // replace the old index with the one carrying APDSEQ.
    c->Execute("UPDATE DUVOSCHEMA SET VERSION = 2");
  }
  auto c = OpenDatabase(DbKind::kData, path, "k", MigrationContext{"20261212"});
  auto indexes = [&c] {
    std::string names;
    c->QueryEach(
        "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'ACMPAY' "
        "AND name LIKE 'ACMPAY_PayDate%'",
        {}, [&names](const Row& r) {
          names += r.Text("name") + " ";
          return true;
        });
    return names;
  };
  EXPECT_EQ(indexes(), "ACMPAY_PayDate_Stat_Seq ");
  // The day's waiting records come in record-number order straight from the index.
  std::string plan;
  c->QueryEach(
      "EXPLAIN QUERY PLAN SELECT * FROM ACMPAY WHERE APDPAYDATE = ? AND APDSTAT = ? ORDER BY "
      "APDSEQ",
      {"20261214", "99"}, [&plan](const Row& r) {
        plan += r.Text("detail") + ";";
        return true;
      });
  EXPECT_NE(plan.find("ACMPAY_PayDate_Stat_Seq"), std::string::npos) << plan;
  // No TEMP B-TREE in the plan means the index order serves ORDER BY APDSEQ without a separate
  // sort.
  EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
}

TEST(MigrationsTest, RefusesAFileNewerThanTheProgram) {
  TempDir dir;
  const auto path = dir / "Public.db";
  {
    auto c = OpenDatabase(DbKind::kPublic, path, "", MigrationContext{"20261212"}, true);
    // A version above the one this program writes makes the next opening throw instead of
    // migrating.
    c->Execute("UPDATE DUVOSCHEMA SET VERSION = 99");
  }
  try {
    OpenDatabase(DbKind::kPublic, path, "", MigrationContext{"20261212"});
    ADD_FAILURE() << "a newer file was opened";
  } catch (const Error& e) {
    // The error is checked for its request to update the program first, the text a clerk would
    // see.
    EXPECT_NE(std::string(e.what()).find("請先更新程式"), std::string::npos);
  }
}

}  // namespace
}  // namespace duvo::db
