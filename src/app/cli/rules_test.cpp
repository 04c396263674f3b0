// The result-code rules through duvo-cli on the demo installation: the table set from a JSON
// file and listed, and three debit cycles in which the bank's failures are retried up to the
// limit, a payer's authorization is suspended and the payer told by mail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli/cli.h"
#include "core/fixed_record.h"
#include "debit/bank_file.h"
#include "support/auth_answers.h"
#include "support/db_rows.h"
#include "support/cli_run.h"
#include "support/demo_install.h"
#include "support/mail_server.h"
#include "support/temp_dir.h"

namespace duvo::cli {
namespace {

namespace fs = std::filesystem;

using Reply = testing::CliReply;

// The bank's result for an upload file: detail i answered with codes[i] ("0000" past the end).
std::string AnswerUpload(const std::string& upload, const std::vector<std::string>& codes) {
  // Works on a copy of the upload's lines. Each line is changed according to its first character,
  // and the lines are joined back in their original order.
  std::vector<std::string> lines = testing::AuthFileLines(upload);
  std::size_t detail_no = 0;
  for (std::string& line : lines) {
    // Empty lines stay as they are and use up no code.
    if (line.empty()) continue;
    if (line[0] == '2') {
      // Codes are handed out in detail order. Details past the end of the list get "0000", which
      // the tests use for a paid debit.
      const std::string code = detail_no < codes.size() ? codes[detail_no] : "0000";
      ++detail_no;
      const RecordLayout& layout = debit::DetailLayout();
      testing::SetAuthField(line, layout, "status", "00");
      // detail_no has already been incremented, so the first detail gets transaction number
      // BANK000001, the second BANK000002, and so on.
      testing::SetAuthField(line, layout, "bank_trn_no", "BANK00000" + std::to_string(detail_no));
      testing::SetAuthField(line, layout, "result_code", code);
    } else if (line[0] == '1') {
      // Header and trailer records get direction "2". Lines of any other type are left alone.
      testing::SetAuthField(line, debit::HeaderLayout(), "direction", "2");
    } else if (line[0] == '3') {
      testing::SetAuthField(line, debit::TrailerLayout(), "direction", "2");
    }
  }
  return testing::JoinAuthLines(lines);
}

// Each test gets a fresh demo installation, made with the same admin password that SetUp puts in
// DUVO_PASSWORD, and a temporary folder outside it for uploads, answers and rule files.
class RulesCliTest : public ::testing::Test {
 protected:
  // DUVO_PASSWORD gives each CLI run its login password. Clearing DUVO_HOME and DUVO_MAIL_PASSWORD
  // keeps values from the surrounding environment out of the runs.
  void SetUp() override {
    ::setenv("DUVO_PASSWORD", "Admin123", 1);
    ::unsetenv("DUVO_HOME");
    ::unsetenv("DUVO_MAIL_PASSWORD");
  }

  // Runs duvo-cli on the demo installation and returns the exit code with both outputs.
  Reply Run(std::vector<std::string> args) {
    return testing::RunCompanyCli(install, std::move(args));
  }

  // A nonzero exit records a failure naming the first two arguments and returns a null JSON
  // instead of parsing the output.
  nlohmann::json Ok(std::vector<std::string> args) {
    const Reply r = Run(args);
    EXPECT_EQ(r.code, 0) << args[0] << " " << args[1] << ": " << r.err;
    return r.code == 0 ? r.Json() : nlohmann::json();
  }

  // Always writes the same rules.json, so each call replaces the file left by the previous one.
  Reply SetRules(const std::string& json) {
    testing::WriteFile(outside / "rules.json", json);
    return Run({"rules", "set", (outside / "rules.json").string()});
  }

