// A clerk's round trips on the demo installation, every step through duvo-cli and every step
// taking what the one before left: members sent for verification, the bank's answer read back,
// the members' states and history; debits sent, the bank's results read back, the day queried in
// every state, the failed ones issued again and their payers told by mail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli/cli.h"
#include "core/fixed_record.h"
#include "debit/bank_file.h"
#include "support/auth_answers.h"
#include "support/cli_run.h"
#include "support/demo_install.h"
#include "support/mail_server.h"
#include "support/temp_dir.h"

namespace duvo::cli {
namespace {

namespace fs = std::filesystem;

using Reply = testing::CliReply;

class DayCycleCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("DUVO_PASSWORD", "Admin123", 1);
    ::unsetenv("DUVO_HOME");
    ::unsetenv("DUVO_MAIL_PASSWORD");
  }

  Reply Run(std::vector<std::string> args) {
    return testing::RunCompanyCli(install, std::move(args));
  }

  // Runs a command that must succeed and returns its JSON.
  nlohmann::json Ok(std::vector<std::string> args) {
    const Reply r = Run(args);
    EXPECT_EQ(r.code, 0) << args[0] << " " << args[1] << ": " << r.err;
    return r.code == 0 ? r.Json() : nlohmann::json();
  }

  testing::DemoInstall install{"Admin123"};
  testing::TempDir outside;
};

std::set<std::string> CustomersOf(const nlohmann::json& reply) {
  std::set<std::string> customers;
  for (const auto& row : reply["rows"]) customers.insert(row["customer"].get<std::string>());
  return customers;
}

TEST_F(DayCycleCliTest, MembersAreSentAnsweredAndLookedUp) {
  const fs::path request = outside / "FSCDF.TXT";
  const nlohmann::json sent =
      Ok({"auth", "send", "--transfer-date", "1151214", "--out", request.string()});
  ASSERT_GE(sent["records"].get<int>(), 2) << sent.dump();
  EXPECT_EQ(sent["first_serial"], "0000001");

  // The first request is refused by the bank, every other one verified.
  const std::string requested = testing::ReadFile(request);
  testing::WriteFile(outside / "ANSWER.TXT", testing::AnswerAuthFile(requested, {"51"}));
  const nlohmann::json answered =
      Ok({"auth", "import-result", (outside / "ANSWER.TXT").string()});
  EXPECT_EQ(answered["lines"], sent["records"]);
  EXPECT_EQ(answered["failures"], 1);
  EXPECT_EQ(answered["successes"].get<int>(), sent["records"].get<int>() - 1);
  const std::string refused = answered["rows"][0]["customer"];

  // Every answered customer is now in the state the answer gave, in the member query and in
  // the requests of the batch.
  const nlohmann::json failed = Ok({"auth", "members", "--status", "failed"});
  EXPECT_EQ(CustomersOf(failed), std::set<std::string>{refused});
  const std::set<std::string> verified = CustomersOf(Ok({"auth", "members", "--status", "verified"}));
  for (const auto& row : answered["rows"]) {
    const std::string customer = row["customer"];
    if (customer != refused) {
      EXPECT_TRUE(verified.count(customer)) << customer;
    }
  }
  const nlohmann::json requests =
      Ok({"auth", "requests", "--copy-date", "1151211", "--batch", sent["batch"]});
  EXPECT_EQ(requests["rows"].size(), answered["rows"].size());

  // The refused member's history ends with the bank's answer.
  std::string group;
  for (const auto& row : failed["rows"]) group = row["group"];
  const nlohmann::json history = Ok({"auth", "history", "--group", group, "--customer", refused});
  ASSERT_FALSE(history["rows"].empty());
  EXPECT_EQ(history["rows"].back()["user"], "ADMIN");

  // The same answer a second time changes no member (imported again on purpose: without
  // --again the bytes already imported are refused).
  const nlohmann::json again =
      Ok({"auth", "import-result", (outside / "ANSWER.TXT").string(), "--again"});
  EXPECT_EQ(Ok({"auth", "members", "--status", "failed"}), failed);
  EXPECT_EQ(again["lines"], answered["lines"]);
}

