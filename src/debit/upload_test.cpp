/*
 * Tests that build bank upload files against one fixture: the file's bytes against a stored copy,
 * batch and transaction numbering across two batches, a re-make of a batch, the problems that keep
 * records back, and the cases where nothing may change (a file that cannot be written, all 99
 * batches used). Each test starts from a new data database in a temporary folder. The fixture
 * holds three waiting records and a clock fixed on 2026-12-11, so the copy date and the default
 * `today` of the listing are both that day.
 */
#include "debit/upload.h"

#include <gtest/gtest.h>

#include "core/app_state.h"
#include "core/db/migrations.h"
#include "debit/bank_file.h"
#include "debit/records.h"
#include "shared/strings.h"
#include "support/temp_dir.h"

namespace duvo::debit {
namespace {

using duvo::testing::ReadFile;
using duvo::testing::TempDir;

// Stored expected files, compared byte for byte with what the upload writes.
const std::filesystem::path kGolden = std::filesystem::path(DUVO_FIXTURES_DIR) / "debit";

// Three waiting records on 2026-12-14 in group G1 of company 1A000001, the customers verified;
// C2 pays at another bank. Bank "099" is the build's home bank in the tests.
class UploadTest : public ::testing::Test {
 protected:
  // The stored files depend on the home bank code, so the fixture refuses to run under any other
  // code. Each customer of group G1 is marked verified so that no record starts out with a
  // problem.
  void SetUp() override {
    ASSERT_STREQ(HomeBankCode(), "099");
    data_ = db::OpenDatabase(db::DbKind::kData, dir_ / "Data01.db", "", db::MigrationContext{"20261211"},
                             true);
    data_->Execute("INSERT INTO GRPKEYSET (GRPCODE, SETID) VALUES ('G1', 'K1')");
    // Amounts 1234, 5000000 and 1 add up to 5001235, the total the first test expects. C1 and C3
    // use branch 0990012 of the home bank, and C2 uses bank 012.
    Add("202612110001", "C1", "0990012", "00110000010", 1234, "A01B");
    Add("202612110002", "C2", "0120035", "52000000007", 5000000, "X-9");
    Add("202612110003", "C3", "0990012", "00110000028", 1, "0003");
    for (const char* c : {"C1", "C2", "C3"}) {
      data_->Execute("INSERT INTO CTGRPDETAIL (GRPCODE, CTID, VerifyFg) VALUES ('G1', ?, 1)", {c});
    }
  }
  void Add(const std::string& seq, const std::string& customer, const std::string& bank_branch,
           const std::string& account, long long amount, const std::string& cross_no) {
    // Every record is waiting (status 99) with debit date 20261214 and due date 20261221. It goes
    // in through group G1 with transfer type 520.
    data_->Execute(
        "INSERT INTO ACMPAY (APDSEQ, APDCOMNO, APDKEYDATE, APDPAYDATE, APDCTID, APDOTHERNAME, "
        "APDBKBROUT, APDBKACTOUT, APDBKACTNAMEOUT, APDOTHERSNID, APDCASH, APDCROSSNO, APDDUEDATE, "
        "APDCANDUE, APDREMARK, APDGRPCODE, APDTYPE, APDPAYTYPE, APDPAYCODE, APDBKBRIN, APDBKACTIN, "
        "APDCOMEFROM, APDSTAT) VALUES (?, '1A000001', '20261211', '20261214', ?, ?, ?, ?, ?, "
        "'A123456789', ?, ?, '20261221', 0, '', 'G1', '520', '10001', '0001', '0990012', "
        "'00110000036', '人工登錄', '99')",
        {seq, customer, "客戶" + customer, bank_branch, account, customer, amount, cross_no});
  }
  std::vector<UploadRow> List(const std::string& today = "20261211") {
    std::vector<UploadRow> rows;
    // The criteria hold the debit date and leave the group and customer ranges empty, so every
    // group and every customer is listed.
    ListUploadRows(*data_, {"20261214", "", "", "", ""}, today, [&rows](const UploadRow& r) {
      rows.push_back(r);
      return true;
    });
    return rows;
  }
  // Keeps only the records that ListUploadRows found no problem with, the way the upload form
  // preselects them.
  std::vector<std::string> Seqs(const std::vector<UploadRow>& rows) {
    std::vector<std::string> seqs;
    for (const UploadRow& r : rows) {
      if (r.problems.empty()) seqs.push_back(r.seq);
    }
    return seqs;
  }
  UploadResult Upload(const std::string& name, const std::vector<std::string>& seqs) {
    return WriteNewUpload(*data_, company_, "20261214", "520", seqs, false, dir_ / name, "CLERK", clock_);
  }
  std::string Text(const std::string& sql, const db::Params& params = {}) {
    return Trim(data_->Scalar(sql, params).AsText());
  }

