/*
 * Tests the ACH debit reading, checking, import and outputs on the demo installation, once for
 * each engine. Line and File build a Big5 ACH file in memory, and Check runs it through
 * ParseAchFile and CheckAchTransactions. Import, ListAchRows and the report functions then take
 * the checked rows. The fixture holds the demo's company and public connections and its fixed
 * clock. Import answers every duplicate question with one fixed action and records the question
 * text in asked_. A write that fails is staged in one of two ways: RefuseInsertsOf with
 * AllowInserts, or a second connection that waits only briefly for the write lock.
 */
#include "debit/ach_debit.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/app_state.h"
#include "core/db/migrations.h"
#include "core/db/sqlite_connection.h"
#include "debit/records.h"
#include "shared/big5_codec.h"
#include "shared/strings.h"
#include "support/db_rows.h"
#include "support/demo_install.h"
#include "support/temp_dir.h"

namespace duvo::debit {
namespace {

// One transaction of an ACH debit file. The payer goes into the pair its kind names; the other
// pair holds a participating bank and account of somebody else, so reading the wrong pair shows.
struct Tx {
  // "N" puts the payer in the second party pair of the line; only "R" uses the first.
  std::string kind = "N";
  std::string bank_branch, account;  // the payer's
  // Ten digits of whole dollars; the counters test adds two rows and expects 1500 + 2000 = 3500.
  std::string amount = "0000001500";
  // UTF-8 here; Line converts only this field to Big5, since the others are ASCII.
  std::string id_no, customer, memo = "十二月";
};

// Line writes this pair into the pair the kind does not name. Because it is not the payer's,
// reading the wrong pair fails the master checks visibly.
constexpr char kOtherBank[] = "0110015";
constexpr char kOtherAccount[] = "00000000000777";

// pos is 1-based. The same number of bytes is replaced as inserted, so a value that fits leaves
// the 160-byte length unchanged.
void Put(std::string& line, std::size_t pos, const std::string& value) {
  line.replace(pos - 1, value.size(), value);
}

// A transaction line in Big5, 160 bytes, the fields at their 1-based positions.
std::string Line(const Tx& t) {
  // Positions that no field fills stay blank, which is what the parser trims away.
  std::string line(160, ' ');
  Put(line, 1, t.kind);
  // Positions 2 to 12 get fixed values that no test reads back.
  Put(line, 2, "01");
  Put(line, 4, "901");
  Put(line, 7, "000001");
  // "R" puts the payer at positions 13 and 20, and any other kind at 34 and 41. For "X" the payer
  // still stands at 34 and 41, but ParseAchLine reads neither pair.
  const bool first = t.kind == "R";
  Put(line, 13, first ? t.bank_branch : kOtherBank);
  Put(line, 20, first ? t.account : kOtherAccount);
  Put(line, 34, first ? kOtherBank : t.bank_branch);
  Put(line, 41, first ? kOtherAccount : t.account);
  // Amount at 55 (10 bytes), ID at 78 (10), customer at 109 (20), memo at 129 (20), as in
  // AchTransaction's widths.
  Put(line, 55, t.amount);
  Put(line, 78, t.id_no);
  Put(line, 109, t.customer);
  Put(line, 129, *ToBig5(t.memo));
  return line;
}

std::string File(const std::vector<Tx>& transactions) {
  // Header and trailer are 160 characters each with CRLF endings. ParseAchFile skips the first and
  // last non-blank lines unread, so their text does not matter.
  std::string file = "BOFACHP01" + std::string(151, '0') + "\r\n";
  for (const Tx& t : transactions) file += Line(t) + "\r\n";
  file += "EOFACHP01" + std::string(151, '9') + "\r\n";
  return file;
}

// The demo installation: home-bank and other-bank customers, group G01 with its key set, and
// five waiting records of G01. Each test runs on the embedded files and on the server.
class AchDebitTest : public ::testing::TestWithParam<db::Engine> {
 protected:
  void SetUp() override {
    DUVO_SKIP_WITHOUT_SERVER(GetParam());
    // The raw pointers below point into demo_, which owns them for the whole test.
    demo_ = std::make_unique<duvo::testing::DemoInstall>("pw", GetParam());
    clock_ = &demo_->clock;
    pub_ = demo_->pub.get();
    data_ = demo_->data.get();
  }
  // A transaction that passes every check, for the first customer of the home bank (or not).
  Tx Good(bool home_bank) {
    // Picks the customer with the lowest CTID whose first bank equals (home) or differs from
    // (other) the home bank code.
    auto r = data_->QueryOne(
        std::string("SELECT CTID, CTIDNO, CTBKID1, CTBRID1, CTACNO1 FROM CTBASE WHERE CTBKID1 ") +
            (home_bank ? "=" : "<>") + " ? ORDER BY CTID",
        {std::string(HomeBankCode())});
    EXPECT_TRUE(r);
    Tx t;
    t.customer = Trim(r->Text("CTID"));
    t.id_no = Trim(r->Text("CTIDNO"));
    // Bank (3) and branch (4) joined, as the file's 7-character field holds them.
    t.bank_branch = Trim(r->Text("CTBKID1")) + Trim(r->Text("CTBRID1"));
    const std::string account = Trim(r->Text("CTACNO1"));
    // Left-padded to the file's 14 digits. An 11-digit home-bank account thus gains the "000" that
    // CheckAchTransactions removes again.
    t.account = std::string(14 - account.size(), '0') + account;
    return t;
  }
  // A transaction that passes every check for one customer of the demo, with an amount no
  // waiting record of the demo has.
  Tx Of(const std::string& customer, const std::string& amount) {
    auto r = data_->QueryOne("SELECT CTIDNO, CTBKID1, CTBRID1, CTACNO1 FROM CTBASE WHERE CTID = ?",
                             {customer});
    EXPECT_TRUE(r) << customer;
    Tx t;
    t.customer = customer;
    t.id_no = Trim(r->Text("CTIDNO"));
    t.bank_branch = Trim(r->Text("CTBKID1")) + Trim(r->Text("CTBRID1"));
    const std::string account = Trim(r->Text("CTACNO1"));
    t.account = std::string(14 - account.size(), '0') + account;
    // Padded to 10 digits, e.g. "2101" becomes "0000002101".
    t.amount = std::string(10 - amount.size(), '0') + amount;
    return t;
  }
  // Five such transactions, for A010000001 to A010000005.
  std::vector<Tx> FivePayers() {
    std::vector<Tx> txs;
    for (int k = 1; k <= 5; ++k) {
      // Amounts 2101 to 2105, which no demo waiting record has, so importing these raises no
      // duplicate question.
      txs.push_back(Of("A01000000" + std::to_string(k), std::to_string(2100 + k)));
    }
    return txs;
  }
  std::vector<AchRow> Check(const std::vector<Tx>& transactions) {
    const AchFile file = ParseAchFile(File(transactions));
    EXPECT_FALSE(file.refusal) << file.refusal.message;
    return CheckAchTransactions(*data_, *pub_, file.transactions);
  }
  std::string Text(const std::string& sql, const db::Params& params = {}) {
    return Trim(data_->Scalar(sql, params).AsText());
  }
  // Every column of the records chosen, to show what an import leaves alone.
  std::string Records(const std::string& where) {
    std::string out;
    data_->QueryEach("SELECT * FROM ACMPAY WHERE " + where + " ORDER BY APDSEQ", {},
                     [&out](const db::Row& r) {
                       for (std::size_t k = 0; k < r.size(); ++k) out += r[k].AsText() + "|";
                       out += "\n";
                       return true;
                     });
    return out;
  }
  // Group, debit date and deadline in ROC form. source stays empty, so no import registers a file.
  static AchImportTarget Target() { return {"G01", "1151214", "1151220"}; }
  AchImportResult Import(const std::vector<AchRow>& rows, DuplicateAction answer) {
    // Every question asked is recorded in asked_ and gets the same action.
    DuplicatePolicy policy([this, answer](const std::string& description) {
      asked_.push_back(description);
      return DuplicateAnswer{answer, false};
    });
    // The company code is the one the import test expects back in APDCOMNO.
    return ImportAchRows(*data_, "1A000001", rows, Target(), "clerk", *clock_, policy);
  }

