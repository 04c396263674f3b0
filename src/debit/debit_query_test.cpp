/*
 * Tests the debit query against three fresh databases. The fixture holds eight records that differ
 * in status, result code, date, group and customer, plus a key set for G1 and one bank branch. The
 * tests cover the success-code rule, which records each status box keeps, the totals, and
 * filtering by date, batch, group and customer. They also cover the WkAcmPay list and its three
 * outputs, and the refusals of the criteria check. Listed and Boxes build the "seq:state" strings
 * and the box-only criteria that the cases compare.
 */
#include "debit/debit_query.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/db/migrations.h"
#include "debit/records.h"
#include "shared/strings.h"
#include "support/temp_dir.h"

namespace duvo::debit {
namespace {

using duvo::testing::ReadFile;
using duvo::testing::TempDir;

// The exported text file is compared byte for byte with this fixture.
const std::filesystem::path kGolden = std::filesystem::path(DUVO_FIXTURES_DIR) / "debit";

// Records for the debit date 12-14 unless said, group G1 (key set account 77700000001):
//   Q1 waiting                  Q2 sent, batch 01 of 12-11      Q3 answered "0000"
//   Q4 answered " 0"            Q5 answered "4001" 存款不足     Q6 answered with no code
//   Q7 a status the query does not know ("22")                  Q8 G2, C2, 12-20, answered "000"
class DebitQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const db::MigrationContext at{"20261211"};
    data_ = db::OpenDatabase(db::DbKind::kData, dir_ / "Data01.db", "", at, true);
    pub_ = db::OpenDatabase(db::DbKind::kPublic, dir_ / "Public.db", "", at, true);
    work_ = db::OpenDatabase(db::DbKind::kWork, dir_ / "Work.db", "", at, true);
    pub_->Execute("INSERT INTO BANKID (BKID, BKBRANCH, BKNAME) VALUES ('012', '0035', '他行分行')");
    // Through GRPKEYSET and KEYSET, group G1 collects into 77700000001. A waiting G1 record is
    // expected to show that account.
    data_->Execute("INSERT INTO GRPKEYSET (GRPCODE, SETID) VALUES ('G1', 'K1')");
    data_->Execute("INSERT INTO KEYSET (SETID, ACTIN) VALUES ('K1', '77700000001')");
    Add("Q1", "C1", "G1", "20261214", "99", "", "");
    Add("Q2", "C1", "G1", "20261214", "11", "", "");
    Add("Q3", "C1", "G1", "20261214", "00", "0000", "");
    Add("Q4", "C1", "G1", "20261214", "00", " 0", "");
    Add("Q5", "C1", "G1", "20261214", "00", "4001", "存款不足");
    Add("Q6", "C1", "G1", "20261214", "00", "", "");
    Add("Q7", "C1", "G1", "20261214", "22", "", "");
    Add("Q8", "C2", "G2", "20261220", "00", "000", "");
  }
  void Add(const std::string& seq, const std::string& customer, const std::string& group,
           const std::string& pay_date, const std::string& stat, const std::string& code,
           const std::string& message) {
    // Each non-waiting record gets copy date 20261211 and batch "01". The 12-14 records therefore
    // form batch 2026121401, while Q8, dated 12-20, does not.
    const bool sent = stat != kStatEntered;
    data_->Execute(
        "INSERT INTO ACMPAY (APDSEQ, APDCTID, APDOTHERNAME, APDGRPCODE, APDPAYTYPE, APDPAYCODE, "
        "APDPAYDATE, APDDUEDATE, APDCASH, APDBKBROUT, APDBKACTOUT, APDBKACTNAMEOUT, APDBKACTIN, "
        "APDCOMEFROM, APDSTAT, APDCOPYDATE, APDPATCHNO, APDRSCODE, APDSTATMSG) VALUES (?, ?, ?, ?, "
        "'10001', '0001', ?, '20261231', 100, '0120035', '52000000007', '戶名', '00110000036', "
        "'人工登錄', ?, ?, ?, ?, ?)",
        {seq, customer, "客戶" + customer, group, pay_date, stat, sent ? "20261211" : "",
         sent ? "01" : "", code, message});
  }
  // "seq:state" of the listed rows in record order.
  std::string Listed(const QueryCriteria& criteria, QueryTotals* totals = nullptr) {
    std::string out;
    // Each kept row is recorded with its state text, in the order QueryDebits gives it.
    const QueryTotals t = QueryDebits(*data_, *pub_, criteria, [&out](const QueryRow& row) {
      out += (out.empty() ? "" : " ") + row.seq + ":" + row.state;
    });
    if (totals) *totals = t;
    return out;
  }
  // Only the boxes are set. The dates stay empty, so the whole date range is open.
  static QueryCriteria Boxes(bool waiting, bool sent, bool succeeded, bool failed) {
    QueryCriteria c;
    c.status = {waiting, sent, succeeded, failed};
    return c;
  }

