/*
 * Tests for the debit file exchange, run against a demo installation and a fresh work database in
 * a temporary folder. A comma-separated, Big5-encoded file with a header line is read into
 * WkAcmPay, and the row checks, panel checks, duplicate handling and writing of waiting debits are
 * verified. An export is then read back through a matching import definition to confirm that it
 * round-trips. The helpers build each definition from JSON, and one fixed panel (group G01, pay
 * 1151214, due 1151221) is used for every write.
 */
#include "debit/debit_exchange.h"

#include <gtest/gtest.h>

#include "core/db/migrations.h"
#include "debit/records.h"
#include "shared/big5_codec.h"
#include "support/db_rows.h"
#include "support/demo_install.h"
#include "support/temp_dir.h"

namespace duvo::debit {
namespace {

using duvo::testing::AddRow;
using duvo::testing::ColumnValues;
using duvo::testing::CountRows;
using duvo::testing::DemoInstall;
using duvo::testing::TempDir;
using duvo::testing::ValueOf;
using duvo::testing::WriteFile;
using exchange::CompanyFormat;

// Eleven file columns, each bound to the WkAcmPay field of the same position. Both the import and
// export definitions share this list.
constexpr char kColumns[] = R"("columns": [{"name": "cust"}, {"name": "name"}, {"name": "bank"},
    {"name": "branch"}, {"name": "account"}, {"name": "id"}, {"name": "amount"},
    {"name": "paid"}, {"name": "due"}, {"name": "cross"}, {"name": "remark"}],
  "bindings": [{"field": "WKOTHERNO", "column": "cust"}, {"field": "WKOTHERNAME", "column": "name"},
    {"field": "WKBKIDOUT", "column": "bank"}, {"field": "WKBRIDOUT", "column": "branch"},
    {"field": "WKBKACTOUT", "column": "account"}, {"field": "WKOTHERSNID", "column": "id"},
    {"field": "WKCASH", "column": "amount"}, {"field": "WKPAYDATE", "column": "paid"},
    {"field": "WKDUEDATE", "column": "due"}, {"field": "WKCROSSNO", "column": "cross"},
    {"field": "WKREMARK", "column": "remark"}])";

class DebitExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own work database, so WkAcmPay starts empty.
    work_ = db::OpenDatabase(db::DbKind::kWork, dir_ / "Work.db", "",
                             db::MigrationContext{"20261211"}, true);
    // Two payers at other banks (no home-bank account rules in the way).
    AddRow(*demo_.data, "CTBASE",
           {{"CTID", "X01"}, {"CTNAME", "王小明"}, {"CTIDNO", "A123456789"}, {"CTBKID1", "011"},
            {"CTBRID1", "0015"}, {"CTACNO1", "12345678901"}});
    AddRow(*demo_.data, "CTBASE",
           {{"CTID", "X02"}, {"CTNAME", "李美華"}, {"CTIDNO", "B223456782"}, {"CTBKID1", "022"},
            {"CTBRID1", "0017"}, {"CTACNO1", "55566677788"}});
  }
  CompanyFormat Format(const std::string& type, const std::string& settings) {
    std::string error;
    // A bad definition fails the test through EXPECT and hands back an empty format, so the test
    // still runs on to its later assertions.
    std::optional<CompanyFormat> f = exchange::FormatFromJson(
        *demo_.pub, type, nlohmann::json::parse("{" + settings + ", " + kColumns + "}"), &error);
    EXPECT_TRUE(f) << error;
    return f.value_or(CompanyFormat{});
  }
  // The files write Gregorian dates with "/"; read.first_pay_date shows 2026/12/14 arriving as ROC
  // 1151214 (2026 - 1911 = 115).
  CompanyFormat In() { return Format(exchange::kDebitIn, R"("header": true, "date_format": 1, "date_separator": "/")"); }
  std::filesystem::path File(const std::vector<std::string>& lines) {
    std::string text = "cust,name,bank,branch,account,id,amount,paid,due,cross,remark\r\n";
    for (const std::string& l : lines) text += l + "\r\n";
    // The text is converted to Big5 before writing; value() throws if a character has no Big5
    // form.
    WriteFile(dir_ / "debits.txt", ToBig5(text).value());
    return dir_ / "debits.txt";
  }
  DebitRead Read(const std::filesystem::path& file, const CompanyFormat& f) {
    return ReadDebitFile(*demo_.pub, *demo_.data, *work_, f, file, {}, demo_.clock);
  }
  DebitWrite Write(DuplicateAction answer, bool same, int* asked = nullptr) {
    // Every duplicate question gets the same answer and "same" flag; asked counts how often the
    // policy is called.
    DuplicatePolicy policy([=](const std::string&) {
      if (asked) ++*asked;
      return DuplicateAnswer{answer, same};
    });
    return WriteImportedDebits(*demo_.pub, *demo_.data, *work_, {"G01", "1151214", "1151221"},
                               "1A000001", "CLERK", policy, demo_.clock);
  }
  std::vector<std::string> Memos() {
    std::vector<std::string> memos;
    // Ordering by rowid gives the memos in file order, so memos[i] belongs to the i-th data line.
    work_->QueryEach("SELECT WKMEMO FROM WkAcmPay ORDER BY rowid", {}, [&memos](const db::Row& r) {
      memos.push_back(r.Text("WKMEMO"));
      return true;
    });
    return memos;
  }

  DemoInstall demo_;
  TempDir dir_;
  std::unique_ptr<db::Connection> work_;
};