  // A second connection to the company database that waits only 20 ms for the write lock.
  std::unique_ptr<db::Connection> OpenImpatient() {
    // Both engines reach the demo's company database. For the server, the schema is derived from
    // the same file path.
    const std::filesystem::path path = demo_->dir / "Data01.db";
    if (GetParam() == db::Engine::kSqlite) return db::OpenSqlite(path, {"", false, 20});
    db::PgSettings settings = demo_->engine_scope.server()->settings();
    settings.lock_timeout_ms = 20;
    return db::OpenPostgres(db::PgOptions{settings, db::SchemaForFile(path), false});
  }
  // The customers of the records the ACH import wrote, in the order of their numbers.
  std::string ImportedCustomers() {
    std::string out;
    // The literal equals kOriginAch, so only records written by this import are listed.
    data_->QueryEach("SELECT APDCTID FROM ACMPAY WHERE APDCOMEFROM = 'ACH資料匯入' ORDER BY APDSEQ",
                     {}, [&out](const db::Row& r) {
                       out += (out.empty() ? "" : ",") + Trim(r[0].AsText());
                       return true;
                     });
    return out;
  }

  std::unique_ptr<duvo::testing::DemoInstall> demo_;
  FixedClock* clock_ = nullptr;
  db::Connection* pub_ = nullptr;
  db::Connection* data_ = nullptr;
  std::vector<std::string> asked_;
};

INSTANTIATE_TEST_SUITE_P(Engines, AchDebitTest,
                         ::testing::Values(db::Engine::kSqlite, db::Engine::kPostgres),
                         [](const auto& param_info) {
                           // Names each instantiation after its engine.
                           return testing::EngineName(param_info.param);
                         });

// Kinds "N" and "R" read the payer's pair and pass. "X" reads no pair, so bank, branch and account
// all mismatch and the empty bank is not participating. The expected text shows the joining the
// checks produce: the mismatch entries each end in ", ", and the next group follows after " ,".
TEST_P(AchDebitTest, TheKindChoosesWhichPartyPays) {
  const Tx payer = Good(false);
  struct Case {
    const char* kind;
    bool payer_read;
  };
  for (const Case& c : {Case{"N", true}, Case{"R", true}, Case{"X", false}}) {
    Tx t = payer;
    t.kind = c.kind;
    // Line number 2: the first transaction after a header.
    const AchTransaction read = ParseAchLine(Line(t), 2);
    if (c.payer_read) {
      EXPECT_EQ(read.bank_branch, payer.bank_branch) << c.kind;
      EXPECT_EQ(read.account, payer.account) << c.kind;
    } else {
      EXPECT_EQ(read.bank_branch, "") << c.kind;
      EXPECT_EQ(read.account, "") << c.kind;
    }
    const std::vector<AchRow> rows = Check({t});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].selected, c.payer_read) << c.kind << ": " << rows[0].problems;
    if (!c.payer_read) {
      EXPECT_EQ(rows[0].problems,
                "轉出銀代碼與客戶基本資料不符合, 轉出銀行分行代碼與客戶基本資料不符合, "
                "轉出帳號與客戶基本資料不符合,  ,轉出銀行非參加行");
    }
  }
}

