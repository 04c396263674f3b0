// "debit copy" and "debit query" run in-process on a demo installation whose five debits of
// 12-14 went out in batch 01 of 12-11 and were answered.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli/cli.h"
#include "core/db/connection.h"
#include "core/db/migrations.h"
#include "support/cli_run.h"
#include "support/demo_install.h"
#include "support/temp_dir.h"

namespace duvo::cli {
namespace {

namespace fs = std::filesystem;

using Reply = testing::CliReply;

// Each test starts from the same state: one upload for pay date 1151214 has put five ACMPAY
// records into a batch, and every one of them has been answered.
class DebitAfterCliTest : public ::testing::Test {
 protected:
  // The password in DUVO_PASSWORD must match the one DemoInstall is built with, or the in-process
  // command cannot log in.
  void SetUp() override {
    ::setenv("DUVO_PASSWORD", "Admin123", 1);
    ::unsetenv("DUVO_HOME");
    // The upload file goes to a directory outside the installation. If the upload fails, there are
    // no records for any test to work on.
    const Reply up = Run({"debit", "upload", "--pay-date", "1151214", "--out",
                          (outside.path() / "up.txt").string()});
    ASSERT_EQ(up.code, 0) << up.err;
    // The seqs are kept in ascending APDSEQ order. The tests rely on that order: seqs[1] and
    // seqs[3] are the refused records, and amounts rise from 1500 in steps of 250.
    seqs = Column("SELECT APDSEQ FROM ACMPAY ORDER BY APDSEQ");
    ASSERT_EQ(seqs.size(), 5u);
    // The bank paid the first, third and fifth and refused the other two.
    for (std::size_t i = 0; i < seqs.size(); ++i) {
      // i = 0, 2, 4 get result code 0000 and an empty message. i = 1, 3 get 4001 and the refusal
      // text. All five get status '00', so only the result code tells paid from refused.
      const bool paid = i % 2 == 0;
      install.data->Execute(
          "UPDATE ACMPAY SET APDSTAT = '00', APDRSCODE = ?, APDSTATMSG = ? WHERE APDSEQ = ?",
          {paid ? "0000" : "4001", paid ? "" : "存款不足", seqs[i]});
    }
  }

  // Runs the CLI in-process against this installation. The Reply holds the exit code and the
  // captured stdout and stderr.
  Reply Run(std::vector<std::string> args) {
    return testing::RunCompanyCli(install, std::move(args));
  }
  // Collects column 0 of each row as text, in the order the query returns the rows.
  std::vector<std::string> Column(const std::string& sql, const db::Params& params = {}) {
    std::vector<std::string> values;
    // The callback returns true for every row.
    install.data->QueryEach(sql, params, [&values](const db::Row& r) {
      values.push_back(r[0].AsText());
      return true;
    });
    return values;
  }
  // The argument is pasted after WHERE in a count over ACMPAY, so "1 = 1" counts every row.
  long long Count(const std::string& where, const db::Params& params = {}) {
    return install.data->Scalar("SELECT COUNT(*) FROM ACMPAY WHERE " + where, params).AsInt();
  }