  TempDir dir_;
  std::unique_ptr<db::Connection> data_, pub_, work_;
};

TEST(SuccessCode, IsZeroInOneToFourDigits) {
  // " 00 " passes after trimming. "00000" is too long and "O" is a letter.
  for (const char* code : {"0", "00", "000", "0000", " 00 "}) EXPECT_TRUE(CountsAsPaid(code));
  for (const char* code : {"", " ", "00000", "4001", "0001", "O"}) {
    EXPECT_FALSE(CountsAsPaid(code)) << "[" << code << "]";
  }
}

TEST_F(DebitQueryTest, StatusBoxesKeepTheirRecordsAndUnknownStatusesAlways) {
  struct Case {
    QueryCriteria criteria;
    const char* listed;
  };
  // Each box adds the records of its own state. Q7 appears in every case, because an unknown
  // status is always kept.
  const Case cases[] = {
      {QueryCriteria{}, "Q1:待轉 Q7:已回饋"},  // the default box: waiting only
      {Boxes(false, true, false, false), "Q2:已轉出 Q7:已回饋"},
      {Boxes(false, false, true, false), "Q3:已回饋 Q4:已回饋 Q7:已回饋 Q8:已回饋"},
      {Boxes(false, false, false, true), "Q5:已回饋 Q6:已回饋 Q7:已回饋"},
      {Boxes(false, false, false, false), "Q7:已回饋"},
      {Boxes(true, true, true, true),
       "Q1:待轉 Q2:已轉出 Q3:已回饋 Q4:已回饋 Q5:已回饋 Q6:已回饋 Q7:已回饋 Q8:已回饋"},
  };
  for (const Case& c : cases) {
    const StatusBoxes& b = c.criteria.status;
    EXPECT_EQ(Listed(c.criteria), c.listed) << b.waiting << b.sent << b.succeeded << b.failed;
  }
}

TEST_F(DebitQueryTest, CountsSuccessesByCodeAndEveryOtherAnswerAsAFailure) {
  QueryTotals totals;
  // Eight records at 100 each total 800. Failures count Q5, Q6 (with no code) and Q7 (of unknown
  // status).
  Listed(Boxes(true, true, true, true), &totals);
  EXPECT_EQ(totals.rows, 8u);
  EXPECT_EQ(totals.total, 800);
  EXPECT_EQ(totals.succeeded, 3u);  // Q3, Q4, Q8
  EXPECT_EQ(totals.failed, 3u);     // Q5, Q6 without a code, Q7 of an unknown status
}

TEST_F(DebitQueryTest, SelectsByDateBatchGroupAndCustomer) {
  struct Case {
    QueryCriteria criteria;
    const char* listed;
  };
  QueryCriteria all = Boxes(true, true, true, true);
  auto with = [&all](auto change) {
    QueryCriteria c = all;
    change(c);
    return c;
  };
  // A start of 12-15 leaves only Q8. An end of 12-14 leaves everything but Q8.
  const Case cases[] = {
      {with([](QueryCriteria& c) { c.date_from = "20261215"; }), "Q8"},
      {with([](QueryCriteria& c) { c.date_to = "20261214"; }), "Q1 Q2 Q3 Q4 Q5 Q6 Q7"},
      {with([](QueryCriteria& c) { c.group = "G2"; }), "Q8"},
      {with([](QueryCriteria& c) { c.customer = "C2"; }), "Q8"},
      {with([](QueryCriteria& c) { c.customer = "C"; }), ""},  // exact, not a prefix
      // A batch never holds a waiting record.
      {with([](QueryCriteria& c) {
         c.by_batch = true;
         c.copy_date = "20261211";
         c.batch_text = "2026121401";
       }),
       "Q2 Q3 Q4 Q5 Q6 Q7"},
      {with([](QueryCriteria& c) {
         c.by_batch = true;
         c.copy_date = "20261211";
         c.batch_text = "2026121401";
         // Empty status boxes keep only waiting records, which a batch never holds, so only the
         // always-kept Q7 remains.
         c.status = {};
       }),
       "Q7"},
      {with([](QueryCriteria& c) { c.date_from = "20261314"; }), ""},  // refused
  };
  for (const Case& c : cases) {
    std::string seqs;
    QueryDebits(*data_, *pub_, c.criteria,
                [&seqs](const QueryRow& row) { seqs += (seqs.empty() ? "" : " ") + row.seq; });
    EXPECT_EQ(seqs, c.listed) << c.criteria.date_from << "-" << c.criteria.date_to << " "
                              << c.criteria.group << " " << c.criteria.customer;
  }
}

