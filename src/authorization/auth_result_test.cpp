#include "authorization/auth_result.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <iterator>

#include "authorization/auth_file.h"
#include "core/app_state.h"
#include "core/db/migrations.h"
#include "core/db/sqlite_connection.h"
#include "core/fail_point.h"
#include "shared/big5_codec.h"
#include "shared/strings.h"
#include "support/temp_dir.h"

namespace duvo::authorization {
namespace {

using duvo::testing::TempDir;
using duvo::testing::WriteFile;

constexpr char kBatch[] = "11512140";

// One answer of the bank as it goes into the result file.
struct Answer {
  std::string serial;
  std::string reply;
  std::string trn_type = "1";
  std::string batch = kBatch;
  std::string source = "1";
  std::string pay_type = "10001";
  std::string fee = "012";
};

// Groups G1 and G2 have payment type 10001 (key set K1); G4 sent its requests as 10001 but its
// key set is now K2 (10002). Every request of the batch 11512140 was sent (copied) on 1151211:
//   0000001 C1 add     (unverified)      0000002 C2 delete (verified)
//   0000003 C3 add     (unverified)      0000004 C4 add    (unverified)
//   0000005 C5 add     (verified)        0000007 C6 in G4
//   0000008 C7 add     (unverified)      0000009 C8 of an unknown type "4" (verified)
//   0000010 C9 without a group           0000011 C10 in G1 without a member row
//   0000012 C11 add    (unverified; its log entry cannot be written)
// Reply code 51 has a text, 99 has none.
class AuthResultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_STREQ(HomeBankCode(), "099");
    data_ = db::OpenDatabase(db::DbKind::kData, dir_ / "Data01.db", "",
                             db::MigrationContext{"20261211"}, true);
    pub_ = db::OpenDatabase(db::DbKind::kPublic, dir_ / "Public.db", "",
                            db::MigrationContext{"20261211"}, true);
    pub_->Execute(
        "INSERT INTO DUVOERRCODE (MTYPE, MCODE, MMSG) VALUES ('R', '51', '帳號不符'), "
        "('P', '99', '不是授權的代碼')");
    data_->Execute(
        "INSERT INTO KEYSET (SETID, PAYTYPE, PAYCODE) VALUES ('K1', '10001', '0001'), "
        "('K2', '10002', '0002')");
    data_->Execute(
        "INSERT INTO GRPKEYSET (GRPCODE, SETID) VALUES ('G1', 'K1'), ('G2', 'K1'), ('G4', 'K2')");
    Request("0000001", "C1", "G1", 0);
    Request("0000002", "C2", "G1", 1, "2");
    Request("0000003", "C3", "G1", 0);
    Request("0000004", "C4", "G1", 0);
    Request("0000005", "C5", "G1", 1);
    Request("0000007", "C6", "G4", 0);
    Request("0000008", "C7", "G1", 0);
    Request("0000009", "C8", "G1", 1, "4");
    Request("0000010", "C9", "", 0);
    Request("0000011", "C10", "G1", -1);
    Request("0000012", "C11", "G1", 0);
    // C1 is also a member of G2 with the same payment type: only G1's row is answered.
    Member("G2", "C1", 0, "10001");
    data_->Execute(
        "CREATE TRIGGER refuse_log BEFORE INSERT ON OPLOG WHEN NEW.CTID = 'C11' "
        "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
  }
  // A sent request; the member row (unless verified < 0) is copied, with the request's
  // payment type.
  void Request(const std::string& serial, const std::string& customer, const std::string& group,
               int verified, const std::string& trn_type = "1") {
    data_->Execute("INSERT INTO CTBASE (CTID, CTNAME) VALUES (?, ?)",
                   {customer, "客戶" + customer});
    data_->Execute(
        "INSERT INTO ACSF (ACSFCTID, ACSFKEYDATE, ACSFSOURCE, ACSFPATCHNO, ACSFYEAR, ACSFTRNO, "
        "ACSFGRPCODE, ACSFPAYTYPE, ACSFPAYCODE, ACSFAPROBK, ACSFAPROBR, ACSFAPROACT, "
        "ACSFAPROSNID, ACSFPREDATE, ACSFTRNTYPE, ACSFAPRODATE, ACSFSTAT, ACSFSTATMSG, "
        "ACSFFILESTAT) VALUES (?, '1151211', '1', ?, '115', ?, ?, '10001', '0001', '012', '0345', "
        "?, 'A123456789', '1151216', ?, '', '', '', '2')",
        {customer, kBatch, serial, group, Account(serial), trn_type});
    if (verified >= 0 && !group.empty()) Member(group, customer, verified, "10001");
  }
  void Member(const std::string& group, const std::string& customer, int verified,
              const std::string& pay_type) {
    data_->Execute(
        "INSERT INTO CTGRPDETAIL (GRPCODE, CTID, KEYDATE, PAYTYPE, VerifyFg, CopyEDFg, "
        "OldCustFg) VALUES (?, ?, '20261201', ?, ?, 1, ?)",
        {group, customer, pay_type, verified, verified});
  }
  static std::string Account(const std::string& serial) { return "000000000" + serial; }