  // Sends the waiting debits of a day, answers them with `codes` and imports the answer with
  // the rules applied; the "rules" part of the reply.
  nlohmann::json Cycle(const std::string& pay_date, const std::vector<std::string>& codes) {
    // The pay date is part of both file names, so the three cycles of one test do not overwrite
    // each other's files.
    const fs::path up = outside / ("up" + pay_date + ".txt");
    const nlohmann::json sent =
        Ok({"debit", "upload", "--pay-date", pay_date, "--out", up.string()});
    // The expected record count is the number of codes, but at least 1. The later cycles pass one
    // code for the single waiting retry.
    EXPECT_EQ(sent["records"].get<std::size_t>(), std::max<std::size_t>(codes.size(), 1))
        << sent.dump();
    const fs::path answer = outside / ("answer" + pay_date + ".txt");
    testing::WriteFile(answer, AnswerUpload(testing::ReadFile(up), codes));
    // Only the "rules" member of the import reply is returned. The import's own counts are checked
    // elsewhere.
    return Ok({"debit", "import-result", answer.string(), "--apply-rules"})["rules"];
  }

  // Lists the debits still waiting on the given pay date, which is where retries created by the
  // rules appear.
  nlohmann::json Waiting(const std::string& pay_date) {
    return Ok({"debit", "query", "--from", pay_date, "--to", pay_date, "--status", "waiting"});
  }

  testing::DemoInstall install{"Admin123"};
  testing::TempDir outside;
};

// 4001 is retried after 3 days at most twice, and 4002 suspends the authorization and notifies the
// payer. Three cycles then check the retry count growing, the limit stopping a third retry, and
// exactly one mail for the whole run.
TEST_F(RulesCliTest, FailuresAreRetriedToTheLimitSuspendedAndTold) {
  const Reply set = SetRules(
      R"([{"code": "4001", "action": "retry", "days": 3, "max": 2},
          {"code": "4002", "action": "suspend+notify"}])");
  ASSERT_EQ(set.code, 0) << set.err;
  // set replies with the number of rules stored.
  EXPECT_EQ(set.out, "{\"rules\":2}\n");
  // The listed 4002 rule carries no days or max because it does not retry.
  EXPECT_EQ(Run({"rules", "list"}).out,
            "[{\"code\":\"4001\",\"action\":\"retry\",\"days\":3,\"max\":2},"
            "{\"code\":\"4002\",\"action\":\"suspend+notify\"}]\n");

  // A local mail server with implicit TLS. mail set points the installation at it, with no pause
  // between messages and the server's test CA.
  testing::MailServer server(testing::MailServer::Mode::kImplicitTls);
  ASSERT_EQ(Run({"mail", "set", "--host", "127.0.0.1", "--port", std::to_string(server.port()),
                 "--security", "tls", "--from", "billing@example.com", "--pause", "0", "--ca-file",
                 testing::MailServer::CaFile()})
                .code,
            0);

  // 12-14: the first debit lacks funds, the second payer's account is gone, the rest are paid.
  const nlohmann::json first = Cycle("1151214", {"4001", "4002", "0000", "0000", "0000"});
  // Two of the five details failed. One was retried and one suspended, and one notice was counted
  // as sent.
  EXPECT_EQ(first["failed"], 2) << first.dump();
  EXPECT_EQ(first["retried"], 1);
  EXPECT_EQ(first["suspended"], 1);
  EXPECT_EQ(first["notified"], 1);
  // The test relies on items following detail order, so item 0 is the 4001 failure and item 1 the
  // 4002 one.
  const std::string original = first["items"][0]["record"];
  const std::string retry1 = first["items"][0]["retry"];
  // The taken text names the new retry record and its pay date three days after the first cycle.
  EXPECT_EQ(first["items"][0]["taken"], "重扣 " + retry1 + "（扣帳日 115/12/17）");
  EXPECT_EQ(first["items"][1]["taken"], "停止授權、通知（已寄出）");
  ASSERT_EQ(server.messages().size(), 1u);
  // The mail log holds one sent row for the suspended record's number.
  EXPECT_EQ(install.data
                ->Scalar("SELECT COUNT(*) FROM ACMMAILLOG WHERE MLSEQNO = ? AND "
                         "MLRESULT = 'sent'",
                         {first["items"][1]["record"].get<std::string>()})
                .AsInt(),
            1);
  // The operation log holds the authorization change message exactly once.
  EXPECT_EQ(install.data
                ->Scalar("SELECT COUNT(*) FROM OPLOG WHERE WKMSG = ?",
                         {"扣款失敗(4002)，授權狀態由已核印更新為未核印。"})
                .AsInt(),
            1);
  // The retry is the only debit waiting on the new date. It is marked as a failure retry, points
  // at the first record and has a retry count of 1.
  const nlohmann::json waiting = Waiting("1151217");
  ASSERT_EQ(waiting["listed"], 1) << waiting.dump();
  EXPECT_EQ(waiting["rows"][0]["seq"], retry1);
  EXPECT_EQ(waiting["rows"][0]["origin"], "失敗重扣");
  EXPECT_EQ(waiting["rows"][0]["retry_of"], original);
  EXPECT_EQ(waiting["rows"][0]["retries"], 1);

