/*
 * Tests for authorization requests, from choosing group members through to batch files, ledger
 * rows and counters. SetUp builds a data database of key sets, customers and group memberships.
 * Each test then calls the batch functions against it and checks the file written, the ACSF
 * ledger, the ACMPATCHNO counters and the membership flags. Batch numbers are the ROC transfer
 * date plus one digit, and serials are seven digits that run through a ROC year. Several tests
 * need files and counters to stay consistent between calls, so they call one function after
 * another on the same database.
 */
#include "authorization/auth_send.h"

#include <gtest/gtest.h>

#include <thread>

#include "authorization/auth_file.h"
#include "authorization/auth_query.h"
#include "core/app_state.h"
#include "core/db/migrations.h"
#include "shared/strings.h"
#include "support/locked_file.h"
#include "support/temp_dir.h"

namespace duvo::authorization {
namespace {

using duvo::testing::ReadFile;
using duvo::testing::TempDir;

// Expected output files, compared byte for byte through ReadFile; the files written here must
// match exactly, line endings included.
const std::filesystem::path kGolden = std::filesystem::path(DUVO_FIXTURES_DIR) / "authorization";

// Groups G1 and G2 share payment type 10001, G3 has 10002; all collect into an account of bank
// 099 branch 0012. Members (new customers unless said):
//   C1 (bank 012) in G1, G2 and G3; C2 (bank 005) in G1; C3 (no ID number) in G1;
//   C4 in G1, and verified in G2; C5, an old customer, in G1 (copied before).
// Today is 2026-12-11 (ROC 1151211); the batch goes on 1151214.
class AuthSendTest : public ::testing::Test {
 protected:
  // Builds the fixture in order: key sets, then the account, then group-to-key links, and only
  // then memberships. Member reads its payment type through GRPKEYSET, so a membership inserted
  // before its group's link would store no payment type.
  void SetUp() override {
    // The fixture's account collects at home bank 099, so the ledger and file expectations only
    // hold when the home bank code is 099.
    ASSERT_STREQ(HomeBankCode(), "099");
    data_ = db::OpenDatabase(db::DbKind::kData, dir_ / "Data01.db", "",
                             db::MigrationContext{"20261211"}, true);
    data_->Execute(
        "INSERT INTO KEYSET (SETID, PAYTYPE, PAYCODE, ACTIN) VALUES "
        "('K1', '10001', '0001', '00120000036'), ('K2', '10002', '0002', '00120000036')");
    // AMBKIN 0990012 is the bank and branch the collecting account belongs to. Selected requests
    // carry it as in_bank.
    data_->Execute("INSERT INTO ACCOUNT (AMACNO, AMBKIN) VALUES ('00120000036', '0990012')");
    data_->Execute(
        "INSERT INTO GRPKEYSET (GRPCODE, SETID) VALUES ('G1', 'K1'), ('G2', 'K1'), ('G3', 'K2')");
    Customer("C1", "王小明", "A123456789", "012", "0345", "123456");
    Customer("C2", "大同公司", "83120451", "005", "0101", "77700000000001");
    Customer("C3", "無統編", "", "012", "0345", "555");
    Customer("C4", "已核印", "B223456789", "012", "0345", "444");
    Customer("C5", "舊客戶", "C123456789", "005", "0101", "333");
    Member("G1", "C1");
    Member("G2", "C1");
    Member("G3", "C1");
    Member("G1", "C2");
    Member("G1", "C3");
    Member("G1", "C4");
    // C4's G2 row is verified for 10001, which is why no request for C4 in G1 is expected by
    // default.
    Member("G2", "C4", 1);
    // C5 is flagged both as copied and as an old customer, so default criteria skip it and only
    // the old-customer and copied cases list it.
    Member("G1", "C5", 0, 1, 1);
  }
  // Every customer is keyed on 20261201 and updated on 20261205; the date-range cases in the
  // selection test rely on these two fixed dates.
  void Customer(const std::string& id, const std::string& name, const std::string& id_no,
                const std::string& bank, const std::string& branch, const std::string& account) {
    data_->Execute(
        "INSERT INTO CTBASE (CTID, CTNAME, CTIDNO, CTBKID1, CTBRID1, CTACNO1, CTKEYDATE, "
        "CTUPDATEDATE) VALUES (?, ?, ?, ?, ?, ?, '20261201', '20261205')",
        {id, name, id_no, bank, branch, account});
  }
  // A membership row keeps the payment type its group had when it was made.
  void Member(const std::string& group, const std::string& customer, int verified = 0,
              int copied = 0, int old = 0) {
    // The subquery copies the group's current payment type into the row at insert time. Changing
    // GRPKEYSET later leaves the stored PAYTYPE as it was.
    data_->Execute(
        "INSERT INTO CTGRPDETAIL (GRPCODE, CTID, KEYDATE, PAYTYPE, VerifyFg, CopyEDFg, OldCustFg) "
        "VALUES (?, ?, '20261201', (SELECT KEYSET.PAYTYPE FROM GRPKEYSET JOIN KEYSET ON "
        "KEYSET.SETID = GRPKEYSET.SETID WHERE GRPKEYSET.GRPCODE = ?), ?, ?, ?)",
        {group, customer, group, verified, copied, old});
  }
  // Turns each request into "customer/group", so one comparison checks both which rows were picked
  // and their order.
  static std::vector<std::string> Keys(const std::vector<AuthRequest>& rows) {
    std::vector<std::string> keys;
    for (const AuthRequest& r : rows) keys.push_back(r.customer + "/" + r.group);
    return keys;
  }
  // Defaults to transfer date 1151214, three days after the fixed clock's day. The batch then
  // comes out as 1151214 followed by one digit.
  AuthBatchResult Write(std::vector<AuthRequest> rows, const std::string& name = "FSCDF.TXT",
                        const std::string& date = "1151214") {
    return WriteNewAuthBatch(*data_, company_, date, std::move(rows), dir_ / name, clock_);
  }
  std::string Text(const std::string& sql, const db::Params& params = {}) {
    return Trim(data_->Scalar(sql, params).AsText());
  }
  std::int64_t Count(const std::string& sql, const db::Params& params = {}) {
    return data_->Scalar(sql, params).AsInt();
  }
  // n complete requests of new customers N0001... in G1, none in the database yet.
  static std::vector<AuthRequest> Requests(std::size_t n) {
    std::vector<AuthRequest> rows;
    for (std::size_t i = 1; i <= n; ++i) {
      AuthRequest q;
      q.customer = "N" + std::to_string(1000 + i);
      q.id_no = "A10000" + std::to_string(1000 + i);
      q.group = "G1";
      q.pay_type = "10001";
      q.pay_code = "0001";
      q.bank = "012";
      q.branch = "0345";
      q.account = std::to_string(i);
      q.in_bank = "0990012";
      rows.push_back(q);
    }
    return rows;
  }
  // The serial counter is one ACMPATCHNO row per ROC year. TRNNO holds the last serial used as
  // text, so SetLastSerial(41) makes the next batch start at 0000042.
  void SetLastSerial(std::int64_t last) {
    data_->Execute("INSERT INTO ACMPATCHNO (PAYDATE, MEMO, TRNNO) VALUES ('115', ?, ?)",
                   {kSerialCounterMemo, std::to_string(last)});
  }

