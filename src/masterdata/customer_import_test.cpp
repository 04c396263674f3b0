/*
 * Tests the customer import end to end against a demo install and a work database in the test's
 * own temporary directory. Each test first reads a file through ReadCustomerFile, which fills
 * Wkct, then checks the listing with ListedCustomers or writes it with WriteCustomers into the
 * demo's CTBASE and CTGRPDETAIL. Formats are built from JSON with one fixed set of columns and
 * bindings, so only the file type and row settings differ between sources. Duplicate answers come
 * from a lambda policy that gives the same answer every time and can count how often it was asked.
 */
#include "masterdata/customer_import.h"

#include <gtest/gtest.h>
#include <shapefil.h>
#include <xlsxwriter.h>

#include <fstream>

#include "core/db/migrations.h"
#include "shared/big5_codec.h"
#include "support/db_rows.h"
#include "support/demo_install.h"
#include "support/temp_dir.h"

namespace duvo::masterdata {
namespace {

using duvo::testing::ColumnValues;
using duvo::testing::CountRows;
using duvo::testing::DemoInstall;
using duvo::testing::TempDir;
using duvo::testing::ValueOf;
using duvo::testing::WriteFile;
using exchange::CompanyFormat;

const std::filesystem::path kFixtures = std::filesystem::path(DUVO_FIXTURES_DIR) / "exchange";

// The customers of tests/fixtures/exchange/customers.csv (and customers.xls), cell by cell; the
// .xlsx workbook and the dBASE table of the same customers are made from these rows here.
const std::vector<std::vector<std::string>> kRows = {
    {"no", "name", "id", "bank", "branch", "account", "acname", "remark"},
    {"Z010000001", "王小明", "A123456789", "099", "0012", "001-1000001-0", "王小明", "first"},
    {"Z010000002", "李,美華", "B223456782", "011", "0015", "12345678901", "李美華", ""},
    {"Z010000003", "陳大文", "C120000009", "022", "0017", "99988877766", "", "say \"hi\""},
};

// Every format gets these same bindings from work-table field to file column, so the text, Excel
// and dBASE sources are listed through identical fields.
constexpr char kBindings[] = R"([
    {"field": "WKCTID", "column": "no"}, {"field": "WKCTNAME", "column": "name"},
    {"field": "WKCTIDNO", "column": "id"}, {"field": "WKBANKID1", "column": "bank"},
    {"field": "WKBANKID2", "column": "branch"}, {"field": "WKACNO", "column": "account"},
    {"field": "WKRMNAME", "column": "acname"}, {"field": "WKREMARK", "column": "remark"}])";

class CustomerImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = db::OpenDatabase(db::DbKind::kWork, dir_ / "Work.db", "", db::MigrationContext{"20261211"},
                             true);
  }
  CompanyFormat Format(const std::string& settings) {
    // The settings and the comma after them are left out when `settings` is empty, so Format("")
    // still yields valid JSON with only the columns and bindings.
    const std::string json = "{" + settings + (settings.empty() ? "" : ", ") +
                             R"("columns": [{"name": "no"}, {"name": "name"}, {"name": "id"},
                                {"name": "bank"}, {"name": "branch"}, {"name": "account"},
                                {"name": "acname"}, {"name": "remark"}], "bindings": )" +
                             kBindings + "}";
    std::string error;
    std::optional<CompanyFormat> f =
        exchange::FormatFromJson(*demo_.pub, exchange::kCustomerIn, nlohmann::json::parse(json), &error);
    // EXPECT rather than ASSERT because the helper must return a value; on failure an empty
    // CompanyFormat goes back and the later reads fail visibly.
    EXPECT_TRUE(f) << error;
    return f.value_or(CompanyFormat{});
  }
  CompanyFormat Csv() { return Format(R"("file_type": "text", "header": true)"); }
  // A CSV file of the fixture's header and the given rows (UTF-8 here, Big5 in the file).
  std::filesystem::path CsvOf(const std::vector<std::string>& lines) {
    // The header names match the format's column names, which is how the bindings find each value.
    std::string text = "no,name,id,bank,branch,account,acname,remark\r\n";
    for (const std::string& l : lines) text += l + "\r\n";
    // Each call overwrites the same in.csv, so a test that loads twice reads only its second set
    // of lines.
    WriteFile(dir_ / "in.csv", ToBig5(text).value());
    return dir_ / "in.csv";
  }
  CustomerRead Read(const CompanyFormat& f, const std::filesystem::path& file,
                    CustomerImportOptions options = {}) {
    return ReadCustomerFile(*demo_.pub, *work_, f, file, options);
  }
  // Lists a file that must be readable.
  void Load(const CompanyFormat& f, const std::filesystem::path& file,
            CustomerImportOptions options = {}) {
    const CustomerRead read = Read(f, file, options);
    // An ASSERT inside a helper ends only this helper: the test is marked failed but its body
    // keeps running.
    ASSERT_FALSE(read.refusal.refused()) << read.refusal.message;
  }
  CustomerWrite Write(DuplicateAction answer, bool same_for_rest, bool old_customer = false,
                      int* asked = nullptr) {
    // `same_for_rest` is handed back with every answer, and `asked` counts the calls; a standing
    // answer shows as fewer calls than duplicates.
    DuplicatePolicy policy([=](const std::string&) {
      if (asked) ++*asked;
      return DuplicateAnswer{answer, same_for_rest};
    });
    // Writing always follows file order, which the expected orders of Wkct rows below rely on.
    return WriteCustomers(*demo_.data, *work_, ImportOrder::kFile, old_customer, policy, demo_.clock);
  }
  std::string Stored(const std::string& id, const std::string& column) {
    // The stop test expects an empty text for a number that has no CTBASE row.
    return ValueOf(*demo_.data, "CTBASE", column, "CTID = ?", {id});
  }

  DemoInstall demo_;
  TempDir dir_;
  // Members are destroyed in reverse order, so this connection closes before dir_ removes the
  // directory holding Work.db.
  std::unique_ptr<db::Connection> work_;
};