TEST_F(DebitQueryTest, ListRowsShowBatchAndTheAccountTheDebitGoesTo) {
  const QueryTotals totals = FillQueryList(*data_, *pub_, *work_, Boxes(true, true, true, true));
  EXPECT_EQ(totals.rows, 8u);
  auto work = [this](const char* column, const char* seq) {
    return Trim(
        work_->Scalar(std::string("SELECT ") + column + " FROM WkAcmPay WHERE WKSEQNO = ?", {seq})
            .AsText());
  };
  EXPECT_EQ(work("WKACTIVE", "Q1"), "*");
  EXPECT_EQ(work("WKPATCHNO", "Q1"), "");
  // Q1 is waiting, so it shows the G1 key set's account. Q5 shows the account stored on the
  // record.
  EXPECT_EQ(work("WKBKACTIN", "Q1"), "77700000001");  // the group's current key set
  EXPECT_EQ(work("WKPATCHNO", "Q5"), "2026121401");
  EXPECT_EQ(work("WKBKACTIN", "Q5"), "00110000036");
  EXPECT_EQ(work("WKMEMO", "Q5"), "已回饋");
  EXPECT_EQ(work("WKRSCODE", "Q5"), "4001");
  EXPECT_EQ(work("WKSTATMSG", "Q5"), "存款不足");
  EXPECT_EQ(work("WKPAYDATE", "Q5"), "1151214");
  EXPECT_EQ(work("WKDUEDATE", "Q5"), "1151231");
  EXPECT_EQ(work("WKBKNAMEOUT", "Q5"), "他行分行");
  EXPECT_EQ(work("WKCOMEFROM", "Q5"), "人工登錄");
  // A new query replaces the list.
  FillQueryList(*data_, *pub_, *work_, QueryCriteria{});
  EXPECT_EQ(work_->Scalar("SELECT COUNT(*) FROM WkAcmPay").AsInt(), 2);
}

TEST_F(DebitQueryTest, TextFileOfEveryListedRowMatchesTheGoldenBytes) {
  // Customer C1 with the succeeded and failed boxes gives Q3 to Q7.
  QueryCriteria c = Boxes(false, false, true, true);
  c.customer = "C1";
  FillQueryList(*data_, *pub_, *work_, c);
  // Unselected rows are written too: the selection only enables the export.
  work_->Execute("UPDATE WkAcmPay SET WKACTIVE = '' WHERE WKSEQNO = 'Q5'");
  std::string message;
  ASSERT_TRUE(
      WriteQueryList(*work_, dir_ / "query.txt", "1151201", "1151231", "1151211", &message));
  EXPECT_EQ(message, "匯出文字檔成功!!");
  EXPECT_EQ(ReadFile(dir_ / "query.txt"), ReadFile(kGolden / "debit_query_list.txt"));
}

