/*
 * Tests start-up against an installation that CreateInstallation builds in a temporary folder,
 * with the clock fixed at 2026-12-11. Each test installs, with or without a database password,
 * runs StartUp and checks the session's paths, connections, messages or notices. The work-folder
 * test points the machine configuration at a second temporary folder through DUVO_MACHINE_CONFIG.
 * TearDown unsets that variable so it does not carry into later tests.
 */
#include "setup/startup.h"

#include <gtest/gtest.h>

#include "core/db/migrations.h"
#include "core/db/sqlite_connection.h"
#include "core/pending_files.h"
#include "demo/demo_data.h"
#include "setup/installation.h"
#include "shared/config_file.h"
#include "shared/password_codec.h"
#include "support/temp_dir.h"

namespace duvo {
namespace {

using duvo::testing::ReadFile;
using duvo::testing::TempDir;
using duvo::testing::WriteFile;

class StartUpTest : public ::testing::Test {
 protected:
  // The default empty key installs without a database password. A failed ASSERT here only returns
  // from this helper, not from the test.
  void Install(const std::string& key = "") {
    InstallOptions options;
    options.admin_password = "pw";
    options.db_password = key;
    options.demo = DemoCompany();
    ASSERT_TRUE(CreateInstallation(home_.path(), options, clock_).ok);
  }
  void TearDown() override { unsetenv("DUVO_MACHINE_CONFIG"); }
  // 2026 - 1911 = 115, so TodayROC reads "1151211".
  FixedClock clock_{Date{2026, 12, 11}};
  TempDir home_;
  Session session_;
  std::string message_;
};

TEST_F(StartUpTest, MissingConfigurationStopsTheProgram) {
  EXPECT_EQ(StartUp(session_, home_.path(), clock_, &message_), -4);
  EXPECT_EQ(message_, "系統設定檔[RIVIZADAZ.INI]不存在!!");
  // A missing configuration stops before any connection exists.
  EXPECT_FALSE(session_.connectionPublic);
}

TEST_F(StartUpTest, OpensTheThreeDatabasesAndLoadsTheLists) {
  Install("k1");
  ASSERT_EQ(StartUp(session_, home_.path(), clock_, &message_), 0) << message_;
  EXPECT_EQ(session_.state.DataDbPath, home_ / "Data.db");
  EXPECT_EQ(session_.state.TodayROC, "1151211");
  TempDir user;
  LoadStartLists(session_, SettingsStore(user / "duvo.conf"));
  ASSERT_FALSE(session_.state.BankList.empty());
  // Bank lines begin with the three-digit code and a space.
  EXPECT_EQ(session_.state.BankList.front().substr(0, 4), "011 ");
  EXPECT_EQ(session_.state.PostalList.front(), "100 台北市中正區");
  EXPECT_TRUE(session_.state.AutoTranCrossNo);
  // The marker's presence alone turns the rule off; an empty file is enough.
  WriteFile(home_ / kAutoTranOffMarker, "");
  LoadStartLists(session_, SettingsStore(user / "duvo.conf"));
  EXPECT_FALSE(session_.state.AutoTranCrossNo);
}

TEST_F(StartUpTest, WrongPasswordInTheConfigurationNamesTheSharedDatabase) {
  Install("right");
  ConfigFile config(home_ / kConfigFileName);
  // The password is stored in its encoded form, so StartUp's key no longer matches the
  // installation's databases.
  ASSERT_TRUE(config.Write("DBUSERPWD", *EncodePassword("wrong")).ok);
  EXPECT_EQ(StartUp(session_, home_.path(), clock_, &message_), -4);
  // rfind(..., 0) == 0 checks that the message starts with the public database's failure, the
  // first open.
  EXPECT_EQ(message_.rfind("公用資料庫無法連結!![[" + (home_ / "Public.db").string() + "]]-\n", 0),
            0u)
      << message_;
  // The real password must not leak into the message.
  EXPECT_EQ(message_.find("right"), std::string::npos);
}

TEST_F(StartUpTest, CompanyDatabaseNeedsACompany) {
  Install();
  ASSERT_EQ(StartUp(session_, home_.path(), clock_, &message_), 0);
  EXPECT_FALSE(OpenCompanyDatabase(session_, clock_, &message_));
  EXPECT_EQ(message_, "");
  session_.state.CompanyID = "07";
  // No Data07.db exists in the installation, so the open fails and names that file.
  EXPECT_FALSE(OpenCompanyDatabase(session_, clock_, &message_));
  EXPECT_EQ(message_, "私有資料庫無法連結!![[" + (home_ / "Data07.db").string() + "]]");
  session_.state.CompanyID = kDemoCompanyId;
  EXPECT_TRUE(OpenCompanyDatabase(session_, clock_, &message_));
}

TEST_F(StartUpTest, WorkFolderIsUsedWhenItHoldsAWorkDatabaseAndRefreshedWhenOlder) {
  Install();
  TempDir work;
  TempDir machine;
  // The machine configuration names the work folder; StartUp only uses it once it holds a Work.db.
  WriteFile(machine / "duvo.conf", "WorkDBPath=" + work.path().string() + "\n");
  setenv("DUVO_MACHINE_CONFIG", (machine / "duvo.conf").c_str(), 1);

  // No work database there yet: the installation's own is used.
  ASSERT_EQ(StartUp(session_, home_.path(), clock_, &message_), 0);
  EXPECT_TRUE(session_.state.WorkDir.empty());

  std::filesystem::copy_file(home_ / "Work.db", work / "Work.db");
  ASSERT_EQ(StartUp(session_, home_.path(), clock_, &message_), 0);
  EXPECT_EQ(session_.state.WorkDir, work.path());
  EXPECT_FALSE(WorkDatabaseNeedsRefresh(session_));

  // A newer work database in the installation is copied over the one in use.
  session_.connectionWork->Execute("INSERT INTO WKUser (WKID) VALUES ('OLD')");
  // Backdating by an hour makes the copy in use older than the installed one.
  std::filesystem::last_write_time(
      work / "Work.db", std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  ASSERT_TRUE(WorkDatabaseNeedsRefresh(session_));
  EXPECT_TRUE(RefreshWorkDatabase(session_, clock_, &message_));
  EXPECT_EQ(message_, "更新完畢");
  // Zero rows shows the installed copy replaced the one holding 'OLD'.
  EXPECT_EQ(session_.connectionWork->Scalar("SELECT COUNT(*) FROM WKUser").AsInt(), 0);
}

TEST_F(StartUpTest, FinishesTheBankFilesAnInterruptedRunLeftInEveryCompany) {
  Install("k1");
  // "1" plus 199 zeros plus CRLF is 202 bytes, the size given to the lost file below.
  const std::string header = "1" + std::string(199, '0') + "\r\n";
  // Batch 01 committed with its file under the temporary name; batch 02's file is lost.
  const std::filesystem::path temp = home_ / ".ACMPAY2026121401.txt.tmp-aB3dE6";
  WriteFile(temp, header);
  PendingFile whole{temp, home_ / "ACMPAY2026121401.txt", 0, {}, "2026121401"};
  // The committed record takes its size and digest from the file actually written.
  ASSERT_TRUE(DigestFile(temp, &whole.size, &whole.digest));
  // The lost batch's temporary file is never written, so only its record exists.
  const PendingFile lost{home_ / ".ACMPAY2026121402.txt.tmp-xY7zW9", home_ / "ACMPAY2026121402.txt",
                         202, whole.digest, "2026121402"};
  {
    // Records go straight into Data01.db, not the session's Data.db, so StartUp must reach them
    // through the company list.
    std::unique_ptr<db::Connection> company = db::OpenDatabase(
        db::DbKind::kData, home_ / "Data01.db", "k1", db::MigrationContext{"20261211"});
    db::Transaction tx(*company);
    RecordPendingFile(*company, whole);
    RecordPendingFile(*company, lost);
    tx.Commit();
  }
  // A crashed writer's file of an hour ago goes; a young one may be another PC's under way.
  const std::filesystem::path stale = home_ / ".ACMPAY2026121403.txt.tmp-stale0";
  const std::filesystem::path young = home_ / ".ACMPAY2026121404.txt.tmp-young0";
  WriteFile(stale, header);
  WriteFile(young, header);
  // An hour is past the 600-second stale age; the young file keeps its fresh time.
  std::filesystem::last_write_time(
      stale, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));

  std::vector<std::string> notices;
  ASSERT_EQ(StartUp(session_, home_.path(), clock_, &message_, &notices), 0) << message_;
  EXPECT_EQ(notices,
            (std::vector<std::string>{
                "公司 01：批號 2026121401 的扣款檔上次未完成，已完成：" +
                    (home_ / "ACMPAY2026121401.txt").string(),
                "公司 01：批號 2026121402 "
                "的扣款檔已遺失（資料已標示為已拷貝），請以「重新產生」重製此批號的扣款檔。"}));
  EXPECT_EQ(ReadFile(home_ / "ACMPAY2026121401.txt"), header);
  EXPECT_FALSE(std::filesystem::exists(temp));
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(young));

  // The lost batch is named again at the next start; the finished one is not.
  notices.clear();
  // The lost batch is still recorded, so a second start names it again.
  ASSERT_EQ(StartUp(session_, home_.path(), clock_, &message_, &notices), 0) << message_;
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("2026121402"), std::string::npos);
}

}  // namespace
}  // namespace duvo
