#include "core/tdbase.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "core/db/migrations.h"
#include "core/db/sqlite_connection.h"
#include "support/temp_dir.h"

namespace duvo {
namespace {

using duvo::testing::TempDir;

std::unique_ptr<db::Connection> CompanyDb(const std::filesystem::path& path) {
  return db::OpenDatabase(db::DbKind::kData, path, "k", db::MigrationContext{"20261212"}, true);
}

TEST(TDBaseTest, DailyRecordNumbersRestartEachDay) {
  TempDir dir;
  auto data = CompanyDb(dir / "Data01.db");
  TDBase counters(*data);
  EXPECT_EQ(counters.NextCode(kCounterDebitRecord, "20261212", 4), "202612120001");
  EXPECT_EQ(counters.NextCode(kCounterDebitRecord, "20261212", 4), "202612120002");
  EXPECT_EQ(counters.NextCode(kCounterDebitRecord, "20261213", 4), "202612130001");
  EXPECT_EQ(counters.NextCode(kCounterTransactionSeq, "20261214", 6), "20261214000001");
  // Widths beyond eight give eight digits.
  EXPECT_EQ(counters.NextCode("寬度", "P", 12), "P00000001");
  EXPECT_EQ(data->Scalar("SELECT SENO FROM SEQNO WHERE SENAME = ?",
                         {std::string(kCounterDebitRecord) + "20261212"})
                .AsInt(),
            2);
}

TEST(TDBaseTest, NumberTakenInsideARolledBackTransactionIsGivenAgain) {
  TempDir dir;
  auto data = CompanyDb(dir / "Data01.db");
  TDBase counters(*data);
  EXPECT_EQ(counters.NextNumber("batch"), 1);
  {
    db::Transaction tx(*data, db::TxMode::kImmediate);
    EXPECT_EQ(counters.NextNumber("batch"), 2);
  }  // the writer failed: nothing of it stays
  EXPECT_EQ(counters.NextNumber("batch"), 2);
}

TEST(TDBaseTest, GivesUpAfterElevenAttempts) {
  TempDir dir;
  auto data = CompanyDb(dir / "Data01.db");
  data->Execute("DROP TABLE SEQNO");
  TDBase counters(*data);
  int waits = 0;
  counters.set_retry_wait([&waits] { ++waits; });
  EXPECT_LT(counters.NextNumber("x"), 0);
  EXPECT_EQ(waits, 10);
  EXPECT_EQ(counters.NextCode("x", "P", 4), "");
}

TEST(TDBaseTest, ABusyDatabaseIsReportedAtOnceAndGivesNoNumber) {
  TempDir dir;
  const auto path = dir / "Data01.db";
  CompanyDb(path);
  auto holder = db::OpenSqlite(path, db::SqliteOptions{"k"});
  auto data = db::OpenSqlite(path, db::SqliteOptions{"k", false, 20});
  TDBase counters(*data);
  int waits = 0;
  counters.set_retry_wait([&waits] { ++waits; });
  holder->Begin(db::TxMode::kImmediate);
  EXPECT_THROW(counters.NextNumber("batch"), db::BusyError);
  EXPECT_EQ(waits, 0);
  holder->Rollback();
  EXPECT_EQ(counters.NextNumber("batch"), 1);
}

TEST(TDBaseTest, ConcurrentProcessesNeverReceiveTheSameNumber) {
  TempDir dir;
  const auto path = dir / "Data01.db";
  CompanyDb(path);
  constexpr int kProcesses = 6;
  constexpr int kEach = 60;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int status = 0;
      try {
        auto data = db::OpenSqlite(path, db::SqliteOptions{"k"});
        TDBase counters(*data);
        std::ofstream out(dir / ("numbers" + std::to_string(p)));
        for (int i = 0; i < kEach; ++i) out << counters.NextNumber("全國繳費代收扣款20261212") << "\n";
      } catch (...) {
        status = 3;
      }
      _exit(status);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::multiset<long long> all;
  for (int p = 0; p < kProcesses; ++p) {
    std::ifstream in(dir / ("numbers" + std::to_string(p)));
    long long n;
    while (in >> n) all.insert(n);
  }
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kProcesses * kEach));
  long long expected = 1;
  for (long long n : all) EXPECT_EQ(n, expected++) << "duplicate or gap";
}

}  // namespace
}  // namespace duvo
