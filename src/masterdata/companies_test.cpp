/*
 * Exercises the company functions against a fresh public database in a temporary directory, and
 * the account checks against a data database. Form() gives a valid form, and most tests change
 * only the field they examine. The FixedClock pins the date, so the seeded serial year is
 * predictable. Data databases are reopened with OpenSqlite and the key "k", which shows that
 * AddCompany made real keyed files.
 */
#include "masterdata/companies.h"

#include <gtest/gtest.h>

#include "core/db/migrations.h"
#include "core/db/sqlite_connection.h"
#include "masterdata/accounts.h"
#include "support/temp_dir.h"

namespace duvo::masterdata {
namespace {

using duvo::testing::TempDir;
using duvo::testing::WriteFile;

class CompaniesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pub_ = db::OpenDatabase(db::DbKind::kPublic, dir_ / "Public.db", "k",
                            db::MigrationContext{"20261211"}, true);
  }
  // This form passes every check: IsValidIdOrBan accepts the tax number, and the lower-case
  // company code shows the upper-casing on store.
  CompanyForm Form() {
    CompanyForm f;
    f.values = {{"CONAME", "澄心社區管理委員會"}, {"CORMBRNO", "0012"}, {"COIDNO", "83120451"},
                {"COCPNO", "1a000001"}};
    return f;
  }
  TempDir dir_;
  FixedClock clock_{Date{2026, 12, 11}};
  std::unique_ptr<db::Connection> pub_;
};

// Ids 01, 02 and 05 give 06. Once 99 exists the next id would be 100, and AddCompany reports the
// full list even though the form is valid.
TEST_F(CompaniesTest, NumbersFollowTheLastAndStopAt99) {
  EXPECT_EQ(NextCompanyId(*pub_), "01");
  for (const char* id : {"01", "02", "05"}) {
    pub_->Execute("INSERT INTO Company (COID, CONAME) VALUES (?, 'x')", {id});
  }
  EXPECT_EQ(NextCompanyId(*pub_), "06");  // gaps are not reused
  pub_->Execute("INSERT INTO Company (COID, CONAME) VALUES ('99', 'x')");
  EXPECT_FALSE(NextCompanyId(*pub_));
  CompanyAdd full = AddCompany(*pub_, dir_.path(), "k", Form(), {}, clock_);
  EXPECT_EQ(full.message, "公司數目不得超過99家！");
  EXPECT_TRUE(full.company_list_full);
}

TEST_F(CompaniesTest, EdiCodeFromTheTaxNumber) {
  EXPECT_EQ(EdiCode("83120451"), "831204510001");
  EXPECT_EQ(EdiCode("A123456789"), "A12345678901");
  EXPECT_EQ(EdiCode("123456"), "123456000001");
}

// Each case blanks or spoils one field of the valid form, so a matching message shows that every
// earlier check passed. 83120452 differs from the valid number only in its last digit. 1A0001
// passes the leading-'1' check but has only six characters.
TEST_F(CompaniesTest, ValidationInOrder) {
  const struct {
    const char* column;
    const char* value;
    const char* message;
    CompanyField field;
  } cases[] = {
      {"CONAME", "", "公司名稱不得空白！", CompanyField::kName},
      {"CORMBRNO", "", "分行代碼不得空白！", CompanyField::kBranch},
      {"COIDNO", "", "統一編號不得空白！", CompanyField::kTaxNumber},
      {"COIDNO", "83120452", "統一編號欄位不合法！", CompanyField::kTaxNumber},
      {"COCPNO", "", "委託單位代號請輸滿八位英數字！", CompanyField::kCode},
      {"COCPNO", "2A000001", "委託單位代號錯誤！", CompanyField::kCode},
      {"COCPNO", "1A0001", "委託單位代號請輸滿八碼英數字！", CompanyField::kCode},
  };
  for (const auto& c : cases) {
    CompanyForm f = Form();
    f.values[c.column] = c.value;
    const CompanyCheck check = ValidateCompany(f, true);
    EXPECT_EQ(check.message, c.message) << c.column << "=" << c.value;
    EXPECT_EQ(check.field, c.field) << c.column << "=" << c.value;
    EXPECT_EQ(check.box, BoxKind::kNotice);
  }
  EXPECT_FALSE(ValidateCompany(Form(), true).refused());
  // With skip_id_check set, the same invalid tax number is let through.
  CompanyForm skip = Form();
  skip.values["COIDNO"] = "83120452";
  skip.skip_id_check = true;
  EXPECT_EQ(ValidateCompany(skip, true).message, "");
  CompanyForm serial = Form();
  // Eight digits exceed the seven allowed, while "12a" passes the length check and fails the digit
  // check.
  serial.serial_start = "12345678";
  EXPECT_EQ(ValidateCompany(serial, true).message, "授權交易序號起號不得超過七位數");
  serial.serial_start = "12a";
  EXPECT_EQ(ValidateCompany(serial, true).message, "授權交易序號起號須為數字");
  EXPECT_EQ(ValidateCompany(serial, false).message, "");  // edit mode has no serial start
}