  testing::DemoInstall install{"Admin123"};
  // Files the commands write are kept apart from the installation's own directory.
  testing::TempDir outside;
  // Filled by SetUp and never changed by the tests.
  std::vector<std::string> seqs;
};

// A copy selected by copy date 1151211 and batch 2026121401, with --failed-only, takes only the
// two records whose result code is 4001.
TEST_F(DebitAfterCliTest, CopyOfTheRefusedRecordsOfABatchPrintsTheNewRecords) {
  // The desktop's list on this computer must survive a command run beside it.
  {
    // A row in the desktop's work list is written before the command runs. The inner scope closes
    // this connection before the CLI opens the same Work.db.
    auto work = db::OpenDatabase(db::DbKind::kWork, install.dir.path() / "Work.db", "",
                                 db::MigrationContext{"20261211"});
    work->Execute("INSERT INTO WkAcmPay (WKACTIVE, WKSEQNO) VALUES ('*', 'OPEN-LIST')");
  }
  // The pay date is given with slashes and is stored as 20261221, because ROC year 115 + 1911 =
  // 2026.
  const Reply r =
      Run({"debit", "copy", "--copy-date", "1151211", "--batch", "2026121401", "--failed-only",
           "--pay-date", "115/12/21", "--cash", "999", "--remark", "補扣"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // New records are recognised by their APDCOMEFROM origin. Ordering them by APDSEQ makes them
  // line up with the order in the printed list.
  const std::vector<std::string> copies =
      Column("SELECT APDSEQ FROM ACMPAY WHERE APDCOMEFROM = '系統複製' ORDER BY APDSEQ");
  ASSERT_EQ(copies.size(), 2u);
  // The reply is compared byte for byte: the count, then the new seqs in ascending order, with a
  // trailing newline.
  EXPECT_EQ(r.out, R"({"copied":2,"records":[")" + copies[0] + R"(",")" + copies[1] + "\"]}\n");
  // The copies wait for the next upload with the changes; the due date was not given.
  EXPECT_EQ(Count("APDSEQ IN (?, ?) AND APDSTAT = '99' AND APDPAYDATE = '20261221' AND "
                  "APDCASH = 999 AND APDREMARK = '補扣' AND APDAUTH = 'ADMIN' AND "
                  "APDKEYDATE = '20261211'",
                  {copies[0], copies[1]}),
            2);
  // The customers of the copies equal those of seqs[1] and seqs[3] in the same order, so copying
  // keeps the originals' order.
  EXPECT_EQ(Column("SELECT APDCTID FROM ACMPAY WHERE APDSEQ IN (?, ?) ORDER BY APDSEQ",
                   {copies[0], copies[1]}),
            Column("SELECT APDCTID FROM ACMPAY WHERE APDSEQ IN (?, ?) ORDER BY APDSEQ",
                   {seqs[1], seqs[3]}));
  // No --due-date was given, so the copy takes its due date from the refused record it was made
  // from.
  EXPECT_EQ(Column("SELECT APDDUEDATE FROM ACMPAY WHERE APDSEQ = ?", {copies[0]}),
            Column("SELECT APDDUEDATE FROM ACMPAY WHERE APDSEQ = ?", {seqs[1]}));
  // The records copied from keep their state.
  EXPECT_EQ(Count("APDSTAT = '00' AND APDPAYDATE = '20261214'"), 5);
  // Work.db is reopened to show the command left the desktop's row in place: exactly one OPEN-LIST
  // row.
  auto work = db::OpenDatabase(db::DbKind::kWork, install.dir.path() / "Work.db", "",
                               db::MigrationContext{"20261211"});
  EXPECT_EQ(work->Scalar("SELECT COUNT(*) FROM WkAcmPay WHERE WKSEQNO = 'OPEN-LIST'").AsInt(), 1);

  // By upload days, without the box: every sent record of the range, the paid ones too.
  const Reply all = Run({"debit", "copy", "--from", "1151211", "--to", "1151211"});
  // A copy by upload days, without --failed-only, copies all five records sent on 1151211, the
  // paid ones included.
  ASSERT_EQ(all.code, 0) << all.err;
  EXPECT_EQ(nlohmann::json::parse(all.out)["copied"], 5);
  // Two copies from the first run plus five from this one make 7.
  EXPECT_EQ(Count("APDCOMEFROM = '系統複製'"), 7);
}

TEST_F(DebitAfterCliTest, CopyRefusalsWriteNothing) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // The cases are: a missing copy date, a missing batch, month 13, a start date after the end
  // date, a batch with no records, and an amount one above 5,000,000.
  const Case cases[] = {
      {{"--batch", "2026121401"}, "拷貝日期不得空白\n"},
      {{"--copy-date", "1151211"}, "拷貝序號不可空白\n"},
      {{"--copy-date", "1151311", "--batch", "2026121401"}, "拷貝日期不合法：1151311\n"},
      {{"--from", "1151220", "--to", "1151210"}, "起日不得大於迄日\n"},
      {{"--copy-date", "1151211", "--batch", "2026121402"}, "無符合資料\n"},
      {{"--copy-date", "1151211", "--batch", "2026121401", "--cash", "5000001"},
       "單筆扣款金額上限不得超過五百萬元\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"debit", "copy"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Each case is refused with exit 1, only its message on stderr, and nothing on stdout. The
    // message is also streamed into the failure text so a failing case can be identified.
    const Reply r = Run(args);
    EXPECT_EQ(r.code, 1) << c.message;
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out, "");
  }
  // The table still holds only the five original rows, so no refused copy wrote anything.
  EXPECT_EQ(Count("1 = 1"), 5);
}

TEST_F(DebitAfterCliTest, QueryPrintsTheRowsWithTheirStateAndTheCounters) {
  // seqs[4] is moved to status '11'. Its row then gets a different state label from the other
  // four, and it no longer counts as succeeded.
  install.data->Execute("UPDATE ACMPAY SET APDSTAT = '11' WHERE APDSEQ = ?", {seqs[4]});
  // The start date is given plain and the end date with slashes; both forms are accepted. --status
  // takes a comma-separated list.
  const Reply r = Run({"debit", "query", "--from", "1151214", "--to", "115/12/14", "--status",
                       "sent,succeeded,failed"});
  ASSERT_EQ(r.code, 0) << r.err;
  const nlohmann::json reply = nlohmann::json::parse(r.out);
  EXPECT_EQ(reply["listed"], 5);
  // Only indexes 0 and 2 count as succeeded, because index 4 is now '11'. Indexes 1 and 3 are the
  // failed ones.
  EXPECT_EQ(reply["succeeded"], 2);
  EXPECT_EQ(reply["failed"], 2);
  // The total sums every listed amount whatever its outcome: 1500 + 1750 + 2000 + 2250 + 2500 =
  // 10000.
  EXPECT_EQ(reply["total"], 1500 + 1750 + 2000 + 2250 + 2500);
  std::vector<std::string> states;
  for (const auto& row : reply["rows"]) states.push_back(row["state"]);
  EXPECT_EQ(states, (std::vector<std::string>{"已回饋", "已回饋", "已回饋", "已回饋", "已轉出"}));

  // One refused record, exactly as printed.
  const std::string customer =
      install.data->Scalar("SELECT APDCTID FROM ACMPAY WHERE APDSEQ = ?", {seqs[1]}).AsText();
  // Filtering by the customer of seqs[1] and by failed leaves exactly that one record.
  const Reply one = Run({"debit", "query", "--customer", customer, "--status", "failed"});
  ASSERT_EQ(one.code, 0) << one.err;
  // ordered_json keeps the keys in printed order, which the key list below checks.
  const nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(one.out);
  ASSERT_EQ(parsed["rows"].size(), 1u);
  const nlohmann::ordered_json& row = parsed["rows"][0];
  EXPECT_EQ(row["seq"], seqs[1]);
  EXPECT_EQ(row["batch"], "2026121401");
  EXPECT_EQ(row["status"], "00");
  // The pay date is stored as 20261214 but printed in ROC form.
  EXPECT_EQ(row["pay_date"], "1151214");
  // The amount is 1750, the second step of the rising series.
  EXPECT_EQ(row["amount"], 1750);
  EXPECT_EQ(row["result_code"], "4001");
  EXPECT_EQ(row["result_text"], "存款不足");
  // This pins both the set of fields and their printed order.
  std::vector<std::string> keys;
  for (const auto& item : row.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"seq", "batch", "state", "status", "pay_date", "group",
                                            "customer", "name", "amount", "due_date",
                                            "payer_account", "payer_bank", "in_account", "origin",
                                            "result_code", "result_text", "retry_of",
                                            "retries"}));
  // The record was never copied, so it points at no original and has no retries.
  EXPECT_EQ(row["retry_of"], "");
  EXPECT_EQ(row["retries"], 0);