TEST_P(AchDebitTest, ReadsTheFieldsAndSkipsHeaderTrailerAndBlankLines) {
  Tx t = Good(false);
  t.memo = "管理費";
  const std::string file = "\r\n" + File({t, t}) + "   \r\n\r\n";
  const AchFile read = ParseAchFile(file);
  ASSERT_FALSE(read.refusal);
  ASSERT_EQ(read.transactions.size(), 2u);
  const AchTransaction& first = read.transactions[0];
  EXPECT_EQ(first.line, 3u);
  EXPECT_EQ(Trim(first.customer), t.customer);
  EXPECT_EQ(Trim(first.id_no), t.id_no);
  // Fields come back untrimmed, so the amount keeps its leading zeros.
  EXPECT_EQ(first.amount, "0000001500");
  EXPECT_EQ(Trim(first.memo), "管理費");

  // A line that ends inside the amount yields the digits that are there, and nothing after.
  const AchTransaction short_line = ParseAchLine(Line(t).substr(0, 58), 2);
  EXPECT_EQ(short_line.amount, "0000");
  EXPECT_EQ(short_line.id_no, "");
  EXPECT_EQ(short_line.account, t.account);
}

TEST_P(AchDebitTest, AFileOfFewerThanThreeLinesOrNoFileIsRefusedWhole) {
  for (const std::string& text :
       {std::string(), std::string("H\r\n\r\n  \r\nT\r\n"), std::string("H\nT\n\n")}) {
    const AchFile read = ParseAchFile(text);
    EXPECT_EQ(read.refusal.message, "檔案內容不正確");
    EXPECT_TRUE(read.transactions.empty());
  }
  // Header and trailer alone with one line between: one transaction.
  EXPECT_EQ(ParseAchFile("H\r\nX\r\nT").transactions.size(), 1u);

  // Neither a missing path nor a directory is a readable file. Without a data connection, nothing
  // is registered.
  EXPECT_EQ(ReadAchFile(demo_->dir / "ACH.TXT").refusal.message, "檔案不存在，請重新選擇檔案。");
  EXPECT_EQ(ReadAchFile(demo_->dir.path()).refusal.message, "檔案不存在，請重新選擇檔案。");
  { std::ofstream(demo_->dir / "ACH2.TXT", std::ios::binary) << File({Good(true)}); }
  const AchFile from_disk = ReadAchFile(demo_->dir / "ACH2.TXT");
  EXPECT_FALSE(from_disk.refusal);
  EXPECT_EQ(from_disk.transactions.size(), 1u);
}

TEST_P(AchDebitTest, ProblemsAreListedInTheirOrder) {
  struct Case {
    void (*change)(Tx&);
    const char* problems;
  };
  // Each case changes one good transaction. An unknown customer gets no master comparisons, only
  // its own checks; the last case shows that. 5,000,000 is still allowed and 5,000,001 is not. A
  // non-digit amount counts as an amount error, like zero.
  const Case cases[] = {
      {[](Tx&) {}, ""},
      {[](Tx& t) { t.customer = "NOBODY"; }, "未建立此客戶資料"},
      {[](Tx& t) { t.id_no = "A123456789"; }, "收受者統編/身分證號碼與客戶基本資料不符合, "},
      {[](Tx& t) { t.id_no = "A123456780"; },
       "收受者統編/身分證號碼與客戶基本資料不符合,  ,收受者統編/身分證號碼檢核錯誤"},
      {[](Tx& t) { t.bank_branch = t.bank_branch.substr(0, 3) + "9998"; },
       "轉出銀行分行代碼與客戶基本資料不符合, "},
      {[](Tx& t) { t.bank_branch = t.bank_branch.substr(0, 3) + "9999"; },
       "轉出銀行分行代碼與客戶基本資料不符合,  ,轉出銀行非參加行"},
      {[](Tx& t) { t.account = "00000000000001"; }, "轉出帳號與客戶基本資料不符合, "},
      {[](Tx& t) { t.amount = "0000000000"; }, "金額錯誤"},
      {[](Tx& t) { t.amount = "00000012A0"; }, "金額錯誤"},
      {[](Tx& t) { t.amount = "0005000000"; }, ""},
      {[](Tx& t) { t.amount = "0005000001"; }, "單筆扣款金額上限不得超過五百萬元"},
      {[](Tx& t) {
         t.customer = "NOBODY";
         t.id_no = "Z";
         t.amount = "0005000001";
       },
       "未建立此客戶資料 ,收受者統編/身分證號碼檢核錯誤 ,單筆扣款金額上限不得超過五百萬元"},
  };
  // A participating branch of the customer's bank that is not the customer's.
  const Tx good = Good(false);
  // Makes branch 9998 of the customer's bank a participating branch, so it yields only the
  // mismatch. Branch 9999 is absent from BANKID and is therefore also non-participating.
  pub_->Execute("INSERT INTO BANKID (BKID, BKBRANCH, BKNAME) VALUES (?, '9998', '測試分行')",
                {good.bank_branch.substr(0, 3)});
  for (const Case& c : cases) {
    Tx t = good;
    c.change(t);
    const std::vector<AchRow> rows = Check({t});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].problems, c.problems) << c.problems;
    // A row comes back selected exactly when it has no problems.
    EXPECT_EQ(rows[0].selected, std::string(c.problems).empty()) << c.problems;
  }
}

