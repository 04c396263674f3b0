/*
 * Exercises the debit work lists against three new databases under a temporary directory: company
 * data, shared public and work. The fixture seeds six payment records, two bank branches and two
 * groups. Each test fills a work list from them, then checks the WkAcmPay rows, their selection
 * marks and totals, and the prints, sheets and text file made from the list. Other tests cover the
 * bulk change, delete and refresh calls that write back. A fill replaces the list, so one test can
 * fill several times on the same fixture. The helpers read the list back as compact strings and
 * single trimmed values.
 */
#include "debit/work_lists.h"

#include <gtest/gtest.h>

#include <sstream>

#include "core/db/migrations.h"
#include "debit/records.h"
#include "shared/big5_codec.h"
#include "shared/strings.h"
#include "support/temp_dir.h"

namespace duvo::debit {
namespace {

using duvo::testing::ReadFile;
using duvo::testing::TempDir;

// Records of company 1A000001 in groups G1 and G2:
//   S1 C1 G1 entered 12-01 for 12-14, verified      S2 C2 G1 entered 12-05 for 12-20
//   S3 C3 G2 entered 12-09 for 12-14, verified      S4 C1 G1 already sent ("11")
//   S5 C2 G2 answered ("00")                        S6 C3 G2 entered 12-10 for 12-14, no account
class WorkListTest : public ::testing::Test {
 protected:
  // All three connections are opened before any insert, because bank rows go to the public
  // database while groups, members and payment records go to the data database.
  void SetUp() override {
    const db::MigrationContext at{"20261211"};
    data_ = db::OpenDatabase(db::DbKind::kData, dir_ / "Data01.db", "", at, true);
    pub_ = db::OpenDatabase(db::DbKind::kPublic, dir_ / "Public.db", "", at, true);
    work_ = db::OpenDatabase(db::DbKind::kWork, dir_ / "Work.db", "", at, true);
    // One bank row exists for each branch code the records use, so a listed row can show a name
    // for both the payer's branch and the payee's branch.
    pub_->Execute(
        "INSERT INTO BANKID (BKID, BKBRANCH, BKNAME) VALUES ('099', '0012', '本行營業部')");
    pub_->Execute("INSERT INTO BANKID (BKID, BKBRANCH, BKNAME) VALUES ('012', '0035', '他行分行')");
    // C2 joins G1 unverified, which is what gives S2 its not-verified text in the maintenance
    // list; C1 in G1 and C3 in G2 are verified.
    data_->Execute("INSERT INTO GRPKEYSET (GRPCODE, SETID) VALUES ('G1', 'K1'), ('G2', 'K2')");
    data_->Execute(
        "INSERT INTO CTGRPDETAIL (GRPCODE, CTID, VerifyFg) VALUES ('G1', 'C1', 1), "
        "('G1', 'C2', 0), ('G2', 'C3', 1)");
    // Only S1, S2, S3 and S6 carry status 99 and so count as waiting. S6's empty account is the
    // one problem the upload list reports.
    Add("S1", "C1", "G1", "20261201", "20261214", "99", 1000, "00110000010");
    Add("S2", "C2", "G1", "20261205", "20261220", "99", 2000, "52000000007");
    Add("S3", "C3", "G2", "20261209", "20261214", "99", 300, "00110000028");
    Add("S4", "C1", "G1", "20261201", "20261214", "11", 4000, "00110000010");
    Add("S5", "C2", "G2", "20261201", "20261214", "00", 5000, "52000000007");
    Add("S6", "C3", "G2", "20261210", "20261214", "99", 600, "");
  }
  // Every record belongs to company 1A000001 with type 520, fee 15, due date 20261231 and the same
  // payee account at 0990012. C2's payer branch is 0120035, the other bank, while everyone else's
  // is 0990012. The cross number is X followed by the sequence, e.g. XS2.
  void Add(const std::string& seq, const std::string& customer, const std::string& group,
           const std::string& key_date, const std::string& pay_date, const std::string& stat,
           long long amount, const std::string& account) {
    data_->Execute(
        "INSERT INTO ACMPAY (APDSEQ, APDCOMNO, APDKEYDATE, APDPAYDATE, APDCTID, APDOTHERNAME, "
        "APDBKBROUT, APDBKACTOUT, APDOTHERSNID, APDCASH, APDCROSSNO, APDDUEDATE, APDREMARK, "
        "APDGRPCODE, APDTYPE, APDPAYTYPE, APDPAYCODE, APDBKBRIN, APDBKACTIN, APDSTAT, APDFEE1) "
        "VALUES (?, '1A000001', ?, ?, ?, ?, ?, ?, 'A123456789', ?, ?, '20261231', '', ?, '520', "
        "'10001', '0001', '0990012', '00110000036', ?, 15)",
        {seq, key_date, pay_date, customer, "客戶" + customer,
         customer == "C2" ? "0120035" : "0990012", account, amount, "X" + seq, group, stat});
  }
  // "seq:selected" of the listed rows in record order.
  std::string Listed() {
    // Trimmed sequences are joined by single blanks, and a row counts as selected only when
    // WKACTIVE is exactly "*". A list with S6 unselected reads "S1* S3* S6".
    std::string out;
    work_->QueryEach("SELECT WKSEQNO, WKACTIVE FROM WkAcmPay ORDER BY WKSEQNO", {},
                     [&out](const db::Row& r) {
                       out += (out.empty() ? "" : " ") + Trim(r.Text("WKSEQNO")) +
                              (r.Text("WKACTIVE") == "*" ? "*" : "");
                       return true;
                     });
    return out;
  }
  // The column name is pasted into the SQL text, so callers pass literal column names only. The
  // value comes back as trimmed text, which is why amounts compare as "1000".
  std::string Work(const std::string& column, const std::string& seq) {
    return Trim(
        work_->Scalar("SELECT " + column + " FROM WkAcmPay WHERE WKSEQNO = ?", {seq}).AsText());
  }
  // Reads the data database's own record, so a test can tell what was written back to ACMPAY apart
  // from what the work row shows.
  std::string Data(const std::string& column, const std::string& seq) {
    return Trim(
        data_->Scalar("SELECT " + column + " FROM ACMPAY WHERE APDSEQ = ?", {seq}).AsText());
  }

