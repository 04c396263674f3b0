#include "setup/backup.h"

#include <grp.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "core/db/sqlite_connection.h"
#include "core/fail_point.h"
#include "demo/demo_data.h"
#include "core/db/pg_connection.h"
#include "setup/installation.h"
#include "setup/server_settings.h"
#include "setup/startup.h"
#include "shared/private_file.h"
#include "support/temp_dir.h"

namespace duvo {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::ScopedUmask;
using testing::TempDir;
using testing::WriteFile;

constexpr char kDay[] = "20261211";

// An installation with the demonstration company 01, under a database password (or none).
struct Install {
  explicit Install(const std::string& key_in) : key(key_in) {
    InstallOptions options;
    options.admin_password = "pw";
    options.db_password = key;
    options.demo = DemoCompany();
    const InstallResult made = CreateInstallation(dir / "home", options, clock);
    if (!made.ok) throw std::runtime_error(made.message);
    state.SetAppDir(dir / "home");
    fs::create_directories(dir / "BAK");
  }
  std::unique_ptr<db::Connection> Open(const std::string& file) const {
    return db::OpenSqlite(state.AppDir / file, db::SqliteOptions{key});
  }
  long long Customers() const {
    return Open("Data01.db")->Scalar("SELECT count(*) FROM CTBASE").AsInt();
  }
  std::string CompanyName() const {
    return Open("Public.db")->Scalar("SELECT CONAME FROM Company WHERE COID = '01'").AsText();
  }
  BackupResult Backup(std::uint64_t segment_size = kDefaultSegmentSize,
                      const std::string& date = kDay) const {
    BackupRequest request;
    request.ids = {"00", "01"};
    request.folder = dir / "BAK";
    request.date_ad = date;
    request.key = key;
    request.segment_size = segment_size;
    return BackupDatabases(state, request);
  }
  RestoreResult Restore(std::optional<std::string> archive_key = std::nullopt,
                        const fs::path* folder = nullptr) const {
    RestoreRequest request;
    request.ids = {"00", "01"};
    request.folder = folder ? *folder : dir / "BAK";
    request.date_ad = kDay;
    request.key = key;
    request.archive_key = std::move(archive_key);
    return RestoreDatabases(state, request);
  }
  // Changes what a restore must give back.
  void Damage() const {
    Open("Data01.db")->Execute("DELETE FROM CTBASE");
    Open("Public.db")->Execute("UPDATE Company SET CONAME = '改過的名稱' WHERE COID = '01'");
  }
  bool LeftoverScratch() const {
    for (const auto& entry : fs::directory_iterator(state.AppDir)) {
      if (entry.path().filename().string().rfind(".restore-", 0) == 0) return true;
      if (entry.path().filename().string().rfind(".backup-", 0) == 0) return true;
    }
    return false;
  }

