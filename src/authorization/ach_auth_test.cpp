/*
 * Exercises the ACH authorization path from end to end on three fresh databases per test: file
 * bytes become records, records become checked rows, and rows are either imported into a payment
 * group or listed, counted and exported. The fixture seeds a company, a bank list, keyed groups
 * and one customer already on file. `Detail` and `File` build input through the reader's own
 * layout, so tests never count field positions by hand. `Check` chains parsing and checking.
 * `Import` answers every duplicate question with one fixed action, and the small query helpers
 * read back what was written.
 */
#include "authorization/ach_auth.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <map>
#include <optional>

#include "core/app_state.h"
#include "core/checks.h"
#include "core/db/migrations.h"
#include "shared/big5_codec.h"
#include "shared/strings.h"
#include "support/temp_dir.h"

namespace duvo::authorization {
namespace {

using duvo::testing::TempDir;
using duvo::testing::WriteFile;

// Stored as company 01's COIDNO in SetUp and used as every `Line`'s default initiator, so a record
// passes the initiator check unless a test overrides it.
constexpr char kCompanyBan[] = "83120451";

// Fixture files sit under the build-time DUVO_FIXTURES_DIR, in the authorization/ach subfolder.
std::string Fixture(const std::string& name) {
  return std::string(DUVO_FIXTURES_DIR) + "/authorization/ach/" + name;
}

// One detail record built through the reader's own table; fields not given are blank.
struct Line {
  // Declared first so brace initialization like `{"C1"}` sets only the customer. With the defaults
  // below, a line checks without errors when the id check is on.
  std::string customer;
  std::string id_no = "A123456789";
  std::string bank_branch = "0990012";
  // Starts with "000", so the checked row shows only the last 11 digits, "12345678901".
  std::string account = "00012345678901";
  std::string presenting = "0990023";
  std::string initiator = kCompanyBan;
  std::string kind = "A";
  // "R" makes the kind letter, "A", appear as the row's source.
  std::string flag = "R";
  // Reply code "0" is shown as empty text.
  std::string reply = "0";
};
// Places each field through `BuildRecord` with the detail layout. If a value cannot be placed, the
// test fails with the problem words, and an empty line is returned so the caller can carry on. The
// keys "listed_kind" and "reply" carry `flag` and `reply`.
std::string Detail(const Line& l) {
  std::vector<FieldProblem> problems;
  std::optional<std::string> record = BuildRecord(AchAuthDetailLayout(),
                                                  FieldValues{{"initiator", l.initiator},
                                                              {"bank_branch", l.bank_branch},
                                                              {"account", l.account},
                                                              {"id_no", l.id_no},
                                                              {"customer", l.customer},
                                                              {"kind", l.kind},
                                                              {"presenting", l.presenting},
                                                              {"listed_kind", l.flag},
                                                              {"reply", l.reply}},
                                                  problems);
  EXPECT_TRUE(record) << ProblemWords(problems);
  return record.value_or("");
}
// Produces a header, one CRLF-ended line per detail, and a trailer of "EOF" plus an eight-digit
// count. A negative `count` writes the true number, so two details give "EOF00000002"; any other
// value lets a test write a wrong count.
std::string File(const std::vector<Line>& lines, int count = -1) {
  std::string file = "BOF header\r\n";
  for (const Line& l : lines) file += Detail(l) + "\r\n";
  char trailer[16];
  std::snprintf(trailer, sizeof trailer, "EOF%08d",
                count < 0 ? static_cast<int>(lines.size()) : count);
  return file + trailer + "\r\n";
}

// A company whose tax number is kCompanyBan, banks 099 (home: 0012, 0023, 0035), 011 (0015), 022
// (0017); groups G1 and G2 both of payment type 10001, G3 of 10002. Customer OLD1 is on file,
// verified in G2.
class AchAuthTest : public ::testing::Test {
 protected:
  // HomeBankCode must be "099", because the presenting-bank rows and checks below assume it. Each
  // test opens new database files inside its own TempDir.
  void SetUp() override {
    ASSERT_STREQ(HomeBankCode(), "099");
    const db::MigrationContext context{"20261211"};
    pub_ = db::OpenDatabase(db::DbKind::kPublic, dir_ / "Public.db", "", context, true);
    data_ = db::OpenDatabase(db::DbKind::kData, dir_ / "Data01.db", "", context, true);
    work_ = db::OpenDatabase(db::DbKind::kWork, dir_ / "Work.db", "", context, true);
    pub_->Execute("INSERT INTO Company (COID, CONAME, COIDNO) VALUES ('01', '澄心', ?)",
                  {kCompanyBan});
    // The row for bank 099 with an empty branch exists only to show, later, that a bare
    // three-digit bank code is still refused.
    pub_->Execute(
        "INSERT INTO BANKID (BKID, BKBRANCH, BKNAME) VALUES ('099', '0012', 'a'), "
        "('099', '0023', 'b'), ('099', '0035', 'f'), ('011', '0015', 'c'), ('022', '0017', 'd'), "
        "('099', '', 'e')");
    // G1 and G2 both map to K1 and so to payment type 10001, while G3 maps to K3 and 10002. The
    // duplicate test relies on this split.
    data_->Execute(
        "INSERT INTO KEYSET (SETID, PAYTYPE, PAYCODE, ACTIN) VALUES ('K1', '10001', '0001', "
        "'00110000012'), ('K3', '10002', '0002', '00110000013')");
    data_->Execute(
        "INSERT INTO GRPKEYSET (GRPCODE, SETID) VALUES ('G1', 'K1'), ('G2', 'K1'), ('G3', 'K3')");
    data_->Execute(
        "INSERT INTO GRPDefine (GRPCODE, GRPNAME) VALUES ('G1', '管理費'), ('G2', '清潔費'), "
        "('G3', '車位費')");
    // OLD1's account "99999999999" acts as a marker: tests check it is unchanged after a skip, a
    // stop or a failed run.
    data_->Execute(
        "INSERT INTO CTBASE (CTID, CTNAME, CTIDNO, CTKEYDATE, CTBKID1, CTBRID1, CTACNO1, CTAPPFG) "
        "VALUES ('OLD1', '王小明', 'F128765439', '20200101', '011', '0015', '99999999999', 0)");
    // OLD1 has a base row with an empty group and a verified row in G2 for payment type 10001.
    data_->Execute(
        "INSERT INTO CTGRPDETAIL (GRPCODE, CTID, KEYDATE, PAYTYPE, VerifyFg, CopyEDFg, "
        "OldCustFg) VALUES ('', 'OLD1', '20200101', '', 0, 0, 0), "
        "('G2', 'OLD1', '20200101', '10001', 1, 0, 1)");
    data_->Execute("INSERT INTO CTGRP (GRPCODE, CTID) VALUES ('G2', 'OLD1')");
  }