  TempDir dir_;
  FixedClock clock_{Date{2026, 12, 11}, 10, 0};
  UploadCompany company_{"83120451", "1A000001"};
  std::unique_ptr<db::Connection> data_;
};

TEST_F(UploadTest, FileMatchesTheGoldenBytes) {
  const std::vector<UploadRow> rows = List();
  ASSERT_EQ(rows.size(), 3u);
  for (const UploadRow& r : rows) EXPECT_EQ(ProblemText(r), "") << r.seq;
  // The letters of a write-off number are the entry form's business; the file takes the text.
  const UploadResult r = Upload("ACMPAY2026121401.txt", Seqs(rows));
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.batch, "01");
  EXPECT_EQ(r.records, 3u);
  // 1234 + 5000000 + 1, all three records written.
  EXPECT_EQ(r.total, 5001235);
  const std::string written = ReadFile(dir_ / "ACMPAY2026121401.txt");
  EXPECT_EQ(written, ReadFile(kGolden / "ACMPAY2026121401.txt"));
  for (const std::string& line : SplitLines(written)) EXPECT_EQ(line.size(), kRecordLength);
  // The company code 1A000001, then batch 01, then the six-digit transaction number 000002 for the
  // second record.
  EXPECT_EQ(Text("SELECT APDTRNNO FROM ACMPAY WHERE APDSEQ = '202612110002'"), "1A00000101000002");
  EXPECT_EQ(Text("SELECT APDSTAT FROM ACMPAY WHERE APDSEQ = '202612110002'"), "11");
  EXPECT_EQ(Text("SELECT APDCOPYDATE FROM ACMPAY WHERE APDSEQ = '202612110002'"), "20261211");
}

TEST_F(UploadTest, SecondBatchContinuesTheTransactionNumbersAndRemakeRepeatsTheFirst) {
  const UploadResult first = Upload("first.txt", {"202612110001", "202612110002"});
  ASSERT_TRUE(first.ok) << first.message;
  // Sent records are no longer listed.
  const std::vector<UploadRow> rest = List();
  ASSERT_EQ(rest.size(), 1u);
  const UploadResult second = Upload("second.txt", Seqs(rest));
  ASSERT_TRUE(second.ok) << second.message;
  EXPECT_EQ(second.batch, "02");
  // The counter goes on across batches: batch 02, and the third record gets 000003 rather than
  // starting again from 000001.
  EXPECT_EQ(Text("SELECT APDTRNNO FROM ACMPAY WHERE APDSEQ = '202612110003'"), "1A00000102000003");

  // Each entry is the debit date (8 characters) followed by the batch (2), in batch order, for one
  // copy date.
  EXPECT_EQ(BatchesCopiedOn(*data_, "20261211"),
            (std::vector<std::string>{"2026121401", "2026121402"}));
  const UploadResult remade = WriteRemake(*data_, company_, "20261211", "2026121401", dir_ / "again.txt");
  ASSERT_TRUE(remade.ok) << remade.message;
  // A re-make from the stored records must come out identical to the first batch's file.
  EXPECT_EQ(ReadFile(dir_ / "again.txt"), ReadFile(dir_ / "first.txt"));
}

TEST_F(UploadTest, ProblemsKeepRowsBack) {
  // A due date before the debit date gives record 1 its due-date problem.
  data_->Execute("UPDATE ACMPAY SET APDDUEDATE = '20261210' WHERE APDSEQ = '202612110001'");
  // A 20-character write-off number is too long for the record.
  data_->Execute("UPDATE ACMPAY SET APDCROSSNO = '01020304050607080910' WHERE APDSEQ = '202612110002'");
  data_->Execute("UPDATE CTGRPDETAIL SET VerifyFg = 0 WHERE CTID = 'C3'");
  // An empty incoming account, an incoming bank code that is only three characters, and the
  // unverified customer from the line above give record 3 three problems. They are joined with
  // commas in the order the list shows them.
  data_->Execute("UPDATE ACMPAY SET APDBKACTIN = '', APDBKBRIN = '099' WHERE APDSEQ = '202612110003'");
  const std::vector<UploadRow> rows = List();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(ProblemText(rows[0]), "繳款期限已過或不可小於扣款日");
  EXPECT_EQ(ProblemText(rows[1]), "銷帳編號過長");  // not cut silently
  EXPECT_EQ(ProblemText(rows[2]), "轉入帳號,轉入銀行代碼,用戶資料未核印");
  // Handing such records over anyway writes none of them; the batch is used up.
  const UploadResult r = Upload("none.txt", {"202612110002"});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, kNothingWritten);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "none.txt"));
  // Even though nothing was written, the batch counter moved on.
  EXPECT_EQ(NextBatch(*data_, "20261214"), "02");
}

TEST_F(UploadTest, FailureLeavesNothingChanged) {
  // A folder that does not exist: the file cannot be written.
  const UploadResult r = WriteNewUpload(*data_, company_, "20261214", "520", {"202612110001"}, false,
                                        dir_ / "missing" / "x.txt", "CLERK", clock_);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(Text("SELECT APDSTAT FROM ACMPAY WHERE APDSEQ = '202612110001'"), "99");
  EXPECT_EQ(NextBatch(*data_, "20261214"), "01");
  EXPECT_EQ(data_->Scalar("SELECT COUNT(*) FROM SEQNO").AsInt(), 0);
}

TEST_F(UploadTest, NinetyNineBatchesADay) {
  // A stored batch counter of 99 for the debit date means no batch is left. NextBatch returns
  // empty, and the upload refuses without touching the record.
  data_->Execute("INSERT INTO ACMPATCHNO (PAYDATE, MEMO, PATCHNO) VALUES ('20261214', ?, '99')",
                 {std::string(kBatchCounterMemo)});
  EXPECT_EQ(NextBatch(*data_, "20261214"), "");
  const UploadResult r = Upload("x.txt", {"202612110001"});
  EXPECT_EQ(r.message, kBatchesExhausted);
  EXPECT_EQ(Text("SELECT APDSTAT FROM ACMPAY WHERE APDSEQ = '202612110001'"), "99");
}

}  // namespace
}  // namespace duvo::debit
