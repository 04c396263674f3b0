// The maintenance commands in-process on a demo installation: backup, check, damage, restore;
// the database password and compacting.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/cli/cli.h"
#include "core/db/sqlite_connection.h"
#include "support/cli_run.h"
#include "support/demo_install.h"
#include "support/temp_dir.h"

namespace duvo::cli {
namespace {

namespace fs = std::filesystem;

using Reply = testing::CliReply;

class MaintenanceCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("DUVO_PASSWORD", "Admin123", 1);
    ::unsetenv("DUVO_HOME");
    ::unsetenv("DUVO_BACKUP_DB_PASSWORD");
    // The commands below need the files to themselves.
    install.pub.reset();
    install.data.reset();
  }

  Reply Run(std::vector<std::string> args) {
    return testing::RunCompanyCli(install, std::move(args));
  }

  long long Customers(const std::string& key = "") {
    return db::OpenSqlite(install.dir / "Data01.db", db::SqliteOptions{key})
        ->Scalar("SELECT count(*) FROM CTBASE")
        .AsInt();
  }

  testing::DemoInstall install{"Admin123"};
  testing::TempDir bak;
};

TEST_F(MaintenanceCliTest, BackupVerifyDamageRestore) {
  const long long customers = Customers();
  const Reply backup = Run({"backup", "--to", bak.path().string()});
  ASSERT_EQ(backup.code, 0) << backup.err;
  const auto reply = nlohmann::json::parse(backup.out);
  EXPECT_EQ(reply["date"], "20261211");
  ASSERT_EQ(reply["archives"].size(), 2u);
  EXPECT_EQ(reply["archives"][1]["database"], "01");
  EXPECT_EQ(reply["archives"][1]["segments"][0]["name"], "Data0120261211.001");
  EXPECT_EQ(reply["archives"][1]["segments"][0]["size"],
            fs::file_size(bak / "Data0120261211.001"));

  const Reply verify = Run({"backup", "verify", bak.path().string()});
  ASSERT_EQ(verify.code, 0) << verify.err;
  EXPECT_EQ(nlohmann::json::parse(verify.out)["ok"], true);

  db::OpenSqlite(install.dir / "Data01.db", {})->Execute("DELETE FROM CTBASE");
  const Reply restore = Run({"restore", "--from", bak.path().string(), "--only", "01"});
  ASSERT_EQ(restore.code, 0) << restore.err;
  EXPECT_EQ(Customers(), customers);
  EXPECT_EQ(nlohmann::json::parse(restore.out)["restored"].size(), 1u);

  // A damaged segment: the check says so, and a restore changes nothing.
  std::string bytes = testing::ReadFile(bak / "Data0120261211.001");
  bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x40);
  testing::WriteFile(bak / "Data0120261211.001", bytes);
  const Reply bad = Run({"backup", "verify", bak.path().string(), "--date", "20261211"});
  EXPECT_EQ(bad.code, 1);
  EXPECT_NE(bad.err.find("Data0120261211"), std::string::npos) << bad.err;
  db::OpenSqlite(install.dir / "Data01.db", {})->Execute("DELETE FROM CTBASE");
  EXPECT_EQ(Run({"restore", "--from", bak.path().string()}).code, 1);
  EXPECT_EQ(Customers(), 0);
}

TEST_F(MaintenanceCliTest, RestoreOfADateWithoutArchivesIsRefused) {
  ASSERT_EQ(Run({"backup", "--to", bak.path().string()}).code, 0);
  const Reply r = Run({"restore", "--from", bak.path().string(), "--date", "20261201"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "找不到20261201回存檔!\n");
}

TEST_F(MaintenanceCliTest, DatabasePasswordAndCompact) {
  ::setenv("DUVO_NEW_DB_PASSWORD", "fresh", 1);
  const Reply set = Run({"db-password"});
  ::unsetenv("DUVO_NEW_DB_PASSWORD");
  ASSERT_EQ(set.code, 0) << set.err;
  EXPECT_EQ(nlohmann::json::parse(set.out)["files"],
            nlohmann::json::parse(R"(["Data.db","Data01.db","Public.db"])"));
  EXPECT_GT(Customers("fresh"), 0);

  const Reply compact = Run({"compact"});
  ASSERT_EQ(compact.code, 0) << compact.err;
  EXPECT_EQ(nlohmann::json::parse(compact.out)["message"], "重整完畢!!");

  const Reply missing = Run({"db-password"});
  EXPECT_EQ(missing.code, 1);
}

}  // namespace
}  // namespace duvo::cli
