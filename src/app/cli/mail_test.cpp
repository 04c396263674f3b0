// The mail commands in-process on a demo installation, against the loopback mail server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli/cli.h"
#include "core/db/migrations.h"
#include "setup/mail_settings.h"
#include "support/db_rows.h"
#include "support/cli_run.h"
#include "support/demo_install.h"
#include "support/mail_server.h"
#include "support/temp_dir.h"

namespace duvo::cli {
namespace {

using testing::ColumnValues;
using testing::MailServer;

using Reply = testing::CliReply;

// Each test works on a fresh demo installation whose login password is Admin123.
class MailCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("DUVO_PASSWORD", "Admin123", 1);
    ::setenv("DUVO_MAIL_PASSWORD", "m@il pw", 1);
    ::unsetenv("DUVO_HOME");
  }
  // Only the mail password is removed after each test.
  void TearDown() override { ::unsetenv("DUVO_MAIL_PASSWORD"); }

  Reply Run(std::vector<std::string> args) {
    return testing::RunCompanyCli(install, std::move(args));
  }

  // Points the installation at the loopback server.
  void UseServer(const MailServer& server, const char* security, const std::string& ca) {
    const Reply r =
        Run({"mail", "set", "--host", "127.0.0.1", "--port", std::to_string(server.port()),
             "--security", security, "--user", "clerk", "--password", "--from",
             "billing@example.com", "--from-name", "澄心社區", "--pause", "0", "--ca-file", ca});
    // An ASSERT in a void helper ends only the helper, not the test that called it.
    ASSERT_EQ(r.code, 0) << r.err;
  }

  testing::DemoInstall install{"Admin123"};
  // The notify test keeps its replies in this member.
  Reply r_;
};

