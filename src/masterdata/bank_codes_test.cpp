/*
 * Tests the bank-list import, the participating list, the edit-window save and the searches,
 * against a public database in a temporary folder. BankImportTest opens the database and seeds one
 * row for bank 999, so each test can see that a refused import leaves it. Its Import helper writes
 * both files before calling ImportBankFiles, and Rows renders the table in code order as
 * pipe-separated text. Line builds one bank-list record in the layout ParseBankList reads.
 */
#include "masterdata/bank_codes.h"

#include <gtest/gtest.h>

#include "core/big5_text.h"
#include "core/db/migrations.h"
#include "shared/big5_codec.h"
#include "support/temp_dir.h"

namespace duvo::masterdata {
namespace {

using duvo::testing::ReadFile;
using duvo::testing::TempDir;
using duvo::testing::WriteFile;

// One line of the bank list at its byte positions, in Big5.
std::string Line(const std::string& code, const std::string& name, const std::string& short_name = "",
                 const std::string& address = "", const std::string& tel = "", char digit = '1') {
  // The leading digit, the code padded to 7 characters and one blank put the name at byte 9, where
  // ParseBankList starts reading it.
  std::string utf8 = std::string(1, digit) + StrLeny(code, ' ', 7, FillSide::kRight) + " " +
                     StrLeny(name, ' ', 40, FillSide::kRight) +
                     StrLeny(short_name, ' ', 10, FillSide::kRight) +
                     StrLeny(address, ' ', 40, FillSide::kRight) + " " + tel;
  // Each line ends in CRLF; the digit parameter lets a test put a non-digit first.
  return *ToBig5(utf8) + "\r\n";
}

class BankImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pub_ = db::OpenDatabase(db::DbKind::kPublic, dir_ / "Public.db", "",
                            db::MigrationContext{"20261212"}, true);
    // This row must be replaced by a successful import and left alone by a refused one.
    pub_->Execute("INSERT INTO BANKID (BKID, BKBRANCH, BKNAME) VALUES ('999', '', '舊資料')");
  }
  BankImport Import(const std::string& list, const std::string& participating) {
    WriteFile(dir_ / "bank.txt", list);
    WriteFile(dir_ / "DUVOBANKID.txt", participating);
    return ImportBankFiles(*pub_, dir_ / "bank.txt", dir_ / "DUVOBANKID.txt");
  }
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    for (const db::Row& r :
         pub_->Query("SELECT * FROM BANKID ORDER BY BKID, BKBRANCH")) {
      rows.push_back(r.Text("BKID") + "|" + r.Text("BKBRANCH") + "|" + r.Text("BKNAME") + "|" +
                     r.Text("BKSHORTNAME") + "|" + r.Text("BKADDR") + "|" + r.Text("BKBRTEL"));
    }
    return rows;
  }
  TempDir dir_;
  std::unique_ptr<db::Connection> pub_;
};

TEST_F(BankImportTest, ImportsParticipatingBanksAndBranches) {
  // The 0040037 address holds a full-width blank that the import removes, and 007 has a branch
  // line but no bank line.
  const std::string list = Line("004", "臺灣銀行", "", "台北市重慶南路一段120號", "02-23493456") +
                           Line("0040037", "營業部", "營業部", "台北市　重慶南路", "02-2349") +
                           Line("0040059", "公庫部", "公庫部") + Line("005", "土地銀行") +
                           Line("0050016", "館前分行", "館前") +
                           Line("0050028", "城東分行", "城東") +
                           Line("0070011", "孤兒分行", "孤兒") +  // no bank line for 007
                           Line("008", "華南銀行") + Line("0080012", "城內分行");
  // 004 is listed by its code; 005 and 007 by one branch each, whose first three characters
  // name the bank: every row of those banks takes part. 008 is not listed at all.
  BankImport r = Import(list, "004\r\n0050016 館前\r\n0070011\r\n");
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.message, kBankImportDone);
  EXPECT_EQ(Rows(), (std::vector<std::string>{
                        "004||臺灣銀行||台北市重慶南路一段120號|02-23493456",
                        "004|0037|臺灣銀行 營業部|營業部|台北市重慶南路|02-2349",
                        "004|0059|臺灣銀行 公庫部|公庫部||",
                        "005||土地銀行|||",
                        "005|0016|土地銀行 館前分行|館前||",
                        "005|0028|土地銀行 城東分行|城東||",
                        // The branch of a bank without its own line takes the last bank's name.
                        "007|0011|土地銀行 孤兒分行|孤兒||",
                    }));
  // Nine records are parsed: seven are kept and two are dropped.
  EXPECT_EQ(r.rows, 7u);
  EXPECT_EQ(r.dropped, 2u);  // 008 and its branch
}