  // A batch with the default status (waiting) lists nothing: a batch holds no waiting record.
  const Reply batch = Run({"debit", "query", "--copy-date", "1151211", "--batch", "2026121401"});
  ASSERT_EQ(batch.code, 0) << batch.err;
  // An empty listing still prints every counter, set to zero, and an empty rows array.
  EXPECT_EQ(batch.out, "{\"listed\":0,\"succeeded\":0,\"failed\":0,\"total\":0,\"rows\":[]}\n");
}

TEST_F(DebitAfterCliTest, QueryRefusals) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // The cases are: month 13 in a debit date, a batch without a copy date, a copy date without a
  // batch, and an unknown status name. The last one's message lists the accepted names.
  const Case cases[] = {
      {{"--from", "1151314"}, "扣帳日期不合法：1151314\n"},
      {{"--batch", "2026121401"}, "拷貝日期不可空白\n"},
      {{"--copy-date", "1151211"}, "拷貝序號不可空白\n"},
      {{"--status", "waiting,paid"}, "狀態不合法：paid（可用 waiting, sent, succeeded, failed）\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"debit", "query"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Each refusal exits with 1, writes only its message to stderr, and prints nothing on stdout.
    const Reply r = Run(args);
    EXPECT_EQ(r.code, 1) << c.message;
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace duvo::cli
