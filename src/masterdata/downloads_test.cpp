/*
 * Exercises the download layer end to end against a local HTTP server: the fetch helper itself,
 * the address rules, and the three download-and-import entry points. Each test gets a fresh
 * temporary folder and a public database opened with migrations. The database is seeded with one
 * company and one stale BANKID row, so row counts show whether an import replaced a table. Request
 * counts and file contents taken before and after a call show that refused or failed runs fetch
 * nothing and leave earlier files and rows whole.
 */
#include "masterdata/downloads.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/big5_text.h"
#include "core/db/migrations.h"
#include "masterdata/bank_codes.h"
#include "masterdata/holidays.h"
#include "shared/big5_codec.h"
#include "support/http_server.h"
#include "support/temp_dir.h"

namespace duvo::masterdata {
namespace {

using duvo::testing::HttpServer;
using duvo::testing::ReadFile;
using duvo::testing::TempDir;
using duvo::testing::WriteFile;

class DownloadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The loopback server must be reached directly, whatever proxy the machine has.
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    // The database file lives in the temporary folder, so each test starts from a newly migrated
    // schema.
    pub_ = db::OpenDatabase(db::DbKind::kPublic, dir_ / "Public.db", "",
                            db::MigrationContext{"20261211"}, true);
    pub_->Execute("INSERT INTO Company (COID, CONAME) VALUES ('01', 'x')");
    // This stale row is what a successful bank import must remove. Afterwards BANKID holds only
    // the two parsed rows, while a failed run leaves the count unchanged.
    pub_->Execute("INSERT INTO BANKID (BKID, BKBRANCH, BKNAME) VALUES ('999', '', '舊資料')");
  }
  // The table name is spliced into the SQL, so only literal names from the tests go in.
  std::int64_t Count(const char* table) {
    return pub_->Scalar(std::string("SELECT COUNT(*) FROM ") + table).AsInt();
  }
  TempDir dir_;
  HttpServer server_;
  NetworkSettings network_;
  std::unique_ptr<db::Connection> pub_;
};

TEST_F(DownloadsTest, FetchesFileAtomicallyAndSpotsWebPages) {
  server_.Serve("/f/Holiday.txt", "0101元旦\r\n");
  DownloadResult ok = DownloadFile(server_.Url("/f/Holiday.txt"), dir_ / "h.txt", network_, "");
  ASSERT_TRUE(ok.ok) << ok.message;
  EXPECT_EQ(ReadFile(dir_ / "h.txt"), "0101元旦\r\n");

  // keep.txt holds earlier content so the next two fetches can show that a refused or failed
  // download does not overwrite the target.
  WriteFile(dir_ / "keep.txt", "earlier");
  server_.Serve("/page.txt", "<!DOCTYPE html><html>Not found</html>");
  DownloadResult page =
      DownloadFile(server_.Url("/page.txt"), dir_ / "keep.txt", network_, "請向澄川銀行查詢！");
  // A body starting with an HTML doctype is treated as an error page, not the file. The message
  // joins a not-found text, the address, a blank line and the caller's hint.
  EXPECT_TRUE(page.web_page);
  EXPECT_EQ(page.message,
            "找不到這個檔案：" + server_.Url("/page.txt") + "\r\n\r\n請向澄川銀行查詢！");
  EXPECT_EQ(ReadFile(dir_ / "keep.txt"), "earlier");  // the earlier file stays whole

  DownloadResult missing = DownloadFile(server_.Url("/none.txt"), dir_ / "keep.txt", network_, "");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.message.rfind("無法開啟URL！請確認是否與網際網路相連！", 0), 0u);
  EXPECT_EQ(ReadFile(dir_ / "keep.txt"), "earlier");
  // Any dot-named entry left in the folder is counted as a temporary file the download failed to
  // remove.
  for (auto& e : std::filesystem::directory_iterator(dir_.path())) {
    EXPECT_NE(e.path().filename().string()[0], '.') << "temporary left: " << e.path();
  }

  // A local file URL is refused. IsOffline is false for the live server and true for a closed port
  // or an empty address.
  EXPECT_FALSE(DownloadFile("file:///etc/passwd", dir_ / "x.txt", network_, "").ok);
  EXPECT_FALSE(IsOffline(server_.Url("/"), network_));
  EXPECT_TRUE(IsOffline("http://127.0.0.1:1/", network_));
  EXPECT_TRUE(IsOffline("", network_));
}

TEST_F(DownloadsTest, AddressRules) {
  // With false, a name before the extension is enough. With true, surrounding spaces and
  // backslashes are tolerated but a .csv name is refused.
  EXPECT_TRUE(NamesAFile("https://bank.example/list/Bank.txt", false));
  EXPECT_FALSE(NamesAFile("https://bank.example/list/", false));
  EXPECT_FALSE(NamesAFile("https://bank.example/list/.txt", false));
  EXPECT_TRUE(NamesAFile(" https:\\\\bank.example\\DUVOBANKID.txt ", true));
  EXPECT_FALSE(NamesAFile("https://bank.example/DUVOBANKID.csv", true));
  EXPECT_EQ(JoinAddress("https://bank.example/dl/", "Holiday.txt"),
            "https://bank.example/dl/Holiday.txt");
  // JoinAddress adds the missing slash and percent-encodes the name as UTF-8 bytes, with the space
  // becoming %20.
  EXPECT_EQ(JoinAddress("https://bank.example/dl", "例 假.txt"),
            "https://bank.example/dl/%E4%BE%8B%20%E5%81%87.txt");
}

