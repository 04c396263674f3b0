/*
 * Tests the mailing flow against the demo install's pub and data connections and a fresh work
 * database opened in a temporary directory for each test. MakeCustomers swaps in a known set of
 * customers and refills Wkct, so numbering, paging and name order can be predicted. The tests
 * cover filling the list, paging with blank lines, start-number checks and numbering, label order,
 * search, range choice, the sender and Big5 address wrapping.
 */
#include "masterdata/mailing.h"

#include <gtest/gtest.h>

#include "core/db/migrations.h"
#include "setup/installation.h"
#include "support/demo_install.h"
#include "support/temp_dir.h"

namespace duvo::masterdata {
namespace {

// Works out the expected padded text independently of the code under test. The width > size check
// avoids unsigned underflow when the number is already wider.
std::string Pad(std::size_t n, std::size_t width) {
  std::string s = std::to_string(n);
  return std::string(width > s.size() ? width - s.size() : 0, '0') + s;
}

class MailingTest : public ::testing::Test {
 protected:
  // Each test opens its own work database inside work_dir_, so no Wkct, WKPRND or WKAP rows are
  // carried over between tests.
  void SetUp() override {
    work_ = db::OpenDatabase(db::DbKind::kWork, work_dir_ / "Work.db", "",
                             db::MigrationContext{"20261211"}, true);
  }

  // Replaces the demo's customers with `n` of our own: numbers C001.., names running backwards
  // (so the name order is the reverse of the number order).
  void MakeCustomers(int n) {
    demo_.data->Execute("DELETE FROM CTBASE");
    for (int i = 1; i <= n; ++i) {
      const std::string id = "C" + Pad(static_cast<std::size_t>(i), 3);
      const std::string name = "客戶" + Pad(static_cast<std::size_t>(n + 1 - i), 3);
      demo_.data->Execute(
          "INSERT INTO CTBASE (CTID, CTNAME, CTGRP, CTADDRNOM, CTADDRMAIL, CTCONTACT1) "
          "VALUES (?, ?, 'A01', '100', ?, ?)",
          {std::string(id), std::string(name),
           "台北市中正區重慶南路一段" + std::to_string(i) + "號", "聯絡人" + std::to_string(i)});
    }
    ASSERT_EQ(FillMailingList(*demo_.pub, *demo_.data, *work_), n);
  }

  // The table name is spliced into the SQL; callers pass only literal names.
  std::int64_t Rows(const char* table) {
    return work_->Scalar(std::string("SELECT COUNT(*) FROM ") + table).AsInt();
  }

