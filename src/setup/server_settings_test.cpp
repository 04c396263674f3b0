#include "setup/server_settings.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include "core/db/migrations.h"
#include "core/db/sqlite_connection.h"
#include "core/fail_point.h"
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

// The refusal names the server but never shows the password, whichever way the URL gives it.
TEST(ServerSettingsTest, RefusalOfAUrlKeepsItsPasswordOut) {
  for (const char* url :
       {"postgresql://clerk:S3cret@host:6543", "postgresql://clerk@host?password=S3cret",
        "host=host user=clerk password=S3cret"}) {
    db::PgSettings parsed;
    std::string message;
    EXPECT_FALSE(ParseServerUrl(url, &parsed, &message)) << url;
    EXPECT_NE(message.find("未指定資料庫名稱"), std::string::npos) << message;
    EXPECT_NE(message.find("clerk@host"), std::string::npos) << message;
    EXPECT_EQ(message.find("S3cret"), std::string::npos) << message;
  }
}

// A root certificate path with quotes and backslashes stays one setting: it cannot end its value
// and slip other settings (here a weaker sslmode) into the connection.
TEST(ServerSettingsTest, RootCertificatePathIsQuotedForTheConnection) {
  const std::string path = "/etc/o'brien\\ca' sslmode='disable.crt";
  TempDir dir;
  ASSERT_TRUE(ConfigFile::Create(dir / kConfigFileName, {"[DBUSERPWD] = "}).ok);
  const ConfigFile config(dir / kConfigFileName);
  db::PgSettings settings;
  settings.host = "db.example";
  settings.database = "duvo";
  settings.sslmode = "verify-full";
  settings.url = "sslrootcert=/tmp/placeholder";
  std::vector<std::pair<std::string, std::string>> values =
      ServerConfigValues(settings, LocalDateTime{2026, 12, 11, 10, 0, 0, 0});
  for (auto& [key, value] : values) {
    if (key == "SRVSSLROOTCERT") value = path;
  }
  ASSERT_TRUE(config.Write(values, true).ok);
  const std::optional<db::PgSettings> read = ReadServerSettings(config);
  ASSERT_TRUE(read);
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(read->url.c_str(), &error);
  ASSERT_NE(options, nullptr) << (error ? error : "");
  std::map<std::string, std::string> given;
  for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
    if (o->val != nullptr && o->val[0] != '\0') given[o->keyword] = o->val;
  }
  PQconninfoFree(options);
  EXPECT_EQ(given, (std::map<std::string, std::string>{{"sslrootcert", path}}));
  // And it goes back into the configuration as it came.
  const LocalDateTime now{2026, 12, 11, 10, 0, 0, 0};
  for (const auto& [key, value] : ServerConfigValues(*read, now)) {
    if (key == "SRVSSLROOTCERT") {
      EXPECT_EQ(value, path);
    }
  }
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

// An installation in a folder on a network file system is what the move is for: its files are
// read there although every other opening refuses them.
TEST(ServerMoveTest, FilesOnANetworkFileSystemAreMoved) {
  DUVO_SKIP_WITHOUT_SERVER(db::Engine::kPostgres);
  if (!FailPointsCompiledIn()) GTEST_SKIP() << "needs a test build";
  TempDir dir;
  const FixedClock clock(Date{2026, 12, 11}, 10, 0);
  InstallOptions options;
  options.admin_password = "pw";
  options.demo = DemoCompany();
  ASSERT_TRUE(CreateInstallation(dir.path(), options, clock).ok);
  testing::PgTestDatabase server;
  db::PgSettings settings;
  std::string message;
  ASSERT_TRUE(ParseServerUrl(server.url(), &settings, &message)) << message;
  setenv("DUVO_TEST_FS_TYPE", "0x6969", 1);
  EXPECT_THROW(db::OpenSqlite(dir / "Data01.db", db::SqliteOptions{}), db::Error);
  const ServerMove moved = MoveToServer(dir.path(), settings, clock);
  unsetenv("DUVO_TEST_FS_TYPE");
  EXPECT_TRUE(moved.ok) << moved.message;
  EXPECT_TRUE(db::SchemaExists(settings, "duvo_data01"));
  db::UseServerFor(dir.path(), std::nullopt);
}

// A number column whose file value is not wholly a number stops the move, naming where it stands,
// and leaves nothing on the server; what the program does not define is named, not dropped unseen.
TEST(ServerMoveTest, UnreadableNumbersStopTheMoveAndUndefinedPartsAreNamed) {
  DUVO_SKIP_WITHOUT_SERVER(db::Engine::kPostgres);
  const FixedClock clock(Date{2026, 12, 11}, 10, 0);
  InstallOptions options;
  options.admin_password = "pw";
  options.demo = DemoCompany();
  testing::PgTestDatabase server;
  db::PgSettings settings;
  std::string message;
  ASSERT_TRUE(ParseServerUrl(server.url(), &settings, &message)) << message;
  {
    TempDir dir;
    ASSERT_TRUE(CreateInstallation(dir.path(), options, clock).ok);
    db::OpenSqlite(dir / "Data01.db", db::SqliteOptions{})
        ->Execute("UPDATE CTBASE SET CTAPPFG = '1x' WHERE rowid = (SELECT MIN(rowid) FROM CTBASE)");
    const ServerMove moved = MoveToServer(dir.path(), settings, clock);
    EXPECT_FALSE(moved.ok);
    for (const char* part : {"Data01.db", "CTBASE", "CTAPPFG", "1x"}) {
      EXPECT_NE(moved.message.find(part), std::string::npos) << part << ": " << moved.message;
    }
    EXPECT_FALSE(db::SchemaExists(settings, "duvo_data01"));
    EXPECT_FALSE(db::SchemaExists(settings, "duvo_public"));
    EXPECT_FALSE(ReadServerSettings(ConfigFile(dir / kConfigFileName)));
  }
  {
    TempDir dir;
    ASSERT_TRUE(CreateInstallation(dir.path(), options, clock).ok);
    auto file = db::OpenSqlite(dir / "Data01.db", db::SqliteOptions{});
    file->Execute("CREATE TABLE MYNOTES (N TEXT)");
    file->Execute("ALTER TABLE CTBASE ADD COLUMN MYCOLOUR TEXT");
    file.reset();
    const ServerMove moved = MoveToServer(dir.path(), settings, clock);
    ASSERT_TRUE(moved.ok) << moved.message;
    EXPECT_EQ(moved.left_behind,
              (std::vector<std::string>{"Data01.db 的資料表 MYNOTES",
                                        "Data01.db 的資料表 CTBASE 的欄位 MYCOLOUR"}));
    EXPECT_NE(moved.message.find("MYNOTES"), std::string::npos) << moved.message;
    EXPECT_NE(moved.message.find("MYCOLOUR"), std::string::npos) << moved.message;
    db::UseServerFor(dir.path(), std::nullopt);
  }
}