  TempDir dir;
  FixedClock clock{Date{2026, 12, 11}, 10, 0};
  std::string key;
  AppState state;
};

std::string AllBytes(const fs::path& folder) {
  std::string bytes;
  for (const auto& entry : fs::directory_iterator(folder)) bytes += ReadFile(entry.path());
  return bytes;
}

TEST(BackupTest, BackupChangeRestoreGivesTheDataBack) {
  Install install("s3cret");
  const long long customers = install.Customers();
  const std::string name = install.CompanyName();
  ASSERT_GT(customers, 0);

  // Small segments, so the archives run over several files.
  const BackupResult backup = install.Backup(8 * 1024);
  ASSERT_TRUE(backup.ok) << backup.error;
  ASSERT_EQ(backup.archives.size(), 2u);
  EXPECT_EQ(backup.archives[0].base_name, "Public20261211");
  EXPECT_EQ(backup.archives[1].base_name, "Data0120261211");
  ASSERT_GT(backup.archives[1].segments.size(), 2u);
  EXPECT_EQ(backup.archives[1].segments[0].name, "Data0120261211.001");
  EXPECT_EQ(backup.archives[1].segments[1].name, "Data0120261211.002");
  EXPECT_TRUE(backup.archives[1].manifest.encrypted);
  EXPECT_EQ(backup.archives[1].manifest.company_name, name);
  for (const SegmentInfo& segment : backup.archives[1].segments) {
    EXPECT_EQ(Sha256Hex(ReadFile(install.dir / "BAK" / segment.name)), segment.sha256);
  }
  EXPECT_FALSE(install.LeftoverScratch());

  install.Damage();
  ASSERT_EQ(install.Customers(), 0);
  const RestoreResult restore = install.Restore();
  ASSERT_TRUE(restore.ok) << restore.error;
  EXPECT_EQ(install.Customers(), customers);
  EXPECT_EQ(install.CompanyName(), name);
  EXPECT_FALSE(install.LeftoverScratch());
}

// Runs `work` over and over in a child process until the child is stopped.
pid_t KeepRunning(const std::function<void(int round)>& work) {
  const pid_t child = ::fork();
  if (child == 0) {
    try {
      for (int round = 1;; ++round) work(round);
    } catch (...) {
      ::_exit(3);
    }
  }
  return child;
}

// Stops the child when it goes out of scope, whatever way the test ends.
class Running {
 public:
  explicit Running(const std::function<void(int round)>& work) : pid_(KeepRunning(work)) {}
  ~Running() { Stop(); }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
  // Whether the child still runs (it ends only when its work failed).
  bool Alive() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_;
};

// A backup taken while another program keeps writing (and another reads and checkpoints) holds one
// moment of the file: every transaction committed before it began wholly in (even those only in
// the -wal while an older reader holds them back), every later one wholly out.
// Writers get in between the backups, not into them.
TEST(BackupTest, ABackupTakenWhileOthersWriteRestoresToOneMoment) {
  Install install("s3cret");
  install.Open("Data01.db")->Execute(
      "CREATE TABLE Probe (TXN INTEGER NOT NULL, PART INTEGER NOT NULL, PAD BLOB)");
  const fs::path data = install.state.AppDir / "Data01.db";
  // The writer tells how many transactions it has committed, the reader how many rounds it ran:
  // a child that failed ends quietly, and the backups alone would prove nothing.
  struct Shared {
    std::atomic<long long> committed{0};
    std::atomic<long long> reads{0};
  };
  void* mapping = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE,
                         MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapping, MAP_FAILED);
  auto* shared = new (mapping) Shared;
  std::atomic<long long>* committed = &shared->committed;
  // Three rows a transaction, with enough bytes to spread over several pages.
  Running writer([&](int round) {
    static auto c = db::OpenSqlite(data, db::SqliteOptions{install.key});
    c->Execute("BEGIN IMMEDIATE");
    for (int part = 1; part <= 3; ++part) {
      c->Execute("INSERT INTO Probe VALUES (?, ?, randomblob(700))",
                 {std::to_string(round), std::to_string(part)});
    }
    c->Execute("COMMIT");
    committed->store(round);
  });
  // A reader holding an older state back (so the -wal keeps frames the main file lacks) and
  // checkpointing between its reads, at any moment of a backup.
  Running reader([&](int round) {
    static auto c = db::OpenSqlite(data, db::SqliteOptions{install.key});
    c->Execute("BEGIN");
    c->Scalar("SELECT count(*) FROM Probe");
    ::usleep(static_cast<useconds_t>(1000 * (100 + 50 * (round % 5))));
    c->Execute("COMMIT");
    c->Scalar("PRAGMA wal_checkpoint(PASSIVE)");
    shared->reads.store(round);
  });
  ASSERT_TRUE(writer.started());
  ASSERT_TRUE(reader.started());
  const int kBackups = 6;
  std::vector<fs::path> folders;
  // Transactions committed before each backup began, and (but for one on its way) before it ended.
  std::vector<std::pair<long long, long long>> bounds;
  // Both at work before the first backup.
  for (int wait = 0; wait < 3000 && (committed->load() == 0 || shared->reads.load() == 0); ++wait) {
    ::usleep(10 * 1000);
  }
  const long long reads_before = shared->reads.load();
  const long long commits_before = committed->load();
  for (int i = 0; i < kBackups; ++i) {
    ::usleep(40 * 1000);
    const long long before = committed->load();
    folders.push_back(install.dir / ("BAK" + std::to_string(i)));
    fs::create_directories(folders.back());
    BackupRequest request;
    request.ids = {"01"};
    request.folder = folders.back();
    request.date_ad = kDay;
    request.key = install.key;
    const BackupResult backup = BackupDatabases(install.state, request);
    ASSERT_TRUE(backup.ok) << backup.error;
    bounds.emplace_back(before, committed->load() + 1);
  }
  // A round under way while the backups were taken ends within its own time if the child still
  // works.
  for (int wait = 0; wait < 300 && (committed->load() == commits_before ||
                                    shared->reads.load() == reads_before);
       ++wait) {
    ::usleep(10 * 1000);
  }
  const bool writing = writer.Alive();
  const bool reading = reader.Alive();
  const long long reads = shared->reads.load() - reads_before;
  const long long commits = committed->load() - commits_before;
  writer.Stop();
  reader.Stop();
  ::munmap(mapping, sizeof(Shared));
  ASSERT_TRUE(writing) << "the writer failed";
  ASSERT_TRUE(reading) << "the reader failed";
  ASSERT_GT(commits, 0) << "nothing was written while the backups were taken";
  ASSERT_GT(reads, 0) << "nothing was read while the backups were taken";

