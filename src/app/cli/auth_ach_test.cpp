// auth import-ach run in-process on the demo installation: the exact reply, the duplicate answer
// of the run, and the refusals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli/cli.h"
#include "support/demo_install.h"
#include "support/temp_dir.h"

namespace duvo::cli {
namespace {

namespace fs = std::filesystem;

// One in-process run of duvo-cli: the exit code, which stays -1 only if RunCli never returned, and
// all text written to the output and error streams.
struct Reply {
  int code = -1;
  std::string out;
  std::string err;
};

// Builds the path by joining DUVO_FIXTURES_DIR with the ACH fixture folder and the name; the file
// need not exist, and the refusal test relies on that with none.txt.
std::string Fixture(const std::string& name) {
  return std::string(DUVO_FIXTURES_DIR) + "/authorization/ach/" + name;
}

// The fixture's rows against the demo company: A010000001 is on file (王小明, a verified member
// of G01); A020000002 and A020000005 are new; the other three fail their checks.
class AuthAchCliTest : public ::testing::Test {
 protected:
  // Runs before every test: DUVO_PASSWORD is set and DUVO_HOME is removed, so a value from the
  // shell running the tests cannot reach RunCli and the --home that Run passes names the
  // installation.
  void SetUp() override {
    ::setenv("DUVO_PASSWORD", "Admin123", 1);
    ::unsetenv("DUVO_HOME");
  }

