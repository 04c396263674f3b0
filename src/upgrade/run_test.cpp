/*
 * Tests the upgrade run from end to end, on a demo installation whose shared and company databases
 * are SQLite files or, when a server is reachable, PostgreSQL schemas. RunTest sets the
 * installation to version 2.6 and puts an "old program" in a separate programs folder. Pack builds
 * a package and signs it with the test key, and Apply runs it in manual mode with a fixed clock
 * while it collects the warnings. Each test then checks the table columns, the program file, the
 * Version setting and the log that also goes to Purge/Error.txt. AutoRunTest serves the package
 * from a local HTTPS server for automatic mode, and Snapshot shows that a refused run changes no
 * file outside Purge.
 */
#include "upgrade/run.h"

#include <gtest/gtest.h>

#include <map>

#include "core/db/migrations.h"
#include "core/db/pg_connection.h"
#include "core/db/sqlite_connection.h"
#include "setup/installation.h"
#include "setup/server_settings.h"
#include "shared/config_file.h"
#include "shared/strings.h"
#include "support/demo_install.h"
#include "support/https_server.h"
#include "support/temp_dir.h"
#include "upgrade/package.h"

namespace duvo::upgrade {
namespace {
namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Each case gives the current and new majors and the plan that PlanVersions should return. The
// last case goes from 3 to 5, so both 4 and 5 are applied.
TEST(UpgradeVersions, ArithmeticOfTheMajors) {
  struct Case {
    int current, next;
    bool apply;
    int first, last;
  } cases[] = {
      {2, 3, true, 3, 3},  // 2.6 -> 3.0: only version 3
      {2, 2, true, 2, 2},  // 2.6 -> 2.9: version 2 again
      {3, 2, false, 0, 0}, // 3.1 -> 2.9: nothing
      {3, 5, true, 4, 5},
  };
  for (const Case& c : cases) {
    const VersionPlan plan = PlanVersions(c.current, c.next);
    EXPECT_EQ(plan.apply, c.apply) << c.current << "->" << c.next;
    // When nothing is applied, first and last carry no meaning, so they are left unchecked.
    if (c.apply) {
      EXPECT_EQ(plan.first, c.first);
      EXPECT_EQ(plan.last, c.last);
    }
  }
  EXPECT_EQ(MajorOf("2.6"), 2);
  // The first character must be a digit, so a leading "v" gives no major at all instead of a wrong
  // one.
  EXPECT_EQ(MajorOf("v2"), std::nullopt);
  EXPECT_EQ(MajorOf(""), std::nullopt);
  // In manual mode the second line is only read after a "0" first line. Here the first line is
  // used, trimmed of its spaces and CRLF.
  EXPECT_EQ(NewVersionFromFile(" 3.0 \r\n2.9\r\n", true), "3.0");
  EXPECT_EQ(NewVersionFromFile("0\r\n 2.9 \r\n", true), "2.9");   // manual: "0" first
  EXPECT_EQ(NewVersionFromFile("0\r\n2.9\r\n", false), "0");      // automatic: first line
}

// "3.0.1" stops at its second dot and gives 3.0. Text with no leading number gives 0, under any
// locale.
TEST(UpgradeVersions, TheVersionNumberIsReadTheSameUnderEveryLocale) {
  struct Case {
    const char* text;
    double number;
  } cases[] = {{"2.5", 2.5}, {"2.1", 2.1}, {"3.0.1", 3.0}, {"10", 10}, {"v2", 0}, {"", 0}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(VersionNumber(c.text), c.number) << c.text;
}

// If the fixture key cannot be read, the calling test fails through the EXPECT, but the empty
// secret is still returned.
std::string TestSecret() {
  std::string secret, error;
  EXPECT_TRUE(ReadSecretKeyFile(fs::path(DUVO_FIXTURES_DIR) / "upgrade/TEST-ONLY-builtin-key.secret",
                                &secret, &error));
  return secret;
}

// A demo installation at a given version, with a programs folder beside it; its shared and
// company databases are files, or the schemas of a throw-away server database.
class RunTest : public ::testing::Test {
 protected:
  // The default engine is SQLite. EngineRunTest passes its parameter here, so its tests run once
  // for each engine.
  explicit RunTest(db::Engine engine = db::Engine::kSqlite) : engine_(engine) {}
  void SetUp() override {
    // Skips the test when the engine needs a server and none is configured.
    DUVO_SKIP_WITHOUT_SERVER(engine_);
    install = std::make_unique<testing::DemoInstall>("pw", engine_);
    // Releases the install's pub and data before any run opens those databases.
    install->pub.reset();
    install->data.reset();
    // Every test starts at major 2, so a 3.0 package plans version 3 only and a 2.x package plans
    // version 2 again.
    SetVersion("2.6");
    // This is the file a successful run backs up into Purge/ExeBK. The later checks compare
    // against its text.
    WriteFile(programs() / "duvo", "old program");
  }
  fs::path home() const { return install->dir.path(); }
  // The programs folder sits in its own temp folder, apart from the installation. Purge does not
  // exist here until a run makes it.
  fs::path programs() const { return work.path() / "programs"; }
  ConfigFile Config() const { return ConfigFile(home() / kConfigFileName); }
  void SetVersion(const std::string& v) { ASSERT_TRUE(Config().Write("Version", v, true).ok); }
  std::string Setting(const char* key) const { return Config().Read(key).value; }

  // Packs a package: its Version.txt and, per major, a script and a program.
  fs::path Pack(const std::string& version_txt, const std::map<int, std::string>& scripts,
                const std::string& name = "pkg.tar.gz") {
    // Each package name gets its own source folder. The folder is cleared first, so scripts from
    // an earlier Pack of the same name cannot leak in.
    const fs::path src = work.path() / ("src-" + name);
    fs::remove_all(src);
    WriteFile(src / "Version.txt", version_txt);
    // Update/<major> gets the script and a program whose text names that major. This shows which
    // version's program a run installed.
    for (const auto& [major, script] : scripts) {
      const fs::path folder = src / "Update" / std::to_string(major);
      // An empty script text leaves out Upgrade.TXT, which is how a missing script is simulated.
      // The program file is still written.
      if (!script.empty()) WriteFile(folder / "Upgrade.TXT", script);
      WriteFile(folder / "duvo", "program " + std::to_string(major));
    }
    // The package is signed with the test secret, and the signature goes beside it at
    // SignaturePath, as AutoRunTest relies on.
    const PackResult packed = PackFolder(src, TestSecret(), work.path() / name);
    EXPECT_TRUE(packed.ok) << packed.message;
    return work.path() / name;
  }

  RunResult Apply(const fs::path& package) {
    RunOptions options;
    options.home = home();
    options.programs = programs();
    // Manual mode applies the given file. In manual mode a "0" first line in Version.txt defers to
    // the second line.
    options.automatic = false;
    options.package = package;
    options.warn = [this](const std::string& m) { warnings.push_back(m); };
    // A fixed clock makes the backup name and the log predictable. This is why tests can compare
    // them exactly.
    options.now = [] { return LocalDateTime{2026, 12, 13, 9, 5, 7}; };
    return RunUpgrade(options);
  }

  // A database of the installation by its file name, on the installation's engine.
  std::unique_ptr<db::Connection> Open(const std::string& file) const {
    // Public.db and Work.db are picked out by name, and every other file name opens as a company
    // database.
    const db::DbKind kind = file == kPublicDbName ? db::DbKind::kPublic
                            : file == kWorkDbName ? db::DbKind::kWork
                                                  : db::DbKind::kData;
    return db::OpenDatabase(kind, home() / file, "", db::MigrationContext{"20261213"});
  }
  std::vector<std::string> Columns(const char* file, const char* table) {
    return Open(file)->TableColumns(table);
  }
  bool HasColumn(const char* file, const char* table, const char* column) {
    // The server gives the names of columns the schema does not declare in lower case.
    for (const std::string& c : Columns(file, table)) {
      if (ToUpperAscii(c) == ToUpperAscii(column)) return true;
    }
    return false;
  }

  db::Engine engine_;
  std::unique_ptr<testing::DemoInstall> install;
  TempDir work;
  std::vector<std::string> warnings;
};

// Builds a one-section script in CRLF lines: the [Data] header, then one statement that adds a
// TEXT column to CTBASE.
std::string AddColumn(const char* column) {
  return std::string("[Data]\r\nALTER TABLE CTBASE ADD COLUMN ") + column + " TEXT\r\n";
}

// The runs that touch the databases, on both engines.
class EngineRunTest : public RunTest, public ::testing::WithParamInterface<db::Engine> {
 protected:
  EngineRunTest() : RunTest(GetParam()) {}
};

// Each parameterised test runs on SQLite and on PostgreSQL, with the engine's name as the test
// suffix.
INSTANTIATE_TEST_SUITE_P(Engines, EngineRunTest,
                         ::testing::Values(db::Engine::kSqlite, db::Engine::kPostgres),
                         [](const auto& param_info) { return testing::EngineName(param_info.param); });

// From 2.6 to 3.0 the plan holds version 3 only. So the version 2 script, which would add V2, must
// never run.
TEST_P(EngineRunTest, From26To30OnlyVersion3IsApplied) {
  const RunResult r = Apply(Pack("3.0\r\n", {{2, AddColumn("V2")}, {3, AddColumn("V3")}}));
  EXPECT_EQ(r.exit_code, kExitDone) << r.log << r.message;
  EXPECT_FALSE(HasColumn("Data01.db", "CTBASE", "V2"));
  EXPECT_TRUE(HasColumn("Data01.db", "CTBASE", "V3"));
  // The Data.db template is upgraded like each company database.
  EXPECT_TRUE(HasColumn("Data.db", "CTBASE", "V3"));  // the template too
  EXPECT_EQ(ReadFile(programs() / "duvo"), "program 3");
  // The backup name is the program's name plus a stamp from the fixed clock: 1151213 for the date
  // (the year written as 115) and 090507 for the time.
  EXPECT_EQ(ReadFile(programs() / "Purge/ExeBK/duvo_1151213_090507"), "old program");
  EXPECT_EQ(Setting("Version"), "3.0");
  // After a run, VerURL holds the default version address, and the [DUVOURL] line holds the
  // default package address written exactly in this form.
  EXPECT_EQ(Setting("VerURL"), DefaultVersionUrl());
  EXPECT_TRUE(Config().Read("DUVOURL").ok);
  std::vector<std::string> lines;
  ASSERT_TRUE(Config().ReadLines(&lines, nullptr));
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[DUVOURL] = " + DefaultPackageUrl()),
            lines.end());
  // The log has one block per database kind: Public.db, then Data.db and Data01.db sharing one
  // [Data] result, then Work.db, and last the program file with its backup name. Public and Work
  // get a different line from Data because the script has only a [Data] section.
  EXPECT_EQ(r.log,
            "Version : 3\n[Public.db]\n[Public]\n不需升級！\n\n"
            "[Data.db]\n[Data01.db]\n升級成功！\n\n"
            "[Work.db]\n[Work]\n不需升級！\n\n"
            "[duvo]\n升級成功！原程式備份為 duvo_1151213_090507\n\n");
  // The result's log and Error.txt hold the same text.
  EXPECT_EQ(ReadFile(programs() / "Purge/Error.txt"), r.log);
}

TEST_F(RunTest, From26To29Version2IsAppliedAgainAndItsProgramUsed) {
  // Equal majors apply version 2 again and install its program. A Version.txt without a line end
  // is accepted.
  const RunResult r = Apply(Pack("2.9", {{2, AddColumn("V2")}}));
  EXPECT_EQ(r.exit_code, kExitDone) << r.log;
  EXPECT_TRUE(HasColumn("Data01.db", "CTBASE", "V2"));
  EXPECT_EQ(ReadFile(programs() / "duvo"), "program 2");
  EXPECT_EQ(Setting("Version"), "2.9");
}

// The installed 3.1 is newer than 2.9. The run reports nothing_to_do with exit 0, and changes
// nothing.
TEST_F(RunTest, From31To29NothingHappens) {
  SetVersion("3.1");
  const RunResult r = Apply(Pack("2.9", {{2, AddColumn("V2")}}));
  EXPECT_EQ(r.exit_code, kExitDone);
  EXPECT_TRUE(r.nothing_to_do);
  EXPECT_FALSE(HasColumn("Data01.db", "CTBASE", "V2"));
  EXPECT_EQ(ReadFile(programs() / "duvo"), "old program");
  EXPECT_EQ(Setting("Version"), "3.1");
  // Not even the log file is written when there is nothing to do.
  EXPECT_FALSE(fs::exists(programs() / "Purge/Error.txt"));
}

TEST_F(RunTest, ManualModeTakesTheSecondLineAfterAZero) {
  // The new version comes from the line after the "0", and that is also what Version is set to.
  const RunResult r = Apply(Pack("0\r\n3.2\r\n", {{3, AddColumn("V3")}}));
  EXPECT_EQ(r.exit_code, kExitDone) << r.log;
  EXPECT_EQ(r.new_version, "3.2");
  EXPECT_EQ(Setting("Version"), "3.2");
}

// From 3.0 to 5.0 the plan is 4 then 5. Version 4 ships a program but no Upgrade.TXT.
TEST_F(RunTest, AMissingScriptIsReportedAndTheNextVersionStillApplied) {
  SetVersion("3.0");
  const RunResult r = Apply(Pack("5.0", {{4, ""}, {5, AddColumn("V5")}}));
  EXPECT_EQ(r.exit_code, kExitStepFailed);
  // The warning names the full path under Purge/Update, where the package is unpacked.
  const std::string missing =
      "升級文字檔不存在(" + (programs() / "Purge/Update/4/Upgrade.TXT").string() + ")！";
  // The warn callback gets exactly this one message, and the log repeats it.
  EXPECT_EQ(warnings, std::vector<std::string>{missing});
  EXPECT_NE(r.log.find(missing), std::string::npos);
  EXPECT_TRUE(HasColumn("Data01.db", "CTBASE", "V5"));
  EXPECT_EQ(ReadFile(programs() / "duvo"), "program 5");
  EXPECT_EQ(Setting("Version"), "5.0");  // every database took every script there was
}

// Unlike a missing script, a script that is there but cannot be read keeps the installed version.
// Yet the later versions still run.
TEST_F(RunTest, AnUnreadableScriptKeepsTheInstalledVersion) {
  SetVersion("3.0");
  // 0xFF starts no Big5 character.
  const RunResult r = Apply(Pack("5.0", {{4, "[Data]\r\n\xff\xff\r\n"}, {5, AddColumn("V5")}}));
  EXPECT_EQ(r.exit_code, kExitStepFailed);
  // Only version 4 is listed as unread. Version 5's column shows that the run carried on past it.
  EXPECT_EQ(r.unread_versions, std::vector<int>{4});
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("不是 Big5"), std::string::npos) << warnings[0];
  EXPECT_TRUE(HasColumn("Data01.db", "CTBASE", "V5"));
  // Because of the unread version, Version is not written and stays at 3.0. The log says so.
  EXPECT_FALSE(r.version_written);
  EXPECT_EQ(Setting("Version"), "3.0");
  EXPECT_NE(r.log.find("未套用：第 4 版的升級文字檔無法讀取；系統版本維持 3.0。"), std::string::npos)
      << r.log;
}

// A failing statement rolls back its database only; the same package again touches only that
// database (and fails there again); the corrected package completes the version everywhere.
TEST_P(EngineRunTest, APartialRollbackIsCompletedByARunOfTheCorrectedPackage) {
  // A table only the company has: the template fails on it, the company does not.
  Open("Data01.db")->Execute("CREATE TABLE OnlyHere (A TEXT)");
  // Each section adds one column to its own database. The rest of the script decides whether
  // Data.db succeeds.
  const std::string common =
      "[Public]\r\nALTER TABLE UserInfo ADD COLUMN P3 TEXT\r\n"
      "[Work]\r\nALTER TABLE WKUser ADD COLUMN W3 TEXT\r\n"
      "[Data]\r\nALTER TABLE CTBASE ADD COLUMN V3 TEXT\r\n";
  // The extra INSERT works on Data01.db, which has OnlyHere, but fails on the Data.db template,
  // which does not. Only Data.db's version 3 is rolled back.
  const fs::path faulty = Pack("3.0", {{3, common + "INSERT INTO OnlyHere VALUES ('x')\r\n"}});
  // On the second run, the three databases that took version 3 are reported as already taken and
  // left alone. Only Data.db is tried again and fails again.
  struct Run {
    const char* name;
    std::vector<std::string> already_taken;
  } runs[] = {{"first run", {}},
              {"same package again", {"Public.db 第 3 版", "Data01.db 第 3 版", "Work.db 第 3 版"}}};
  for (const Run& run : runs) {
    SCOPED_TRACE(run.name);
    const RunResult r = Apply(faulty);
    EXPECT_EQ(r.exit_code, kExitStepFailed);
    EXPECT_EQ(r.rolled_back, std::vector<std::string>{"Data.db 第 3 版"}) << r.log;
    EXPECT_EQ(r.already_taken, run.already_taken) << r.log;
    EXPECT_TRUE(HasColumn("Public.db", "UserInfo", "P3"));
    EXPECT_TRUE(HasColumn("Work.db", "WKUser", "W3"));
    EXPECT_TRUE(HasColumn("Data01.db", "CTBASE", "V3"));
    EXPECT_FALSE(HasColumn("Data.db", "CTBASE", "V3"));
    // One row after both runs shows that the second run did not repeat the INSERT in Data01.db.
    EXPECT_EQ(Open("Data01.db")->Scalar("SELECT COUNT(*) FROM OnlyHere").AsInt(), 1);
    EXPECT_NE(r.log.find("Data.db 本版的變更已全部還原！"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("已還原：Data.db 第 3 版；系統版本維持 2.6。"), std::string::npos);
    // The new program expects every database at version 3: the old one stays meanwhile.
    EXPECT_NE(r.log.find("[duvo]\n尚有資料庫未升級至第 3 版，程式檔案未更換"), std::string::npos)
        << r.log;
    // The program stays the old one while any database lacks version 3, and Version stays 2.6.
    EXPECT_EQ(ReadFile(programs() / "duvo"), "old program");
    EXPECT_EQ(Setting("Version"), "2.6");
  }
  // The corrected package has the same version but a different file name, so it gets a separate
  // source folder. Its script creates OnlyHere when it is missing, so the INSERT succeeds on
  // Data.db.
  const fs::path corrected = Pack(
      "3.0", {{3, common + "CREATE TABLE IF NOT EXISTS OnlyHere (A TEXT)\r\n"
                           "INSERT INTO OnlyHere VALUES ('x')\r\n"}},
      "fixed.tar.gz");
  const RunResult r = Apply(corrected);
  EXPECT_EQ(r.exit_code, kExitDone) << r.log;
  EXPECT_TRUE(r.rolled_back.empty());
  EXPECT_EQ(r.already_taken,
            (std::vector<std::string>{"Public.db 第 3 版", "Data01.db 第 3 版", "Work.db 第 3 版"}));
  EXPECT_TRUE(HasColumn("Data.db", "CTBASE", "V3"));
  // Data01.db still has one row even though the corrected script differs, because its version 3
  // counts as taken and is skipped.
  EXPECT_EQ(Open("Data01.db")->Scalar("SELECT COUNT(*) FROM OnlyHere").AsInt(), 1);
  EXPECT_EQ(Open("Data.db")->Scalar("SELECT COUNT(*) FROM OnlyHere").AsInt(), 1);
  EXPECT_EQ(ReadFile(programs() / "duvo"), "program 3");
  EXPECT_EQ(Setting("Version"), "3.0");
}

// A zero-length line is checked against the columns as the engine reports them.
TEST_P(EngineRunTest, ZeroLengthLinesAreCheckedOnTheEngine) {
  // The Data section's check is met on both engines, while the Public check on the NOT NULL column
  // ZT.A fails. Only Public.db's version 3 is rolled back, so ZT is gone but Data01.db keeps Z3.
  const RunResult r = Apply(Pack(
      "3.0", {{3, "[Data]\r\nALTER TABLE CTBASE ADD COLUMN Z3 TEXT\r\n*CTBASE=Z3,CTNAME\r\n"
                  "[Public]\r\nCREATE TABLE ZT (A TEXT NOT NULL)\r\n*ZT=A\r\n"}}));
  EXPECT_EQ(r.exit_code, kExitStepFailed);
  EXPECT_TRUE(HasColumn("Data01.db", "CTBASE", "Z3"));
  EXPECT_EQ(r.rolled_back, std::vector<std::string>{"Public.db 第 3 版"});
  EXPECT_NE(r.log.find("欄位不接受空字串：ZT.A"), std::string::npos) << r.log;
  EXPECT_FALSE(Open("Public.db")->TableExists("ZT"));
}

// Everything an installation has that a refused package must leave alone.
std::map<std::string, std::string> Snapshot(const fs::path& home, const fs::path& programs) {
  // Maps each file's path to a hash of its content, so any change or new file shows up in the
  // comparison.
  std::map<std::string, std::string> files;
  for (const fs::path& root : {home, programs}) {
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      // Files under Purge are skipped, since a refused run may still write its log or package
      // there.
      if (e.is_regular_file() && e.path().string().find("/Purge/") == std::string::npos) {
        files[e.path().string()] = std::to_string(std::hash<std::string>{}(ReadFile(e.path())));
      }
    }
  }
  return files;
}

TEST_F(RunTest, ATamperedPackageIsRefusedAndChangesNothing) {
  const fs::path pkg = Pack("3.0", {{3, AddColumn("V3")}});
  std::string bytes = ReadFile(pkg);
  // Flips one bit near the middle of the package, so the signature made by Pack no longer matches.
  bytes[bytes.size() / 2] ^= 0x20;
  WriteFile(pkg, bytes);
  const auto before = Snapshot(home(), programs());
  const RunResult r = Apply(pkg);
  EXPECT_EQ(r.exit_code, kExitRefused);
  EXPECT_NE(r.message.find("簽章不符"), std::string::npos);
  EXPECT_EQ(Snapshot(home(), programs()), before);
}

// A public key set in UPGRADEPUBKEYS is trusted instead of the built-in one. A package signed only
// with the built-in key is then refused before any database changes.
TEST_F(RunTest, AKeyOfTheInstallationReplacesTheBuiltInOne) {
  const KeyPair own = GenerateKeyPair();
  ASSERT_TRUE(Config().Write(kTrustedKeysKey, own.public_text, true).ok);
  const fs::path pkg = Pack("3.0", {{3, AddColumn("V3")}});  // signed with the built-in key
  const RunResult r = Apply(pkg);
  EXPECT_EQ(r.exit_code, kExitRefused);
  EXPECT_FALSE(HasColumn("Data01.db", "CTBASE", "V3"));
}

TEST_F(RunTest, AMistypedKeySettingRefusesEveryPackage) {
  // A key setting with no usable key refuses every package. The message quotes the setting line,
  // and the reason also goes to Error.txt.
  ASSERT_TRUE(Config().Write(kTrustedKeysKey, "nokey", true).ok);
  const auto before = Snapshot(home(), programs());
  const RunResult r = Apply(Pack("3.0", {{3, AddColumn("V3")}}));  // signed with the built-in key
  EXPECT_EQ(r.exit_code, kExitRefused);
  EXPECT_NE(r.message.find("[UPGRADEPUBKEYS] = nokey"), std::string::npos) << r.message;
  EXPECT_NE(ReadFile(programs() / "Purge/Error.txt").find("nokey 不是公鑰"), std::string::npos);
  EXPECT_EQ(Snapshot(home(), programs()), before);
}

TEST_F(RunTest, AMistypedKeyBesideAGoodOneIsLoggedAndTheGoodOneUsed) {
  // The setting is a comma-separated list. The bad entry is logged and the valid built-in key
  // still verifies the package.
  ASSERT_TRUE(Config().Write(kTrustedKeysKey, "nokey," + BuiltInPublicKey(), true).ok);
  const RunResult r = Apply(Pack("3.0", {{3, AddColumn("V3")}}));
  EXPECT_EQ(r.exit_code, kExitDone) << r.message;
  EXPECT_NE(r.log.find("nokey 不是公鑰"), std::string::npos) << r.log;
  EXPECT_TRUE(HasColumn("Data01.db", "CTBASE", "V3"));
}

// A headless run finds the server through the configuration alone, as a fresh process does.
TEST_P(EngineRunTest, AServerConfiguredOnlyInTheFileIsUpgradedThere) {
  // This needs a server installation, so it is skipped on SQLite.
  if (GetParam() != db::Engine::kPostgres) GTEST_SKIP() << "a server installation";
  const db::PgSettings server = *db::ServerFor(home());
  db::PgSettings parsed;
  std::string message;
  ASSERT_TRUE(ParseServerUrl(server.url, &parsed, &message)) << message;
  // Writes the server settings into the configuration file, then drops the in-process server
  // registration. The run can then find the server only by reading the file.
  ASSERT_TRUE(Config().Write(ServerConfigValues(parsed, LocalDateTime{2026, 12, 13, 9, 0, 0}), true).ok);
  db::UseServerFor(home(), std::nullopt);
  const RunResult r = Apply(Pack("3.0", {{3, AddColumn("V3")}}));
  EXPECT_EQ(r.exit_code, kExitDone) << r.log << r.message;
  auto data = db::OpenPostgres(db::PgOptions{server, "duvo_data01", false});
  const std::vector<std::string> columns = data->TableColumns("CTBASE");
  // The server reports the added column in lower case.
  EXPECT_NE(std::find(columns.begin(), columns.end(), "v3"), columns.end());  // as the server says
  EXPECT_FALSE(fs::exists(home() / "Data01.db"));  // no file was made for it
}

// The desktop program of another PC holds the server's running lock shared: the upgrade refuses
// before it touches anything, and runs once that program has ended.
TEST_P(EngineRunTest, ADesktopRunningOnAnotherPcOfTheServerStopsTheUpgrade) {
  if (GetParam() != db::Engine::kPostgres) GTEST_SKIP() << "a server installation";
  const fs::path pkg = Pack("3.0", {{3, AddColumn("V3")}});
  auto other_pc = db::OpenPostgresServer(*db::ServerFor(home()));
  // Holding the shared running lock stands for the desktop program that runs on another PC.
  db::HoldRunningLock(*other_pc);
  const auto before = Snapshot(home(), programs());
  const RunResult refused = Apply(pkg);
  EXPECT_EQ(refused.exit_code, kExitRefused);
  EXPECT_EQ(refused.message, "請先將 DUVO 關閉後再執行更新！");
  EXPECT_EQ(Snapshot(home(), programs()), before);
  // The refusal comes before the tool folder is made, so not even Purge appears.
  EXPECT_FALSE(fs::exists(programs() / "Purge"));
  EXPECT_FALSE(HasColumn("Data01.db", "CTBASE", "V3"));
  EXPECT_EQ(Setting("Version"), "2.6");

  other_pc.reset();  // that program ended
  const RunResult r = Apply(pkg);
  EXPECT_EQ(r.exit_code, kExitDone) << r.log << r.message;
  EXPECT_TRUE(HasColumn("Data01.db", "CTBASE", "V3"));
  // The run released the lock when it ended: the desktop program starts again.
  auto again = db::OpenPostgresServer(*db::ServerFor(home()));
  // The desktop can take the lock again, which shows the run released it.
  EXPECT_NO_THROW(db::HoldRunningLock(*again));
}

// While the upgrade runs, a desktop program starting on any PC waits for it and gives up.
TEST(RunningLock, AnUpgradeHoldingTheLockKeepsTheDesktopOut) {
  DUVO_SKIP_WITHOUT_SERVER(db::Engine::kPostgres);
  testing::DemoInstall install("pw", db::Engine::kPostgres);
  db::PgSettings server = *db::ServerFor(install.dir.path());
  // A short lock wait makes the desktop's HoldRunningLock give up quickly with BusyError while the
  // upgrade holds the lock.
  server.lock_timeout_ms = 200;
  auto upgrade = db::OpenPostgresServer(server);
  // The upgrade claims the lock without waiting. Once upgrade is reset, the desktop takes it.
  ASSERT_TRUE(db::TryClaimRunningLock(*upgrade));
  auto desktop = db::OpenPostgresServer(server);
  EXPECT_THROW(db::HoldRunningLock(*desktop), db::BusyError);
  upgrade.reset();
  EXPECT_NO_THROW(db::HoldRunningLock(*desktop));
  // Two desktop programs run side by side.
  auto second = db::OpenPostgresServer(server);
  EXPECT_NO_THROW(db::HoldRunningLock(*second));
  auto late_upgrade = db::OpenPostgresServer(server);
  // With desktop programs holding the lock shared, an upgrade cannot claim it.
  EXPECT_FALSE(db::TryClaimRunningLock(*late_upgrade));
}

// Only the template and the companies are company databases; a schema whose name merely starts
// the same way is left alone.
TEST_P(EngineRunTest, OnlyTheTemplateAndNumberedCompaniesAreCompanyDatabasesOfTheServer) {
  if (GetParam() != db::Engine::kPostgres) GTEST_SKIP() << "a server installation";
  auto server = db::OpenPostgresServer(*db::ServerFor(home()));
  // These schema names share a beginning with the company schemas. The run must not take them for
  // company databases.
  db::UseSchema(*server, "duvo_data_copy", true);
  db::UseSchema(*server, "duvo_database", true);
  server.reset();
  const RunResult r = Apply(Pack("3.0", {{3, AddColumn("V3")}}));
  EXPECT_EQ(r.exit_code, kExitDone) << r.log << r.message;
  EXPECT_TRUE(r.rolled_back.empty());
  // Neither look-alike shows up in the log, so the run never treated them as databases to upgrade.
  EXPECT_EQ(r.log.find("Data_copy"), std::string::npos) << r.log;
  EXPECT_EQ(r.log.find("Database"), std::string::npos) << r.log;
  EXPECT_TRUE(HasColumn("Data01.db", "CTBASE", "V3"));
}

class AutoRunTest : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    // Serves the package and its signature over HTTPS, and points DUVOURL at the package. Each
    // AutoRunTest downloads from there.
    const fs::path pkg = Pack("3.0", {{3, AddColumn("V3")}});
    server.Serve("/duvo/pkg", ReadFile(pkg));
    server.Serve("/duvo/pkg.sig", ReadFile(SignaturePath(pkg)));
    ASSERT_TRUE(Config().Write("DUVOURL", server.Url("/duvo/pkg"), true).ok);
  }
  RunResult Download(const std::string& ca_file) {
    RunOptions options;
    options.home = home();
    options.programs = programs();
    options.automatic = true;
    options.auto_run = true;
    // The CA file decides whether the test server's certificate verifies, so it chooses between
    // success and refusal.
    options.network.ca_file = ca_file;
    options.progress = [this](std::uint64_t got, std::int64_t total) {
      // Only the last progress call is kept, to check the final count against the size the server
      // gave.
      last_progress = {got, total};
    };
    options.now = [] { return LocalDateTime{2026, 12, 13, 9, 5, 7}; };
    return RunUpgrade(options);
  }
  testing::HttpsServer server;
  std::pair<std::uint64_t, std::int64_t> last_progress{0, 0};
};

