// "debit import-ach" run in-process on the demo installation: the exact reply, what it leaves in
// the debit records, the answer to duplicates, and its refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli/cli.h"
#include "core/app_state.h"
#include "shared/big5_codec.h"
#include "shared/strings.h"
#include "support/db_rows.h"
#include "support/cli_run.h"
#include "support/demo_install.h"
#include "support/temp_dir.h"

namespace duvo::cli {
namespace {

namespace fs = std::filesystem;

using Reply = testing::CliReply;

// One transaction of kind "N": the payer is the second party, at position 34.
struct Tx {
  std::string customer, id_no, bank_branch, account;
  std::string amount = "0000001500";
};

// Builds one 160-character transaction line by overwriting a line of spaces field by field. The
// first three fields are the same for every transaction, so rows differ only in payer bank and
// branch, account, amount, id number and customer.
std::string Line(const Tx& t) {
  std::string line(160, ' ');
  // Positions are 1-based, hence pos - 1. Exactly value.size() characters are replaced, so the
  // line stays 160 long as long as the value ends inside it.
  auto put = [&line](std::size_t pos, const std::string& value) {
    line.replace(pos - 1, value.size(), value);
  };
  put(1, "N01901000001");
  put(13, "0110015");
  put(20, "00000000000777");
  put(34, t.bank_branch);
  put(41, t.account);
  put(55, t.amount);
  put(78, t.id_no);
  put(109, t.customer);
  // The remark is written as Big5 bytes, so its width in the line is its byte count. The first
  // test expects it back as 十二月管理費 in APDREMARK.
  put(129, *ToBig5("十二月管理費"));
  return line;
}

// gtest builds a new fixture for each test, so every test starts from a freshly built demo install
// and an empty temporary directory.
class DebitAchCliTest : public ::testing::Test {
 protected:
  // The password set here is the one the demo install is created with. DUVO_HOME is removed so a
  // value from the environment running the tests cannot affect the runs.
  void SetUp() override {
    ::setenv("DUVO_PASSWORD", "Admin123", 1);
    ::unsetenv("DUVO_HOME");
  }

  Reply Run(std::vector<std::string> args) {
    return testing::RunCompanyCli(install, std::move(args));
  }

  // A transaction that passes every check: the demo customer as the master holds it.
  Tx Payer(const std::string& customer) {
    // Reads the customer's id number and first bank, branch and account from CTBASE, so each field
    // the import compares with the master matches. EXPECT_TRUE is used because gtest's ASSERT
    // macros need a function returning void.
    auto r = install.data->QueryOne(
        "SELECT CTIDNO, CTBKID1, CTBRID1, CTACNO1 FROM CTBASE WHERE CTID = ?", {customer});
    EXPECT_TRUE(r) << customer;
    Tx t;
    t.customer = customer;
    t.id_no = Trim(r->Text("CTIDNO"));
    // Bank and branch codes are put side by side into the field that starts at column 34, just
    // before the account at column 41.
    t.bank_branch = Trim(r->Text("CTBKID1")) + Trim(r->Text("CTBRID1"));
    const std::string account = Trim(r->Text("CTACNO1"));
    // Left-pads the account with zeros to 14 characters, the width from column 41 to the amount at
    // 55. For example, "12345" becomes nine zeros followed by "12345".
    t.account = std::string(14 - account.size(), '0') + account;
    return t;
  }