  // The bank's result file: header (direction "2"), the answers, a trailer counting `count`
  // details (-1: as many as there are), lines ended by CR LF.
  static std::string ResultFile(const std::vector<Answer>& answers, int count = -1) {
    std::vector<FieldProblem> problems;
    std::string file = *BuildRecord(
        AuthHeaderLayout(),
        FieldValues{{"home_bank", "099"}, {"transfer_date", "1151211"}, {"direction", "2"}},
        problems);
    file += "\r\n";
    for (const Answer& a : answers) file += Detail(a) + "\r\n";
    file +=
        *BuildAuthTrailer(count < 0 ? answers.size() : static_cast<std::size_t>(count), problems) +
        "\r\n";
    EXPECT_TRUE(problems.empty());
    return file;
  }
  static std::string Detail(const Answer& a) {
    std::vector<FieldProblem> problems;
    const std::optional<std::string> record =
        BuildRecord(AuthDetailLayout(),
                    FieldValues{{"source", a.source},
                                {"batch", a.batch},
                                {"home_bank", "099"},
                                {"home_branch", "0012"},
                                {"company_code1", "1A000001"},
                                {"company_code2", "1A000001"},
                                {"year", "115"},
                                {"serial", a.serial},
                                {"pay_type", a.pay_type},
                                {"bank", "012"},
                                {"branch", "0345"},
                                {"account", Account(a.serial)},
                                {"id_no", "A123456789"},
                                {"submit_date", "1151216"},
                                {"verify_date", "1151215"},
                                {"reply", a.reply},
                                {"trn_type", a.trn_type},
                                {"fee", a.fee},
                                {"remark", "備註"}},
                    problems);
    EXPECT_TRUE(record) << ProblemWords(problems);
    return record.value_or("");
  }

  AuthResultImport Import(const std::string& bytes, std::vector<AuthResultLine>* lines = nullptr) {
    WriteFile(dir_ / "RESULT.TXT", bytes);
    return ImportAuthResult(*pub_, *data_, dir_ / "RESULT.TXT", {"clerk", clock_},
                            [lines](const AuthResultLine& r) {
                              if (lines) lines->push_back(r);
                            });
  }
  std::string Text(const std::string& sql, const db::Params& params = {}) {
    return Trim(data_->Scalar(sql, params).AsText());
  }
  // Every column the import may touch, so that "nothing changed" can be compared whole.
  std::string Snapshot() {
    std::string s;
    data_->QueryEach("SELECT * FROM ACSF ORDER BY ACSFTRNO", {}, [&s](const db::Row& r) {
      s += r.Text("ACSFTRNO") + "|" + r.Text("ACSFAPRODATE") + "|" + r.Text("ACSFSTAT") + "|" +
           r.Text("ACSFSTATMSG") + "|" + r.Get("ACSFAPROFEE").AsText() + "\n";
      return true;
    });
    data_->QueryEach(
        "SELECT * FROM CTGRPDETAIL ORDER BY GRPCODE, CTID", {}, [&s](const db::Row& r) {
          s += r.Text("GRPCODE") + r.Text("CTID") + "|" + r.Get("VerifyFg").AsText() +
               r.Get("CopyEDFg").AsText() + r.Get("OldCustFg").AsText() + "|" + r.Text("RECODE") +
               "|" + r.Text("REMSG") + "|" + r.Text("REDATE") + "|" + r.Text("REPNO") + "\n";
          return true;
        });
    s += data_->Scalar("SELECT COUNT(*) FROM OPLOG").AsText();
    return s;
  }

  TempDir dir_;
  FixedClock clock_{Date{2026, 12, 15}, 9, 30};
  std::unique_ptr<db::Connection> data_, pub_;
};

TEST_F(AuthResultTest, EveryOutcomeLeavesItsFlagsLedgerAndLog) {
  std::vector<AuthResultLine> lines;
  const AuthResultImport result =
      Import(ResultFile({
                 {"0000001", "00"},                   // add answered: verified
                 {"0000002", "00", "2"},              // delete answered: not verified
                 {"0000003", "13"},                   // 13 verifies like 00
                 {"0000004", "51"},                   // another code: not verified
                 {"0000005", "99"},                   // a code without a text
                 {"0000006", "00"},                   // no request
                 {"0000007", "00"},                   // the group's payment type changed
                 {"0000008", "00", "1", "11512141"},  // another batch: applied, listed
                 {"0000009", "00", "4"},              // a success of an unknown kind
                 {"0000010", "00"},                   // request without a group
                 {"0000011", "00"},                   // member row gone
                 {"0000012", "00"},                   // the database refuses the log
             }),
             &lines);
  ASSERT_TRUE(result.ok) << result.message << result.detail;
  EXPECT_EQ(result.batch, kBatch);
  EXPECT_EQ(result.lines, 12u);
  EXPECT_EQ(result.successes, 3u);
  EXPECT_EQ(result.failures, 9u);

  struct Expected {
    const char* serial;
    const char* customer;
    bool success;
    const char* reply_text;
    const char* error;
  };
  const Expected expected[] = {
      {"0000001", "C1", true, "成功", ""},
      {"0000002", "C2", true, "成功", ""},
      {"0000003", "C3", true, "訊息代碼未定義", ""},
      {"0000004", "C4", false, "帳號不符", ""},
      {"0000005", "C5", false, "訊息代碼未定義", ""},
      {"0000006", "", false, "成功", "資料庫無相應資料"},
      {"0000007", "C6", false, "成功", "群組鍵值，繳費類別已異動，回饋失敗。"},
      {"0000008", "C7", false, "成功", "檔案批號錯誤"},
      {"0000009", "C8", false, "成功", "交易類別錯誤"},
      {"0000010", "C9", false, "成功", "群組資料遺失，回饋失敗。"},
      {"0000011", "C10", false, "成功", "客戶群組資料遺失"},
      {"0000012", "C11", false, "成功", "disk I/O error"},
  };
  ASSERT_EQ(lines.size(), std::size(expected));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Expected& e = expected[i];
    const AuthResultLine& r = lines[i];
    SCOPED_TRACE(e.serial);
    EXPECT_EQ(r.serial, e.serial);
    EXPECT_EQ(r.customer, e.customer);
    EXPECT_EQ(r.success, e.success);
    EXPECT_EQ(r.reply_text, e.reply_text);
    if (std::string(e.error).empty()) {
      EXPECT_EQ(r.error, "");
    } else {
      EXPECT_THAT(r.error, ::testing::HasSubstr(e.error));
    }
  }
  EXPECT_EQ(lines[0].name, "客戶C1");
  EXPECT_EQ(lines[0].pay_code, "0001");
  EXPECT_EQ(lines[0].fee, 12);
  EXPECT_EQ(lines[0].source_word, "整批");
  EXPECT_EQ(lines[1].trn_type_word, "刪除");
  EXPECT_EQ(lines[0].verify_date, "1151215");
  EXPECT_EQ(lines[5].pay_type, "");  // from the request, which was not found
  EXPECT_EQ(lines[7].batch, "11512141");