  // Expects the built file to be accepted. It then checks the records against the tax number
  // looked up for company "01", which is kCompanyBan.
  std::vector<AchAuthRow> Check(const std::vector<Line>& lines, bool id_check = true) {
    const AchAuthFile file = ParseAchAuthFile(File(lines));
    EXPECT_FALSE(file.refusal) << file.refusal.message;
    return CheckAchAuthRecords(*pub_, file.records, CompanyTaxNumber(*pub_, "01"), id_check);
  }

  // The target uses `group`, with the old-customer box off and the id check on; its source path is
  // empty, so nothing is registered. `asked` collects each duplicate description, and `handled`
  // collects the indexes reported as committed.
  AchAuthImport Import(const std::vector<AchAuthRow>& rows, DuplicateAction answer,
                       const std::string& group = "G1", std::vector<std::string>* asked = nullptr,
                       std::vector<std::size_t>* handled = nullptr) {
    // Every duplicate question gets the same `answer`, whatever customer it concerns.
    DuplicatePolicy policy([&](const std::string& description) {
      if (asked) asked->push_back(description);
      return DuplicateAnswer{answer, false};
    });
    return ImportAchAuthRows(*data_, rows, {group, false, true}, clock_, policy,
                             [handled](std::size_t i, AchAuthOutcome) {
                               if (handled) handled->push_back(i);
                             });
  }