TEST_F(CustomerImportTest, TextExcelAndDbfGiveTheSameCustomers) {
  // The workbook: title row 1, data from row 2.
  const std::string xlsx = (dir_ / "customers.xlsx").string();
  // Row index 0 is the title row, matching "title_row": 1 and "data_row": 2 in the format, which
  // count from 1.
  lxw_workbook* book = workbook_new(xlsx.c_str());
  lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
  for (std::size_t r = 0; r < kRows.size(); ++r) {
    for (std::size_t c = 0; c < kRows[r].size(); ++c) {
      // Empty cells are left unwritten, so the blank account name and remark are missing cells
      // rather than empty strings.
      if (!kRows[r][c].empty()) {
        worksheet_write_string(sheet, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c),
                               kRows[r][c].c_str(), nullptr);
      }
    }
  }
  ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);
  // The dBASE table, Big5 inside.
  const std::string dbf_path = (dir_ / "customers.dbf").string();
  DBFHandle dbf = DBFCreateEx(dbf_path.c_str(), "LDID/136");
  for (const std::string& name : kRows[0]) DBFAddField(dbf, name.c_str(), FTString, 20, 0);
  for (std::size_t r = 1; r < kRows.size(); ++r) {
    for (std::size_t c = 0; c < kRows[r].size(); ++c) {
      // Record r - 1, because row 0 of kRows became the field names rather than a record.
      DBFWriteStringAttribute(dbf, static_cast<int>(r - 1), static_cast<int>(c),
                              ToBig5(kRows[r][c]).value().c_str());
    }
  }
  DBFClose(dbf);

  struct Source {
    const char* name;
    CompanyFormat format;
    std::filesystem::path file;
  };
  const Source sources[] = {
      {"text", Csv(), kFixtures / "customers.csv"},
      {"excel", Format(R"("file_type": "excel", "title_row": 1, "data_row": 2)"), xlsx},
      // Made by tests/fixtures/exchange/make_xls.py.
      {"xls", Format(R"("file_type": "excel", "title_row": 1, "data_row": 2)"),
       kFixtures / "customers.xls"},
      {"dbf", Format(R"("file_type": "dbf")"), dbf_path},
  };
  std::vector<std::vector<CustomerImportRow>> seen;
  // Each read empties Wkct first, so the listing taken after it holds only that source's three
  // rows.
  for (const Source& s : sources) {
    const CustomerRead read = Read(s.format, s.file);
    ASSERT_FALSE(read.refusal.refused()) << s.name << ": " << read.refusal.message;
    EXPECT_EQ(read.rows, 3u) << s.name;
    EXPECT_EQ(read.selected, 3u) << s.name;
    seen.push_back(ListedCustomers(*work_, ImportOrder::kFile));
    ASSERT_EQ(seen.back().size(), 3u);
    EXPECT_EQ(seen.back()[0].error, "") << s.name;
  }
  // Every source is compared with the text source, row by row and column by column.
  for (std::size_t i = 0; i < seen[0].size(); ++i) {
    for (std::size_t s = 1; s < seen.size(); ++s) {
      EXPECT_EQ(seen[s][i].customer, seen[0][i].customer);
      EXPECT_EQ(seen[s][i].name, seen[0][i].name) << sources[s].name;
      EXPECT_EQ(seen[s][i].account, seen[0][i].account);
      EXPECT_EQ(seen[s][i].remark, seen[0][i].remark);
    }
  }
  // The quoted comma stays inside the name instead of splitting the field.
  EXPECT_EQ(seen[0][1].name, "李,美華");
  EXPECT_EQ(seen[0][0].account, "00110000010");  // "-" removed
  EXPECT_EQ(seen[0][2].remark, "say \"hi\"");

  // And the import writes them.
  const CustomerWrite w = Write(DuplicateAction::kSkip, false, /*old_customer=*/true);
  EXPECT_EQ(w.imported, 3u);
  EXPECT_EQ(Stored("Z010000001", "CTACNO1"), "00110000010");
  EXPECT_EQ(Stored("Z010000001", "CTKEYDATE"), "20261211");
  EXPECT_EQ(Stored("Z010000002", "CTBKID1"), "011");
  EXPECT_EQ(ValueOf(*demo_.data, "CTGRPDETAIL", "OldCustFg", "CTID = 'Z010000003'"), "1");
  EXPECT_EQ(CountRows(*work_, "Wkct"), 0);
}