  // Every command line starts with the same home, user ADMIN, company 01 and "auth import-ach",
  // and the test's own arguments are appended after them.
  Reply Run(std::vector<std::string> args) {
    std::vector<std::string> line = {"duvo-cli", "--home", install.dir.path().string(),
                                     "--user",   "ADMIN",  "--company",
                                     "01",       "auth",   "import-ach"};
    line.insert(line.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers point into line's own strings, so line must stay alive until RunCli returns;
    // std::string::data gives a writable char* since C++17.
    for (std::string& a : line) argv.push_back(a.data());
    // argv ends with a null pointer as in main, while the count passed as argc covers only the
    // real arguments.
    argv.push_back(nullptr);
    std::ostringstream out, err;
    Reply reply;
    reply.code = RunCli(static_cast<int>(line.size()), argv.data(), install.clock, out, err);
    reply.out = out.str();
    reply.err = err.str();
    return reply;
  }

  // Reads CTACNO1 of the customer's CTBASE row as text; the tests compare it before and after a
  // run to see whether an existing row was overwritten.
  std::string Account(const std::string& customer) {
    return install.data->Scalar("SELECT CTACNO1 FROM CTBASE WHERE CTID = ?", {customer}).AsText();
  }
  // Counts the CTGRPDETAIL rows for one group code and customer, which is 0 or 1 in these tests;
  // an empty group code is also looked up.
  long long Members(const std::string& group, const std::string& customer) {
    return install.data
        ->Scalar("SELECT COUNT(*) FROM CTGRPDETAIL WHERE GRPCODE = ? AND CTID = ?",
                 {group, customer})
        .AsInt();
  }

  // Built when the fixture is constructed, so each test gets a fresh demo installation and one
  // test's imports never reach another.
  testing::DemoInstall install{"Admin123"};
};

// The end of the reply shared by the tests: the three rejected rows in customer order, followed by
// the brace that closes the whole object.
constexpr char kRejected[] =
    R"("rejected":[{"customer":"A020000003","error":"發動者統一編號不符!"},)"
    R"({"customer":"A020000004","error":"提回行代號與資料庫不符! ,提出行代號不符!"},)"
    R"({"customer":"A020000006","error":"委繳戶統編/身分證號碼檢核錯誤!"}]})";

// Six records give 2 imported (A020000002 and A020000005), 1 skipped (A010000001, already on file)
// and 3 rejected, so 2 + 1 + 3 = 6.
TEST_F(AuthAchCliTest, SkipsDuplicatesByDefault) {
  const std::string before = Account("A010000001");
  const Reply r = Run({Fixture("mixed.txt"), "--group", "G02"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, std::string(R"({"records":6,"imported":2,"skipped":1,)") + kRejected + "\n");
  EXPECT_EQ(Account("A010000001"), before);
  EXPECT_EQ(Members("G02", "A010000001"), 0);
  EXPECT_EQ(Account("A020000002"), "12345678901234");
  EXPECT_EQ(Members("G02", "A020000002"), 1);
  // A020000005 also gets a row under the empty group code, besides its G02 row.
  EXPECT_EQ(Members("", "A020000005"), 1);
  EXPECT_EQ(Members("G02", "A020000005"), 1);
}

TEST_F(AuthAchCliTest, OverwriteAndStopAreAnsweredForTheWholeRun) {
  // Under stop, the last character of kRejected is cut off so that ,"stopped":true can follow,
  // because that key appears only when the run stopped; the exit code is still 0.
  Reply r = Run({Fixture("mixed.txt"), "--group", "G02", "--on-duplicate", "stop"});
  EXPECT_EQ(r.code, 0) << r.err;
  // A010000001 comes first by customer number: nothing is imported.
  EXPECT_EQ(r.out, std::string(R"({"records":6,"imported":0,"skipped":0,)") +
                       std::string(kRejected).substr(0, std::string(kRejected).size() - 1) +
                       ",\"stopped\":true}\n");
  EXPECT_EQ(Members("G02", "A020000002"), 0);

  // Runs against the same installation: the stopped run imported nothing, so all three valid rows,
  // the duplicate included, are imported now.
  r = Run({Fixture("mixed.txt"), "--group", "G02", "--on-duplicate", "overwrite", "--old"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, std::string(R"({"records":6,"imported":3,"skipped":0,)") + kRejected + "\n");
  EXPECT_EQ(Account("A010000001"), "12345678901");
  EXPECT_EQ(Members("G02", "A010000001"), 1);
  // --old is stored as OldCustFg 1 on the group row of a new customer.
  EXPECT_EQ(install.data
                ->Scalar("SELECT OldCustFg FROM CTGRPDETAIL WHERE GRPCODE = 'G02' AND "
                         "CTID = 'A020000002'")
                .AsInt(),
            1);
}

TEST_F(AuthAchCliTest, WithoutTheIdCheckOnlyTheLengthCounts) {
  const Reply r = Run({Fixture("mixed.txt"), "--group", "G01", "--no-id-check"});
  EXPECT_EQ(r.code, 0) << r.err;
  // The eight-digit tax number of A020000005 fails now; the bad check digit of A020000006 not.
  EXPECT_NE(r.out.find(R"({"customer":"A020000005","error":"身分證長度不符"})"), std::string::npos)
      << r.out;
  // A020000006 does not appear anywhere in the reply, because without the check digit test it is
  // imported.
  EXPECT_EQ(r.out.find("A020000006"), std::string::npos) << r.out;
  EXPECT_EQ(install.data->Scalar("SELECT CTAPPFG FROM CTBASE WHERE CTID = 'A020000006'").AsInt(),
            1);
}

// Each case must exit 1 with nothing on the output stream and exactly the expected text on the
// error stream.
TEST_F(AuthAchCliTest, RefusalsChangeNothing) {
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{Fixture("trailer_count_off_by_one.txt"), "--group", "G01"},
       "檔案格式錯誤，請選擇正確的檔案。\n"},
      {{Fixture("none.txt"), "--group", "G01"}, "檔案不存在，請重新選擇檔案。\n"},
      {{Fixture("mixed.txt"), "--group", "G09"}, "群組代碼 G09 未設定群組鍵值\n"},
  };
  for (const auto& c : cases) {
    const Reply r = Run(c.args);
    EXPECT_EQ(r.code, 1) << c.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  // None of the refused runs created an A02 customer.
  EXPECT_EQ(install.data->Scalar("SELECT COUNT(*) FROM CTBASE WHERE CTID LIKE 'A02%'").AsInt(), 0);
  // Only the file that was there and read is registered, as refused with its message.
  EXPECT_EQ(install.data
                ->Scalar("SELECT GROUP_CONCAT(FRKIND || '/' || FRNAME || '/' || FROUTCOME || '/' || "
                         "FRMESSAGE || '/' || FRUSER) FROM FILEREGISTER")
                .AsText(),
            "ach-auth/trailer_count_off_by_one.txt/refused/檔案格式錯誤，請選擇正確的檔案。/ADMIN");
}

}  // namespace
}  // namespace duvo::cli