  TempDir dir_;
  // A fixed clock pins "today" to 2026-12-11, ROC 1151211. That value ends up as the ledger key
  // date and as the day part of the batch counters.
  FixedClock clock_{Date{2026, 12, 11}, 10, 0};
  AuthCompany company_{"1A000001", "0012"};
  std::unique_ptr<db::Connection> data_;
};

TEST_F(AuthSendTest, SelectionKeepsOneRequestPerCustomerAndPaymentType) {
  using S = MemberCriteria::Status;
  using K = MemberCriteria::CodeKind;
  struct Case {
    const char* what;
    MemberCriteria criteria;
    std::vector<std::string> keys;
  };
  MemberCriteria both;
  both.old_customers = true;
  MemberCriteria old_only;
  old_only.new_customers = false;
  old_only.old_customers = true;
  MemberCriteria verified;
  verified.status = S::kVerified;
  MemberCriteria copied;
  copied.status = S::kUnverifiedCopied;
  copied.old_customers = true;
  MemberCriteria by_customer;
  by_customer.code_kind = K::kCustomer;
  by_customer.code_from = "C2";
  by_customer.code_to = "C1";
  MemberCriteria up_to_g1;  // a start alone: the codes up to it
  up_to_g1.code_from = "G1";
  MemberCriteria after_keyed;
  after_keyed.date_from = "20261202";
  MemberCriteria updated;
  updated.date_kind = MemberCriteria::DateKind::kUpdateDate;
  updated.date_from = updated.date_to = "20261205";
  // Results follow the code kind's order: by group for the defaults, but by customer when
  // customers are the code kind. A reversed customer range C2..C1 still matches both.
  const Case cases[] = {
      // C1 is in G1 and G2 under one payment type: listed once, under G1; G3 is another type.
      // C4 is verified for 10001 in G2, so it needs no request in G1.
      {"defaults", {}, {"C1/G1", "C2/G1", "C3/G1", "C1/G3"}},
      {"new and old", both, {"C1/G1", "C2/G1", "C3/G1", "C5/G1", "C1/G3"}},
      {"old only", old_only, {"C5/G1"}},
      {"verified", verified, {"C4/G2"}},
      {"unverified and copied", copied, {"C5/G1"}},
      {"customers, range reversed", by_customer, {"C1/G1", "C1/G3", "C2/G1"}},
      {"group start alone", up_to_g1, {"C1/G1", "C2/G1", "C3/G1"}},
      {"keyed after every member", after_keyed, {}},
      {"update date", updated, {"C1/G1", "C2/G1", "C3/G1", "C1/G3"}},
  };
  // Every case reads the same fixture, and SelectMembers only reads, so the cases do not affect
  // one another.
  for (const Case& c : cases) {
    EXPECT_EQ(Keys(SelectMembers(*data_, c.criteria)), c.keys) << c.what;
  }
  const std::vector<AuthRequest> rows = SelectMembers(*data_, both);
  // With both new and old customers, the fourth row is C5/G1, the old customer, and its source is
  // "9".
  EXPECT_EQ(rows[3].source, "9");
  EXPECT_EQ(rows[0].in_bank, "0990012");
  EXPECT_EQ(rows[0].pay_code, "0001");
  EXPECT_TRUE(rows[0].Complete());
}

// "Verified already" is the membership row's own payment type, not the one its group's key has
// now: C6 was verified for 10001 in G4, whose key has since moved to 10002; C7 was verified for
// 10002 in G5, whose key is now 10001.
TEST_F(AuthSendTest, AVerificationCountsForThePaymentTypeItWasMadeFor) {
  // The links are added and the memberships made first, and only then are the groups' keys
  // swapped. This way the stored payment types differ from the keys' current ones.
  data_->Execute("INSERT INTO GRPKEYSET (GRPCODE, SETID) VALUES ('G4', 'K1'), ('G5', 'K2')");
  Customer("C6", "換鍵值", "D123456789", "012", "0345", "666");
  Customer("C7", "換鍵值二", "E123456789", "012", "0345", "777");
  Member("G1", "C6");
  Member("G4", "C6", 1);  // verified for 10001
  Member("G1", "C7");
  Member("G5", "C7", 1);  // verified for 10002
  data_->Execute("UPDATE GRPKEYSET SET SETID = 'K2' WHERE GRPCODE = 'G4'");
  data_->Execute("UPDATE GRPKEYSET SET SETID = 'K1' WHERE GRPCODE = 'G5'");
  MemberCriteria c;
  c.code_kind = MemberCriteria::CodeKind::kCustomer;
  c.code_from = "C6";
  c.code_to = "C7";
  // C6 needs no request for 10001; C7 does.
  EXPECT_EQ(Keys(SelectMembers(*data_, c)), (std::vector<std::string>{"C7/G1"}));
  // When verified rows are asked for explicitly, both show up under their own groups, whatever
  // their keys say now.
  c.status = MemberCriteria::Status::kVerified;  // asked for: both verified rows
  EXPECT_EQ(Keys(SelectMembers(*data_, c)), (std::vector<std::string>{"C6/G4", "C7/G5"}));
}

// The default selection is C1/G1, C2/G1, C3/G1, C1/G3; the first of these is turned into a
// termination with a remark.
TEST_F(AuthSendTest, BatchMatchesTheGoldenFileAndIsRecorded) {
  std::vector<AuthRequest> rows = SelectMembers(*data_, MemberCriteria{});
  rows[0].trn_type = "2";  // C1/G1 ends its authorization
  rows[0].remark = "終止授權";
  const AuthBatchResult r = Write(rows);
  ASSERT_TRUE(r.ok) << r.message;
  // Batch 11512140 is transfer date 1151214 plus digit 0, the first of that transfer date made
  // today. Serials 1 to 3 cover the three complete rows.
  EXPECT_EQ(r.batch, "11512140");
  EXPECT_EQ(r.records, 3u);  // C3 has no ID number
  EXPECT_EQ(r.first_serial, "0000001");
  EXPECT_EQ(r.last_serial, "0000003");
  // Bank 005 before 012; within C1, the list's order.
  EXPECT_EQ(ReadFile(dir_ / "FSCDF.TXT"), ReadFile(kGolden / "FSCDF.TXT"));

  // Ordered by serial, the ledger reads C2 (bank 005) as serial 1, then C1/G1 as 2 and C1/G3 as 3;
  // so ledger[1] is the C1/G1 termination.
  const auto ledger = data_->Query("SELECT * FROM ACSF ORDER BY ACSFTRNO");
  ASSERT_EQ(ledger.size(), 3u);
  const db::Row& c1 = ledger[1];
  const std::pair<const char*, const char*> expected[] = {
      {"ACSFCTID", "C1"},
      {"ACSFKEYDATE", "1151211"},
      {"ACSFSUCODE", "099"},
      {"ACSFRUCODE", "950"},
      {"ACSFSDATE", "1151214"},
      {"ACSFTYPE", "1"},
      {"ACSFSOURCE", "1"},
      {"ACSFPATCHNO", "11512140"},
      {"ACSFMAINBK", "099"},
      {"ACSFBRBK", "0012"},
      {"ACSFCUSCODE1", "1A000001"},
      {"ACSFCUSCODE2", "1A000001"},
      {"ACSFYEAR", "115"},
      {"ACSFTRNO", "0000002"},
      {"ACSFGRPCODE", "G1"},
      {"ACSFPAYTYPE", "10001"},
      {"ACSFPAYCODE", "0001"},
      {"ACSFAPROBK", "012"},
      {"ACSFAPROBR", "0345"},
      {"ACSFAPROACT", "0000000000123456"},
      {"ACSFAPROSNID", "A123456789"},
      {"ACSFPREDATE", "1151214"},
      {"ACSFTRNTYPE", "2"},
      {"ACSFAPRODATE", ""},
      {"ACSFSTAT", ""},
      {"ACSFFILESTAT", "2"},
  };
  for (const auto& [column, value] : expected) EXPECT_EQ(c1.Text(column), value) << column;
  // The four-character remark takes eight Big5 bytes, and two spaces pad it to the ten bytes the
  // file gives a remark.
  EXPECT_EQ(c1.Text("ACSFMEMO"), "終止授權  ");  // ten Big5 bytes, as in the file
  EXPECT_EQ(ledger[0].Text("ACSFCTID"), "C2");
  EXPECT_EQ(ledger[2].Text("ACSFGRPCODE"), "G3");

  EXPECT_EQ(LastSerial(*data_, "115"), 3);
  // One batch has used digit 0 for 1151214 made on 1151211, so the next is 1.
  EXPECT_EQ(NextBatchDigit(*data_, "1151214", "1151211"), 1);
  // The four copied rows are C1/G1, C2/G1 and C1/G3 just written, plus C5 from the fixture. C1's
  // G2 row is not among them because C1 was requested once, under G1.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM CTGRPDETAIL WHERE CopyEDFg = 1"), 4);  // C5 was already
  EXPECT_EQ(Count("SELECT COUNT(*) FROM CTGRPDETAIL WHERE CTID = 'C3' AND CopyEDFg = 1"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM CTGRP"), 3);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM PENDINGFILE"), 0);

  // The next batch of the day goes on with the serials and the next digit.
  const AuthBatchResult next = Write(Requests(2), "second.txt");
  ASSERT_TRUE(next.ok) << next.message;
  EXPECT_EQ(next.batch, "11512141");
  EXPECT_EQ(next.first_serial, "0000004");
  EXPECT_EQ(next.last_serial, "0000005");
  // A member written without a membership row gets one, with the payment type it was sent for.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM CTGRPDETAIL WHERE CTID = 'N1001' AND CopyEDFg = 1 AND "
                  "PAYTYPE = '10001'"),
            1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM CTGRP WHERE CTID = 'N1002'"), 1);
}

// The yearly limit is 9,999,999. For example, 9,999,990 + 10 would reach 10,000,000 and is
// refused, while + 9 ends exactly at 9,999,999 and is written.
TEST_F(AuthSendTest, SerialsOfTheYearRunOut) {
  struct Case {
    std::int64_t last;
    std::size_t rows;
    bool written;
  };
  const Case cases[] = {
      {9'999'990, 10, false}, {9'999'990, 9, true}, {9'999'991, 9, false}, {9'999'991, 8, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.last) + " + " + std::to_string(c.rows));
    // Each case starts from empty counters and ledger, so only its own last serial decides the
    // outcome.
    data_->Execute("DELETE FROM ACMPATCHNO");
    data_->Execute("DELETE FROM ACSF");
    SetLastSerial(c.last);
    const AuthBatchResult r = Write(Requests(c.rows));
    EXPECT_EQ(r.ok, c.written) << r.message;
    if (c.written) {
      EXPECT_EQ(r.last_serial, "9999999");
      EXPECT_EQ(LastSerial(*data_, "115"), 9'999'999);
    } else {
      EXPECT_EQ(r.message, kSerialsExhausted);
      // A refused batch leaves the serial counter where it was, writes no ledger row and uses up
      // no batch digit.
      EXPECT_EQ(LastSerial(*data_, "115"), c.last);
      EXPECT_EQ(Count("SELECT COUNT(*) FROM ACSF"), 0);
      EXPECT_EQ(NextBatchDigit(*data_, "1151214", "1151211"), 0);
    }
  }
  // A new year starts again at 1.
  EXPECT_EQ(LastSerial(*data_, "116"), 0);
  EXPECT_TRUE(SerialsLeft(0, 9'999'999));
  EXPECT_FALSE(SerialsLeft(0, 10'000'000));
}

