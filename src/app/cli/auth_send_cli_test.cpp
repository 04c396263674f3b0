// "auth send" and "auth remake" in-process on the demo installation: the reply, the file's bytes,
// what the ledger and the members keep, and the refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli/cli.h"
#include "core/db/connection.h"
#include "support/demo_install.h"
#include "support/locked_file.h"
#include "support/temp_dir.h"

namespace duvo::cli {
namespace {

namespace fs = std::filesystem;

const fs::path kGolden = fs::path(DUVO_FIXTURES_DIR) / "authorization";

struct Reply {
  int code = -1;
  std::string out;
  std::string err;
};

// The demo company (home branch 0012, company code 1A000001); today is 2026-12-11 (ROC 1151211),
// a Friday. Unverified members: payers 6-8 in G01 (fee 10001) and 10-12 in G02 (fee 10002).
class AuthSendCliTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("DUVO_PASSWORD", "Admin123", 1); }

  Reply Run(std::vector<std::string> args) {
    std::vector<std::string> line = {"duvo-cli",  "--home", home().string(), "--user", "ADMIN",
                                     "--company", "01"};
    line.insert(line.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : line) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::ostringstream out, err;
    Reply reply;
    reply.code = RunCli(static_cast<int>(line.size()), argv.data(), install.clock, out, err);
    reply.out = out.str();
    reply.err = err.str();
    return reply;
  }
  std::int64_t Count(const std::string& sql) { return install.data->Scalar(sql).AsInt(); }
  const fs::path& home() const { return install.dir.path(); }

  testing::DemoInstall install{"Admin123"};
  testing::TempDir outside;
};

TEST_F(AuthSendCliTest, SendWritesTheBatchOfTheSelectedMembers) {
  const Reply r = Run({"auth", "send", "--transfer-date", "115/12/14"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const fs::path file = home() / "FSCDF.TXT";
  EXPECT_EQ(r.out, "{\"file\":\"" + file.string() +
                       "\",\"batch\":\"11512140\",\"records\":6,\"first_serial\":\"0000001\","
                       "\"last_serial\":\"0000006\"}\n");
  // Customer-bank then customer order: the other banks' payers before the home bank's.
  EXPECT_EQ(testing::ReadFile(file), testing::ReadFile(kGolden / "FSCDF-demo.TXT"));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM ACSF WHERE ACSFPATCHNO = '11512140'"), 6);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM CTGRPDETAIL WHERE CopyEDFg = 1 AND VerifyFg = 0"), 6);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM CTGRPDETAIL WHERE CopyEDFg = 1 AND VerifyFg = 1"), 0);

  // The installation's file is not replaced unless asked: it may be a batch not yet handed over.
  const Reply kept = Run({"auth", "send", "--transfer-date", "1151214", "--groups", "G02",
                          "--status", "unverified-copied"});
  EXPECT_EQ(kept.code, 1);
  EXPECT_EQ(kept.out, "");
  EXPECT_EQ(kept.err, "檔案已存在：" + file.string() + "（要覆蓋請加 --force）\n");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM ACSF"), 6);
  EXPECT_EQ(testing::ReadFile(file), testing::ReadFile(kGolden / "FSCDF-demo.TXT"));

  // Copied but unverified members go again (the default status), in the next batch of the day
  // with the next serials; the old file is replaced when asked.
  const Reply again = Run({"auth", "send", "--transfer-date", "1151214", "--groups", "G02",
                           "--status", "unverified-copied", "--force"});
  ASSERT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(again.out, "{\"file\":\"" + file.string() +
                           "\",\"batch\":\"11512141\",\"records\":3,\"first_serial\":\"0000007\","
                           "\"last_serial\":\"0000009\"}\n");

  // The verified members of G01 (old customers since the bank's answer), by customer range.
  const fs::path verified = outside / "verified.txt";
  const Reply old =
      Run({"auth", "send", "--transfer-date", "1151214", "--customers", "A010000001:A010000010",
           "--old", "--status", "verified", "--out", verified.string()});
  ASSERT_EQ(old.code, 0) << old.err;
  EXPECT_NE(old.out.find("\"batch\":\"11512142\",\"records\":9,"), std::string::npos) << old.out;
}

