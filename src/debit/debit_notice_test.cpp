/*
 * Checks the debit notice in three ways. It checks how account numbers are masked, counting
 * characters rather than bytes. It checks the exact subject and body a notice is sent with. It
 * checks which listed work rows get a notice, and at which customer address.
 */
#include "debit/debit_notice.h"

#include <gtest/gtest.h>

#include "core/db/migrations.h"
#include "support/temp_dir.h"

namespace duvo::debit {
namespace {

using duvo::testing::TempDir;

// Masking keeps the first three and last three characters and stars each one between. An 11-digit
// account gives 3 + 5 stars + 3. An account of six characters or fewer has nothing between the two
// ends, so it is shown as stored.
TEST(MaskedAccount, KeepsThreeCharactersOnEachSideOfALongAccount) {
  const std::pair<const char*, const char*> cases[] = {
      {"00110000036", "001*****036"},  // 11 digits: five hidden
      {"1234567", "123*567"},
      {"123456", "123456"},  // six or fewer: as stored
      {"12", "12"},
      {"", ""},
      {"5200000000000007", "520**********007"},
      {"帳號一二三四五", "帳號一*三四五"},  // characters, not bytes
  };
  // The account is streamed after a failure so the failing case can be named.
  for (const auto& [account, shown] : cases) EXPECT_EQ(MaskedAccount(account), shown) << account;
}

TEST(Notice, SubjectAndBodyAsSent) {
  const NoticeText text =
      MakeNotice({"王小明", "測試公司", "1151214", "00110000036", "水費", 1500});
  EXPECT_EQ(text.subject, "澄川銀行全國繳費扣款通知");
  EXPECT_EQ(text.body,
            "王小明您好：\r\n本公司(測試公司)將於 115/12/14 於  貴帳戶 001*****036 扣除 水費 費用 "
            "1500 元，提醒您於扣款日前確認該帳戶餘額，謝謝。\r\n測試公司\r\n"
            "※此為系統自動發出之郵件，請勿直接回信。");
  // A second argument replaces the subject. The first expectation shows the subject used when none
  // is given.
  EXPECT_EQ(MakeNotice({}, "別家銀行扣款通知").subject, "別家銀行扣款通知");
}

// Each listed row gets a notice whatever its WKACTIVE mark. The address comes from CTMAIL1, or
// from CTMAIL2 when CTMAIL1 is blank or only a space. C2 shows this case. When both are empty, as
// for C3, the address stays empty.
TEST(Notice, EveryListedRowGetsOneWhereTheCustomerHasAnAddress) {
  TempDir dir;
  const db::MigrationContext at{"20261211"};
  auto data = db::OpenDatabase(db::DbKind::kData, dir / "Data01.db", "", at, true);
  auto pub = db::OpenDatabase(db::DbKind::kPublic, dir / "Public.db", "", at, true);
  auto work = db::OpenDatabase(db::DbKind::kWork, dir / "Work.db", "", at, true);
  pub->Execute("INSERT INTO ACMPAYCODE (CODE, CODEHINT) VALUES ('0001', '水費')");
  data->Execute(
      "INSERT INTO CTBASE (CTID, CTMAIL1, CTMAIL2) VALUES ('C1', 'a@example.com', 'b@example.com'),"
      " ('C2', ' ', 'c@example.com'), ('C3', '', '')");
  // Unselected rows get one too: the selection only enables the button.
  work->Execute(
      "INSERT INTO WkAcmPay (WKACTIVE, WKSEQNO, WKOTHERNO, WKOTHERNAME, WKPAYDATE, WKBKACTOUT, "
      "WKPAYCODE, WKCASH) VALUES ('*', 'S3', 'C3', '丙', '1151214', '1234567', '0001', 10), "
      "('', 'S1', 'C1', '甲', '1151214', '00110000036', '0001', 20), "
      "('*', 'S2', 'C2', '乙', '1151220', '123', '0009', 30)");
  // Notices follow the work table's order, not WKSEQNO order. S3 comes first because it was
  // inserted first.
  const std::vector<PlannedNotice> notices = NoticesOfList(*data, *pub, *work, "測試公司");
  ASSERT_EQ(notices.size(), 3u);
  EXPECT_EQ(notices[0].seq, "S3");  // list order
  EXPECT_EQ(notices[0].address, "");
  EXPECT_EQ(notices[1].address, "a@example.com");
  // The amount in the body is the row's WKCASH, and the account is masked.
  EXPECT_NE(notices[1].text.body.find("001*****036 扣除 水費 費用 20 元"), std::string::npos);
  EXPECT_EQ(notices[2].address, "c@example.com");
  // An unknown fee code leaves the fee name empty.
  EXPECT_NE(notices[2].text.body.find("115/12/20 於  貴帳戶 123 扣除  費用 30 元"),
            std::string::npos);
}

}  // namespace
}  // namespace duvo::debit
