/*
 * Checks the two authorization views against a demo company that has sent one authorization batch
 * and received its answers, running once on each database engine. The fixture installs the
 * company, writes the batch and feeds back four replies. Its helpers reduce each row to
 * "group/customer/state", so a case compares a whole result list, order included, in a single
 * expectation. The tests cover state texts, the status and customer-range filters, the
 * payment-type rule of a group, quoted input, the change log, refused request queries, the batch
 * picker, and the WKACSF listings with their text, workbook and report output.
 */
#include "authorization/auth_query.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "authorization/auth_result.h"
#include "authorization/auth_send.h"
#include "authorization/groups.h"
#include "core/db/migrations.h"
#include "core/statements.h"
#include "shared/strings.h"
#include "support/auth_answers.h"
#include "support/db_rows.h"
#include "support/demo_install.h"
#include "support/temp_dir.h"

namespace duvo::authorization {
namespace {

using duvo::testing::ColumnValues;
using duvo::testing::ReadFile;

// Expected export files; WriteMemberList output must match them byte for byte, so any change to
// column widths or spacing needs a new fixture.
const std::filesystem::path kGolden = std::filesystem::path(DUVO_FIXTURES_DIR) / "authorization";

// A set flag wins over any reply code, even a failing "51". With the flag unset, a blank or
// all-space code reads as unverified and any other code reads as failed, "00" included. For
// requests the code alone decides: "00" and "13" verify even with a leading space, and an empty
// code means unanswered.
TEST(AuthStateTextTest, EveryStateOfAMemberAndOfARequest) {
  struct MemberCase {
    bool verified;
    const char* code;
    const char* text;
  };
  for (const MemberCase& c : std::vector<MemberCase>{{true, "", "已核印"},
                                                     {true, "51", "已核印"},
                                                     {false, "", "未核印"},
                                                     {false, "  ", "未核印"},
                                                     {false, "51", "已核印失敗"},
                                                     {false, "00", "已核印失敗"}}) {
    // Streaming the flag and code into the failure message names the case that broke inside the
    // loop.
    EXPECT_STREQ(MemberStateText(c.verified, c.code), c.text) << c.verified << "/" << c.code;
  }
  struct RequestCase {
    const char* code;
    const char* text;
  };
  for (const RequestCase& c : std::vector<RequestCase>{{"00", "已核印"},
                                                       {"13", "已核印"},
                                                       {" 13", "已核印"},
                                                       {"51", "已核印失敗"},
                                                       {"99", "已核印失敗"},
                                                       {"", "未核印"}}) {
    EXPECT_STREQ(RequestStateText(c.code), c.text) << c.code;
  }
}

// The demo company (G01 pays 10001: A010000001-08, the first five verified; G02 pays 10002:
// A010000006-10, B010000001-02, A010000006-09 verified) after one batch of its six unverified
// members, made on 1151211 for 1151214 and answered: A010000006 "00", A010000007 "51",
// A010000008 "13", B010000001 "99"; A010000010 and B010000002 get no answer. Each test runs on
// the embedded files and on the server.
class AuthQueryTest : public ::testing::TestWithParam<db::Engine> {
 protected:
  // The skip check comes before the install, so a skipped engine builds nothing; the batch number
  // returned is checked in MembersByStatus.
  void SetUp() override {
    DUVO_SKIP_WITHOUT_SERVER(GetParam());
    install_ = std::make_unique<testing::DemoInstall>("pw", GetParam());
    batch_ = testing::SendAndAnswer(
        pub(), data(), files_.path(), install_->clock,
        {{"A010000006", "00"}, {"A010000007", "51"}, {"A010000008", "13"}, {"B010000001", "99"}});
  }
  db::Connection& data() { return *install_->data; }
  db::Connection& pub() { return *install_->pub; }

