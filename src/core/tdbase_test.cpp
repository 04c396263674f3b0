/*
 * Runs the counter tests on the embedded SQLite file and on a PostgreSQL server; the server runs
 * are skipped when no server is available. The tests cover per-prefix numbering, rollback inside a
 * caller's transaction, giving up after failed attempts, a busy database, and several processes
 * drawing from one counter. The retry wait is swapped for a counting lambda, so the tests can
 * check how many retries happened without sleeping.
 */
#include "core/tdbase.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "core/db/migrations.h"
#include "core/db/pg_connection.h"
#include "core/db/sqlite_connection.h"
#include "support/pg_server.h"
#include "support/temp_dir.h"

namespace duvo {
namespace {

using duvo::testing::EngineScope;
using duvo::testing::TempDir;

std::unique_ptr<db::Connection> CompanyDb(const std::filesystem::path& path) {
  // Opens and migrates a company database with the key "k", so every connection in these tests
  // must use that key.
  return db::OpenDatabase(db::DbKind::kData, path, "k", db::MigrationContext{"20261212"}, true);
}

// The counters on each engine: the embedded file and the server.
class TDBaseTest : public ::testing::TestWithParam<db::Engine> {
 protected:
  void SetUp() override {
    DUVO_SKIP_WITHOUT_SERVER(GetParam());
    scope_ = std::make_unique<EngineScope>(GetParam(), dir.path());
  }
  void TearDown() override { scope_.reset(); }

  // A second connection to the company database that waits at most `wait_ms` for a lock.
  std::unique_ptr<db::Connection> OpenWaiting(const std::filesystem::path& path, int wait_ms) {
    if (GetParam() == db::Engine::kSqlite) {
      // The third option is the lock wait in milliseconds, so this connection gives up quickly
      // while another writer holds the file.
      return db::OpenSqlite(path, db::SqliteOptions{"k", false, wait_ms});
    }
    db::PgSettings settings = scope_->server()->settings();
    // On the server the lock time-out does the job of the SQLite busy wait.
    settings.lock_timeout_ms = wait_ms;
    return db::OpenPostgres(db::PgOptions{settings, db::SchemaForFile(path), false});
  }

  TempDir dir;
  std::unique_ptr<EngineScope> scope_;
};

INSTANTIATE_TEST_SUITE_P(Engines, TDBaseTest,
                         ::testing::Values(db::Engine::kSqlite, db::Engine::kPostgres),
                         [](const auto& param_info) { return testing::EngineName(param_info.param); });

TEST_P(TDBaseTest, DailyRecordNumbersRestartEachDay) {
  auto data = CompanyDb(dir / "Data01.db");
  TDBase counters(*data);
  EXPECT_EQ(counters.NextCode(kCounterDebitRecord, "20261212", 4), "202612120001");
  EXPECT_EQ(counters.NextCode(kCounterDebitRecord, "20261212", 4), "202612120002");
  EXPECT_EQ(counters.NextCode(kCounterDebitRecord, "20261213", 4), "202612130001");
  EXPECT_EQ(counters.NextCode(kCounterTransactionSeq, "20261214", 6), "20261214000001");
  // Widths beyond eight give eight digits.
  EXPECT_EQ(counters.NextCode("寬度", "P", 12), "P00000001");
  // The stored SENO of a counter is the last number given out, not the next one.
  EXPECT_EQ(data->Scalar("SELECT SENO FROM SEQNO WHERE SENAME = ?",
                         {std::string(kCounterDebitRecord) + "20261212"})
                .AsInt(),
            2);
}

TEST_P(TDBaseTest, NumberTakenInsideARolledBackTransactionIsGivenAgain) {
  auto data = CompanyDb(dir / "Data01.db");
  TDBase counters(*data);
  EXPECT_EQ(counters.NextNumber("batch"), 1);
  {
    // Inside the caller's transaction the number is drawn but only kept if that transaction
    // commits. Leaving the scope without Commit rolls it back.
    db::Transaction tx(*data, db::TxMode::kImmediate);
    EXPECT_EQ(counters.NextNumber("batch"), 2);
  }  // the writer failed: nothing of it stays
  EXPECT_EQ(counters.NextNumber("batch"), 2);
}

TEST_P(TDBaseTest, GivesUpAfterElevenAttempts) {
  auto data = CompanyDb(dir / "Data01.db");
  // Without SEQNO every attempt fails with an ordinary db::Error, so all retries run: 10 waits for
  // 11 attempts.
  data->Execute("DROP TABLE SEQNO");
  TDBase counters(*data);
  int waits = 0;
  counters.set_retry_wait([&waits] { ++waits; });
  EXPECT_LT(counters.NextNumber("x"), 0);
  EXPECT_EQ(waits, 10);
  // NextCode draws again and, getting no number, returns empty instead of a code.
  EXPECT_EQ(counters.NextCode("x", "P", 4), "");
}

TEST_P(TDBaseTest, ABusyDatabaseIsReportedAtOnceAndGivesNoNumber) {
  const auto path = dir / "Data01.db";
  auto holder = CompanyDb(path);
  auto data = OpenWaiting(path, 20);
  TDBase counters(*data);
  int waits = 0;
  counters.set_retry_wait([&waits] { ++waits; });
  // The holder keeps the write lock, so the 20 ms waiting connection hits its time-out on the
  // first attempt.
  holder->Begin(db::TxMode::kImmediate);
  EXPECT_THROW(counters.NextNumber("batch"), db::BusyError);
  EXPECT_EQ(waits, 0);
  holder->Rollback();
  // The refused attempt left no row behind, so once the lock is free the counter starts at 1.
  EXPECT_EQ(counters.NextNumber("batch"), 1);
}

TEST_P(TDBaseTest, ConcurrentProcessesNeverReceiveTheSameNumber) {
  const auto path = dir / "Data01.db";
  // Creates and migrates the file before the children start, so they do not race to build the
  // schema.
  CompanyDb(path);
  constexpr int kProcesses = 4;
  constexpr int kEach = 250;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int status = 0;
      try {
        // Each child opens its own connection after the fork; no connection is shared across
        // processes.
        auto data = CompanyDb(path);
        TDBase counters(*data);
        std::ofstream out(dir / ("numbers" + std::to_string(p)));
        for (int i = 0; i < kEach; ++i) out << counters.NextNumber("全國繳費代收扣款20261212") << "\n";
      } catch (...) {
        status = 3;
      }
      // _exit leaves the child without running the parent's test teardown or flushing inherited
      // buffers a second time.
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
  // Sorted together, the 1000 numbers must be exactly 1 to 1000. A duplicate, a gap or a negative
  // failure value breaks this run.
  for (long long n : all) EXPECT_EQ(n, expected++) << "duplicate or gap";
}

}  // namespace
}  // namespace duvo
