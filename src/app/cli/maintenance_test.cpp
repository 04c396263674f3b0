// The maintenance commands in-process on a demo installation: backup, check, damage, restore;
// the database password and compacting.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "app/cli/cli.h"
#include "app/cli/maintenance.h"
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

// A removable drive at `mount` of `capacity` bytes. Disks are folders on a shelf; putting one in
// moves the drive's files back to the disk taken out and the new disk's files onto the drive.
class RemovableDrive {
 public:
  RemovableDrive(fs::path mount, std::uint64_t capacity)
      : mount_(std::move(mount)), shelf_(mount_.parent_path() / "shelf"), capacity_(capacity) {
    fs::create_directories(mount_);
    fs::create_directories(shelf_ / "0");
  }
  std::uint64_t Used() const {
    std::uint64_t used = 0;
    for (const auto& entry : fs::recursive_directory_iterator(mount_)) {
      if (entry.is_regular_file()) used += entry.file_size();
    }
    return used;
  }
  BackupMedium Medium() const {
    BackupMedium medium;
    medium.removable = [](const fs::path&) { return true; };
    medium.free_bytes = [this](const fs::path&) -> std::uint64_t {
      const std::uint64_t used = Used();
      return used >= capacity_ ? 0 : capacity_ - used;
    };
    return medium;
  }
  void PutIn(int disk) {
    for (const auto& entry : fs::directory_iterator(mount_)) {
      fs::rename(entry.path(), shelf_ / std::to_string(current_) / entry.path().filename());
    }
    current_ = disk;
    fs::create_directories(shelf_ / std::to_string(disk));
    for (const auto& entry : fs::directory_iterator(shelf_ / std::to_string(disk))) {
      fs::rename(entry.path(), mount_ / entry.path().filename());
    }
  }
  // A disk already full of someone's photographs.
  void PutInAFullDisk() {
    PutIn(99);
    testing::WriteFile(mount_ / "photo.jpg", std::string(capacity_, 'x'));
  }
  void Clear() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(mount_)) files.push_back(entry.path());
    for (const fs::path& file : files) fs::remove_all(file);
  }
  const fs::path& mount() const { return mount_; }
  int current() const { return current_; }

 private:
  fs::path mount_;
  fs::path shelf_;
  std::uint64_t capacity_;
  int current_ = 0;
};

// The next disk of a removable drive: asked at a terminal with the window's questions, refused
// (naming the segment) where nobody can change it.
class NextDiskCliTest : public MaintenanceCliTest {
 protected:
  void SetUp() override {
    MaintenanceCliTest::SetUp();
    // Disk 1 takes the shared archive whole and the start of the company's; the rest goes on
    // disk 2.
    const Reply plain = Run({"backup", "--to", bak.path().string()});
    if (plain.code != 0) throw std::runtime_error(plain.err);
    const std::uint64_t shared = fs::file_size(bak / "Public20261211.001");
    const std::uint64_t company = fs::file_size(bak / "Data0120261211.001");
    drive = std::make_unique<RemovableDrive>(usb / "mount", shared + company * 3 / 5);
    CliMediaTerminal().medium = drive->Medium();
  }
  void TearDown() override { CliMediaTerminal() = MediaTerminal{}; }
  void AtTheTerminal(std::function<void()> at_enter) {
    CliMediaTerminal().interactive = true;
    CliMediaTerminal().wait_for_enter = [at_enter] {
      at_enter();
      return true;
    };
  }
  void NobodyAtTheTerminal() {
    CliMediaTerminal().interactive = false;
    CliMediaTerminal().wait_for_enter = [] {
      ADD_FAILURE() << "waited for Enter without a terminal";
      return false;
    };
  }
  Reply BackupToTheDrive() { return Run({"backup", "--to", drive->mount().string()}); }

  testing::TempDir usb;
  std::unique_ptr<RemovableDrive> drive;
};