  // The returned count is checked against the callback count, so a query that counts rows it never
  // reports fails here.
  std::vector<std::string> Members(const MemberQuery& query) {
    std::vector<std::string> keys;
    const std::size_t n = QueryMembers(data(), query, [&keys](const MemberStateRow& r) {
      keys.push_back(r.group + "/" + r.customer + "/" + r.state);
    });
    EXPECT_EQ(n, keys.size());
    return keys;
  }
  std::vector<std::string> Requests(const RequestQuery& query) {
    std::vector<std::string> keys;
    const std::size_t n = QueryRequests(data(), pub(), query, [&keys](const RequestRow& r) {
      keys.push_back(r.group + "/" + r.customer + "/" + r.state);
    });
    EXPECT_EQ(n, keys.size());
    return keys;
  }

  // Created in SetUp after the skip check; files_ holds the batch files and exports of each test.
  std::unique_ptr<testing::DemoInstall> install_;
  testing::TempDir files_;
  std::string batch_;
};

// The name generator gives each instance its engine's name instead of an index.
INSTANTIATE_TEST_SUITE_P(Engines, AuthQueryTest,
                         ::testing::Values(db::Engine::kSqlite, db::Engine::kPostgres),
                         [](const auto& param_info) {
                           return testing::EngineName(param_info.param);
                         });

// The batch number is asserted first because every later expectation assumes the fixture's batch
// is "11512140".
TEST_P(AuthQueryTest, MembersByStatus) {
  ASSERT_EQ(batch_, "11512140");
  struct Case {
    std::string group;
    AuthStatus status;
    std::vector<std::string> rows;
  };
  // Order is by the batch of the last answer, and an empty batch comes first. In G01,
  // A010000001-05 were verified by hand and have no batch, so they precede 06-08. The unverified
  // case lists the two never-answered members before the two failed ones of the batch. An unknown
  // group such as G09 yields no rows rather than a refusal.
  const std::vector<Case> cases = {
      {"G01",
       AuthStatus::kAll,
       // Verified by hand (no batch) first, then the answered ones.
       {"G01/A010000001/已核印", "G01/A010000002/已核印", "G01/A010000003/已核印",
        "G01/A010000004/已核印", "G01/A010000005/已核印", "G01/A010000006/已核印",
        "G01/A010000007/已核印失敗", "G01/A010000008/已核印"}},
      // The failed ones too, under their own state text.
      {"",
       AuthStatus::kUnverified,
       {"G02/A010000010/未核印", "G02/B010000002/未核印", "G01/A010000007/已核印失敗",
        "G02/B010000001/已核印失敗"}},
      {"", AuthStatus::kFailed, {"G01/A010000007/已核印失敗", "G02/B010000001/已核印失敗"}},
      {"G02",
       AuthStatus::kVerified,
       {"G02/A010000006/已核印", "G02/A010000007/已核印", "G02/A010000008/已核印",
        "G02/A010000009/已核印"}},
      {"G09", AuthStatus::kAll, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Members({c.group, "", "", c.status}), c.rows)
        << c.group << " " << static_cast<int>(c.status);
  }
}

// Setting both ends of the customer range to the same number picks one member. The row carries the
// batch, code and date of its last answer. The reply text is looked up through the pub connection.
TEST_P(AuthQueryTest, MemberRowCarriesTheLastAnswer) {
  std::vector<MemberStateRow> rows;
  (void)QueryMembers(data(), {"G01", "A010000007", "A010000007", AuthStatus::kAll},
                     [&rows](const MemberStateRow& r) { rows.push_back(r); });
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "吳宗翰");
  EXPECT_EQ(rows[0].id_no, CustomerIdNo(data(), "A010000007"));
  EXPECT_EQ(rows[0].pay_type, "10001");
  EXPECT_EQ(rows[0].batch, "11512140");
  EXPECT_EQ(rows[0].reply_code, "51");
  EXPECT_EQ(rows[0].reply_date, "1151215");
  EXPECT_EQ(rows[0].reply_text, ReplyCodeText(pub(), "51"));
}

// An empty end acts as the smallest value, so ("A010000003", "") and ("", "A010000003") both mean
// everything up to A010000003. Reversed ends are swapped, surrounding spaces are trimmed, and two
// empty ends take the whole group.
TEST_P(AuthQueryTest, CustomerRangeEndsInEitherOrderAndAnEmptyEndIsTheSmallest) {
  struct Case {
    std::string from, to;
    std::vector<std::string> customers;
  };
  const std::vector<Case> cases = {
      {"A010000003", "", {"A010000001", "A010000002", "A010000003"}},
      {"", "A010000003", {"A010000001", "A010000002", "A010000003"}},
      {"A010000007", "A010000005", {"A010000005", "A010000006", "A010000007"}},
      {" A010000002 ", "A010000002", {"A010000002"}},
      {"",
       "",
       {"A010000001", "A010000002", "A010000003", "A010000004", "A010000005", "A010000006",
        "A010000007", "A010000008"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> customers;
    (void)QueryMembers(data(), {"G01", c.from, c.to, AuthStatus::kAll},
                       [&customers](const MemberStateRow& r) { customers.push_back(r.customer); });
    // Sorted because the query orders by batch, not by customer number.
    std::sort(customers.begin(), customers.end());
    EXPECT_EQ(customers, c.customers) << c.from << "~" << c.to;
  }
}

// G03 is saved without a key set, so it has no payment type, and its one member is not listed.
TEST_P(AuthQueryTest, GroupOnlyListsMembersOfItsCurrentPaymentType) {
  // A group without a key set has no payment type: nothing of it is listed.
  ASSERT_TRUE(SaveGroup(data(), true, "G03", "停車費").ok);
  ASSERT_TRUE(JoinGroup(data(), "G03", "A010000001", "20261211", false));
  EXPECT_EQ(Members({"G03", "", "", AuthStatus::kAll}), std::vector<std::string>{});
  // A member left with an older payment type shows only without a group code.
  ASSERT_EQ(testing::SetColumn(data(), "CTGRPDETAIL", "PAYTYPE", "10009",
                               "GRPCODE = ? AND CTID = ?", {"G01", "A010000002"}),
            1);
  // The range up to A010000002 inside G01 now finds only A010000001. Without a group condition the
  // moved row shows again.
  const std::vector<std::string> in_g01 = Members({"G01", "A010000002", "", AuthStatus::kAll});
  EXPECT_EQ(in_g01, std::vector<std::string>{"G01/A010000001/已核印"});
  const std::vector<std::string> any = Members({"", "A010000002", "", AuthStatus::kAll});
  EXPECT_EQ(any, (std::vector<std::string>{"G01/A010000001/已核印", "G01/A010000002/已核印"}));
}

// The quote in O'NEIL must reach the query as part of the value and still match. A group or
// customer text carrying a quote and an OR clause must match nothing instead of widening the
// result.
TEST_P(AuthQueryTest, QuotesInConditionsAreValuesNotStatementText) {
  ASSERT_TRUE(JoinGroup(data(), "G01", "O'NEIL", "20261211", false));
  EXPECT_EQ(Members({"", "O'NEIL", "O'NEIL", AuthStatus::kAll}),
            std::vector<std::string>{"G01/O'NEIL/未核印"});
  EXPECT_EQ(Members({"G01' OR '1'='1", "", "", AuthStatus::kAll}), std::vector<std::string>{});
  EXPECT_EQ(Requests({"", "", "G01' OR '1'='1", "", "", AuthStatus::kAll}),
            std::vector<std::string>{});
  EXPECT_EQ(Requests({"", "", "", "A010000007'", "A010000007'", AuthStatus::kAll}),
            std::vector<std::string>{});
}

// A second batch takes the next batch number, ending in 1 instead of 0, and answers the failed
// member with "00".
TEST_P(AuthQueryTest, HistoryInTheOrderItWasWritten) {
  // A second batch answers the failed member with a success.
  const std::string second =
      testing::SendAndAnswer(pub(), data(), files_.path(), install_->clock, {{"A010000007", "00"}});
  EXPECT_EQ(second, "11512141");
  const std::vector<HistoryEntry> history =
      MemberHistory(data(), "G01", MemberPayType(data(), "G01", "A010000007"), "A010000007");
  // The first entry comes from the "51" answer and leaves the state unchanged; the second records
  // the member as now verified. The order shows the log reads back in the order it was written.
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].operation, kResultOperation);
  EXPECT_EQ(history[0].message, kStateUnchanged);
  EXPECT_EQ(history[1].message, kNowVerified);
  EXPECT_EQ(history[1].user, "ADMIN");
  EXPECT_FALSE(history[1].time.empty());
  // Another payment type of the same member is another history.
  EXPECT_TRUE(MemberHistory(data(), "G01", "10002", "A010000007").empty());
  EXPECT_TRUE(MemberHistory(data(), "G01", "10001", "A010000001").empty());
  EXPECT_EQ(MemberPayType(data(), "G02", "A010000007"), "10002");
  EXPECT_EQ(MemberPayType(data(), "G09", "A010000007"), "");
}

// An impossible date (month 13) is refused on the copy date. A missing batch, a batch not made
// that day, or a day with no batches is refused on the batch. Without a copy date the batch is
// ignored and nothing is refused.
TEST_P(AuthQueryTest, RequestQueryRefusals) {
  struct Case {
    std::string copy_date, batch;
    std::string message;
    AuthQueryField field;
  };
  const std::vector<Case> cases = {
      {"1151332", "11512140", kBadCopyDate, AuthQueryField::kCopyDate},
      {"1151211", "", kNoBatchChosen, AuthQueryField::kBatch},
      {"1151211", "11512149", kNoBatchChosen, AuthQueryField::kBatch},
      {"1151210", "11512140", kNoBatchChosen, AuthQueryField::kBatch},
      {"", "whatever", "", AuthQueryField::kNone},
      {"1151211", "11512140", "", AuthQueryField::kNone},
  };
  for (const Case& c : cases) {
    const RequestQuery query{c.copy_date, c.batch, "", "", "", AuthStatus::kAll};
    const AuthQueryRefusal r = CheckRequestQuery(data(), query);
    EXPECT_EQ(r.message, c.message) << c.copy_date << "/" << c.batch;
    EXPECT_EQ(r.field, c.field) << c.copy_date << "/" << c.batch;
    // A refusal converts to true. A warning box marks a bad date and a notice box marks a missing
    // batch, and a refused query must list no rows.
    if (r) {
      EXPECT_EQ(r.box, c.field == AuthQueryField::kCopyDate ? BoxKind::kWarning : BoxKind::kNotice);
      EXPECT_EQ(Requests(query), std::vector<std::string>{});
    }
  }
}

TEST_P(AuthQueryTest, RequestsByStatus) {
  struct Case {
    AuthStatus status;
    std::vector<std::string> rows;
  };
  // The six requests of the batch: "00" and "13" verify, "51" and "99" fail, and the two
  // unanswered stay unverified. As with members, the unverified choice also takes the failed ones.
  const std::vector<Case> cases = {
      {AuthStatus::kAll,
       {"G01/A010000006/已核印", "G01/A010000007/已核印失敗", "G01/A010000008/已核印",
        "G02/A010000010/未核印", "G02/B010000001/已核印失敗", "G02/B010000002/未核印"}},
      {AuthStatus::kVerified, {"G01/A010000006/已核印", "G01/A010000008/已核印"}},
      {AuthStatus::kUnverified,
       {"G01/A010000007/已核印失敗", "G02/A010000010/未核印", "G02/B010000001/已核印失敗",
        "G02/B010000002/未核印"}},
      {AuthStatus::kFailed, {"G01/A010000007/已核印失敗", "G02/B010000001/已核印失敗"}},
  };
  for (const Case& c : cases) {
    // Sorted because requests come back by batch and then serial, not by group and customer.
    std::vector<std::string> rows = Requests({"1151211", "11512140", "", "", "", c.status});
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, c.rows) << static_cast<int>(c.status);
  }
  // Without a copy date every batch; the group is the request's own.
  std::vector<std::string> any_batch =
      Requests({"", "", "G02", "B010000001", "", AuthStatus::kAll});
  std::sort(any_batch.begin(), any_batch.end());
  EXPECT_EQ(any_batch,
            (std::vector<std::string>{"G02/A010000010/未核印", "G02/B010000001/已核印失敗"}));
}