const std::vector<std::string> kGood = {
    "X01,王小明,011,0015,12345678901,A123456789,1500,2026/12/14,2026/12/21,,first",
    // A branch column holding the seven-digit bank-and-branch code; an account with "-".
    "X02,李美華,022,0220017,555-666-777-88,B223456782,\"2,000\",2026/12/14,2026/12/21,C77,",
};

TEST_F(DebitExchangeTest, RowChecks) {
  const DebitRead read = Read(
      File({kGood[0], kGood[1],
            "X01,王小明,011,0015,99999999999,A123456789,1,2026/12/14,2026/12/21,,",
            "X01,王小明,011,0015,12345678901,A123456789,5000001,2026/12/14,2026/12/21,,",
            "X01,王小明,011,0015,12345678901,A123456789,5000000,2026/12/14,2026/12/21,,",
            "X09,無名,033,0001,1,A123456789,1,2026/12/14,2026/13/01,,"}),
      In());
  ASSERT_FALSE(read.refusal.refused()) << read.refusal.message;
  EXPECT_EQ(read.rows, 6u);
  EXPECT_EQ(read.selected, 3u);
  EXPECT_EQ(read.rejected, 3u);
  // Only the three selected rows count towards the amount: 1500 + 2000 + 5000000 = 5001500.
  EXPECT_EQ(read.amount, 1500 + 2000 + 5000000);
  EXPECT_EQ(read.first_pay_date, "1151214");
  const std::vector<std::string> memos = Memos();
  EXPECT_EQ(memos[0], "");
  EXPECT_EQ(memos[1], "");
  EXPECT_EQ(memos[2], "扣款帳號與客戶基本資料不符合 資料不合法");
  EXPECT_EQ(memos[3], "單筆扣款金額上限不得超過五百萬元 資料不合法");
  EXPECT_EQ(memos[4], "");
  // One row can collect several errors, joined by ", " before the closing text.
  EXPECT_EQ(memos[5], "繳款期限日期格式錯誤, 扣款行非全國繳費參加行, 請先建立客戶基本資料 資料不合法");
  EXPECT_EQ(ColumnValues(*work_, "WkAcmPay", "WKBRIDOUT", "WKOTHERNO = 'X02'"),
            std::vector<std::string>{"0017"});
  EXPECT_EQ(ColumnValues(*work_, "WkAcmPay", "WKBKACTOUT", "WKOTHERNO = 'X02'"),
            std::vector<std::string>{"55566677788"});
}

