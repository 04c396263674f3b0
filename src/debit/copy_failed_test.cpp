/*
 * Checks the re-issue of debits already sent to the bank. The list tests fill WkAcmPay from one
 * batch or from a range of upload days, with or without only the refused records, and check which
 * rows appear and what values they carry. The copy tests then change selected rows in bulk and
 * call CopyListedRows. Those tests compare every column of ACMPAY before and after, to show that
 * the source records stay as they were and that only the new waiting copies appear. Each test gets
 * fresh data, public and work databases in a temporary folder, seeded with the eight records
 * described above the fixture.
 */
#include "debit/copy_failed.h"

#include <gtest/gtest.h>

#include "core/db/migrations.h"
#include "debit/records.h"
#include "shared/strings.h"
#include "support/temp_dir.h"

namespace duvo::debit {
namespace {

using duvo::testing::TempDir;

// Batch 2026121401, written on 12-11 for 12-14:
//   B1 answered, success "0000"        B2 answered "4001" 存款不足
//   B3 answered, success, no text      B4 answered "4002" 帳號不符
//   B5 still marked sent ("11")
// Batch 2026121402 of the same day: B6 answered "4001". Written on 12-12: L1 answered "4001".
// W1 still waits (never written to a file, though it names a copy date).
class CopyFailedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // All three databases are migrated as of 20261211, the day batch 01 is written to its file.
    const db::MigrationContext at{"20261211"};
    data_ = db::OpenDatabase(db::DbKind::kData, dir_ / "Data01.db", "", at, true);
    pub_ = db::OpenDatabase(db::DbKind::kPublic, dir_ / "Public.db", "", at, true);
    work_ = db::OpenDatabase(db::DbKind::kWork, dir_ / "Work.db", "", at, true);
    // The list looks up branch names: 012/0035 is the payer branch of every seeded record and
    // 099/0012 the receiving one, which RowsCarryTheRecordAndTheBankAnswer reads back.
    pub_->Execute(
        "INSERT INTO BANKID (BKID, BKBRANCH, BKNAME) VALUES ('099', '0012', '本行營業部')");
    pub_->Execute("INSERT INTO BANKID (BKID, BKBRANCH, BKNAME) VALUES ('012', '0035', '他行分行')");
    // B1 and B3 have success codes of different widths ("0000" and "0") and no message, and
    // neither is listed when failed_only is set.
    Add("B1", "20261211", "01", "00", "0000", "", 1000);
    Add("B2", "20261211", "01", "00", "4001", "存款不足", 2000);
    Add("B3", "20261211", "01", "00", "0", "", 300);
    Add("B4", "20261211", "01", "00", "4002", "帳號不符", 4000);
    // B5 is in the batch but has no bank answer, so only the unfiltered batch lists it.
    Add("B5", "20261211", "01", "11", "", "", 500);
    Add("B6", "20261211", "02", "00", "4001", "存款不足", 600);
    Add("L1", "20261212", "01", "00", "4001", "存款不足", 700);
    // W1 names a copy date but has no batch and state "99", so batch criteria cannot reach it, and
    // the day cases show that upload days skip it too.
    Add("W1", "20261211", "", "99", "", "", 800);
  }
  // Every other column is shared by all records, while the customer, cross number and transaction
  // number come from seq (B2 gives CB2, XB2, TB2), so a copy can be traced to its source by
  // customer.
  void Add(const std::string& seq, const std::string& copy_date, const std::string& patch,
           const std::string& stat, const std::string& code, const std::string& message,
           long long amount) {
    data_->Execute(
        "INSERT INTO ACMPAY (APDSEQ, APDCOMNO, APDKEYDATE, APDPAYDATE, APDCTID, APDOTHERNAME, "
        "APDBKBROUT, APDBKACTOUT, APDBKACTNAMEOUT, APDOTHERSNID, APDCASH, APDCROSSNO, "
        "APDDUEDATE, APDCANDUE, APDREMARK, APDGRPCODE, APDTYPE, APDPAYTYPE, APDPAYCODE, "
        "APDBKBRIN, APDBKACTIN, APDCOMEFROM, APDAUTH, APDTIME1, APDSTAT, APDCOPYDATE, "
        "APDPATCHNO, APDTRNNO, APDRSCODE, APDSTATMSG) VALUES (?, '1A000001', '20261201', "
        "'20261214', ?, ?, '0120035', '52000000007', '戶名', 'A123456789', ?, ?, '20261231', 1, "
        "'原備註', 'G1', '520', '10001', '0001', '0990012', '00110000036', '人工登錄', 'clerk', "
        "'2026/12/1', ?, ?, ?, ?, ?, ?)",
        {seq, "C" + seq, "客戶" + seq, amount, "X" + seq, stat, copy_date, patch, "T" + seq, code,
         message});
  }
  std::string Listed() {
    std::string out;
    // Renders the list as space-separated record numbers in record-number order, with "*" after
    // selected rows; an empty list gives "".
    work_->QueryEach("SELECT WKSEQNO, WKACTIVE FROM WkAcmPay ORDER BY WKSEQNO", {},
                     [&out](const db::Row& r) {
                       out += (out.empty() ? "" : " ") + Trim(r.Text("WKSEQNO")) +
                              (r.Text("WKACTIVE") == "*" ? "*" : "");
                       return true;
                     });
    return out;
  }
  std::string Work(const std::string& column, const std::string& seq) {
    // One trimmed column of the listed row with record number seq.
    return Trim(
        work_->Scalar("SELECT " + column + " FROM WkAcmPay WHERE WKSEQNO = ?", {seq}).AsText());
  }
  // Every column of every record, to show that copying changes none of them.
  std::string AllRecords(const std::string& where = "1 = 1") {
    std::string out;
    // Appends each column as text with a "|" after it, one line per record in record-number order,
    // so any changed value changes the string.
    data_->QueryEach("SELECT * FROM ACMPAY WHERE " + where + " ORDER BY APDSEQ", {},
                     [&out](const db::Row& r) {
                       for (std::size_t k = 0; k < r.size(); ++k) out += r[k].AsText() + "|";
                       out += "\n";
                       return true;
                     });
    return out;
  }
  static CopyCriteria Batch(const std::string& batch, bool failed_only) {
    CopyCriteria c;
    // Batch criteria always use copy date 20261211, the day both seeded batches were written.
    c.copy_date = "20261211";
    c.batch_text = batch;
    c.failed_only = failed_only;
    return c;
  }
  static CopyCriteria Days(const std::string& from, const std::string& to, bool failed_only) {
    CopyCriteria c;
    c.by_batch = false;
    c.date_from = from;
    c.date_to = to;
    c.failed_only = failed_only;
    return c;
  }

