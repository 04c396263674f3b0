/*
 * Tests the upgrade steps: parsing and Big5 reading of scripts, running sections on both database
 * engines, backup stamps and names, and putting program files in place. SectionTest is
 * parameterised over the embedded engine and the server, and SetUp builds a fresh CTBASE table for
 * each test, so every test starts from four columns and one row with CTNAME 'n'. The file tests
 * work in a temporary folder and set modification times by hand, because ReplaceLooseFiles decides
 * by comparing whole seconds of st_mtime.
 */
#include "upgrade/steps.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include "core/db/pg_connection.h"
#include "core/db/sqlite_connection.h"
#include "support/pg_server.h"
#include "support/temp_dir.h"

namespace duvo::upgrade {
namespace {
namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

TEST(UpgradeScript, LinesAreSortedIntoTheirSections) {
  const Script s = ParseScript(
      "UPDATE BEFORE SET A=1\r\n"          // before any section: ignored
      "[Public]\r\n"
      "  ALTER TABLE UserInfo ADD COLUMN U2 TEXT  \r\n"
      "\r\n"
      "*UserInfo=U2, UNAME\r\n"
      "// a comment\r\n"
      "UPDATE UserInfo SET UNAME='http://x' \r\n"  // "//" inside a text: still a comment
      "[Data]\r\n"
      "ALTER TABLE CTBASE ADD COLUMN C2 TEXT\r\n"
      "[data]\r\n"                           // not a section line: a statement
      "[Public]\r\n"
      "UPDATE UserInfo SET U2=''\r\n"        // a later section line goes on with that section
      "[Work]\r\n"
      "*WkAcmPay=WKACTIVE\r\n");
  EXPECT_EQ(s.shared.statements, (std::vector<std::string>{"ALTER TABLE UserInfo ADD COLUMN U2 TEXT",
                                                          "UPDATE UserInfo SET U2=''"}));
  // The text after "*" is kept as written, including the space after the comma;
  // CheckZeroLengthLine trims each column name when it checks the line.
  EXPECT_EQ(s.shared.zero_length, std::vector<std::string>{"UserInfo=U2, UNAME"});
  EXPECT_EQ(s.data.statements,
            (std::vector<std::string>{"ALTER TABLE CTBASE ADD COLUMN C2 TEXT", "[data]"}));
  EXPECT_TRUE(s.work.statements.empty());
  // empty() looks only at statements, so a section that holds only zero-length lines still counts
  // as empty.
  EXPECT_TRUE(s.work.empty());
  EXPECT_EQ(s.work.zero_length, std::vector<std::string>{"WkAcmPay=WKACTIVE"});
}

TEST(UpgradeScript, ReadsBig5) {
  TempDir dir;
  // "UPDATE T SET N='中'" with 中 in Big5 (A4 A4).
  WriteFile(dir / "Upgrade.TXT", "[Data]\r\nUPDATE T SET N='\xA4\xA4'\r\n");
  Script s;
  std::string error;
  ASSERT_TRUE(ReadScript(dir / "Upgrade.TXT", &s, &error)) << error;
  EXPECT_EQ(s.data.statements, std::vector<std::string>{"UPDATE T SET N='中'"});
  // When the file is missing, ReadWholeFile fails and ReadScript returns false before it parses
  // anything.
  EXPECT_FALSE(ReadScript(dir / "missing.TXT", &s, &error));
}

// A company database on each engine: a file, or a schema of a throw-away server database.
class SectionTest : public ::testing::TestWithParam<db::Engine> {
 protected:
  void SetUp() override {
    DUVO_SKIP_WITHOUT_SERVER(GetParam());
    if (GetParam() == db::Engine::kPostgres) {
      server = std::make_unique<testing::PgTestDatabase>();
      db = db::OpenPostgres(db::PgOptions{server->settings(), "duvo_data01", true});
    } else {
      db = db::OpenSqlite(dir / "Data01.db", {.create = true});
    }
    // CTFLAG is NOT NULL with no default, so a zero-length line on it fails. CTDEF is NOT NULL but
    // has a default, so it passes the nullability check and only the server's text-type check can
    // refuse it.
    db->Execute("CREATE TABLE CTBASE (CTID TEXT, CTNAME TEXT, CTFLAG INTEGER NOT NULL, "
                "CTDEF INTEGER NOT NULL DEFAULT 0)");
    db->Execute("INSERT INTO CTBASE (CTID, CTNAME, CTFLAG) VALUES ('A', 'n', 1)");
  }
  // The refusal and rollback tests compare this count with 4: a fifth column would mean an ALTER
  // TABLE survived.
  std::vector<std::string> Columns() { return db->TableColumns("CTBASE"); }