// One counter for 1151214 made today is at digit 8, another made on 1151210 at 9. Only today's
// counter counts, so the next digit is 9, the tenth and last of the day.
TEST_F(AuthSendTest, TenBatchesPerTransferDateAndDay) {
  data_->Execute(
      "INSERT INTO ACMPATCHNO (PAYDATE, MEMO, TRNNO, PATCHNO) VALUES ('1151214', ?, '1151211', "
      "'8'), ('1151214', ?, '1151210', '9')",
      {kBatchCounterMemo, kBatchCounterMemo});
  const AuthBatchResult ninth = Write(Requests(1));
  ASSERT_TRUE(ninth.ok) << ninth.message;
  EXPECT_EQ(ninth.batch, "11512149");
  EXPECT_EQ(NextBatchDigit(*data_, "1151214", "1151211"), std::nullopt);

  // Running out of digits is refused before any file is opened or any serial taken; the serial
  // stays at 1 from the ninth batch.
  const AuthBatchResult refused = Write(Requests(1), "again.txt");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.message, kNoBatchLeft);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "again.txt"));
  EXPECT_EQ(LastSerial(*data_, "115"), 1);
  // Another transfer date, or the same one made on another day, starts at 0.
  EXPECT_EQ(NextBatchDigit(*data_, "1151215", "1151211"), 0);
  EXPECT_EQ(NextBatchDigit(*data_, "1151214", "1151212"), 0);
}