  // Returns an empty map when no CTBASE row exists, so `.empty()` tests for absence. NULL columns
  // read as "".
  std::map<std::string, std::string> Customer(const std::string& id) {
    std::map<std::string, std::string> values;
    std::unique_ptr<db::Row> r = data_->QueryOne(
        "SELECT CTNAME, CTIDNO, CTKEYDATE, CTUPDATEDATE, CTAPPFG, CTBKID1, CTBRID1, CTACNO1 "
        "FROM CTBASE WHERE CTID = ?",
        {id});
    if (!r) return values;
    for (const char* c : {"CTNAME", "CTIDNO", "CTKEYDATE", "CTUPDATEDATE", "CTAPPFG", "CTBKID1",
                          "CTBRID1", "CTACNO1"}) {
      values[c] = r->Get(c).is_null() ? "" : r->Text(c);
    }
    return values;
  }
  // Returns the first column of the first row as an integer; the tests use it for COUNT queries.
  long long Rows(const std::string& sql, const db::Params& params) {
    return data_->Scalar(sql, params).AsInt();
  }
  // The customer's state row in a group ("" for the row without a group): verified, old.
  std::optional<std::pair<bool, bool>> State(const std::string& customer,
                                             const std::string& group) {
    // Returns nullopt when the customer has no state row in that group.
    std::unique_ptr<db::Row> r = data_->QueryOne(
        "SELECT VerifyFg, OldCustFg FROM CTGRPDETAIL WHERE CTID = ? AND GRPCODE = ?",
        {customer, group});
    if (!r) return std::nullopt;
    return std::make_pair(r->Bool("VerifyFg"), r->Bool("OldCustFg"));
  }

