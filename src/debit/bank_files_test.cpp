/*
 * Tests the direct-debit upload and the import of the bank's answer against a seeded company file,
 * on both the embedded engine and the server. UploadTest seeds three waiting records and the
 * lookups they need. Each test then lists, writes or remakes an upload file, and checks the bytes,
 * the batch, the transaction numbers and the record states left behind. ResultImportTest builds on
 * it: its SetUp uploads all three records and turns the file into a bank answer by editing fixed
 * byte positions. Each test edits those lines further before ImportBankResult reads them back.
 * Every failure case also checks that neither the database nor the output folder changed.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "core/app_state.h"
#include "core/db/migrations.h"
#include "core/tdbase.h"
#include "debit/bank_file.h"
#include "debit/records.h"
#include "debit/result_import.h"
#include "debit/upload.h"
#include "shared/strings.h"
#include "support/pg_server.h"
#include "support/temp_dir.h"

namespace duvo::debit {
namespace {

using duvo::testing::ReadFile;
using duvo::testing::TempDir;

// Golden files are compared byte for byte, so any change to the record layout needs a new fixture
// file here.
const std::filesystem::path kGolden = std::filesystem::path(DUVO_FIXTURES_DIR) / "debit";

// Three waiting records on 2026-12-14 in group G1 of company 1A000001, the customers verified;
// C2 pays at another bank. Bank "099" is the build's home bank in the tests. Each test runs on
// the embedded files and on the server.
class UploadTest : public ::testing::TestWithParam<db::Engine> {
 protected:
  // The home-bank check comes first because the golden bytes and the '099' branches seeded below
  // depend on it. The engine scope must exist before either database is opened inside dir_.
  void SetUp() override {
    ASSERT_STREQ(HomeBankCode(), "099");
    DUVO_SKIP_WITHOUT_SERVER(GetParam());
    scope_ = std::make_unique<duvo::testing::EngineScope>(GetParam(), dir_.path());
    data_ = db::OpenDatabase(db::DbKind::kData, dir_ / "Data01.db", "",
                             db::MigrationContext{"20261211"}, true);
    data_->Execute("INSERT INTO GRPKEYSET (GRPCODE, SETID) VALUES ('G1', 'K1')");
    // The three amounts add up to 1234 + 5000000 + 1 = 5001235, the total the upload and import
    // tests expect.
    Add("202612110001", "C1", "0990012", "00110000010", 1234, "A01B");
    Add("202612110002", "C2", "0120035", "52000000007", 5000000, "X-9");
    Add("202612110003", "C3", "0990012", "00110000028", 1, "0003");
    pub_ = db::OpenDatabase(db::DbKind::kPublic, dir_ / "Public.db", "",
                            db::MigrationContext{"20261211"}, true);
    // Code 4001 gets a stored message here; EveryOutcomeGetsItsMessage answers one detail with it
    // and expects this text back as the line's message.
    pub_->Execute("INSERT INTO DUVOERRCODE (MTYPE, MCODE, MMSG) VALUES ('P', '4001', '存款不足')");
    // Every customer starts verified; a test keeps a record back by clearing VerifyFg for its
    // customer.
    for (const char* c : {"C1", "C2", "C3"}) {
      data_->Execute("INSERT INTO CTGRPDETAIL (GRPCODE, CTID, VerifyFg) VALUES ('G1', ?, 1)", {c});
    }
  }
  // Inserts one waiting record (APDSTAT '99') keyed 20261211 for pay day 20261214, due 20261221,
  // paying into account 00110000036 at home branch 0990012. The customer id also serves as the
  // payer account name, and "客戶" plus the id serves as the other party's name.
  void Add(const std::string& seq, const std::string& customer, const std::string& bank_branch,
           const std::string& account, long long amount, const std::string& cross_no) {
    data_->Execute(
        "INSERT INTO ACMPAY (APDSEQ, APDCOMNO, APDKEYDATE, APDPAYDATE, APDCTID, APDOTHERNAME, "
        "APDBKBROUT, APDBKACTOUT, APDBKACTNAMEOUT, APDOTHERSNID, APDCASH, APDCROSSNO, APDDUEDATE, "
        "APDCANDUE, APDREMARK, APDGRPCODE, APDTYPE, APDPAYTYPE, APDPAYCODE, APDBKBRIN, APDBKACTIN, "
        "APDCOMEFROM, APDSTAT) VALUES (?, '1A000001', '20261211', '20261214', ?, ?, ?, ?, ?, "
        "'A123456789', ?, ?, '20261221', 0, '', 'G1', '520', '10001', '0001', '0990012', "
        "'00110000036', '人工登錄', '99')",
        {seq, customer, "客戶" + customer, bank_branch, account, customer, amount, cross_no});
  }
  // Lists the records for pay day 20261214 with the other filters empty. The callback returns true
  // so that the listing runs to the end.
  std::vector<UploadRow> List(const std::string& today = "20261211") {
    std::vector<UploadRow> rows;
    ListUploadRows(*data_, {"20261214", "", "", "", ""}, today, [&rows](const UploadRow& r) {
      rows.push_back(r);
      return true;
    });
    return rows;
  }
  // Keeps only the rows without problems, which are the ones the window would let the clerk send.
  std::vector<std::string> Seqs(const std::vector<UploadRow>& rows) {
    std::vector<std::string> seqs;
    for (const UploadRow& r : rows) {
      if (r.problems.empty()) seqs.push_back(r.seq);
    }
    return seqs;
  }
  // Writes a new upload for pay day 20261214 and transfer type 520 into dir_, stamped by the fixed
  // clock.
  UploadResult Upload(const std::string& name, const std::vector<std::string>& seqs) {
    return WriteNewUpload(*data_, company_, "20261214", "520", seqs, false, dir_ / name, "CLERK",
                          clock_);
  }
  // Trims the result so that comparisons ignore padding around stored text.
  std::string Text(const std::string& sql, const db::Params& params = {}) {
    return Trim(data_->Scalar(sql, params).AsText());
  }

  // Connections are closed before the engine scope is released. dir_, declared first, is destroyed
  // last, after everything that used it.
  void TearDown() override {
    data_.reset();
    pub_.reset();
    scope_.reset();
  }

  TempDir dir_;
  std::unique_ptr<duvo::testing::EngineScope> scope_;
  // Today is 20261211 at 10:00: the APDCOPYDATE stamped on sent records and the copy day that
  // remakes look up.
  FixedClock clock_{Date{2026, 12, 11}, 10, 0};
  // The first value is the id number written into the header (HeaderValuesThatDoNotFitWriteNoFile
  // lengthens it). The second is the company code that starts every transaction number.
  UploadCompany company_{"83120451", "1A000001"};
  std::unique_ptr<db::Connection> data_, pub_;
};

// Each test runs once per engine; the suffix of each test name comes from EngineName.
INSTANTIATE_TEST_SUITE_P(Engines, UploadTest,
                         ::testing::Values(db::Engine::kSqlite, db::Engine::kPostgres),
                         [](const auto& param_info) { return duvo::testing::EngineName(param_info.param); });

TEST_P(UploadTest, FileMatchesTheGoldenBytes) {
  const std::vector<UploadRow> rows = List();
  ASSERT_EQ(rows.size(), 3u);
  for (const UploadRow& r : rows) EXPECT_EQ(ProblemText(r), "") << r.seq;
  // The letters of a write-off number are the entry form's business; the file takes the text.
  const UploadResult r = Upload("ACMPAY2026121401.txt", Seqs(rows));
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.batch, "01");
  EXPECT_EQ(r.records, 3u);
  // 1234 + 5000000 + 1 = 5001235.
  EXPECT_EQ(r.total, 5001235);
  const std::string written = ReadFile(dir_ / "ACMPAY2026121401.txt");
  EXPECT_EQ(written, ReadFile(kGolden / "ACMPAY2026121401.txt"));
  // The header, the details and the trailer all have the same fixed record length.
  for (const std::string& line : SplitLines(written)) EXPECT_EQ(line.size(), kRecordLength);
  // Company code 1A000001, batch 01 and the six-digit counter 000002: the second record sent that
  // day.
  EXPECT_EQ(Text("SELECT APDTRNNO FROM ACMPAY WHERE APDSEQ = '202612110002'"), "1A00000101000002");
  // A sent record moves from '99' to '11' and takes the clock's day as its copy date.
  EXPECT_EQ(Text("SELECT APDSTAT FROM ACMPAY WHERE APDSEQ = '202612110002'"), "11");
  EXPECT_EQ(Text("SELECT APDCOPYDATE FROM ACMPAY WHERE APDSEQ = '202612110002'"), "20261211");
}

TEST_P(UploadTest, SecondBatchContinuesTheTransactionNumbersAndRemakeRepeatsTheFirst) {
  const UploadResult first = Upload("first.txt", {"202612110001", "202612110002"});
  ASSERT_TRUE(first.ok) << first.message;
  // Sent records are no longer listed.
  const std::vector<UploadRow> rest = List();
  ASSERT_EQ(rest.size(), 1u);
  const UploadResult second = Upload("second.txt", Seqs(rest));
  ASSERT_TRUE(second.ok) << second.message;
  EXPECT_EQ(second.batch, "02");
  // The counter runs per pay day, not per batch, so the third record gets 000003 in batch 02 after
  // 000001 and 000002 went in batch 01.
  EXPECT_EQ(Text("SELECT APDTRNNO FROM ACMPAY WHERE APDSEQ = '202612110003'"), "1A00000102000003");

  // Both batches copied on 20261211 are listed as pay day plus batch.
  EXPECT_EQ(BatchesCopiedOn(*data_, "20261211"),
            (std::vector<std::string>{"2026121401", "2026121402"}));
  const UploadResult remade =
      WriteRemake(*data_, company_, "20261211", "2026121401", dir_ / "again.txt");
  ASSERT_TRUE(remade.ok) << remade.message;
  // The remake rebuilds batch 01 from the stored numbers, byte for byte the same as the first
  // file.
  EXPECT_EQ(ReadFile(dir_ / "again.txt"), ReadFile(dir_ / "first.txt"));
}

TEST_P(UploadTest, ProblemsKeepRowsBack) {
  // The due day 20261210 falls before the pay day 20261214.
  data_->Execute("UPDATE ACMPAY SET APDDUEDATE = '20261210' WHERE APDSEQ = '202612110001'");
  // Twenty characters, longer than the write-off field.
  data_->Execute(
      "UPDATE ACMPAY SET APDCROSSNO = '01020304050607080910' WHERE APDSEQ = '202612110002'");
  // Record three gets three problems at once: an empty in-account, a bad in-bank code and an
  // unverified customer. They are joined into one text.
  data_->Execute("UPDATE CTGRPDETAIL SET VerifyFg = 0 WHERE CTID = 'C3'");
  data_->Execute(
      "UPDATE ACMPAY SET APDBKACTIN = '', APDBKBRIN = '099' WHERE APDSEQ = '202612110003'");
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
  // Unlike FailureLeavesNothingChanged, refusing every handed record still uses up batch 01.
  EXPECT_EQ(NextBatch(*data_, "20261214"), "02");
}

TEST_P(UploadTest, FailureLeavesNothingChanged) {
  // A folder that does not exist: the file cannot be written.
  const UploadResult r = WriteNewUpload(*data_, company_, "20261214", "520", {"202612110001"},
                                        false, dir_ / "missing" / "x.txt", "CLERK", clock_);
  EXPECT_FALSE(r.ok);
  // Status, batch counter and SEQNO are all untouched, so numbering and writing fail together.
  EXPECT_EQ(Text("SELECT APDSTAT FROM ACMPAY WHERE APDSEQ = '202612110001'"), "99");
  EXPECT_EQ(NextBatch(*data_, "20261214"), "01");
  EXPECT_EQ(data_->Scalar("SELECT COUNT(*) FROM SEQNO").AsInt(), 0);
}

TEST_P(UploadTest, BatchTakenByAnotherPcMeanwhileChangesNothing) {
  // The window proposed ACMPAY...01; another PC wrote batch 01 before this one confirmed.
  ASSERT_TRUE(Upload("other.txt", {"202612110001"}).ok);
  std::vector<std::string> written;
  // The last two arguments collect the sequences actually written and name the batch the window
  // proposed.
  const UploadResult late =
      WriteNewUpload(*data_, company_, "20261214", "520", {"202612110002"}, false,
                     dir_ / "ACMPAY2026121401.txt", "CLERK", clock_, &written, "01");
  EXPECT_FALSE(late.ok);
  EXPECT_EQ(late.message, kBatchTaken);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "ACMPAY2026121401.txt"));
  EXPECT_EQ(Text("SELECT APDSTAT FROM ACMPAY WHERE APDSEQ = '202612110002'"), "99");
  // Batch 02 is next because the other upload took 01.
  EXPECT_EQ(NextBatch(*data_, "20261214"), "02");
  // Proposed again under the right batch, it goes; the list learns which records went.
  const UploadResult again =
      WriteNewUpload(*data_, company_, "20261214", "520", {"202612110002", "202612110001"}, false,
                     dir_ / "ACMPAY2026121402.txt", "CLERK", clock_, &written, "02");
  ASSERT_TRUE(again.ok) << again.message;
  // 0001 was sent by the other upload, so only 0002 went and only 0002 is reported.
  EXPECT_EQ(written, std::vector<std::string>{"202612110002"});  // 0001 had gone already
}

TEST_P(UploadTest, TransactionNumbersOfADayRunOut) {
  TDBase counters(*data_);
  // With the day's counter at 999998, the first record gets 999999 and the other two stay waiting,
  // counted in unnumbered.
  counters.StoreLast(std::string(kTransactionCounter) + "20261214", 999998);
  const UploadResult r = Upload("last.txt", Seqs(List()));
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.records, 1u);
  EXPECT_EQ(r.unnumbered, 2u);
  // 1A000001 + batch 01 + 999999.
  EXPECT_EQ(Text("SELECT APDTRNNO FROM ACMPAY WHERE APDSEQ = '202612110001'"), "1A00000101999999");
  EXPECT_EQ(data_->Scalar("SELECT COUNT(*) FROM ACMPAY WHERE APDSTAT = '99'").AsInt(), 2);
  EXPECT_EQ(UnnumberedNotice(2), "當日交易序號已達999999，尚有2筆未拷貝。");
  // With every number used, nothing more can go that day.
  const UploadResult none = Upload("none.txt", Seqs(List()));
  EXPECT_EQ(none.message, kNothingWritten);
  EXPECT_EQ(none.unnumbered, 2u);
}

// The command line's one-pass upload against the list and the choice of the window, on a day
// longer than one page of records, with records kept back on both sides of the page boundary.
TEST_P(UploadTest, OnePassUploadWritesWhatTheListAndTheChoiceWould) {
  // The two paths run on two copies of one company file.
  if (GetParam() != db::Engine::kSqlite) GTEST_SKIP() << "copies a database file";
  {
    db::Transaction tx(*data_, db::TxMode::kImmediate);
    // Records 4 to 2600 plus the three from SetUp make 2600 records, more than one page of the
    // listing.
    for (int i = 4; i <= 2600; ++i) {
      char seq[16], customer[16];
      std::snprintf(seq, sizeof seq, "20261211%04d", i);
      std::snprintf(customer, sizeof customer, "C%d", i);
      Add(seq, customer, "0990012", "00110000010", i, "W" + std::to_string(i));
      // Every seventh customer unverified, every eleventh record overdue.
      data_->Execute("INSERT INTO CTGRPDETAIL (GRPCODE, CTID, VerifyFg) VALUES ('G1', ?, ?)",
                     {std::string(customer), i % 7 != 0});
      // Multiples of 11 get a due day of 20261201, before the pay day, so they are kept back as
      // overdue.
      if (i % 11 == 0) {
        data_->Execute("UPDATE ACMPAY SET APDDUEDATE = '20261201' WHERE APDSEQ = ?",
                       {std::string(seq)});
      }
    }
    // The file's transfer type is the last listed record's, here one that is kept back.
    data_->Execute(
        "UPDATE ACMPAY SET APDTYPE = '530', APDBKACTOUT = '' WHERE APDSEQ = '202612112600'");
    tx.Commit();
  }
  // The checkpoint moves the write-ahead log into the main file, so copying Data01.db alone
  // carries every seeded record.
  data_->Scalar("PRAGMA wal_checkpoint(TRUNCATE)");
  std::filesystem::copy_file(dir_ / "Data01.db", dir_ / "Data02.db");
  auto other = db::OpenDatabase(db::DbKind::kData, dir_ / "Data02.db", "",
                                db::MigrationContext{"20261211"});

  std::vector<std::string> listed_back;
  std::string transfer_type;
  std::vector<std::string> seqs;
  // The window's path: transfer_type is overwritten by each row, so it ends as the last listed
  // row's type, kept back or not.
  for (const UploadRow& row : List()) {
    transfer_type = row.transfer_type;
    if (row.problems.empty()) {
      seqs.push_back(row.seq);
    } else {
      listed_back.push_back(row.seq + " " + ProblemText(row));
    }
  }
  ASSERT_EQ(transfer_type, "530");
  const UploadResult two_pass = WriteNewUpload(*data_, company_, "20261214", transfer_type, seqs,
                                               false, dir_ / "window.txt", "CLERK", clock_);
  ASSERT_TRUE(two_pass.ok) << two_pass.message;

  std::vector<std::string> held_back;
  // The one-pass path on the copy: the callback is called for each row it keeps back, and the test
  // records that row's problem text.
  const UploadResult one_pass = WriteUploadOf(
      *other, company_, {"20261214", "", "", "", ""}, false, dir_ / "cli.txt", "CLERK", clock_,
      [&](const UploadRow& row) { held_back.push_back(row.seq + " " + ProblemText(row)); });
  ASSERT_TRUE(one_pass.ok) << one_pass.message;
  EXPECT_EQ(held_back, listed_back);
  EXPECT_EQ(one_pass.records, two_pass.records);
  EXPECT_EQ(one_pass.total, two_pass.total);
  EXPECT_EQ(ReadFile(dir_ / "cli.txt"), ReadFile(dir_ / "window.txt"));
  // Sequence, status, type, transaction number and batch of every record in sequence order, so
  // both paths must leave the same state.
  const std::string state =
      "SELECT group_concat(APDSEQ || APDSTAT || APDTYPE || IFNULL(APDTRNNO, '') || "
      "IFNULL(APDPATCHNO, ''), ',') FROM (SELECT * FROM ACMPAY ORDER BY APDSEQ)";
  EXPECT_EQ(other->Scalar(state).AsText(), data_->Scalar(state).AsText());
  // The one-pass upload used batch 01 on the copy as well.
  EXPECT_EQ(NextBatch(*other, "20261214"), "02");
}

TEST_P(UploadTest, OnePassUploadWithNothingToSendKeepsTheBatch) {
  // With every customer unverified, all three records are kept back.
  data_->Execute("UPDATE CTGRPDETAIL SET VerifyFg = 0");
  std::vector<std::string> held_back;
  const UploadResult r = WriteUploadOf(
      *data_, company_, {"20261214", "", "", "", ""}, false, dir_ / "none.txt", "CLERK", clock_,
      [&](const UploadRow& row) { held_back.push_back(row.seq); });
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, kNothingWritten);
  EXPECT_EQ(held_back.size(), 3u);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "none.txt"));
  // Unlike handing problem rows over in ProblemsKeepRowsBack, a one-pass run with nothing to send
  // takes no batch.
  EXPECT_EQ(NextBatch(*data_, "20261214"), "01");
  EXPECT_EQ(data_->Scalar("SELECT COUNT(*) FROM ACMPAY WHERE APDSTAT = '99'").AsInt(), 3);
}

TEST_P(UploadTest, NinetyNineBatchesADay) {
  // The day's batch counter already stands at 99, so NextBatch offers nothing.
  data_->Execute("INSERT INTO ACMPATCHNO (PAYDATE, MEMO, PATCHNO) VALUES ('20261214', ?, '99')",
                 {std::string(kBatchCounterMemo)});
  EXPECT_EQ(NextBatch(*data_, "20261214"), "");
  const UploadResult r = Upload("x.txt", {"202612110001"});
  EXPECT_EQ(r.message, kBatchesExhausted);
  EXPECT_EQ(Text("SELECT APDSTAT FROM ACMPAY WHERE APDSEQ = '202612110001'"), "99");
}

// The bank's answer to an upload: the same records with the direction "2" and the answers filled.
class ResultImportTest : public UploadTest {
 protected:
  void SetUp() override {
    UploadTest::SetUp();
    // A failed ASSERT or a skip in the base SetUp only returns from that function, so this check
    // stops the upload on a skipped or broken fixture.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(Upload("up.txt", {"202612110001", "202612110002", "202612110003"}).ok);
    lines_ = SplitLines(ReadFile(dir_ / "up.txt"));
    // One header, three details and one trailer.
    ASSERT_EQ(lines_.size(), 5u);
    // Direction '2' in the header and the trailer marks the file as the bank's answer.
    lines_[0][43] = '2';
    lines_[4][121] = '2';
    for (std::size_t i = 1; i <= 3; ++i) {
      // By default all three details are answered with code 0000 on 20261214; tests overwrite
      // single details afterwards.
      Answer(i, "0000", "1234567890", "20261214");
    }
  }
  // Fills the answer fields of detail i (1-3): status "00", bank number, code, day, fee "0150".
  void Answer(std::size_t i, const std::string& code, const std::string& bank_trn,
              const std::string& day) {
    // Lines are 200 characters, so each replace keeps the field's width and leaves the line length
    // unchanged.
    std::string& l = lines_[i];
    l.replace(129, 2, "00");
    l.replace(131, 10, bank_trn);
    l.replace(141, 4, code);
    l.replace(145, 8, day);
    l.replace(153, 4, "0150");
  }
  // Ends every line with CRLF and appends tail after the trailer.
  std::filesystem::path Write(const std::string& tail = "") {
    std::string text;
    for (const std::string& l : lines_) text += l + "\r\n";
    duvo::testing::WriteFile(dir_ / "result.txt", text + tail);
    return dir_ / "result.txt";
  }
  ResultImport Import(std::vector<ResultLine>* lines) {
    // The blank and space-only lines after the trailer must be ignored by the import.
    return ImportBankResult(*pub_, *data_, Write("\r\n  \r\n"),
                            [lines](const ResultLine& r) { lines->push_back(r); });
  }
  std::vector<std::string> lines_;
};

INSTANTIATE_TEST_SUITE_P(Engines, ResultImportTest,
                         ::testing::Values(db::Engine::kSqlite, db::Engine::kPostgres),
                         [](const auto& param_info) { return duvo::testing::EngineName(param_info.param); });

TEST_P(ResultImportTest, EveryOutcomeGetsItsMessage) {
  Answer(2, "4001", "1234567891", "20261214");  // a known refusal
  Answer(3, "E999", "1234567892", "20261214");  // a code nobody knows
  std::vector<ResultLine> lines;
  const ResultImport r = Import(&lines);  // blank lines after the trailer are fine
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.pay_date, "20261214");
  EXPECT_EQ(r.lines, 3u);
  // Only detail 1, with code 0000, succeeds, so the amount is its 1234 alone.
  EXPECT_EQ(r.successes, 1u);
  EXPECT_EQ(r.failures, 2u);
  EXPECT_EQ(r.amount, 1234);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].message, "扣款成功");
  EXPECT_EQ(lines[1].message, "存款不足");
  EXPECT_EQ(lines[2].message, "訊息代碼未定義");
  // The "0150" written by Answer reads back as a fee of 15.
  EXPECT_EQ(lines[0].fees[0], 15);
  auto first = data_->QueryOne("SELECT * FROM ACMPAY WHERE APDSEQ = '202612110001'");
  EXPECT_EQ(Trim(first->Text("APDSTAT")), "00");
  EXPECT_EQ(Trim(first->Text("APDSTATMSG")), "");
  EXPECT_EQ(Trim(first->Text("APDBKTRNNO")), "1234567890");
  EXPECT_EQ(Trim(first->Text("APDRSPAYDATE")), "20261214");
  EXPECT_EQ(data_->Scalar("SELECT APDFEE1 FROM ACMPAY WHERE APDSEQ = '202612110001'").AsReal(),
            15.0);
  // A refused debit is answered too: the code and its text are stored.
  EXPECT_EQ(Text("SELECT APDSTAT FROM ACMPAY WHERE APDSEQ = '202612110002'"), "00");
  EXPECT_EQ(Text("SELECT APDSTATMSG FROM ACMPAY WHERE APDSEQ = '202612110002'"), "存款不足");
  EXPECT_EQ(Text("SELECT APDRSCODE FROM ACMPAY WHERE APDSEQ = '202612110003'"), "E999");
}

TEST_P(ResultImportTest, UnmatchedLinesChangeNothing) {
  // Counter 999999 was never issued.
  lines_[1].replace(1, 16, "1A00000101999999");  // no such transaction number
  // The transaction number matches, but the deadline does not, so the line is not matched.
  lines_[2].replace(88, 8, "20261222");          // right number, another deadline
  // Status '99' is not an answer, so the line gets the not-an-answer message.
  lines_[3].replace(129, 2, "99");               // not an answer
  std::vector<ResultLine> lines;
  const ResultImport r = Import(&lines);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(lines[0].message, "資料庫無對應資料");
  EXPECT_EQ(lines[1].message, "資料庫無對應資料");
  EXPECT_FALSE(lines[1].matched);
  EXPECT_EQ(lines[2].message, "非回饋格式");
  EXPECT_EQ(r.successes, 0u);
  // Unmatched lines leave their records in the sent state '11'.
  EXPECT_EQ(Text("SELECT APDSTAT FROM ACMPAY WHERE APDSEQ = '202612110001'"), "11");
  EXPECT_EQ(Text("SELECT APDSTAT FROM ACMPAY WHERE APDSEQ = '202612110002'"), "11");
}

TEST_P(ResultImportTest, MalformedFramesAreRefusedWhole) {
  // Checks that the whole file is refused: nothing is reported line by line and no record becomes
  // answered.
  const auto refuse = [this](const char* why) {
    std::vector<ResultLine> lines;
    const ResultImport r = ImportBankResult(*pub_, *data_, Write(),
                                            [&lines](const ResultLine& l) { lines.push_back(l); });
    EXPECT_FALSE(r.ok) << why;
    EXPECT_EQ(r.message, kBadResultFile) << why;
    EXPECT_TRUE(lines.empty()) << why;
    EXPECT_EQ(Text("SELECT COUNT(*) FROM ACMPAY WHERE APDSTAT = '00'"), "0") << why;
  };
  const std::vector<std::string> good = lines_;
  lines_[2].pop_back();
  refuse("a detail of 199 characters");
  // Every case starts again from the clean answer lines.
  lines_ = good;
  lines_[0][43] = '1';
  refuse("the upload itself, not an answer");
  lines_ = good;
  // Writes another bank's code in the trailer.
  lines_[4].replace(23, 7, "0120000");
  refuse("another bank's trailer");
  lines_ = good;
  lines_.pop_back();
  refuse("no trailer");
}

TEST_P(ResultImportTest, TrailerFiguresThatDisagreeOnlyWarn) {
  std::vector<ResultLine> lines;
  const ResultImport fine = Import(&lines);
  ASSERT_TRUE(fine.ok);
  EXPECT_TRUE(fine.warnings.empty());

  lines_[4].replace(56, 10, "0000000004");        // count
  lines_[4].replace(40, 16, "0000000000000001");  // total
  lines.clear();
  const ResultImport r = Import(&lines);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.successes, 3u);
  // The trailer total has two implied decimals: its 1 reads as 0.01, while the details add up to
  // 5,001,235.00.
  EXPECT_EQ(r.warnings, (std::vector<std::string>{
                            "尾筆資料之總筆數與明細不符（尾筆 4 筆，明細 3 筆）",
                            "尾筆資料之總金額與明細不符（尾筆 0.01 元，明細 5,001,235.00 元）"}));
  // A figure that is no number differs as well.
  lines_[4].replace(56, 10, "00000000AB");
  lines.clear();
  const ResultImport letters = Import(&lines);
  ASSERT_TRUE(letters.ok);
  ASSERT_EQ(letters.warnings.size(), 2u);
  // The count warning begins with kTrailerCountDiffers.
  EXPECT_EQ(letters.warnings[0].rfind(kTrailerCountDiffers, 0), 0u);
}

// Bytes that are no digits or letters in the fields the import stores or matches by refuse the
// file: nothing of them reaches the database or the lists.
TEST_P(ResultImportTest, FieldsOfTheWrongCharactersRefuseTheFile) {
  // Which line and offset to overwrite, the bytes to write there, and the detail text expected.
  struct Case {
    std::size_t line, at;
    std::string bytes;
    const char* detail;
  };
  const Case cases[] = {
      {2, 1, "\xFF\xFF", "第3行明細資料之委託單位交易序號不正確：「\\xFF\\xFF00000101000002」"},
      {2, 1, "\xA5\xD2", "第3行明細資料之委託單位交易序號不正確：「甲00000101000002」"},
      {3, 131, "\xFF", "第4行明細資料之銀行交易序號不正確：「\\xFF234567890」"},
      {1, 145, "2026121A", "第2行明細資料之實際扣帳日不正確：「2026121A」"},
      {0, 32, "ABCDEFGH", "第1行首筆資料之扣款日不正確：「ABCDEFGH」"},
      {0, 32, "20261399", "第1行首筆資料之扣款日不正確：「20261399」"},
      {4, 121, "1", "第5行尾筆資料之資料方向不正確：「1」"},
  };
  const std::vector<std::string> good = lines_;
  for (const Case& c : cases) {
    lines_ = good;
    // Replacing the same number of bytes keeps the line length, so only the characters are wrong.
    lines_[c.line].replace(c.at, c.bytes.size(), c.bytes);
    std::vector<ResultLine> lines;
    const ResultImport r = ImportBankResult(*pub_, *data_, Write(),
                                            [&lines](const ResultLine& l) { lines.push_back(l); });
    EXPECT_FALSE(r.ok) << c.detail;
    EXPECT_EQ(r.message, kBadResultFile);
    // The detail names the line, numbered from 1, and the field, and shows the bytes with
    // unprintable ones escaped.
    EXPECT_EQ(r.detail, c.detail);
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(Text("SELECT COUNT(*) FROM ACMPAY WHERE APDSTAT = '00'"), "0") << c.detail;
  }
}

// The first pass vouches for the usual detail line by a quick look at its bytes and reads the
// rest in full: whatever byte stands anywhere in a line, the quick look takes nothing the full
// reading refuses, and it takes the answered lines of a real upload.
TEST_P(ResultImportTest, TheQuickLookNeverTakesALineTheFullReadingRefuses) {
  if (GetParam() != db::Engine::kSqlite) GTEST_SKIP() << "no database involved";
  for (std::size_t i = 1; i <= 3; ++i) {
    EXPECT_TRUE(DetailPlainlyReadable(lines_[i])) << i;
    EXPECT_TRUE(DetailReadable(lines_[i])) << i;
  }
  const std::string good = lines_[1];
  // The length 6 keeps the leading NUL byte in the string; printable characters follow it.
  const std::string bytes = std::string("\x00\x1F\x7F\x80\xA4\xFF", 6) + " 0A-z~";
  std::size_t refused = 0;
  for (std::size_t at = 0; at < good.size(); ++at) {
    for (const char b : bytes) {
      std::string line = good;
      line[at] = b;
      const bool full = DetailReadable(line);
      refused += full ? 0 : 1;
      // The quick look may refuse more than the full reading, but it must never accept a line the
      // full reading refuses.
      EXPECT_TRUE(full || !DetailPlainlyReadable(line))
          << "byte " << static_cast<int>(static_cast<unsigned char>(b)) << " at " << at;
    }
  }
  EXPECT_GT(refused, good.size());  // the sweep did reach fields the reading checks
  // One character short, one too long, and the first character replaced by '1': none passes the
  // quick look.
  for (const std::string& line : {good.substr(1), good + "0", std::string("1") + good.substr(1)}) {
    EXPECT_FALSE(DetailPlainlyReadable(line));
  }
}

// The bank answers a transaction once: a second line for it is a failure and is not applied,
// and the counts hold it once, as a failure.
TEST_P(ResultImportTest, ATransactionAnsweredTwiceIsAppliedOnce) {
  // A copy of detail 1 with another bank number, inserted just before the trailer.
  std::string again = lines_[1];
  again.replace(131, 10, "9999999999");
  lines_.insert(lines_.begin() + 4, again);
  std::vector<ResultLine> lines;
  const ResultImport r = Import(&lines);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.lines, 4u);
  EXPECT_EQ(r.successes, 3u);
  EXPECT_EQ(r.failures, 1u);
  // The amount counts only the applied first answer.
  EXPECT_EQ(r.amount, 5001235);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[3].message, "交易序號重複");
  EXPECT_FALSE(lines[3].success);
  // The first answer's bank number stays in place.
  EXPECT_EQ(Text("SELECT APDBKTRNNO FROM ACMPAY WHERE APDSEQ = '202612110001'"), "1234567890");
  ASSERT_EQ(r.warnings.size(), 2u);  // the trailer counted three
}

// Repeats are found by the whole transaction number, whatever its shape: the same six digits
// under another company code or batch are another number, and numbers that are not eight + two
// characters and six digits repeat as well.
TEST_P(ResultImportTest, RepeatsAreFoundByTheWholeNumber) {
  struct Case {
    const char* first;
    const char* second;
    bool repeat;
  };
  for (const Case& c : {Case{"1A00000101000001", "1A00000102000001", false},
                        Case{"1A00000101000001", "2A00000101000001", false},
                        Case{"1A0000010100000A", "1A0000010100000A", true},
                        Case{"SHORT", "SHORT", true},
                        Case{"1A00000101999999", "1A00000101999999", true}}) {
    SCOPED_TRACE(std::string(c.first) + " / " + c.second);
    std::vector<std::string> saved = lines_;
    std::string second = lines_[1];
    // The number is padded to the field's 16 characters.
    lines_[1].replace(1, 16, std::string(c.first) + std::string(16 - strlen(c.first), ' '));
    second.replace(1, 16, std::string(c.second) + std::string(16 - strlen(c.second), ' '));
    lines_.insert(lines_.begin() + 4, second);
    std::vector<ResultLine> lines;
    const ResultImport r = Import(&lines);
    // The lines are restored before the asserts so that the next case starts from the clean
    // answer.
    lines_ = saved;
    ASSERT_TRUE(r.ok) << r.message;
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3].message == "交易序號重複", c.repeat) << lines[3].message;
  }
}

TEST_P(UploadTest, HeaderValuesThatDoNotFitWriteNoFile) {
  // The header refusal names the field and writes no file.
  company_.id_no = "83120451999";  // eleven characters in a field of ten
  const UploadResult r = Upload("x.txt", {"202612110001"});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, "首筆資料：統一編號過長，檔案未拷貝。");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "x.txt"));
  EXPECT_EQ(Text("SELECT APDSTAT FROM ACMPAY WHERE APDSEQ = '202612110001'"), "99");
}

TEST_P(UploadTest, RemakeRefusesARecordThatNoLongerFits) {
  ASSERT_TRUE(Upload("first.txt", {"202612110001", "202612110002"}).ok);
  // The remake checks the records as they stand now, not as they were sent.
  data_->Execute(
      "UPDATE ACMPAY SET APDCROSSNO = '01020304050607080910' WHERE APDSEQ = '202612110002'");
  const UploadResult r = WriteRemake(*data_, company_, "20261211", "2026121401", dir_ / "a.txt");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, "明細資料（序號 202612110002）：銷帳編號過長，檔案未拷貝。");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "a.txt"));
}

}  // namespace
}  // namespace duvo::debit
