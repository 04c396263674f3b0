// A result file in the company's own layout stores the same answers as the bank's own file.
#include <gtest/gtest.h>

#include "core/db/migrations.h"
#include "debit/result_import.h"
#include "debit/upload.h"
#include "shared/strings.h"
#include "support/temp_dir.h"

namespace duvo::debit {
namespace {

using duvo::testing::ReadFile;
using duvo::testing::TempDir;
using duvo::testing::WriteFile;

// The definition, made without the catalogue: the columns of the result layout that the
// comparison needs, as a CSV with a header line and Gregorian dates.
exchange::CompanyFormat ResultFormat() {
  // The layout is a CSV whose first line holds the column names that the bindings below refer to.
  exchange::CompanyFormat f;
  f.type_name = exchange::kResultIn;
  f.header = true;
  f.date_format = 1;
  // Each entry binds a system field to the header text of its CSV column. Eight fields are bound,
  // among them the fee and the bank sequence that the first test checks are not stored.
  const std::vector<std::pair<exchange::SystemField, std::string>> fields = {
      {{"WKTRNNO", "委託單位交易序號", 16, "Char", true}, "trn"},
      {{"WKCASH", "金額", 11, "Amt", true}, "amount"},
      {{"WKPAYCODE", "費用代號", 4, "Char", true}, "code"},
      {{"WKSTAT", "資料狀態", 2, "Char", true}, "status"},
      {{"WKRSCODE", "回應代碼", 4, "Char", false}, "answer"},
      {{"WKBKTRNNO", "銀行交易序號", 10, "Char", false}, "banktrn"},
      {{"WKRSPAYDATE", "實際扣帳營業日", 8, "DATE", false}, "day"},
      {{"WKFEE1", "手續費", 4, "Char", false}, "fee"},
  };
  for (const auto& [system, column] : fields) {
    f.fields.push_back({system, column});
    // fields and columns grow in step, so the layout has one column for each bound field.
    f.columns.push_back({column, "", 0});
  }
  return f;
}

class CustomResultTest : public ::testing::Test {
 protected:
  // gtest makes a new fixture for each test, so each test starts from two new databases in its own
  // temporary directory, and no records or registrations carry over between tests.
  void SetUp() override {
    data_ = db::OpenDatabase(db::DbKind::kData, dir_ / "Data01.db", "",
                             db::MigrationContext{"20261211"}, true);
    pub_ = db::OpenDatabase(db::DbKind::kPublic, dir_ / "Public.db", "",
                            db::MigrationContext{"20261211"}, true);
    // Result code 4001 gets a text in the public table, so its answer carries a message.
    pub_->Execute("INSERT INTO DUVOERRCODE (MTYPE, MCODE, MMSG) VALUES ('P', '4001', '存款不足')");
    data_->Execute("INSERT INTO GRPKEYSET (GRPCODE, SETID) VALUES ('G1', 'K1')");
    // Three records share pay date 20261214 and status 99 and differ in customer, payer branch,
    // account and amount.
    Add("202612110001", "C1", "0990012", "00110000010", 1234);
    Add("202612110002", "C2", "0120035", "52000000007", 5000);
    Add("202612110003", "C3", "0990012", "00110000028", 1);
    // Each customer joins group G1 with VerifyFg 1.
    for (const char* c : {"C1", "C2", "C3"}) {
      data_->Execute("INSERT INTO CTGRPDETAIL (GRPCODE, CTID, VerifyFg) VALUES ('G1', ?, 1)", {c});
    }
    // up.txt is written for all three records, and BankAnswer later edits this file into the
    // bank's reply.
    const UploadResult up =
        WriteNewUpload(*data_, {"83120451", "1A000001"}, "20261214", "520",
                       {"202612110001", "202612110002", "202612110003"}, false, dir_ / "up.txt",
                       "CLERK", clock_);
    // An ASSERT in SetUp ends the test before its body when the upload fails.
    ASSERT_TRUE(up.ok) << up.message;
  }
  void Add(const std::string& seq, const std::string& customer, const std::string& bank_branch,
           const std::string& account, long long amount) {
    // APDCROSSNO takes the customer code. Every record shares the group, pay type, pay code,
    // collecting account and due date.
    data_->Execute(
        "INSERT INTO ACMPAY (APDSEQ, APDCOMNO, APDKEYDATE, APDPAYDATE, APDCTID, APDOTHERNAME, "
        "APDBKBROUT, APDBKACTOUT, APDOTHERSNID, APDCASH, APDCROSSNO, APDDUEDATE, APDCANDUE, "
        "APDGRPCODE, APDTYPE, APDPAYTYPE, APDPAYCODE, APDBKBRIN, APDBKACTIN, APDCOMEFROM, APDSTAT) "
        "VALUES (?, '1A000001', '20261211', '20261214', ?, ?, ?, ?, 'A123456789', ?, ?, "
        "'20261221', 0, 'G1', '520', '10001', '0001', '0990012', '00110000036', '人工登錄', '99')",
        {seq, customer, "客戶" + customer, bank_branch, account, amount, customer});
  }
  // The bank's answer: every detail answered "00" with code `codes[i]`, fee 15.
  std::filesystem::path BankAnswer(const std::vector<std::string>& codes) {
    // The first and last lines are left out of the detail loop. Each line between them takes
    // codes[i - 1], so codes needs one entry for each detail line, in file order.
    std::vector<std::string> lines = SplitLines(ReadFile(dir_ / "up.txt"));
    lines[0][43] = '2';
    lines.back()[121] = '2';
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
      lines[i].replace(129, 2, "00");
      // The bank transaction number is "98765432" followed by 10 + i, which is ten characters
      // while i stays below 90: "9876543211" for the first detail.
      lines[i].replace(131, 10, "98765432" + std::to_string(10 + i));
      lines[i].replace(141, 4, codes[i - 1]);
      lines[i].replace(145, 8, "20261215");
      lines[i].replace(153, 4, "0150");
    }
    std::string text;
    // The lines are joined back with CRLF, and the last line gets one too.
    for (const std::string& l : lines) text += l + "\r\n";
    WriteFile(dir_ / "answer.txt", text);
    return dir_ / "answer.txt";
  }
  // What an answer leaves on the records.
  std::vector<std::string> Answers(
      const std::string& columns =
          "APDSEQ, APDSTAT, APDRSCODE, APDSTATMSG, APDBKTRNNO, APDRSPAYDATE, APDFEE1") {
    // Each row becomes its trimmed column texts, each followed by "|". "202612110001|1|1|" is one
    // three-column row. Rows come in APDSEQ order, and the columns may be SQL expressions.
    std::vector<std::string> rows;
    data_->QueryEach("SELECT " + columns + " FROM ACMPAY ORDER BY APDSEQ", {},
                     [&rows](const db::Row& r) {
                       std::string row;
                       for (std::size_t i = 0; i < r.size(); ++i) row += Trim(r[i].AsText()) + "|";
                       rows.push_back(row);
                       return true;
                     });
    return rows;
  }

