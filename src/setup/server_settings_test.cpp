#include "setup/server_settings.h"

#include <gtest/gtest.h>

#include "core/db/migrations.h"
#include "demo/demo_data.h"
#include "setup/installation.h"
#include "setup/server_migration.h"
#include "setup/startup.h"
#include "support/pg_server.h"
#include "support/temp_dir.h"

namespace duvo {
namespace {

using duvo::testing::ReadFile;
using duvo::testing::TempDir;

TEST(ServerSettingsTest, UrlGoesIntoTheConfigurationAndComesBack) {
  db::PgSettings parsed;
  std::string message;
  ASSERT_TRUE(ParseServerUrl(
      "postgresql://clerk:S3cret@db.example:6543/duvo?sslmode=verify-full&sslrootcert=/etc/ca.crt",
      &parsed, &message))
      << message;
  EXPECT_EQ(parsed.host, "db.example");
  EXPECT_EQ(parsed.port, "6543");
  EXPECT_EQ(parsed.database, "duvo");
  EXPECT_EQ(parsed.user, "clerk");
  EXPECT_EQ(parsed.sslmode, "verify-full");

  TempDir dir;
  IniWrite made = ConfigFile::Create(dir / kConfigFileName, {"[DBUSERPWD] = ", "[DBUSERID] = "});
  ASSERT_TRUE(made.ok) << made.message;
  const ConfigFile config(dir / kConfigFileName);
  EXPECT_FALSE(ReadServerSettings(config)) << "a configuration without a server keeps files";
  ASSERT_TRUE(config.Write(ServerConfigValues(parsed, LocalDateTime{2026, 12, 11, 10, 0, 0, 300}),
                           true)
                  .ok);
  // The password never stands in the clear.
  EXPECT_EQ(ReadFile(dir / kConfigFileName).find("S3cret"), std::string::npos);
  const std::optional<db::PgSettings> read = ReadServerSettings(config);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->host, "db.example");
  EXPECT_EQ(read->port, "6543");
  EXPECT_EQ(read->database, "duvo");
  EXPECT_EQ(read->user, "clerk");
  EXPECT_EQ(read->password, "S3cret");
  EXPECT_EQ(read->sslmode, "verify-full");
  EXPECT_EQ(read->url, "sslrootcert='/etc/ca.crt'");
  // The other settings are still found where they were: no key contains another.
  EXPECT_EQ(config.Read("DBUSERID").value, "");
}

TEST(ServerSettingsTest, UrlWithoutDatabaseOrUnreadableIsRefused) {
  db::PgSettings parsed;
  std::string message;
  EXPECT_FALSE(ParseServerUrl("postgresql://clerk@host", &parsed, &message));
  EXPECT_NE(message.find("未指定資料庫名稱"), std::string::npos) << message;
  EXPECT_FALSE(ParseServerUrl("postgresql://[broken", &parsed, &message));
}

// An installation of files moved to the server: every table's rows, the counters going on.
TEST(ServerMoveTest, FilesMoveWithTheirCountersAndStayAsTheyWere) {
  DUVO_SKIP_WITHOUT_SERVER(db::Engine::kPostgres);
  TempDir dir;
  const FixedClock clock(Date{2026, 12, 11}, 10, 0);
  InstallOptions options;
  options.admin_password = "pw";
  options.demo = DemoCompany();
  ASSERT_TRUE(CreateInstallation(dir.path(), options, clock).ok);
  const std::string before = ReadFile(dir / "Data01.db");
  testing::PgTestDatabase server;
  db::PgSettings settings;
  std::string message;
  ASSERT_TRUE(ParseServerUrl(server.url(), &settings, &message)) << message;

  const ServerMove moved = MoveToServer(dir.path(), settings, clock);
  ASSERT_TRUE(moved.ok) << moved.message;
  EXPECT_EQ(ReadFile(dir / "Data01.db"), before);
  bool saw_debits = false;
  for (const MovedTable& t : moved.tables) {
    EXPECT_EQ(t.file_rows, t.server_rows) << t.database << " " << t.table;
    if (t.database == "Data01.db" && t.table == "ACMPAY") saw_debits = t.file_rows > 0;
  }
  EXPECT_TRUE(saw_debits);
  // Moved once only.
  EXPECT_FALSE(MoveToServer(dir.path(), settings, clock).ok);

  // The start-up now opens the server, and numbers go on after those of the files.
  Session session;
  ASSERT_EQ(StartUp(session, dir.path(), clock, &message), 0) << message;
  EXPECT_EQ(session.connectionPublic->engine(), db::Engine::kPostgres);
  EXPECT_EQ(session.connectionWork->engine(), db::Engine::kSqlite);
  auto data = db::OpenDatabase(db::DbKind::kData, dir / "Data01.db", "", {"20261211"});
  EXPECT_EQ(data->engine(), db::Engine::kPostgres);
  const std::int64_t last_key = data->Scalar("SELECT MAX(CTPKEY) FROM CTBASE").AsInt();
  data->Execute("INSERT INTO CTBASE (CTID) VALUES ('NEW')");
  EXPECT_EQ(data->LastInsertId(), last_key + 1);
  db::UseServerFor(dir.path(), std::nullopt);
}

}  // namespace
}  // namespace duvo