  TempDir dir_;
  // Copies are keyed on 2026-12-15 at 10:05:07, so their record numbers are 20261215 plus a
  // four-digit counter (202612150001 first).
  FixedClock clock_{Date{2026, 12, 15}, 10, 5, 7};
  std::unique_ptr<db::Connection> data_, pub_, work_;
};

TEST_F(CopyFailedTest, ListsByBatchOrByUploadDays) {
  struct Case {
    CopyCriteria criteria;
    const char* listed;
  };
  // The cases share one list, and each FillCopyList empties WkAcmPay first, so no row carries over
  // from the case before.
  const Case cases[] = {
      {Batch("2026121401", false), "B1* B2* B3* B4* B5*"},
      // Failures only: answered with a text; a success has none, a sent record no answer.
      {Batch("2026121401", true), "B2* B4*"},
      {Batch("2026121402", true), "B6*"},
      {Batch("2026121403", false), ""},
      // By upload days: never a waiting record, whatever copy date it names.
      {Days("20261211", "20261211", false), "B1* B2* B3* B4* B5* B6*"},
      {Days("20261211", "20261211", true), "B2* B4* B6*"},
      {Days("", "", true), "B2* B4* B6* L1*"},
      {Days("20261212", "", false), "L1*"},
      // Refused criteria list nothing.
      {Days("20261212", "20261211", false), ""},
      {Batch("", false), ""},
  };
  // On failure, the criteria are printed as the batch, the day range and the filter flag.
  for (const Case& c : cases) {
    FillCopyList(*data_, *pub_, *work_, c.criteria);
    EXPECT_EQ(Listed(), c.listed) << c.criteria.batch_text << " " << c.criteria.date_from << "-"
                                  << c.criteria.date_to << " " << c.criteria.failed_only;
  }
}