// Nothing is committed unless the file is on disk: no ledger row, counter, flag or pending file.
TEST_F(AuthSendTest, AFailedBatchLeavesNothingBehind) {
  struct Case {
    const char* what;
    std::vector<AuthRequest> rows;
    std::string name;
    std::string message_start;
  };
  // Six Chinese characters need twelve Big5 bytes, more than the ten a remark may take, so the
  // second row fails with its customer code in the message.
  std::vector<AuthRequest> long_remark = Requests(2);
  long_remark[1].remark = "一二三四五六";
  // One row has an in_bank too short to hold bank and branch, the other has no ID number. Neither
  // is complete, so nothing is written.
  std::vector<AuthRequest> incomplete = Requests(2);
  incomplete[0].in_bank = "099";
  incomplete[1].id_no = "";
  const Case cases[] = {
      {"folder missing", Requests(2), "missing/FSCDF.TXT", "檔案開啟失敗"},
      {"target is a folder", Requests(2), "folder", "檔案寫入失敗"},
      {"remark too long", long_remark, "FSCDF.TXT", "明細資料（用戶編號 N1002）：備註過長"},
      {"no complete row", incomplete, "FSCDF.TXT", kNothingWritten},
  };
  std::filesystem::create_directory(dir_ / "folder");
  for (const Case& c : cases) {
    const AuthBatchResult r = Write(c.rows, c.name);
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_EQ(r.message.rfind(c.message_start, 0), 0u) << c.what << ": " << r.message;
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ACSF"), 0) << c.what;
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ACMPATCHNO"), 0) << c.what;
    // The single copied row is C5's from the fixture: a failed batch sets no copy flag and adds no
    // membership for the new customers.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM CTGRPDETAIL WHERE CopyEDFg = 1"), 1) << c.what;
    EXPECT_EQ(Count("SELECT COUNT(*) FROM CTGRPDETAIL WHERE CTID LIKE 'N%'"), 0) << c.what;
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PENDINGFILE"), 0) << c.what;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "FSCDF.TXT"));
  // The file is written under a temporary name containing ".tmp-" and renamed into place. No
  // failure may leave that temporary file behind.
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
  }
}

