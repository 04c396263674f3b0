// files list / files verify and the refusal of a second import, run in-process on the demo
// installation: an upload and its answer are registered, the upload is recognised and a copy
// with one byte changed is not, and the same answer is imported again only with --again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli/cli.h"
#include "authorization/auth_file.h"
#include "authorization/auth_send.h"
#include "debit/bank_file.h"
#include "support/auth_answers.h"
#include "support/cli_run.h"
#include "support/demo_install.h"
#include "support/temp_dir.h"

namespace duvo::cli {
namespace {

namespace fs = std::filesystem;

using Reply = testing::CliReply;

// The bank's answer to an upload: every debit done.
std::string AnswerUpload(const std::string& upload) {
  // Records are told apart by their first character: '2' is a detail, '1' the header, '3' the
  // trailer.
  std::vector<std::string> lines = testing::AuthFileLines(upload);
  // Gives each detail its own bank transaction number: BANK000001, then BANK000002, and so on.
  std::size_t n = 0;
  for (std::string& line : lines) {
    // An empty line, such as one after the final line break, is skipped.
    if (line.empty()) continue;
    if (line[0] == '2') {
      const RecordLayout& layout = debit::DetailLayout();
      testing::SetAuthField(line, layout, "status", "00");
      testing::SetAuthField(line, layout, "bank_trn_no", "BANK00000" + std::to_string(++n));
      testing::SetAuthField(line, layout, "result_code", "0000");
      testing::SetAuthField(line, layout, "debited_on", "20261214");
    } else if (line[0] == '1') {
      // Only the direction changes in the header and trailer, so the answer keeps the upload's
      // count and total.
      testing::SetAuthField(line, debit::HeaderLayout(), "direction", "2");
    } else if (line[0] == '3') {
      testing::SetAuthField(line, debit::TrailerLayout(), "direction", "2");
    }
  }
  return testing::JoinAuthLines(lines);
}

// Each test gets a fresh demo installation and a directory outside it.
class FilesCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("DUVO_PASSWORD", "Admin123", 1);
    ::unsetenv("DUVO_HOME");
  }
  Reply Run(std::vector<std::string> args) {
    return testing::RunCompanyCli(install, std::move(args));
  }

  testing::DemoInstall install{"Admin123"};
  testing::TempDir outside;
};

TEST_F(FilesCliTest, UploadAndResultAreListedVerifiedAndNotImportedTwiceByAccident) {
  const fs::path up = outside / "up.txt";
  // The reply's records, total and batch are later compared with the register.
  const Reply uploaded = Run({"debit", "upload", "--pay-date", "1151214", "--out", up.string()});
  ASSERT_EQ(uploaded.code, 0) << uploaded.err;
  const nlohmann::json upload = uploaded.Json();
  testing::WriteFile(outside / "result.txt", AnswerUpload(testing::ReadFile(up)));
  const std::string result = (outside / "result.txt").string();
  // Importing the answer registers it as the second file.
  ASSERT_EQ(Run({"debit", "import-result", result}).code, 0);

  const Reply listed = Run({"files", "list"});
  ASSERT_EQ(listed.code, 0) << listed.err;
  const nlohmann::json rows = listed.Json();
  ASSERT_EQ(rows.size(), 2u) << listed.out;
  // The list is newest first, so the answer comes before the upload it belongs to.
  const nlohmann::json& answer = rows[0];  // newest first
  const nlohmann::json& sent = rows[1];
  EXPECT_EQ(sent["kind"], "debit-upload");
  EXPECT_EQ(sent["file"], "up.txt");
  EXPECT_EQ(sent["records"], upload["records"]);
  EXPECT_EQ(sent["total"], upload["total"]);
  EXPECT_EQ(sent["batch"], upload["batch"]);
  EXPECT_EQ(sent["user"], "ADMIN");
  // The time is the demo clock's. The upload for 1151214 is registered on 1151211.
  EXPECT_EQ(sent["time"], "2026-12-11 10:00:00");
  EXPECT_EQ(sent["outcome"], "written");
  // A SHA-256 digest in hexadecimal is 64 characters long.
  EXPECT_EQ(sent["sha256"].get<std::string>().size(), 64u);
  EXPECT_EQ(answer["kind"], "debit-result");
  EXPECT_EQ(answer["outcome"], "imported");
  EXPECT_EQ(answer["records"], upload["records"]);
  EXPECT_EQ(answer["total"], upload["total"]);
  EXPECT_NE(answer["sha256"], sent["sha256"]);
  EXPECT_EQ(Run({"files", "list", "--kind", "debit-upload"}).Json().size(), 1u);
  // The date range filters on the record time. Everything was registered on 1151211, so
  // 1151212–1151231 finds none and 1151211 alone finds both.
  EXPECT_EQ(Run({"files", "list", "--from", "1151212", "--to", "1151231"}).Json().size(), 0u);
  EXPECT_EQ(Run({"files", "list", "--from", "1151211", "--to", "1151211"}).Json().size(), 2u);
  // Day 32 of month 13 is refused, with nothing printed.
  const Reply bad_day = Run({"files", "list", "--from", "1151332"});
  EXPECT_EQ(bad_day.code, 1);
  EXPECT_EQ(bad_day.out, "");

  const Reply same = Run({"files", "verify", up.string()});
  EXPECT_EQ(same.code, 0) << same.err;
  EXPECT_EQ(same.Json()["match"], true);
  // Both replies build the entry with the same function, so the verified entry equals the listed
  // row.
  EXPECT_EQ(same.Json()["entry"], sent);

  std::string bytes = testing::ReadFile(up);
  // Whatever byte stood at offset 300, the new one differs from it, so the hash cannot match.
  bytes[300] = bytes[300] == '5' ? '6' : '5';
  testing::WriteFile(outside / "changed.txt", bytes);
  const Reply changed = Run({"files", "verify", (outside / "changed.txt").string()});
  EXPECT_EQ(changed.code, 1);
  EXPECT_EQ(changed.out, "{\"match\":false,\"entry\":null}\n");

  // The same answer again: refused with the question, nothing applied or registered.
  const Reply twice = Run({"debit", "import-result", result});
  // The repeat is refused before anything is applied. The question names the earlier import's time
  // and user, and the register still holds one result.
  EXPECT_EQ(twice.code, 1);
  EXPECT_EQ(twice.out, "");
  EXPECT_EQ(twice.err, "此檔案已於 115/12/11 10:00 由 ADMIN 匯入，是否再次匯入？\n");
  EXPECT_EQ(Run({"files", "list", "--kind", "debit-result"}).Json().size(), 1u);
  // With --again the same bytes are imported and registered a second time.
  const Reply again = Run({"debit", "import-result", result, "--again"});
  EXPECT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(again.Json()["lines"], upload["records"]);
  EXPECT_EQ(Run({"files", "list", "--kind", "debit-result"}).Json().size(), 2u);
}