TEST_F(DownloadsTest, BankListsDownloadedAndImported) {
  // The bank list is served as Big5 bytes, and the saved bank.txt must match them byte for byte.
  const std::string list = *ToBig5("1004     臺灣銀行\r\n10040037 營業部\r\n");
  server_.Serve("/dl/Bank.txt", list);
  server_.Serve("/dl/DUVOBANKID.txt", "004\r\n");
  DownloadImport r = DownloadBankFiles(*pub_, dir_.path(), server_.Url("/dl/Bank.txt"),
                                       server_.Url("/dl/DUVOBANKID.txt"), network_);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(Count("BANKID"), 2);
  EXPECT_EQ(ReadFile(dir_ / "bank.txt"), list);
  EXPECT_EQ(pub_->Scalar("SELECT COEBANK FROM Company").AsText(), server_.Url("/dl/Bank.txt"));

  // The request count is taken before a refused call; an address ending in a folder must be
  // rejected with no fetch.
  const int before = server_.requests();
  DownloadImport bad = DownloadBankFiles(*pub_, dir_.path(), server_.Url("/dl/"),
                                         server_.Url("/dl/DUVOBANKID.txt"), network_);
  EXPECT_EQ(bad.message, kInvalidAddress);
  EXPECT_TRUE(bad.invalid_address);
  EXPECT_EQ(server_.requests(), before);  // refused before anything is fetched

  // An error page served in place of the bank list fails the run with the error-dialog flag and
  // the bank-list hint. BANKID keeps the two rows from the earlier import.
  server_.Serve("/dl/Bank.txt", "<!DOCTYPE html>");
  DownloadImport page = DownloadBankFiles(*pub_, dir_.path(), server_.Url("/dl/Bank.txt"),
                                          server_.Url("/dl/DUVOBANKID.txt"), network_);
  EXPECT_FALSE(page.ok);
  EXPECT_TRUE(page.error_dialog);
  EXPECT_NE(page.message.find("請向財金公司查詢！"), std::string::npos);
  EXPECT_EQ(Count("BANKID"), 2);
}

// A download that arrives empty must not wipe the table it feeds.
TEST_F(DownloadsTest, EmptyDownloadsChangeNoTable) {
  pub_->Execute("INSERT INTO DUVOERRCODE (MTYPE, MCODE, MMSG) VALUES ('P', '4001', '存款不足')");
  server_.Serve("/dl/Bank.txt", *ToBig5("1004     臺灣銀行\r\n"));
  // The participating list is empty. The bank list downloads fine, but the import rejects the
  // empty file, so the stale BANKID row survives.
  server_.Serve("/dl/DUVOBANKID.txt", "");
  DownloadImport banks = DownloadBankFiles(*pub_, dir_.path(), server_.Url("/dl/Bank.txt"),
                                           server_.Url("/dl/DUVOBANKID.txt"), network_);
  EXPECT_FALSE(banks.ok);
  EXPECT_EQ(banks.message, std::string(kBankImportFailed) + "\n檔案格式錯誤。（參加行代碼檔案）");
  EXPECT_EQ(Count("BANKID"), 1);

  // An empty message-code file is refused by the parser, so the seeded row stays.
  server_.Serve("/m/duvoSysErrCode.txt", "");
  DownloadImport codes = DownloadMessageCodes(*pub_, dir_.path(), server_.Url("/m"), network_);
  EXPECT_FALSE(codes.ok);
  EXPECT_EQ(codes.message, kNotMessageCodeFile);
  EXPECT_EQ(Count("DUVOERRCODE"), 1);
}

TEST_F(DownloadsTest, HolidaysAndMessageCodes) {
  server_.Serve("/h/Holiday.txt", *ToBig5("0101元旦\r\n1010國慶日\r\n"));
  // 1151211 is today's ROC date; only its year, 115, is used to check each month and day.
  DownloadImport h = DownloadHolidays(*pub_, dir_.path(), server_.Url("/h"), "1151211", network_);
  ASSERT_TRUE(h.ok) << h.message;
  EXPECT_EQ(Count("Holiday"), 2);
  // Nothing is served under this folder, so the fetch fails. The message names the joined address
  // and the two holidays from before remain.
  DownloadImport missing =
      DownloadHolidays(*pub_, dir_.path(), server_.Url("/nowhere"), "1151211", network_);
  EXPECT_EQ(missing.message, "例假日檔下載失敗" + server_.Url("/nowhere/Holiday.txt"));
  EXPECT_EQ(Count("Holiday"), 2);

  server_.Serve("/m/duvoSysErrCode.txt", *ToBig5("P  4001      @存款不足\r\n"));
  DownloadImport m = DownloadMessageCodes(*pub_, dir_.path(), server_.Url("/m"), network_);
  ASSERT_TRUE(m.ok) << m.message;
  EXPECT_EQ(Count("DUVOERRCODE"), 1);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "duvoSysErrCode.txt"));
  // An empty folder setting is refused before any fetch.
  EXPECT_EQ(DownloadMessageCodes(*pub_, dir_.path(), "", network_).message, kInvalidAddress);
}

}  // namespace
}  // namespace duvo::masterdata