  TempDir dir;
  std::unique_ptr<testing::PgTestDatabase> server;
  // Members are destroyed in reverse order, so the connection closes before the server database
  // and the temporary folder are removed.
  std::unique_ptr<db::Connection> db;
  UpgradeLog log;
};

INSTANTIATE_TEST_SUITE_P(Engines, SectionTest,
                         ::testing::Values(db::Engine::kSqlite, db::Engine::kPostgres),
                         [](const auto& param_info) { return testing::EngineName(param_info.param); });

TEST_P(SectionTest, AllStatementsAndZeroLengthLinesCommitTogether) {
  ScriptSection section;
  section.statements = {"ALTER TABLE CTBASE ADD COLUMN CTNEW TEXT", "UPDATE CTBASE SET CTNEW=''"};
  // The table and column names are matched through ToUpperAscii, so the lowercase "ctbase" and
  // "ctname" are found. Five columns means the four from SetUp plus CTNEW.
  section.zero_length = {"ctbase=CTNEW, ctname"};
  EXPECT_EQ(ApplySection(*db, section, "Data01.db", log), SectionOutcome::kApplied);
  EXPECT_EQ(Columns().size(), 5u);
  EXPECT_EQ(db->Scalar("SELECT CTNEW FROM CTBASE").AsText(), "");
  // ApplySection writes to the log only when it refuses or rolls back a section.
  EXPECT_TRUE(log.empty());
}

// The embedded engine keeps "" in a number column with a default; the server cannot.
TEST_P(SectionTest, AZeroLengthLineOnANumberColumnHoldsOnlyOnTheEmbeddedEngine) {
  // CTDEF's declared type is integer. On the server its catalogue type is not one that
  // IsServerTextType accepts, so the reason names CTBASE.CTDEF.
  const std::string why = CheckZeroLengthLine(*db, "CTBASE=CTDEF");
  if (GetParam() == db::Engine::kSqlite) {
    EXPECT_EQ(why, "");
    db->Execute("UPDATE CTBASE SET CTDEF = ''");
  } else {
    EXPECT_NE(why.find("欄位不是文字欄位"), std::string::npos) << why;
    EXPECT_NE(why.find("CTBASE.CTDEF"), std::string::npos) << why;
    EXPECT_THROW(db->Execute("UPDATE CTBASE SET CTDEF = ''"), db::Error);
  }
  // The server's catalogue reports VARCHAR as "character varying", which IsServerTextType accepts.
  db->Execute("ALTER TABLE CTBASE ADD COLUMN CTVAR VARCHAR(10)");
  EXPECT_EQ(CheckZeroLengthLine(*db, "CTBASE=CTVAR,CTNAME"), "");
}

// A statement that ends or opens a transaction would let part of the section commit alone: the
// section is refused before any of it runs.
TEST_P(SectionTest, AStatementControllingTheTransactionRefusesTheSection) {
  // ControlsTransaction upper-cases the text and skips spaces and tabs. A word is made only of
  // letters and underscores, so the ";" in "  commit;" ends the word COMMIT. "END TRANSACTION"
  // matches on END alone.
  const char* const lines[] = {"COMMIT",        "  commit;",  "End",          "END TRANSACTION",
                               "BEGIN",         "begin transaction", "ROLLBACK", "SAVEPOINT s1",
                               "release s1",    "START TRANSACTION", "start  transaction;",
                               "ABORT",         "PREPARE TRANSACTION 'x'"};
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    // The controlling statement sits between two real changes. Because the section is refused
    // before Begin, neither change runs.
    ScriptSection section{{"ALTER TABLE CTBASE ADD COLUMN CTNEW TEXT", line,
                           "UPDATE CTBASE SET CTNAME='changed'"},
                          {}};
    UpgradeLog case_log;
    EXPECT_EQ(ApplySection(*db, section, "Data01.db", case_log), SectionOutcome::kRolledBack);
    EXPECT_EQ(Columns().size(), 4u);
    EXPECT_EQ(db->Scalar("SELECT CTNAME FROM CTBASE").AsText(), "n");
    // The refusal returns before a transaction is opened, so no transaction is left open.
    EXPECT_FALSE(db->InTransaction());
    EXPECT_NE(case_log.text().find(std::string("執行失敗：") + line), std::string::npos)
        << case_log.text();
    EXPECT_NE(case_log.text().find("Data01.db 本版的變更已全部還原！"), std::string::npos);
  }
  // Words that only start like those are ordinary statements.
  ScriptSection plain{{"ALTER TABLE CTBASE ADD COLUMN ENDDATE TEXT",
                       "UPDATE CTBASE SET CTNAME='COMMIT'"},
                      {}};
  // Only the first word counts. The ALTER starts with ALTER, and COMMIT appears only inside a
  // quoted text.
  EXPECT_EQ(ApplySection(*db, plain, "Data01.db", log), SectionOutcome::kApplied) << log.text();
  EXPECT_EQ(db->Scalar("SELECT CTNAME FROM CTBASE").AsText(), "COMMIT");
}

// The first case fails on a statement; the other three fail in the zero-length checks, which run
// only after all statements succeeded. In each case the rollback also undoes the earlier ALTER and
// UPDATE.
TEST_P(SectionTest, AFailureRollsBackEveryChangeOfTheSection) {
  struct Case {
    const char* name;
    ScriptSection section;
    const char* logged;
  } cases[] = {
      {"statement in the middle",
       {{"ALTER TABLE CTBASE ADD COLUMN CTNEW TEXT", "UPDATE NOSUCH SET A=1",
         "UPDATE CTBASE SET CTNAME='changed'"},
        {}},
       "UPDATE NOSUCH SET A=1"},
      {"zero-length line naming a missing column",
       {{"ALTER TABLE CTBASE ADD COLUMN CTNEW TEXT", "UPDATE CTBASE SET CTNAME='changed'"},
        {"CTBASE=CTNEW,CTGONE"}},
       "CTBASE.CTGONE"},
      {"zero-length line naming a missing table",
       {{"UPDATE CTBASE SET CTNAME='changed'"}, {"NOTABLE=A"}},
       "NOTABLE"},
      {"zero-length line on a column that cannot be empty",
       {{"UPDATE CTBASE SET CTNAME='changed'"}, {"CTBASE=CTFLAG"}},
       "CTBASE.CTFLAG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpgradeLog case_log;
    // A failing zero-length line is logged as "*" plus the line, a newline, then the reason from
    // CheckZeroLengthLine, for example "資料表不存在：NOTABLE".
    EXPECT_EQ(ApplySection(*db, c.section, "Data01.db", case_log), SectionOutcome::kRolledBack);
    EXPECT_EQ(Columns().size(), 4u);
    EXPECT_EQ(db->Scalar("SELECT CTNAME FROM CTBASE").AsText(), "n");
    EXPECT_FALSE(db->InTransaction());
    EXPECT_NE(case_log.text().find(c.logged), std::string::npos) << case_log.text();
    EXPECT_NE(case_log.text().find("Data01.db 本版的變更已全部還原！"), std::string::npos);
  }
}

// The record of a version stands exactly when the version's changes do.
TEST_P(SectionTest, TheVersionIsRecordedWithItsChangesOnly) {
  // The mark holds a script major, a package version text and a time taken in the form
  // YYYYMMDDhhmmss.
  const VersionMark mark{3, "3.0", "20261213090507"};
  ScriptSection failing{{"ALTER TABLE CTBASE ADD COLUMN CTNEW TEXT", "UPDATE NOSUCH SET A=1"}, {}};
  // The record table does not exist yet, so HasTaken returns false without running a query. The
  // failed run left nothing behind, not even the table.
  EXPECT_EQ(ApplySection(*db, failing, "Data01.db", log, &mark), SectionOutcome::kRolledBack);
  EXPECT_FALSE(HasTaken(*db, mark));
  ScriptSection good{{"ALTER TABLE CTBASE ADD COLUMN CTNEW TEXT"}, {}};
  // EnsureRecordTable creates the record table inside the section's transaction, and the insert
  // follows it there.
  EXPECT_EQ(ApplySection(*db, good, "Data01.db", log, &mark), SectionOutcome::kApplied);
  EXPECT_TRUE(HasTaken(*db, mark));
  // Again: nothing runs (the column would already be there), nothing is logged.
  UpgradeLog again;
  // HasTaken is asked after Begin. A hit rolls back the empty transaction and returns before any
  // statement runs or anything is logged.
  EXPECT_EQ(ApplySection(*db, good, "Data01.db", again, &mark), SectionOutcome::kAlreadyTaken);
  EXPECT_TRUE(again.empty()) << again.text();
  EXPECT_FALSE(db->InTransaction());
  // The same script major of another package is another version (2.6 -> 2.9 runs 2 again).
  EXPECT_FALSE(HasTaken(*db, VersionMark{3, "3.5", ""}));
  // The query matches on both UPMAJOR and UPVERSION, so a change in either one finds no record.
  EXPECT_FALSE(HasTaken(*db, VersionMark{4, "3.0", ""}));
}

TEST(UpgradeStamp, RocYearMonthDayTime) {
  // 2015 − 1911 = 104. The other fields are padded to two digits, so month 4 prints as "04".
  EXPECT_EQ(BackupStamp({2015, 4, 16, 16, 35, 1}), "1040416_163501");
  // 1915 − 1911 = 4, printed with "%02d" as "04".
  EXPECT_EQ(BackupStamp({1915, 1, 2, 3, 4, 5}), "040102_030405");  // at least two digits
}

void SetTime(const fs::path& path, time_t when) {
  // Both the access and modification times are set; only the modification time is compared by
  // ReplaceLooseFiles.
  utimbuf times{when, when};
  ::utime(path.c_str(), &times);
}

TEST(UpgradeProgram, TwoReplacementsWithinOneSecondKeepBothOldPrograms) {
  TempDir dir;
  WriteFile(dir / "programs/duvo", "v1");
  ::chmod((dir / "programs/duvo").c_str(), 0755);
  WriteFile(dir / "Update/2/duvo", "v2");
  WriteFile(dir / "Update/3/duvo", "v3");
  ::chmod((dir / "Update/3/duvo").c_str(), 0755);
  // 2026 − 1911 gives 115, so both runs share the stamp 1151213_090507. The second backup finds
  // the first name taken and gets "_2".
  const LocalDateTime now{2026, 12, 13, 9, 5, 7};
  UpgradeLog log;
  ASSERT_TRUE(ReplaceMainProgram(dir / "Update/2", dir / "programs", dir / "ExeBK", now, log));
  ASSERT_TRUE(ReplaceMainProgram(dir / "Update/3", dir / "programs", dir / "ExeBK", now, log));
  EXPECT_EQ(ReadFile(dir / "programs/duvo"), "v3");
  EXPECT_EQ(ReadFile(dir / "ExeBK/duvo_1151213_090507"), "v1");
  EXPECT_EQ(ReadFile(dir / "ExeBK/duvo_1151213_090507_2"), "v2");
  EXPECT_EQ(log.text(),
            "[duvo]\n升級成功！原程式備份為 duvo_1151213_090507\n\n"
            "[duvo]\n升級成功！原程式備份為 duvo_1151213_090507_2\n\n");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "programs/duvo").c_str(), &st), 0);
  // ReplaceFile gives the new file the source's mode masked with 0755; here the source was set to
  // 0755.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  // Nothing but the program is left in the programs folder (no temporary file).
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "programs"), fs::directory_iterator()), 1);
}