// Builds the same two batches as the golden-file test, then deletes the first file so the ledger
// is the only source for remaking it.
TEST_F(AuthSendTest, AnEarlierBatchIsMadeAgainFromTheLedger) {
  std::vector<AuthRequest> rows = SelectMembers(*data_, MemberCriteria{});
  rows[0].trn_type = "2";
  rows[0].remark = "終止授權";
  ASSERT_TRUE(Write(rows).ok);
  ASSERT_TRUE(Write(Requests(2), "second.txt").ok);
  EXPECT_EQ(BatchesMadeOn(*data_, "1151211"), (std::vector<std::string>{"11512140", "11512141"}));
  EXPECT_TRUE(BatchesMadeOn(*data_, "1151212").empty());
  std::filesystem::remove(dir_ / "FSCDF.TXT");
  const std::int64_t counters = Count("SELECT COUNT(*) FROM ACMPATCHNO");

  // Remaking from the ledger gives the golden file again and, as checked below, uses no counter,
  // serial or ledger row.
  const AuthBatchResult again = RemakeAuthBatch(*data_, company_, "11512140", dir_ / "FSCDF.TXT");
  ASSERT_TRUE(again.ok) << again.message;
  EXPECT_EQ(again.records, 3u);
  EXPECT_EQ(ReadFile(dir_ / "FSCDF.TXT"), ReadFile(kGolden / "FSCDF.TXT"));

  // The company's current code and home branch go into the details.
  const AuthBatchResult moved =
      RemakeAuthBatch(*data_, {"2B000002", "0077"}, "11512140", dir_ / "moved.txt");
  ASSERT_TRUE(moved.ok) << moved.message;
  const std::vector<std::string> lines = SplitLines(ReadFile(dir_ / "moved.txt"));
  ASSERT_EQ(lines.size(), 5u);
  // The twenty characters from offset 13 are the branch 0077 followed by the company code twice (4
  // + 8 + 8). Everything from offset 33 on matches the original line.
  EXPECT_EQ(lines[2].substr(13, 20), "00772B0000022B000002");
  EXPECT_EQ(lines[2].substr(33), SplitLines(ReadFile(kGolden / "FSCDF.TXT"))[2].substr(33));

  // Digit 9 was never used today, so there is nothing to remake, and no file is created.
  const AuthBatchResult none = RemakeAuthBatch(*data_, company_, "11512149", dir_ / "none.txt");
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(none.message, kNothingWritten);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "none.txt"));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM ACSF"), 5);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM ACMPATCHNO"), counters);
  EXPECT_EQ(LastSerial(*data_, "115"), 5);
}

