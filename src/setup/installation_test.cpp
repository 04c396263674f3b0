/*
 * Tests CreateInstallation against real files in a temporary folder, all using one fixed clock.
 * The tests check the created files and seeded rows, refusal of an existing or half-present
 * installation, the admin password cases, encryption of every database including the work one, and
 * the consistency of the demo company. They also check file modes with and without a group, and
 * that StartUp and OpenCompanyDatabase can start from what was created. Each test builds its own
 * installation, so they share no state beyond the fixture.
 */
#include "setup/installation.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/checks.h"
#include "core/db/sqlite_connection.h"
#include "demo/demo_data.h"
#include "core/password_hash.h"
#include "setup/startup.h"
#include "core/statements.h"
#include "core/tdbase.h"
#include "debit/work_lists.h"
#include "shared/config_file.h"
#include "shared/private_file.h"
#include "support/temp_dir.h"

namespace duvo {
namespace {

using duvo::testing::ReadFile;
using duvo::testing::ScopedUmask;
using duvo::testing::TempDir;
using duvo::testing::WriteFile;

class InstallationTest : public ::testing::Test {
 protected:
  // A fixed clock makes UDATE, the debit numbering and the pay dates predictable.
  FixedClock clock_{Date{2026, 12, 11}, 10, 30};
  TempDir dir_;
  // A subfolder that does not exist yet, so each test also covers the creation of the folder
  // itself.
  std::filesystem::path home() const { return dir_ / "home"; }
};

TEST_F(InstallationTest, CreatesEveryFileAndTheDeliveredData) {
  InstallOptions options;
  options.admin_password = "secret";
  InstallResult result = CreateInstallation(home(), options, clock_);
  ASSERT_TRUE(result.ok) << result.message;
  // The configuration file name is spelled out here while the code uses kConfigFileName, so the
  // two must stay equal.
  for (const char* name : {"RIVIZADAZ.INI", "Public.db", "Data.db", "Work.db", "BMP", "TxtTns"}) {
    EXPECT_TRUE(std::filesystem::exists(home() / name)) << name;
  }
  // The company file only appears when a demo company is requested.
  EXPECT_FALSE(std::filesystem::exists(home() / "Data01.db"));
  // Unencrypted files are plain SQLite files.
  EXPECT_EQ(ReadFile(home() / "Public.db").substr(0, 15), "SQLite format 3");

  auto pub = db::OpenSqlite(home() / "Public.db", {});
  auto admin = pub->QueryOne("SELECT * FROM UserInfo WHERE UID = 'ADMIN'");
  ASSERT_TRUE(admin);
  EXPECT_TRUE(admin->Bool("UADMFG"));
  EXPECT_TRUE(VerifyPassword(admin->Text("UPASSWORD"), "secret"));
  // The stored value is a hash; the plain password must not appear in it.
  EXPECT_EQ(admin->Text("UPASSWORD").find("secret"), std::string::npos);
  EXPECT_EQ(admin->Text("UDATE"), "20261211");
  auto rules = pub->QueryOne("SELECT * FROM URPassword");
  EXPECT_EQ(rules->Int("PWLENGTH"), 4);
  EXPECT_EQ(rules->Int("PWDAY"), 90);
  EXPECT_EQ(rules->Int("PWERROR"), 5);
  EXPECT_TRUE(rules->Bool("PWDAYCHK"));
  EXPECT_FALSE(rules->Bool("PWEQUAL"));
  EXPECT_EQ(pub->Scalar("SELECT COUNT(*) FROM XMLDef").AsInt(), 1);
  EXPECT_EQ(pub->Scalar("SELECT COUNT(*) FROM PHRASE WHERE PHTYPE = '14'").AsInt(), 8);
  EXPECT_EQ(pub->Scalar("SELECT PHMSG FROM PHRASE WHERE PHTYPE = '15' AND PHCODE = '3'").AsText(),
            "Tab鍵");
  EXPECT_EQ(pub->Scalar("SELECT PHMSG FROM PHRASE WHERE PHTYPE = '16' AND PHCODE = '2'").AsText(),
            "無");
  for (const char* kind : {"CTDef", "NRDef", "RRDef"}) {
    // The catalogues seed 29, 17 and 16 rows, so "more than ten" holds for all three kinds.
    EXPECT_GT(pub->Scalar("SELECT COUNT(*) FROM TnsFmt WHERE TFType = ?", {kind}).AsInt(), 10)
        << kind;
  }
  EXPECT_EQ(pub->Scalar("SELECT TFDATATYPE FROM TnsFmt WHERE TFType = 'NRDef' AND "
                        "TFFldNameWK = 'WKPAYDATE'")
                .AsText(),
            "DATE");
}

TEST_F(InstallationTest, RefusesAFolderThatHoldsAnInstallation) {
  ASSERT_TRUE(CreateInstallation(home(), {}, clock_).ok);
  const std::string before = ReadFile(home() / "Public.db");
  InstallResult again = CreateInstallation(home(), {}, clock_);
  EXPECT_FALSE(again.ok);
  EXPECT_NE(again.message.find("已有安裝資料"), std::string::npos);
  // The refused second call must not have touched the existing shared database.
  EXPECT_EQ(ReadFile(home() / "Public.db"), before);

  TempDir other;
  WriteFile(other / "RIVIZADAZ.INI", "[VERSION] = 1\r\n");
  // A configuration file alone already marks the folder as an installation.
  EXPECT_FALSE(CreateInstallation(other.path(), {}, clock_).ok);
}

TEST_F(InstallationTest, WithoutAdminPasswordTheDefaultMustBeChanged) {
  ASSERT_TRUE(CreateInstallation(home(), {}, clock_).ok);
  auto pub = db::OpenSqlite(home() / "Public.db", {});
  auto admin = pub->QueryOne("SELECT UPASSWORD, UDATE FROM UserInfo WHERE UID = 'ADMIN'");
  EXPECT_TRUE(VerifyPassword(admin->Text("UPASSWORD"), kDefaultUserPassword));
  EXPECT_EQ(admin->Text("UDATE"), "");
  InstallOptions blank;
  blank.admin_password = "";
  TempDir other;
  EXPECT_FALSE(CreateInstallation(other / "h", blank, clock_).ok);
  // An empty admin password is refused before the folder is created.
  EXPECT_FALSE(std::filesystem::exists(other / "h"));
}

TEST_F(InstallationTest, EncryptedInstallationStartsThroughItsConfiguration) {
  InstallOptions options;
  options.db_password = "db-key";
  options.demo = DemoCompany();
  ASSERT_TRUE(CreateInstallation(home(), options, clock_).ok);
  for (const char* name : {"Public.db", "Data.db", "Data01.db"}) {
    // Without the key each database must fail to open, and with it each must open.
    EXPECT_THROW(db::OpenSqlite(home() / name, {}), db::Error) << name;
    EXPECT_NO_THROW(db::OpenSqlite(home() / name, db::SqliteOptions{"db-key"})) << name;
  }
  // The work database is encrypted like the others: its scratch tables hold the same payers.
  EXPECT_THROW(db::OpenSqlite(home() / "Work.db", {}), db::Error);
  EXPECT_NO_THROW(db::OpenSqlite(home() / "Work.db", db::SqliteOptions{"db-key"}));
  // The configuration keeps the password encoded, never in the clear.
  const std::string ini = ReadFile(home() / "RIVIZADAZ.INI");
  EXPECT_EQ(ini.find("db-key"), std::string::npos);
  // The file never contains the key in plain text, yet reading the key back through ConfigFile
  // gives the plain key.
  EXPECT_EQ(ConfigFile(home() / "RIVIZADAZ.INI").Read("DBUserPwd").value, "db-key");

  Session session;
  std::string message;
  // StartUp returns 0 on success; the demo company is then reachable through the key kept in the
  // configuration.
  ASSERT_EQ(StartUp(session, home(), clock_, &message), 0) << message;
  session.state.CompanyID = kDemoCompanyId;
  ASSERT_TRUE(OpenCompanyDatabase(session, clock_, &message)) << message;
  // 12 is the number of payers the demo data puts into CTBASE.
  EXPECT_EQ(session.connectionData->Scalar("SELECT COUNT(*) FROM CTBASE").AsInt(), 12);
}

TEST_F(InstallationTest, DemoCompanyIsConsistent) {
  InstallOptions options;
  options.demo = DemoCompany();
  ASSERT_TRUE(CreateInstallation(home(), options, clock_).ok);
  auto pub = db::OpenSqlite(home() / "Public.db", {});
  auto data = db::OpenSqlite(home() / "Data01.db", {});
  EXPECT_EQ(pub->Scalar("SELECT COUNT(*) FROM URight WHERE URUID = 'ADMIN' AND URCOID = '01' "
                        "AND URSYSNEW = 1 AND URPFNEW = 1 AND URPFAPROVE = 1")
                .AsInt(),
            1);
  // Every payer's ID passes its check; home-bank accounts pass theirs and belong to a branch.
  for (const db::Row& row : data->Query("SELECT * FROM CTBASE")) {
    EXPECT_TRUE(IsValidIdOrBan(row.Text("CTIDNO"))) << row.Text("CTID");
    if (row.Text("CTBKID1") == HomeBankCode()) {
      EXPECT_TRUE(IsValidAccountNo(row.Text("CTACNO1"))) << row.Text("CTACNO1");
      EXPECT_TRUE(IsHomeBranchAccount(*pub, row.Text("CTACNO1"))) << row.Text("CTACNO1");
    }
    EXPECT_FALSE(BranchName(*pub, row.Text("CTBKID1"), row.Text("CTBRID1")).empty());
  }
  EXPECT_EQ(GroupInBank(*data, "G01"), std::string(HomeBankCode()) + "0012");
  // Waiting debit records: numbered by the daily counter, of verified members, deadline after
  // the debit date.
  auto debits = data->Query("SELECT * FROM ACMPAY ORDER BY APDSEQ");
  ASSERT_FALSE(debits.empty());
  // The first debit takes sequence 0001 of the clock's day, counted by TDBase.
  EXPECT_EQ(debits[0].Text("APDSEQ"), "202612110001");
  for (const db::Row& d : debits) {
    EXPECT_EQ(d.Text("APDSTAT"), "99");
    EXPECT_TRUE(IsVerified(*data, d.Text("APDCTID"), d.Text("APDGRPCODE")));
    EXPECT_GE(d.Text("APDDUEDATE"), d.Text("APDPAYDATE"));
  }
  EXPECT_EQ(debits[0].Text("APDPAYDATE"), "20261214");  // Friday -> Monday
  TDBase counters(*data);
  // NextCode hands out the number after the last demo debit. For example, 5 debits give "0006";
  // the "000" prefix holds while that number is one digit.
  EXPECT_EQ(counters.NextCode(kCounterDebitRecord, "20261211", 4),
            "20261211" + std::string("000") + std::to_string(debits.size() + 1));
}

mode_t ModeOf(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  // Keeps the permission bits, including setuid, setgid and sticky, so any stray bit fails the
  // comparison.
  return st.st_mode & 07777;
}

TEST_F(InstallationTest, FilesAreReadableByTheOwnerOrTheConfiguredGroupOnly) {
  // A umask of 022 alone would leave group and others readable, so 0600 and 0640 prove the mode is
  // set explicitly.
  const ScopedUmask umask(022);
  ScopedPrivateFileGroup group_scope;
  // The process's own effective group is one it surely belongs to, so setting the group cannot
  // fail for lack of membership.
  const std::string group = ::getgrgid(::getegid())->gr_name;
  const char* const kFiles[] = {"RIVIZADAZ.INI", "Public.db", "Data.db", "Work.db", "Data01.db"};
  {
    InstallOptions options;
    options.demo = DemoCompany();
    ASSERT_TRUE(CreateInstallation(home(), options, clock_).ok);
    for (const char* name : kFiles) EXPECT_EQ(ModeOf(home() / name), 0600u) << name;
    // The setting of the installation is written, empty.
    EXPECT_EQ(ConfigFile(home() / kConfigFileName).Read(kFileGroupKey).value, "");
  }
  {
    TempDir shared;
    InstallOptions options;
    options.demo = DemoCompany();
    options.file_group = group;
    ASSERT_TRUE(CreateInstallation(shared / "home", options, clock_).ok);
    for (const char* name : kFiles) EXPECT_EQ(ModeOf(shared / "home" / name), 0640u) << name;
    EXPECT_EQ(ConfigFile(shared / "home" / kConfigFileName).Read(kFileGroupKey).value, group);
    // Start-up takes the group over for the files it makes; a configuration rewritten later
    // stays in it.
    ASSERT_TRUE(SetPrivateFileGroup(""));
    Session session;
    std::string message;
    ASSERT_EQ(StartUp(session, shared / "home", clock_, &message), 0) << message;
    ASSERT_TRUE(PrivateFileGroup().has_value());
    EXPECT_TRUE(ConfigFile(shared / "home" / kConfigFileName).Write("PROXY", "http://p:8080").ok);
    EXPECT_EQ(ModeOf(shared / "home" / kConfigFileName), 0640u);
  }
  InstallOptions unknown;
  unknown.file_group = "no-such-group-of-clerks";
  TempDir other;
  const InstallResult refused = CreateInstallation(other / "home", unknown, clock_);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.message, "找不到群組 no-such-group-of-clerks。");
  // The refusal comes before any database is made.
  EXPECT_FALSE(std::filesystem::exists(other / "home" / "Public.db"));
}

// What a clerk lists lands in the work database; with a database key it is as unreadable on disk
// as the company files. A plaintext work database left from before is made anew.
TEST_F(InstallationTest, ListedPayersAreNotReadableInTheWorkDatabaseFile) {
  InstallOptions options;
  options.db_password = "db-key";
  options.demo = DemoCompany();
  ASSERT_TRUE(CreateInstallation(home(), options, clock_).ok);
  // A plaintext work database replaces the encrypted one, so StartUp must notice it and create it
  // anew, which the OLDLIST check confirms.
  std::filesystem::remove(home() / "Work.db");
  db::OpenSqlite(home() / "Work.db", db::SqliteOptions{"", true})
      ->Execute("CREATE TABLE OLDLIST (NAME TEXT)");

  Session session;
  std::string message;
  ASSERT_EQ(StartUp(session, home(), clock_, &message), 0) << message;
  session.state.CompanyID = kDemoCompanyId;
  ASSERT_TRUE(OpenCompanyDatabase(session, clock_, &message)) << message;
  const debit::ListTotals listed =
      debit::FillMaintenanceList(*session.connectionData, *session.connectionPublic,
                                 *session.connectionWork, debit::MaintenanceCriteria{});
  ASSERT_GT(listed.rows, 0u);
  const std::string name =
      session.connectionWork->Scalar("SELECT WKOTHERNAME FROM WkAcmPay WHERE WKOTHERNAME <> ''")
          .AsText();
  ASSERT_FALSE(name.empty());
  EXPECT_FALSE(session.connectionWork->TableExists("OLDLIST"));
  auto no_plaintext = [&](const char* when) {
    // Checks both the main file and the write-ahead log, while the connection is open and again
    // after it is closed.
    for (const char* suffix : {"", "-wal"}) {
      const std::string bytes = ReadFile(home().string() + "/Work.db" + suffix);
      EXPECT_EQ(bytes.find(name), std::string::npos) << when << suffix;
      EXPECT_EQ(bytes.find("SQLite format 3"), std::string::npos) << when << suffix;
    }
  };
  no_plaintext("open");
  session.connectionWork.reset();
  no_plaintext("closed");
}

}  // namespace
}  // namespace duvo