  TempDir dir_;
  // The clock stands at 10:00 on 2026-12-11, the same day the databases are migrated at, and is
  // passed to ApplyBulkChange.
  FixedClock clock_{Date{2026, 12, 11}, 10, 0};
  std::unique_ptr<db::Connection> data_, pub_, work_;
};

TEST_F(WorkListTest, MaintenanceListsWaitingRecordsOfTheRanges) {
  struct Case {
    MaintenanceCriteria criteria;
    const char* listed;
  };
  // The first flag chooses which date the range covers. Off ranges over the key date, so 12-05 to
  // 12-09 takes S2 and S3. On ranges over the pay date, so 12-14 takes S1, S3 and S6 and leaves
  // out S2 at 12-20. The second flag does the same for codes: off ranges over groups, on over
  // customers. C2 to C1 takes C1 and C2; empty to C1 takes S1 alone, because C1's S4 is already
  // sent.
  const Case cases[] = {
      // An empty range lists every waiting record; sent and answered ones never.
      {{}, "S1* S2* S3* S6*"},
      {{false, "20261205", "20261209"}, "S2* S3*"},
      {{true, "20261214", "20261214"}, "S1* S3* S6*"},
      {{true, "", "20261219"}, "S1* S3* S6*"},
      {{false, "", "", false, "G2", "G2"}, "S3* S6*"},
      // Reversed ends give the same rows; one empty end runs from the empty text.
      {{false, "", "", true, "C2", "C1"}, "S1* S2*"},
      {{false, "", "", true, "", "C1"}, "S1*"},
  };
  // Each fill replaces the previous list, so every case is checked on its own rows, and the
  // failure message names the ranges of the case.
  for (const Case& c : cases) {
    FillMaintenanceList(*data_, *pub_, *work_, c.criteria);
    EXPECT_EQ(Listed(), c.listed) << c.criteria.date_from << "-" << c.criteria.date_to << " "
                                  << c.criteria.code_from << "-" << c.criteria.code_to;
  }
}

// With an empty range all four waiting records are listed and selected, giving 4 rows and
// 1000+2000+300+600 = 3900. Dates come out as seven-digit ROC text: 20261205 is year 2026-1911 =
// 115, hence 1151205. S2's payer branch names the other bank, and the payee branch names the home
// bank.
TEST_F(WorkListTest, MaintenanceRowsCarryWhatTheGridShows) {
  const ListTotals totals = FillMaintenanceList(*data_, *pub_, *work_, {});
  EXPECT_EQ(totals.rows, 4u);
  EXPECT_EQ(totals.selected, 4u);
  EXPECT_EQ(totals.total, 1000 + 2000 + 300 + 600);
  EXPECT_EQ(Work("WKVERIFYMSG", "S1"), "已核印");
  EXPECT_EQ(Work("WKVERIFYMSG", "S2"), "未核印");  // member, not verified
  EXPECT_EQ(Work("WKKEYDATE", "S2"), "1151205");
  EXPECT_EQ(Work("WKPAYDATE", "S2"), "1151220");
  EXPECT_EQ(Work("WKDUEDATE", "S2"), "1151231");
  EXPECT_EQ(Work("WKBKNAMEOUT", "S2"), "他行分行");
  EXPECT_EQ(Work("WKBKNAMEIN", "S2"), "本行營業部");
  EXPECT_EQ(Work("WKCROSSNO", "S2"), "XS2");
  EXPECT_EQ(Work("WKGRPCODE", "S3"), "G2");
}

// A fill beside its window commits chunk by chunk: another connection (the window's) sees each
// chunk when it is reported, and a fill stopped from the report keeps only what was committed.
TEST_F(WorkListTest, ChunkedFillCommitsEachChunkBeforeReportingIt) {
  // A second connection to the same work file counts rows from outside the filling connection. A
  // count equal to the reported rows shows that the chunk was committed before the callback ran.
  const std::unique_ptr<db::Connection> window =
      db::OpenDatabase(db::DbKind::kWork, dir_ / "Work.db", "", {"20261211"}, false);
  auto seen_by_window = [&] { return window->Scalar("SELECT COUNT(*) FROM WkAcmPay").AsInt(); };
  std::vector<std::pair<std::size_t, std::int64_t>> reports;  // rows reported, rows seen
  // With these sizes the fill reports after the first row, then after each further two, and once
  // more for the rest: at 1, 3 and 4 of the four rows.
  ListChunks chunks{1, 2,
                    [&](const ListTotals& t) { reports.emplace_back(t.rows, seen_by_window()); }};
  const ListTotals totals = FillMaintenanceList(*data_, *pub_, *work_, {}, {}, chunks);
  EXPECT_EQ(totals.rows, 4u);
  const std::vector<std::pair<std::size_t, std::int64_t>> expected = {{1, 1}, {3, 3}, {4, 4}};
  EXPECT_EQ(reports, expected);

  struct Stop {};
  // Throwing from the report at three rows stops the fill. Those three rows stay committed and
  // visible to both connections, and the fourth never arrives.
  chunks.committed = [&](const ListTotals& t) {
    if (t.rows == 3) throw Stop{};
  };
  EXPECT_THROW(FillMaintenanceList(*data_, *pub_, *work_, {}, {}, chunks), Stop);
  EXPECT_EQ(seen_by_window(), 3);
  EXPECT_EQ(Listed(), "S1* S2* S3*");
}

// The upload list for pay date 20261214 takes S1, S3 and S6; S2 pays on 12-20, and S4 and S5 are
// not waiting. S6 is listed but left unselected because its payer account is empty. Selected and
// total therefore count only S1 and S3: 2 rows and 1000 + 300 = 1300. The problem text goes into
// WKDETAILSPACE, and the fee 15 and transfer type 520 come over from the records.
TEST_F(WorkListTest, UploadListHoldsBackRowsWithProblems) {
  const ListTotals totals =
      FillUploadList(*data_, *pub_, *work_, {"20261214", "", "", "", ""}, "20261211");
  // S6 has no payer's account; sent records are not listed.
  EXPECT_EQ(Listed(), "S1* S3* S6");
  EXPECT_EQ(totals.rows, 3u);
  EXPECT_EQ(totals.selected, 2u);
  EXPECT_EQ(totals.total, 1300);
  EXPECT_EQ(totals.transfer_type, "520");
  EXPECT_EQ(Work("WKDETAILSPACE", "S6"), "轉出帳號");
  EXPECT_EQ(Work("WKDETAILSPACE", "S1"), "");
  EXPECT_DOUBLE_EQ(work_->Scalar("SELECT WKFEE1 FROM WkAcmPay WHERE WKSEQNO = 'S1'").AsReal(), 15);

  // Deselecting clears every mark; selecting all again skips any row that has a problem text.
  SelectUploadRows(*work_, false);
  EXPECT_EQ(Listed(), "S1 S3 S6");
  SelectUploadRows(*work_, true);  // a row with problems stays unselected
  EXPECT_EQ(Listed(), "S1* S3* S6");
  EXPECT_EQ(SelectedSeqs(*work_), (std::vector<std::string>{"S1", "S3"}));
  // Removing S1 drops only its work row; S3 keeps its mark and S6 stays unselected.
  RemoveListedRows(*work_, {"S1"});
  EXPECT_EQ(Listed(), "S3* S6");
}

// S4 and S5 are put into one batch with copy date 20261211 and patch 01, and S1 into another with
// patch 02. The remake list takes both S4 (sent) and S5 (answered), sums 4000 + 5000 = 9000, and
// carries their transaction number, due flag and status. An empty batch argument lists nothing.
TEST_F(WorkListTest, RemakeListTakesTheWholeBatchWhateverItsStatus) {
  data_->Execute(
      "UPDATE ACMPAY SET APDCOPYDATE = '20261211', APDPATCHNO = '01', APDTRNNO = '1A00000101' || "
      "APDSEQ, APDCANDUE = 1 WHERE APDSEQ IN ('S4', 'S5')");
  data_->Execute(
      "UPDATE ACMPAY SET APDCOPYDATE = '20261211', APDPATCHNO = '02' WHERE APDSEQ = 'S1'");
  const ListTotals totals = FillRemakeList(*data_, *pub_, *work_, "20261211", "2026121401");
  EXPECT_EQ(Listed(), "S4* S5*");
  EXPECT_EQ(totals.total, 9000);
  EXPECT_EQ(Work("WKTRNNO", "S5"), "1A00000101S5");
  EXPECT_EQ(Work("WKCANDUE", "S5"), "1");
  EXPECT_EQ(Work("WKSTAT", "S5"), "00");
  FillRemakeList(*data_, *pub_, *work_, "20261211", "");
  EXPECT_EQ(Listed(), "");
}

// Dates are compared only when both are ticked: a deadline of 1151214 before a pay date of 1151215
// is refused, and the same day passes. An empty or zero amount gets the data-error text and
// non-digits such as 12a get the input-error text. Commas are accepted, and the limit compares
// values, so 5000000 and 05000000 pass while 5000001 and 005000001 exceed it. A change with
// nothing ticked passes.
TEST_F(WorkListTest, BulkChangeRefusals) {
  struct Case {
    BulkChange change;
    const char* refusal;
  };
  auto amount = [](const char* text) {
    BulkChange c;
    c.amount = true;
    c.amount_text = text;
    return c;
  };
  BulkChange dates;
  dates.pay_date = dates.due_date = true;
  dates.pay_date_roc = "1151215";
  dates.due_date_roc = "1151214";
  BulkChange same_day = dates;
  same_day.due_date_roc = "1151215";
  BulkChange only_due = dates;
  only_due.pay_date = false;  // the deadline alone is not compared with anything
  const Case cases[] = {
      {dates, "繳款期限必須大於或等於扣款日"},
      {same_day, ""},
      {only_due, ""},
      {amount(""), "金額資料錯誤"},
      {amount("0"), "金額資料錯誤"},
      {amount("5000000"), ""},
      {amount("5,000,000"), ""},
      {amount("5000001"), "單筆扣款金額上限不得超過五百萬元"},
      {amount("12345678"), "單筆扣款金額上限不得超過五百萬元"},
      // Leading zeros count as they do in the entry form: the limit is one rule.
      {amount("05000000"), ""},
      {amount("005000001"), "單筆扣款金額上限不得超過五百萬元"},
      {amount("12a"), "金額輸入錯誤，請檢核。"},
      {BulkChange{}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckBulkChange(c.change).message, c.refusal) << c.change.amount_text;
  }
}

// This check runs on the typed amount alone. An empty field says nothing, and values over
// 5,000,000 get the limit text. Unlike CheckBulkChange it refuses a comma, so 1,000 gets the
// input-error text. Every refusal comes as a notice box that points at the amount field.
TEST(BulkAmountTyped, SaysWhatTheDialogShowsWhenTheFieldIsLeft) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"5000000", ""},
      {"0005000000", ""},
      {"5000001", "單筆扣款金額上限不得超過五百萬元"},
      {"123456789012", "單筆扣款金額上限不得超過五百萬元"},
      {"1,000", "金額輸入錯誤，請檢核。"}};
  for (const auto& [text, message] : cases) {
    const DebitRefusal r = CheckBulkAmountTyped(text);
    EXPECT_EQ(r.message, message) << text;
    if (r) {
      EXPECT_EQ(r.box, BoxKind::kNotice);
      EXPECT_EQ(r.field, DebitField::kAmount);
    }
  }
}