TEST(ParticipatingListTest, ALineAdmitsItsBankByThreeCharactersOrItsBranchBySeven) {
  // "004" admits a bank, and "0110015" admits bank 011 and one branch. " 812" admits only the
  // branch key "812". "05" is too short and "ABC0001" is not digits. "0170023xyz" admits bank 017
  // and branch 0170023.
  const ParticipatingList list({"004", "0110015", " 812", "05", "ABC0001", "0170023xyz"});
  const struct {
    const char* bank;
    const char* branch;
    bool takes_part;
  } cases[] = {
      {"004", "", true},      {"004", "0037", true},  // bank line
      {"011", "0015", true},  {"011", "0020", true},  // by its first 3 characters
      {"011", "", true},                              // the bank's own row too
      {"017", "0099", true},                          // text after the code is ignored
      {"812", "", true},       // " 812": its first 7 trimmed are the bank row's code
      {"812", "0001", false},  // but its first 3 (" 81") name no bank
      {"050", "", false},     {"ABC", "0001", false}, {"012", "0015", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(list.Participates(c.bank, c.branch), c.takes_part) << c.bank << c.branch;
  }
}

TEST_F(BankImportTest, LastLineIsARecordToo) {
  // Two records in, two rows out: the final line, ending in CRLF, is kept.
  BankImport r = Import(Line("004", "臺灣銀行") + Line("0040037", "營業部"), "004\n");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(Rows().size(), 2u);
}

TEST_F(BankImportTest, RefusedFilesLeaveTheTableAsItWas) {
  // The cases are, in order: a blank first line, a letter in the code, a blank instead of the
  // leading digit, X as the digit, and a two-digit code.
  const struct {
    std::string list;
    std::string why;
  } cases[] = {
      {"\r\n" + Line("004", "臺灣銀行"), "第1行空白"},
      {Line("004", "臺灣銀行") + Line("00A0037", "營業部"), "檔案格式錯誤。"},
      {Line("004", "臺灣銀行") + " 004     營業部\r\n", "檔案格式錯誤。"},
      {Line("004", "臺灣銀行", "", "", "", 'X'), "檔案格式錯誤。"},
      {Line("04", "臺灣銀行"), "檔案格式錯誤。"},
  };
  for (const auto& c : cases) {
    BankImport r = Import(c.list, "004\n");
    EXPECT_FALSE(r.ok);
    // rfind at position 0 checks that the message begins with kBankImportFailed.
    EXPECT_EQ(r.message.rfind(kBankImportFailed, 0), 0u);
    EXPECT_NE(r.message.find(c.why), std::string::npos) << r.message;
    EXPECT_EQ(Rows(), (std::vector<std::string>{"999||舊資料|||"}));
  }
  WriteFile(dir_ / "bank.txt", Line("004", "臺灣銀行"));
  // A missing participating file is refused before the table is touched.
  BankImport missing = ImportBankFiles(*pub_, dir_ / "bank.txt", dir_ / "none.txt");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(Rows().size(), 1u);
}

TEST_F(BankImportTest, ParticipatingListThatNamesNoBankIsRefused) {
  const std::string list = Line("004", "臺灣銀行") + Line("0040037", "營業部");
  // Each case either names no code or holds a NUL byte. "004" followed by binary does name a bank,
  // but the NUL test refuses it.
  const struct {
    std::string participating;
    const char* what;
  } cases[] = {
      {"", "a 0-byte download"},
      {"\r\n  \r\n", "blank lines only"},
      {std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "binary without a code"},
      {std::string("004\r\n\0\x01\x02\xff", 9), "a code, but binary bytes after it"},
      {"<html><body>moved</body></html>\r\n", "text that names no bank"},
  };
  for (const auto& c : cases) {
    BankImport r = Import(list, c.participating);
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_EQ(r.message, std::string(kBankImportFailed) + "\n檔案格式錯誤。（參加行代碼檔案）")
        << c.what;
    EXPECT_EQ(Rows(), (std::vector<std::string>{"999||舊資料|||"})) << c.what;
  }
}

TEST_F(BankImportTest, FolderOrUnreadablePathIsAMissingFile) {
  WriteFile(dir_ / "bank.txt", Line("004", "臺灣銀行"));
  WriteFile(dir_ / "DUVOBANKID.txt", "004\r\n");
  // A folder in place of either file is reported as that file being missing.
  std::filesystem::create_directory(dir_ / "folder");
  const struct {
    std::filesystem::path list, participating;
    const char* reason;
  } cases[] = {
      {dir_ / "bank.txt", dir_ / "folder", "參加行代碼檔案不存在,請檢核"},
      {dir_ / "folder", dir_ / "DUVOBANKID.txt", "銀行代碼檔案不存在,請檢核"},
      // A path through a file cannot be opened whatever the rights of the user.
      {dir_ / "bank.txt" / "x", dir_ / "DUVOBANKID.txt", "銀行代碼檔案不存在,請檢核"},
      {dir_ / "bank.txt", dir_ / "DUVOBANKID.txt" / "x", "參加行代碼檔案不存在,請檢核"},
  };
  for (const auto& c : cases) {
    BankImport r = ImportBankFiles(*pub_, c.list, c.participating);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, std::string(kBankImportFailed) + "\n" + c.reason);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"999||舊資料|||"}));
  }
}