  // The member rows: flags, reply and batch; untouched rows keep their copied flag.
  struct MemberState {
    const char* group;
    const char* customer;
    const char* flags;  // VerifyFg, CopyEDFg, OldCustFg
    const char* reply;  // RECODE|REMSG|REDATE|REPNO
  };
  const MemberState members[] = {
      {"G1", "C1", "101", "00|成功|20261215|11512140"},
      {"G1", "C2", "000", "00|成功|20261215|11512140"},
      {"G1", "C3", "101", "13|訊息代碼未定義|20261215|11512140"},
      {"G1", "C4", "000", "51|帳號不符|20261215|11512140"},
      {"G1", "C5", "000", "99|訊息代碼未定義|20261215|11512140"},
      {"G4", "C6", "010", "|||"},  // nothing written
      {"G1", "C7", "101", "00|成功|20261215|11512140"},
      {"G1", "C8", "111", "|||"},   // a success of an unknown kind changes nothing
      {"G1", "C11", "010", "|||"},  // rolled back with its log entry
      {"G2", "C1", "010", "|||"},   // another group of the customer is not answered here
  };
  for (const MemberState& m : members) {
    SCOPED_TRACE(std::string(m.group) + "/" + m.customer);
    std::unique_ptr<db::Row> row = data_->QueryOne(
        "SELECT * FROM CTGRPDETAIL WHERE GRPCODE = ? AND CTID = ?", {m.group, m.customer});
    ASSERT_TRUE(row);
    EXPECT_EQ(row->Get("VerifyFg").AsText() + row->Get("CopyEDFg").AsText() +
                  row->Get("OldCustFg").AsText(),
              m.flags);
    EXPECT_EQ(Trim(row->Text("RECODE")) + "|" + Trim(row->Text("REMSG")) + "|" +
                  Trim(row->Text("REDATE")) + "|" + Trim(row->Text("REPNO")),
              m.reply);
  }

  // The ledger: answered requests carry the reply; unmatched or rolled-back ones stay sent.
  struct Ledger {
    const char* serial;
    const char* columns;  // ACSFAPRODATE|ACSFSTAT|ACSFSTATMSG|ACSFAPROFEE
  };
  const Ledger ledger[] = {
      {"0000001", "20261215|00|成功|12"},
      {"0000004", "20261215|51|帳號不符|12"},
      {"0000005", "20261215|99|訊息代碼未定義|12"},
      {"0000007", "|||"},
      {"0000008", "20261215|00|成功|12"},
      {"0000009", "20261215|00|成功|12"},
      {"0000010", "|||"},
      {"0000011", "|||"},
      {"0000012", "|||"},
  };
  for (const Ledger& l : ledger) {
    SCOPED_TRACE(l.serial);
    std::unique_ptr<db::Row> row =
        data_->QueryOne("SELECT * FROM ACSF WHERE ACSFTRNO = ?", {l.serial});
    ASSERT_TRUE(row);
    const db::Value fee = row->Get("ACSFAPROFEE");
    EXPECT_EQ(Trim(row->Text("ACSFAPRODATE")) + "|" + Trim(row->Text("ACSFSTAT")) + "|" +
                  Trim(row->Text("ACSFSTATMSG")) + "|" +
                  (fee.is_null() ? "" : std::to_string(fee.AsInt())),
              l.columns);
  }

  // One log entry per changed member, in file order.
  std::vector<std::string> log;
  data_->QueryEach("SELECT * FROM OPLOG ORDER BY PKIND", {}, [&log](const db::Row& r) {
    log.push_back(Trim(r.Text("USERID")) + "|" + Trim(r.Text("WKNAME")) + "|" +
                  Trim(r.Text("GRPCODE")) + "|" + Trim(r.Text("PAYTYPE")) + "|" +
                  Trim(r.Text("CTID")) + "|" + Trim(r.Text("WKMSG")) + "|" + Trim(r.Text("OPDT")));
    return true;
  });
  const std::string at = "|2026/12/15 09:30:00";
  EXPECT_THAT(log, ::testing::ElementsAre(
                       "clerk|授權檔回饋作業|G1|10001|C1|核印狀態由未核印更新為已核印。" + at,
                       "clerk|授權檔回饋作業|G1|10001|C2|核印狀態由已核印更新為未核印。" + at,
                       "clerk|授權檔回饋作業|G1|10001|C3|核印狀態由未核印更新為已核印。" + at,
                       "clerk|授權檔回饋作業|G1|10001|C4|核印狀態未異動。" + at,
                       "clerk|授權檔回饋作業|G1|10001|C5|核印狀態由已核印更新為未核印。" + at,
                       "clerk|授權檔回饋作業|G1|10001|C7|核印狀態由未核印更新為已核印。" + at));
}

