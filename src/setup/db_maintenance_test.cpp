/*
 * Tests the database maintenance functions against real installations built in temporary folders.
 * Install makes a fresh installation with the demo company under a chosen database password, and
 * its helpers check which key opens a file and what the configuration stores. The password tests
 * cover a refusal, a full change, changes that must leave nothing changed, and changes killed by a
 * fail point in a forked child, which StartUp must then repair. The last tests check that a held
 * file swapped out leaves the new file's journals alone, and that compacting empties only the
 * scratch tables.
 */
#include "setup/db_maintenance.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "core/db/sqlite_connection.h"
#include "core/fail_point.h"
#include "demo/demo_data.h"
#include "setup/installation.h"
#include "setup/server_settings.h"
#include "setup/startup.h"
#include "shared/config_file.h"
#include "support/temp_dir.h"

namespace duvo {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::WriteFile;

// Throws when the installation cannot be made, so a test with a broken setup stops at once instead
// of checking an empty folder.
struct Install {
  explicit Install(const std::string& key_in = "old-key") : key(key_in) {
    InstallOptions options;
    options.admin_password = "pw";
    options.db_password = key;
    options.demo = DemoCompany();
    const InstallResult made = CreateInstallation(dir.path(), options, clock);
    if (!made.ok) throw std::runtime_error(made.message);
  }
  // A key the file does not take makes OpenSqlite throw db::Error, which is reported as false; the
  // tests rely on this to tell the old password from the new.
  bool Opens(const std::string& file, const std::string& with) const {
    try {
      db::OpenSqlite(dir / file, db::SqliteOptions{with});
      return true;
    } catch (const db::Error&) {
      return false;
    }
  }
  // The tests compare this with the plain password, so it reads back what was set, not its encoded
  // form.
  std::string StoredKey() const {
    return ConfigFile(dir / kConfigFileName).Read("DBUserPwd").value;
  }