TEST_P(AchDebitTest, AHomeBankAccountIsStoredAndCheckedWithoutItsLeadingZeros) {
  const Tx t = Good(true);
  ASSERT_EQ(t.account.substr(0, 3), "000");
  const std::string stored = t.account.substr(3);
  ASSERT_EQ(stored.size(), 11u);

  Tx wrong_digit = t;
  // Changes the last digit (9 wraps to 0). Besides the mismatch, that also fails the account check
  // of a home-bank account.
  wrong_digit.account.back() =
      wrong_digit.account.back() == '9' ? '0' : wrong_digit.account.back() + 1;
  const std::vector<AchRow> rows = Check({t, wrong_digit});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].account, stored);
  EXPECT_EQ(rows[0].problems, "");
  EXPECT_EQ(rows[1].problems, "轉出帳號與客戶基本資料不符合,  ,轉出帳號檢核錯誤");
}

TEST_P(AchDebitTest, WriteOffNumbersTakeTheSmallestFreeOnes) {
  // First gives every demo record a non-numeric number, so only the three set below hold whole
  // numbers.
  data_->Execute("UPDATE ACMPAY SET APDCROSSNO = 'D' || APDSEQ");
  const std::vector<std::string> seqs = [&] {
    std::vector<std::string> s;
    data_->QueryEach("SELECT APDSEQ FROM ACMPAY ORDER BY APDSEQ LIMIT 3", {},
                     [&s](const db::Row& r) {
                       s.push_back(r.Text("APDSEQ"));
                       return true;
                     });
    return s;
  }();
  ASSERT_EQ(seqs.size(), 3u);
  // Numbers 1, 2 and 4 are taken. The rows then get 3, then 5 (the failing row still gets one),
  // then 6.
  data_->Execute("UPDATE ACMPAY SET APDCROSSNO = '1' WHERE APDSEQ = ?", {seqs[0]});
  data_->Execute("UPDATE ACMPAY SET APDCROSSNO = '2' WHERE APDSEQ = ?", {seqs[1]});
  data_->Execute("UPDATE ACMPAY SET APDCROSSNO = '4' WHERE APDSEQ = ?", {seqs[2]});

  Tx failing = Good(false);
  failing.amount = "0005000001";
  const std::vector<AchRow> rows = Check({Good(false), failing, Good(true)});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].cross_no, "3");
  EXPECT_EQ(rows[1].cross_no, "5");
  EXPECT_EQ(rows[2].cross_no, "6");
}

TEST_P(AchDebitTest, CountersCountErrorsAndTheSelectedAmount) {
  Tx failing = Good(false);
  failing.amount = "0000000000";
  Tx second = Good(true);
  second.amount = "0000002000";
  // One zero-amount error; two selected rows summing to 3500.
  const AchTotals totals = TotalsOf(Check({Good(false), failing, second}));
  EXPECT_EQ(totals.transactions, 3u);
  EXPECT_EQ(totals.errors, 1u);
  EXPECT_EQ(totals.selected, 2u);
  EXPECT_EQ(totals.selected_amount, 3500);
}

TEST_P(AchDebitTest, OnlyRowsWithoutProblemsCanBeSelected) {
  Tx failing = Good(false);
  failing.amount = "0000000000";
  std::vector<AchRow> rows = Check({Good(false), failing});
  EXPECT_FALSE(CheckAchSelection(rows));
  // Returns true when the row could be toggled, here from selected to unselected. A row with
  // problems gives false and stays unselected.
  EXPECT_TRUE(ToggleAchRow(rows[0]));
  EXPECT_FALSE(rows[0].selected);
  EXPECT_EQ(CheckAchSelection(rows).message, "請勾選資料");
  EXPECT_FALSE(ToggleAchRow(rows[1]));
  EXPECT_FALSE(rows[1].selected);
  // Even a row marked by hand is neither counted nor imported while it has problems.
  rows[1].selected = true;
  EXPECT_EQ(TotalsOf(rows).selected, 0u);
  EXPECT_EQ(CheckAchSelection(rows).message, "請勾選資料");
  const AchImportResult result = Import(rows, DuplicateAction::kSkip);
  EXPECT_EQ(result.inserted, 0u);
  EXPECT_EQ(result.remaining.size(), 2u);
  EXPECT_TRUE(ToggleAchRow(rows[0]));
  EXPECT_TRUE(rows[0].selected);
}