TEST_F(AuthResultTest, ImportingTheSameAnswerAgainLogsNoChange) {
  const std::string file = ResultFile({{"0000001", "00"}, {"0000002", "00", "2"}});
  ASSERT_TRUE(Import(file).ok);
  ASSERT_TRUE(Import(file).ok);
  EXPECT_EQ(Text("SELECT GROUP_CONCAT(WKMSG, '/') FROM (SELECT WKMSG FROM OPLOG ORDER BY PKIND)"),
            "核印狀態由未核印更新為已核印。/核印狀態由已核印更新為未核印。/"
            "核印狀態未異動。/核印狀態未異動。");
}

TEST_F(AuthResultTest, WrongSourceOrTransactionTypeIsAppliedButFails) {
  std::vector<AuthResultLine> lines;
  ASSERT_TRUE(Import(ResultFile({{"0000001", "00", "7", kBatch, "5"}}), &lines).ok);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_FALSE(lines[0].success);
  EXPECT_EQ(lines[0].error, "資料來源錯誤交易類別錯誤");
  EXPECT_EQ(lines[0].source_word, "");
  // The request's own type decides the outcome: an add, answered "00".
  EXPECT_EQ(Text("SELECT VerifyFg FROM CTGRPDETAIL WHERE GRPCODE = 'G1' AND CTID = 'C1'"), "1");
}

TEST_F(AuthResultTest, FrameFailureChangesNothing) {
  const std::string good = ResultFile({{"0000001", "00"}, {"0000002", "00", "2"}});
  const std::size_t record = kAuthRecordLength + 2;  // with its CR LF
  auto replace = [&good](std::size_t at, const std::string& bytes) {
    std::string bad = good;
    bad.replace(at, bytes.size(), bytes);
    return bad;
  };
  const std::string header_only = good.substr(0, record) + good.substr(3 * record);
  const std::string request_file = replace(14, "1");
  const struct {
    const char* what;
    std::string bytes;
    const char* message;
    const char* detail;  // part of the line, record, field and value at fault
  } cases[] = {
      {"header and trailer only", header_only, "回饋檔案格式錯誤。", ""},
      {"a request file, not an answer", request_file, "回饋檔案格式錯誤",
       "第1行首筆資料之資料方向"},
      {"header record kind", replace(0, "2"), "回饋檔案格式錯誤", "第1行首筆資料之記錄別"},
      {"trailer counts one more", ResultFile({{"0000001", "00"}, {"0000002", "00", "2"}}, 3),
       "回饋檔案格式錯誤", "第4行尾筆資料之總筆數不正確：「000000003」"},
      {"trailer counts one less", ResultFile({{"0000001", "00"}, {"0000002", "00", "2"}}, 1),
       "回饋檔案格式錯誤", "第4行尾筆資料之總筆數"},
      {"trailer record kind", replace(3 * record, "2"), "回饋檔案格式錯誤",
       "第4行尾筆資料之記錄別"},
      {"second detail record kind", replace(2 * record, "1"), "檔案格式錯誤，請選擇正確的檔案。",
       "第3行明細資料之記錄別"},
      {"detail one byte short", good.substr(0, 2 * record - 3) + good.substr(2 * record - 2),
       "檔案格式錯誤，請選擇正確的檔案。", "第2行明細資料之記錄長度不正確：「149」"},
  };
  const std::string before = Snapshot();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const AuthResultImport result = Import(c.bytes);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, c.message);
    EXPECT_THAT(result.detail, ::testing::HasSubstr(c.detail));
    EXPECT_EQ(Snapshot(), before);
  }
  // The same file whole goes through, and blank lines around it do not count.
  const AuthResultImport result = Import("\r\n" + good + "   \r\n\r\n");
  EXPECT_TRUE(result.ok) << result.message << result.detail;
  EXPECT_EQ(result.lines, 2u);
  EXPECT_NE(Snapshot(), before);
}

// The frame asks only the length and the record kind of a detail: a field that does not read
// fails its own record, named, and the other records of the file are imported.
TEST_F(AuthResultTest, DetailFieldThatDoesNotReadFailsOnlyItsRecord) {
  const RecordLayout& layout = AuthDetailLayout();
  const struct {
    const char* what;
    const char* field;
    std::string bytes;  // as wide as the field
    const char* error;  // "" : the record goes through
    bool applied;       // the answer is stored on the request and the member
    std::int64_t fee;
  } cases[] = {
      {"blank fee: no fee", "fee", "   ", "", true, 0},
      {"fee with a blank before it", "fee", " 12", "", true, 12},
      {"fee not digits", "fee", "1A2", "核印手續費錯誤", false, 0},
      {"Big5 character in the fee", "fee",
       "\xa4\x40"
       "0",
       "核印手續費錯誤", false, 0},
      {"serial not digits", "serial", "00A0001", "交易序號錯誤", false, 12},
      {"account with a byte that is no Big5", "account", "000000000000000\xff", "扣款帳號錯誤",
       false, 12},
      {"verification date not a date", "verify_date", "1151399", "核印日期錯誤", false, 12},
      {"verification date not digits", "verify_date", "115121A", "核印日期錯誤", false, 12},
      // Fields only listed: the answer is stored, the record is listed as a failure.
      {"stray byte in the remark", "remark", "\xff         ", "備註錯誤", true, 12},
      {"letter in the customer's bank", "bank", "0A2", "核印行代碼錯誤", true, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    db::Transaction undo(*data_);  // rolled back after the case: each starts from the fixture
    std::vector<std::string> details = {Detail({"0000001", "00"}), Detail({"0000003", "00"})};
    std::string& first = details[0];
    const std::size_t field = layout.Index(c.field);
    ASSERT_EQ(c.bytes.size(), layout[field].width);
    first.replace(layout.Offset(field), c.bytes.size(), c.bytes);
    std::string file = ResultFile({{"0000001", "00"}, {"0000003", "00"}});
    const std::size_t record = kAuthRecordLength + 2;
    file.replace(record, kAuthRecordLength, first);

    std::vector<AuthResultLine> lines;
    const AuthResultImport result = Import(file, &lines);
    ASSERT_TRUE(result.ok) << result.message << result.detail;
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].error, c.error);
    EXPECT_EQ(lines[0].success, std::string(c.error).empty());
    EXPECT_EQ(lines[0].fee, c.fee);
    EXPECT_EQ(result.failures, std::string(c.error).empty() ? 0u : 1u);
    EXPECT_EQ(Text("SELECT ACSFSTAT FROM ACSF WHERE ACSFTRNO = '0000001'"), c.applied ? "00" : "");
    EXPECT_EQ(Text("SELECT VerifyFg FROM CTGRPDETAIL WHERE GRPCODE = 'G1' AND CTID = 'C1'"),
              c.applied ? "1" : "0");
    if (c.applied) {
      EXPECT_EQ(Text("SELECT ACSFAPROFEE FROM ACSF WHERE ACSFTRNO = '0000001'"),
                std::to_string(c.fee));
    }
    // The record after it is imported all the same.
    EXPECT_TRUE(lines[1].success) << lines[1].error;
    EXPECT_EQ(Text("SELECT VerifyFg FROM CTGRPDETAIL WHERE GRPCODE = 'G1' AND CTID = 'C3'"), "1");
    // What the list shows of a field that did not read is readable text.
    for (const std::string& shown : {lines[0].serial, lines[0].account, lines[0].remark}) {
      EXPECT_TRUE(ToBig5(shown)) << shown;
    }
  }
}