  TempDir dir_;
  // The fixed clock's day becomes CTKEYDATE, CTUPDATEDATE and the membership KEYDATE, as the
  // expectations show.
  FixedClock clock_{Date{2026, 12, 11}, 10, 0};
  std::unique_ptr<db::Connection> pub_, data_, work_;
};

// The fixture mixes rows that pass with rows failing each kind of check, plus a blank line inside
// the file.
TEST_F(AchAuthTest, FixtureFileIsReadAndCheckedInFileOrder) {
  ASSERT_TRUE(IsValidIdOrBan("A123456789"));
  ASSERT_TRUE(IsValidIdOrBan("12345676"));
  const AchAuthFile file = ReadAchAuthFile(Fixture("mixed.txt"));
  ASSERT_FALSE(file.refusal) << file.refusal.message;
  ASSERT_EQ(file.records.size(), 6u);
  EXPECT_EQ(file.records[0].line, 2u);
  EXPECT_EQ(file.records[3].line, 6u);  // the blank line between counts as a line, not a record
  EXPECT_EQ(file.records[0].remark, "管理費授權");

  const std::vector<AchAuthRow> rows =
      CheckAchAuthRecords(*pub_, file.records, CompanyTaxNumber(*pub_, "01"), true);
  struct Expected {
    const char* customer;
    const char* account;
    const char* source;
    const char* reply;
    const char* errors;
  };
  // Each entry lists, in file order, the customer, the shown account, the source, the reply text
  // and the joined errors. A row with two errors joins them with " ,".
  const Expected expected[] = {
      // "R": the kind letter is listed; a "000" account keeps its last 11 digits.
      {"A010000001", "12345678901", "A", "", ""},
      // "N": no kind; an account starting otherwise is kept whole; a reply does not refuse.
      {"A020000002", "12345678901234", "", "無此帳號", ""},
      {"A020000003", "12345678903", "A", "", "發動者統一編號不符!"},
      {"A020000004", "12345678904", "A", "", "提回行代號與資料庫不符! ,提出行代號不符!"},
      {"A020000005", "12345678905", "O", "本帳戶不適用授權扣繳", ""},
      {"A020000006", "12345678906", "", "其他", "委繳戶統編/身分證號碼檢核錯誤!"},
  };
  ASSERT_EQ(rows.size(), std::size(expected));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(expected[i].customer);
    EXPECT_EQ(rows[i].customer, expected[i].customer);
    EXPECT_EQ(rows[i].account, expected[i].account);
    EXPECT_EQ(rows[i].source, expected[i].source);
    EXPECT_EQ(rows[i].reply, expected[i].reply);
    EXPECT_EQ(rows[i].errors, expected[i].errors);
    // A row comes back selected exactly when its error text is empty.
    EXPECT_EQ(rows[i].selected, std::string(expected[i].errors).empty());
  }
  EXPECT_EQ(rows[1].bank, "011");
  EXPECT_EQ(rows[1].branch, "0015");
  EXPECT_EQ(rows[1].presenting, "0990012");
}

// Every malformed shape below yields kAchAuthBadFile and no records. Two lines leave no detail
// between header and trailer; header plus trailer gives zero details, but at least one is
// required.
TEST_F(AchAuthTest, FilesThatDoNotHoldTogetherAreRefusedWhole) {
  const std::string one = Detail({"C1"});
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"two lines", "BOF\r\n" + one + "\r\n"},
      {"header and trailer only", "BOF\r\nEOF00000000\r\n"},
      {"count one short", File({{"C1"}, {"C2"}}, 1)},
      {"count one over", File({{"C1"}, {"C2"}}, 3)},
      {"count not a number", "BOF\r\n" + one + "\r\nEOF0000000x\r\n"},
      {"count missing", "BOF\r\n" + one + "\r\nEOF\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const AchAuthFile file = ParseAchAuthFile(c.bytes);
    EXPECT_EQ(file.refusal.message, kAchAuthBadFile);
    EXPECT_TRUE(file.records.empty());
  }
  EXPECT_EQ(ReadAchAuthFile(Fixture("trailer_count_off_by_one.txt")).refusal.message,
            kAchAuthBadFile);
  // Both a missing path and a directory are reported as a missing file.
  EXPECT_EQ(ReadAchAuthFile(dir_ / "none.txt").refusal.message, kAchAuthFileMissing);
  EXPECT_EQ(ReadAchAuthFile(dir_.path()).refusal.message, kAchAuthFileMissing);
  // Lines are not measured: a short detail gives its fields as far as it reaches.
  const AchAuthFile shorter = ParseAchAuthFile("BOF\r\n" + one.substr(0, 45) + "\r\nEOF00000001");
  ASSERT_EQ(shorter.records.size(), 1u);
  EXPECT_EQ(shorter.records[0].account, "00012345678901");
  EXPECT_EQ(shorter.records[0].id_no, "A1234");
  EXPECT_EQ(shorter.records[0].customer, "");
}

// With the box on, a valid eight-digit tax number and a valid ID both pass, and the bad check
// digit fails. With the box off, only the ten-character length is tested.
TEST_F(AchAuthTest, TheIdCheckBoxDecidesHowTheNumberIsChecked) {
  const std::vector<Line> lines = {{"C1", "12345676"}, {"C2", "A123456788"}, {"C3", "A123456789"}};
  const std::vector<AchAuthRow> checked = Check(lines, true);
  EXPECT_EQ(checked[0].errors, "");
  EXPECT_EQ(checked[1].errors, kAchIdInvalid);
  EXPECT_EQ(checked[2].errors, "");
  const std::vector<AchAuthRow> unchecked = Check(lines, false);
  // An eight-digit tax number is not ten characters long.
  EXPECT_EQ(unchecked[0].errors, kAchIdLength);
  EXPECT_FALSE(unchecked[0].selected);
  EXPECT_EQ(unchecked[1].errors, "");
  EXPECT_EQ(unchecked[2].errors, "");
}