// Two programs writing batches at the same moment: the second waits for the first's commit and
// then reads the numbers it used.
TEST_F(AuthSendTest, TwoProgramsNeverShareNumbers) {
  AuthBatchResult results[2];
  std::vector<std::thread> programs;
  for (int i = 0; i < 2; ++i) {
    programs.emplace_back([&, i] {
      try {
        auto own = db::OpenDatabase(db::DbKind::kData, dir_ / "Data01.db", "",
                                    db::MigrationContext{"20261211"}, false);
        results[i] = WriteNewAuthBatch(*own, company_, "1151214", Requests(50),
                                       dir_ / ("pc" + std::to_string(i) + ".txt"), clock_);
      } catch (const std::exception& e) {
        // Exceptions from a thread are kept as its message so the assertions below show them
        // instead of ending the run.
        results[i].message = e.what();
      }
    });
  }
  for (std::thread& t : programs) t.join();
  ASSERT_TRUE(results[0].ok) << results[0].message;
  ASSERT_TRUE(results[1].ok) << results[1].message;
  EXPECT_NE(results[0].batch, results[1].batch);
  EXPECT_EQ(Count("SELECT COUNT(DISTINCT ACSFTRNO) FROM ACSF"), 100);
  EXPECT_EQ(LastSerial(*data_, "115"), 100);
  EXPECT_EQ(NextBatchDigit(*data_, "1151214", "1151211"), 2);
}

// The file cannot be renamed into place after the commit: the batch is in the ledger all the same
// and says so; its file waits under the temporary name for the next start.
TEST_F(AuthSendTest, ABatchCommittedWithoutItsFileSaysSo) {
  const testing::LockedFile locked(dir_ / "FSCDF.TXT", "an older batch\r\n");
  if (!locked.ok()) GTEST_SKIP() << "the file system cannot lock a file";
  const AuthBatchResult r = Write(Requests(2));
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.committed);
  EXPECT_EQ(r.batch, "11512140");
  EXPECT_EQ(r.records, 2u);
  EXPECT_EQ(r.message.rfind("檔案寫入失敗", 0), 0u) << r.message;
  EXPECT_NE(r.message.find("批號 11512140 已寫入授權檔記錄"), std::string::npos) << r.message;
  EXPECT_NE(r.message.find("重製"), std::string::npos) << r.message;
  EXPECT_EQ(Count("SELECT COUNT(*) FROM ACSF WHERE ACSFPATCHNO = '11512140'"), 2);
  EXPECT_EQ(LastSerial(*data_, "115"), 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM CTGRPDETAIL WHERE CTID LIKE 'N%' AND CopyEDFg = 1"), 2);
  // The one PENDINGFILE row records the file left under its temporary name, to be placed on the
  // next start.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM PENDINGFILE"), 1);
  EXPECT_EQ(ReadFile(dir_ / "FSCDF.TXT"), "an older batch\r\n");

  // A refusal before the commit is no committed batch.
  data_->Execute("UPDATE ACMPATCHNO SET TRNNO = '9999999' WHERE MEMO = ?", {kSerialCounterMemo});
  const AuthBatchResult refused = Write(Requests(1), "other.txt");
  EXPECT_FALSE(refused.ok);
  EXPECT_FALSE(refused.committed);
}