TEST_F(CustomerImportTest, FieldRulesAndErrorTexts) {
  struct Case {
    const char* line;
    bool no_id_check;
    const char* error;  // "" = selected
  };
  const Case cases[] = {
      // The first three characters of a customer number are not tested; the rest must be
      // letters and digits.
      {"A-B1234,n,A123456789,099,0012,1", false, ""},
      {"ABC-123,n,A123456789,099,0012,1", false, "用戶編號  資料不合法"},
      // A required ID left empty passes only with the box ticked.
      {"Z1,n,,099,0012,1", true, ""},
      {"Z1,n,,099,0012,1", false, "統編/身分字號  資料不合法"},
      {"Z1,n,A123456788,099,0012,1", false, "統編/身分字號  資料不合法"},
      {"Z1,n,A123456788,099,0012,1", true, ""},
      // A bank and branch BANKID does not hold, with every field passing.
      {"Z1,n,A123456789,099,0099,1", false, "非全國繳費參加行 資料不合法"},
      // Several failures, one row: the captions in file order, then the bank.
      {"Z1,n,A123456789,09a,12,1-x", false,
       "轉出行總行碼 , 轉出行分行碼 , 轉出帳號 , 非全國繳費參加行 資料不合法"},
  };
  // Each case reads a one-line file of its own, so rows[0] is always that case's row.
  for (const Case& c : cases) {
    CustomerImportOptions options;
    options.no_id_check = c.no_id_check;
    const CustomerRead read = Read(Csv(), CsvOf({c.line}), options);
    ASSERT_EQ(read.rows, 1u);
    const std::vector<CustomerImportRow> rows = ListedCustomers(*work_, ImportOrder::kFile);
    EXPECT_EQ(rows[0].error, c.error) << c.line;
    EXPECT_EQ(rows[0].selected, std::string(c.error).empty()) << c.line;
    // A row with any error text counts once as rejected, however many fields failed.
    EXPECT_EQ(read.rejected, std::string(c.error).empty() ? 0u : 1u) << c.line;
  }
}

TEST_F(CustomerImportTest, ValuesAreCutToTheBoundLengths) {
  // Branch of five digits with length 4 keeps its last four; bank of four with length 3 its
  // first three.
  Load(Csv(), CsvOf({"Z1,n,A123456789,0991,00012,1-2-3"}));
  const std::vector<CustomerImportRow> rows = ListedCustomers(*work_, ImportOrder::kFile);
  EXPECT_EQ(rows[0].bank, "099");
  EXPECT_EQ(rows[0].branch, "0012");
  // "1-2-3" loses its dashes and keeps "123", well within the account length.
  EXPECT_EQ(rows[0].account, "123");
  EXPECT_EQ(rows[0].error, "");
}