TEST_F(AchAuthTest, BankCodesMustBeBranchesAndThePresentingOneOfTheHomeBank) {
  // The presenting code must be a listed branch of the home bank: 0110015 belongs to another bank,
  // and 0990099 is not listed. C4's customer bank only has to be any listed bank and branch.
  const std::vector<AchAuthRow> rows = Check({{.customer = "C1", .presenting = "0110015"},
                                              {.customer = "C2", .presenting = "0990099"},
                                              {.customer = "C3", .presenting = "0990012"},
                                              {.customer = "C4", .bank_branch = "0220017"}});
  EXPECT_EQ(rows[0].errors, kAchPresentingMismatch);
  EXPECT_EQ(rows[1].errors, kAchPresentingMismatch);
  EXPECT_EQ(rows[2].errors, "");
  EXPECT_EQ(rows[3].errors, "");
  // A code that stops after the bank names no branch, though the bank list has a row for the
  // bank itself.
  auto with_field = [](std::string record, std::string_view name, const std::string& bytes) {
    const RecordLayout& layout = AchAuthDetailLayout();
    const std::size_t i = layout.Index(name);
    record.replace(layout.Offset(i), layout[i].width,
                   bytes + std::string(layout[i].width - bytes.size(), ' '));
    return record;
  };
  const AchAuthFile file =
      ParseAchAuthFile("BOF\r\n" + with_field(Detail({"C5"}), "presenting", "099") + "\r\n" +
                       with_field(Detail({"C6"}), "bank_branch", "099") + "\r\nEOF00000002\r\n");
  ASSERT_EQ(file.records.size(), 2u);
  // Passes kCompanyBan directly instead of looking it up, since only the bank checks matter here.
  const std::vector<AchAuthRow> short_codes =
      CheckAchAuthRecords(*pub_, file.records, kCompanyBan, true);
  // A presenting code of just "099" is refused even though BANKID has a row for bank 099 with an
  // empty branch.
  EXPECT_EQ(short_codes[0].errors, kAchPresentingMismatch);
  EXPECT_EQ(short_codes[1].errors, kAchBankUnknown);
}

TEST_F(AchAuthTest, ImportCreatesCustomersWithTheirBaseRowAndMembership) {
  // NEW1's account has the "000" prefix and is stored as its last 11 digits. NEW2's account is
  // stored whole, and its tax number checks as valid.
  const std::vector<AchAuthRow> rows = Check({{.customer = "NEW1", .account = "00098765432101"},
                                              {.customer = "NEW2",
                                               .id_no = "12345676",
                                               .bank_branch = "0110015",
                                               .account = "12345678901234"}});
  std::vector<std::size_t> handled;
  const AchAuthImport r = Import(rows, DuplicateAction::kSkip, "G1", nullptr, &handled);
  EXPECT_EQ(r.imported, 2u);
  EXPECT_EQ(r.skipped, 0u);
  EXPECT_FALSE(r.stopped);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(handled, (std::vector<std::size_t>{0, 1}));
  // The file carries no name, so a created customer's CTNAME is empty. Key date and update date
  // are both the clock's day, and CTAPPFG starts at 0.
  const std::map<std::string, std::string> expected = {{"CTNAME", ""},
                                                       {"CTIDNO", "12345676"},
                                                       {"CTKEYDATE", "20261211"},
                                                       {"CTUPDATEDATE", "20261211"},
                                                       {"CTAPPFG", "0"},
                                                       {"CTBKID1", "011"},
                                                       {"CTBRID1", "0015"},
                                                       {"CTACNO1", "12345678901234"}};
  EXPECT_EQ(Customer("NEW2"), expected);
  EXPECT_EQ(Customer("NEW1")["CTACNO1"], "98765432101");
  for (const char* c : {"NEW1", "NEW2"}) {
    SCOPED_TRACE(c);
    // A new customer gets both a base row (empty group) and a G1 row, neither verified nor old.
    EXPECT_EQ(State(c, ""), std::make_pair(false, false));
    EXPECT_EQ(State(c, "G1"), std::make_pair(false, false));
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM CTGRP WHERE CTID = ? AND GRPCODE = 'G1'", {c}), 1);
    // The G1 state row carries G1's payment type 10001 and the clock's day as KEYDATE.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM CTGRPDETAIL WHERE CTID = ? AND GRPCODE = 'G1' AND "
                   "PAYTYPE = '10001' AND KEYDATE = '20261211'",
                   {c}),
              1);
  }
}