TEST_F(CopyFailedTest, OnlySuccessesInTheBatchListNothingWhenFailuresOnly) {
  // After B2, B4 and B5 are removed, batch 01 holds only successes.
  data_->Execute("DELETE FROM ACMPAY WHERE APDSEQ IN ('B2', 'B4', 'B5')");
  const ListTotals totals = FillCopyList(*data_, *pub_, *work_, Batch("2026121401", true));
  // Failures-only criteria that match nothing give zero rows and an empty list, not an error.
  EXPECT_EQ(totals.rows, 0u);
  EXPECT_EQ(Listed(), "");
}

TEST_F(CopyFailedTest, RowsCarryTheRecordAndTheBankAnswer) {
  const ListTotals totals = FillCopyList(*data_, *pub_, *work_, Batch("2026121401", true));
  EXPECT_EQ(totals.selected, 2u);
  // Both failures are selected: B2's 2000 plus B4's 4000 makes 6000.
  EXPECT_EQ(totals.total, 6000);
  // List dates are shown in ROC years: 2026 - 1911 = 115, so 20261214 becomes 1151214.
  EXPECT_EQ(Work("WKPAYDATE", "B2"), "1151214");
  EXPECT_EQ(Work("WKDUEDATE", "B2"), "1151231");
  EXPECT_EQ(Work("WKBKNAMEOUT", "B2"), "他行分行");
  EXPECT_EQ(Work("WKBKNAMEIN", "B2"), "本行營業部");
  EXPECT_EQ(Work("WKRSCODE", "B2"), "4001");
  EXPECT_EQ(Work("WKSTATMSG", "B2"), "存款不足");
  EXPECT_EQ(Work("WKTRNNO", "B2"), "TB2");
  EXPECT_EQ(Work("WKTRNTYPE", "B2"), "520");
}