  TempDir dir;
  FixedClock clock{Date{2026, 12, 11}, 10, 0};
  std::string key;
};

// Every file of the demo installation that PasswordProtectedFiles lists; Work.db is not among
// them.
const char* const kKeyed[] = {"Public.db", "Data.db", "Data01.db"};

// With the databases on a server the folder's files are only what the move left behind:
// re-keying them would report a change that the live data never saw.
TEST(DbPasswordTest, RefusedWhenTheDatabasesAreOnAServer) {
  Install install;
  // Marks the databases as on a server, which ChangeDatabasePassword checks before touching any
  // file.
  ASSERT_TRUE(ConfigFile(install.dir / kConfigFileName)
                  .Write({{"SRVENGINE", "postgresql"}, {"SRVDBNAME", "duvo"}}, true)
                  .ok);
  const DbPasswordChange change =
      ChangeDatabasePassword(install.dir.path(), "new key", "old-key", install.clock);
  EXPECT_FALSE(change.ok);
  EXPECT_EQ(change.message, kPasswordOnServerRefusal);
  for (const char* file : kKeyed) EXPECT_TRUE(install.Opens(file, "old-key")) << file;
  EXPECT_EQ(install.StoredKey(), "old-key");
}

TEST(DbPasswordTest, ChangesEveryDataAndSharedFileAndTheConfiguration) {
  Install install;
  // Neither the work database nor a file of another name is the password's business.
  db::OpenSqlite(install.dir / "Other.db", db::SqliteOptions{"old-key", true});
  // Name order puts Data.db before Data01.db before Public.db; Other.db fails the name test and
  // Work.db is excluded by name.
  EXPECT_EQ(PasswordProtectedFiles(install.dir.path()),
            (std::vector<fs::path>{install.dir / "Data.db", install.dir / "Data01.db",
                                   install.dir / "Public.db"}));

  // The blanks around the password are trimmed, so the files take "new key".
  const DbPasswordChange change =
      ChangeDatabasePassword(install.dir.path(), "  new key ", "old-key", install.clock);
  ASSERT_TRUE(change.ok) << change.message;
  EXPECT_EQ(change.message, "密碼設定完成！");
  for (const char* file : kKeyed) {
    EXPECT_TRUE(install.Opens(file, "new key")) << file;
    EXPECT_FALSE(install.Opens(file, "old-key")) << file;
  }
  EXPECT_EQ(install.StoredKey(), "new key");
  // Neither file was held or copied, so both keep the old key.
  EXPECT_TRUE(install.Opens("Other.db", "old-key"));
  EXPECT_TRUE(install.Opens("Work.db", "old-key"));
  // The demo data came over whole.
  EXPECT_GT(db::OpenSqlite(install.dir / "Data01.db", db::SqliteOptions{"new key"})
                ->Scalar("SELECT count(*) FROM CTBASE")
                .AsInt(),
            0);

  // Empty clears it.
  ASSERT_TRUE(ChangeDatabasePassword(install.dir.path(), "", "new key", install.clock).ok);
  // An empty password leaves the stored value empty and the files open without a key.
  for (const char* file : kKeyed) EXPECT_TRUE(install.Opens(file, "")) << file;
  EXPECT_EQ(install.StoredKey(), "");
}

void ExpectOldPasswordEverywhere(const Install& install) {
  for (const char* file : kKeyed) EXPECT_TRUE(install.Opens(file, "old-key")) << file;
  EXPECT_EQ(install.StoredKey(), "old-key");
}

// Each case returns a connection that stays open for the whole change, or none.
TEST(DbPasswordTest, RefusedWithNothingChanged) {
  const struct {
    const char* what;
    std::function<std::unique_ptr<db::Connection>(const Install&)> arrange;
    const char* message_part;
  } cases[] = {
      {"another program on line",
       [](const Install& i) { return db::OpenSqlite(i.dir / "Data01.db", {"old-key"}); },
       "資料庫使用中"},
      {"a file that is not a database",
       [](const Install& i) {
         // Data99.db is listed as a covered file but is not a database; it is held after Data.db
         // and Data01.db, so the change fails with those two already held.
         WriteFile(i.dir / "Data99.db", std::string(4096, 'x'));
         return std::unique_ptr<db::Connection>();
       },
       "資料庫密碼變更失敗"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Install install;
    auto held = c.arrange(install);
    const DbPasswordChange change =
        ChangeDatabasePassword(install.dir.path(), "new", "old-key", install.clock);
    EXPECT_FALSE(change.ok);
    EXPECT_NE(change.message.find(c.message_part), std::string::npos) << change.message;
    // The other program's connection is closed before the files are checked.
    held.reset();
    ExpectOldPasswordEverywhere(install);
    // Both ".rekey" copies and ".rekey-old" former files contain ".rekey", so one search finds
    // either.
    for (const auto& entry : fs::directory_iterator(install.dir.path())) {
      EXPECT_EQ(entry.path().string().find(".rekey"), std::string::npos) << entry.path();
    }
  }
}

TEST(DbPasswordTest, AChangeCutOffHalfWayLeavesTheOldPasswordEverywhere) {
  if (!FailPointsCompiledIn()) GTEST_SKIP() << "fail points are not compiled in";
  Install install;
  // The fail point ends the whole process, so the change runs in a child and the parent inspects
  // what it left.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setenv("DUVO_FAIL_POINT", "db-password-copied-one", 1);
    (void)ChangeDatabasePassword(install.dir.path(), "new", "old-key", install.clock);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), kFailPointExitCode);
  ExpectOldPasswordEverywhere(install);
  // The next change goes through over what the cut-off one left.
  ASSERT_TRUE(ChangeDatabasePassword(install.dir.path(), "new", "old-key", install.clock).ok);
  for (const char* file : kKeyed) EXPECT_TRUE(install.Opens(file, "new")) << file;
}

// A change killed while it swaps the files: the next start gives every file one password, the
// one the configuration holds (the old one until the configuration was written, the new one
// after), and nothing of the change is left beside the files.
TEST(DbPasswordTest, AChangeCutOffInItsSwapIsPutRightAtTheNextStart) {
  if (!FailPointsCompiledIn()) GTEST_SKIP() << "fail points are not compiled in";
  const struct {
    const char* point;
    const char* key_after;
  } cases[] = {
      {"db-password.moved_aside", "old-key"},
      {"db-password.swapped_one", "old-key"},
      {"db-password.config_written", "new"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.point);
    Install install;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::setenv("DUVO_FAIL_POINT", c.point, 1);
      (void)ChangeDatabasePassword(install.dir.path(), "new", "old-key", install.clock);
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), kFailPointExitCode);

    Session session;
    std::string message;
    std::vector<std::string> notices;
    // StartUp passes the repair's notice on in notices.
    ASSERT_EQ(StartUp(session, install.dir.path(), install.clock, &message, &notices), 0)
        << message;
    EXPECT_EQ(session.db_key, c.key_after);
    // Drops the session's connections before the files are opened for the checks.
    session = Session{};
    EXPECT_EQ(notices, std::vector<std::string>{"上次的資料庫密碼變更中斷，資料庫已回復一致。"});
    for (const char* file : kKeyed) EXPECT_TRUE(install.Opens(file, c.key_after)) << file;
    EXPECT_EQ(install.StoredKey(), c.key_after);
    EXPECT_GT(db::OpenSqlite(install.dir / "Data01.db", db::SqliteOptions{c.key_after})
                  ->Scalar("SELECT count(*) FROM CTBASE")
                  .AsInt(),
              0);
    for (const auto& entry : fs::directory_iterator(install.dir.path())) {
      EXPECT_EQ(entry.path().string().find(".rekey"), std::string::npos) << entry.path();
    }
  }
}

