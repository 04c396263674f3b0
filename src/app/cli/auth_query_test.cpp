// The authorization queries of duvo-cli, run in-process on the demo company after one batch was
// sent and answered: the rows with their state texts, the refusals and a member's log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli/cli.h"
#include "authorization/auth_result.h"
#include "authorization/groups.h"
#include "core/statements.h"
#include "support/auth_answers.h"
#include "support/demo_install.h"
#include "support/temp_dir.h"

namespace duvo::cli {
namespace {

// Json() parses with nlohmann::json, which throws on output that is not JSON, such as the empty
// output of a failed run, so the tests call it only after checking for code 0.
struct Reply {
  int code = -1;
  std::string out;
  std::string err;
  nlohmann::json Json() const { return nlohmann::json::parse(out); }
};

// The demo company after a batch of its six unverified members (made 1151211, batch 11512140)
// was answered: A010000006 "00", A010000007 "51", A010000008 "13", B010000001 "99";
// A010000010 and B010000002 unanswered.
class AuthQueryCliTest : public ::testing::Test {
 protected:
  // Before every test, one batch of the demo's unverified members is answered for four of them;
  // A010000010 and B010000002 get no answer.
  void SetUp() override {
    ::setenv("DUVO_PASSWORD", "Admin123", 1);
    ::unsetenv("DUVO_HOME");
    testing::SendAndAnswer(
        *install_.pub, *install_.data, files_.path(), install_.clock,
        {{"A010000006", "00"}, {"A010000007", "51"}, {"A010000008", "13"}, {"B010000001", "99"}});
  }

  // The prefix stops at "auth", so the first test argument names the subcommand: members, requests
  // or history.
  Reply Run(std::vector<std::string> args) {
    std::vector<std::string> line = {"duvo-cli", "--home", install_.dir.path().string(),
                                     "--user",   "ADMIN",  "--company",
                                     "01",       "auth"};
    line.insert(line.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : line) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::ostringstream out, err;
    Reply reply;
    reply.code = RunCli(static_cast<int>(line.size()), argv.data(), install_.clock, out, err);
    reply.out = out.str();
    reply.err = err.str();
    return reply;
  }

  // Builds group/customer/state strings in reply order; tests that do not check the order sort
  // them first.
  static std::vector<std::string> Keys(const nlohmann::json& reply) {
    std::vector<std::string> keys;
    for (const auto& row : reply["rows"]) {
      keys.push_back(row["group"].get<std::string>() + "/" + row["customer"].get<std::string>() +
                     "/" + row["state"].get<std::string>());
    }
    return keys;
  }

  // install_ is declared first, so it is constructed before files_, which SetUp passes to
  // SendAndAnswer as the folder for its files.
  testing::DemoInstall install_{"Admin123"};
  testing::TempDir files_;
};

// The range is given high to low and still returns the three members between its ends, in
// ascending customer order.
TEST_F(AuthQueryCliTest, MembersWithTheStateOfEachRow) {
  const Reply r = Run({"members", "--group", "G01", "--customers", "A010000008:A010000006"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const nlohmann::json reply = r.Json();
  EXPECT_EQ(reply["count"], 3);
  EXPECT_EQ(Keys(reply),
            (std::vector<std::string>{"G01/A010000006/已核印", "G01/A010000007/已核印失敗",
                                      "G01/A010000008/已核印"}));
  // The id number and the reply text are read from the databases rather than written out. Because
  // nlohmann::json objects compare by key, this checks the values and not their printed order.
  const nlohmann::json expected = {{"customer", "A010000007"},
                                   {"name", "吳宗翰"},
                                   {"id_no", CustomerIdNo(*install_.data, "A010000007")},
                                   {"group", "G01"},
                                   {"pay_type", "10001"},
                                   {"state", "已核印失敗"},
                                   {"verified", false},
                                   {"batch", "11512140"},
                                   {"reply_date", "1151215"},
                                   {"reply_code", "51"},
                                   {"reply", authorization::ReplyCodeText(*install_.pub, "51")}};
  // A010000007 is the second row, in the order the Keys check above confirmed.
  EXPECT_EQ(reply["rows"][1], expected);

  // With no group given, the failed filter covers both groups.
  const Reply failed = Run({"members", "--status", "failed"});
  ASSERT_EQ(failed.code, 0) << failed.err;
  EXPECT_EQ(Keys(failed.Json()),
            (std::vector<std::string>{"G01/A010000007/已核印失敗", "G02/B010000001/已核印失敗"}));
}

// Keys are sorted here, so only the set of rows is checked; the fields read from row 0 are the
// same for both verified rows.
TEST_F(AuthQueryCliTest, RequestsOfABatchOrOfAll) {
  const Reply verified =
      Run({"requests", "--copy-date", "115/12/11", "--batch", "11512140", "--status", "verified"});
  ASSERT_EQ(verified.code, 0) << verified.err;
  std::vector<std::string> keys = Keys(verified.Json());
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"G01/A010000006/已核印", "G01/A010000008/已核印"}));
  const nlohmann::json row = verified.Json()["rows"][0];
  EXPECT_EQ(row["source"], "整批");
  EXPECT_EQ(row["trn_type"], "新增");
  EXPECT_EQ(row["batch"], "11512140");
  EXPECT_EQ(row["verify_date"], "1151215");