// Name and number come from the customer as now stored, the bank name from the pub connection, and
// the source and transaction codes appear both as codes and as words.
TEST_P(AuthQueryTest, RequestRowCarriesWhatWasSentAndTheReply) {
  std::vector<RequestRow> rows;
  (void)QueryRequests(data(), pub(), {"", "", "", "A010000008", "A010000008", AuthStatus::kAll},
                      [&rows](const RequestRow& r) { rows.push_back(r); });
  ASSERT_EQ(rows.size(), 1u);
  const RequestRow& r = rows[0];
  EXPECT_EQ(r.name, "劉怡君");
  EXPECT_EQ(r.pay_type, "10001");
  EXPECT_EQ(r.pay_code, "0001");
  EXPECT_EQ(r.bank_name, BankName(pub(), r.bank));
  EXPECT_FALSE(r.bank_name.empty());
  EXPECT_EQ(r.id_no, CustomerIdNo(data(), "A010000008"));
  EXPECT_EQ(r.source_word, "整批");
  EXPECT_EQ(r.trn_type_word, "新增");
  EXPECT_EQ(r.serial.size(), 7u);
  EXPECT_EQ(r.batch, "11512140");
  EXPECT_EQ(r.verify_date, "1151215");
  EXPECT_EQ(r.reply_code, "13");
  EXPECT_EQ(r.state, "已核印");
}