TEST_F(AutoRunTest, DownloadsOverVerifiedHttpsAndApplies) {
  const RunResult r = Download(testing::HttpsServer::CaFile());
  EXPECT_EQ(r.exit_code, kExitDone) << r.log << r.message;
  EXPECT_TRUE(HasColumn("Data01.db", "CTBASE", "V3"));
  // auto_run makes the log start with a "[duvo-upgrade]" header and a blank line.
  EXPECT_EQ(r.log.rfind("[duvo-upgrade]\n\n", 0), 0u) << r.log;
  EXPECT_GT(last_progress.first, 0u);
  EXPECT_EQ(static_cast<std::int64_t>(last_progress.first), last_progress.second);
  // A download from DUVOURL leaves that setting as it was.
  EXPECT_EQ(Setting("DUVOURL"), server.Url("/duvo/pkg"));
}

// A certificate that does not verify is a failed step, not a refusal. No file changes, and no
// package is kept.
TEST_F(AutoRunTest, AServerWhoseCertificateDoesNotVerifyIsRefused) {
  const auto before = Snapshot(home(), programs());
  const RunResult r = Download(testing::HttpsServer::OtherCaFile());
  EXPECT_EQ(r.exit_code, kExitStepFailed);
  EXPECT_NE(r.message.find("無法開啟URL"), std::string::npos) << r.message;
  EXPECT_EQ(Snapshot(home(), programs()), before);
  EXPECT_FALSE(fs::exists(programs() / "Purge" / kDownloadedPackage));
}