TEST_F(CopyFailedTest, CopiesTwoOfFiveSelectedRowsWithANewDebitDate) {
  FillCopyList(*data_, *pub_, *work_, Batch("2026121401", false));
  // Only B2 and B4 stay selected, which is why the bulk change reports two rows.
  work_->Execute("UPDATE WkAcmPay SET WKACTIVE = '' WHERE WKSEQNO IN ('B1', 'B3', 'B5')");
  BulkChange change;
  change.pay_date = true;
  // ROC 1151221 is stored on the copy as 20261221, as the expected APDPAYDATE shows.
  change.pay_date_roc = "1151221";
  EXPECT_EQ(ApplyBulkChangeToList(*work_, change), 2u);
  EXPECT_EQ(Work("WKPAYDATE", "B1"), "1151214");  // unselected rows keep theirs
  const std::string before = AllRecords();

  const std::vector<std::string> seqs =
      CopyListedRows(*data_, *work_, "1A000001", "copier", clock_);

  EXPECT_EQ(seqs, (std::vector<std::string>{"202612150001", "202612150002"}));
  EXPECT_EQ(Listed(), "");
  // The sources are as they were; only the two copies are new.
  EXPECT_EQ(AllRecords("APDSEQ NOT IN ('202612150001', '202612150002')"), before);
  // The eight seeded records plus two copies make ten.
  EXPECT_EQ(data_->Scalar("SELECT COUNT(*) FROM ACMPAY").AsInt(), 10);
  std::unique_ptr<db::Row> copy =
      data_->QueryOne("SELECT * FROM ACMPAY WHERE APDSEQ = '202612150002'");
  ASSERT_TRUE(copy);
  // The copy keeps the source's customer, banks, accounts and remark. It takes the listed pay date
  // and amount, today's key date and the copier as keyer and modifier. APDCANDUE goes from the
  // source's 1 to 0. The state becomes waiting ("99"), and the batch, copy date, transaction
  // number and bank answer are cleared.
  const std::pair<const char*, const char*> expected[] = {
      {"APDCOMNO", "1A000001"},
      {"APDKEYDATE", "20261215"},
      {"APDPAYDATE", "20261221"},
      {"APDDUEDATE", "20261231"},
      {"APDCASH", "4000"},
      {"APDREMARK", "原備註"},
      {"APDCTID", "CB4"},
      {"APDOTHERNAME", "客戶B4"},
      {"APDBKBROUT", "0120035"},
      {"APDBKACTOUT", "52000000007"},
      {"APDBKACTNAMEOUT", "戶名"},
      {"APDOTHERSNID", "A123456789"},
      {"APDCROSSNO", "XB4"},
      {"APDGRPCODE", "G1"},
      {"APDTYPE", "520"},
      {"APDPAYTYPE", "10001"},
      {"APDPAYCODE", "0001"},
      {"APDBKBRIN", "0990012"},
      {"APDBKACTIN", "00110000036"},
      {"APDCANDUE", "0"},
      {"APDCOMEFROM", "系統複製"},
      {"APDAUTH", "copier"},
      {"APDMODIFIER", "copier"},
      {"APDTIME1", "2026/12/15"},
      {"APDTIME2", "2026/12/15 10:05:07"},
      {"APDSTAT", "99"},
      {"APDCOPYDATE", ""},
      {"APDPATCHNO", ""},
      {"APDTRNNO", ""},
      {"APDRSCODE", ""},
      {"APDSTATMSG", ""},
  };
  for (const auto& [column, value] : expected) {
    EXPECT_EQ(Trim(copy->Text(column)), value) << column;
  }
  EXPECT_EQ(
      Trim(data_->Scalar("SELECT APDCTID FROM ACMPAY WHERE APDSEQ = '202612150001'").AsText()),
      "CB2");
}

TEST_F(CopyFailedTest, CopyingTheSameBatchTwiceMakesTwoSetsAndTheCounterGoesOn) {
  for (int k = 0; k < 2; ++k) {
    // The second pass lists B6 again: its source is unchanged, and the first copy waits without a
    // batch, so it is not listed.
    FillCopyList(*data_, *pub_, *work_, Batch("2026121402", false));
    CopyListedRows(*data_, *work_, "1A000001", "copier", clock_);
  }
  // One source and two copies share customer CB6.
  EXPECT_EQ(data_->Scalar("SELECT COUNT(*) FROM ACMPAY WHERE APDCTID = 'CB6'").AsInt(), 3);
  // Both passes run on the same fixed day, so the counter goes on from 0001 to 0002 instead of
  // restarting.
  EXPECT_EQ(
      Trim(data_->Scalar("SELECT MAX(APDSEQ) FROM ACMPAY WHERE APDSEQ LIKE '2026%'").AsText()),
      "202612150002");
}

TEST_F(CopyFailedTest, AFailedCopyWritesNothingAndKeepsTheList) {
  FillCopyList(*data_, *pub_, *work_, Batch("2026121401", true));
  // The second record cannot be added: the first must not stay behind alone.
  data_->Execute(
      "CREATE TRIGGER refuse_b4 BEFORE INSERT ON ACMPAY WHEN NEW.APDCTID = 'CB4' BEGIN "
      "SELECT RAISE(ABORT, 'disk full'); END");
  const std::string before = AllRecords();
  EXPECT_ANY_THROW(CopyListedRows(*data_, *work_, "1A000001", "copier", clock_));
  EXPECT_EQ(AllRecords(), before);
  EXPECT_EQ(Listed(), "B2* B4*");
  // The day's counter was not used up by the failed copy.
  data_->Execute("DROP TRIGGER refuse_b4");
  EXPECT_EQ(CopyListedRows(*data_, *work_, "1A000001", "copier", clock_),
            (std::vector<std::string>{"202612150001", "202612150002"}));
}