TEST_F(CompaniesTest, AddingCreatesTheDatabaseAndSeedsTheSerial) {
  CompanyForm f = Form();
  // "0000100" parses to 100, so the counter stores 99 under year '115', the first three characters
  // of the ROC date for the fixed clock.
  f.serial_start = "0000100";
  CompanyAdd added = AddCompany(*pub_, dir_.path(), "k", f, {}, clock_);
  ASSERT_TRUE(added.ok) << added.message;
  EXPECT_EQ(added.COID, "01");
  auto row = pub_->QueryOne("SELECT * FROM Company WHERE COID = '01'");
  EXPECT_EQ(row->Text("COCPNO"), "1A000001");
  EXPECT_EQ(row->Text("COEDICODE"), "831204510001");
  EXPECT_EQ(row->Text("COCKTYPE"), "1");
  // The file opens with the same key "k" that AddCompany was given.
  auto data = db::OpenSqlite(dir_ / "Data01.db", db::SqliteOptions{"k"});
  EXPECT_EQ(data->Scalar("SELECT TRNNO FROM ACMPATCHNO WHERE PAYDATE = '115' AND MEMO = ?",
                         {"授權檔專用交易序號"})
                .AsText(),
            "99");
  // A serial start of 1 leaves the counter alone.
  CompanyForm second = Form();
  // The second company gets 02. A start of 1 gives 0, which is not above zero, so no counter row
  // is written.
  second.serial_start = "0000001";
  ASSERT_TRUE(AddCompany(*pub_, dir_.path(), "k", second, {}, clock_).ok);
  auto data2 = db::OpenSqlite(dir_ / "Data02.db", db::SqliteOptions{"k"});
  EXPECT_EQ(data2->Scalar("SELECT COUNT(*) FROM ACMPATCHNO").AsInt(), 0);
}

TEST_F(CompaniesTest, RowAloneKeepsTheUnshownColumnsAndMakesNoFile) {
  CompanyForm f = Form();
  // COBUSCODE is a kept column: AddCompanyRow writes it, while AddCompany's insert leaves it out.
  f.values["COBUSCODE"] = "520";
  f.values["COCPNO2"] = "";
  ASSERT_FALSE(AddCompanyRow(*pub_, "07", f).refused());
  auto row = pub_->QueryOne("SELECT * FROM Company WHERE COID = '07'");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->Text("COCPNO"), "1A000001");
  EXPECT_EQ(row->Text("COEDICODE"), "831204510001");
  EXPECT_EQ(row->Text("COCKTYPE"), "1");
  EXPECT_EQ(row->Text("COBUSCODE"), "520");
  // An unshown column the form does not hold is stored empty, not left null.
  EXPECT_EQ(pub_->Scalar("SELECT COUNT(*) FROM Company WHERE COEBANK = ''").AsInt(), 1);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "Data07.db"));

  // The company window's checks apply; a refused form adds nothing.
  CompanyForm bad = Form();
  bad.values["COCPNO"] = "2A000001";
  // The refused row '08' is not inserted, so the count stays at the single '07'.
  const CompanyCheck refused = AddCompanyRow(*pub_, "08", bad);
  EXPECT_EQ(refused.message, "委託單位代號錯誤！");
  EXPECT_EQ(refused.field, CompanyField::kCode);
  EXPECT_EQ(pub_->Scalar("SELECT COUNT(*) FROM Company").AsInt(), 1);
}

TEST_F(CompaniesTest, AnExistingFileIsReplacedOnlyWhenAnswered) {
  // A file that is not a database still triggers the question, and no Company row exists until the
  // caller answers.
  WriteFile(dir_ / "Data01.db", "old");
  CompanyAdd ask = AddCompany(*pub_, dir_.path(), "k", Form(), {}, clock_);
  EXPECT_TRUE(ask.needs_overwrite_answer);
  EXPECT_EQ(ask.message, "檔案已存在！是否蓋寫？");
  EXPECT_EQ(pub_->Scalar("SELECT COUNT(*) FROM Company").AsInt(), 0);
  CompanyAddOptions overwrite;
  overwrite.overwrite = true;
  // With overwrite set, the old file is removed and a new database is created, which then opens
  // with the key.
  ASSERT_TRUE(AddCompany(*pub_, dir_.path(), "k", Form(), overwrite, clock_).ok);
  EXPECT_NO_THROW(db::OpenSqlite(dir_ / "Data01.db", db::SqliteOptions{"k"}));
}

