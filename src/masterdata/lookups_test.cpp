// The reads and deletes the master-data windows share with the commands, on the demo company.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/statements.h"
#include "masterdata/accounts.h"
#include "masterdata/companies.h"
#include "masterdata/customers.h"
#include "masterdata/reference_rows.h"
#include "support/demo_install.h"

namespace duvo::masterdata {
namespace {

// Each test runs on the embedded files and on the server.
class LookupsTest : public ::testing::TestWithParam<db::Engine> {
 protected:
  // The skip check runs before the demo install is built, so an engine the macro turns away never
  // gets one. pub_ and data_ are raw pointers into demo_'s connections and stay valid only while
  // demo_ lives.
  void SetUp() override {
    DUVO_SKIP_WITHOUT_SERVER(GetParam());
    demo_ = std::make_unique<duvo::testing::DemoInstall>("pw", GetParam());
    pub_ = demo_->pub.get();
    data_ = demo_->data.get();
  }
  std::unique_ptr<duvo::testing::DemoInstall> demo_;
  // Borrowed, not owned. In these tests pub_ holds the shared tables (postal codes, banks,
  // holidays, remarks, phrases, Company) and data_ the company's own (CTBASE, accounts).
  db::Connection* pub_ = nullptr;
  db::Connection* data_ = nullptr;
};

// Every test runs once per engine. The name generator turns the engine into the test-name suffix,
// so a failure shows which engine it came from.
INSTANTIATE_TEST_SUITE_P(Engines, LookupsTest,
                         ::testing::Values(db::Engine::kSqlite, db::Engine::kPostgres),
                         [](const auto& param_info) {
                           return testing::EngineName(param_info.param);
                         });

TEST_P(LookupsTest, PostalCodesAddedOrRenamed) {
  // The table is emptied first, so the list holds only the two codes saved below.
  pub_->Execute("DELETE FROM PostalCode");
  SavePostalCode(*pub_, "100", "台北市中正區");
  // The padded " 105 " is saved under the same key as the plain "105" on the next line, so the
  // codes are trimmed before they are stored. The list then shows one "code area" entry per code.
  SavePostalCode(*pub_, " 105 ", "臺北市松山區");
  SavePostalCode(*pub_, "105", "台北市松山區");  // the same code again renames its area
  EXPECT_EQ(LoadPostalList(*pub_),
            (std::vector<std::string>{"100 台北市中正區", "105 台北市松山區"}));
}

TEST_P(LookupsTest, BanksAndBranches) {
  // The spaces around the bank code are ignored. Only rows with a branch code come back, in
  // branch-code order.
  const std::vector<BankRecord> branches = BranchesOf(*pub_, " 011 ");
  ASSERT_EQ(branches.size(), 2u);  // the bank's own row has no branch code
  EXPECT_EQ(branches[0].BKBRANCH, "0015");
  EXPECT_EQ(branches[1].BKNAME, "北辰商業銀行 台中分行");
  EXPECT_EQ(branches[1].BKSHORTNAME, "台中");
  // An unknown bank gives an empty list, not an error.
  EXPECT_TRUE(BranchesOf(*pub_, "999").empty());

  // FindBank turns a bank and branch pair into the row key that LoadBank and DeleteBank take.
  const std::int64_t key = FindBank(*pub_, "011", "0026");
  const std::optional<BankRecord> bank = LoadBank(*pub_, key);
  ASSERT_TRUE(bank);
  EXPECT_EQ(bank->BKADDR, "台中市西區台灣大道二段300號");
  DeleteBank(*pub_, key);
  EXPECT_FALSE(LoadBank(*pub_, key));
  // Deleting one branch leaves the bank's other branch, and the bank's own row is still not
  // counted.
  EXPECT_EQ(BranchesOf(*pub_, "011").size(), 1u);
}

TEST_P(LookupsTest, ShortNameSearchTakesWildcardsLiterally) {
  // The short name matches by its leading text, and both a bank row and a branch row can match.
  const std::vector<BankRecord> found = BanksByShortName(*pub_, "台");
  ASSERT_EQ(found.size(), 2u);  // 台中 and 台南, by bank and branch
  EXPECT_EQ(found[0].BKID, "011");
  EXPECT_EQ(found[1].BKBRANCH, "0028");
  // Because "%" and "_" are compared as plain characters, neither matches every short name.
  EXPECT_TRUE(BanksByShortName(*pub_, "%").empty());
  EXPECT_TRUE(BanksByShortName(*pub_, "_").empty());
}

TEST_P(LookupsTest, HolidaysAndRemarks) {
  // A key with no holiday gives an empty text rather than a failure. Deleting the holiday brings
  // the same result.
  EXPECT_EQ(HolidayText(*pub_, "1010"), "國慶日");
  EXPECT_EQ(HolidayText(*pub_, "0102"), "");
  DeleteHoliday(*pub_, "1010");
  EXPECT_EQ(HolidayText(*pub_, "1010"), "");

  // Each remark is a pair of text and key, sorted by text. RemarkText goes the other way, from the
  // key back to the text, and an unknown key gives an empty string.
  const auto remarks = RemarksInOrder(*pub_);
  ASSERT_EQ(remarks.size(), 3u);
  EXPECT_EQ(RemarkTexts(*pub_).size(), 3u);
  for (std::size_t i = 1; i < remarks.size(); ++i)
    EXPECT_LE(remarks[i - 1].first, remarks[i].first);
  EXPECT_EQ(RemarkText(*pub_, remarks[1].second), remarks[1].first);
  EXPECT_EQ(RemarkText(*pub_, 9999), "");
}

TEST_P(LookupsTest, AccountsLoadAndDelete) {
  // home_bank = false stores the account as another bank's account, identified by the bank and
  // branch codes.
  AccountForm form;
  form.home_bank = false;
  form.AMACNO = "052000000001";
  form.AMNAME = "他行帳戶";
  form.bank = "011";
  form.branch = "0015";
  ASSERT_FALSE(SaveAccount(*pub_, *data_, form).refused());
  const std::optional<AccountRecord> other = LoadAccount(*data_, "052000000001");
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->AMSELF);
  EXPECT_EQ(other->AMNAME, "他行帳戶");
  // The bank and branch codes are joined with no separator: "011" + "0015" gives "0110015".
  EXPECT_EQ(other->AMBKIN, "0110015");
  DeleteAccount(*data_, "052000000001");
  EXPECT_FALSE(LoadAccount(*data_, "052000000001"));
}

TEST_P(LookupsTest, CompanyLoadsEveryColumnTrimmed) {
  // The stored telephone is padded on purpose, and COBACKUP is set to 1, so the load must trim the
  // text and turn the number into a bool.
  pub_->Execute("UPDATE Company SET COTEL = ' 02-23810000 ', COBACKUP = 1 WHERE COID = '01'");
  const std::optional<CompanyForm> company = LoadCompany(*pub_, "01");
  ASSERT_TRUE(company);
  EXPECT_EQ(company->Get("CONAME"), "澄心社區管理委員會");
  EXPECT_EQ(company->values.at("COTEL"), "02-23810000");
  // Get and values.at read the same trimmed values map. An unknown company id gives nullopt.
  EXPECT_TRUE(company->COBACKUP);
  EXPECT_FALSE(LoadCompany(*pub_, "02"));
}

TEST_P(LookupsTest, CustomersLoadFindAndOrder) {
  // The SQL appends two spaces to the name and sets the flag that LoadCustomer exposes as
  // skip_id_check.
  data_->Execute(
      "UPDATE CTBASE SET CTAPPFG = 1, CTNAME = CTNAME || '  ' WHERE CTID = 'B010000001'");
  const std::optional<CustomerForm> c = LoadCustomer(*data_, "B010000001");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->values.at("CTNAME"), "北辰食品有限公司");
  EXPECT_TRUE(c->skip_id_check);
  EXPECT_FALSE(LoadCustomer(*data_, "Z0000001"));
  EXPECT_TRUE(CustomerExists(*data_, "A010000001"));
  // CustomerExists needs the whole id to match; a prefix such as "A01" does not count.
  EXPECT_FALSE(CustomerExists(*data_, "A01"));
  EXPECT_TRUE(AnyCustomer(*data_));