TEST_F(CopyFailedTest, BulkChangeWorksOnTheListAloneAndIsRefusedAsInMaintenance) {
  FillCopyList(*data_, *pub_, *work_, Batch("2026121401", true));
  const std::string before = AllRecords();
  BulkChange change;
  change.amount = change.remark = true;
  // The comma is accepted and the amount becomes 1234, and the remark is stored trimmed.
  change.amount_text = "1,234";
  change.remark_text = " 再扣 ";
  EXPECT_EQ(ApplyBulkChangeToList(*work_, change), 2u);
  EXPECT_EQ(Work("WKCASH", "B4"), "1234");
  EXPECT_EQ(Work("WKREMARK", "B4"), "再扣");
  const SelectedSum sum = SelectedRowsSum(*work_);
  EXPECT_EQ(sum.count, 2);
  // Two selected rows of 1234 each give 2468.
  EXPECT_EQ(sum.total, 2468);

  // A refused change writes nothing to the list, and no change ever reaches ACMPAY.
  change.amount_text = "5000001";  // above the limit of one debit: nothing changes
  EXPECT_EQ(ApplyBulkChangeToList(*work_, change), 0u);
  EXPECT_EQ(Work("WKCASH", "B4"), "1234");
  EXPECT_EQ(AllRecords(), before);
}

// Each refusal names the field the form should return to. With batch criteria the copy date is
// checked before the batch. With days, empty ends are allowed, each end must be a real eight-digit
// date (20260230 and the seven-digit 2026123 fail), and a reversed range is refused on the start.
TEST(CopyCriteriaCheck, RefusesAsTheFormDoes) {
  struct Case {
    CopyCriteria criteria;
    const char* message;
    CopyField field;
  };
  auto batch = [](const char* copy_date, const char* text) {
    CopyCriteria c;
    c.copy_date = copy_date;
    c.batch_text = text;
    return c;
  };
  auto days = [](const char* from, const char* to) {
    CopyCriteria c;
    c.by_batch = false;
    c.date_from = from;
    c.date_to = to;
    return c;
  };
  const Case cases[] = {
      {batch("", "2026121401"), "拷貝日期不得空白", CopyField::kCopyDate},
      {batch("20261332", "2026121401"), "日期不合法", CopyField::kCopyDate},
      {batch("20261211", ""), "拷貝序號不可空白", CopyField::kBatch},
      {batch("20261211", "2026121401"), "", CopyField::kNone},
      {days("", ""), "", CopyField::kNone},
      {days("20260230", ""), "日期不合法", CopyField::kDateFrom},
      {days("", "2026123"), "日期不合法", CopyField::kDateTo},
      {days("20261212", "20261211"), "起日不得大於迄日", CopyField::kDateFrom},
  };
  for (const Case& c : cases) {
    const CopyRefusal r = CheckCopyCriteria(c.criteria);
    EXPECT_EQ(r.message, c.message) << c.criteria.copy_date << c.criteria.date_from;
    EXPECT_EQ(r.field, c.field) << c.message;
  }
  // The wording of an order refusal depends on which end was edited and on whether the date was
  // picked from the calendar.
  EXPECT_EQ(CheckCopyDateOrder("20261212", "20261211", CopyField::kDateTo, false).message,
            "迄日不得小於起日");
  EXPECT_EQ(CheckCopyDateOrder("20261212", "20261211", CopyField::kDateTo, true).message,
            "迄日不可小於起日");
  EXPECT_EQ(CheckCopyDateOrder("20261212", "20261211", CopyField::kDateFrom, true).message,
            "起日不可大於迄日");
  // The empty copy date refusal is shown as a notice box.
  EXPECT_EQ(CheckCopyCriteria(batch("", "")).box, BoxKind::kNotice);
}

}  // namespace
}  // namespace duvo::debit