// The first extra batch targets a later transfer date. The picker still shows only the first
// batch, because it keeps the earliest transfer date among the day's batches.
TEST_P(AuthQueryTest, BatchListTakesTheEarliestTransferDateOfTheDay) {
  // Two more batches made today: first for a later transfer date, then for an earlier one.
  AuthBatchResult later = WriteNewAuthBatch(data(), {"1A000001", "0012"}, "1151216",
                                            SelectMembers(data(), MemberCriteria{}),
                                            files_ / "later.txt", install_->clock);
  ASSERT_TRUE(later.ok) << later.message;
  EXPECT_EQ(RequestBatchesMadeOn(data(), "1151211"), (std::vector<std::string>{"11512140"}));
  // A batch for the same earliest transfer date joins the list in order of its number.
  AuthBatchResult again = WriteNewAuthBatch(data(), {"1A000001", "0012"}, "1151214",
                                            SelectMembers(data(), MemberCriteria{}),
                                            files_ / "again.txt", install_->clock);
  ASSERT_TRUE(again.ok) << again.message;
  EXPECT_EQ(RequestBatchesMadeOn(data(), "1151211"),
            (std::vector<std::string>{"11512140", "11512141"}));
  // A day without batches and a date one digit short both give an empty list rather than an error.
  EXPECT_EQ(RequestBatchesMadeOn(data(), "1151210"), std::vector<std::string>{});
  EXPECT_EQ(RequestBatchesMadeOn(data(), "115121"), std::vector<std::string>{});
}