TEST_F(AchAuthTest, RowsWithErrorsAreNeverImported) {
  // "12345676" is a valid tax number but not the company's, so BAD1 fails the initiator check.
  // Passing the row to the import does not bring it in.
  const std::vector<AchAuthRow> rows =
      Check({{.customer = "BAD1", .initiator = "12345676"}, {.customer = "GOOD1"}});
  ASSERT_FALSE(rows[0].errors.empty());
  const AchAuthImport r = Import(rows, DuplicateAction::kSkip);
  EXPECT_EQ(r.imported, 1u);
  EXPECT_TRUE(Customer("BAD1").empty());
  EXPECT_FALSE(Customer("GOOD1").empty());
}

TEST_F(AchAuthTest, ADuplicateIsSkippedOrOverwritten) {
  // OLD1 is already on file, so importing it asks the duplicate question.
  const std::vector<AchAuthRow> rows =
      Check({{.customer = "OLD1", .bank_branch = "0990023", .account = "00011111111111"}});
  std::vector<std::string> asked;
  AchAuthImport r = Import(rows, DuplicateAction::kSkip, "G1", &asked);
  EXPECT_EQ(r.imported, 0u);
  EXPECT_EQ(r.skipped, 1u);
  ASSERT_EQ(asked.size(), 1u);
  // The question shows the customer on file.
  EXPECT_EQ(asked[0], " 用戶編號:  OLD1\r\n 統編/身分證字號:  F128765439\r\n 客戶名稱:  王小明");
  EXPECT_EQ(Customer("OLD1")["CTACNO1"], "99999999999");
  // A skipped customer gets no membership state in the target group.
  EXPECT_FALSE(State("OLD1", "G1"));

  // Overwriting replaces the bank, branch, account and id number. The name and CTKEYDATE keep
  // their stored values, and only CTUPDATEDATE moves.
  r = Import(rows, DuplicateAction::kCover, "G1");
  EXPECT_EQ(r.imported, 1u);
  const std::map<std::string, std::string> after = Customer("OLD1");
  EXPECT_EQ(after.at("CTACNO1"), "11111111111");
  EXPECT_EQ(after.at("CTBKID1"), "099");
  EXPECT_EQ(after.at("CTBRID1"), "0023");
  EXPECT_EQ(after.at("CTIDNO"), "A123456789");
  EXPECT_EQ(after.at("CTNAME"), "王小明");       // the name stays
  EXPECT_EQ(after.at("CTKEYDATE"), "20200101");  // so does the day it was keyed
  EXPECT_EQ(after.at("CTUPDATEDATE"), "20261211");
  // Verified for payment type 10001 in G2, so verified in G1 from the start; the base row that
  // was there is left alone.
  EXPECT_EQ(State("OLD1", "G1"), std::make_pair(true, false));
  // The existing base row is kept rather than duplicated: there is still exactly one.
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM CTGRPDETAIL WHERE CTID = 'OLD1' AND GRPCODE = ''", {}), 1);
  // Another payment type starts unverified.
  r = Import(rows, DuplicateAction::kCover, "G3");
  EXPECT_EQ(State("OLD1", "G3"), std::make_pair(false, false));
}