TEST_F(CustomerImportTest, DbfAndExcelListErrorsTheirOwnWay) {
  // The three readers always closed the error list differently; the clerk's texts stay so.
  const std::string dbf_path = (dir_ / "bad.dbf").string();
  DBFHandle dbf = DBFCreateEx(dbf_path.c_str(), "LDID/136");
  for (const std::string& name : kRows[0]) DBFAddField(dbf, name.c_str(), FTString, 20, 0);
  const std::vector<std::string> row = {"ABC-1", "n", "A123456789", "099", "0012", "1", "", ""};
  for (std::size_t c = 0; c < row.size(); ++c) {
    DBFWriteStringAttribute(dbf, 0, static_cast<int>(c), row[c].c_str());
  }
  DBFClose(dbf);
  ASSERT_FALSE(Read(Format(R"("file_type": "dbf")"), dbf_path).refusal.refused());
  // One space before the closing text here, where the CSV reader gives two.
  EXPECT_EQ(ListedCustomers(*work_, ImportOrder::kFile)[0].error, "用戶編號 資料不合法");
}

TEST_F(CustomerImportTest, BytesThatAreNotBig5MakeARowError) {
  // These bytes are written raw, not through ToBig5, so the reader's Big5 decoding is what fails.
  WriteFile(dir_ / "in.csv", "no,name,id,bank,branch,account,acname,remark\r\n"
                             "Z1,\xFF\xFE,A123456789,099,0012,1,,\r\n");
  Load(Csv(), dir_ / "in.csv");
  const std::vector<CustomerImportRow> rows = ListedCustomers(*work_, ImportOrder::kFile);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_FALSE(rows[0].selected);
  // The error names the file column ("name") before its text.
  EXPECT_NE(rows[0].error.find("name含無法轉換之字元"), std::string::npos) << rows[0].error;
}

TEST_F(CustomerImportTest, UnreadableFilesChangeNothing) {
  // One row is listed first so the end of the test can show that the failed reads left it in
  // place.
  Load(Csv(), CsvOf({"Z1,n,A123456789,099,0012,1"}));
  EXPECT_EQ(Read(Csv(), "").refusal.message, "路徑欄位不得空白!!");
  EXPECT_EQ(Read(Csv(), dir_ / "none.csv").refusal.message, "匯入檔案不存在");
  WriteFile(dir_ / "bad.xlsx", "not a workbook");
  // An Excel format without row settings, given a file that is not a workbook; the refusal points
  // at the sheet field.
  const CustomerRead bad = Read(Format(R"("file_type": "excel")"), dir_ / "bad.xlsx");
  EXPECT_EQ(bad.refusal.message, exchange::kExcelOpenFailed);
  EXPECT_EQ(bad.refusal.field, CustomerImportField::kSheet);
  // The earlier list is still there.
  EXPECT_EQ(CountRows(*work_, "Wkct"), 1);
}

TEST_F(CustomerImportTest, DuplicatesIgnoreLetterCaseAndSkipAllStandsForTheRest) {
  // The first number is stored in lower case, and the later import writes it in upper case.
  Load(Csv(), CsvOf({"z010000001,n1,A123456789,099,0012,1", "Z010000002,n2,A123456789,099,0012,2",
                     "Z010000009,n9,A123456789,099,0012,9"}));
  ASSERT_EQ(Write(DuplicateAction::kSkip, false).imported, 3u);
  // The same numbers again, the first in other letter case.
  Load(Csv(), CsvOf({"Z010000001,x1,A123456789,099,0012,1", "z010000002,x2,A123456789,099,0012,2",
                     "Z010000003,new,A123456789,099,0012,3"}));
  int asked = 0;
  // The first duplicate is answered skip with same_for_rest set, which covers the second one too.
  const CustomerWrite w = Write(DuplicateAction::kSkip, true, false, &asked);
  EXPECT_EQ(asked, 1);  // the standing answer covers the second duplicate
  EXPECT_EQ(w.skipped, 2u);
  EXPECT_EQ(w.imported, 1u);
  EXPECT_EQ(CountRows(*demo_.data, "CTBASE", "UPPER(CTID) = 'Z010000001'"), 1);
  // The name stays "n1": skip left the stored row untouched.
  EXPECT_EQ(Stored("z010000001", "CTNAME"), "n1");
  EXPECT_EQ(CountRows(*work_, "Wkct"), 0);  // skipped rows leave the list too
}