  // With order 1 the ids come in customer-number order: twelve demo customers from A010000001 to
  // B010000002. With order 2 they come in name order, which is checked through the loaded names.
  const std::vector<std::string> by_number = CustomerIdsInOrder(*data_, 1);
  ASSERT_EQ(by_number.size(), 12u);
  EXPECT_EQ(by_number.front(), "A010000001");
  EXPECT_EQ(by_number.back(), "B010000002");
  std::vector<std::string> names;
  for (const std::string& id : CustomerIdsInOrder(*data_, 2))
    names.push_back(LoadCustomer(*data_, id)->Get("CTNAME"));
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  // key_of reads the entry key (CTPKEY) that FindCustomerStartingWith returns, so the expectations
  // do not depend on how keys were numbered.
  const auto key_of = [this](const char* id) {
    return data_->Scalar("SELECT CTPKEY FROM CTBASE WHERE CTID = ?", {id}).AsInt();
  };
  EXPECT_EQ(FindCustomerStartingWith(*data_, 0, 1, "B01"), key_of("B010000001"));
  EXPECT_EQ(FindCustomerStartingWith(*data_, 2, 0, "A"), key_of("A010000001"));
  EXPECT_EQ(FindCustomerStartingWith(*data_, 0, 0, "C"), std::nullopt);
  // Names are searched by their leading characters, however many bytes each takes.
  const struct {
    const char* prefix;
    std::optional<const char*> customer;
  } by_name[] = {{"王", "A010000001"},   {"王小", "A010000001"},       {"王小明", "A010000001"},
                 {"北辰", "B010000001"}, {"南嶺工程行", "B010000002"}, {"王大", std::nullopt},
                 {"小明", std::nullopt}, {"王小明明", std::nullopt}};
  // Each case passes only when the prefix matches the name from its first character, and only up
  // to the name's length: "小明" starts mid-name and "王小明明" runs past the name, so neither finds
  // anything.
  for (const auto& search : by_name) {
    SCOPED_TRACE(search.prefix);
    EXPECT_EQ(
        FindCustomerStartingWith(*data_, 1, 1, search.prefix),
        search.customer ? std::optional<std::int64_t>(key_of(*search.customer)) : std::nullopt);
  }