  long long last = 0;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    const fs::path& folder = folders[i];
    SCOPED_TRACE(folder.filename().string());
    RestoreRequest request;
    request.ids = {"01"};
    request.folder = folder;
    request.date_ad = kDay;
    request.key = install.key;
    const RestoreResult restore = RestoreDatabases(install.state, request);
    ASSERT_TRUE(restore.ok) << restore.error;
    auto c = install.Open("Data01.db");
    EXPECT_EQ(c->Scalar("PRAGMA integrity_check").AsText(), "ok");
    // Transactions 1..n each whole, nothing of a later one.
    const long long txns = c->Scalar("SELECT count(DISTINCT TXN) FROM Probe").AsInt();
    EXPECT_EQ(c->Scalar("SELECT coalesce(max(TXN), 0) FROM Probe").AsInt(), txns);
    EXPECT_EQ(c->Scalar("SELECT count(*) FROM Probe").AsInt(), 3 * txns);
    EXPECT_EQ(c->Scalar("SELECT count(*) FROM (SELECT TXN FROM Probe GROUP BY TXN "
                        "HAVING count(*) <> 3 OR count(DISTINCT PART) <> 3)")
                  .AsInt(),
              0);
    EXPECT_GE(txns, bounds[i].first);
    EXPECT_LE(txns, bounds[i].second);
    EXPECT_GE(txns, last);
    last = txns;
  }
  // The writer did get through between the backups.
  EXPECT_GT(last, 0);
}

// On a server installation the folder's files are stale copies: neither archived (a backup that
// misses the live data) nor overwritten by a restore (that the live data would never see).
TEST(BackupTest, RefusedWhenTheDatabasesAreOnAServer) {
  Install install("k");
  ASSERT_TRUE(install.Backup().ok);
  install.Damage();
  db::UseServerFor(install.state.AppDir, db::PgSettings{});
  const BackupResult backup = install.Backup(kDefaultSegmentSize, "20261212");
  const RestoreResult restore = install.Restore();
  db::UseServerFor(install.state.AppDir, std::nullopt);
  EXPECT_FALSE(backup.ok);
  EXPECT_EQ(backup.error, kBackupOnServerRefusal);
  EXPECT_TRUE(backup.archives.empty());
  for (const auto& entry : fs::directory_iterator(install.dir / "BAK")) {
    EXPECT_EQ(entry.path().filename().string().find("20261212"), std::string::npos)
        << entry.path();
  }
  EXPECT_FALSE(restore.ok);
  EXPECT_EQ(restore.error, kBackupOnServerRefusal);
  EXPECT_EQ(install.Customers(), 0);
  EXPECT_FALSE(install.LeftoverScratch());
}

TEST(BackupTest, AnInstallationWithoutPasswordIsArchivedAsItIs) {
  Install install("");
  ASSERT_TRUE(install.Backup().ok);
  install.Damage();
  const RestoreResult restore = install.Restore();
  ASSERT_TRUE(restore.ok) << restore.error;
  EXPECT_GT(install.Customers(), 0);
  EXPECT_FALSE(restore.archives[1].manifest.encrypted);
}

// The payers' names are in the clear in an unencrypted file's archive (so the search below can
// find them) and nowhere in any byte of an encrypted one, expanded or not.
TEST(BackupTest, NoCustomerNameInTheArchivesOfAnEncryptedInstallation) {
  for (const std::string key : {"", "s3cret"}) {
    Install install(key);
    ASSERT_TRUE(install.Backup().ok);
    const fs::path out = install.dir / "out";
    fs::create_directories(out);
    const VerifyResult check = VerifyArchive(install.dir / "BAK", "Data0120261211", &out);
    ASSERT_TRUE(check.ok) << check.error;
    const std::string expanded = ReadFile(out / "Data01.db");
    const std::string archived = AllBytes(install.dir / "BAK");
    const bool in_clear = expanded.find("王小明") != std::string::npos;
    EXPECT_EQ(in_clear, key.empty()) << "key '" << key << "'";
    if (!key.empty()) {
      EXPECT_EQ(archived.find("王小明"), std::string::npos);
      EXPECT_EQ(archived.find("A12345678"), std::string::npos);
    }
  }
}