  // 12-17: the retry fails again; the last allowed retry falls on Sunday 12-20 and goes Monday.
  const nlohmann::json second = Cycle("1151217", {"4001"});
  EXPECT_EQ(second["retried"], 1) << second.dump();
  // The second retry still points at the first record, not at the first retry, and its count
  // reaches 2.
  const nlohmann::json waiting2 = Waiting("1151221");
  ASSERT_EQ(waiting2["listed"], 1) << waiting2.dump();
  EXPECT_EQ(waiting2["rows"][0]["retry_of"], original);
  EXPECT_EQ(waiting2["rows"][0]["retries"], 2);

  // 12-21: a third failure makes none and says why.
  const nlohmann::json third = Cycle("1151221", {"4001"});
  // At the limit no retry is made. The item says it was not handled and gives the limit as its
  // only reason.
  EXPECT_EQ(third["retried"], 0) << third.dump();
  EXPECT_EQ(third["items"][0]["taken"], "不處理");
  EXPECT_EQ(third["items"][0]["reasons"], nlohmann::json::array({"已達重扣次數上限 2 次"}));
  // No further mail went out after the first cycle.
  EXPECT_EQ(server.messages().size(), 1u);
}

// With no mail settings, the notice is planned and attempted but fails. The suspension still
// counts, notified stays 0, and the taken text starts with the send-failure prefix.
TEST_F(RulesCliTest, ANoticeThatCannotGoIsNotCountedAsSent) {
  ASSERT_EQ(SetRules(R"([{"code": "4002", "action": "suspend+notify"}])").code, 0);
  // No mail settings: the notice is planned, logged as failed and not sent.
  const nlohmann::json rules = Cycle("1151214", {"0000", "4002", "0000", "0000", "0000"});
  EXPECT_EQ(rules["suspended"], 1) << rules.dump();
  EXPECT_EQ(rules["notified"], 0) << rules.dump();
  // rfind with position 0 returns 0 only when the text starts with the prefix.
  EXPECT_EQ(rules["items"][0]["taken"].get<std::string>().rfind("停止授權、通知（寄送失敗：", 0),
            0u)
      << rules.dump();
}

// A write failure during the rule run must not undo the import. The run exits 1, standard error
// starts with the import-done-but-rules-failed message, and the reply still has the import's 5
// lines plus an error under "rules".
TEST_F(RulesCliTest, ARuleRunThatFailsKeepsTheImportAndItsReply) {
  ASSERT_EQ(SetRules(R"([{"code": "4001", "action": "retry", "days": 3, "max": 2},
                         {"code": "4002", "action": "suspend"}])")
                .code,
            0);
  const fs::path up = outside / "up.txt";
  ASSERT_EQ(Run({"debit", "upload", "--pay-date", "1151214", "--out", up.string()}).code, 0);
  const fs::path answer = outside / "answer.txt";
  testing::WriteFile(answer,
                     AnswerUpload(testing::ReadFile(up), {"4001", "4002", "0000", "0000", "0000"}));
  // The retry cannot be written: the whole rule run rolls back, the import stays.
  testing::FailInserts(*install.data, "ACMPAY", "disk full");
  const Reply r = Run({"debit", "import-result", answer.string(), "--apply-rules"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err.rfind("回應檔已匯入完成，但回應代碼規則未能執行：", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("disk full"), std::string::npos) << r.err;
  const nlohmann::json out = r.Json();
  EXPECT_EQ(out["lines"], 5) << r.out;
  ASSERT_TRUE(out["rules"].contains("error")) << r.out;
  EXPECT_NE(out["rules"]["error"].get<std::string>().find("disk full"), std::string::npos);
  // Both imported failures keep their result codes, which shows the import itself stays in place.
  EXPECT_EQ(install.data->Scalar("SELECT COUNT(*) FROM ACMPAY WHERE APDRSCODE IN ('4001', '4002')")
                .AsInt(),
            2);
  // No failure messages reach the operation log, so the suspension rolled back along with the
  // retry.
  EXPECT_EQ(install.data->Scalar("SELECT COUNT(*) FROM OPLOG WHERE WKMSG LIKE '扣款失敗%'").AsInt(),
            0);
}

// A valid table is stored first. Each bad table must then exit 1 with its exact message, and the
// final list must still show the first table.
TEST_F(RulesCliTest, ATableThatDoesNotCheckReplacesNothing) {
  ASSERT_EQ(SetRules(R"([{"code": "4001", "action": "notify"}])").code, 0);
  struct Case {
    const char* json;
    const char* error;
  } const cases[] = {
      {"{\"code\": \"4001\"}",
       "規則檔須為 JSON 陣列：[{\"code\": \"4001\", \"action\": \"retry\", ...}]\n"},
      {R"([{"code": "4001", "action": "retry", "days": 3, "max": 2},
           {"code": "4001", "action": "notify"}])",
       "第 2 筆規則：回應代碼重複：4001\n"},
      {R"([{"code": "4001", "action": "retry", "days": 3}])",
       "第 1 筆規則：重扣次數須為 1 至 99 次：4001\n"},
      // Past the int's range: would wrap to 3 and 2 if read narrow.
      {R"([{"code": "4001", "action": "retry", "days": 4294967299, "max": 2}])",
       "第 1 筆規則：重扣天數須為 1 至 365 天：4001\n"},
      {R"([{"code": "4001", "action": "retry", "days": 3, "max": 4294967298}])",
       "第 1 筆規則：重扣次數須為 1 至 99 次：4001\n"},
      {R"([{"code": "4001", "action": "retry", "days": 3, "max": 18446744073709551615}])",
       "第 1 筆規則：重扣次數須為 1 至 99 次：4001\n"},
      {R"([{"code": "4001", "action": "retry", "days": -4294967293, "max": 2}])",
       "第 1 筆規則：重扣天數須為 1 至 365 天：4001\n"},
      {R"([{"code": "4001", "action": "stop"}])",
       "第 1 筆規則：action 只能是 none、retry、suspend、notify、retry+notify、suspend+notify\n"},
      {R"([{"code": "4001", "action": "none", "delay": 1}])", "第 1 筆規則：不認得的欄位 delay\n"},
  };
  // All cases reuse the same rules.json, so each must be refused on its own merits.
  for (const Case& c : cases) {
    const Reply r = SetRules(c.json);
    EXPECT_EQ(r.code, 1) << c.json;
    EXPECT_EQ(r.err, c.error);
  }
  // The table from before the refused files is unchanged.
  EXPECT_EQ(Run({"rules", "list"}).out, "[{\"code\":\"4001\",\"action\":\"notify\"}]\n");
}

}  // namespace
}  // namespace duvo::cli