// kBreak stops at OLD1: NEW1 is already committed and reported through `handled`, and NEW3 is
// never reached.
TEST_F(AchAuthTest, StopAtADuplicateKeepsTheCustomersBefore) {
  const std::vector<AchAuthRow> rows =
      Check({{.customer = "NEW1"}, {.customer = "OLD1"}, {.customer = "NEW3"}});
  std::vector<std::size_t> handled;
  const AchAuthImport r = Import(rows, DuplicateAction::kBreak, "G1", nullptr, &handled);
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(r.imported, 1u);
  EXPECT_EQ(handled, (std::vector<std::size_t>{0}));
  EXPECT_FALSE(Customer("NEW1").empty());
  EXPECT_EQ(Customer("OLD1")["CTACNO1"], "99999999999");
  EXPECT_TRUE(Customer("NEW3").empty());
}

TEST_F(AchAuthTest, AFailureMidCustomerLeavesThatCustomerAbsentAndKeepsTheOnesBefore) {
  // The membership of FAIL2 cannot be written: by then its customer row and base row are.
  data_->Execute(
      "CREATE TRIGGER refuse_member BEFORE INSERT ON CTGRP WHEN NEW.CTID = 'FAIL2' "
      "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
  const std::vector<AchAuthRow> rows =
      Check({{.customer = "FAIL2"}, {.customer = "NEW1"}, {.customer = "OLD1"}});
  // In list order (by customer number) FAIL2 comes first; put NEW1 before it.
  const std::vector<AchAuthRow> ordered = {rows[1], rows[0], rows[2]};
  std::vector<std::size_t> handled;
  const AchAuthImport r = Import(ordered, DuplicateAction::kCover, "G1", nullptr, &handled);
  EXPECT_EQ(r.imported, 1u);
  EXPECT_EQ(r.failed_customer, "FAIL2");
  EXPECT_NE(r.error.find("disk I/O error"), std::string::npos) << r.error;
  // Only index 0 (NEW1) is reported. The failing row is neither imported nor skipped.
  EXPECT_EQ(handled, (std::vector<std::size_t>{0}));
  EXPECT_EQ(State("NEW1", "G1"), std::make_pair(false, false));
  EXPECT_TRUE(Customer("FAIL2").empty());
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM CTGRPDETAIL WHERE CTID = 'FAIL2'", {}), 0);
  // The run stopped there: the customer after it is untouched.
  EXPECT_EQ(Customer("OLD1")["CTACNO1"], "99999999999");
}

TEST_F(AchAuthTest, TheListKeepsRowsByCustomerAndCountsThem) {
  // Given in file order C3, C1, C2; C1's initiator "x" gives it an error. The list is ordered by
  // customer, so the selected rows come back as C2, then C3.
  const std::vector<AchAuthRow> rows =
      Check({{.customer = "C3"}, {.customer = "C1", .initiator = "x"}, {.customer = "C2"}});
  FillAchAuthList(*work_, rows);
  AchAuthCounts counts = CountAchAuthList(*work_);
  // Counts: 3 rows, 2 selected, 1 with errors, and 2 that could be selected.
  EXPECT_EQ(counts.rows, 3);
  EXPECT_EQ(counts.selected, 2);
  EXPECT_EQ(counts.errors, 1);
  EXPECT_EQ(counts.selectable, 2);
  std::vector<AchAuthListed> listed = AchAuthListRows(*work_, true);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].row.customer, "C2");
  EXPECT_EQ(listed[1].row.customer, "C3");
  EXPECT_EQ(listed[0].row.account, "12345678901");
  // The list shows bank and branch separately; joined they give the record's 0990012.
  EXPECT_EQ(listed[0].row.bank + listed[0].row.branch, "0990012");

  SelectAchAuthRows(*work_, false);
  EXPECT_EQ(CountAchAuthList(*work_).selected, 0);
  // Selecting all only selects the error-free rows, so the count returns to 2 rather than 3.
  SelectAchAuthRows(*work_, true);
  // A row with errors is never selected.
  EXPECT_EQ(CountAchAuthList(*work_).selected, 2);

  // Removing C2, a selected row, lowers both the row count and the selected count by one.
  RemoveAchAuthListRow(*work_, listed[0].id);
  counts = CountAchAuthList(*work_);
  EXPECT_EQ(counts.rows, 2);
  EXPECT_EQ(counts.selected, 1);
  // A new reading replaces the list.
  FillAchAuthList(*work_, {});
  EXPECT_EQ(CountAchAuthList(*work_).rows, 0);
}