// The bank answers each request once: a second answer of the same serial in one file is listed
// as a failure and not applied, whatever it says.
TEST_F(AuthResultTest, SecondAnswerOfASerialInTheFileIsNotApplied) {
  std::vector<AuthResultLine> lines;
  const AuthResultImport result = Import(
      ResultFile({{"0000001", "00"}, {"0000004", "51"}, {"0000001", "51"}, {"0000001", "00"}}),
      &lines);
  ASSERT_TRUE(result.ok) << result.message << result.detail;
  EXPECT_EQ(result.lines, 4u);
  EXPECT_EQ(result.successes, 1u);
  EXPECT_EQ(result.failures, 3u);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].error, "");
  EXPECT_EQ(lines[1].error, "");
  for (std::size_t i : {2u, 3u}) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(lines[i].success);
    EXPECT_EQ(lines[i].error, "交易序號重複");
    EXPECT_EQ(lines[i].customer, "C1");  // whose answer it is, for the clerk
  }
  // The first answer stands: "51" the second time did not take the verification away.
  EXPECT_EQ(Text("SELECT RECODE || VerifyFg FROM CTGRPDETAIL WHERE GRPCODE = 'G1' AND CTID = 'C1'"),
            "001");
  EXPECT_EQ(Text("SELECT ACSFSTAT FROM ACSF WHERE ACSFTRNO = '0000001'"), "00");
  EXPECT_EQ(Text("SELECT COUNT(*) FROM OPLOG WHERE CTID = 'C1'"), "1");
}

// Each record is committed by itself: another PC may write between two records, and when the
// database stays busy on a record the import stops there, keeping the records before it.
TEST_F(AuthResultTest, BusyDatabaseStopsAtTheRecordAndKeepsTheOnesBefore) {
  const std::filesystem::path path = dir_ / "Data01.db";
  // The import's connection gives up after 50 ms instead of the clerk's 15 s.
  std::unique_ptr<db::Connection> data = db::OpenSqlite(path, db::SqliteOptions{"", false, 50});
  std::unique_ptr<db::Connection> other = db::OpenSqlite(path, db::SqliteOptions{"", false, 50});
  const std::string file = ResultFile({{"0000001", "00"}, {"0000003", "00"}, {"0000004", "51"}});
  WriteFile(dir_ / "RESULT.TXT", file);
  std::unique_ptr<db::Connection> work = db::OpenDatabase(db::DbKind::kWork, dir_ / "Work.db", "",
                                                          db::MigrationContext{"20261211"}, true);
  const AuthResultImport result = FillAuthResultList(
      *pub_, *data, *work, dir_ / "RESULT.TXT", {"clerk", clock_}, [&](std::size_t listed) {
        if (listed == 1) {
          // Between two records nobody holds the database.
          other->Execute("UPDATE CTBASE SET CTNAME = '另一台電腦' WHERE CTID = 'C9'");
          other->Begin(db::TxMode::kImmediate);
        }
      });
  ASSERT_TRUE(result.ok);
  EXPECT_TRUE(result.stopped);
  EXPECT_EQ(result.message, "資料庫使用中，請稍後再試。");
  EXPECT_EQ(result.detail, "已處理1筆，自第3行（交易序號0000003）起未處理。");
  EXPECT_EQ(result.lines, 1u);
  // The list holds what was imported.
  EXPECT_EQ(Trim(work->Scalar("SELECT GROUP_CONCAT(WKTRNO) FROM WKACSF").AsText()), "0000001");
  other->Rollback();
  EXPECT_EQ(Text("SELECT CTNAME FROM CTBASE WHERE CTID = 'C9'"), "另一台電腦");
  EXPECT_EQ(Text("SELECT GROUP_CONCAT(ACSFTRNO) FROM ACSF WHERE ACSFSTAT <> ''"), "0000001");
  EXPECT_EQ(Text("SELECT GROUP_CONCAT(CTID) FROM CTGRPDETAIL WHERE CopyEDFg = 0"), "C1");

  // Run again, the whole file goes through; the record imported before is logged unchanged.
  const AuthResultImport again =
      ImportAuthResult(*pub_, *data, dir_ / "RESULT.TXT", {"clerk", clock_}, {});
  ASSERT_TRUE(again.ok);
  EXPECT_FALSE(again.stopped);
  EXPECT_EQ(again.lines, 3u);
  EXPECT_EQ(Text("SELECT GROUP_CONCAT(CTID || ':' || WKMSG, '/') FROM (SELECT CTID, WKMSG FROM "
                 "OPLOG ORDER BY PKIND)"),
            "C1:核印狀態由未核印更新為已核印。/C1:核印狀態未異動。/"
            "C3:核印狀態由未核印更新為已核印。/C4:核印狀態未異動。");
}