enum class Fault { kDamagedSegment, kWrongChecksum, kMissingSegment, kOtherKey, kOtherProgram };

TEST(BackupTest, FaultyArchivesAreRefusedWithNothingChanged) {
  const struct {
    Fault fault;
    const char* error_part;
    bool other_key;  // a password for the archives might let it through
  } cases[] = {
      {Fault::kDamagedSegment, "Data0120261211", false},
      {Fault::kWrongChecksum, "檢查碼不符", false},
      {Fault::kMissingSegment, "Data0120261211", false},
      {Fault::kOtherKey, "資料庫密碼", true},
      {Fault::kOtherProgram, "資料庫使用中", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    Install install("s3cret");
    ASSERT_TRUE(install.Backup(8 * 1024).ok);
    const fs::path bak = install.dir / "BAK";
    fs::path folder = bak;
    std::unique_ptr<db::Connection> other;
    std::unique_ptr<Install> stranger;
    switch (c.fault) {
      case Fault::kDamagedSegment: {
        std::string bytes = ReadFile(bak / "Data0120261211.002");
        for (std::size_t i = 100; i < 200; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
        WriteFile(bak / "Data0120261211.002", bytes);
        break;
      }
      case Fault::kWrongChecksum: {
        // An archive well formed in every way but the database's checksum in its manifest.
        const fs::path work = install.dir / "forged";
        fs::create_directories(work);
        ASSERT_TRUE(VerifyArchive(bak, "Data0120261211", &work).ok);
        std::string manifest = R"({"file":"Data01.db","size":)" +
                               std::to_string(fs::file_size(work / "Data01.db")) +
                               R"(,"sha256":")" + std::string(64, '0') +
                               R"(","schema_version":1,"program_version":"x","company_id":"01",)"
                               R"("company_name":"","date":"20261211","encrypted":true})";
        WriteFile(work / "manifest.json", manifest);
        for (int n = 1; n <= 99; ++n) fs::remove(bak / SegmentName("Data0120261211", n));
        const std::string command = "cd '" + work.string() +
                                    "' && tar --zstd -cf '" + (bak / "Data0120261211.001").string() +
                                    "' Data01.db manifest.json";
        ASSERT_EQ(std::system(command.c_str()), 0);
        break;
      }
      case Fault::kMissingSegment:
        fs::remove(bak / "Data0120261211.002");
        break;
      case Fault::kOtherKey: {
        stranger = std::make_unique<Install>("another");
        ASSERT_TRUE(stranger->Backup().ok);
        folder = stranger->dir / "BAK";
        break;
      }
      case Fault::kOtherProgram:
        other = install.Open("Data01.db");
        break;
    }
    install.Damage();
    const RestoreResult restore = install.Restore(std::nullopt, &folder);
    EXPECT_FALSE(restore.ok);
    EXPECT_NE(restore.error.find(c.error_part), std::string::npos) << restore.error;
    EXPECT_EQ(restore.other_key, c.other_key);
    // Nothing restored, not even the shared database whose archive was sound.
    EXPECT_EQ(install.Customers(), 0);
    EXPECT_EQ(install.CompanyName(), "改過的名稱");
    EXPECT_FALSE(install.LeftoverScratch());
  }
}

TEST(BackupTest, ArchiveOfAnotherKeyIsReKeyedWhenItsPasswordIsGiven) {
  Install old_install("old-key");
  ASSERT_TRUE(old_install.Backup().ok);
  Install install("new-key");
  install.Damage();
  const fs::path folder = old_install.dir / "BAK";
  const RestoreResult restore = install.Restore(std::string("old-key"), &folder);
  ASSERT_TRUE(restore.ok) << restore.error;
  // Readable under the installation's own password, not under the archive's.
  EXPECT_GT(install.Customers(), 0);
  EXPECT_FALSE(restore.other_key);
  EXPECT_THROW(db::OpenSqlite(install.state.AppDir / "Data01.db", db::SqliteOptions{"old-key"}),
               db::Error);
}