TEST_F(MailCliTest, SetAndShowNeverGiveThePasswordBack) {
  Reply r = Run({"mail", "show"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The default settings before any set, with no password stored.
  EXPECT_EQ(r.out,
            "{\"host\":\"\",\"port\":587,\"security\":\"STARTTLS\",\"user\":\"\","
            "\"password_stored\":false,\"sender_address\":\"\",\"sender_name\":\"\","
            "\"bank_name\":\"澄川銀行\",\"pause_seconds\":1,\"ca_file\":\"\"}\n");

  r = Run({"mail", "set", "--host", "mail.example.com", "--port", "465", "--security", "tls",
           "--user", "clerk", "--password", "--from", "billing@example.com", "--bank-name",
           "北方銀行"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\"host\":\"mail.example.com\",\"port\":465,\"security\":\"TLS\",\"user\":\"clerk\","
            "\"password_stored\":true,\"sender_address\":\"billing@example.com\","
            "\"sender_name\":\"\",\"bank_name\":\"北方銀行\",\"pause_seconds\":1,"
            "\"ca_file\":\"\"}\n");
  // The configuration file never holds the mail password in clear text.
  EXPECT_EQ(testing::ReadFile(install.dir / "RIVIZADAZ.INI").find("m@il pw"), std::string::npos);

  // No cleartext mode to choose, and a wrong value changes nothing.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"mail", "set", "--security", "none"},
        std::vector<std::string>{"mail", "set", "--from", "billing"},
        std::vector<std::string>{"mail", "set", "--port", "0"}}) {
    r = Run(args);
    // args[3] is the rejected value, named in the failure message.
    EXPECT_EQ(r.code, 1) << args[3];
    EXPECT_FALSE(r.err.empty());
  }
  // The refused calls left the earlier port and security in place.
  EXPECT_EQ(
      Run({"mail", "show"}).out.find("\"port\":465,\"security\":\"TLS\"") != std::string::npos,
      true);
}

TEST_F(MailCliTest, TheStoredPasswordGoesOnlyToTheServerAndAccountItWasGivenFor) {
  const std::vector<std::string> base = {
      "mail",      "set",         "--host",    "mail.example.com", "--port",
      "587",       "--user",      "clerk",     "--from",           "billing@example.com",
      "--ca-file", "/etc/ca.pem", "--password"};
  // kept tells whether password_stored is still true after the change.
  struct Case {
    std::vector<std::string> change;
    bool kept;
  };
  const Case cases[] = {
      {{"--pause", "5", "--from-name", "澄心社區", "--security", "tls"}, true},
      {{"--host", "mail.example.com"}, true},  // given, but the same
      {{"--host", "other.example.com"}, false},
      {{"--port", "2525"}, false},
      {{"--user", "someone"}, false},
      {{"--ca-file", "/etc/other.pem"}, false},
      {{"--host", "other.example.com", "--password"}, true},  // a new one in the same save
  };
  for (const Case& c : cases) {
    // `1 % size` picks the second word, or the first when the change has only one.
    SCOPED_TRACE(c.change[0] + " " + c.change[1 % c.change.size()]);
    // Every case starts from the base call, which stores a password.
    Reply r = Run(base);
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<std::string> args = {"mail", "set"};
    args.insert(args.end(), c.change.begin(), c.change.end());
    r = Run(args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(nlohmann::json::parse(r.out)["password_stored"], c.kept);
    if (c.kept) {
      EXPECT_EQ(r.err, "");
    } else {
      // When the password is dropped, the notice comes first, then the check's message that no
      // password is set.
      EXPECT_EQ(r.err, std::string(kMailPasswordDropped) + "\n未設定登入密碼。\n");
    }
  }
}

TEST_F(MailCliTest, TestSaysWhetherTheServerAnswersOverAVerifiedConnection) {
  MailServer server(MailServer::Mode::kStartTls, "clerk", "m@il pw");
  UseServer(server, "starttls", MailServer::CaFile());
  Reply r = Run({"mail", "test"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "{\"server\":\"127.0.0.1:" + std::to_string(server.port()) +
                       "\",\"security\":\"STARTTLS\",\"answer\":\"250 2.0.0 Ok\"}\n");

  // Trusting another certificate authority makes verification fail, so the check is refused.
  UseServer(server, "starttls", MailServer::OtherCaFile());
  r = Run({"mail", "test"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err.rfind("無法連線到郵件伺服器：", 0), 0u) << r.err;
}

TEST_F(MailCliTest, NotifyPrintsTheOutcomeOfEveryPayerAndLogsIt) {
  // Before any server is set up, notify stops at the incomplete settings.
  r_ = Run({"debit", "notify", "--from", "1151214", "--to", "1151214"});
  EXPECT_EQ(r_.code, 1);
  EXPECT_EQ(r_.err, "郵件設定不完整：未設定郵件伺服器。\n");

  MailServer server(MailServer::Mode::kImplicitTls, "clerk", "m@il pw");
  // The third payer's address is refused by the server, so one notice fails.
  server.RejectRecipient("payer3@example.com.tw");
  UseServer(server, "tls", MailServer::CaFile());
  const std::vector<std::string> seqs = ColumnValues(*install.data, "ACMPAY", "APDSEQ");
  ASSERT_EQ(seqs.size(), 5u);
  // A list open in a window on this computer: the command neither empties nor fills it.
  const auto open_work = [this] {
    return db::OpenDatabase(db::DbKind::kWork, install.dir.path() / "Work.db", "",
                            db::MigrationContext{"20261211"});
  };
  // An active row in the work database stands for a list open in a window.
  open_work()->Execute("INSERT INTO WkAcmPay (WKACTIVE, WKSEQNO) VALUES ('*', 'OPEN-LIST')");

  r_ = Run({"debit", "notify", "--from", "1151214", "--to", "1151214"});
  ASSERT_EQ(r_.code, 0) << r_.err;
  EXPECT_EQ(ColumnValues(*open_work(), "WkAcmPay", "WKSEQNO"),
            std::vector<std::string>{"OPEN-LIST"});
  const nlohmann::json first = nlohmann::json::parse(r_.out);
  EXPECT_EQ(first["sent"], 4);
  EXPECT_EQ(first["failed"], 1);
  EXPECT_EQ(first["skipped"], 0);
  ASSERT_EQ(first["notices"].size(), 5u);
  EXPECT_EQ(first["notices"][0],
            nlohmann::json({{"record", seqs[0]},
                            {"customer", testing::ValueOf(*install.data, "ACMPAY", "APDCTID",
                                                          "APDSEQ = ?", {seqs[0]})},
                            {"address", "payer1@example.com.tw"},
                            {"outcome", "sent"},
                            {"answer", "250 2.0.0 Ok: queued as TEST1"}}));
  EXPECT_EQ(first["notices"][2]["outcome"], "refused");
  EXPECT_EQ(first["notices"][2]["answer"],
            "550 5.1.1 <payer3@example.com.tw>: Recipient address rejected");
  EXPECT_NE(r_.err.find("payer3@example.com.tw：550 5.1.1"), std::string::npos);
  // Only the 4 accepted notices reached the server.
  ASSERT_EQ(server.messages().size(), 4u);
  // The sender's name is not ASCII, so the From header carries a MIME encoded word.
  EXPECT_NE(server.messages()[0].data.find("From: =?UTF-8?B?"), std::string::npos);

  // Again: the notified payers are not sent to again unless asked for.
  r_ = Run({"debit", "notify", "--from", "1151214", "--to", "1151214"});
  ASSERT_EQ(r_.code, 0) << r_.err;
  const nlohmann::json second = nlohmann::json::parse(r_.out);
  EXPECT_EQ(second["sent"], 0);
  EXPECT_EQ(second["skipped"], 4);
  // The refused notice is tried again, so only the 4 sent ones are skipped.
  EXPECT_EQ(second["notices"][0]["outcome"], "not-resent");
  EXPECT_EQ(server.messages().size(), 4u);
  r_ = Run({"debit", "notify", "--from", "1151214", "--to", "1151214", "--resend"});
  EXPECT_EQ(nlohmann::json::parse(r_.out)["sent"], 4);

  // 15 rows are 3 runs times 5 notices, each outcome logged. 8 sent are the first run's 4 plus the
  // resend's 4.
  EXPECT_EQ(testing::CountRows(*install.data, "ACMMAILLOG"), 15);
  EXPECT_EQ(testing::CountRows(*install.data, "ACMMAILLOG", "MLRESULT = 'sent'"), 8);
}

TEST_F(MailCliTest, NotifyRefusesACleartextServerAndSendsNothing) {
  MailServer server(MailServer::Mode::kCleartext, "clerk", "m@il pw");
  // The settings ask for STARTTLS but the server offers only cleartext, so the check must fail.
  UseServer(server, "starttls", MailServer::CaFile());
  const Reply r = Run({"debit", "notify", "--from", "1151214", "--to", "1151214"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err.rfind("無法連線到郵件伺服器：", 0), 0u) << r.err;
  EXPECT_TRUE(server.messages().empty());
  EXPECT_EQ(testing::CountRows(*install.data, "ACMMAILLOG"), 0);
}

}  // namespace
}  // namespace duvo::cli