  // The header (BOFACHP01 plus 151 zeros) and the trailer (EOFACHP01 plus 151 nines) are 160
  // characters each, like the transaction lines. Binary mode keeps the \r\n endings as written.
  // The path is always ACH.TXT, so each call replaces the previous file.
  std::string WriteFile(const std::vector<Tx>& transactions) {
    std::string text = "BOFACHP01" + std::string(151, '0') + "\r\n";
    for (const Tx& t : transactions) text += Line(t) + "\r\n";
    text += "EOFACHP01" + std::string(151, '9') + "\r\n";
    const fs::path path = outside / "ACH.TXT";
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  // The pay date uses the yyy/mm/dd form and the due date the compact form, so both accepted ROC
  // spellings are exercised. 115/12/21 is stored as 20261221.
  Reply Import(const std::string& file, std::vector<std::string> more = {}) {
    // These runs read the same file again on purpose (duplicates), so the register's refusal
    // of a second import is passed by.
    std::vector<std::string> args = {"debit",      "import-ach", file,         "--group", "G01",
                                     "--pay-date", "115/12/21",  "--due-date", "1151228",
                                     "--again"};
    // Extra options go after --again, for example {"--on-duplicate", "stop"}.
    args.insert(args.end(), more.begin(), more.end());
    return Run(args);
  }

  // Joins the trimmed value of the column for each ACMPAY record from this import source, in
  // APDSEQ order, with each value followed by ';'. Counting ';' therefore counts records, and an
  // expression such as "APDGRPCODE || APDSTAT || APDAUTH" gives one joined value per record.
  std::string Imported(const std::string& column) {
    std::string values;
    install.data->QueryEach(
        "SELECT " + column + " FROM ACMPAY WHERE APDCOMEFROM = 'ACH資料匯入' ORDER BY APDSEQ", {},
        [&values](const db::Row& r) {
          values += Trim(r[0].AsText()) + ";";
          return true;
        });
    return values;
  }

  testing::DemoInstall install{"Admin123"};
  testing::TempDir outside;
};

// Of four transactions, two match the master. One has its amount raised to 0005000001 and is
// refused with the five-million limit message. One names a customer that is not in CTBASE.
// Rejected rows are listed in file order.
TEST_F(DebitAchCliTest, ImportsTheRowsWithoutProblemsAndListsTheOthers) {
  Tx too_much = Payer("A010000002");
  too_much.amount = "0005000001";
  Tx unknown = Payer("A010000003");
  unknown.customer = "A010009999";
  const std::string file = WriteFile({Payer("A010000001"), too_much, unknown, Payer("B010000002")});

  // The run still exits 0 with an empty error stream. Rejected transactions are reported only in
  // the JSON.
  const Reply r = Import(file);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "{\"transactions\":4,\"imported\":2,\"skipped\":0,\"rejected\":["
            "{\"customer\":\"A010000002\",\"problems\":\"單筆扣款金額上限不得超過五百萬元\"},"
            "{\"customer\":\"A010009999\",\"problems\":\"未建立此客戶資料\"}]}\n");
  EXPECT_EQ(Imported("APDCTID"), "A010000001;B010000002;");
  EXPECT_EQ(Imported("APDPAYDATE"), "20261221;20261221;");
  EXPECT_EQ(Imported("APDDUEDATE"), "20261228;20261228;");
  // The group, status and authorising user are joined per record: "G01" + "99" + "ADMIN".
  EXPECT_EQ(Imported("APDGRPCODE || APDSTAT || APDAUTH"), "G0199ADMIN;G0199ADMIN;");
  EXPECT_EQ(Imported("APDREMARK"), "十二月管理費;十二月管理費;");
}

// The cases run in order on the same database after one first import of two records, so each case
// sees what the earlier ones left. Insert comes last because it adds two records, which the counts
// expected by the earlier cases assume are absent.
TEST_F(DebitAchCliTest, TheDuplicateAnswerHoldsForTheWholeRun) {
  const std::string file = WriteFile({Payer("A010000001"), Payer("B010000002")});
  ASSERT_EQ(Import(file).code, 0);
  // Snapshot of the stored records, compared again after the skip and stop runs.
  const std::string stored = Imported("APDSEQ || APDCROSSNO || APDTIME2");

  struct Case {
    std::vector<std::string> option;
    std::string reply;
    std::size_t records;
  };
  const Case cases[] = {
      {{}, R"({"transactions":2,"imported":0,"skipped":2,"rejected":[]})", 2},
      {{"--on-duplicate", "stop"},
       R"({"transactions":2,"imported":0,"skipped":0,"stopped":true,"rejected":[]})",
       2},
      {{"--on-duplicate", "overwrite"},
       R"({"transactions":2,"imported":2,"skipped":0,"rejected":[]})",
       2},
      {{"--on-duplicate", "insert"},
       R"({"transactions":2,"imported":2,"skipped":0,"rejected":[]})",
       4},
  };
  for (const Case& c : cases) {
    const Reply r = Import(file, c.option);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, c.reply + "\n");
    const std::string records = Imported("APDSEQ");
    EXPECT_EQ(static_cast<std::size_t>(std::count(records.begin(), records.end(), ';')), c.records)
        << c.reply;
    // Skipping and stopping leave the stored records exactly as they were.
    if (c.option.empty() || c.option[1] == "stop") {
      EXPECT_EQ(Imported("APDSEQ || APDCROSSNO || APDTIME2"), stored);
    }
  }
}

// The third of five records cannot be written: the reply still comes, with what was done before
// the error, and the error goes to the error stream with exit 1. A second run writes the rest and
// skips the two already written as duplicates.
TEST_F(DebitAchCliTest, ADatabaseErrorRepliesWithTheCountsSoFarAndExitsOne) {
  std::vector<Tx> transactions;
  for (int k = 1; k <= 5; ++k) {
    // Customers A010000001 to A010000005 with amounts 0000002101 to 0000002105.
    Tx t = Payer("A01000000" + std::to_string(k));
    t.amount = "000000210" + std::to_string(k);
    transactions.push_back(t);
  }
  const std::string file = WriteFile(transactions);
  // Makes the insert of A010000003, the third transaction, fail with "disk full".
  testing::RefuseInsertsOf(*install.data, "ACMPAY", "APDCTID", "A010000003", "disk full");

  const Reply failed = Import(file);
  EXPECT_EQ(failed.code, 1);
  // rfind with position 0 tests that the error stream starts with this text.
  ASSERT_EQ(failed.err.rfind("用戶編號 A010000003 匯入失敗：disk full", 0), 0u) << failed.err;
  ASSERT_EQ(failed.err.back(), '\n');
  // The error must be exactly one line, and that line without its newline must equal the JSON
  // "error" field, escaped the way nlohmann::json dumps a string.
  const std::string error = failed.err.substr(0, failed.err.size() - 1);
  EXPECT_EQ(failed.err.find('\n'), failed.err.size() - 1);
  EXPECT_EQ(failed.out, "{\"transactions\":5,\"imported\":2,\"skipped\":0,\"error\":" +
                            nlohmann::json(error).dump() + ",\"rejected\":[]}\n");
  EXPECT_EQ(Imported("APDCTID"), "A010000001;A010000002;");

  // With inserts allowed again, a default (skip) run skips the two records already written and
  // imports the last three.
  testing::AllowInserts(*install.data, "ACMPAY");
  const Reply rest = Import(file);
  ASSERT_EQ(rest.code, 0) << rest.err;
  EXPECT_EQ(rest.out, R"({"transactions":5,"imported":3,"skipped":2,"rejected":[]})"
                      "\n");
  EXPECT_EQ(Imported("APDCTID"), "A010000001;A010000002;A010000003;A010000004;A010000005;");
}

// Every case is refused before any debit record is written, with nothing on standard output. The
// final check confirms that no record exists.
TEST_F(DebitAchCliTest, RefusalsGoToTheErrorStreamWithExitOne) {
  const std::string good = WriteFile({Payer("A010000001")});
  const fs::path short_file = outside / "SHORT.TXT";
  // This file has "BOF" as its header line and an empty line before a valid transaction.
  std::ofstream(short_file, std::ios::binary) << "BOF\r\n\r\n" + Line(Payer("A010000001")) + "\r\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<std::string> target = {"--group", "G01",        "--pay-date",
                                           "1151221", "--due-date", "1151228"};
  // Builds the arguments as the file, then the target options. Each name/value pair in change
  // replaces the value of the option with that name. For example, {"--pay-date", "1151232"} gives
  // --pay-date 1151232. There is no --again here.
  auto with = [&target](std::vector<std::string> args, std::vector<std::string> change = {}) {
    std::vector<std::string> all = {"debit", "import-ach"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<std::string> options = target;
    for (std::size_t i = 0; i + 1 < change.size(); i += 2) {
      for (std::size_t k = 0; k + 1 < options.size(); k += 2) {
        if (options[k] == change[i]) options[k + 1] = change[i + 1];
      }
    }
    all.insert(all.end(), options.begin(), options.end());
    return all;
  };
  // 1151232 has day 32. The clock of these runs reads 115/12/11, as the register message in the
  // last test shows, so 1151210 is before today. G09 is a group the demo install does not set up.
  const Case cases[] = {
      {with({short_file.string()}), "檔案內容不正確\n"},
      {with({(outside / "NONE.TXT").string()}), "檔案不存在，請重新選擇檔案。\n"},
      {with({good}, {"--pay-date", "1151232"}), "扣帳日期不合法：1151232\n"},
      {with({good}, {"--pay-date", "1151210"}), "扣帳日不得小於今日\n"},
      {with({good}, {"--due-date", "1151210"}), "繳費期限不得小於今日\n"},
      {with({good}, {"--group", "G09"}), "群組代碼不存在或未設定：G09\n"},
  };
  for (const Case& c : cases) {
    const Reply r = Run(c.args);
    EXPECT_EQ(r.code, 1) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(Imported("APDSEQ"), "");
}

// The file goes into the register: imported, the same bytes a second time are asked about and
// taken only on purpose; refused, with its message, and never asked about.
TEST_F(DebitAchCliTest, TheFileIsRegisteredAndASecondImportIsAskedAbout) {
  const std::string file = WriteFile({Payer("A010000001")});
  const std::vector<std::string> args = {"debit",      "import-ach", file,         "--group", "G01",
                                         "--pay-date", "1151221",    "--due-date", "1151228"};
  // Reads the register through "files list --kind ach-debit" and parses its JSON reply.
  auto rows = [this] {
    return nlohmann::json::parse(Run({"files", "list", "--kind", "ach-debit"}).out);
  };
  Reply r = Run(args);
  ASSERT_EQ(r.code, 0) << r.err;
  nlohmann::json listed = rows();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["outcome"], "imported");
  EXPECT_EQ(listed[0]["records"], 1);

  // The same bytes without --again are refused with the register's question on the error stream.
  // Nothing is printed or written, and no register entry is added.
  r = Run(args);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "此檔案已於 115/12/11 10:00 由 ADMIN 匯入，是否再次匯入？\n");
  EXPECT_EQ(Imported("APDCTID"), "A010000001;");
  EXPECT_EQ(rows().size(), 1u);
  std::vector<std::string> again = args;
  again.push_back("--again");
  r = Run(again);
  ASSERT_EQ(r.code, 0) << r.err;
  // With --again the run goes through, and the default skip skips the one record already imported.
  EXPECT_EQ(r.out, R"({"transactions":1,"imported":0,"skipped":1,"rejected":[]})"
                   "\n");

  const fs::path short_file = outside / "SHORT.TXT";
  // Unlike the refusal test, this short file has no empty line after "BOF", and it is still
  // refused with the same message.
  std::ofstream(short_file, std::ios::binary) << "BOF\r\n" + Line(Payer("A010000001")) + "\r\n";
  std::vector<std::string> refused = args;
  refused[2] = short_file.string();
  // Both runs get the content refusal rather than the second-import question.
  for (int run = 0; run < 2; ++run) {  // a refused file was never imported: nothing is asked
    r = Run(refused);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "檔案內容不正確\n");
  }
  listed = rows();
  // listed[0] is one of the refused runs, recorded with its message and the user.
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0]["file"], "SHORT.TXT");
  EXPECT_EQ(listed[0]["outcome"], "refused");
  EXPECT_EQ(listed[0]["message"], "檔案內容不正確");
  EXPECT_EQ(listed[0]["user"], "ADMIN");
}

}  // namespace
}  // namespace duvo::cli