TEST(BackupTest, AWrongPasswordForTheArchiveChangesNothing) {
  Install old_install("old-key");
  ASSERT_TRUE(old_install.Backup().ok);
  Install install("new-key");
  install.Damage();
  const fs::path folder = old_install.dir / "BAK";
  const RestoreResult restore = install.Restore(std::string("not-the-key"), &folder);
  EXPECT_FALSE(restore.ok);
  EXPECT_TRUE(restore.other_key);
  EXPECT_EQ(restore.error, "Public20261211：備份檔的資料庫密碼不符，無法回存");
  EXPECT_EQ(install.Customers(), 0);
  EXPECT_FALSE(install.LeftoverScratch());
}

TEST(BackupTest, ArchiveOfANewerProgramIsRefusedWhicheverKeyItCameUnder) {
  for (const bool other_key : {false, true}) {
    SCOPED_TRACE(other_key ? "another key" : "the installation's key");
    Install old_install(other_key ? "old-key" : "new-key");
    old_install.Open("Data01.db")->Execute("INSERT INTO DUVOSCHEMA (VERSION) VALUES (9999)");
    ASSERT_TRUE(old_install.Backup().ok);
    Install install("new-key");
    install.Damage();
    const fs::path folder = old_install.dir / "BAK";
    const RestoreResult restore = install.Restore(std::string("old-key"), &folder);
    EXPECT_FALSE(restore.ok);
    EXPECT_EQ(restore.error, "Data0120261211：備份檔由較新版本的程式建立，無法回存");
    EXPECT_EQ(install.Customers(), 0);
    EXPECT_FALSE(install.LeftoverScratch());
  }
}

// Removable media of a few kilobytes, mounted at `mount`. Putting in another medium moves what
// the drive holds to a shelf and what that medium holds (if it was used before) back onto the
// drive. A medium may be put in full, as a user may take the wrong one.
struct Media {
  explicit Media(fs::path mount_in, std::uint64_t capacity_in)
      : mount(std::move(mount_in)), shelf(mount.parent_path() / "shelf"), capacity(capacity_in) {
    fs::create_directories(shelf / "0");
  }
  std::uint64_t Used() const {
    std::uint64_t used = 0;
    for (const auto& entry : fs::recursive_directory_iterator(mount)) {
      if (entry.is_regular_file()) used += entry.file_size();
    }
    return used;
  }
  BackupMedium Medium() {
    BackupMedium medium;
    medium.removable = [](const fs::path&) { return true; };
    medium.free_bytes = [this](const fs::path&) {
      const std::uint64_t used = Used();
      return used >= capacity ? 0 : capacity - used;
    };
    return medium;
  }
  void TakeOut() {
    for (const auto& entry : fs::directory_iterator(mount)) {
      fs::rename(entry.path(), shelf / std::to_string(current) / entry.path().filename());
    }
  }
  void PutIn(int medium) {
    TakeOut();
    current = medium;
    fs::create_directories(shelf / std::to_string(current));
    for (const auto& entry : fs::directory_iterator(shelf / std::to_string(current))) {
      fs::rename(entry.path(), mount / entry.path().filename());
    }
  }
  // The medium on the shelf that holds `segment`, or -1.
  int Holding(const std::string& segment) const {
    for (int m = 0; fs::exists(shelf / std::to_string(m)); ++m) {
      if (fs::exists(shelf / std::to_string(m) / segment)) return m;
    }
    return -1;
  }
  int Count() const {
    int n = 0;
    while (fs::exists(shelf / std::to_string(n))) ++n;
    return n;
  }

  fs::path mount;
  fs::path shelf;
  std::uint64_t capacity;
  int current = 0;
  std::vector<std::string> asked;
};