TEST(UpgradeProgram, AMissingNewProgramIsLoggedAndTheOldOneStays) {
  TempDir dir;
  WriteFile(dir / "programs/duvo", "v1");
  UpgradeLog log;
  // The source is checked before anything is written, so the installed program and the backup
  // folder stay untouched.
  EXPECT_FALSE(ReplaceMainProgram(dir / "Update/4", dir / "programs", dir / "ExeBK",
                                  {2026, 1, 1, 0, 0, 0}, log));
  EXPECT_EQ(log.text(), "[duvo]\n新版 duvo 不存在！\n\n");
  EXPECT_EQ(ReadFile(dir / "programs/duvo"), "v1");
}

// Two packages in a row: the first one's files were made long before it is applied, the second
// one's after those but still before the first upgrade ran. The second must replace them.
TEST(UpgradeLooseFiles, AnInstalledCopyKeepsItsSourcesTimeForTheNextPackage) {
  // KeepSourceTime gives the first copies time 1000000. The second package's files carry 2000000,
  // which is newer, so they replace them. If the installed copy kept its write time, it would be
  // newer than 2000000 and would be skipped.
  TempDir dir;
  const fs::path programs = dir / "programs";
  fs::create_directories(programs);
  WriteFile(dir / "one/Update/helper.dat", "one");
  WriteFile(dir / "one/Update/BMP/logo.bmp", "one");
  WriteFile(dir / "two/Update/helper.dat", "two");
  WriteFile(dir / "two/Update/BMP/logo.bmp", "two");
  for (const char* file : {"helper.dat", "BMP/logo.bmp"}) {
    SetTime(dir / "one/Update" / file, 1000000);
    SetTime(dir / "two/Update" / file, 2000000);
  }
  UpgradeLog log;
  ASSERT_TRUE(ReplaceLooseFiles(dir / "one/Update", programs, dir / "ExeBK",
                                {2026, 12, 13, 9, 5, 7}, log)) << log.text();
  ASSERT_TRUE(ReplaceLooseFiles(dir / "two/Update", programs, dir / "ExeBK",
                                {2026, 12, 13, 9, 6, 0}, log)) << log.text();
  EXPECT_EQ(ReadFile(programs / "helper.dat"), "two");
  EXPECT_EQ(ReadFile(programs / "BMP/logo.bmp"), "two");
  // The backup name is the stem plus "_" plus the second run's stamp plus the extension, so the
  // ".dat" stays at the end. Pictures are never backed up.
  EXPECT_EQ(ReadFile(dir / "ExeBK/helper_1151213_090600.dat"), "one");
}