// ListedSeqs takes every listed row, selected or not, and ListedRowId gives 0 for a sequence not
// in the list (S2). CountListed counts the two selected rows when given true and the one
// unselected row when given false. The print and the sheet use only the selected rows. The print's
// summary formats the total as 1,300, while the sheet footer, whose cells are split by semicolons,
// keeps 1300. The group code passed as " G1 " prints trimmed.
TEST_F(WorkListTest, ListedRowsAndTheirReportsComeFromTheList) {
  FillUploadList(*data_, *pub_, *work_, {"20261214", "", "", "", ""}, "20261211");
  EXPECT_EQ(ListedSeqs(*work_), (std::vector<std::string>{"S1", "S3", "S6"}));
  EXPECT_GT(ListedRowId(*work_, "S3"), 0);
  EXPECT_EQ(ListedRowId(*work_, "S2"), 0);
  EXPECT_EQ(CountListed(*work_, true), 2);  // S6 has no account
  EXPECT_EQ(CountListed(*work_, false), 1);

  const report::ReportDocument doc =
      UploadListReport(*work_, {"第一社區", "1151211"}, "20261214", " G1 ");
  EXPECT_EQ(doc.company_name, "第一社區");
  EXPECT_EQ(doc.title, "全國繳費代收資料");
  EXPECT_EQ(doc.print_date_roc, "1151211");
  EXPECT_EQ(doc.header_lines, (std::vector<std::string>{"扣帳日：115/12/14    群組代碼：G1"}));
  ASSERT_EQ(doc.columns.size(), 12u);
  ASSERT_EQ(doc.rows.size(), 2u);
  EXPECT_EQ(doc.rows[0][0], "C1");
  EXPECT_EQ(doc.rows[0][2], "本行營業部");
  EXPECT_EQ(doc.rows[1][7], "300");
  EXPECT_EQ(doc.rows[0][10], "115/12/31");
  EXPECT_EQ(doc.summary[0].value, "2");
  EXPECT_EQ(doc.summary[1].value, "1,300");

  // Each pair names a list column and a format, so the pay date with XXX/XX/XX comes out as
  // 115/12/14. Text that is not a column reaches the database and fails there with db::Error.
  const ListedCells cells =
      SelectedListCells(*work_, {{"WKOTHERNO", ""}, {"WKPAYDATE", "XXX/XX/XX"}});
  EXPECT_EQ(cells.count, 2);
  EXPECT_EQ(cells.total, 1300);
  EXPECT_EQ(cells.rows,
            (std::vector<std::vector<std::string>>{{"C1", "115/12/14"}, {"C3", "115/12/14"}}));
  EXPECT_THROW(SelectedListCells(*work_, {{"WKCASH) FROM X; --", ""}}), db::Error);

  // The subtitle puts its parts between # marks, and the ROC dates 1151214 and 1151211 come out as
  // 115/12/14 and 115年12月11日.
  const SheetLayout sheet = UploadListSheet(*work_, {{"WKOTHERNO", "", "用戶編號", 10, false}},
                                            "1151214", "G1", "1151211");
  EXPECT_EQ(sheet.title, "全國繳費(代收)扣款資料明細檔");
  EXPECT_EQ(sheet.subtitle, "資料條件#扣帳日 : 115/12/14 群組代碼 : G1#(製表日期: 115年12月11日)");
  ASSERT_EQ(sheet.columns.size(), 1u);
  EXPECT_EQ(sheet.columns[0].caption, "用戶編號");
  EXPECT_EQ(sheet.rows, (std::vector<std::vector<std::string>>{{"C1"}, {"C3"}}));
  EXPECT_EQ(sheet.footer, (std::vector<std::string>{"總筆數:;2;金額總計:;1300"}));
}