TEST(BackupTest, AFullRemovableDriveAsksForTheNextMediumAndTheMediaRestore) {
  Install install("s3cret");
  const long long customers = install.Customers();
  const fs::path mount = install.dir / "usb";
  fs::create_directories(mount);
  Media media(mount, 40 * 1024);
  bool full_one_given = false;
  BackupProgress progress;
  progress.next_medium = [&](const fs::path& folder, const std::string& segment, int number) {
    EXPECT_EQ(folder, mount);
    EXPECT_EQ(segment.substr(segment.size() - 3), SegmentName("", number).substr(1));
    media.asked.push_back(segment);
    if (!full_one_given) {
      // The first time, a medium that is full already: the same segment is asked again.
      full_one_given = true;
      media.PutIn(media.Count());
      WriteFile(mount / "photo.jpg", std::string(media.capacity, 'x'));
      return true;
    }
    media.PutIn(media.Count());
    return true;
  };
  BackupRequest request;
  request.ids = {"00", "01"};
  request.folder = mount;
  request.date_ad = kDay;
  request.key = install.key;
  request.segment_size = 16 * 1024;
  request.medium = media.Medium();
  const BackupResult backup = BackupDatabases(install.state, request, progress);
  ASSERT_TRUE(backup.ok) << backup.error;
  ASSERT_GE(media.asked.size(), 3u);
  EXPECT_EQ(media.asked[0], media.asked[1]);
  for (std::size_t i = 2; i < media.asked.size(); ++i) EXPECT_NE(media.asked[i], media.asked[i - 1]);
  media.TakeOut();
  for (const ArchiveInfo& archive : backup.archives) {
    for (const SegmentInfo& segment : archive.segments) {
      const int holder = media.Holding(segment.name);
      ASSERT_GE(holder, 0) << segment.name;
      EXPECT_EQ(Sha256Hex(ReadFile(media.shelf / std::to_string(holder) / segment.name)),
                segment.sha256);
    }
  }
  for (int m = 0; m < media.Count(); ++m) {
    std::uint64_t used = 0;
    for (const auto& entry : fs::directory_iterator(media.shelf / std::to_string(m))) {
      used += entry.file_size();
    }
    EXPECT_LE(used, media.capacity) << "medium " << m;
  }

  // The restore starts with the first medium and is asked for the others as it needs them.
  install.Damage();
  media.PutIn(0);
  media.asked.clear();
  BackupProgress restoring;
  restoring.next_medium = [&](const fs::path&, const std::string& segment, int) {
    media.asked.push_back(segment);
    const int holder = media.Holding(segment);
    if (holder < 0) return false;
    media.PutIn(holder);
    return true;
  };
  RestoreRequest restore_request;
  restore_request.ids = {"00", "01"};
  restore_request.folder = mount;
  restore_request.date_ad = kDay;
  restore_request.key = install.key;
  restore_request.medium = media.Medium();
  const RestoreResult restore = RestoreDatabases(install.state, restore_request, restoring);
  ASSERT_TRUE(restore.ok) << restore.error;
  EXPECT_FALSE(media.asked.empty());
  EXPECT_EQ(install.Customers(), customers);
  EXPECT_FALSE(install.LeftoverScratch());

  // A medium missing: the user stops, nothing changes.
  install.Damage();
  media.PutIn(0);
  restoring.next_medium = [](const fs::path&, const std::string&, int) { return false; };
  const RestoreResult stopped = RestoreDatabases(install.state, restore_request, restoring);
  EXPECT_FALSE(stopped.ok);
  EXPECT_TRUE(stopped.cancelled);
  EXPECT_EQ(install.Customers(), 0);
  EXPECT_FALSE(install.LeftoverScratch());
}

// A fixed drive never asks, however little room it reports; the user stopping at the question
// ends the backup as stopped.
TEST(BackupTest, OnlyARemovableDriveAsksForAnotherMedium) {
  for (const bool removable : {false, true}) {
    SCOPED_TRACE(removable ? "removable" : "fixed");
    Install install("s3cret");
    int asked = 0;
    BackupProgress progress;
    progress.next_medium = [&](const fs::path&, const std::string&, int) {
      ++asked;
      return false;
    };
    BackupRequest request;
    request.ids = {"01"};
    request.folder = install.dir / "BAK";
    request.date_ad = kDay;
    request.key = install.key;
    request.medium.removable = [removable](const fs::path&) { return removable; };
    request.medium.free_bytes = [](const fs::path&) -> std::uint64_t { return 0; };
    const BackupResult backup = BackupDatabases(install.state, request, progress);
    EXPECT_EQ(backup.ok, !removable) << backup.error;
    EXPECT_EQ(backup.cancelled, removable);
    EXPECT_EQ(asked, removable ? 1 : 0);
    EXPECT_EQ(fs::exists(install.dir / "BAK" / "Data0120261211.001"), !removable);
  }
}

TEST(BackupTest, AFolderThatIsNotThereIsOnNoDrive) {
  TempDir dir;
  EXPECT_GT(FreeBytes(dir.path()), 0u);
  EXPECT_EQ(FreeBytes(dir / "missing"), 0u);
  EXPECT_FALSE(IsOnRemovableDrive(dir / "missing"));
}

