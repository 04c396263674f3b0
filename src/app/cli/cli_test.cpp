// duvo-cli's commands run in-process on a demo installation: the exact replies, the refusals and
// what the top-level net makes of errors.
#include "app/cli/cli.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ios>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/db/connection.h"
#include "core/db/migrations.h"
#include "core/db/sqlite_connection.h"
#include "debit/bank_file.h"
#include "demo/demo_data.h"
#include "setup/installation.h"
#include "support/demo_install.h"
#include "support/temp_dir.h"

namespace duvo::cli {
namespace {

namespace fs = std::filesystem;

// One duvo-cli run's exit code and the full text of its two streams; the code starts at -1 until
// RunCli has returned.
struct Reply {
  int code = -1;
  std::string out;
  std::string err;
};

// The demo company's name as the installation stores it, checked in the info and whoami replies.
const std::string kDemoName = "澄心社區管理委員會";

// Valid UTF-8 throughout: every lead byte followed by its continuation bytes, no stray ones.
bool IsUtf8(const std::string& text) {
  // The lead byte chooses how many continuation bytes follow: 0xF0–0xF4 three, 0xE0–0xEF two,
  // 0xC2–0xDF one, below 0x80 none. Any other byte is refused at once: 0x80–0xC1 as a stray
  // continuation or an overlong lead, 0xF5 and up outright.
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t more = 0;
    if (c >= 0xF0 && c < 0xF5) {
      more = 3;
    } else if (c >= 0xE0 && c < 0xF0) {
      more = 2;
    } else if (c >= 0xC2 && c < 0xE0) {
      more = 1;
    } else if (c >= 0x80) {
      return false;
    }
    // The sequence must end inside the text: for a lead at 0 with two continuations, size 3 passes
    // and size 2 fails.
    if (i + more >= text.size() && more > 0) return false;
    for (std::size_t k = 1; k <= more; ++k) {
      // Each continuation byte must have the form 10xxxxxx; for example the replacement character
      // EF BF BD passes.
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += more + 1;
  }
  return true;
}

class CliTest : public ::testing::Test {
 protected:
  // The password comes from the environment so no run prompts, and DUVO_HOME is cleared so only
  // --home picks the installation.
  void SetUp() override {
    ::setenv("DUVO_PASSWORD", "Admin123", 1);
    ::unsetenv("DUVO_HOME");
  }

  // Runs duvo-cli with --home (and, when given, --user/--company) before the arguments.
  Reply Run(std::vector<std::string> args, bool as_admin = true) {
    std::vector<std::string> line = {"duvo-cli", "--home", home().string()};
    // With as_admin false, neither --user nor --company is passed, for commands such as info that
    // need no login.
    if (as_admin) line.insert(line.end(), {"--user", "ADMIN", "--company", "01"});
    line.insert(line.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : line) argv.push_back(a.data());
    // argv ends with a null pointer as main's does; argc counts only the real arguments.
    argv.push_back(nullptr);
    std::ostringstream out, err;
    Reply reply;
    reply.code = RunCli(static_cast<int>(line.size()), argv.data(), install.clock, out, err);
    reply.out = out.str();
    reply.err = err.str();
    return reply;
  }

  const fs::path& home() const { return install.dir.path(); }
  std::string StatusCount(const std::string& status) {
    // The status is bound as a parameter; the count comes back as text, for example "0" or "5".
    return install.data->Scalar("SELECT COUNT(*) FROM ACMPAY WHERE APDSTAT = ?", {status}).AsText();
  }