// The first fill lists all 15 memberships, 8 of G01 and 7 of G02. The second fill must replace
// them, which the WKACSF count of 4 confirms.
TEST_P(AuthQueryTest, MemberListIsListedInBatchOrderAndExportedAsShown) {
  const std::unique_ptr<db::Connection> work = db::OpenDatabase(
      db::DbKind::kWork, files_ / "Work.db", "", db::MigrationContext{"20261211"}, true);
  // An earlier listing is replaced, not added to.
  EXPECT_EQ(FillMemberList(data(), *work, {"", "", "", AuthStatus::kAll}), 15u);
  ASSERT_EQ(FillMemberList(data(), *work, {"G01", "A010000005", "A010000008", AuthStatus::kAll}),
            4u);
  EXPECT_EQ(testing::CountRows(*work, "WKACSF"), 4);
  const AuthListHeading heading{"澄心社區管理委員會", "1151211", "G01", "A010000005", "A010000008"};

  const std::filesystem::path text = files_ / "list.TXT";
  std::string message;
  ASSERT_TRUE(WriteMemberList(*work, text, heading, &message)) << message;
  EXPECT_EQ(message, "匯出文字檔成功!!");
  EXPECT_EQ(ReadFile(text), ReadFile(kGolden / "member_list.txt"));
  // Writing into a directory that does not exist fails; only the first line of the message is
  // fixed, and the reason follows it.
  EXPECT_FALSE(WriteMemberList(*work, files_ / "no" / "list.TXT", heading, &message));
  EXPECT_EQ(message.substr(0, message.find('\n')), "檔案開啟失敗");

  const SheetLayout sheet = MemberListSheet(*work, heading);
  EXPECT_EQ(sheet.title, "  委託授權查詢作業");
  EXPECT_EQ(sheet.subtitle,
            ";#;;資料條件;#;;群組代碼：;G01;#;;用戶編號 : ;A010000005~A010000008;#"
            ";;(製表日期: 115年12月11日);#;#;");
  // Rows keep the listing order: A010000005 has no batch and comes first, then 06, 07 and 08 of
  // the batch. So row 3 is A010000008, with its reply date shown with slashes.
  ASSERT_EQ(sheet.rows.size(), 4u);
  EXPECT_EQ(sheet.rows[3],
            (std::vector<std::string>{"已核印", "11512140", "115/12/15", "A010000008", "劉怡君",
                                      CustomerIdNo(data(), "A010000008"), "G01", "10001",
                                      ReplyCodeText(pub(), "13")}));
  EXPECT_EQ(sheet.footer, std::vector<std::string>{"總筆數:;4;"});

  const report::ReportDocument doc = MemberListReport(*work, heading);
  EXPECT_EQ(doc.title, "客戶委託查詢作業");
  EXPECT_EQ(doc.print_date_roc, "1151211");
  ASSERT_EQ(doc.rows.size(), 4u);
  EXPECT_EQ(doc.rows[0][0], "A010000005");  // answered by hand: no batch, first
  EXPECT_EQ(doc.rows[2][1], "已核印失敗");
  EXPECT_EQ(doc.rows[2][3], "115/12/15");
  ASSERT_EQ(doc.summary.size(), 1u);
  EXPECT_EQ(doc.summary[0].label, "筆數合計：");
  EXPECT_EQ(doc.summary[0].value, "4");
}