// The process dies while the second record is being imported, before or after its commit: the
// records committed before stay whole (ledger, member and log together), nothing of a record
// not committed is left, and the next run of the same file finishes the job.
class AuthResultCrashTest : public AuthResultTest,
                            public ::testing::WithParamInterface<const char*> {};

TEST_P(AuthResultCrashTest, CommittedRecordsSurviveAndTheFileCanBeRunAgain) {
  if (!FailPointsCompiledIn()) GTEST_SKIP() << "fail points are not compiled in";
  const std::string point = GetParam();
  WriteFile(dir_ / "RESULT.TXT",
            ResultFile({{"0000001", "00"}, {"0000003", "00"}, {"0000004", "51"}}));
  const auto open = [this] {
    data_ = db::OpenDatabase(db::DbKind::kData, dir_ / "Data01.db", "",
                             db::MigrationContext{"20261211"}, false);
    pub_ = db::OpenDatabase(db::DbKind::kPublic, dir_ / "Public.db", "",
                            db::MigrationContext{"20261211"}, false);
  };
  data_.reset();
  pub_.reset();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    open();
    (void)ImportAuthResult(*pub_, *data_, dir_ / "RESULT.TXT", {"clerk", clock_},
                           [&point](const AuthResultLine& r) {
                             // Armed once the first record is through: the second one dies.
                             if (r.serial == "0000001")
                               ::setenv("DUVO_FAIL_POINT", point.c_str(), 1);
                           });
    ::_exit(0);  // the point was never reached
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), kFailPointExitCode) << point << " was not reached";
  open();
  EXPECT_EQ(Text("PRAGMA integrity_check"), "ok");
  const bool second_committed = point == std::string("auth_result.after_commit");
  const std::string answered = second_committed ? "0000001,0000003" : "0000001";
  EXPECT_EQ(Text("SELECT GROUP_CONCAT(ACSFTRNO) FROM (SELECT ACSFTRNO FROM ACSF WHERE ACSFSTAT <> "
                 "'' ORDER BY ACSFTRNO)"),
            answered);
  EXPECT_EQ(Text("SELECT GROUP_CONCAT(CTID) FROM (SELECT CTID FROM CTGRPDETAIL WHERE "
                 "GRPCODE = 'G1' AND CopyEDFg = 0 ORDER BY CTID)"),
            second_committed ? "C1,C3" : "C1");
  EXPECT_EQ(Text("SELECT GROUP_CONCAT(CTID) FROM (SELECT CTID FROM OPLOG ORDER BY PKIND)"),
            second_committed ? "C1,C3" : "C1");

  const AuthResultImport again = Import(duvo::testing::ReadFile(dir_ / "RESULT.TXT"));
  ASSERT_TRUE(again.ok);
  EXPECT_EQ(again.successes, 2u);
  EXPECT_EQ(Text("SELECT COUNT(*) FROM ACSF WHERE ACSFTRNO IN ('0000001', '0000003', '0000004') "
                 "AND ACSFSTAT <> ''"),
            "3");
  EXPECT_EQ(Text("SELECT WKMSG FROM OPLOG WHERE CTID = 'C3' ORDER BY PKIND LIMIT 1"),
            "核印狀態由未核印更新為已核印。");
}

INSTANTIATE_TEST_SUITE_P(Points, AuthResultCrashTest,
                         ::testing::Values("auth_result.before_commit",
                                           "auth_result.after_commit"));

TEST_F(AuthResultTest, ResultListHoldsEveryRecord) {
  std::unique_ptr<db::Connection> work = db::OpenDatabase(db::DbKind::kWork, dir_ / "Work.db", "",
                                                          db::MigrationContext{"20261211"}, true);
  work->Execute("INSERT INTO WKACSF (WKCTID) VALUES ('left over')");
  ClearAuthResultList(*work);
  WriteFile(
      dir_ / "RESULT.TXT",
      ResultFile({{"0000008", "00", "1", "11512141"}, {"0000001", "00"}, {"0000006", "51", "2"}}));
  const AuthResultImport result =
      ImportAuthResult(*pub_, *data_, dir_ / "RESULT.TXT", {"clerk", clock_},
                       [&work](const AuthResultLine& r) { AddAuthResultListRow(*work, r); });
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(result.batch, "11512141");  // the first record's batch is the reference
  std::vector<std::string> rows;
  work->QueryEach("SELECT * FROM WKACSF ORDER BY WKACTIVE, WKTRNO", {}, [&rows](const db::Row& r) {
    std::string row;
    bool first = true;
    for (const char* c : {"WKACTIVE", "WKCTID", "WKCTNAME", "WKPAYTYPE", "WKPAYCODE", "WKACNO",
                          "WKSOURCE", "WKTRNTYPE", "WKTRNO", "WKPATCHNO", "WKFEE", "WKSDATE",
                          "WKREMARK", "WKSTAT", "WKSTATMSG", "WKMEMO"}) {
      row += (first ? "" : "|") + Trim(r.Get(c).AsText());
      first = false;
    }
    rows.push_back(row);
    return true;
  });
  EXPECT_THAT(rows, ::testing::ElementsAre(
                        "|C1|客戶C1|10001|0001|0000000000000001|整批|新增|0000001||12|1151215|"
                        "備註|00|成功|檔案批號錯誤",
                        "|||||0000000000000006|整批|刪除|0000006||12|1151215|備註|51|帳號不符|"
                        "資料庫無相應資料檔案批號錯誤",
                        "*|C7|客戶C7|10001|0001|0000000000000008|整批|新增|0000008|11512141|12|"
                        "1151215|備註|00|成功|"));
}