TEST_F(CompaniesTest, DeletingRemovesFileAndRights) {
  ASSERT_TRUE(AddCompany(*pub_, dir_.path(), "k", Form(), {}, clock_).ok);
  pub_->Execute("INSERT INTO URight (URUID, URCOID) VALUES ('ADMIN', '01')");
  // The id equals the current one and this is no service login, so the call is refused before any
  // delete and the file remains.
  EXPECT_EQ(DeleteCompany(*pub_, dir_.path(), "01", "01", false), "此公司正使用中, 不可刪除!!");
  EXPECT_TRUE(std::filesystem::exists(dir_ / "Data01.db"));
  EXPECT_EQ(DeleteCompany(*pub_, dir_.path(), "01", "01", true), "");  // a service login may
  EXPECT_FALSE(std::filesystem::exists(dir_ / "Data01.db"));
  EXPECT_EQ(pub_->Scalar("SELECT COUNT(*) FROM URight").AsInt(), 0);
}

TEST_F(CompaniesTest, AccountChecks) {
  // This BANKID row supplies branch 0012 of bank 099, which the test expects HomeBranchOf to
  // return for the saved account.
  pub_->Execute("INSERT INTO BANKID (BKID, BKBRANCH, BKNAME) VALUES ('099', '0012', '澄川銀行 營業部')");
  auto data = db::OpenDatabase(db::DbKind::kData, dir_ / "Data09.db", "k",
                               db::MigrationContext{"20261211"}, true);
  AccountForm f;
  f.AMACNO = "00110000010";
  f.AMNAME = "";
  // AMACNO is blanked right after it is set, so both the name and the number are blank at the
  // first save.
  f.AMACNO = "";
  EXPECT_EQ(SaveAccount(*pub_, *data, f).message, "帳戶名稱欄位不得空白!!\n");  // replaces the number's
  f.AMNAME = "公司";
  EXPECT_EQ(SaveAccount(*pub_, *data, f).message, "帳號欄位不得空白!!\n");
  // Account numbers then fail on length, branch and check one at a time, and 00110000010 saves. No
  // branch was given, so AMBKIN stays empty.
  f.AMACNO = "0011000001";
  EXPECT_EQ(SaveAccount(*pub_, *data, f).message, "帳號長度不足11碼");
  f.AMACNO = "00210000019";
  EXPECT_EQ(SaveAccount(*pub_, *data, f).message, "分行碼錯誤");  // before the check digit
  f.AMACNO = "00110000011";
  EXPECT_EQ(SaveAccount(*pub_, *data, f).message, "帳號檢核錯誤");
  f.AMACNO = "00110000010";
  ASSERT_FALSE(SaveAccount(*pub_, *data, f).refused());
  EXPECT_EQ(data->Scalar("SELECT AMBKIN FROM ACCOUNT").AsText(), "");  // no branch given
  // The trailing space in the number draws the warning box.
  const Refusal<AccountField> blank = CheckAccountOnLeave(*data, true, true, "0011000001 ");
  EXPECT_EQ(blank.message, "銀行帳號含空白!");
  EXPECT_EQ(blank.box, BoxKind::kWarning);
  EXPECT_EQ(blank.field, AccountField::kNumber);
  // After the save above, 110000010 is expected to count as a duplicate in add mode and to pass in
  // edit mode; 110000028 is not a duplicate.
  const Refusal<AccountField> twice = CheckAccountOnLeave(*data, true, true, "110000010");
  EXPECT_EQ(twice.message, "帳號資料重覆!!\n");
  EXPECT_EQ(twice.box, BoxKind::kInfo);
  EXPECT_FALSE(CheckAccountOnLeave(*data, true, true, "110000028").refused());
  EXPECT_FALSE(CheckAccountOnLeave(*data, false, true, "110000010").refused());  // edit mode
  EXPECT_EQ(HomeBranchOf(*pub_, "00110000010")->first, "0012");
  AccountForm other;
  other.home_bank = false;
  other.AMACNO = "52000015838";
  other.AMNAME = "他行";
  other.bank = "099";
  // An account at another bank may not use bank code 099. With bank 011 and branch 0015 it saves,
  // and AMBKIN holds the two joined: "0110015".
  const AccountSave home_code = SaveAccount(*pub_, *data, other);
  EXPECT_EQ(home_code.message, "他行帳號總行代碼不可為099!!");
  EXPECT_EQ(home_code.field, AccountField::kBank);
  EXPECT_EQ(home_code.box, BoxKind::kWarning);
  other.bank = "011";
  other.branch = "0015";
  ASSERT_FALSE(SaveAccount(*pub_, *data, other).refused());
  EXPECT_EQ(data->Scalar("SELECT AMBKIN FROM ACCOUNT WHERE AMACNO = '52000015838'").AsText(),
            "0110015");
  EXPECT_TRUE(IsOutsourcedAccount("Bk Pay", "x"));
}

}  // namespace
}  // namespace duvo::masterdata