TEST_F(DebitExchangeTest, PanelRefusalsComeBeforeAnyWrite) {
  struct Case {
    DebitPanel panel;
    const char* message;
  };
  const Case cases[] = {
      {{"", "1151214", "1151221"}, "請選擇群組代碼"},
      {{"G01", "1151232", "1151221"}, "扣帳日期不合法"},
      {{"G01", "1151214", ""}, "繳款期限不合法"},
      {{"G01", "1151214", "1151213"}, "繳款期限必須大於或等於扣帳日期"},
      {{"G01", "1151214", "1151214"}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckDebitPanel(c.panel, true).message, c.message);
  EXPECT_FALSE(CheckDebitPanel({"", "", ""}, false).refused());  // export: all debits
}

TEST_F(DebitExchangeTest, WritesWaitingDebitsAndMeetsThemAgainAsDuplicates) {
  ASSERT_EQ(Read(File(kGood), In()).selected, 2u);
  const std::int64_t before = CountRows(*demo_.data, "ACMPAY");
  const DebitWrite w = Write(DuplicateAction::kSkip, false);
  EXPECT_EQ(w.written, 2u);
  EXPECT_EQ(CountRows(*demo_.data, "ACMPAY"), before + 2);
  EXPECT_EQ(ValueOf(*demo_.data, "ACMPAY", "APDCOMEFROM", "APDCTID = 'X01'"), kImportOrigin);
  // The panel's ROC pay date 1151214 is stored in Gregorian form.
  EXPECT_EQ(ValueOf(*demo_.data, "ACMPAY", "APDPAYDATE", "APDCTID = 'X01'"), "20261214");
  EXPECT_EQ(ValueOf(*demo_.data, "ACMPAY", "APDSTAT", "APDCTID = 'X01'"), "99");
  EXPECT_EQ(ValueOf(*demo_.data, "ACMPAY", "APDGRPCODE", "APDCTID = 'X01'"), "G01");
  // An empty write-off number becomes the row's running number in the run.
  EXPECT_EQ(ValueOf(*demo_.data, "ACMPAY", "APDCROSSNO", "APDCTID = 'X01'"), "1");
  EXPECT_EQ(ValueOf(*demo_.data, "ACMPAY", "APDCROSSNO", "APDCTID = 'X02'"), "C77");
  // The stored bank-branch code joins "022" and "0017" back into seven digits.
  EXPECT_EQ(ValueOf(*demo_.data, "ACMPAY", "APDBKBROUT", "APDCTID = 'X02'"), "0220017");
  // A successful write empties the list, which is why the file is read again below.
  EXPECT_EQ(CountRows(*work_, "WkAcmPay"), 0);

  // The same file again: every row is a duplicate; skip-all asks once and writes nothing.
  ASSERT_EQ(Read(File(kGood), In()).selected, 2u);
  int asked = 0;
  // Answering "skip" with the same-for-all flag means one question covers both duplicate rows.
  const DebitWrite again = Write(DuplicateAction::kSkip, true, &asked);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(again.skipped, 2u);
  EXPECT_EQ(again.written, 0u);
  EXPECT_EQ(CountRows(*demo_.data, "ACMPAY"), before + 2);

  // Stop keeps the list; insert-anyway adds.
  ASSERT_EQ(Read(File(kGood), In()).selected, 2u);
  // A stop writes nothing and leaves both rows listed, so the next call works on the same rows
  // without reading the file again.
  EXPECT_TRUE(Write(DuplicateAction::kBreak, false).stopped);
  EXPECT_EQ(CountRows(*work_, "WkAcmPay"), 2);
  EXPECT_EQ(Write(DuplicateAction::kInsert, true).written, 2u);
  EXPECT_EQ(CountRows(*demo_.data, "ACMPAY"), before + 4);
}

TEST_F(DebitExchangeTest, ExportReadBackByAMatchingImportGivesTheSameDebits) {
  ASSERT_EQ(Read(File(kGood), In()).selected, 2u);
  ASSERT_EQ(Write(DuplicateAction::kSkip, false).written, 2u);

  for (const char* layout : {R"("layout": "delimited", "separator": ";", "qualifier": "'")",
                             R"("layout": "fixed")"}) {
    // Neither layout writes a header, and the import copy below inherits that, so the reader
    // expects none.
    const std::string settings = std::string(layout) + R"(, "header": false, "date_format": 5)";
    CompanyFormat out = Format(exchange::kDebitOut, settings);
    if (out.layout == exchange::TextLayout::kFixed) {
      // The export takes the whole bank-and-branch code into the bank column.
      for (exchange::FieldBinding& b : out.fields) {
        if (b.system.field == "WKBKIDOUT") b.system.length = 7;
      }
    }
    // The export list is built from the debits written above, for group G01 and pay date 1151214.
    ASSERT_GT(ListDebitsForExport(*demo_.data, *work_, {"G01", "1151214", ""}), 0u);
    SelectAllListed(*work_, true);
    const std::vector<std::string> listed = ColumnValues(*work_, "WkAcmPay", "WKOTHERNO");
    const std::vector<std::string> amounts = ColumnValues(*work_, "WkAcmPay", "WKCASH");
    // An upper-case ".TXT" extension is accepted for a text definition.
    const DebitExport e = ExportDebits(*work_, out, dir_ / "out.TXT");
    ASSERT_TRUE(e.ok) << e.message;
    EXPECT_EQ(e.written, listed.size());
    EXPECT_TRUE(e.row_errors.empty());

    // Read back through an import definition of the same layout.
    CompanyFormat in = out;
    in.type_name = exchange::kDebitIn;
    // Exported rows may leave fields empty; clearing required keeps the read-back from refusing
    // them.
    for (exchange::FieldBinding& b : in.fields) b.system.required = false;
    if (in.layout == exchange::TextLayout::kFixed) {
      for (exchange::FileColumn& c : in.columns) {
        for (const exchange::FieldBinding& b : in.fields) {
          // A fixed layout slices each line by column length, so each column takes its bound
          // field's length and is read at the same width it was written.
          if (b.column == c.name) c.length = b.system.length;
        }
      }
    }
    // Reading back empties WkAcmPay first, so the comparisons that follow see only the read-back
    // rows.
    const DebitRead back = Read(dir_ / "out.TXT", in);
    ASSERT_FALSE(back.refusal.refused()) << back.refusal.message;
    EXPECT_EQ(ColumnValues(*work_, "WkAcmPay", "WKOTHERNO"), listed) << layout;
    EXPECT_EQ(ColumnValues(*work_, "WkAcmPay", "WKCASH"), amounts) << layout;
    EXPECT_EQ(ColumnValues(*work_, "WkAcmPay", "WKPAYDATE", "WKOTHERNO = 'X02'"),
              std::vector<std::string>{"1151214"});
    EXPECT_EQ(ColumnValues(*work_, "WkAcmPay", "WKCROSSNO", "WKOTHERNO = 'X02'"),
              std::vector<std::string>{"C77"});
  }
  // ".csv" is not among the accepted extensions, so the export is refused before anything is
  // written.
  EXPECT_EQ(ExportDebits(*work_, Format(exchange::kDebitOut, R"("header": false)"), dir_ / "x.csv")
                .message,
            "副檔名錯誤!");
}

}  // namespace
}  // namespace duvo::debit