  // The bounds for CTID are the lowest and highest customer numbers, which are the first and last
  // ids of the number order above.
  EXPECT_EQ(CustomerRangeBounds(*data_, "CTID"),
            (std::pair<std::string, std::string>{"A010000001", "B010000002"}));
  // Anything but a range column falls back to the entry order.
  EXPECT_EQ(CustomerRangeBounds(*data_, "CTNAME; DROP TABLE CTBASE").first,
            std::to_string(key_of("A010000001")));
  // This confirms the fallback call left CTBASE in place with its rows.
  EXPECT_TRUE(AnyCustomer(*data_));
}

TEST_P(LookupsTest, CustomerListReportOfARange) {
  // The range is inclusive at both ends. The company name and the print date given here go
  // straight into the report header.
  const report::ReportDocument doc =
      CustomerListReport(*data_, "CTID", "A010000009", "B010000001", "公司", "1151211");
  EXPECT_EQ(doc.title, "客戶明細清單");
  EXPECT_EQ(doc.company_name, "公司");
  EXPECT_EQ(doc.print_date_roc, "1151211");
  ASSERT_EQ(doc.columns.size(), 7u);
  EXPECT_EQ(doc.columns[2].caption2, "身分字號");
  ASSERT_EQ(doc.rows.size(), 3u);  // A..09, A..10 and B..01
  EXPECT_EQ(doc.rows[2][0], "B010000001");
  EXPECT_EQ(doc.rows[2][1], "北辰食品有限公司");
  EXPECT_EQ(doc.rows[2][4], "台北市中正區重慶南路一段18號1樓");
  ASSERT_EQ(doc.summary.size(), 1u);
  EXPECT_EQ(doc.summary[0].value, "3");
  // A name range from "" to "~" with an empty header returns no rows.
  EXPECT_TRUE(CustomerListReport(*data_, "CTNAME", "", "~", "", "").rows.empty());
}

