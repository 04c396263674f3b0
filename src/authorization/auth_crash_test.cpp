// A child process dies at each step of writing an authorization batch; after the next start's
// recovery the ledger and the file must agree (a batch in the ledger has its file, a file's
// requests are in the ledger), and the next batch takes numbers nobody has.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "authorization/auth_send.h"
#include "core/db/migrations.h"
#include "core/fail_point.h"
#include "core/pending_files.h"
#include "shared/strings.h"
#include "support/temp_dir.h"

namespace duvo::authorization {
namespace {

using duvo::testing::ReadFile;
using duvo::testing::TempDir;

class AuthCrashTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!FailPointsCompiledIn()) GTEST_SKIP() << "fail points are not compiled in";
    Open();
  }
  void Open() {
    data_ = db::OpenDatabase(db::DbKind::kData, dir_ / "Data01.db", "",
                             db::MigrationContext{"20261211"}, true);
  }
  static std::vector<AuthRequest> Requests(int first, int n) {
    std::vector<AuthRequest> rows;
    for (int i = first; i < first + n; ++i) {
      AuthRequest q;
      q.customer = "C" + std::to_string(i);
      q.id_no = "A12345678" + std::to_string(i % 10);
      q.group = "G1";
      q.pay_type = "10001";
      q.pay_code = "0001";
      q.bank = "012";
      q.branch = "0345";
      q.account = std::to_string(1000 + i);
      q.in_bank = "0990012";
      rows.push_back(q);
    }
    return rows;
  }
  AuthBatchResult Write(int first, int n, const std::string& name) {
    return WriteNewAuthBatch(*data_, {"1A000001", "0012"}, "1151214", Requests(first, n),
                             dir_ / name, clock_);
  }
  std::int64_t Count(const std::string& sql, const db::Params& params = {}) {
    return data_->Scalar(sql, params).AsInt();
  }

  TempDir dir_;
  FixedClock clock_{Date{2026, 12, 11}, 10, 0};
  std::unique_ptr<db::Connection> data_;
};

TEST_P(AuthCrashTest, LedgerAndFileAgreeAfterTheNextStart) {
  const std::string point = GetParam();
  data_.reset();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setenv("DUVO_FAIL_POINT", point.c_str(), 1);
    Open();
    (void)Write(1, 3, "FSCDF.TXT");
    ::_exit(0);  // the point was never reached
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), kFailPointExitCode) << point << " was not reached";
  Open();
  PendingFileRecovery recovery;
  FinishPendingFiles(*data_, &recovery);

  EXPECT_EQ(Trim(data_->Scalar("PRAGMA integrity_check").AsText()), "ok");
  const std::int64_t requests = Count("SELECT COUNT(*) FROM ACSF");
  const bool file = std::filesystem::exists(dir_ / "FSCDF.TXT");
  if (point == "auth.after_temp_write") {
    // Not committed: nothing of the batch exists.
    EXPECT_EQ(requests, 0);
    EXPECT_FALSE(file);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ACMPATCHNO"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM CTGRPDETAIL"), 0);
  } else {
    // Committed: the start finished the file from its temporary copy.
    EXPECT_EQ(requests, 3);
    ASSERT_TRUE(file);
    const std::vector<std::string> lines = SplitLines(ReadFile(dir_ / "FSCDF.TXT"));
    ASSERT_EQ(lines.size(), 5u);
    for (const char* serial : {"0000001", "0000002", "0000003"}) {
      EXPECT_NE(ReadFile(dir_ / "FSCDF.TXT").find(std::string("115") + serial), std::string::npos);
    }
    EXPECT_EQ(Count("SELECT COUNT(*) FROM CTGRPDETAIL WHERE CopyEDFg = 1"), 3);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PENDINGFILE"), 0);
  }
  // The next batch takes a batch digit and serials nobody has.
  const AuthBatchResult next = Write(4, 2, "next.txt");
  ASSERT_TRUE(next.ok) << next.message;
  EXPECT_EQ(next.batch, requests == 0 ? "11512140" : "11512141");
  EXPECT_EQ(next.first_serial, requests == 0 ? "0000001" : "0000004");
  EXPECT_EQ(Count("SELECT COUNT(DISTINCT ACSFTRNO) FROM ACSF"), Count("SELECT COUNT(*) FROM ACSF"));
}

INSTANTIATE_TEST_SUITE_P(Points, AuthCrashTest,
                         ::testing::Values("auth.after_temp_write", "auth.after_commit",
                                           "auth.before_rename"));

}  // namespace
}  // namespace duvo::authorization