// Both windows offer a day's batches of its earliest transfer date, whatever order the counters
// were made in.
TEST_F(AuthSendTest, TheBatchesOfADayAreThoseOfItsEarliestTransferDate) {
  data_->Execute(
      "INSERT INTO ACMPATCHNO (PAYDATE, MEMO, TRNNO, PATCHNO) VALUES ('1151216', ?, '1151211', "
      "'0'), ('1151214', ?, '1151211', '1'), ('1151215', ?, '1151210', '2')",
      {kBatchCounterMemo, kBatchCounterMemo, kBatchCounterMemo});
  const std::vector<std::string> expected = {"11512140", "11512141"};
  EXPECT_EQ(BatchesMadeOn(*data_, "1151211"), expected);
  EXPECT_EQ(RequestBatchesMadeOn(*data_, "1151211"), expected);
  EXPECT_EQ(BatchesMadeOn(*data_, "1151210"),
            (std::vector<std::string>{"11512150", "11512151", "11512152"}));
  // A six-character day is no full ROC date and matches nothing; 1151209 has no counters.
  EXPECT_TRUE(BatchesMadeOn(*data_, "115121").empty());
  EXPECT_TRUE(BatchesMadeOn(*data_, "1151209").empty());
}

// The window's list: filled in the file's order, chosen, changed, numbered, printed, written and
// made again.
TEST_F(AuthSendTest, TheListIsChosenNumberedPrintedAndWritten) {
  auto pub = db::OpenDatabase(db::DbKind::kPublic, dir_ / "Public.db", "",
                              db::MigrationContext{"20261211"}, true);
  pub->Execute("INSERT INTO BANKID (BKID, BKNAME) VALUES ('012', '北方銀行'), ('005', '南方銀行')");
  auto work = db::OpenDatabase(db::DbKind::kWork, dir_ / "Work.db", "",
                               db::MigrationContext{"20261211"}, true);
  // All four selected rows are listed, C3 included; C3 is shown but cannot be chosen.
  ASSERT_EQ(
      FillAuthSendList(*pub, *work, SelectMembers(*data_, MemberCriteria{}), "1151211", "1151214"),
      4u);
  EXPECT_EQ(ChoosableAuthRows(*work), 3);  // C3 has no ID number
  // The list is in file order, bank 005 before 012. ListedAuthRequests returns only chosen rows
  // unless passed false, so it is empty until rows are chosen.
  EXPECT_EQ(Keys(ListedAuthRequests(*work, false)),
            (std::vector<std::string>{"C2/G1", "C1/G1", "C1/G3", "C3/G1"}));
  EXPECT_TRUE(ListedAuthRequests(*work).empty());
  ChooseAllAuthRows(*work, true);
  const std::vector<AuthRequest> chosen = ListedAuthRequests(*work);
  EXPECT_EQ(Keys(chosen), (std::vector<std::string>{"C2/G1", "C1/G1", "C1/G3"}));
  EXPECT_EQ(chosen[0].in_bank, "0990012");
  EXPECT_EQ(chosen[0].member_key_date, "20261201");

  // A change with no field switched on changes nothing and returns false.
  EXPECT_FALSE(ApplyAuthBatchChange(*work, AuthBatchChange{}));
  AuthBatchChange change;
  change.trn_type = true;
  change.trn_type_code = "3";
  change.remark = true;
  change.remark_text = "確認";
  EXPECT_TRUE(ApplyAuthBatchChange(*work, change));
  for (const AuthRequest& q : ListedAuthRequests(*work)) {
    EXPECT_EQ(q.trn_type, "3");
    EXPECT_EQ(q.remark, "確認");
  }

  // The serials and the batch the rows will go out under, before anything is written.
  SetLastSerial(41);
  // Numbering assigns serials 42 to 44 to the chosen rows and leaves unchosen C3 blank. The
  // counter stays at 41, which is why the write below also starts at 0000042.
  EXPECT_EQ(NumberChosenRows(*data_, *work, "1151214", "1151211"), "11512140");
  std::vector<std::string> serials;
  work->QueryEach("SELECT WKTRNO FROM WKACSF ORDER BY WKAPROBK, WKCTID, WKINDEXKEY", {},
                  [&](const db::Row& r) {
                    serials.push_back(Trim(r.Text("WKTRNO")));
                    return true;
                  });
  EXPECT_EQ(serials, (std::vector<std::string>{"0000042", "0000043", "0000044", ""}));

  DeliverySheetInfo info{"1A000001", "澄心社區", "11512140", "1151214", "1151211"};
  const report::ReportDocument sheet = AuthDeliverySheet(*pub, *work, info);
  ASSERT_EQ(sheet.sections.size(), 2u);  // in the order of the banks' names
  EXPECT_EQ(sheet.sections[0].cover_lines[1], "收件單位：北方銀行");
  EXPECT_EQ(sheet.sections[0].cover_lines[10], "本次交付約定授權書共計 2 份");
  EXPECT_EQ(sheet.sections[0].cover_lines[11], "預計交付日期：115 年 12 月 14 日");
  ASSERT_EQ(sheet.sections[0].rows.size(), 2u);
  // The second row for bank 012 is C1/G3: payment type 10002, serial 0000044, and the changed
  // remark.
  EXPECT_EQ(sheet.sections[0].rows[1],
            (std::vector<std::string>{"C1", "王小明", "A123456789", "10002", "123456", "0000044",
                                      "確認", "整批", "確認"}));
  EXPECT_EQ(sheet.sections[1].cover_lines[1], "收件單位：南方銀行");
  EXPECT_EQ(sheet.sections[1].rows.size(), 1u);

  const AuthBatchResult r = Write(ListedAuthRequests(*work));
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.first_serial, "0000042");
  // Only the rows that were written leave the list; unchosen C3 stays for a later batch.
  RemoveWrittenRows(*work);
  EXPECT_EQ(Keys(ListedAuthRequests(*work, false)), (std::vector<std::string>{"C3/G1"}));

  // The batch listed again from the ledger: every row chosen, as it was sent.
  ASSERT_EQ(FillAuthRemakeList(*data_, *pub, *work, "11512140"), 3u);
  const std::vector<AuthRequest> again = ListedAuthRequests(*work);
  EXPECT_EQ(Keys(again), (std::vector<std::string>{"C2/G1", "C1/G1", "C1/G3"}));
  EXPECT_EQ(again[1].trn_type, "3");
  EXPECT_EQ(again[1].account, "0000000000123456");
  EXPECT_EQ(again[1].name, "王小明");
}