  // Without a copy date, every request of G02 is listed, the unanswered ones included.
  const Reply all = Run({"requests", "--group", "G02"});
  ASSERT_EQ(all.code, 0) << all.err;
  keys = Keys(all.Json());
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"G02/A010000010/未核印", "G02/B010000001/已核印失敗",
                                            "G02/B010000002/未核印"}));
}

TEST_F(AuthQueryCliTest, RefusalsAndEmptyResultsGoToTheErrorStream) {
  // Adds a customer whose code contains a quote, used at the end of this test.
  ASSERT_TRUE(authorization::JoinGroup(*install_.data, "G01", "O'NEIL", "20261211", false));
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // A missing batch and a batch that does not exist give the same refusal. Both history cases end
  // the same way: A010000001 has no log, and A010000007 is not in G09.
  const std::vector<Case> cases = {
      {{"requests", "--copy-date", "1151211"}, "請選擇拷貝序號\n"},
      {{"requests", "--copy-date", "1151211", "--batch", "11512149"}, "請選擇拷貝序號\n"},
      {{"requests", "--copy-date", "1151332", "--batch", "11512140"}, "拷貝日期不合法：1151332\n"},
      {{"members", "--group", "G09"}, "無符合資料。\n"},
      {{"members", "--group", "G01' OR '1'='1"}, "無符合資料。\n"},
      {{"history", "--group", "G01", "--customer", "A010000001"}, "此筆授權資料尚無異動操作歷程\n"},
      {{"history", "--group", "G09", "--customer", "A010000007"}, "此筆授權資料尚無異動操作歷程\n"},
  };
  // Every refusal and every empty result leaves the output stream empty and exits with 1.
  for (const Case& c : cases) {
    const Reply r = Run(c.args);
    EXPECT_EQ(r.code, 1) << c.args[0] << " " << c.err;
    EXPECT_EQ(r.out, "") << c.err;
    EXPECT_EQ(r.err, c.err);
  }
  // A quote is part of the value looked for.
  const Reply quoted = Run({"members", "--customers", "O'NEIL:O'NEIL"});
  ASSERT_EQ(quoted.code, 0) << quoted.err;
  // The group value with quotes in the cases above matched nothing, while this code with a quote
  // is found, so each value is matched as literal text.
  EXPECT_EQ(Keys(quoted.Json()), std::vector<std::string>{"G01/O'NEIL/未核印"});
}

// A second answer, for A010000007 only, gives that member a second log entry.
TEST_F(AuthQueryCliTest, HistoryOfAMemberInOrder) {
  testing::SendAndAnswer(*install_.pub, *install_.data, files_.path(), install_.clock,
                         {{"A010000007", "00"}});
  const Reply r = Run({"history", "--group", "G01", "--customer", "A010000007"});
  ASSERT_EQ(r.code, 0) << r.err;
  const nlohmann::json reply = r.Json();
  EXPECT_EQ(reply["customer"], "A010000007");
  EXPECT_EQ(reply["group"], "G01");
  EXPECT_EQ(reply["pay_type"], "10001");
  ASSERT_EQ(reply["rows"].size(), 2u);
  // Entries come oldest first: the first answer left the state unchanged, and the second made the
  // member verified, recorded under ADMIN.
  EXPECT_EQ(reply["rows"][0]["operation"], authorization::kResultOperation);
  EXPECT_EQ(reply["rows"][0]["message"], authorization::kStateUnchanged);
  EXPECT_EQ(reply["rows"][1]["message"], authorization::kNowVerified);
  EXPECT_EQ(reply["rows"][1]["user"], "ADMIN");
}

}  // namespace
}  // namespace duvo::cli