// The result list's two prints carry their kind in the title; its workbook holds the amounts as
// numbers and the text file's totals (count, fees, amount) at its foot, for each kind.
TEST_F(WorkListTest, ResultListTitlesAndWorkbookTotalsFollowTheKind) {
  // After the fill all four rows are selected; clearing S2 and S6 and raising S6's fee to 12
  // splits them. The success print takes the selected rows: C1 and C3, fees 15+15 = 30, amounts
  // 1000+300 = 1,300. The failure print takes the unselected rows: C2 and C3, fees 15+12 = 27,
  // amounts 2000+600 = 2,600.
  FillMaintenanceList(*data_, *pub_, *work_, {});
  work_->Execute("UPDATE WkAcmPay SET WKACTIVE = '' WHERE WKSEQNO IN ('S2', 'S6')");
  work_->Execute("UPDATE WkAcmPay SET WKFEE1 = 12 WHERE WKSEQNO = 'S6'");
  struct Case {
    bool successes;
    const char* title;
    std::vector<std::string> customers;
    const char* footer;
  };
  for (const Case& c : {Case{true, "扣款資料回饋成功明細表", {"C1", "C3"},
                             "總筆數:;2;手續費總計:;30;金額總計:;1,300"},
                        Case{false, "扣款資料回饋失敗明細表", {"C2", "C3"},
                             "總筆數:;2;手續費總計:;27;金額總計:;2,600"}}) {
    const report::ReportDocument doc = ResultListReport(*work_, {"第一社區", "1151211"}, c.successes);
    EXPECT_EQ(doc.title, c.title);
    const SheetLayout sheet = ResultListSheet(*work_, c.successes, "回饋明細檔");
    EXPECT_EQ(sheet.title, "回饋明細檔");
    ASSERT_EQ(sheet.columns.size(), doc.columns.size());
    // Only the column captioned as the amount is numeric in the workbook, and the sheet's columns
    // line up with the print's one for one.
    for (std::size_t i = 0; i < sheet.columns.size(); ++i) {
      EXPECT_EQ(sheet.columns[i].numeric, doc.columns[i].caption == "金額") << i;
    }
    EXPECT_EQ(sheet.rows, doc.rows);
    std::vector<std::string> customers;
    for (const auto& row : sheet.rows) customers.push_back(row[0]);
    EXPECT_EQ(customers, c.customers);
    EXPECT_EQ(sheet.footer, std::vector<std::string>{c.footer});
    // The print's last summary value matches the footer's last cell, so both give the amount total
    // with thousands separators.
    EXPECT_EQ(doc.summary.back().value, Split(c.footer, ';').back());
  }
}