// The authorization file and its answer: registered both, the answer asked about a second time.
TEST_F(FilesCliTest, AuthorizationFileAndAnswerAreRegistered) {
  // The customer range B010000001–B010000002 selects the two members that the file's record count
  // shows.
  authorization::MemberCriteria criteria;
  criteria.code_kind = authorization::MemberCriteria::CodeKind::kCustomer;
  criteria.code_from = "B010000001";
  criteria.code_to = "B010000002";
  // The file is written through the library as CLERK, whereas the CLI import runs as ADMIN. The
  // register keeps each user.
  const authorization::AuthBatchResult sent =
      authorization::WriteNewAuthBatch(*install.data, {"1A000001", "0012"}, "1151214",
                                       authorization::SelectMembers(*install.data, criteria),
                                       outside / "FSCDF.TXT", install.clock, "CLERK");
  ASSERT_TRUE(sent.ok) << sent.message;
  // The answer gives "00" for both records.
  testing::WriteFile(
      outside / "ANSWER.TXT",
      testing::AnswerAuthFile(testing::ReadFile(outside / "FSCDF.TXT"), {"00", "00"}));
  const std::string answer = (outside / "ANSWER.TXT").string();
  ASSERT_EQ(Run({"auth", "import-result", answer}).code, 0);
  const nlohmann::json rows = Run({"files", "list"}).Json();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1]["kind"], "auth-file");
  EXPECT_EQ(rows[1]["records"], 2);
  EXPECT_EQ(rows[1]["batch"], sent.batch);
  // The date is 1151214 converted to the AD form 20261214.
  EXPECT_EQ(rows[1]["date"], "20261214");
  EXPECT_EQ(rows[1]["user"], "CLERK");
  EXPECT_EQ(rows[0]["kind"], "auth-result");
  EXPECT_EQ(rows[0]["batch"], sent.batch);
  EXPECT_EQ(rows[0]["outcome"], "imported");
  EXPECT_EQ(Run({"files", "verify", (outside / "FSCDF.TXT").string()}).code, 0);

  // The authorization answer shares the second-import refusal, and --again takes it anyway.
  const Reply twice = Run({"auth", "import-result", answer});
  EXPECT_EQ(twice.code, 1);
  EXPECT_EQ(twice.err, "此檔案已於 115/12/11 10:00 由 ADMIN 匯入，是否再次匯入？\n");
  EXPECT_EQ(Run({"auth", "import-result", answer, "--again"}).code, 0);
}

}  // namespace
}  // namespace duvo::cli
