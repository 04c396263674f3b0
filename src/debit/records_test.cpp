/*
 * Checks the debit-record rules against a demo installation. The letter conversion and the
 * amount-limit checks need no database. The fixture tests run once on the embedded SQLite files
 * and once on the Postgres server, each with a fresh DemoInstall whose FixedClock makes the day's
 * record counter and the stored times predictable. Form builds a valid entry from a customer's
 * CTBASE row, and each test changes, stores or re-states one thing from there. Records leave the
 * waiting state only through direct UPDATEs of APDSTAT, which puts them where change, delete and
 * the duplicate search no longer reach them.
 */
#include "debit/records.h"

#include <gtest/gtest.h>

#include "core/app_state.h"
#include "shared/strings.h"
#include "support/demo_install.h"

namespace duvo::debit {
namespace {

// Each letter becomes its two-digit position and every other character stays. For example, "ab-3"
// gives a->"01" and b->"02", so the result is "0102-3"; the empty text stays empty.
TEST(CrossNoLetters, BecomeTheirAlphabetPositions) {
  const std::pair<const char*, const char*> cases[] = {
      {"A1", "011"}, {"ab-3", "0102-3"}, {"Z", "26"}, {"123", "123"}, {"", ""}, {"x.Y", "24.25"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(ConvertCrossNoLetters(in), out) << in;
}

// The demo installation: customers A010000001.. in groups G01 (first five verified) and G02.
// Each test runs on the embedded files and on the server.
class DebitRecordsTest : public ::testing::TestWithParam<db::Engine> {
 protected:
  void SetUp() override {
    DUVO_SKIP_WITHOUT_SERVER(GetParam());
    demo_ = std::make_unique<duvo::testing::DemoInstall>("pw", GetParam());
    // These pointers borrow from demo_, which owns the clock and both connections, so they are
    // valid only while demo_ lives.
    clock_ = &demo_->clock;
    pub_ = demo_->pub.get();
    data_ = demo_->data.get();
  }

  // A valid form for a demo customer under group G01.
  DebitForm Form(const std::string& customer = "A010000001") {
    // The first bank columns of the row (CTBKID1, CTBRID1, CTACNO1) fill the payer fields, the
    // same values CustomerPayerOf is expected to return below.
    auto row = data_->QueryOne("SELECT * FROM CTBASE WHERE CTID = ?", {customer});
    EXPECT_TRUE(row);
    DebitForm f;
    // ROC dates: year 115 is AD 2026, so "1151214" is stored as APDPAYDATE "20261214". The due
    // date "1151220" lies after the debit date, which keeps the due-date rule satisfied.
    f.key_date_roc = "1151211";
    f.pay_date_roc = "1151214";
    f.customer = customer;
    f.customer_name = Trim(row->Text("CTNAME"));
    f.bank = Trim(row->Text("CTBKID1"));
    f.branch = Trim(row->Text("CTBRID1"));
    f.account = Trim(row->Text("CTACNO1"));
    f.account_name = Trim(row->Text("CTACNONAME1"));
    f.id_no = Trim(row->Text("CTIDNO"));
    f.amount = "1234";  // unlike the demo's waiting records
    f.due_date_roc = "1151220";
    f.cross_no = "11512140001";
    f.group = "G01";
    f.remark = "十二月管理費";
    return f;
  }

  // Trimmed, so stored column text compares with plain strings.
  std::string Text(const std::string& sql, const db::Params& params = {}) {
    return Trim(data_->Scalar(sql, params).AsText());
  }

  std::unique_ptr<duvo::testing::DemoInstall> demo_;
  FixedClock* clock_ = nullptr;
  db::Connection* pub_ = nullptr;
  db::Connection* data_ = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Engines, DebitRecordsTest,
                         ::testing::Values(db::Engine::kSqlite, db::Engine::kPostgres),
                         [](const auto& param_info) {
                           // Names each instance by its engine instead of a bare index.
                           return testing::EngineName(param_info.param);
                         });

TEST_P(DebitRecordsTest, ValidationStopsAtTheFirstBrokenRuleInOrder) {
  ASSERT_EQ(ValidateDebit(*pub_, *data_, Form()).message, "");
  const std::string other_name = Text("SELECT CTNAME FROM CTBASE WHERE CTID = 'A010000002'");
  struct Case {
    void (*change)(DebitForm&, const std::string&);
    const char* message;
    DebitField field;
  };
  // Each case starts from a fresh valid form and breaks one field, so the message shows which rule
  // fires first. The name case uses another customer's real name: the name exists but does not
  // belong to the number, which points the focus at kCustomer rather than kCustomerName. A branch
  // of "9999" under a valid bank is refused as a non-participating bank, with the focus on kBank.
  const Case cases[] = {
      {[](DebitForm& f, const std::string&) { f.customer = ""; }, "請輸入用戶編號。",
       DebitField::kCustomer},
      {[](DebitForm& f, const std::string&) { f.customer = "NOPE"; }, "此用戶編號不存在，請檢核。",
       DebitField::kCustomer},
      {[](DebitForm& f, const std::string&) { f.customer_name = "無此人"; },
       "此客戶名稱不存在，請檢核。", DebitField::kCustomerName},
      {[](DebitForm& f, const std::string& other) { f.customer_name = other; },
       "此用戶編號與客戶名稱不符，請檢核。", DebitField::kCustomer},
      {[](DebitForm& f, const std::string&) { f.branch = "9999"; }, "非參加行代碼，請檢核。",
       DebitField::kBank},
      // An empty bank is not a participating bank either: that rule comes first.
      {[](DebitForm& f, const std::string&) { f.bank = ""; }, "非參加行代碼，請檢核。",
       DebitField::kBank},
      {[](DebitForm& f, const std::string&) { f.key_date_roc = ""; }, "登錄日欄位不可空白",
       DebitField::kKeyDate},
      {[](DebitForm& f, const std::string&) { f.pay_date_roc = ""; }, "扣帳日欄位不可空白",
       DebitField::kPayDate},
      {[](DebitForm& f, const std::string&) { f.pay_date_roc = "1151232"; }, "付款日欄位不合法!!",
       DebitField::kPayDate},
      {[](DebitForm& f, const std::string&) { f.id_no = ""; }, "客戶統編欄位不可空白",
       DebitField::kIdNo},
      {[](DebitForm& f, const std::string&) { f.account = ""; }, "扣款帳號欄位不得空白!!\n",
       DebitField::kAccount},
      {[](DebitForm& f, const std::string&) { f.amount = ""; }, "欄位不可空白",
       DebitField::kAmount},
      {[](DebitForm& f, const std::string&) { f.amount = "12a"; }, "金額錯誤。",
       DebitField::kAmount},
      {[](DebitForm& f, const std::string&) { f.amount = "0"; }, "金額必須大於 0",
       DebitField::kAmount},
      {[](DebitForm& f, const std::string&) { f.amount = "5000001"; },
       "單筆扣款金額上限不得超過五百萬元", DebitField::kAmount},
      {[](DebitForm& f, const std::string&) { f.due_date_roc = ""; }, "繳費期限欄位不可空白",
       DebitField::kDueDate},
      {[](DebitForm& f, const std::string&) { f.cross_no = ""; }, "銷帳編號欄位不可空白",
       DebitField::kCrossNo},
      {[](DebitForm& f, const std::string&) { f.group = ""; }, "群組代碼欄位不可空白",
       DebitField::kGroup},
      {[](DebitForm& f, const std::string&) { f.due_date_roc = "1151213"; },
       "繳款期限必須大於或等於扣款日", DebitField::kDueDate},
  };
  for (const Case& c : cases) {
    DebitForm f = Form();
    c.change(f, other_name);
    const DebitRefusal check = ValidateDebit(*pub_, *data_, f);
    EXPECT_EQ(check.message, c.message);
    EXPECT_EQ(check.field, c.field) << c.message;
  }
  // 5000000 is exactly the limit and passes. Breaking the due-date rule on top of it then shows
  // that this refusal comes as a notice box.
  DebitForm limit = Form();
  limit.amount = "5000000";
  EXPECT_EQ(ValidateDebit(*pub_, *data_, limit).message, "");
  limit.due_date_roc = "1151213";
  EXPECT_EQ(ValidateDebit(*pub_, *data_, limit).box, BoxKind::kNotice);
}

// The limit is one rule whatever the length of the digits: leading zeros do not count, and a
// long amount is above it without being read as a number.
TEST(AmountLimit, IsOneRuleForEveryLength) {
  // Leading zeros do not count: "0005000000" is 5000000, so it is not above the limit. A 20-digit
  // text is above it without being read as a number. An empty text and all zeros are not above it;
  // those are left to other rules.
  const std::pair<const char*, bool> cases[] = {{"5000000", false},
                                                {"5000001", true},
                                                {"4999999", false},
                                                {"0005000000", false},
                                                {"0005000001", true},
                                                {"9999999", true},
                                                {"10000000", true},
                                                {"99999999999999999999", true},
                                                {"1", false},
                                                {"", false},
                                                {"0000000000000000", false}};
  for (const auto& [digits, above] : cases) EXPECT_EQ(AboveAmountLimit(digits), above) << digits;
}

TEST(TypedAmount, NamesTheAmountAndItsBox) {
  struct Case {
    const char* text;
    const char* message;
    BoxKind box;
  };
  // Surrounding spaces are accepted. An empty field and "0" draw no refusal here because the save
  // handles them. The 11-digit "12345678901" is refused as no amount, while the 10-character
  // "0005000001" reaches the limit rule and a notice box.
  const Case cases[] = {{"", "", BoxKind::kInfo},
                        {"0", "", BoxKind::kInfo},
                        {" 5000000 ", "", BoxKind::kInfo},
                        {"5000001", "單筆扣款金額上限不得超過五百萬元", BoxKind::kNotice},
                        {"0005000001", "單筆扣款金額上限不得超過五百萬元", BoxKind::kNotice},
                        {"12a", "金額錯誤。", BoxKind::kInfo},
                        {"12345678901", "金額錯誤。", BoxKind::kInfo}};
  for (const Case& c : cases) {
    const DebitRefusal r = CheckTypedAmount(c.text);
    EXPECT_EQ(r.message, c.message) << c.text;
    EXPECT_EQ(r.box, c.box) << c.text;
    // The field is only required to be kAmount when the check refuses.
    if (r) {
      EXPECT_EQ(r.field, DebitField::kAmount);
    }
  }
}

TEST_P(DebitRecordsTest, StoredRecordLoadsAsTheFormSavedIt) {
  const DebitForm f = Form();
  // A stored record must load back into the same form. Bank and branch are compared joined, since
  // they are stored together in APDBKBROUT.
  const std::string seq = InsertDebit(*data_, "1A000001", f, "ADMIN", *clock_);
  const std::optional<StoredDebit> d = LoadDebit(*data_, *pub_, seq);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->form.key_date_roc, f.key_date_roc);
  EXPECT_EQ(d->form.pay_date_roc, f.pay_date_roc);
  EXPECT_EQ(d->form.due_date_roc, f.due_date_roc);
  EXPECT_EQ(d->form.customer, f.customer);
  EXPECT_EQ(d->form.customer_name, f.customer_name);
  EXPECT_EQ(d->form.bank + d->form.branch, f.bank + f.branch);
  EXPECT_EQ(d->form.account, f.account);
  EXPECT_EQ(d->form.amount, f.amount);
  EXPECT_EQ(d->form.group, f.group);
  EXPECT_EQ(d->form.remark, f.remark);
  EXPECT_FALSE(d->bank_name.empty());
  EXPECT_TRUE(DebitExists(*data_, seq));
  // After the delete, LoadDebit and DebitExists must both report the record gone.
  ASSERT_TRUE(DeleteDebit(*data_, seq));
  EXPECT_FALSE(LoadDebit(*data_, *pub_, seq));
  EXPECT_FALSE(DebitExists(*data_, seq));
}

TEST_P(DebitRecordsTest, CustomerLookupsOfTheForm) {
  // CustomerNumberBegins matches a prefix, while CustomerExists needs the whole number, so "A01"
  // passes the first and fails the second.
  EXPECT_TRUE(CustomerNumberBegins(*data_, "A01"));
  EXPECT_FALSE(CustomerNumberBegins(*data_, "Z9"));
  EXPECT_TRUE(CustomerExists(*data_, "A010000001"));
  EXPECT_FALSE(CustomerExists(*data_, "A01"));
  const std::optional<CustomerPayer> p = CustomerPayerOf(*data_, *pub_, "A010000001");
  ASSERT_TRUE(p);
  const DebitForm f = Form();
  EXPECT_EQ(p->name, f.customer_name);
  EXPECT_EQ(p->account, f.account);
  EXPECT_EQ(p->id_no, f.id_no);
  EXPECT_FALSE(CustomerPayerOf(*data_, *pub_, "NOPE"));
  const std::vector<CustomerChoice> by_id = CustomerChoices(*data_, false);
  const std::vector<CustomerChoice> by_name = CustomerChoices(*data_, true);
  ASSERT_EQ(by_id.size(), by_name.size());
  ASSERT_GE(by_id.size(), 2u);
  // Ids must strictly increase, while names only must not decrease, since two customers may share
  // a name.
  for (std::size_t i = 1; i < by_id.size(); ++i) {
    EXPECT_LT(by_id[i - 1].id, by_id[i].id);
    EXPECT_LE(by_name[i - 1].name, by_name[i].name);
  }
}

TEST_P(DebitRecordsTest, HomeBankAccountsAreCheckedOnlyAtTheHomeBank) {
  // Takes the first customer, by number, whose first bank is the home bank.
  const std::string home_customer = Text("SELECT CTID FROM CTBASE WHERE CTBKID1 = ? ORDER BY CTID",
                                         {std::string(HomeBankCode())});
  ASSERT_FALSE(home_customer.empty());
  DebitForm f = Form(home_customer);
  ASSERT_EQ(ValidateDebit(*pub_, *data_, f).message, "");
  std::string wrong_digit = f.account;
  // Changing the last digit (a 9 wraps to 0) makes the account fail the home bank's check.
  // Replacing its first three characters with "999" draws the account-branch mismatch message
  // instead.
  wrong_digit.back() = wrong_digit.back() == '9' ? '0' : static_cast<char>(wrong_digit.back() + 1);
  f.account = wrong_digit;
  EXPECT_EQ(ValidateDebit(*pub_, *data_, f).message, "扣款帳號檢核錯誤!!欄位不得空白!!\n");
  f.account = "999" + f.account.substr(3);
  EXPECT_EQ(ValidateDebit(*pub_, *data_, f).message,
            "扣款帳號與分行碼不符，請檢核!欄位不得空白!!\n");

  const std::string other_customer = Text(
      "SELECT CTID FROM CTBASE WHERE CTBKID1 <> ? ORDER BY CTID", {std::string(HomeBankCode())});
  ASSERT_FALSE(other_customer.empty());
  DebitForm other = Form(other_customer);
  // At any other bank the account is not checked, so "12345" passes.
  other.account = "12345";  // any digits pass at another bank
  EXPECT_EQ(ValidateDebit(*pub_, *data_, other).message, "");
}

TEST_P(DebitRecordsTest, NewRecordTakesTheDayNumberAndTheGroupsKeySet) {
  const DebitForm f = Form();
  // The demo made five records today.
  const std::string seq = InsertDebit(*data_, "1A000001", f, "CLERK", *clock_);
  // The demo made five records on the clock's day, 2026-12-11, so the number is that date followed
  // by counter 0006: "202612110006". The next insert gets 0007.
  EXPECT_EQ(seq, "202612110006");
  EXPECT_EQ(InsertDebit(*data_, "1A000001", f, "CLERK", *clock_), "202612110007");
  auto row = data_->QueryOne("SELECT * FROM ACMPAY WHERE APDSEQ = ?", {seq});
  ASSERT_TRUE(row);
  EXPECT_EQ(Trim(row->Text("APDSTAT")), "99");
  EXPECT_EQ(Trim(row->Text("APDPAYDATE")), "20261214");
  EXPECT_EQ(Trim(row->Text("APDDUEDATE")), "20261220");
  EXPECT_EQ(Trim(row->Text("APDBKBROUT")), f.bank + f.branch);
  EXPECT_EQ(row->Int("APDCASH"), 1234);
  // The pay type "10001" comes from G01's key set, not from the form.
  EXPECT_EQ(Trim(row->Text("APDPAYTYPE")), "10001");
  EXPECT_EQ(Trim(row->Text("APDCOMEFROM")), "人工登錄");
  EXPECT_EQ(Trim(row->Text("APDAUTH")), "CLERK");
  EXPECT_EQ(Trim(row->Text("APDTIME1")), "2026/12/11 10:00:00");
  EXPECT_FALSE(row->Bool("APDCANDUE"));
  EXPECT_EQ(Trim(row->Text("APDOTHERNAME")), f.customer_name);
}

TEST_P(DebitRecordsTest, DuplicatesCountOnlyAmongWaitingRecords) {
  const DebitForm f = Form();
  // With no record stored yet, nothing matches: the demo's waiting records differ from Form's in
  // the amount.
  EXPECT_EQ(DuplicateQuestion(*data_, f), "");
  const std::string seq = InsertDebit(*data_, "1A000001", f, "CLERK", *clock_);
  EXPECT_EQ(DuplicateQuestion(*data_, f),
            "扣款資料重覆：\r\n扣帳日： 1151214\r\n扣款帳號： " + f.account +
                "\r\n繳費類別： 10001\r\n費用代號： 0001\r\n是否繼續存檔？");
  DebitForm other_amount = f;
  other_amount.amount = "1235";
  // The amount is part of the duplicate key, so 1235 does not match the stored 1234.
  EXPECT_EQ(DuplicateQuestion(*data_, other_amount), "");
  // Status "11" (sent) means the record is no longer waiting, so it stops counting as a duplicate.
  data_->Execute("UPDATE ACMPAY SET APDSTAT = '11' WHERE APDSEQ = ?", {seq});
  EXPECT_EQ(DuplicateQuestion(*data_, f), "");
}

TEST_P(DebitRecordsTest, VerificationAndGroupChoices) {
  // The demo verifies only its first five customers, so A010000006 draws the question.
  EXPECT_EQ(VerificationQuestion(*data_, Form("A010000001")), "");  // verified in G01
  EXPECT_EQ(VerificationQuestion(*data_, Form("A010000006")),
            "該用戶狀態未通過授權合印，是否繼續存檔？");

  std::vector<std::string> codes;
  for (const DebitGroup& g : DebitGroupsOf(*data_, "A010000006")) codes.push_back(g.code);
  EXPECT_EQ(codes, (std::vector<std::string>{"G01", "G02"}));  // member of both
  const std::vector<DebitGroup> one = DebitGroupsOf(*data_, "A010000001");
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].pay_type, "10001");
  EXPECT_EQ(one[0].pay_code, "0001");
  // A customer of no group may be debited under every group with a key set.
  data_->Execute("INSERT INTO CTBASE (CTID, CTNAME) VALUES ('Z0000001', '新客戶')");
  codes.clear();
  for (const DebitGroup& g : DebitGroupsOf(*data_, "Z0000001")) codes.push_back(g.code);
  EXPECT_EQ(codes, (std::vector<std::string>{"G01", "G02"}));
}

TEST_P(DebitRecordsTest, StoredDebitKeepsTheGroupItsCustomerLeft) {
  const std::vector<DebitGroup> both = DebitGroupsOf(*data_, "A010000006");
  ASSERT_EQ(both.size(), 2u);
  // A010000001 belongs to G01 only; its debit was made under G02.
  const std::vector<DebitGroup> kept = DebitGroupsOf(*data_, "A010000001", "G02");
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].code, "G01");
  EXPECT_EQ(kept[1].code, both[1].code);
  EXPECT_EQ(kept[1].name, both[1].name);
  EXPECT_EQ(kept[1].pay_type, both[1].pay_type);
  EXPECT_EQ(kept[1].in_account, both[1].in_account);
  // Passing the group the customer already has adds nothing, and so does an empty stored group.
  EXPECT_EQ(DebitGroupsOf(*data_, "A010000001", "G01").size(), 1u);  // listed once
  EXPECT_EQ(DebitGroupsOf(*data_, "A010000001", "").size(), 1u);
}