// The bank's result for the upload file: record i paid when `paid(i)`, else refused with 4001.
std::string AnswerUpload(const std::string& upload, const std::vector<bool>& paid) {
  std::vector<std::string> lines = testing::AuthFileLines(upload);
  std::size_t detail_no = 0;
  for (std::string& line : lines) {
    if (line.empty()) continue;
    if (line[0] == '2') {
      const bool ok = detail_no < paid.size() && paid[detail_no];
      ++detail_no;
      const RecordLayout& layout = debit::DetailLayout();
      testing::SetAuthField(line, layout, "status", "00");
      testing::SetAuthField(line, layout, "bank_trn_no", "BANK00000" + std::to_string(detail_no));
      testing::SetAuthField(line, layout, "result_code", ok ? "0000" : "4001");
      testing::SetAuthField(line, layout, "debited_on", "20261214");
    } else if (line[0] == '1') {
      testing::SetAuthField(line, debit::HeaderLayout(), "direction", "2");
    } else if (line[0] == '3') {
      testing::SetAuthField(line, debit::TrailerLayout(), "direction", "2");
    }
  }
  return testing::JoinAuthLines(lines);
}

TEST_F(DayCycleCliTest, DebitsAreSentAnsweredQueriedCopiedAndNotified) {
  const nlohmann::json up = Ok({"debit", "upload", "--pay-date", "1151214", "--out",
                                (outside / "up.txt").string()});
  ASSERT_EQ(up["records"], 5) << up.dump();
  testing::WriteFile(outside / "result.txt",
                     AnswerUpload(testing::ReadFile(outside / "up.txt"),
                                  {true, false, true, false, true}));
  const nlohmann::json result = Ok({"debit", "import-result", (outside / "result.txt").string()});
  EXPECT_EQ(result["successes"], 3);
  EXPECT_EQ(result["failures"], 2);

  // The day in every state: three paid, two refused, none waiting or merely sent.
  const nlohmann::json all = Ok({"debit", "query", "--from", "1151214", "--to", "1151214",
                                 "--status", "waiting,sent,succeeded,failed"});
  EXPECT_EQ(all["listed"], 5);
  EXPECT_EQ(all["succeeded"], 3);
  EXPECT_EQ(all["failed"], 2);
  EXPECT_EQ(Ok({"debit", "query", "--from", "1151214", "--to", "1151214", "--status",
                "waiting"})["listed"],
            0);

  // The refused ones of the batch go again a week later, as new waiting records.
  const std::string batch = "20261214" + up["batch"].get<std::string>();
  const nlohmann::json copied = Ok({"debit", "copy", "--copy-date", "1151211", "--batch", batch,
                                    "--failed-only", "--pay-date", "1151221"});
  ASSERT_EQ(copied["copied"], 2);
  const nlohmann::json waiting =
      Ok({"debit", "query", "--from", "1151221", "--to", "1151221", "--status", "waiting"});
  EXPECT_EQ(waiting["listed"], 2);
  std::set<std::string> copies;
  for (const auto& row : waiting["rows"]) copies.insert(row["seq"].get<std::string>());
  EXPECT_EQ(copies, std::set<std::string>(copied["records"].begin(), copied["records"].end()));

  // Their payers are told over a verified TLS connection; the server saw one message each.
  testing::MailServer server(testing::MailServer::Mode::kImplicitTls);
  const Reply set = Run({"mail", "set", "--host", "127.0.0.1", "--port",
                         std::to_string(server.port()), "--security", "tls", "--from",
                         "billing@example.com", "--pause", "0", "--ca-file",
                         testing::MailServer::CaFile()});
  ASSERT_EQ(set.code, 0) << set.err;
  const nlohmann::json notified =
      Ok({"debit", "notify", "--from", "1151221", "--to", "1151221", "--status", "waiting"});
  EXPECT_EQ(notified["sent"], 2) << notified.dump();
  EXPECT_EQ(notified["failed"], 0);
  EXPECT_EQ(server.messages().size(), 2u);
}

}  // namespace
}  // namespace duvo::cli