// S3 is unselected, and S6 has left the waiting status in the data, so only S1 and S2 change and
// the call returns 2. S6's work row keeps its old remark as well. Unticked fields keep their
// values, and the modifier becomes the user passed in. Ticking dates and amount writes AD dates to
// ACMPAY (1151218 becomes 20261218) and ROC text to the work row, and the earlier remark stays. An
// empty change and a refused one each write nothing and return 0.
TEST_F(WorkListTest, BulkChangeWritesOnlyTheTickedFieldsOfSelectedWaitingRows) {
  FillMaintenanceList(*data_, *pub_, *work_, {});
  work_->Execute("UPDATE WkAcmPay SET WKACTIVE = '' WHERE WKSEQNO = 'S3'");
  // S6 goes out from another PC after it was listed.
  data_->Execute("UPDATE ACMPAY SET APDSTAT = '11' WHERE APDSEQ = 'S6'");
  BulkChange remark;
  remark.remark = true;
  remark.remark_text = "十二月";
  EXPECT_EQ(ApplyBulkChange(*data_, *work_, remark, "CLERK", clock_), 2u);
  EXPECT_EQ(Data("APDREMARK", "S1"), "十二月");
  EXPECT_EQ(Data("APDREMARK", "S2"), "十二月");
  EXPECT_EQ(Data("APDREMARK", "S3"), "");
  EXPECT_EQ(Data("APDREMARK", "S6"), "");
  EXPECT_EQ(Work("WKREMARK", "S6"), "");
  EXPECT_EQ(Data("APDCASH", "S1"), "1000");
  EXPECT_EQ(Data("APDPAYDATE", "S2"), "20261220");
  EXPECT_EQ(Data("APDMODIFIER", "S2"), "CLERK");
  EXPECT_EQ(Work("WKREMARK", "S1"), "十二月");

  BulkChange all;
  all.pay_date = all.due_date = all.amount = true;
  all.pay_date_roc = "1151218";
  all.due_date_roc = "1151225";
  all.amount_text = "5,000,000";
  ASSERT_FALSE(CheckBulkChange(all));
  EXPECT_EQ(ApplyBulkChange(*data_, *work_, all, "CLERK", clock_), 2u);
  EXPECT_EQ(Data("APDPAYDATE", "S1"), "20261218");
  EXPECT_EQ(Data("APDDUEDATE", "S2"), "20261225");
  EXPECT_EQ(Data("APDCASH", "S2"), "5000000");
  EXPECT_EQ(Data("APDREMARK", "S2"), "十二月");
  EXPECT_EQ(Work("WKPAYDATE", "S1"), "1151218");
  EXPECT_EQ(Work("WKCASH", "S1"), "5000000");
  EXPECT_EQ(Data("APDCASH", "S3"), "300");
  EXPECT_EQ(ApplyBulkChange(*data_, *work_, BulkChange{}, "CLERK", clock_), 0u);
  BulkChange refused;
  refused.amount = true;
  refused.amount_text = "12a";
  EXPECT_EQ(ApplyBulkChange(*data_, *work_, refused, "CLERK", clock_), 0u);
  EXPECT_EQ(Data("APDCASH", "S1"), "5000000");
}