TEST_P(AchDebitTest, TheImportPanelIsCheckedInItsOrder) {
  struct Case {
    AchImportTarget target;
    const char* message;
    AchField field;
  };
  // The checks run in this order: debit date missing, debit date invalid (day 32), deadline
  // missing, deadline invalid (month 13), group last. A group of one space counts as no group.
  const Case cases[] = {
      {{"G01", "1151214", "1151220"}, "", AchField::kNone},
      {{"", "", ""}, "請輸入扣帳日期", AchField::kPayDate},
      {{"", "1151232", ""}, "扣帳日期不合法", AchField::kPayDate},
      {{"", "1151214", ""}, "請輸入繳款期限", AchField::kDueDate},
      {{"", "1151214", "1151301"}, "繳款期限不合法", AchField::kDueDate},
      {{" ", "1151214", "1151220"}, "請選擇群組", AchField::kGroup},
  };
  for (const Case& c : cases) {
    const AchRefusal refusal = CheckAchImportTarget(c.target);
    EXPECT_EQ(refusal.message, c.message);
    EXPECT_EQ(refusal.field, c.field) << c.message;
  }
}

// Every field of a row, to compare rows whole.
std::string Whole(const AchRow& r) {
  return std::to_string(r.line) + "|" + r.customer + "|" + r.customer_name + "|" + r.bank + "|" +
         r.branch + "|" + r.bank_name + "|" + r.account + "|" + r.id_no + "|" +
         std::to_string(r.amount) + "|" + r.cross_no + "|" + r.memo + "|" + r.problems + "|" +
         (r.selected ? "*" : "");
}

TEST_P(AchDebitTest, ImportWritesSelectedRowsAsWaitingRecords) {
  Tx failing = Good(false);
  failing.amount = "0005000001";
  // Amounts the demo's waiting records do not have, so no duplicate is found.
  Tx other = Good(false);
  other.amount = "0000001111";
  Tx home = Good(true);
  home.amount = "0000001234";
  home.memo = "社區清潔費";
  const std::vector<AchRow> rows = Check({other, failing, home});
  const std::string before = Text("SELECT COUNT(*) FROM ACMPAY");

  const AchImportResult result = Import(rows, DuplicateAction::kSkip);
  EXPECT_TRUE(asked_.empty());
  EXPECT_EQ(result.inserted, 2u);
  ASSERT_EQ(result.records.size(), 2u);
  ASSERT_EQ(result.remaining.size(), 1u);
  EXPECT_EQ(result.remaining[0].line, 3u);
  EXPECT_EQ(std::stoi(Text("SELECT COUNT(*) FROM ACMPAY")), std::stoi(before) + 2);
  // New record numbers come from the day's counter, after the demo's own of that day.
  EXPECT_EQ(result.records[0].substr(0, 8), "20261211");
  // Records are numbered in row order, so the home row, written last, holds the highest APDSEQ.
  EXPECT_LT(result.records[0], result.records[1]);
  EXPECT_EQ(Text("SELECT MAX(APDSEQ) FROM ACMPAY"), result.records[1]);

  auto r = data_->QueryOne("SELECT * FROM ACMPAY WHERE APDSEQ = ?", {result.records[1]});
  ASSERT_TRUE(r);
  const std::string customer_name =
      Text("SELECT CTNAME FROM CTBASE WHERE CTID = ?", {home.customer});
  // The target's ROC dates come back in AD form and the clock's day is the key date. The account
  // is stored without its "000", and the clerk is both creator and modifier. The pay type is
  // copied from the group's existing records.
  const std::pair<const char*, std::string> expected[] = {
      {"APDCOMNO", "1A000001"},
      {"APDKEYDATE", "20261211"},
      {"APDPAYDATE", "20261214"},
      {"APDDUEDATE", "20261220"},
      {"APDCTID", home.customer},
      {"APDOTHERNAME", customer_name},
      {"APDBKACTNAMEOUT", customer_name},
      {"APDBKBROUT", home.bank_branch},
      {"APDBKACTOUT", home.account.substr(3)},
      {"APDOTHERSNID", home.id_no},
      {"APDCASH", "1234"},
      {"APDCROSSNO", rows[2].cross_no},
      {"APDGRPCODE", "G01"},
      {"APDPAYTYPE", Text("SELECT APDPAYTYPE FROM ACMPAY WHERE APDSEQ < ? AND APDGRPCODE = 'G01'",
                          {result.records[0]})},
      {"APDREMARK", "社區清潔費"},
      {"APDCOMEFROM", "ACH資料匯入"},
      {"APDAUTH", "clerk"},
      {"APDMODIFIER", "clerk"},
      {"APDTIME1", "2026/12/11"},
      {"APDTIME2", DateTimeText(clock_->Now())},
      {"APDCANDUE", "0"},
      {"APDSTAT", "99"},
  };
  for (const auto& [column, value] : expected) EXPECT_EQ(Trim(r->Text(column)), value) << column;
}