TEST_F(BankImportTest, ByteOrderMarkedFilesAreConvertedToBig5) {
  const std::string utf8 = "1004     臺灣銀行\r\n";
  // The list is UTF-8 behind its byte-order mark, and the file is expected back as Big5 without
  // the mark.
  BankImport r = Import("\xEF\xBB\xBF" + utf8, "004\n");
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(ReadFile(dir_ / "bank.txt"), *ToBig5(utf8));  // written back without the mark
  EXPECT_EQ(Rows(), (std::vector<std::string>{"004||臺灣銀行|||"}));
  // UTF-16 LE with its mark.
  std::string utf16 = "\xFF\xFE";
  // Each ASCII character becomes itself followed by a zero byte, which is UTF-16 LE.
  for (char c : std::string("1005     ")) utf16 += std::string{c, '\0'};
  utf16 += std::string("\x1F\x57\x30\x57", 4);  // 土地 in UTF-16 LE
  ASSERT_TRUE(Import(utf16, "005\n").ok);
  // The second import replaces the first, so only 005 remains.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"005||土地|||"}));
}

TEST_F(BankImportTest, EditWindowRules) {
  ASSERT_TRUE(Import(Line("004", "臺灣銀行") + Line("0040037", "營業部"), "004\n").ok);
  BankEdit edit;
  // The fields are in BankRecord order: code, branch, name, short name, address and telephone.
  edit.record = {"", "", "x", "", "", ""};
  EXPECT_EQ(SaveBank(*pub_, edit, false).message, "銀行碼欄位不得空白!!\n");
  edit.record = {"006", "", "", "", "", ""};
  EXPECT_EQ(SaveBank(*pub_, edit, false).message, "銀行名稱欄位不得空白!!\n");
  edit.record = {"004", "", "某銀行", "", "", ""};
  // The save is confirmed yet still refused, because a blank-branch add of bank 004 finds its
  // existing row first.
  BankSave dup = SaveBank(*pub_, edit, true);
  EXPECT_EQ(dup.message, "銀行帳號資料重覆!!\n");
  EXPECT_EQ(dup.title, "訊息視窗");
  EXPECT_EQ(dup.box, BoxKind::kInfo);
  EXPECT_NE(dup.existing_pkey, 0);
  edit.record = {"004", "0037", "重複", "", "", ""};
  EXPECT_EQ(SaveBank(*pub_, edit, false).message, "銀行帳號資料重覆!!\n");
  edit.record = {"006", "", "合作金庫", "", "", ""};
  // Bank 006 has no row, so a blank branch first asks, and it saves only once confirmed.
  BankSave ask = SaveBank(*pub_, edit, false);
  EXPECT_TRUE(ask.needs_confirmation);
  EXPECT_EQ(ask.message, "分行碼空白,是否儲存?");
  EXPECT_TRUE(SaveBank(*pub_, edit, true).ok);
  EXPECT_NE(FindBank(*pub_, "006", ""), 0);
}

TEST_F(BankImportTest, SearchModes) {
  ASSERT_TRUE(Import(Line("004", "臺灣銀行") + Line("0040037", "營業部", "營業") +
                         Line("0040059", "公庫部", "公庫") + Line("005", "土地銀行") +
                         Line("0050016", "館前分行", "館前"),
                     "004\n005\n")
                  .ok);
  auto code_of = [&](std::int64_t key) {
    auto row = pub_->QueryOne("SELECT BKID, BKBRANCH FROM BANKID WHERE BKPKEY = ?", {key});
    return row ? row->Text("BKID") + row->Text("BKBRANCH") : std::string();
  };
  // "0" matches any code beginning with 0, and 004's own row sorts first.
  EXPECT_EQ(code_of(SearchByCode(*pub_, "0")), "004");
  EXPECT_EQ(code_of(SearchByCode(*pub_, "005")), "005");
  // This means bank 004 with a branch beginning "0"; the empty branch does not match, so 0037 is
  // found.
  EXPECT_EQ(code_of(SearchByCode(*pub_, "0040")), "0040037");
  // This means bank 004 with a branch beginning "005".
  EXPECT_EQ(code_of(SearchByCode(*pub_, "004005")), "0040059");
  EXPECT_EQ(code_of(SearchByName(*pub_, "土地")), "005");
  EXPECT_EQ(code_of(SearchByShortName(*pub_, "公庫")), "0040059");
  EXPECT_EQ(code_of(SearchBranchByName(*pub_, "004", "公庫")), "0040059");
  // A bare "%" is escaped, and no name contains it.
  EXPECT_EQ(SearchByName(*pub_, "%"), 0);  // wildcards are literal
  EXPECT_EQ(SearchByCode(*pub_, ""), 0);
}

}  // namespace
}  // namespace duvo::masterdata