TEST_F(NextDiskCliTest, AtATerminalTheFullDriveAsksForTheNextDiskAndTheDisksRestore) {
  const long long customers = Customers();
  int enters = 0;
  AtTheTerminal([&] {
    // The first disk given is full as well; then an empty one.
    if (++enters == 1) {
      drive->PutInAFullDisk();
    } else {
      drive->PutIn(1);
    }
  });
  const Reply backup = BackupToTheDrive();
  ASSERT_EQ(backup.code, 0) << backup.err;
  EXPECT_EQ(enters, 2);
  const std::string hint = "（置換後按 Enter 繼續；Ctrl+D 中止）\n";
  EXPECT_EQ(backup.err, "請放置 Data0120261211.002 磁片 #2\n" + hint +
                            "請放置 Data0120261211.002 磁片 #2容量不足,請置換磁片!\n" + hint);
  const auto archives = nlohmann::json::parse(backup.out)["archives"];
  ASSERT_EQ(archives.size(), 2u);
  EXPECT_EQ(archives[1]["segments"].size(), 2u);

  db::OpenSqlite(install.dir / "Data01.db", {})->Execute("DELETE FROM CTBASE");
  drive->PutIn(0);
  enters = 0;
  AtTheTerminal([&] {
    // The disk in the drive is put back first, as a user may.
    if (++enters == 2) drive->PutIn(1);
  });
  const Reply restore = Run({"restore", "--from", drive->mount().string()});
  ASSERT_EQ(restore.code, 0) << restore.err;
  EXPECT_EQ(restore.err, "請放置 Data0120261211.002 磁片 #2\n" + hint +
                             "請放置 Data0120261211.002 磁片 #2不存在, 請置換磁片!\n" + hint);
  EXPECT_EQ(Customers(), customers);
}

TEST_F(NextDiskCliTest, WithoutATerminalTheNeededSegmentIsNamedAndNothingChanges) {
  NobodyAtTheTerminal();
  const Reply backup = BackupToTheDrive();
  EXPECT_EQ(backup.code, 1);
  EXPECT_EQ(backup.out, "");
  EXPECT_EQ(backup.err,
            "備份磁碟已滿，需要另一片磁片存放 Data0120261211.002（磁片 #2）。"
            "請在終端機上執行本命令以便置換磁片。\n");

  // A two-disk archive on fresh disks, the first disk in the drive.
  drive->Clear();
  AtTheTerminal([&] { drive->PutIn(1); });
  ASSERT_EQ(BackupToTheDrive().code, 0);
  drive->PutIn(0);
  NobodyAtTheTerminal();
  const long long customers = Customers();
  ASSERT_GT(customers, 0);
  db::OpenSqlite(install.dir / "Data01.db", {})->Execute("DELETE FROM CTBASE");
  const Reply restore = Run({"restore", "--from", drive->mount().string()});
  EXPECT_EQ(restore.code, 1);
  EXPECT_EQ(restore.err,
            "備份檔延續到另一片磁片，需要 Data0120261211.002（磁片 #2）。"
            "請在終端機上執行本命令以便置換磁片。\n");
  EXPECT_EQ(Customers(), 0);
}

// A run that stops at the full disk (nobody to change it, or the user gives up) leaves the disk
// in the drive as it was but for the archives it finished: the unfinished archive's segments go,
// and an earlier backup of the same day under their names comes back.
TEST_F(NextDiskCliTest, ARefusedOrCancelledRunTakesItsUnfinishedArchiveOffTheDisk) {
  const std::string earlier = "an earlier backup of the day";
  for (const bool at_terminal : {false, true}) {
    for (const bool earlier_there : {true, false}) {
      SCOPED_TRACE(std::string(at_terminal ? "given up at the terminal" : "no terminal") +
                   (earlier_there ? ", an earlier backup on the disk" : ", a fresh disk"));
      drive->Clear();
      if (earlier_there) testing::WriteFile(drive->mount() / "Data0120261211.001", earlier);
      if (at_terminal) {
        CliMediaTerminal().interactive = true;
        CliMediaTerminal().wait_for_enter = [] { return false; };
      } else {
        NobodyAtTheTerminal();
      }
      const Reply backup = BackupToTheDrive();
      EXPECT_EQ(backup.code, 1);
      EXPECT_EQ(backup.out, "");
      std::set<std::string> names;
      for (const auto& entry : fs::directory_iterator(drive->mount())) {
        names.insert(entry.path().filename().string());
      }
      if (earlier_there) {
        EXPECT_EQ(names, (std::set<std::string>{"Public20261211.001", "Data0120261211.001"}));
        EXPECT_EQ(testing::ReadFile(drive->mount() / "Data0120261211.001"), earlier);
      } else {
        EXPECT_EQ(names, (std::set<std::string>{"Public20261211.001"}));
      }
    }
  }
}

}  // namespace
}  // namespace duvo::cli