// Three of the batch's requests belong to G01: two verified and one failed. WKREMARK holds the
// state text of each.
TEST_P(AuthQueryTest, RequestListIsListedForTheReport) {
  const std::unique_ptr<db::Connection> work = db::OpenDatabase(
      db::DbKind::kWork, files_ / "Work.db", "", db::MigrationContext{"20261211"}, true);
  ASSERT_EQ(FillRequestList(data(), pub(), *work,
                            {"1151211", "11512140", "G01", "", "", AuthStatus::kAll}),
            3u);
  std::vector<std::string> states = ColumnValues(*work, "WKACSF", "WKREMARK");
  std::sort(states.begin(), states.end());
  EXPECT_EQ(states, (std::vector<std::string>{"已核印", "已核印", "已核印失敗"}));
  // A refused query lists nothing and leaves the list empty.
  EXPECT_EQ(FillRequestList(data(), pub(), *work, {"1151211", "", "", "", "", AuthStatus::kAll}),
            0u);
  EXPECT_EQ(testing::CountRows(*work, "WKACSF"), 0);
  // Every batch, customers up to B010000001: all but B010000002.
  ASSERT_EQ(FillRequestList(data(), pub(), *work, {"", "", "", "B010000001", "", AuthStatus::kAll}),
            5u);
  const report::ReportDocument doc =
      RequestListReport(*work, {"澄心社區管理委員會", "1151211", "", "", ""});
  EXPECT_EQ(doc.title, "授權明細查詢作業");
  ASSERT_EQ(doc.rows.size(), 5u);
  // Found by customer number because the report's row order is by batch and serial, not by
  // customer.
  const auto failed_row = std::find_if(doc.rows.begin(), doc.rows.end(),
                                       [](const auto& row) { return row[0] == "B010000001"; });
  ASSERT_NE(failed_row, doc.rows.end());
  const std::vector<std::string>& failed = *failed_row;
  EXPECT_EQ(failed[1], "已核印失敗");
  EXPECT_EQ(failed[2], "11512140");
  EXPECT_EQ(failed[5], "新增");
  EXPECT_EQ(failed[6], "整批");
  EXPECT_EQ(failed[9], "北辰食品有限公司");
  EXPECT_EQ(doc.summary[0].value, "5");
}

}  // namespace
}  // namespace duvo::authorization