TEST_P(DebitRecordsTest, OnlyWaitingRecordsChangeOrGo) {
  DebitForm f = Form();
  const std::string seq = InsertDebit(*data_, "1A000001", f, "CLERK", *clock_);
  f.amount = "2000";
  f.remark = "改";
  // The clock is moved to 11:30, so the change time differs from the creation time of 10:00.
  // APDTIME1 and APDAUTH keep the creation values, while APDTIME2 and APDMODIFIER take the change.
  clock_->Set({2026, 12, 11, 11, 30, 0, 0});
  ASSERT_TRUE(UpdateDebit(*data_, seq, "1A000001", f, "BOSS", *clock_));
  auto row = data_->QueryOne("SELECT * FROM ACMPAY WHERE APDSEQ = ?", {seq});
  EXPECT_EQ(row->Int("APDCASH"), 2000);
  EXPECT_EQ(Trim(row->Text("APDMODIFIER")), "BOSS");
  EXPECT_EQ(Trim(row->Text("APDAUTH")), "CLERK");  // the creator stays
  EXPECT_EQ(Trim(row->Text("APDTIME1")), "2026/12/11 10:00:00");
  EXPECT_EQ(Trim(row->Text("APDTIME2")), "2026/12/11 11:30:00");

  // Once the record is sent, both change and delete refuse it. After it is set back to "99" the
  // delete succeeds, and a second delete fails because the record is gone.
  data_->Execute("UPDATE ACMPAY SET APDSTAT = '11' WHERE APDSEQ = ?", {seq});
  EXPECT_FALSE(UpdateDebit(*data_, seq, "1A000001", Form(), "BOSS", *clock_));
  EXPECT_FALSE(DeleteDebit(*data_, seq));
  data_->Execute("UPDATE ACMPAY SET APDSTAT = '99' WHERE APDSEQ = ?", {seq});
  EXPECT_TRUE(DeleteDebit(*data_, seq));
  EXPECT_FALSE(DeleteDebit(*data_, seq));
}

}  // namespace
}  // namespace duvo::debit