  // Members are built in declaration order and destroyed in reverse, so work_ is closed before
  // work_dir_ is destroyed.
  duvo::testing::DemoInstall demo_;
  duvo::testing::TempDir work_dir_;
  std::unique_ptr<db::Connection> work_;
};

TEST_F(MailingTest, ListHoldsEveryCustomerChosenWithItsCategoryDescription) {
  // Leftover rows are planted so the zero counts below prove that filling the list empties both
  // output tables.
  work_->Execute("INSERT INTO WKAP (WKCTID) VALUES ('left over')");
  work_->Execute("INSERT INTO WKPRND (WKCTID) VALUES ('left over')");
  EXPECT_EQ(FillMailingList(*demo_.pub, *demo_.data, *work_), 12);
  EXPECT_EQ(MailingCustomerCount(*demo_.data), 12);
  EXPECT_EQ(ChosenMailingCount(*work_), 12);
  EXPECT_EQ(Rows("WKAP"), 0);
  EXPECT_EQ(Rows("WKPRND"), 0);
  const std::vector<db::Row> rows = work_->Query(
      "SELECT WKCTID, WKCTGRP, WKREMARK, WKADDRNOM, WKADDRMAIL FROM Wkct ORDER BY WKPKEY");
  ASSERT_EQ(rows.size(), 12u);
  EXPECT_EQ(rows[0].Text("WKCTID"), "A010000001");
  EXPECT_EQ(rows[0].Text("WKREMARK"), "一般住戶");
  EXPECT_EQ(rows[0].Text("WKADDRNOM"), "100");
  EXPECT_EQ(rows.back().Text("WKCTGRP"), "B01");
  EXPECT_EQ(rows.back().Text("WKREMARK"), "公司行號");
  // A category without a stored description shows an empty one.
  demo_.data->Execute("UPDATE CTBASE SET CTGRP = 'ZZ' WHERE CTID = 'A010000001'");
  FillMailingList(*demo_.pub, *demo_.data, *work_);
  EXPECT_EQ(work_->Scalar("SELECT WKREMARK FROM Wkct WHERE WKCTID = 'A010000001'").AsText(), "");
}

TEST_F(MailingTest, TwentyFiveCustomersFillTwoPagesWithBlankNumberedLines) {
  MakeCustomers(25);
  const MailingRun run =
      PrepareMailing(*work_, MailingKey::kNumber, MailingOutput::kRegisteredMail, "");
  ASSERT_TRUE(run.ok()) << run.refusal.message;
  ASSERT_EQ(run.lines.size(), 40u);
  for (std::size_t i = 0; i < run.lines.size(); ++i) {
    const MailLine& line = run.lines[i];
    EXPECT_EQ(line.sequence, Pad(i % 20 + 1, 2)) << i;
    EXPECT_EQ(line.key, Pad(i + 1, 5)) << i;
    EXPECT_EQ(line.blank(), i >= 25) << i;
    EXPECT_EQ(line.mail_number, "") << i;  // no start number: the column stays empty
  }
  EXPECT_EQ(run.lines[20].customer, "C021");
  EXPECT_EQ(run.lines[20].sequence, "01");
  EXPECT_EQ(run.lines[24].customer, "C025");
  // Every line goes to the list's table, only the customers to the labels' table.
  EXPECT_EQ(Rows("WKPRND"), 40);
  EXPECT_EQ(Rows("WKAP"), 25);
  // The last blank line, key 00040, ends the second group with sequence 20.
  EXPECT_EQ(work_->Scalar("SELECT WKSNO FROM WKPRND WHERE WKKEY = '00040'").AsText(), "20");
  ForgetRegisteredMail(*work_);
  EXPECT_EQ(Rows("WKPRND"), 0);
}

TEST_F(MailingTest, StartNumberRunsOnInTheGridOrderWithSixDigits) {
  MakeCustomers(5);
  // C002 ("客戶004") is unchosen, so only four customers are numbered, from 12 upwards in name
  // order.
  work_->Execute("UPDATE Wkct SET WKACTIVE = '' WHERE WKCTID = 'C002'");
  const MailingRun run =
      PrepareMailing(*work_, MailingKey::kName, MailingOutput::kRegisteredMail, "12");
  ASSERT_TRUE(run.ok()) << run.refusal.message;
  ASSERT_EQ(run.lines.size(), 20u);
  // By name: 客戶001 is C005, and C002 (客戶004) was left out.
  const char* expected[][2] = {
      {"C005", "000012"}, {"C004", "000013"}, {"C003", "000014"}, {"C001", "000015"}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(run.lines[i].customer, expected[i][0]) << i;
    EXPECT_EQ(run.lines[i].mail_number, expected[i][1]) << i;
  }
  EXPECT_EQ(run.lines[4].mail_number, "");  // the blank lines get no number
  // The mail number given in the list is also stored in WKAP's WKCKID for the same customer.
  EXPECT_EQ(work_->Scalar("SELECT WKCKID FROM WKAP WHERE WKCTID = 'C001'").AsText(), "000015");
}

TEST_F(MailingTest, LabelsComeByNameWithoutBlankLinesAndIgnoreTheStartNumber) {
  MakeCustomers(23);
  // In number order C023 is the 23rd line, index 22, so it keeps key "00023" and sequence 22 % 20
  // + 1 = "03" even though it comes first by name.
  const MailingRun run = PrepareMailing(*work_, MailingKey::kNumber, MailingOutput::kLabels, "x");
  ASSERT_TRUE(run.ok()) << run.refusal.message;
  ASSERT_EQ(run.lines.size(), 23u);
  EXPECT_EQ(run.lines.front().name, "客戶001");
  EXPECT_EQ(run.lines.front().customer, "C023");
  EXPECT_EQ(run.lines.back().name, "客戶023");
  EXPECT_EQ(run.lines.front().contact, "聯絡人23");
  EXPECT_EQ(run.lines.front().postal_code, "100");
  // The sequence and line number still follow the grid's order.
  EXPECT_EQ(run.lines.front().key, "00023");
  EXPECT_EQ(run.lines.front().sequence, "03");
}

TEST_F(MailingTest, NothingChosenIsRefused) {
  MakeCustomers(3);
  // The list is full but nothing is chosen, so the refusal is about the list, not the start
  // number.
  work_->Execute("UPDATE Wkct SET WKACTIVE = ''");
  const MailingRun run = PrepareMailing(*work_, MailingKey::kNumber, MailingOutput::kLabels, "");
  EXPECT_FALSE(run.ok());
  EXPECT_EQ(run.refusal.field, MailingField::kList);
}

TEST_F(MailingTest, StartNumbersThatWouldPrintWrongNumbersAreRefusedBeforeAnythingIsWritten) {
  MakeCustomers(25);
  const struct {
    const char* text;
    bool ok;
    const char* message_part;
  } cases[] = {
      {"12a", false, "6 位以內之數字"},
      {"1234567", false, "6 位以內之數字"},
      {"-1", false, "6 位以內之數字"},
      {"1.5", false, "6 位以內之數字"},
      {"０１２", false, "6 位以內之數字"},
      {"0", false, "6 位以內之數字"},  // mail numbers start at 1
      {"000000", false, "6 位以內之數字"},
      {"999976", false, "有 1 筆無法編號"},
      {"999990", false, "有 15 筆無法編號"},
      {"999975", true, ""},
      {" 000001 ", true, ""},
  };
  for (const auto& c : cases) {
    // WKPRND is cleared before each case, because an accepted case writes 40 rows. That way a zero
    // count after a refusal shows nothing was written.
    work_->Execute("DELETE FROM WKPRND");
    const MailingRun run =
        PrepareMailing(*work_, MailingKey::kNumber, MailingOutput::kRegisteredMail, c.text);
    EXPECT_EQ(run.ok(), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_NE(run.refusal.message.find(c.message_part), std::string::npos)
          << c.text << ": " << run.refusal.message;
      EXPECT_EQ(run.refusal.field, MailingField::kStartNumber);
      EXPECT_EQ(Rows("WKPRND"), 0) << c.text;
    }
  }
  const MailingRun last =
      PrepareMailing(*work_, MailingKey::kNumber, MailingOutput::kRegisteredMail, "999975");
  ASSERT_TRUE(last.ok());
  // Starting at 999975, the 25th customer gets exactly the highest number allowed.
  EXPECT_EQ(last.lines[24].mail_number, "999999");
}

TEST(MailingText, StartNumberIsPaddedOnlyWhenItIsANumber) {
  const std::pair<const char*, const char*> cases[] = {
      {"12", "000012"}, {" 7 ", "000007"},      {"123456", "123456"},
      {"", ""},         {"1234567", "1234567"}, {"12a", "12a"},
  };
  for (const auto& [typed, shown] : cases) EXPECT_EQ(PadStartNumber(typed), shown) << typed;
}

TEST(MailingText, AddressLinesNeverPassThirtyTwoBytesNorSplitACharacter) {
  const std::string address = "台北市中正區重慶南路一段122號3樓之1（管理室轉交）";
  MailLine line;
  line.postal_code = "100";
  line.address = address;
  const std::vector<std::string> lines = MailAddressLines(line);
  ASSERT_EQ(lines.size(), 2u);
  // "100 台北市中正區重慶南路一段122" is 31 bytes: "號" would straddle the 32nd, so it begins
  // the next line whole.
  EXPECT_EQ(lines[0], "100 台北市中正區重慶南路一段122");
  EXPECT_EQ(lines[1], "號3樓之1（管理室轉交）");
  // A double-byte character that would straddle the end moves whole to the next line.
  EXPECT_EQ(WrapBig5Lines("a台北", 4), (std::vector<std::string>{"a台", "北"}));
  EXPECT_EQ(WrapBig5Lines("abcd", 2), (std::vector<std::string>{"ab", "cd"}));
  EXPECT_EQ(WrapBig5Lines("", 32), (std::vector<std::string>{""}));
  MailLine blank;
  EXPECT_EQ(MailAddressLines(blank), (std::vector<std::string>{""}));
}

TEST_F(MailingTest, SearchFindsTheFirstRowOfTheKeysOrder) {
  MakeCustomers(12);
  // C003 and C007 are moved to B02 while the rest stay A01, so a search for "B" must follow the
  // category order to find C003 first.
  work_->Execute("UPDATE Wkct SET WKCTGRP = 'B02' WHERE WKCTID IN ('C007', 'C003')");
  auto id_of = [&](std::optional<std::int64_t> row) -> std::string {
    if (!row) return "none";
    return work_->Scalar("SELECT WKCTID FROM Wkct WHERE " + work_->RowIdName() + " = ?", {*row})
        .AsText();
  };
  EXPECT_EQ(id_of(FindMailingRow(*work_, MailingKey::kNumber, " C01 ")), "C010");
  // "客戶00" matches the names "客戶001" to "客戶009". The first by name is "客戶001", which belongs to
  // C012 when there are 12 customers.
  EXPECT_EQ(id_of(FindMailingRow(*work_, MailingKey::kName, "客戶00")), "C012");
  EXPECT_EQ(id_of(FindMailingRow(*work_, MailingKey::kCategory, "B")), "C003");
  EXPECT_EQ(id_of(FindMailingRow(*work_, MailingKey::kNumber, "")), "C001");
  // "%" is compared as a plain character, so it matches no name.
  EXPECT_EQ(id_of(FindMailingRow(*work_, MailingKey::kName, "%")), "none");
}

TEST_F(MailingTest, RangeChoosesExactlyTheCustomersBetweenItsEnds) {
  MakeCustomers(12);
  EXPECT_EQ(ChooseMailingRange(*work_, "C003", "C005"), 3);
  // An empty high end leaves the range open: C010, C011 and C012 are chosen. With both ends empty
  // all 12 are chosen.
  EXPECT_EQ(ChooseMailingRange(*work_, "C010", ""), 3);
  EXPECT_EQ(ChooseMailingRange(*work_, "", ""), 12);
}

TEST_F(MailingTest, SenderIsTheCompany) {
  demo_.pub->Execute(
      "UPDATE Company SET CONAME = '澄心社區', COADDRMAIL = '台北市', COTEL = '0223456789' "
      "WHERE COID = '01'");
  // The sender's fields come back as stored for company 01.
  const MailSender sender = MailSenderOf(*demo_.pub, "01");
  EXPECT_EQ(sender.name, "澄心社區");
  EXPECT_EQ(sender.address, "台北市");
  EXPECT_EQ(sender.telephone, "0223456789");
}

}  // namespace
}  // namespace duvo::masterdata