TEST_F(CustomerImportTest, OverwriteRewritesAndKeepsGroupRows) {
  Load(Csv(), CsvOf({"Z010000001,old,A123456789,099,0012,1"}));
  ASSERT_EQ(Write(DuplicateAction::kSkip, false).imported, 1u);
  // A stale key date is set so the overwrite can be seen to rewrite it.
  demo_.data->Execute("UPDATE CTBASE SET CTKEYDATE = '20200101' WHERE CTID = 'Z010000001'");
  // A group row besides the base row, to show that an overwrite keeps it and adds no second base
  // row.
  demo_.data->Execute("INSERT INTO CTGRPDETAIL (GRPCODE, CTID, VerifyFg) VALUES ('G9', 'Z010000001', 1)");
  Load(Csv(), CsvOf({"Z010000001,new,A123456789,099,0012,2"}));
  const CustomerWrite w = Write(DuplicateAction::kCover, false);
  EXPECT_EQ(w.imported, 1u);
  EXPECT_EQ(Stored("Z010000001", "CTNAME"), "new");
  EXPECT_EQ(Stored("Z010000001", "CTACNO1"), "2");
  EXPECT_EQ(Stored("Z010000001", "CTKEYDATE"), "20261211");  // the key-in date too
  // Still one base row and the group row: a member gets no new base row.
  EXPECT_EQ(CountRows(*demo_.data, "CTGRPDETAIL", "CTID = 'Z010000001'"), 2);
}

TEST_F(CustomerImportTest, OverwriteThroughOtherLetterCaseKeepsTheStoredNumber) {
  Load(Csv(), CsvOf({"Z010000001,old,A123456789,099,0012,1"}));
  ASSERT_EQ(Write(DuplicateAction::kSkip, false).imported, 1u);
  demo_.data->Execute("INSERT INTO CTGRPDETAIL (GRPCODE, CTID, VerifyFg) VALUES ('G9', 'Z010000001', 1)");
  Load(Csv(), CsvOf({"z010000001,new,A123456789,099,0012,2"}));
  // The listed number differs only in case, so the overwrite updates the row stored as
  // "Z010000001".
  EXPECT_EQ(Write(DuplicateAction::kCover, false).imported, 1u);
  // The group rows, debits and authorizations filed under the stored number still find it.
  EXPECT_EQ(Stored("Z010000001", "CTNAME"), "new");
  EXPECT_EQ(CountRows(*demo_.data, "CTBASE", "CTID = 'z010000001'"), 0);
  EXPECT_EQ(CountRows(*demo_.data, "CTGRPDETAIL", "CTID = 'Z010000001'"), 2);
}

TEST_F(CustomerImportTest, StopKeepsWhatWasWrittenAndListsTheRest) {
  Load(Csv(), CsvOf({"Z010000001,a,A123456789,099,0012,1"}));
  ASSERT_EQ(Write(DuplicateAction::kSkip, false).imported, 1u);
  // Z010000005 is new, Z010000001 is a duplicate, and the break answer comes before Z010000006 is
  // reached.
  Load(Csv(), CsvOf({"Z010000005,b,A123456789,099,0012,1", "Z010000001,c,A123456789,099,0012,1",
                     "Z010000006,d,A123456789,099,0012,1"}));
  const CustomerWrite w = Write(DuplicateAction::kBreak, false);
  EXPECT_TRUE(w.stopped);
  EXPECT_EQ(w.imported, 1u);
  EXPECT_EQ(Stored("Z010000005", "CTNAME"), "b");
  EXPECT_EQ(Stored("Z010000006", "CTNAME"), "");
  // The duplicate that stopped the writing and every row after it stay listed in file order.
  EXPECT_EQ(ColumnValues(*work_, "Wkct", "WKCTID"),
            (std::vector<std::string>{"Z010000001", "Z010000006"}));
}

TEST_F(CustomerImportTest, AnErrorWhileWritingKeepsTheRowsBefore) {
  Load(Csv(), CsvOf({"Z010000005,b,A123456789,099,0012,1", "Z010000006,d,A123456789,099,0012,1"}));
  // Inserting CTBASE row Z010000006 fails with "disk full"; Z010000005 is written before it.
  duvo::testing::RefuseInsertsOf(*demo_.data, "CTBASE", "CTID", "Z010000006", "disk full");
  const CustomerWrite w = Write(DuplicateAction::kSkip, false);
  EXPECT_EQ(w.imported, 1u);
  EXPECT_NE(w.error.find("disk full"), std::string::npos);
  EXPECT_EQ(Stored("Z010000005", "CTNAME"), "b");
  // The failed customer's savepoint takes its base group row along, so nothing of it is left.
  EXPECT_EQ(CountRows(*demo_.data, "CTGRPDETAIL", "CTID = 'Z010000006'"), 0);
  EXPECT_EQ(ColumnValues(*work_, "Wkct", "WKCTID"), (std::vector<std::string>{"Z010000006"}));
}

}  // namespace
}  // namespace duvo::masterdata
