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
    old->Execute("CREATE TABLE CTBASE (CTPKEY INTEGER PRIMARY KEY AUTOINCREMENT, CTID TEXT, "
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
    c->Execute("UPDATE CTBASE SET CTUPDATEDATE = '20250101' WHERE CTID = 'A01'");
  }
  // The next opening finds the column and changes nothing.
  auto again = OpenDatabase(DbKind::kData, path, "k", MigrationContext{"20261213"});
  EXPECT_EQ(again->Scalar("SELECT CTUPDATEDATE FROM CTBASE WHERE CTID = 'A01'").AsText(),
            "20250101");
  EXPECT_EQ(again->Scalar("SELECT CTUPDATEDATE FROM CTBASE WHERE CTID = 'A02'").AsText(),
            "20261212");
}

TEST(MigrationsTest, RefusesAFileNewerThanTheProgram) {
  TempDir dir;
  const auto path = dir / "Public.db";
  {
    auto c = OpenDatabase(DbKind::kPublic, path, "", MigrationContext{"20261212"}, true);
    c->Execute("UPDATE DUVOSCHEMA SET VERSION = 99");
  }
  try {
    OpenDatabase(DbKind::kPublic, path, "", MigrationContext{"20261212"});
    ADD_FAILURE() << "a newer file was opened";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("請先更新程式"), std::string::npos);
  }
}

}  // namespace
}  // namespace duvo::db