TEST_F(DebitQueryTest, ReportListsEveryRowWithItsState) {
  // The waiting and failed boxes give Q1, Q5, Q6 and Q7. At 100 each, that sums to 400.
  FillQueryList(*data_, *pub_, *work_, Boxes(true, false, false, true));
  work_->Execute("UPDATE WkAcmPay SET WKACTIVE = ''");
  const report::ReportDocument doc = QueryListReport(*work_, {"測試公司", "1151211"});
  EXPECT_EQ(doc.title, "全國繳費資料查詢");
  ASSERT_EQ(doc.rows.size(), 4u);  // Q1, Q5, Q6, Q7
  EXPECT_EQ(doc.rows[0], (std::vector<std::string>{"115/12/14", "", "G1", "C1", "客戶C1",
                                                   "52000000007", "他行分行", "100", "77700000001",
                                                   "115/12/31", "待轉", "", ""}));
  EXPECT_EQ(doc.rows[1][1], "2026121401");
  EXPECT_EQ(doc.rows[1][12], "存款不足");
  EXPECT_EQ(doc.summary[0].value, "4");
  EXPECT_EQ(doc.summary[1].value, "400");
}

TEST_F(DebitQueryTest, SpreadsheetHoldsEveryListedRowWithTheAmountAsANumber) {
  QueryCriteria c = Boxes(false, false, true, true);
  c.customer = "C1";
  FillQueryList(*data_, *pub_, *work_, c);
  work_->Execute("UPDATE WkAcmPay SET WKACTIVE = '' WHERE WKSEQNO = 'Q5'");
  // An empty end date leaves nothing after "~" in the subtitle.
  const SheetLayout sheet = QueryListSheet(*work_, "1151201", "", "1151211");
  EXPECT_EQ(sheet.title, "全國繳費(代收)扣款資料查詢明細");
  EXPECT_EQ(sheet.subtitle, "資料條件#扣帳日 : 115/12/01~#(製表日期: 115年12月11日)");
  EXPECT_FALSE(sheet.selected_only);
  ASSERT_EQ(sheet.columns.size(), 13u);
  EXPECT_EQ(sheet.columns[6].caption, "轉入金額");
  EXPECT_TRUE(sheet.columns[6].numeric);
  EXPECT_FALSE(sheet.columns[4].numeric);  // customer numbers keep their leading zeros
  // rows[2] is Q5, written although it was unselected.
  ASSERT_EQ(sheet.rows.size(), 5u);        // Q3 Q4 Q5 Q6 Q7, the unselected Q5 too
  EXPECT_EQ(sheet.rows[2],
            (std::vector<std::string>{"2026121401", "已回饋", "115/12/14", "G1", "C1", "客戶C1",
                                      "100", "115/12/31", "52000000007", "他行分行", "00110000036",
                                      "4001", "存款不足"}));
  EXPECT_EQ(sheet.footer, (std::vector<std::string>{"總筆數:;5;金額總計:;500"}));
  const SheetWrite written = WriteXlsx(sheet, dir_ / "query.xlsx");
  EXPECT_TRUE(written.ok) << written.message;
  EXPECT_EQ(written.rows_written, 5u);
}

TEST(QueryCriteriaCheck, RefusesAsTheFormDoes) {
  struct Case {
    QueryCriteria criteria;
    const char* message;
    QueryField field;
  };
  auto days = [](const char* from, const char* to) {
    QueryCriteria c;
    c.date_from = from;
    c.date_to = to;
    return c;
  };
  auto batch = [](const char* copy_date, const char* text) {
    QueryCriteria c;
    c.by_batch = true;
    c.copy_date = copy_date;
    c.batch_text = text;
    return c;
  };
  const Case cases[] = {
      {days("", ""), "", QueryField::kNone},
      {days("20261301", ""), "扣帳日期不合法", QueryField::kDateFrom},
      {days("20261201", "2026120"), "扣帳日期不合法", QueryField::kDateTo},
      {batch("", "2026121401"), "拷貝日期不可空白", QueryField::kCopyDate},
      {batch("20260229", "2026121401"), "拷貝日期不合法", QueryField::kCopyDate},
      {batch("20261211", ""), "拷貝序號不可空白", QueryField::kBatch},
      {batch("20261211", "2026121401"), "", QueryField::kNone},
  };
  for (const Case& c : cases) {
    const QueryRefusal r = CheckQueryCriteria(c.criteria);
    EXPECT_EQ(r.message, c.message) << c.criteria.date_from << c.criteria.copy_date;
    EXPECT_EQ(r.field, c.field) << c.message;
  }
}

}  // namespace
}  // namespace duvo::debit