TEST_F(AuthSendCliTest, SendRefusals) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::string inside = (home() / "Data01.db").string();
  const Case cases[] = {
      {{"--groups", "ZZ"}, "產生資料筆數：0筆，檔案未寫入FSCDF.TXT。\n"},
      // A verified member counts as an old customer; new ones only unless --old is given.
      {{"--status", "verified"}, "產生資料筆數：0筆，檔案未寫入FSCDF.TXT。\n"},
      {{"--key-dates", "1151212:"}, "產生資料筆數：0筆，檔案未寫入FSCDF.TXT。\n"},
      {{"--key-dates", "1151399:"}, "登錄日期不合法\n"},
      {{"--out", inside}, "輸出檔不可放在安裝資料夾內：" + inside + "\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"auth", "send", "--transfer-date", "1151214"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Reply r = Run(args);
    EXPECT_EQ(r.code, 1) << c.err;
    EXPECT_EQ(r.out, "") << c.err;
    EXPECT_EQ(r.err, c.err);
  }
  const std::pair<const char*, const char*> dates[] = {{"1151211", "傳檔日必須是明日之後\n"},
                                                       {"1151232", "傳檔日期不合法\n"}};
  for (const auto& [date, err] : dates) {
    const Reply r = Run({"auth", "send", "--transfer-date", date});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, err);
  }
  EXPECT_FALSE(fs::exists(home() / "FSCDF.TXT"));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM ACSF"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM CTGRPDETAIL WHERE CopyEDFg = 1"), 0);
}

TEST_F(AuthSendCliTest, RemakeWritesTheSameBytesWithoutChangingAnything) {
  ASSERT_EQ(Run({"auth", "send", "--transfer-date", "1151214"}).code, 0);
  const std::int64_t ledger = Count("SELECT COUNT(*) FROM ACSF");
  const fs::path copy = outside / "again.txt";
  const Reply r = Run({"auth", "remake", "--copy-date", "115/12/11", "--batch", "11512140", "--out",
                       copy.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "{\"file\":\"" + copy.string() +
                       "\",\"batch\":\"11512140\",\"records\":6,\"first_serial\":\"0000001\","
                       "\"last_serial\":\"0000006\"}\n");
  EXPECT_EQ(testing::ReadFile(copy), testing::ReadFile(kGolden / "FSCDF-demo.TXT"));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM ACSF"), ledger);

  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case refusals[] = {
      {{"--copy-date", "1151212", "--batch", "11512140"}, "拷貝日期 1151212 沒有批號 11512140。\n"},
      {{"--copy-date", "1151211", "--batch", "11512141"}, "拷貝日期 1151211 沒有批號 11512141。\n"},
      {{"--copy-date", "1151299", "--batch", "11512140"}, "拷貝日期不合法\n"},
      {{"--copy-date", "1151211", "--batch", " "}, "拷貝序號不可空白\n"},
      {{"--copy-date", "1151211", "--batch", "11512140", "--out", copy.string()},
       "檔案已存在：" + copy.string() + "（要覆蓋請加 --force）\n"},
      // The file the send left in the installation folder.
      {{"--copy-date", "1151211", "--batch", "11512140"},
       "檔案已存在：" + (home() / "FSCDF.TXT").string() + "（要覆蓋請加 --force）\n"},
  };
  for (const Case& c : refusals) {
    std::vector<std::string> args = {"auth", "remake"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Reply refused = Run(args);
    EXPECT_EQ(refused.code, 1) << c.err;
    EXPECT_EQ(refused.err, c.err);
  }
}

// The file cannot be renamed into place after the batch was committed: the batch is reported as
// made (its members are copied and its numbers used), with the warning of the missing file.
TEST_F(AuthSendCliTest, ABatchRecordedWithoutItsFileIsReportedWithAWarning) {
  const fs::path target = outside / "FSCDF.TXT";
  const testing::LockedFile locked(target, "kept\r\n");
  if (!locked.ok()) GTEST_SKIP() << "the file system cannot lock a file";
  const Reply r =
      Run({"auth", "send", "--transfer-date", "1151214", "--out", target.string(), "--force"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "{\"file\":\"" + target.string() +
                       "\",\"batch\":\"11512140\",\"records\":6,\"first_serial\":\"0000001\","
                       "\"last_serial\":\"0000006\"}\n");
  EXPECT_EQ(r.err.rfind("檔案寫入失敗\n", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("批號 11512140 已寫入授權檔記錄"), std::string::npos) << r.err;
  EXPECT_EQ(Count("SELECT COUNT(*) FROM ACSF WHERE ACSFPATCHNO = '11512140'"), 6);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM CTGRPDETAIL WHERE CopyEDFg = 1"), 6);
  EXPECT_EQ(testing::ReadFile(target), "kept\r\n");
}

}  // namespace
}  // namespace duvo::cli