// A restore killed at each step of its swap: the next start ends it, so the installation holds
// the restored data whole (never a mix, never a file missing), and nothing of the run is left.
TEST(BackupTest, ARestoreCutOffInItsSwapIsEndedAtTheNextStart) {
  if (!FailPointsCompiledIn()) GTEST_SKIP() << "fail points are not compiled in";
  for (const char* point : {"restore.journal_written", "restore.moved_aside",
                            "restore.swapped_one", "restore.swapped_all"}) {
    SCOPED_TRACE(point);
    Install install("s3cret");
    const long long customers = install.Customers();
    const std::string name = install.CompanyName();
    ASSERT_TRUE(install.Backup().ok);
    install.Damage();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::setenv("DUVO_FAIL_POINT", point, 1);
      const RestoreResult restore = install.Restore();
      ::_exit(restore.ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), kFailPointExitCode);
    EXPECT_TRUE(install.LeftoverScratch());

    Session session;
    std::string message;
    std::vector<std::string> notices;
    ASSERT_EQ(StartUp(session, install.state.AppDir, install.clock, &message, &notices), 0)
        << message;
    session = Session{};
    EXPECT_EQ(notices, std::vector<std::string>{"上次的資料庫回存作業中斷，已於啟動時完成回存。"});
    EXPECT_EQ(install.Customers(), customers);
    EXPECT_EQ(install.CompanyName(), name);
    EXPECT_FALSE(install.LeftoverScratch());
  }
}

TEST(BackupTest, AJournalNamingAFolderOfAnotherMakingStopsTheStart) {
  Install install("s3cret");
  WriteFile(install.state.AppDir / kRestoreJournalName,
            R"({"scratch":"../elsewhere","files":["Public.db"]})");
  Session session;
  std::string message;
  EXPECT_EQ(StartUp(session, install.state.AppDir, install.clock, &message), -4);
  EXPECT_NE(message.find(kRestoreJournalName), std::string::npos) << message;
  EXPECT_FALSE(session.connectionPublic);
  EXPECT_TRUE(fs::exists(install.state.AppDir / "Public.db"));
}

// A group this process may hand its files to, another than its own where it can.
std::string GroupToShareWith() {
  if (::geteuid() == 0) {
    for (const char* name : {"daemon", "nogroup", "users"}) {
      if (::getgrnam(name)) return name;
    }
  }
  std::vector<gid_t> groups(static_cast<std::size_t>(::getgroups(0, nullptr)) + 1);
  groups.resize(
      static_cast<std::size_t>(::getgroups(static_cast<int>(groups.size()), groups.data())));
  for (gid_t g : groups) {
    if (g != ::getegid() && ::getgrgid(g)) return ::getgrgid(g)->gr_name;
  }
  return ::getgrgid(::getegid())->gr_name;
}

TEST(BackupTest, RestoredFilesKeepTheInstallationsGroupAndMode) {
  const ScopedUmask umask(022);
  ScopedPrivateFileGroup group_scope;
  const std::string group = GroupToShareWith();
  const gid_t gid = ::getgrnam(group.c_str())->gr_gid;
  // The process told the group (the program, at start-up) or not (the files alone show it).
  for (const bool told : {true, false}) {
    SCOPED_TRACE(told ? "group set" : "group not set");
    Install install("s3cret");
    ASSERT_TRUE(SetPrivateFileGroup(group));
    for (const char* file : {"Public.db", "Data01.db"}) {
      MakeFilePrivate(install.state.AppDir / file);
    }
    ASSERT_TRUE(install.Backup().ok);
    install.Damage();
    if (!told) {
      ASSERT_TRUE(SetPrivateFileGroup(""));
    }
    const RestoreResult restore = install.Restore();
    ASSERT_TRUE(restore.ok) << restore.error;
    for (const char* file : {"Public.db", "Data01.db"}) {
      struct stat st {};
      ASSERT_EQ(::stat((install.state.AppDir / file).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0640u) << file;
      EXPECT_EQ(st.st_gid, gid) << file;
    }
    EXPECT_GT(install.Customers(), 0);
  }
}

TEST(BackupTest, AShorterArchiveThatCannotBeWrittenLeavesTheEarlierOneWhole) {
  Install install("s3cret");
  ASSERT_TRUE(install.Backup(8 * 1024).ok);
  const fs::path bak = install.dir / "BAK";
  ASSERT_TRUE(fs::exists(bak / "Data0120261211.003"));
  // The first segment's name is taken by a folder, so the new archive cannot go in.
  fs::remove(bak / "Data0120261211.001");
  fs::create_directories(bak / "Data0120261211.001" / "in-the-way");
  const BackupResult again = install.Backup();
  EXPECT_FALSE(again.ok);
  EXPECT_NE(again.error.find("Data0120261211.001"), std::string::npos) << again.error;
  EXPECT_TRUE(fs::exists(bak / "Data0120261211.002"));
  EXPECT_TRUE(fs::exists(bak / "Data0120261211.003"));
}

TEST(BackupTest, TheDefaultFolderIsMadeWhenMissing) {
  TempDir dir;
  AppState state;
  state.SetAppDir(dir.path());
  const fs::path bak = dir / "BAK";
  std::string error;
  // Another folder than the default is never made.
  EXPECT_TRUE(MakeDefaultBackupFolder(state, dir / "elsewhere", &error));
  EXPECT_FALSE(fs::exists(dir / "elsewhere"));

  ASSERT_TRUE(MakeDefaultBackupFolder(state, bak, &error)) << error;
  ASSERT_TRUE(fs::is_directory(bak));
  EXPECT_EQ(fs::status(bak).permissions() & fs::perms::all, fs::perms::owner_all);
  BackupRequest request;
  request.ids = {};
  request.folder = bak;
  request.date_ad = kDay;
  EXPECT_TRUE(BackupDatabases(state, request).ok);
  EXPECT_TRUE(MakeDefaultBackupFolder(state, bak, &error));  // already there

  // Once a folder is stored, AppDir + "BAK" is an ordinary choice and not made.
  fs::remove_all(bak);
  ASSERT_TRUE(WriteBackupSettings(state, {"/media/usb", "115/12/13"}, nullptr));
  EXPECT_TRUE(MakeDefaultBackupFolder(state, bak, &error));
  EXPECT_FALSE(fs::exists(bak));
}

TEST(BackupTest, BackupToAMissingFolderIsRefused) {
  Install install("");
  BackupRequest request;
  request.ids = {"00"};
  request.folder = install.dir / "nowhere";
  request.date_ad = kDay;
  const BackupResult result = BackupDatabases(install.state, request);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "這個路徑錯誤!");
}