TEST_F(AchAuthTest, FailureListAsTextFile) {
  // C1 has reply code "2" but no error, so it counts as a success: a reply never holds a row back.
  // The failure list therefore holds C2 and C3 in customer order.
  FillAchAuthList(*work_, Check({{.customer = "C2", .initiator = "x"},
                                 {.customer = "C1", .reply = "2"},
                                 {.customer = "C3", .id_no = "A123456788"}}));
  EXPECT_EQ(CountAchAuthReportRows(*work_, true), 1);
  ASSERT_EQ(CountAchAuthReportRows(*work_, false), 2);
  std::string message;
  ASSERT_TRUE(WriteAchAuthList(*work_, dir_ / "failed.txt", "1151211", false, &message));
  EXPECT_EQ(message, "匯出文字檔成功!!");
  // Pads each cell to its column width measured in Big5 bytes, then adds one space. UTF-8
  // continuation bytes are skipped, a multi-byte lead counts 2 and ASCII counts 1. For example,
  // the four-character heading "用戶編號" counts 8 bytes, so it gets 12 spaces in width 20.
  auto line = [](std::vector<std::string> cells) {
    const std::size_t widths[] = {20, 12, 20, 10, 30, 50};
    std::string text;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      // Widths are Big5 bytes: a Chinese character takes two.
      std::size_t bytes = 0;
      for (std::size_t k = 0; k < cells[i].size(); ++k) {
        if ((static_cast<unsigned char>(cells[i][k]) & 0xC0) != 0x80) {
          bytes += static_cast<unsigned char>(cells[i][k]) >= 0x80 ? 2 : 1;
        }
      }
      text += cells[i] + std::string(widths[i] - bytes, ' ') + " ";
    }
    return text + "\r\n";
  };
  // The expected file is a title, the table day taken from the ROC day string, a header row, one
  // line per failed row, then the total count.
  const std::string expected =
      "  ACH授權檔匯入失敗明細表\r\n  (製表日期: 115年12月11日) ##\r\n \r\n" +
      line({"用戶編號", "統一編號", "扣款帳號", "轉出銀行", "回覆訊息", "錯誤訊息"}) +
      line({"C2", "A123456789", "12345678901", "0990012", "", "發動者統一編號不符!"}) +
      line({"C3", "A123456788", "12345678901", "0990012", "", "委繳戶統編/身分證號碼檢核錯誤!"}) +
      " \r\n總筆數: 2\r\n";
  // The file is decoded back from Big5; nullopt would mean it was not valid Big5.
  const std::optional<std::string> written = FromBig5(duvo::testing::ReadFile(dir_ / "failed.txt"));
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, expected);
}

TEST_F(AchAuthTest, GroupsOfThePanelAreThoseWithAKey) {
  // All three groups have a key through GRPKEYSET and come back in group-code order. G3's
  // in_account comes from K3.
  const std::vector<AchAuthGroup> groups = AchAuthGroups(*data_);
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].code, "G1");
  EXPECT_EQ(groups[0].name, "管理費");
  EXPECT_EQ(groups[0].pay_type, "10001");
  EXPECT_EQ(groups[0].pay_code, "0001");
  EXPECT_EQ(groups[2].in_account, "00110000013");
}

}  // namespace
}  // namespace duvo::authorization