TEST_F(AuthSendTest, ChecksOfTheWindowInTheirOrder) {
  struct Case {
    const char* what;
    AuthSendRefusal refusal;
    const char* message;
    AuthSendField field;
  };
  MemberCriteria criteria;
  // Digit 9 is already used for 1151215 made today, so a new batch on that date is refused with
  // "no batch left".
  data_->Execute(
      "INSERT INTO ACMPATCHNO (PAYDATE, MEMO, TRNNO, PATCHNO) VALUES ('1151215', ?, '1151211', "
      "'9')",
      {kBatchCounterMemo});
  // The refusal messages are compared exactly, and each names the field that receives the focus.
  const Case cases[] = {
      {"picked today", CheckPickedTransferDate("1151211", "1151211"), "預計提出日必須是明日之後",
       AuthSendField::kTransferDate},
      {"picked tomorrow", CheckPickedTransferDate("1151212", "1151211"), "", AuthSendField::kNone},
      {"left invalid", CheckTransferDateLeft("1151232", "1151211"), "傳檔日期不合法",
       AuthSendField::kTransferDate},
      {"left in the past", CheckTransferDateLeft("1151210", "1151211"), "傳檔日必須是明日之後",
       AuthSendField::kTransferDate},
      {"criteria end", SetCriteriaDates("1151201", "115123", &criteria), "登錄日期不合法",
       AuthSendField::kDateTo},
      {"batch without date", CheckNewBatch(*data_, " ", "1151211", 1), "請輸入傳檔日期。",
       AuthSendField::kTransferDate},
      {"batch date invalid", CheckNewBatch(*data_, "1151299", "1151211", 1), "預計提出日期不合法",
       AuthSendField::kTransferDate},
      {"no batch left", CheckNewBatch(*data_, "1151215", "1151211", 1), "無可用的批號",
       AuthSendField::kTransferDate},
      {"no serial left", CheckNewBatch(*data_, "1151214", "1151211", 10'000'000),
       "本年度可用交易序號不足。", AuthSendField::kRows},
      {"batch fine", CheckNewBatch(*data_, "1151214", "1151211", 9'999'999), "",
       AuthSendField::kNone},
      {"remake without date", CheckRemakeChoice("", "11512140"), "拷貝日期不得空白",
       AuthSendField::kCopyDate},
      {"remake without batch", CheckRemakeChoice("1151211", ""), "拷貝序號不可空白",
       AuthSendField::kBatch},
      {"no ID number", CheckSelectable(" "), "統編/身分證字號不得空白", AuthSendField::kRows},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.refusal.message, c.message) << c.what;
    EXPECT_EQ(c.refusal.field, c.field) << c.what;
  }
  // An empty end date is no refusal: the start becomes the western date 20261201 and the end stays
  // empty.
  ASSERT_FALSE(SetCriteriaDates("1151201", "", &criteria));
  EXPECT_EQ(criteria.date_from, "20261201");
  EXPECT_EQ(criteria.date_to, "");
  // The first transfer date is the next business day.
  const HolidayList holidays({"1214"});
  EXPECT_EQ(FirstTransferDate("1151211", holidays), "1151215");  // Friday; Monday is a holiday
  EXPECT_TRUE(TransferDateIsHoliday("1151219", holidays));       // a Saturday
  EXPECT_FALSE(TransferDateIsHoliday("1151215", holidays));
}

}  // namespace
}  // namespace duvo::authorization