TEST_F(AuthResultTest, PathRefusals) {
  const auto run = [this](const std::filesystem::path& path) {
    return ImportAuthResult(*pub_, *data_, path, {"clerk", clock_}, {});
  };
  EXPECT_EQ(run("").message, "路徑不可以空白，請輸入檔案位置。");
  EXPECT_EQ(run(dir_ / "NONE.TXT").message, "檔案不存在，請重新選擇檔案。");
  EXPECT_EQ(run(dir_.path()).message, "檔案不存在，請重新選擇檔案。");
}

// A field of the text export: the text, blank-filled to `width` Big5 bytes (every character
// outside ASCII takes two), and the blank that follows every field.
std::string Field(const std::string& text, std::size_t width) {
  std::size_t bytes = 0;
  for (unsigned char c : text) {
    if (c < 0x80) {
      ++bytes;
    } else if (c >= 0xC0) {
      bytes += 2;  // the first byte of a character; its continuation bytes add nothing
    }
  }
  return text + std::string(width - bytes, ' ') + " ";
}

class AuthResultListTest : public AuthResultTest {
 protected:
  void SetUp() override {
    AuthResultTest::SetUp();
    work_ = db::OpenDatabase(db::DbKind::kWork, dir_ / "Work.db", "",
                             db::MigrationContext{"20261211"}, true);
  }
  AuthResultImport Fill(const std::string& bytes, std::vector<std::size_t>* progress = nullptr) {
    WriteFile(dir_ / "RESULT.TXT", bytes);
    return FillAuthResultList(*pub_, *data_, *work_, dir_ / "RESULT.TXT", {"clerk", clock_},
                              [progress](std::size_t n) {
                                if (progress) progress->push_back(n);
                              });
  }
  std::unique_ptr<db::Connection> work_;
};

TEST_F(AuthResultListTest, RefusedFileLeavesTheListOfTheLastImport) {
  std::vector<std::size_t> progress;
  ASSERT_TRUE(
      Fill(ResultFile({{"0000001", "00"}, {"0000004", "51"}, {"0000006", "00"}}), &progress).ok);
  EXPECT_THAT(progress, ::testing::ElementsAre(1u, 2u, 3u));
  EXPECT_EQ(CountAuthResultRows(*work_, AuthResultRows::kSuccesses), 1);
  EXPECT_EQ(CountAuthResultRows(*work_, AuthResultRows::kFailures), 2);
  EXPECT_EQ(CountAuthResultRows(*work_, AuthResultRows::kAll), 3);

  const AuthResultImport refused = Fill(ResultFile({{"0000002", "00", "2"}}, 2));
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.message, "回饋檔案格式錯誤");
  EXPECT_EQ(CountAuthResultRows(*work_, AuthResultRows::kAll), 3);
  EXPECT_EQ(CountAuthResultRows(*work_, AuthResultRows::kSuccesses), 1);
}

TEST_F(AuthResultListTest, ReportTakesTheChosenRecordsFailuresFirst) {
  // C7 answered by another batch than the first record's: applied, but a failure.
  ASSERT_TRUE(Fill(ResultFile({{"0000004", "51"},
                               {"0000001", "00"},
                               {"0000003", "13"},
                               {"0000008", "00", "1", "11512141"}}))
                  .ok);
  const AuthResultHeading heading{"澄心社區管理委員會", "1151211", kBatch};

  const report::ReportDocument all = AuthResultReport(*work_, heading, AuthResultRows::kAll);
  EXPECT_EQ(all.title, "授權核印結果");
  EXPECT_EQ(all.company_name, "澄心社區管理委員會");
  EXPECT_EQ(all.print_date_roc, "1151211");
  EXPECT_THAT(all.header_lines, ::testing::ElementsAre("檔案批號：11512140"));
  std::vector<std::string> captions;
  for (const report::ReportColumn& c : all.columns) captions.push_back(c.caption + c.caption2);
  EXPECT_THAT(captions,
              ::testing::ElementsAre("用戶編號", "客戶名稱", "提回行代碼", "委繳戶帳號",
                                     "委繳戶統編身分證字號", "繳費類別", "核印費", "交易序號",
                                     "資料來源", "交易類別", "回覆訊息", "錯誤訊息"));
  // The name and the messages wrap; nothing else may be cut.
  for (std::size_t c = 0; c < all.columns.size(); ++c) {
    EXPECT_EQ(all.columns[c].wrap_bytes > 0, c == 1 || c == 10 || c == 11) << c;
  }
  ASSERT_EQ(all.rows.size(), 4u);
  EXPECT_THAT(all.rows[0],
              ::testing::ElementsAre("C4", "客戶C4", "0120345", "0000000000000004", "A123456789",
                                     "10001", "12", "0000004", "整批", "新增", "帳號不符", ""));
  EXPECT_EQ(all.rows[1][0], "C7");
  EXPECT_EQ(all.rows[1][11], "檔案批號錯誤");
  EXPECT_EQ(all.rows[2][0], "C1");
  EXPECT_EQ(all.rows[3][0], "C3");
  EXPECT_EQ(all.rows[3][10], "訊息代碼未定義");
  ASSERT_EQ(all.summary.size(), 2u);
  EXPECT_EQ(all.summary[0].label + all.summary[0].value, "筆數合計：4");
  EXPECT_EQ(all.summary[1].label + all.summary[1].value, "核印費合計：48");
  EXPECT_TRUE(all.signatures);

  const report::ReportDocument successes =
      AuthResultReport(*work_, heading, AuthResultRows::kSuccesses);
  ASSERT_EQ(successes.rows.size(), 2u);
  EXPECT_EQ(successes.rows[0][0], "C1");
  EXPECT_EQ(successes.rows[1][0], "C3");
  const report::ReportDocument failures =
      AuthResultReport(*work_, heading, AuthResultRows::kFailures);
  ASSERT_EQ(failures.rows.size(), 2u);
  EXPECT_EQ(failures.summary[0].value, "2");
}