TEST_P(AchDebitTest, DuplicatesAreSkippedOverwrittenInsertedOrStopTheImport) {
  const Tx t = Good(false);
  // The first import has nothing to collide with, so it inserts without a question.
  const std::vector<AchRow> first = Check({t});
  ASSERT_EQ(Import(first, DuplicateAction::kSkip).inserted, 1u);
  const std::string stored = Records("APDCOMEFROM = 'ACH資料匯入'");
  const std::string seq = Text("SELECT APDSEQ FROM ACMPAY WHERE APDCOMEFROM = 'ACH資料匯入'");
  const std::string account = first[0].account;
  const std::string pay_type = Text("SELECT APDPAYTYPE FROM ACMPAY WHERE APDSEQ = ?", {seq});
  const std::string pay_code = Text("SELECT APDPAYCODE FROM ACMPAY WHERE APDSEQ = ?", {seq});

  // The same transaction read again: a new write-off number, the same duplicate key.
  Tx other = Good(true);
  // Reading t again gives it a new write-off number but the same duplicate key as the stored
  // record.
  const std::vector<AchRow> again = Check({t, other});
  ASSERT_TRUE(again[0].selected && again[1].selected);

  {
    const AchImportResult skip = Import({again[0]}, DuplicateAction::kSkip);
    EXPECT_EQ(skip.skipped, 1u);
    EXPECT_EQ(skip.inserted + skip.overwritten, 0u);
    EXPECT_TRUE(skip.remaining.empty());
    // A skip leaves every column of the stored record unchanged.
    EXPECT_EQ(Records("APDCOMEFROM = 'ACH資料匯入'"), stored);
    ASSERT_EQ(asked_.size(), 1u);
    // AchDuplicateDescription's text: the AD debit date, the account without its "000", the pay
    // type and the fee code.
    EXPECT_EQ(asked_[0], " 扣帳日： : 20261214\r\n 轉出帳號：  " + account + "\r\n 繳費類別：  " +
                             pay_type + "\r\n 費用代號：  " + pay_code + "\r\n");
  }
  {
    // Stopping at the first row leaves both rows listed. The second row, which has no duplicate,
    // is not written either.
    const AchImportResult stop = Import(again, DuplicateAction::kBreak);
    EXPECT_TRUE(stop.stopped);
    ASSERT_EQ(stop.remaining.size(), 2u);  // neither row handled
    EXPECT_TRUE(stop.records.empty());
    EXPECT_EQ(Records("APDCOMEFROM = 'ACH資料匯入'"), stored);
  }
  {
    // Overwriting keeps the record's APDSEQ and takes the new write-off number; still one record.
    const AchImportResult cover = Import({again[0]}, DuplicateAction::kCover);
    EXPECT_EQ(cover.overwritten, 1u);
    EXPECT_EQ(cover.records, std::vector<std::string>{seq});
    EXPECT_EQ(Text("SELECT COUNT(*) FROM ACMPAY WHERE APDCOMEFROM = 'ACH資料匯入'"), "1");
    EXPECT_EQ(Text("SELECT APDCROSSNO FROM ACMPAY WHERE APDSEQ = ?", {seq}), again[0].cross_no);
  }
  {
    const AchImportResult insert = Import({again[0]}, DuplicateAction::kInsert);
    EXPECT_EQ(insert.inserted, 1u);
    EXPECT_EQ(Text("SELECT COUNT(*) FROM ACMPAY WHERE APDCOMEFROM = 'ACH資料匯入'"), "2");
  }
}

std::string Wholes(const std::vector<AchRow>& rows) {
  std::string out;
  for (const AchRow& r : rows) out += Whole(r) + "\n";
  return out;
}

// A record that cannot be written stops the import there: the records before it stay, and it and
// every row after it stay as they were, so a second import takes them up and only them.
TEST_P(AchDebitTest, ADatabaseErrorStopsTheImportAndKeepsTheRowsNotWritten) {
  // Six rows: customers 1 and 2, then customer 6 over the limit, then customers 3 to 5. Five are
  // selected.
  std::vector<Tx> txs = FivePayers();
  Tx too_much = Of("A010000006", "5000001");
  txs.insert(txs.begin() + 2, too_much);  // a row with problems before the failing one
  const std::vector<AchRow> rows = Check(txs);
  ASSERT_EQ(TotalsOf(rows).selected, 5u);
  // Every insert for customer A010000003 now fails with the given reason.
  duvo::testing::RefuseInsertsOf(*data_, "ACMPAY", "APDCTID", "A010000003", "disk full");

  const AchImportResult failed = Import(rows, DuplicateAction::kInsert);
  EXPECT_EQ(failed.inserted, 2u);
  EXPECT_EQ(failed.records.size(), 2u);
  EXPECT_FALSE(failed.stopped);
  EXPECT_EQ(failed.failed_customer, "A010000003");
  EXPECT_EQ(failed.error.rfind("用戶編號 A010000003 匯入失敗：disk full", 0), 0u) << failed.error;
  // The failure happens at index 3. remaining is rows[2] onward: the row with problems, the failed
  // row and the two after it.
  EXPECT_EQ(Wholes(failed.remaining),
            Wholes({rows.begin() + 2, rows.end()}));  // the refused row, the failed one, the rest
  EXPECT_EQ(ImportedCustomers(), "A010000001,A010000002");

  // Once the database takes records again, the rows left are imported and nothing twice: the
  // answer "insert" would write a second record of any row handled before.
  duvo::testing::AllowInserts(*data_, "ACMPAY");
  // Only the rows never written are passed, so kInsert creates no second record and no question is
  // asked.
  const AchImportResult rest = Import(failed.remaining, DuplicateAction::kInsert);
  EXPECT_TRUE(rest.error.empty()) << rest.error;
  EXPECT_TRUE(asked_.empty());
  EXPECT_EQ(rest.inserted, 3u);
  // Only the row with problems stays listed.
  EXPECT_EQ(Wholes(rest.remaining), Wholes({rows[2]}));
  EXPECT_EQ(ImportedCustomers(), "A010000001,A010000002,A010000003,A010000004,A010000005");
  // The failed record gave its number back with its transaction: the numbers run on unbroken.
  ASSERT_EQ(rest.records.size(), 3u);
  EXPECT_EQ(std::stoll(rest.records[0]), std::stoll(failed.records[1]) + 1);
}