// Deleting S2 removes both its ACMPAY record and its row and returns true. When the record is
// already gone (S3), the call returns false but still removes the row, which leaves 4 of the 6
// seeded records.
TEST_F(WorkListTest, DeleteRemovesRecordAndRow) {
  FillMaintenanceList(*data_, *pub_, *work_, {});
  EXPECT_TRUE(DeleteListedDebit(*data_, *work_, "S2"));
  EXPECT_EQ(Listed(), "S1* S3* S6*");
  EXPECT_EQ(data_->Scalar("SELECT COUNT(*) FROM ACMPAY WHERE APDSEQ = 'S2'").AsInt(), 0);
  // A record already gone: only the row goes.
  data_->Execute("DELETE FROM ACMPAY WHERE APDSEQ = 'S3'");
  EXPECT_FALSE(DeleteListedDebit(*data_, *work_, "S3"));
  EXPECT_EQ(Listed(), "S1* S6*");
  EXPECT_EQ(data_->Scalar("SELECT COUNT(*) FROM ACMPAY").AsInt(), 4);
}

// S2 keeps its unselected mark while taking the edited amount and customer, and its verification
// text follows the new customer C1. Rows whose record was deleted (S3) or left the waiting status
// (S6) are dropped, and S9, never listed, is ignored.
TEST_F(WorkListTest, RefreshShowsEditedRecordsAndDropsGoneOnes) {
  FillMaintenanceList(*data_, *pub_, *work_, {});
  work_->Execute("UPDATE WkAcmPay SET WKACTIVE = '' WHERE WKSEQNO = 'S2'");
  data_->Execute("UPDATE ACMPAY SET APDCASH = 2500, APDCTID = 'C1' WHERE APDSEQ = 'S2'");
  data_->Execute("DELETE FROM ACMPAY WHERE APDSEQ = 'S3'");
  data_->Execute("UPDATE ACMPAY SET APDSTAT = '11' WHERE APDSEQ = 'S6'");
  RefreshListedRows(*data_, *pub_, *work_, {"S2", "S3", "S6", "S9"});
  EXPECT_EQ(Listed(), "S1* S2");
  EXPECT_EQ(Work("WKCASH", "S2"), "2500");
  EXPECT_EQ(Work("WKVERIFYMSG", "S2"), "已核印");  // C1 is verified in G1
}