TEST_P(LookupsTest, CustomerListSheetHoldsTheListsColumnsForTheRange) {
  // The sheet takes the same range as the report and lists the same three customers. Its columns
  // come from CustomerListColumns, so their count must match that list.
  const SheetLayout sheet = CustomerListSheet(*data_, "CTID", "A010000009", "B010000001");
  EXPECT_EQ(sheet.title, "客戶基本資料清冊");
  ASSERT_EQ(sheet.columns.size(), CustomerListColumns().size());
  EXPECT_EQ(sheet.columns[3].caption, "用戶編號");
  EXPECT_TRUE(sheet.columns[0].numeric);
  EXPECT_FALSE(sheet.columns[3].numeric);
  ASSERT_EQ(sheet.rows.size(), 3u);
  EXPECT_EQ(sheet.rows[2][3], "B010000001");
  EXPECT_EQ(sheet.rows[2][4], "北辰食品有限公司");
  // The footer is a single entry that carries the row count, 3.
  EXPECT_EQ(sheet.footer, (std::vector<std::string>{"總筆數:;3;"}));
}

TEST_P(LookupsTest, PhrasesOfCategoriesAndTitles) {
  const std::vector<Phrase> categories = CategoryPhrases(*pub_);
  ASSERT_EQ(categories.size(), 2u);
  EXPECT_EQ(categories[0].code, "A01");
  // CategoryName looks only at categories, so it finds B01 but not a title code.
  EXPECT_EQ(CategoryName(*pub_, "B01"), "公司行號");
  EXPECT_EQ(CategoryName(*pub_, "001"), std::nullopt);  // a title, not a category
  const std::vector<Phrase> titles = TitlePhrases(*pub_);
  ASSERT_EQ(titles.size(), 3u);
  for (std::size_t i = 1; i < titles.size(); ++i) EXPECT_LE(titles[i - 1].text, titles[i].text);
}

TEST_P(LookupsTest, PhrasesAddedAndRenamed) {
  // Saving a new code adds a phrase; saving a known code replaces its text. That leaves three
  // categories: the demo's two plus C01.
  SaveCategoryPhrase(*pub_, "C01", "店面");
  SaveCategoryPhrase(*pub_, "B01", "公司");  // renames
  EXPECT_EQ(CategoryName(*pub_, "C01"), "店面");
  EXPECT_EQ(CategoryName(*pub_, "B01"), "公司");
  EXPECT_EQ(CategoryPhrases(*pub_).size(), 3u);

  // The demo holds titles 001-003: a new one gets the next code, a known or empty one nothing.
  AddTitlePhrase(*pub_, "監察委員");
  AddTitlePhrase(*pub_, "會計");
  // A blank title adds nothing, and "會計" is already a title, so only "監察委員" is added, as code 004.
  AddTitlePhrase(*pub_, " ");
  const std::vector<Phrase> titles = TitlePhrases(*pub_);
  ASSERT_EQ(titles.size(), 4u);
  EXPECT_TRUE(std::any_of(titles.begin(), titles.end(),
                          [](const Phrase& p) { return p.code == "004" && p.text == "監察委員"; }));
}

}  // namespace
}  // namespace duvo::masterdata