// A held file that is renamed away after DropJournals must not take the journal files of a new
// file at its path with it when its connection closes.
TEST(HoldTest, AHeldFileSwappedOutLeavesTheNewFilesJournalsAlone) {
  TempDir dir;
  const fs::path path = dir / "Data01.db";
  {
    auto made = db::OpenSqlite(path, db::SqliteOptions{"k", true});
    made->Execute("CREATE TABLE T (N INTEGER)");
    made->Execute("INSERT INTO T VALUES (1)");
  }
  std::unique_ptr<db::Connection> held = HoldExclusively(path, "k");
  ASSERT_TRUE(held);
  // With the journals dropped, the lock is still held, so the second HoldExclusively below returns
  // null.
  DropJournals(*held);
  EXPECT_FALSE(fs::exists(path.string() + "-wal"));
  EXPECT_FALSE(fs::exists(path.string() + "-shm"));
  // Still held: nobody else gets in before the swap.
  EXPECT_FALSE(HoldExclusively(path, "k"));

  fs::rename(path, dir / "former.db");
  auto fresh = db::OpenSqlite(path, db::SqliteOptions{"k", true});
  fresh->Execute("CREATE TABLE T (N INTEGER)");
  fresh->Execute("INSERT INTO T VALUES (2)");
  ASSERT_TRUE(fs::exists(path.string() + "-wal"));
  // Closing the held connection after the swap leaves the new file's journal files on disk.
  held.reset();
  EXPECT_TRUE(fs::exists(path.string() + "-wal"));
  EXPECT_TRUE(fs::exists(path.string() + "-shm"));
  EXPECT_EQ(fresh->Scalar("SELECT N FROM T").AsInt(), 2);
  // The file put aside still has its data.
  EXPECT_EQ(db::OpenSqlite(dir / "former.db", db::SqliteOptions{"k"})->Scalar("SELECT N FROM T").AsInt(),
            1);
}

// An empty key makes the installation open without a password.
TEST(CompactTest, EmptiesTheWorkTablesAndRefusesWhileAnotherProgramHoldsTheFile) {
  Install install("");
  Session session;
  std::string message;
  ASSERT_EQ(StartUp(session, install.dir.path(), install.clock, &message), 0) << message;
  const std::vector<std::string> tables = WorkTables(*session.connectionWork);
  ASSERT_FALSE(tables.empty());
  EXPECT_EQ(std::find(tables.begin(), tables.end(), "DUVOSCHEMA"), tables.end());
  // The versions of the upgrade scripts the file took are not scratch: they stay.
  EXPECT_EQ(std::find(tables.begin(), tables.end(), "DUVOUPGRADE"), tables.end());
  // DUVOUPGRADE is excluded from WorkTables, so this row must survive the compacting.
  session.connectionWork->Execute(
      "INSERT INTO DUVOUPGRADE (UPMAJOR, UPVERSION, UPTAKEN) VALUES (3, '3.0', '20261211100000')");
  session.connectionWork->Execute("INSERT INTO WKUser (WKID, WKNAME, WKCOID) VALUES ('A', 'B', '01')");
  auto count = [&] {
    return session.connectionWork->Scalar("SELECT count(*) FROM WKUser").AsInt();
  };

  {
    // This open connection makes HoldExclusively return null, so the refusal names the first
    // table, nothing is emptied and the session gets its connection back.
    auto other = db::OpenSqlite(install.dir / "Work.db", {});
    const CompactResult refused = CompactWorkDatabase(session, install.clock);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.message, "清除[" + tables.front() + "]資料有誤!!");
    ASSERT_TRUE(session.connectionWork);
    EXPECT_EQ(count(), 1);
  }

  std::vector<std::string> cleared;
  const CompactResult done = CompactWorkDatabase(
      session, install.clock, [&](const std::string& table) { cleared.push_back(table); });
  ASSERT_TRUE(done.ok) << done.message;
  EXPECT_EQ(done.message, "重整完畢!!");
  // The callback hears the tables in the order WorkTables lists them.
  EXPECT_EQ(cleared, tables);
  ASSERT_TRUE(session.connectionWork);
  EXPECT_EQ(count(), 0);
  EXPECT_EQ(session.connectionWork->Scalar("SELECT count(*) FROM DUVOUPGRADE").AsInt(), 1);
}

}  // namespace
}  // namespace duvo