TEST_F(WorkListTest, UploadListTextFileHoldsTheSelectedRows) {
  // With S3 unselected the file holds only S1. Every line ends in CR LF and the whole file decodes
  // as Big5. Its nine lines are the title, three condition lines, a blank, the captions, one data
  // row, a blank and the totals.
  FillUploadList(*data_, *pub_, *work_, {"20261214", "", "", "", ""}, "20261211");
  work_->Execute("UPDATE WkAcmPay SET WKACTIVE = '' WHERE WKSEQNO = 'S3'");
  std::string message;
  ASSERT_TRUE(WriteUploadList(*work_, dir_ / "list.txt", "1151214", "G1", "1151211", &message));
  EXPECT_EQ(message, "匯出文字檔成功!!");
  const std::optional<std::string> text = FromBig5(ReadFile(dir_ / "list.txt"));
  ASSERT_TRUE(text);
  std::vector<std::string> lines;
  std::istringstream in(*text);
  for (std::string line; std::getline(in, line);) {
    ASSERT_FALSE(line.empty());
    ASSERT_EQ(line.back(), '\r');
    line.pop_back();
    lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "  全國繳費(代收)扣款資料明細檔");
  EXPECT_EQ(lines[1], "  資料條件");
  EXPECT_EQ(lines[2], "  扣帳日 : 115/12/14 群組代碼 : G1");
  EXPECT_EQ(lines[3], "  (製表日期: 115年12月11日) ##");
  EXPECT_EQ(lines[4], " ");
  // Widths count Big5 bytes: a four-character caption fills 8 of its 20.
  EXPECT_EQ(lines[5].rfind("用戶編號" + std::string(13, ' ') + "客戶名稱", 0), 0u);
  EXPECT_EQ(lines[6].rfind("C1" + std::string(19, ' ') + "客戶C1", 0), 0u);
  EXPECT_NE(lines[6].find("1,000"), std::string::npos);
  EXPECT_NE(lines[6].find("本行營業部"), std::string::npos);
  EXPECT_EQ(lines[7], " ");
  // The totals count the selected row only: one row of 1,000.
  EXPECT_EQ(lines[8], "總筆數: 1 金額總計: 1,000");
}

}  // namespace
}  // namespace duvo::debit