// Another PC holds the write lock when the third record is to be written (it took it while the
// clerk answered the duplicate question): the import stops there with the busy message.
TEST_P(AchDebitTest, ABusyDatabaseStopsTheImportWithItsMessage) {
  const std::vector<AchRow> rows = Check(FivePayers());
  // Writes customer 3 first, so the full import meets a duplicate question at row 3.
  ASSERT_EQ(Import({rows[2]}, DuplicateAction::kSkip).inserted, 1u);
  auto impatient = OpenImpatient();
  // While the clerk "answers", the fixture's own connection takes the write lock. impatient waits
  // 20 ms, so the third write fails as busy.
  DuplicatePolicy other_pc_writes([this](const std::string&) {
    data_->Begin(db::TxMode::kImmediate);
    return DuplicateAnswer{DuplicateAction::kInsert, false};
  });
  const AchImportResult r =
      ImportAchRows(*impatient, "1A000001", rows, Target(), "clerk", *clock_, other_pc_writes);
  // Releases the lock held since the question.
  data_->Rollback();
  EXPECT_EQ(r.error, "用戶編號 A010000003 匯入失敗：資料庫使用中，請稍後再試。");
  EXPECT_EQ(r.failed_customer, "A010000003");
  EXPECT_EQ(r.inserted, 2u);
  EXPECT_EQ(Wholes(r.remaining), Wholes({rows.begin() + 2, rows.end()}));
  // The record written beforehand plus the two written before the failure.
  EXPECT_EQ(Text("SELECT COUNT(*) FROM ACMPAY WHERE APDCOMEFROM = 'ACH資料匯入'"), "3");
}

TEST_P(AchDebitTest, TheListedReadingComesBackWhole) {
  const db::MigrationContext at{"20261211"};
  // A separate work database holds the scratch table.
  auto work = db::OpenDatabase(db::DbKind::kWork, demo_->dir / "Work.db", "", at, true);
  Tx failing = Good(false);
  failing.customer = "NOBODY";
  Tx other_memo = Good(true);
  other_memo.memo = "";
  const std::vector<AchRow> rows = Check({Good(false), failing, other_memo});
  ListAchRows(*work, rows, "1151211");
  std::vector<AchRow> listed = ListedAchRows(*work);
  ASSERT_EQ(listed.size(), rows.size());
  // Every field, problems and selection included, survives the trip through WkAcmPay.
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(Whole(listed[i]), Whole(rows[i]));
  EXPECT_EQ(Trim(work->Scalar("SELECT MIN(WKKEYDATE) FROM WkAcmPay").AsText()), "1151211");

  // The clerk's choice is read back as the grid left it, and a new listing replaces the old.
  work->Execute("UPDATE WkAcmPay SET WKACTIVE = '' WHERE WKSEQNO = ?",
                {std::to_string(rows[0].line)});
  listed = ListedAchRows(*work);
  EXPECT_FALSE(listed[0].selected);
  EXPECT_TRUE(listed[2].selected);
  // The table is emptied first, so the new one-row listing replaces the three rows.
  ListAchRows(*work, {rows[1]}, "1151211");
  ASSERT_EQ(ListedAchRows(*work).size(), 1u);
  EXPECT_EQ(Whole(ListedAchRows(*work)[0]), Whole(rows[1]));
}

TEST_P(AchDebitTest, TheGroupsAndDatesOfTheImportPanel) {
  const std::vector<DebitGroup> groups = AchImportGroups(*data_);
  // Only groups with a key set, ordered by code.
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].code, "G01");
  EXPECT_EQ(groups[0].name, "社區管理費");
  EXPECT_EQ(groups[1].code, "G02");
  EXPECT_FALSE(groups[0].pay_type.empty());
  EXPECT_FALSE(groups[0].in_account.empty());

  // The code is trimmed before the lookup. An unknown code is refused with the code in the
  // message.
  EXPECT_FALSE(CheckAchGroup(*data_, " G01 "));
  EXPECT_EQ(CheckAchGroup(*data_, "").message, "請選擇群組");
  EXPECT_EQ(CheckAchGroup(*data_, "G09").message, "群組代碼不存在或未設定：G09");

  struct Case {
    AchField field;
    const char* date;
    const char* message;
  };
  // Today passes and yesterday does not. Day 32, an empty date and a day its month lacks are
  // refused as invalid. Each refusal is a warning pointing at its field.
  const Case cases[] = {
      {AchField::kPayDate, "1151211", ""},
      {AchField::kPayDate, "1151210", "扣帳日不得小於今日"},
      {AchField::kPayDate, "1151232", "預付日欄位不合法!!"},
      {AchField::kPayDate, "", "預付日欄位不合法!!"},
      {AchField::kDueDate, "1160101", ""},
      {AchField::kDueDate, "1141231", "繳費期限不得小於今日"},
      {AchField::kDueDate, "1150229", "到期日欄位不合法!!"},
  };
  for (const Case& c : cases) {
    const AchRefusal refusal = CheckAchPickedDate(c.field, c.date, "1151211");
    EXPECT_EQ(refusal.message, c.message) << c.date;
    if (refusal) {
      EXPECT_EQ(refusal.box, BoxKind::kWarning);
      EXPECT_EQ(refusal.field, c.field);
    }
  }
}