TEST(BackupTest, StoppingEndsTheRunAsCancelled) {
  Install install("");
  std::atomic<bool> stop{true};
  BackupProgress progress;
  progress.cancel = &stop;
  BackupRequest request;
  request.ids = {"01"};
  request.folder = install.dir / "BAK";
  request.date_ad = kDay;
  const BackupResult result = BackupDatabases(install.state, request, progress);
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.cancelled);
  EXPECT_NE(result.error.find(kCancelledText), std::string::npos);
  EXPECT_FALSE(fs::exists(install.dir / "BAK" / "Data0120261211.001"));
}

TEST(BackupTest, RestoreDateFallsBackToTheLastSharedArchive) {
  TempDir dir;
  const fs::path folder = dir.path();
  EXPECT_FALSE(FindRestoreSet(folder, kDay, {"01"}).any);
  for (const char* name : {"Public20261201.001", "Data0120261201.001", "Public20261205.001",
                           "Public20261205.002", "Data0120261205.001", "Data0220261201.001"}) {
    WriteFile(folder / name, "x");
  }
  const RestoreSet missing = FindRestoreSet(folder, kDay, {"01", "02"});
  EXPECT_TRUE(missing.has_public);
  EXPECT_EQ(missing.fallback_message, "找不到20261211回存檔!");
  EXPECT_EQ(missing.date_ad, "20261205");
  EXPECT_EQ(missing.company_ids, std::vector<std::string>{"01"});

  const RestoreSet found = FindRestoreSet(folder, "20261201", {"01", "02"});
  EXPECT_EQ(found.fallback_message, "");
  EXPECT_EQ(found.date_ad, "20261201");
  EXPECT_EQ(found.company_ids, (std::vector<std::string>{"01", "02"}));
}

TEST(BackupTest, BackupIniKeepsPathAndDate) {
  TempDir dir;
  AppState state;
  state.SetAppDir(dir.path());
  EXPECT_EQ(DefaultBackupFolder(state), dir.path() / "BAK");
  ASSERT_TRUE(WriteBackupSettings(state, {"/media/usb", BackupDateText("1151213")}, nullptr));
  EXPECT_EQ(ReadFile(dir / "Backup.ini"),
            "[BackupPath] = /media/usb\r\n[BackupDate] = 115/12/13\r\n[PicturePath] =\r\n");
  EXPECT_EQ(ReadBackupSettings(state).date, "115/12/13");
  EXPECT_EQ(DefaultBackupFolder(state), fs::path("/media/usb"));
  EXPECT_EQ(BackupDateText("0991231"), "99/12/31");
}

}  // namespace
}  // namespace duvo
