// auth import-result run in-process on the demo installation: the exact reply for a file with a
// success and a failure, and the refusals that change nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli/cli.h"
#include "authorization/auth_file.h"
#include "authorization/auth_send.h"
#include "support/auth_answers.h"
#include "support/db_rows.h"
#include "support/demo_install.h"
#include "support/temp_dir.h"

namespace duvo::cli {
namespace {

// One in-process run: its exit code, which stays -1 only if RunCli never returned, and the text of
// both streams.
struct Reply {
  int code = -1;
  std::string out;
  std::string err;
};

class AuthResultCliTest : public ::testing::Test {
 protected:
  // Before every test, the demo's two business customers are written into one new request file in
  // the temporary folder, and its text is kept so that each test can build a bank answer from it.
  void SetUp() override {
    ::setenv("DUVO_PASSWORD", "Admin123", 1);
    ::unsetenv("DUVO_HOME");
    // The demo's two business customers sent for verification: B010000001 at bank 011 first,
    // then B010000002 at the home bank.
    authorization::MemberCriteria criteria;
    // Selects members by a customer code range from B010000001 to B010000002.
    criteria.code_kind = authorization::MemberCriteria::CodeKind::kCustomer;
    criteria.code_from = "B010000001";
    criteria.code_to = "B010000002";
    const authorization::AuthBatchResult sent =
        authorization::WriteNewAuthBatch(*install.data, {"1A000001", "0012"}, "1151214",
                                         authorization::SelectMembers(*install.data, criteria),
                                         outside / "FSCDF.TXT", install.clock);
    // An ASSERT failing in SetUp ends the test before its body runs.
    ASSERT_TRUE(sent.ok) << sent.message;
    ASSERT_EQ(sent.records, 2u);
    request = testing::ReadFile(outside / "FSCDF.TXT");
  }

  // No subcommand is built in, so each test passes "auth import-result" and the file itself.
  Reply Run(const std::vector<std::string>& args) {
    std::vector<std::string> line = {
        "duvo-cli", "--home", install.dir.path().string(), "--user", "ADMIN", "--company", "01"};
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
  // Counts ACSF rows with a non-empty ACSFSTAT; COALESCE makes a NULL count as empty.
  std::int64_t Answered() {
    return testing::CountRows(*install.data, "ACSF", "COALESCE(ACSFSTAT, '') <> ''");
  }

  testing::DemoInstall install{"Admin123"};
  // Declared after install, so it is constructed later; SetUp writes the request file into it.
  testing::TempDir outside;
  std::string request;
};

// The reply codes are given in record order. The expected text checks the key order, the rows in
// file order and the trailing newline exactly.
TEST_F(AuthResultCliTest, RepliesWithEveryRecord) {
  testing::WriteFile(outside / "ANSWER.TXT", testing::AnswerAuthFile(request, {"00", "51"}));
  const Reply r = Run({"auth", "import-result", (outside / "ANSWER.TXT").string()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            R"({"lines":2,"successes":1,"failures":1,"rows":[)"
            R"({"customer":"B010000001","serial":"0000001","code":"00","reply":"成功","error":""},)"
            R"({"customer":"B010000002","serial":"0000002","code":"51","reply":"訊息代碼未定義",)"
            R"("error":""}]})"
            "\n");
  // The answer 00 leaves B010000001 with VerifyFg 1 and CopyEDFg 0, while 51 leaves B010000002
  // unverified with RECODE 51 stored.
  EXPECT_EQ(testing::CountRows(*install.data, "CTGRPDETAIL",
                               "CTID = 'B010000001' AND VerifyFg = 1 AND CopyEDFg = 0"),
            1);
  EXPECT_EQ(testing::CountRows(*install.data, "CTGRPDETAIL",
                               "CTID = 'B010000002' AND VerifyFg = 0 AND RECODE = '51'"),
            1);
  // The answer also leaves an OPLOG entry for the verified customer with this message.
  EXPECT_EQ(testing::ValueOf(*install.data, "OPLOG", "WKMSG", "CTID = 'B010000001'"),
            "核印狀態由未核印更新為已核印。");
}

// A record whose fee does not read fails by itself; the file is not refused for it.
TEST_F(AuthResultCliTest, RecordWithABadFeeFailsAlone) {
  std::vector<std::string> lines =
      testing::AuthFileLines(testing::AnswerAuthFile(request, {"00", "00"}));
  // lines[1] is the record of B010000001, as its error in the reply shows.
  testing::SetAuthField(lines[1], authorization::AuthDetailLayout(), "fee", "1?2");
  testing::WriteFile(outside / "ANSWER.TXT", testing::JoinAuthLines(lines));
  const Reply r = Run({"auth", "import-result", (outside / "ANSWER.TXT").string()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(
      r.out,
      R"({"lines":2,"successes":1,"failures":1,"rows":[)"
      R"({"customer":"B010000001","serial":"0000001","code":"00","reply":"成功",)"
      R"("error":"核印手續費錯誤"},)"
      R"({"customer":"B010000002","serial":"0000002","code":"00","reply":"成功","error":""}]})"
      "\n");
  // The record with the bad fee leaves its member unverified with CopyEDFg 1, while the other
  // record is still imported.
  EXPECT_EQ(testing::CountRows(*install.data, "CTGRPDETAIL",
                               "CTID = 'B010000001' AND VerifyFg = 0 AND CopyEDFg = 1"),
            1);
  // Only the one good record leaves a status in ACSF.
  EXPECT_EQ(Answered(), 1);
}

TEST_F(AuthResultCliTest, RefusedFileChangesNothing) {
  std::vector<std::string> lines = testing::AuthFileLines(testing::AnswerAuthFile(request, {}));
  // The trailer now claims three records while the file holds two.
  testing::SetAuthField(lines.back(), authorization::AuthTrailerLayout(), "count", "000000003");
  testing::WriteFile(outside / "WRONG.TXT", testing::JoinAuthLines(lines));
  testing::WriteFile(outside / "REQUEST.TXT", request);  // our own request, not an answer
  const struct {
    const char* file;
    const char* err;  // the start of the error stream
  } cases[] = {
      {"WRONG.TXT", "回饋檔案格式錯誤\n第4行尾筆資料之總筆數"},
      {"REQUEST.TXT", "回饋檔案格式錯誤\n第1行首筆資料之資料方向"},
      {"NONE.TXT", "檔案不存在，請重新選擇檔案。\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Reply r = Run({"auth", "import-result", (outside / c.file).string()});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    // rfind with position 0 only tests the prefix, so the detail text that follows the first line
    // is not compared in full.
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
  }
  // None of the three files stored a status or wrote an OPLOG entry under this WKNAME.
  EXPECT_EQ(Answered(), 0);
  EXPECT_EQ(testing::CountRows(*install.data, "OPLOG", "WKNAME = '授權檔回饋作業'"), 0);
}

}  // namespace
}  // namespace duvo::cli