// A download that fails or is refused leaves the last good package and its signature in place.
TEST_F(AutoRunTest, AFailedOrRefusedDownloadKeepsTheLastPackage) {
  const fs::path tool = programs() / "Purge";
  const fs::path kept = tool / kDownloadedPackage;
  const fs::path partial = tool / (std::string(kDownloadedPackage) + kPartialSuffix);
  struct Case {
    const char* name;
    bool bad_signature;  // else the server's certificate does not verify
    int exit_code;
  } cases[] = {{"unverified server", false, kExitStepFailed},
               {"bad signature", true, kExitRefused}};
  for (const Case& c : cases) {
    WriteFile(kept, "last package");
    WriteFile(SignaturePath(kept), "last signature");
    // Only the second case serves a bad signature over a verified connection, so that run is
    // refused for the signature itself.
    if (c.bad_signature) server.Serve("/duvo/pkg.sig", "AAAA");
    const RunResult r = Download(c.bad_signature ? testing::HttpsServer::CaFile()
                                                 : testing::HttpsServer::OtherCaFile());
    EXPECT_EQ(r.exit_code, c.exit_code) << c.name << r.message;
    EXPECT_EQ(ReadFile(kept), "last package") << c.name;
    EXPECT_EQ(ReadFile(SignaturePath(kept)), "last signature") << c.name;
    // Neither failure leaves the partial download or its signature behind.
    EXPECT_FALSE(fs::exists(partial)) << c.name;
    EXPECT_FALSE(fs::exists(SignaturePath(partial))) << c.name;
    EXPECT_FALSE(HasColumn("Data01.db", "CTBASE", "V3")) << c.name;
  }
}

// A verified download overwrites the kept package with the served one. No partial file is left
// once it is moved into place.
TEST_F(AutoRunTest, AVerifiedDownloadReplacesTheLastPackage) {
  const fs::path kept = programs() / "Purge" / kDownloadedPackage;
  WriteFile(kept, "last package");
  const RunResult r = Download(testing::HttpsServer::CaFile());
  EXPECT_EQ(r.exit_code, kExitDone) << r.message;
  EXPECT_NE(ReadFile(kept), "last package");
  EXPECT_TRUE(VerifySignature(ReadFile(kept), ReadFile(SignaturePath(kept)), TrustedKeys("")));
  EXPECT_FALSE(fs::exists(programs() / "Purge" / (std::string(kDownloadedPackage) + kPartialSuffix)));
}

}  // namespace
}  // namespace duvo::upgrade