  // The demo company; the clock is fixed at 2026-12-11 10:00.
  testing::DemoInstall install{"Admin123"};
  testing::TempDir outside;
};

TEST_F(CliTest, InfoRepliesWithTheInstallation) {
  const Reply r = Run({"info"}, false);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The reply is compared whole, so the key order and the two-space indentation are part of what
  // is tested; the @...@ marks are filled in below.
  std::string expected = R"({
  "version": "@VERSION@",
  "home_bank": "@BANK@",
  "home": "@HOME@",
  "today_ad": "20261211",
  "today_roc": "1151211",
  "installed": true,
  "schema_versions": {
    "public": @PUBLIC@,
    "data": @DATA@,
    "work": @WORK@
  },
  "engine": "sqlite",
  "companies": [
    {
      "id": "01",
      "name": "澄心社區管理委員會"
    }
  ]
}
)";
  for (const auto& [mark, value] :
       {std::pair<std::string, std::string>{"@VERSION@", ProgramVersion()},
        {"@BANK@", HomeBankCode()},
        {"@HOME@", home().string()},
        {"@PUBLIC@", std::to_string(db::LatestSchemaVersion(db::DbKind::kPublic))},
        {"@DATA@", std::to_string(db::LatestSchemaVersion(db::DbKind::kData))},
        {"@WORK@", std::to_string(db::LatestSchemaVersion(db::DbKind::kWork))}}) {
    // Each mark occurs once in the text, so a single find and replace fills it.
    expected.replace(expected.find(mark), mark.size(), value);
  }
  EXPECT_EQ(r.out, expected);
}