  TempDir dir_;
  FixedClock clock_{Date{2026, 12, 11}, 10, 0};
  std::unique_ptr<db::Connection> data_, pub_;
};

TEST_F(CustomResultTest, UpdatesTheSameRecordsAsItsBankFormatTwin) {
  std::vector<ResultLine> bank_lines;
  // The bank file answers the first and third details 0000 and the second 4001.
  const ResultImport bank = ImportBankResult(*pub_, *data_, BankAnswer({"0000", "4001", "0000"}),
                                             [&](const ResultLine& l) { bank_lines.push_back(l); });
  ASSERT_TRUE(bank.ok) << bank.message;
  // The bank sequence and the fees are the bank file's own: compared apart below.
  const std::string same = "APDSEQ, APDSTAT, APDRSCODE, APDSTATMSG, APDRSPAYDATE";
  const std::vector<std::string> after_bank = Answers(same);

  // Back to "sent", then the same answers in the company's layout.
  data_->Execute(
      "UPDATE ACMPAY SET APDSTAT = '11', APDRSCODE = '', APDSTATMSG = '', APDBKTRNNO = '', "
      "APDRSPAYDATE = '', APDFEE1 = 0");
  // Each bank line is rebuilt in the header's column order with status 00, so the CSV carries the
  // same values the bank import read.
  std::string csv = "trn,amount,code,status,answer,banktrn,day,fee\r\n";
  for (const ResultLine& l : bank_lines) {
    csv += l.trn_no + "," + std::to_string(l.amount) + "," + l.pay_code + ",00," + l.result_code +
           "," + l.bank_trn_no + "," + l.debited_on + "," + std::to_string(l.fees[0]) + "\r\n";
  }
  WriteFile(dir_ / "custom.csv", csv);
  std::vector<ResultLine> lines;
  const ResultImport custom = ImportCustomResult(
      *pub_, *data_, ResultFormat(), dir_ / "custom.csv", {"20261214", "20261211"},
      [&](const ResultLine& l) { lines.push_back(l); });
  ASSERT_TRUE(custom.ok) << custom.message;
  // Status, result code, status message and debit day match the bank import's rows, one for one.
  EXPECT_EQ(Answers(same), after_bank);
  // The record keeps the line's transaction number, not the bound bank sequence, and the
  // layout's fee is not stored.
  EXPECT_EQ(
      Answers("APDSEQ, APDBKTRNNO = APDTRNNO, APDFEE1 = 0"),
      (std::vector<std::string>{"202612110001|1|1|", "202612110002|1|1|", "202612110003|1|1|"}));
  // One line for each CSV row reaches the callback, in file order.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0].matched);
  EXPECT_EQ(lines[0].message, "扣款成功");
  EXPECT_EQ(lines[0].customer, "C1");
  // The second line keeps its 4001 answer code.
  EXPECT_EQ(lines[1].result_code, "4001");
}

TEST_F(CustomResultTest, LinesThatMatchNothingOrFailACheckAreFailures) {
  WriteFile(dir_ / "custom.csv",
            "trn,amount,code,status,answer,banktrn,day,fee\r\n"
            "1A00000101999999,1234,0001,00,0000,1,20261215,0\r\n"  // no such transaction
            "1A00000101000001,1234,0001,00,0000,1,2026121,0\r\n"   // a day that is no date
            "1A00000101000002,-5,0001,00,0000,1,20261215,0\r\n");  // no amount
  std::vector<ResultLine> lines;
  const ResultImport r = ImportCustomResult(*pub_, *data_, ResultFormat(), dir_ / "custom.csv",
                                            {"20261214", "20261211"},
                                            [&](const ResultLine& l) { lines.push_back(l); });
  // A file whose lines all fail is still read to the end and returns ok.
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(r.failures, 3u);
  // No check fails on the first line, so its message is kNoResultRecord, leading spaces kept, plus
  // the suffix.
  EXPECT_EQ(lines[0].message, "  無銷帳資料 資料不合法");
  // A day that cannot be read puts its column name, day, first in the message.
  EXPECT_EQ(lines[1].message.substr(0, 3), "day");
  EXPECT_FALSE(lines[1].success);
  // The negative amount fails its check and also matches no record, so both reasons appear.
  EXPECT_EQ(lines[2].message, "amount,   無銷帳資料 資料不合法");
  // A missing file is refused before anything.
  EXPECT_EQ(ImportCustomResult(*pub_, *data_, ResultFormat(), dir_ / "none.csv",
                               {"20261214", "20261211"}, nullptr)
                .message,
            "匯入檔案不存在");
}

}  // namespace
}  // namespace duvo::debit