// A move killed half-way (after the first file's tables went over) leaves nothing on the
// server: the next attempt is not refused and moves everything.
TEST(ServerMoveTest, AMoveKilledHalfWayLeavesNothingThatStopsTheNext) {
  DUVO_SKIP_WITHOUT_SERVER(db::Engine::kPostgres);
  if (!FailPointsCompiledIn()) GTEST_SKIP() << "needs a test build";
  TempDir dir;
  const FixedClock clock(Date{2026, 12, 11}, 10, 0);
  InstallOptions options;
  options.admin_password = "pw";
  options.demo = DemoCompany();
  ASSERT_TRUE(CreateInstallation(dir.path(), options, clock).ok);
  const std::string config = ReadFile(dir / kConfigFileName);
  testing::PgTestDatabase server;
  db::PgSettings settings;
  std::string message;
  ASSERT_TRUE(ParseServerUrl(server.url(), &settings, &message)) << message;

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setenv("DUVO_FAIL_POINT", "server_move.file_copied", 1);
    MoveToServer(dir.path(), settings, clock);
    ::_exit(0);  // the point was never reached
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), kFailPointExitCode) << "the move never reached its first file";
  for (const char* schema : {"duvo_public", "duvo_data", "duvo_data01"}) {
    EXPECT_FALSE(db::SchemaExists(settings, schema)) << schema;
  }
  EXPECT_EQ(ReadFile(dir / kConfigFileName), config);

  const ServerMove moved = MoveToServer(dir.path(), settings, clock);
  ASSERT_TRUE(moved.ok) << moved.message;
  for (const char* schema : {"duvo_public", "duvo_data", "duvo_data01"}) {
    EXPECT_TRUE(db::SchemaExists(settings, schema)) << schema;
  }
  db::UseServerFor(dir.path(), std::nullopt);
}

// The files are held against writers for the move: a company file that another program is
// writing stops the move with the busy message rather than copying it as it changes.
TEST(ServerMoveTest, AFileBeingWrittenStopsTheMove) {
  DUVO_SKIP_WITHOUT_SERVER(db::Engine::kPostgres);
  TempDir dir;
  const FixedClock clock(Date{2026, 12, 11}, 10, 0);
  InstallOptions options;
  options.admin_password = "pw";
  options.demo = DemoCompany();
  ASSERT_TRUE(CreateInstallation(dir.path(), options, clock).ok);
  testing::PgTestDatabase server;
  db::PgSettings settings;
  std::string message;
  ASSERT_TRUE(ParseServerUrl(server.url(), &settings, &message)) << message;
  auto writer = db::OpenSqlite(dir / "Data01.db", db::SqliteOptions{});
  db::Transaction writing(*writer, db::TxMode::kImmediate);
  writer->Execute("UPDATE CTBASE SET CTAPPFG = 1");

  const ServerMove moved = MoveToServer(dir.path(), settings, clock);
  EXPECT_FALSE(moved.ok);
  EXPECT_NE(moved.message.find(db::BusyError::kMessage), std::string::npos) << moved.message;
  EXPECT_FALSE(db::SchemaExists(settings, "duvo_public"));
  EXPECT_FALSE(ReadServerSettings(ConfigFile(dir / kConfigFileName)));
}

// Dropping a schema that another PC still works in gives up after the lock wait, not never.
TEST(ServerMoveTest, DroppingABusySchemaWaitsOnlyTheLockTime) {
  DUVO_SKIP_WITHOUT_SERVER(db::Engine::kPostgres);
  testing::PgTestDatabase server;
  auto busy = db::OpenPostgres(db::PgOptions{server.settings(), "duvo_busy", true});
  busy->Execute("CREATE TABLE T (N INTEGER)");
  db::Transaction working(*busy, db::TxMode::kImmediate);
  busy->Execute("INSERT INTO T (N) VALUES (1)");
  db::PgSettings impatient = server.settings();
  impatient.lock_timeout_ms = 200;
  EXPECT_THROW(db::DropSchema(impatient, "duvo_busy"), db::Error);
  working.Commit();
  EXPECT_NO_THROW(db::DropSchema(impatient, "duvo_busy"));
  EXPECT_FALSE(db::SchemaExists(impatient, "duvo_busy"));
}

}  // namespace
}  // namespace duvo