TEST_F(AuthResultListTest, SheetHoldsTheListColumnsAndTotals) {
  ASSERT_TRUE(Fill(ResultFile({{"0000001", "00"}, {"0000004", "51"}})).ok);
  const SheetLayout sheet = AuthResultSheet(*work_, AuthResultRows::kSuccesses, "1151211");
  EXPECT_EQ(sheet.title, "授權檔回饋成功明細表");
  ASSERT_EQ(sheet.columns.size(), 13u);
  EXPECT_EQ(sheet.columns[7].caption, "核印 - 總行碼");
  EXPECT_TRUE(sheet.columns[6].numeric);
  ASSERT_EQ(sheet.rows.size(), 1u);
  EXPECT_THAT(sheet.rows[0],
              ::testing::ElementsAre("C1", "客戶C1", "A123456789", "10001", "新增", "整批", "12",
                                     "012", "0345", "0000000000000001", "0000001", "成功", ""));
  EXPECT_THAT(sheet.footer, ::testing::ElementsAre("總筆數:;1;核印費總計:;12"));
  EXPECT_EQ(AuthResultSheet(*work_, AuthResultRows::kAll, "1151211").title, "授權檔回饋明細表");
}

TEST_F(AuthResultListTest, FeeTotalsCarryThousandsSeparators) {
  Answer c1{"0000001", "00"}, c3{"0000003", "13"};
  c1.fee = c3.fee = "999";
  ASSERT_TRUE(Fill(ResultFile({c1, c3})).ok);
  const report::ReportDocument doc =
      AuthResultReport(*work_, {"", "1151211", kBatch}, AuthResultRows::kAll);
  EXPECT_EQ(doc.rows[0][6], "999");
  EXPECT_EQ(doc.summary[1].value, "1,998");
  std::string message;
  ASSERT_TRUE(
      WriteAuthResultText(*work_, dir_ / "all.txt", AuthResultRows::kAll, "1151211", &message));
  const std::vector<std::string> lines =
      SplitLines(FromBig5(duvo::testing::ReadFile(dir_ / "all.txt")).value_or(""));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "總筆數: 2 核印費總計: 1,998");
  EXPECT_EQ(AuthResultSheet(*work_, AuthResultRows::kAll, "1151211").footer.front(),
            "總筆數:;2;核印費總計:;1998");
}

TEST_F(AuthResultListTest, TextFileLinesAndWidths) {
  ASSERT_TRUE(Fill(ResultFile({{"0000001", "00"}, {"0000004", "51"}, {"0000006", "00"}})).ok);
  const std::filesystem::path out = dir_ / "failed.txt";
  std::string message;
  ASSERT_TRUE(WriteAuthResultText(*work_, out, AuthResultRows::kFailures, "1151211", &message));
  EXPECT_EQ(message, "匯出文字檔成功!!");
  const std::string bytes = duvo::testing::ReadFile(out);
  ASSERT_TRUE(bytes.size() > 2 && bytes.substr(bytes.size() - 2) == "\r\n");
  const std::optional<std::string> text = FromBig5(bytes);
  ASSERT_TRUE(text);
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text->size();) {
    const std::size_t end = text->find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << "every line ends in CR LF";
    lines.push_back(text->substr(at, end - at));
    at = end + 2;
  }
  const std::string heading = Field("用戶編號", 20) + Field("客戶名稱", 50) +
                              Field("提回行代碼", 10) + Field("委繳戶帳號", 20) +
                              Field("委繳戶統編", 12) + Field("繳費類別", 10) + Field("核印費", 8) +
                              Field("交易序號", 16) + Field("資料來源", 10) +
                              Field("交易類別", 10) + Field("回覆訊息", 50);
  const std::string c4 = Field("C4", 20) + Field("客戶C4", 50) + Field("0120345", 10) +
                         Field("0000000000000004", 20) + Field("A123456789", 12) +
                         Field("10001", 10) + Field("12", 8) + Field("0000004", 16) +
                         Field("整批", 10) + Field("新增", 10) + Field("帳號不符", 30);
  const std::string none = Field("", 20) + Field("", 50) + Field("0120345", 10) +
                           Field("0000000000000006", 20) + Field("A123456789", 12) + Field("", 10) +
                           Field("12", 8) + Field("0000006", 16) + Field("整批", 10) +
                           Field("新增", 10) + Field("成功", 30);
  EXPECT_THAT(
      lines, ::testing::ElementsAre("  授權檔回饋失敗明細表", "  (製表日期: 115年12月11日) ##", " ",
                                    " ", heading, c4, none, " ", "總筆數: 2 核印費總計: 24"));

  // A folder that does not exist: nothing is written.
  EXPECT_FALSE(WriteAuthResultText(*work_, dir_ / "none" / "x.txt", AuthResultRows::kAll, "1151211",
                                   &message));
  EXPECT_EQ(message.rfind("檔案開啟失敗", 0), 0u) << message;
}

}  // namespace
}  // namespace duvo::authorization