TEST_F(CliTest, WhoAmIRepliesWithUserCompanyAndMenu) {
  const Reply r = Run({"whoami"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Everything before "menu" is compared exactly, while the menu is only checked to contain a few
  // items, since its full content depends on the rights.
  EXPECT_EQ(r.out.substr(0, r.out.find("\"menu\"")),
            "{\n"
            "  \"user\": \"ADMIN\",\n"
            "  \"admin\": true,\n"
            "  \"company\": \"01\",\n"
            "  \"company_name\": \"" +
                kDemoName +
                "\",\n"
                "  ");
  // The menu is parsed as JSON and converted to strings so items can be looked up regardless of
  // their order.
  const auto reply = nlohmann::json::parse(r.out);
  const std::vector<std::string> menu = reply["menu"];
  for (const char* item : {"P00B", "P01", "P03", "S1B"}) {
    EXPECT_NE(std::find(menu.begin(), menu.end(), item), menu.end()) << item;
  }
}

TEST_F(CliTest, RefusalsGoToTheErrorStreamWithExitCodeOne) {
  struct Case {
    std::vector<std::string> line;
    const char* password;
    std::string err;
  };
  const std::string home_option = home().string();
  // Each case is a refusal with exit 1, nothing on the output stream and exactly one message line.
  const std::vector<Case> cases = {
      {{"--home", home_option, "--user", "ADMIN", "debit", "list", "--pay-date", "1151214"},
       "Admin123",
       "請以 --company 指定公司。\n"},
      {{"--home", home_option, "--user", "ADMIN", "--company", "01", "debit", "list", "--pay-date",
        "1151331"},
       "Admin123",
       "扣款日不合法：1151331\n"},
      {{"--home", home_option, "--user", "ADMIN", "--company", "01", "report", "nothing", "--pdf",
        (outside / "x.pdf").string()},
       "Admin123",
       "沒有這個報表：nothing\n"},
      {{"--home", home_option, "whoami"}, "Admin123", "請以 --user 指定使用者代碼。\n"},
  };
  for (const Case& c : cases) {
    ::setenv("DUVO_PASSWORD", c.password, 1);
    std::vector<std::string> line = {"duvo-cli"};
    line.insert(line.end(), c.line.begin(), c.line.end());
    // No trailing null pointer is pushed here, so argc is taken from argv.size().
    std::vector<char*> argv;
    for (std::string& a : line) argv.push_back(a.data());
    std::ostringstream out, err;
    const int code = RunCli(static_cast<int>(argv.size()), argv.data(), install.clock, out, err);
    EXPECT_EQ(code, 1) << c.err;
    EXPECT_EQ(out.str(), "") << c.err;
    EXPECT_EQ(err.str(), c.err);
  }
}

TEST_F(CliTest, DebitListOfAnEmptyDayIsAnEmptyArray) {
  // A day with no debits is still a JSON reply, an empty array, not a refusal.
  const Reply r = Run({"debit", "list", "--pay-date", "115/12/25"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "[]\n");
}

TEST_F(CliTest, DebitListIsValidUtf8WhateverTheStoredBytes) {
  // A bank's transaction number once stored raw: Big5 and 0xFF bytes.
  install.data->Execute(
      "UPDATE ACMPAY SET APDTRNNO = ? WHERE APDSEQ = "
      "(SELECT MIN(APDSEQ) FROM ACMPAY WHERE APDPAYDATE = '20261214')",
      {std::string("\xA4\xA4\xFF"
                   "12",
                   5)});
  const Reply r = Run({"debit", "list", "--pay-date", "1151214"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(IsUtf8(r.out));
  const auto rows = nlohmann::ordered_json::parse(r.out);
  ASSERT_EQ(rows.size(), 5u);
  // Each of the three bytes that are not valid UTF-8 becomes one replacement character EF BF BD,
  // and the ASCII digits are kept.
  EXPECT_EQ(rows[0]["APDTRNNO"],
            "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
            "12");
  EXPECT_EQ(rows[0]["APDPAYDATE"], "20261214");
  // The reply's rows are ordered_json, so the first key is the table's first column.
  EXPECT_EQ(rows[0].begin().key(), "APDSEQ") << "columns keep the table's order";
}

TEST_F(CliTest, NetTurnsEscapingErrorsIntoMessages) {
  struct Case {
    std::function<int()> work;
    int code;
    std::string err;
  };
  const std::vector<Case> cases = {
      {[]() -> int { throw db::BusyError(5); }, 1, "資料庫使用中，請稍後再試。\n"},
      {[]() -> int { throw db::Error("disk I/O error"); }, 2, "執行失敗：disk I/O error\n"},
      {[]() -> int { throw std::ios_base::failure("cannot read"); }, 2, ""},
      {[]() -> int { throw 7; }, 2, "執行失敗：未預期的錯誤。\n"},
      {[]() -> int { return 0; }, 0, ""},
  };
  for (const Case& c : cases) {
    std::ostringstream err;
    EXPECT_EQ(RunGuarded(err, c.work), c.code);
    // std::ios_base::failure's what() text differs between libraries, so for that case only the
    // prefix is checked.
    if (!c.err.empty() || c.code == 0) {
      EXPECT_EQ(err.str(), c.err);
    } else {
      EXPECT_EQ(err.str().rfind("執行失敗：", 0), 0u) << err.str();
    }
  }
}

// The output of a bank file may not replace the installation's own files, nor another file
// unless asked to; a refusal takes no batch and marks no record.
TEST_F(CliTest, UploadOutRefusesInstallationFilesAndExistingFiles) {
  // The database bytes are read first so the test can show that no refused --out changed them.
  const std::string database = (home() / "Data01.db").string();
  const std::string before = testing::ReadFile(database);
  ASSERT_FALSE(before.empty());
  testing::WriteFile(outside / "kept.txt", "keep me");
  // A link outside the installation that points into it, used by the via_link case.
  fs::create_directory_symlink(home(), outside / "link");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // "sub" need not exist; the path still leads back into the installation once ".." is resolved.
  const std::string in_sub = (home() / "sub" / ".." / "up.txt").string();
  const std::string via_link = (outside / "link" / "up.txt").string();
  const std::string kept = (outside / "kept.txt").string();
  // Each case is refused even where --force is given, except the existing file outside, which only
  // needs --force; a folder is refused as an output path.
  const std::vector<Case> cases = {
      {{"--out", database}, "輸出檔不可放在安裝資料夾內：" + database + "\n"},
      {{"--out", database, "--force"}, "輸出檔不可放在安裝資料夾內：" + database + "\n"},
      {{"--out", in_sub}, "輸出檔不可放在安裝資料夾內：" + in_sub + "\n"},
      {{"--out", via_link}, "輸出檔不可放在安裝資料夾內：" + via_link + "\n"},
      {{"--out", kept}, "檔案已存在：" + kept + "（要覆蓋請加 --force）\n"},
      {{"--out", outside.path().string(), "--force"},
       "輸出路徑是資料夾，請指定檔案名稱：" + outside.path().string() + "\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"debit", "upload", "--pay-date", "1151214"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Reply r = Run(args);
    EXPECT_EQ(r.code, 1) << c.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_EQ(testing::ReadFile(database), before);
  EXPECT_EQ(testing::ReadFile(outside / "kept.txt"), "keep me");
  EXPECT_FALSE(fs::exists(home() / "up.txt"));
  EXPECT_EQ(StatusCount("11"), "0") << "no record marked sent";

  // Asked to, the existing file is replaced, and the batch is the first of the day.
  const Reply r = Run({"debit", "upload", "--pay-date", "1151214", "--out", kept, "--force"});
  EXPECT_EQ(r.code, 0) << r.err;
  // The replaced run is the first upload of the day, so its batch is "01" and it marks all five
  // debits sent.
  EXPECT_NE(r.out.find("\"batch\":\"01\",\"records\":5"), std::string::npos) << r.out;
  EXPECT_NE(testing::ReadFile(kept), "keep me");
  EXPECT_EQ(StatusCount("11"), "5");
}

TEST_F(CliTest, RemakeOutRefusesInstallationFilesAndExistingFiles) {
  const std::string first = (outside / "first.txt").string();
  // An upload for 1151214 made today (copy day 1151211) gives the batch 2026121401, the AD pay
  // date plus the day's first batch "01", which the remakes below name.
  ASSERT_EQ(Run({"debit", "upload", "--pay-date", "1151214", "--out", first}).code, 0);
  const std::string config = (home() / "RIVIZADAZ.INI").string();
  const std::string config_before = testing::ReadFile(config);
  const std::vector<std::string> remake = {"debit",   "remake",     "--copy-date", "1151211",
                                           "--batch", "2026121401", "--out"};
  auto with = [&remake](std::vector<std::string> more) {
    std::vector<std::string> args = remake;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  // A file inside the installation is refused even with --force.
  Reply r = Run(with({config, "--force"}));
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "輸出檔不可放在安裝資料夾內：" + config + "\n");
  EXPECT_EQ(testing::ReadFile(config), config_before);

  testing::WriteFile(outside / "again.txt", "old");
  const std::string again = (outside / "again.txt").string();
  r = Run(with({again}));
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "檔案已存在：" + again + "（要覆蓋請加 --force）\n");
  EXPECT_EQ(testing::ReadFile(again), "old");

  // With --force the existing file is replaced by the same bytes the first upload wrote.
  r = Run(with({again, "--force"}));
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(testing::ReadFile(again), testing::ReadFile(first));
}

// The bank's answer to an upload of the demo's five debits: direction "2", status "00", result
// "0000", debited on the 14th; `edit` changes a detail line (its number from 1) before the file
// is written.
std::string BankAnswer(const std::string& upload,
                       const std::function<void(int, std::string&)>& edit) {
  // Only lines starting with '1', '2' or '3' are edited; every line is rewritten with CRLF.
  std::string answer;
  int detail = 0;
  for (std::size_t start = 0; start < upload.size();) {
    const std::size_t end = upload.find("\r\n", start);
    std::string line = upload.substr(start, end - start);
    // When no CRLF follows, the last piece runs to the end of the upload; a final CRLF ends the
    // loop without an empty line.
    start = end == std::string::npos ? upload.size() : end + 2;
    if (line[0] == '1') line[43] = '2';
    if (line[0] == '2') {
      ++detail;
      char bank_no[16];
      std::snprintf(bank_no, sizeof bank_no, "BANK%06d", detail);
      // Bytes 129 to 152 (24 bytes) become "00", the ten-byte BANK000001-style number, "0000" and
      // 20261214; bytes up to 128 and from 153 are kept.
      line = line.substr(0, 129) + "00" + bank_no + "0000" + "20261214" + line.substr(153);
      edit(detail, line);
    }
    if (line[0] == '3') line[121] = '2';
    answer += line + "\r\n";
  }
  return answer;
}

// Bytes that are not text in the answer's number fields never break a JSON reply: not the
// import's, not a later listing's.
TEST_F(CliTest, ResultImportWithForeignBytesRepliesValidUtf8) {
  const fs::path upload = outside / "up.txt";
  ASSERT_EQ(Run({"debit", "upload", "--pay-date", "1151214", "--out", upload.string()}).code, 0);
  const std::string answer = BankAnswer(testing::ReadFile(upload), [](int n, std::string& line) {
    if (n == 1)
      line.replace(131, 10,
                   std::string("\xA4\xA4\xFF"
                               "0000001",
                               10));
    // Detail 2 gets bytes 0xFF 0xFE and 14 spaces in its 16 bytes from 1.
    if (n == 2) line.replace(1, 16, std::string("\xFF\xFE") + std::string(14, ' '));
  });
  testing::WriteFile(outside / "answer.txt", answer);
  const Reply imported = Run({"debit", "import-result", (outside / "answer.txt").string()});
  // Such a file is refused whole, naming the line and field, and nothing of it is stored.
  EXPECT_EQ(imported.code, 1) << imported.err;
  EXPECT_EQ(imported.out, "");
  EXPECT_NE(imported.err.find("第"), std::string::npos) << imported.err;
  EXPECT_TRUE(IsUtf8(imported.err));
  // The count is still 5 with status 11, so none of the refused file's answers were stored.
  EXPECT_EQ(StatusCount("11"), "5");
  const Reply listed = Run({"debit", "list", "--pay-date", "1151214"});
  EXPECT_EQ(listed.code, 0) << listed.err;
  EXPECT_TRUE(IsUtf8(listed.out));
  EXPECT_EQ(nlohmann::json::parse(listed.out).size(), 5u);
}

// A trailer whose count disagrees with the details: the answers are applied, and the reply and
// the error stream both carry the warning.
TEST_F(CliTest, ResultImportWarnsWhenTheTrailerDisagrees) {
  const fs::path upload = outside / "up.txt";
  ASSERT_EQ(Run({"debit", "upload", "--pay-date", "1151214", "--out", upload.string()}).code, 0);
  std::string answer = BankAnswer(testing::ReadFile(upload), [](int, std::string&) {});
  // The last CRLF followed by '3' marks the trailer line, and +2 moves to its first byte.
  const std::size_t trailer = answer.rfind("\r\n3") + 2;
  const debit::RecordLayout& layout = debit::TrailerLayout();
  // The trailer's ten-digit count field is found through the trailer layout and set to 4, while
  // the file has five details.
  answer.replace(trailer + layout.Offset(layout.Index("count")), 10, "0000000004");
  testing::WriteFile(outside / "answer.txt", answer);
  const Reply r = Run({"debit", "import-result", (outside / "answer.txt").string()});
  ASSERT_EQ(r.code, 0) << r.err;
  const nlohmann::json reply = nlohmann::json::parse(r.out);
  EXPECT_EQ(reply["successes"], 5);
  ASSERT_EQ(reply["warnings"].size(), 1u);
  EXPECT_NE(reply["warnings"][0].get<std::string>().find("尾筆"), std::string::npos);
  EXPECT_EQ(r.err, reply["warnings"][0].get<std::string>() + "\n");
  // The warning does not stop the answers: all five debits take status 00.
  EXPECT_EQ(StatusCount("00"), "5");
}

// A folder or an unreadable file given to an import is a message, never an abort.
TEST_F(CliTest, ImportsOfAFolderOrUnreadableFileEndWithAMessage) {
  const std::string folder = outside.path().string();
  const std::string unreadable = (outside / "locked.txt").string();
  testing::WriteFile(unreadable, "0990000澄川銀行\r\n");
  ::chmod(unreadable.c_str(), 0);
  struct Case {
    std::vector<std::string> line;
    std::string message;  // the reader's own "not found / cannot read" text
  };
  // Every import is given the folder itself, and the banks import takes it for both of its file
  // arguments.
  std::vector<Case> cases = {
      {{"banks", "import", folder, folder}, "代碼檔案不存在,請檢核"},
      {{"holidays", "import", folder}, "檔案開啟失敗"},
      {{"message-codes", "import", folder}, "匯入來源檔案不存在"},
  };
  // The unreadable-file cases are added only when not running as the superuser, who reads any
  // file.
  if (::geteuid() != 0) {  // the superuser reads any file
    cases.push_back({{"banks", "import", unreadable, unreadable}, "代碼檔案不存在,請檢核"});
    cases.push_back({{"holidays", "import", unreadable}, "檔案開啟失敗"});
    cases.push_back({{"message-codes", "import", unreadable}, "匯入來源檔案不存在"});
  }
  const std::string banks_before = install.pub->Scalar("SELECT COUNT(*) FROM BANKID").AsText();
  for (const Case& c : cases) {
    const Reply r = Run(c.line);
    EXPECT_EQ(r.code, 1) << c.line[0] << " " << r.err;
    EXPECT_EQ(r.out, "") << c.line[0];
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.line[0] << ": " << r.err;
  }
  // The BANKID count is compared with the one taken before the runs, so no refused import added
  // banks.
  EXPECT_EQ(install.pub->Scalar("SELECT COUNT(*) FROM BANKID").AsText(), banks_before);
}

}  // namespace
}  // namespace duvo::cli