TEST(UpgradeLooseFiles, OnlyNewerOrMissingFilesAreReplaced) {
  TempDir dir;
  const fs::path update = dir / "Update", programs = dir / "programs";
  WriteFile(programs / "duvo-cli", "installed cli");
  WriteFile(programs / "libold.so", "installed, newer");
  WriteFile(update / "duvo-cli", "new cli");
  WriteFile(update / "libold.so", "packaged, older");
  WriteFile(update / "helper.dat", "brand new");
  WriteFile(update / "BMP/logo.bmp", "picture");
  SetTime(programs / "duvo-cli", 1000000);
  SetTime(update / "duvo-cli", 2000000);
  SetTime(programs / "libold.so", 3000000);
  // libold.so is installed at 3000000 and packaged at 2000000, so it is left alone. helper.dat has
  // no installed copy, so ModifiedSeconds returns -1 and the file is added without a backup.
  SetTime(update / "libold.so", 2000000);
  UpgradeLog log;
  ASSERT_TRUE(ReplaceLooseFiles(update, programs, dir / "ExeBK", {2026, 12, 13, 9, 5, 7}, log));
  EXPECT_EQ(ReadFile(programs / "duvo-cli"), "new cli");
  EXPECT_EQ(ReadFile(dir / "ExeBK/duvo-cli_1151213_090507"), "installed cli");
  EXPECT_EQ(ReadFile(programs / "libold.so"), "installed, newer");
  EXPECT_EQ(ReadFile(programs / "helper.dat"), "brand new");
  EXPECT_EQ(ReadFile(programs / "BMP/logo.bmp"), "picture");
  // Log entries follow the sorted file names. The skipped file and the BMP picture write nothing
  // to the log, and "duvo-cli" has no extension, so its backup name has none either.
  EXPECT_EQ(log.text(),
            "[duvo-cli]\n升級成功！原檔案duvo-cli備份為 duvo-cli_1151213_090507\n\n"
            "[helper.dat]\n升級成功！新增檔案helper.dat\n\n");
}

}  // namespace
}  // namespace duvo::upgrade