// A reading as the outputs see it: one success, two failures, and a row the clerk unticked.
std::vector<AchRow> PrintedRows() {
  // Aggregate order follows AchRow: line, customer, name, bank, branch, bank name, account, ID,
  // amount, write-off number, memo, problems, selected.
  std::vector<AchRow> rows(4);
  rows[0] = {
      2,    "A010000001", "王小明", "004", "0012", "台灣銀行營業部", "00110220000", "A123456789",
      1500, "3",          "十二月", "",    true};
  rows[1] = {3,
             "A010009999",
             "",
             "007",
             "0015",
             "第一銀行城內分行",
             "52000015838",
             "F128765432",
             5000001,
             "5",
             "",
             "未建立此客戶資料 ,單筆扣款金額上限不得超過五百萬元",
             false};
  rows[2] = {4,    "B010000002", "南嶺工程行", "",
             "",   "",           "",           "53671020",
             0,    "6",          "",           "金額錯誤 ,轉出銀行非參加行",
             false};
  // No problems but unselected, so it belongs to neither report choice.
  rows[3] = {
      5,    "A010000002", "陳美玲", "004", "0023", "台灣銀行館前分行", "00220020037", "A220103456",
      1750, "7",          "",       "",    false};
  return rows;
}

TEST_P(AchDebitTest, ReportAndSheetHoldTheRowsOfTheChoice) {
  const std::vector<AchRow> rows = PrintedRows();
  struct Case {
    bool successes;
    std::vector<std::vector<std::string>> cells;
    std::string count, total;
  };
  // Successes are only rows[0]. Failures are rows[1] and rows[2], totalling 5,000,001 + 0. The
  // report cells leave out the memo and the bank and branch codes, and print amounts with
  // thousands separators.
  const Case cases[] = {
      {true,
       {{"A010000001", "王小明", "台灣銀行營業部", "00110220000", "3", "A123456789", "1,500", ""}},
       "1",
       "1,500"},
      {false,
       {{"A010009999", "", "第一銀行城內分行", "52000015838", "5", "F128765432", "5,000,001",
         "未建立此客戶資料 ,單筆扣款金額上限不得超過五百萬元"},
        {"B010000002", "南嶺工程行", "", "", "6", "53671020", "0", "金額錯誤 ,轉出銀行非參加行"}},
       "2",
       "5,000,001"},
  };
  for (const Case& c : cases) {
    const report::ReportDocument doc = AchListReport(rows, c.successes, {"澄心社區", "1151211"});
    EXPECT_EQ(doc.title, "ACH扣款資料匯入");
    EXPECT_EQ(doc.company_name, "澄心社區");
    EXPECT_EQ(doc.print_date_roc, "1151211");
    ASSERT_EQ(doc.columns.size(), 8u);
    EXPECT_EQ(doc.columns[0].caption, "用戶編號");
    EXPECT_EQ(doc.columns[7].caption, "錯誤訊息");
    EXPECT_EQ(doc.rows, c.cells);
    ASSERT_EQ(doc.summary.size(), 2u);
    EXPECT_EQ(doc.summary[0].value, c.count);
    EXPECT_EQ(doc.summary[1].value, c.total);

    // The spreadsheet holds the same rows, but its amount cells and footer total are plain digits.
    const SheetLayout sheet = AchListSheet(rows, c.successes, "1151211");
    EXPECT_EQ(sheet.title, "ACH扣款資料匯入");
    ASSERT_EQ(sheet.rows.size(), c.cells.size());
    EXPECT_EQ(sheet.rows[0][0], c.cells[0][0]);
    // The amount is a plain number there, so the spreadsheet can sum it.
    EXPECT_TRUE(sheet.columns[6].numeric);
    EXPECT_EQ(sheet.rows[0][6], std::to_string(c.successes ? 1500 : 5000001));
    EXPECT_EQ(sheet.footer.back(),
              "總筆數:;" + c.count + ";金額總計:;" + (c.successes ? "1500" : "5000001"));
  }
}

TEST_P(AchDebitTest, TheTextFileOfTheFailuresMatchesItsGoldenFile) {
  duvo::testing::TempDir dir;
  std::string message;
  // The failures file must match the stored golden file byte for byte.
  ASSERT_TRUE(WriteAchList(PrintedRows(), false, dir / "failures.txt", "1151211", &message))
      << message;
  EXPECT_EQ(message, "匯出文字檔成功!!");
  EXPECT_EQ(duvo::testing::ReadFile(dir / "failures.txt"),
            duvo::testing::ReadFile(std::filesystem::path(DUVO_FIXTURES_DIR) / "debit" /
                                    "ach_import_failures.txt"));

  ASSERT_TRUE(WriteAchList(PrintedRows(), true, dir / "successes.txt", "1151211", &message));
  const std::string successes = duvo::testing::ReadFile(dir / "successes.txt");
  // The successes file opens with its Big5 title line and ends with the count and a comma-grouped
  // total.
  EXPECT_EQ(successes.substr(0, successes.find("\r\n")), *ToBig5("ACH扣款資料匯入(成功)明細檔"));
  EXPECT_NE(successes.find(*ToBig5("總筆數: 1 金額總計: 1,500\r\n")), std::string::npos);

  // The directory does not exist, so the file cannot be opened and the first line of the message
  // says so.
  EXPECT_FALSE(WriteAchList(PrintedRows(), true, dir / "no" / "such.txt", "1151211", &message));
  EXPECT_EQ(message.substr(0, message.find('\n')), "檔案開啟失敗");
}

}  // namespace
}  // namespace duvo::debit
