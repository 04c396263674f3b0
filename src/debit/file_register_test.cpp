/*
 * Tests the register of debit files and the read-back check on uploads, using a data database and
 * a public database created in a temporary directory. The fixture stores three waiting records and
 * writes their upload with a fixed clock, so each register entry's user, time, count and total are
 * known in advance. The tests then look the entries up through ListRegisteredFiles,
 * VerifyRegisteredFile, RegisteredFileUnchanged and SecondImportQuestion. The read-back tests
 * install a tamper function that changes the bytes the check reads, and assert that a mismatch
 * leaves nothing behind. One test checks that the streamed CheckUploadReadBack reaches the same
 * verdict as reading the whole file first and comparing it with CompareReadBack.
 */
#include "debit/file_register.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <functional>
#include <optional>

#include "core/app_state.h"
#include "core/db/migrations.h"
#include "core/file_register.h"
#include "debit/result_import.h"
#include "debit/upload.h"
#include "shared/strings.h"
#include "support/temp_dir.h"

namespace duvo::debit {
namespace {

using duvo::testing::ReadFile;
using duvo::testing::TempDir;

// Returns the lowercase hex SHA-256 of the bytes, so it can be compared directly with
// FileEntry::sha256. The hex buffer holds two characters per digest byte plus one for the
// terminating NUL that sodium_bin2hex writes.
std::string Sha256(const std::string& bytes) {
  unsigned char out[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(out, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  char hex[2 * crypto_hash_sha256_BYTES + 1];
  sodium_bin2hex(hex, sizeof hex, out, sizeof out);
  return hex;
}

// Three waiting records on 2026-12-14 of company 1A000001, verified, ready to go; the upload of
// all three is written by the clerk "CLERK" at 2026-12-11 10:00.
class FileRegisterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stops the test unless the home bank code is "099": two of the three records use a branch
    // code that begins with it and one does not.
    ASSERT_STREQ(HomeBankCode(), "099");
    data_ = db::OpenDatabase(db::DbKind::kData, dir_ / "Data01.db", "",
                             db::MigrationContext{"20261211"}, true);
    pub_ = db::OpenDatabase(db::DbKind::kPublic, dir_ / "Public.db", "",
                            db::MigrationContext{"20261211"}, true);
    data_->Execute("INSERT INTO GRPKEYSET (GRPCODE, SETID) VALUES ('G1', 'K1')");
    // The three amounts add up to 1234 + 5000000 + 1 = 5001235, the total that the register tests
    // expect for a file holding all three records.
    Add("202612110001", "C1", "0990012", "00110000010", 1234);
    Add("202612110002", "C2", "0120035", "52000000007", 5000000);
    Add("202612110003", "C3", "0990012", "00110000028", 1);
    // Marks all three customers as verified in group G1, which the records name as their group
    // code.
    for (const char* c : {"C1", "C2", "C3"}) {
      data_->Execute("INSERT INTO CTGRPDETAIL (GRPCODE, CTID, VerifyFg) VALUES ('G1', ?, 1)", {c});
    }
  }
  // Clears the read-back tamper hook after every test, so a test that fails partway cannot leave
  // changed read-backs in place for the next one.
  void TearDown() override { SetReadBackTamperForTest({}); }
  void Add(const std::string& seq, const std::string& customer, const std::string& bank_branch,
           const std::string& account, long long amount) {
    data_->Execute(
        "INSERT INTO ACMPAY (APDSEQ, APDCOMNO, APDKEYDATE, APDPAYDATE, APDCTID, APDOTHERNAME, "
        "APDBKBROUT, APDBKACTOUT, APDBKACTNAMEOUT, APDOTHERSNID, APDCASH, APDCROSSNO, APDDUEDATE, "
        "APDCANDUE, APDREMARK, APDGRPCODE, APDTYPE, APDPAYTYPE, APDPAYCODE, APDBKBRIN, APDBKACTIN, "
        "APDCOMEFROM, APDSTAT) VALUES (?, '1A000001', '20261211', '20261214', ?, ?, ?, ?, ?, "
        "'A123456789', ?, 'X1', '20261221', 0, '', 'G1', '520', '10001', '0001', '0990012', "
        "'00110000036', '人工登錄', '99')",
        {seq, customer, "客戶" + customer, bank_branch, account, customer, amount});
  }
  UploadResult Upload(const std::string& name = "ACMPAY2026121401.txt") {
    // Writes an upload of all three records, stamped with the clerk "CLERK" and the fixture clock;
    // a test that moves the clock changes the time registered for the next file.
    return WriteNewUpload(*data_, company_, "20261214", "520",
                          {"202612110001", "202612110002", "202612110003"}, false, dir_ / name,
                          "CLERK", clock_);
  }
  // The upload file turned into the bank's answer: direction "2", every debit done.
  std::filesystem::path ResultFile(const std::filesystem::path& upload) {
    // Rewrites fixed offsets of the upload's lines, so each line must be at least 153 bytes long.
    // The result is written with CR LF after every line, including the last.
    std::vector<std::string> lines = SplitLines(ReadFile(upload));
    lines.front()[43] = '2';
    lines.back()[121] = '2';
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
      lines[i].replace(129, 2, "00");
      lines[i].replace(131, 10, "123456789" + std::to_string(i));
      lines[i].replace(141, 4, "0000");
      lines[i].replace(145, 8, "20261214");
    }
    std::string text;
    for (const std::string& l : lines) text += l + "\r\n";
    duvo::testing::WriteFile(dir_ / "result.txt", text);
    return dir_ / "result.txt";
  }
  ResultImport ImportResult(const std::filesystem::path& file, const std::string& user = "CLERK") {
    // Imports through the fixture clock, so the time shown in the second-import question follows
    // clock_.Set.
    return ImportBankResult(*pub_, *data_, file, {}, {user, &clock_});
  }
  std::vector<FileEntry> Rows(const std::string& kind = "") {
    // The filter is {kind, from, to}; an empty string leaves that part unfiltered, so Rows() with
    // no argument lists every registered file.
    return ListRegisteredFiles(*data_, {kind, "", ""});
  }
  std::string Text(const std::string& sql) { return Trim(data_->Scalar(sql).AsText()); }

  TempDir dir_;
  FixedClock clock_{Date{2026, 12, 11}, 10, 0};
  UploadCompany company_{"83120451", "1A000001"};
  std::unique_ptr<db::Connection> data_, pub_;
};

TEST_F(FileRegisterTest, UploadIsRegisteredWithWhatItHolds) {
  const UploadResult r = Upload();
  ASSERT_TRUE(r.ok) << r.message;
  const std::vector<FileEntry> rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  const FileEntry& e = rows[0];
  const std::string bytes = ReadFile(dir_ / "ACMPAY2026121401.txt");
  EXPECT_EQ(e.kind, kFileDebitUpload);
  EXPECT_EQ(e.file, "ACMPAY2026121401.txt");
  EXPECT_EQ(e.path, (dir_ / "ACMPAY2026121401.txt").string());
  EXPECT_EQ(e.size, bytes.size());
  EXPECT_EQ(e.sha256, Sha256(bytes));  // the bytes in place, not those of another moment
  EXPECT_EQ(e.batch, "01");
  EXPECT_EQ(e.records, 3);
  EXPECT_EQ(e.total, 5001235);
  EXPECT_EQ(e.date, "20261214");
  EXPECT_EQ(e.user, "CLERK");
  EXPECT_EQ(e.time, "2026-12-11 10:00:00");
  EXPECT_EQ(e.outcome, kOutcomeWritten);
  EXPECT_TRUE(RegisteredFileUnchanged(e));

  // A lookup by path finds the entry just registered, and its id matches the row that the list
  // returned.
  const FileCheck same = VerifyRegisteredFile(*data_, dir_ / "ACMPAY2026121401.txt");
  EXPECT_TRUE(same.match);
  ASSERT_TRUE(same.entry);
  EXPECT_EQ(same.entry->id, e.id);
}

TEST_F(FileRegisterTest, AFileChangedByOneByteIsNoLongerTheOneWritten) {
  ASSERT_TRUE(Upload().ok);
  const std::filesystem::path path = dir_ / "ACMPAY2026121401.txt";
  std::string bytes = ReadFile(path);
  duvo::testing::WriteFile(dir_ / "copy.txt", bytes);
  // The copy has a different name and still matches, so a file is recognised by its content, not
  // by its path.
  EXPECT_TRUE(VerifyRegisteredFile(*data_, dir_ / "copy.txt").match);  // a copy is the same file
  // Byte 250 lies in the first detail (the header fills bytes 0–201). Toggling between '1' and '2'
  // guarantees that the byte changes whatever it held before.
  bytes[250] = bytes[250] == '1' ? '2' : '1';
  duvo::testing::WriteFile(dir_ / "copy.txt", bytes);
  const FileCheck changed = VerifyRegisteredFile(*data_, dir_ / "copy.txt");
  EXPECT_FALSE(changed.match);
  EXPECT_FALSE(changed.entry);
  EXPECT_FALSE(VerifyRegisteredFile(*data_, dir_ / "missing.txt").match);

  const FileEntry entry = Rows()[0];
  // Overwrites the registered file itself with the changed bytes; both the changed file and a
  // removed file must count as changed.
  duvo::testing::WriteFile(path, bytes);
  EXPECT_FALSE(RegisteredFileUnchanged(entry));
  std::filesystem::remove(path);
  EXPECT_FALSE(RegisteredFileUnchanged(entry));
}

TEST_F(FileRegisterTest, RemakeIsRegisteredBesideTheUpload) {
  ASSERT_TRUE(Upload().ok);
  clock_.Set({2026, 12, 12, 8, 30, 5, 0});
  const UploadResult r = WriteRemake(*data_, company_, "20261211", "2026121401", dir_ / "again.txt",
                                     {"SUPER", &clock_});
  ASSERT_TRUE(r.ok) << r.message;
  const std::vector<FileEntry> rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  // The list is newest first, so the remake comes before the upload. It reports the same count,
  // total and batch because it is written from the same records.
  EXPECT_EQ(rows[0].kind, kFileDebitRemake);  // newest first
  EXPECT_EQ(rows[0].file, "again.txt");
  EXPECT_EQ(rows[0].user, "SUPER");
  EXPECT_EQ(rows[0].time, "2026-12-12 08:30:05");
  EXPECT_EQ(rows[0].records, 3);
  EXPECT_EQ(rows[0].total, 5001235);
  EXPECT_EQ(rows[0].batch, "01");
  // The same records make the same bytes.
  EXPECT_EQ(rows[0].sha256, rows[1].sha256);
  EXPECT_EQ(Rows(kFileDebitUpload).size(), 1u);
  // These day filters separate the upload from the remake by the day each was registered, and a
  // range that starts after both returns nothing.
  EXPECT_EQ(ListRegisteredFiles(*data_, {"", "20261212", "20261212"}).size(), 1u);
  EXPECT_EQ(ListRegisteredFiles(*data_, {"", "", "20261211"}).size(), 1u);
  EXPECT_EQ(ListRegisteredFiles(*data_, {"", "20261213", ""}).size(), 0u);
}

TEST_F(FileRegisterTest, ResultImportIsRegisteredAndASecondImportIsAskedAbout) {
  ASSERT_TRUE(Upload().ok);
  const std::filesystem::path result = ResultFile(dir_ / "ACMPAY2026121401.txt");
  // No question is asked before the first import, since nothing has been imported yet.
  EXPECT_FALSE(SecondImportQuestion(*data_, result));
  ASSERT_TRUE(ImportResult(result).ok);
  const std::vector<FileEntry> rows = Rows(kFileDebitResult);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].outcome, kOutcomeImported);
  EXPECT_EQ(rows[0].records, 3);
  EXPECT_EQ(rows[0].total, 5001235);
  EXPECT_EQ(rows[0].date, "20261214");
  EXPECT_EQ(rows[0].batch, "01");  // the header's: the upload it answers
  EXPECT_EQ(rows[0].sha256, Sha256(ReadFile(result)));

  const std::optional<std::string> question = SecondImportQuestion(*data_, result);
  ASSERT_TRUE(question);
  EXPECT_EQ(*question, "此檔案已於 115/12/11 10:00 由 CLERK 匯入，是否再次匯入？");
  // Importing again still works when the clerk says so; the question then names the latest.
  clock_.Set({2026, 12, 12, 9, 5, 0, 0});
  ASSERT_TRUE(ImportResult(result, "OTHER").ok);
  // The second import adds a second register row rather than replacing the first, and the question
  // then names its user and time.
  EXPECT_EQ(Rows(kFileDebitResult).size(), 2u);
  EXPECT_EQ(*SecondImportQuestion(*data_, result),
            "此檔案已於 115/12/12 09:05 由 OTHER 匯入，是否再次匯入？");
  // The upload itself was written, never imported: no question about it.
  EXPECT_FALSE(SecondImportQuestion(*data_, dir_ / "ACMPAY2026121401.txt"));
}

TEST_F(FileRegisterTest, ARefusedResultFileIsRegisteredWithItsMessage) {
  ASSERT_TRUE(Upload().ok);
  // The upload is no answer: its header says it goes to the bank.
  const ResultImport r = ImportResult(dir_ / "ACMPAY2026121401.txt");
  ASSERT_FALSE(r.ok);
  const std::vector<FileEntry> rows = Rows(kFileDebitResult);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].outcome, kOutcomeRefused);
  EXPECT_EQ(rows[0].message.rfind(kBadResultFile, 0), 0u) << rows[0].message;
  EXPECT_NE(rows[0].message.find(r.detail), std::string::npos);
  EXPECT_EQ(rows[0].user, "CLERK");
  // Refused is not imported: trying again asks nothing.
  EXPECT_FALSE(SecondImportQuestion(*data_, dir_ / "ACMPAY2026121401.txt"));
}

// A disk that returns other bytes than were written: the run stops, nothing is marked, counted,
// registered or left on disk.
TEST_F(FileRegisterTest, AReadBackMismatchAbortsTheUploadWithNothingCommitted) {
  // Each case pairs a change to the read-back bytes with the part of the message it must produce.
  struct Case {
    const char* what;
    std::function<void(std::string&)> tamper;
    const char* message_part;
  };
  const Case cases[] = {
      {"an amount digit of the second detail",
       // Details start at byte 202 (200 bytes and CR LF a line); the amount is bytes 17-29, its
       // cents 28-29 (counted from 1); the trailer's total ends at offset 55, its count follows at
       // 56-65.
       [](std::string& b) { b[404 + 27] = b[404 + 27] == '0' ? '1' : '0'; }, "第 2 筆明細金額"},
      {"a cents digit of the second detail",
       [](std::string& b) { b[404 + 29] = b[404 + 29] == '0' ? '1' : '0'; }, "第 2 筆明細金額"},
      {"a cents digit of the trailer's total",
       [](std::string& b) { b[b.size() - 202 + 55] = b[b.size() - 202 + 55] == '0' ? '1' : '0'; },
       "尾筆總金額"},
      {"a transaction number", [](std::string& b) { b[202 + 16] = 'Z'; }, "第 1 筆明細序號"},
      {"a detail lost", [](std::string& b) { b.erase(202, 202); }, "明細筆數 2，應為 3"},
      {"the trailer's count", [](std::string& b) { b[b.size() - 202 + 65] = '9'; }, "尾筆總筆數"},
      {"a record cut short", [](std::string& b) { b.erase(300, 1); }, "檔案讀回檢查失敗"},
  };
  for (const Case& c : cases) {
    // The tamper applies only to the bytes read back. The file written to disk is unchanged, so
    // any failure must come from the check itself.
    SetReadBackTamperForTest(c.tamper);
    const UploadResult r = Upload();
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_NE(r.message.find(c.message_part), std::string::npos) << c.what << ": " << r.message;
    EXPECT_NE(r.message.find("檔案未拷貝"), std::string::npos) << c.what;
    // After every failed case the records are still waiting, the batch number is unused, no
    // pending file or register row exists, and no upload file is left in the directory.
    EXPECT_EQ(Text("SELECT COUNT(*) FROM ACMPAY WHERE APDSTAT = '99'"), "3") << c.what;
    EXPECT_EQ(NextBatch(*data_, "20261214"), "01") << c.what;
    EXPECT_EQ(Text("SELECT COUNT(*) FROM PENDINGFILE"), "0") << c.what;
    EXPECT_TRUE(Rows().empty()) << c.what;
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      if (entry.path().filename().string().find("ACMPAY") != std::string::npos) ++files;
    }
    EXPECT_EQ(files, 0u) << c.what;
  }
  SetReadBackTamperForTest({});
  // A clean upload succeeds after all the failed attempts, showing that none of them left behind
  // state that would block it.
  EXPECT_TRUE(Upload().ok);
}

TEST_F(FileRegisterTest, AReadBackMismatchStopsARemake) {
  ASSERT_TRUE(Upload().ok);
  // The tamper changes a byte inside the first detail, so the remake's check reports a mismatch.
  SetReadBackTamperForTest([](std::string& b) { b[202 + 20] = '7'; });
  const UploadResult r =
      WriteRemake(*data_, company_, "20261211", "2026121401", dir_ / "again.txt");
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.message.find("檔案讀回檢查不符"), std::string::npos) << r.message;
  // The remake's target file is not left on disk, and the register still holds only the upload.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "again.txt"));
  EXPECT_EQ(Rows().size(), 1u);
}

// The check reads the file from disk line by line and compares as it goes; whatever the file
// holds, its verdict is the one of the whole file read first and compared after.
TEST_F(FileRegisterTest, TheStreamedReadBackJudgesAsTheWholeFileWould) {
  ASSERT_TRUE(Upload().ok);
  const std::string written = ReadFile(dir_ / "ACMPAY2026121401.txt");
  std::string why;
  const std::optional<ReadBackContent> read = ReadUploadBack(dir_ / "ACMPAY2026121401.txt", &why);
  ASSERT_TRUE(read) << why;
  ASSERT_EQ(read->items.size(), 3u);
  UploadMeant meant;  // in whole dollars, as the upload means them
  // The expected amounts are the read-back cents divided by 100. This works only because every
  // fixture amount is in whole dollars: 1234 dollars reads back as 123400 cents, and 123400 / 100
  // gives 1234 again.
  for (const ReadBackItem& item : read->items) meant.Add(item.key, item.amount / 100);
  meant.count = read->count;
  meant.total = read->total / 100;
  const ReadBackContent meant_cents = *read;
  auto flip = [](std::string& b, std::size_t at) { b[at] = b[at] == '0' ? '1' : '0'; };
  struct Case {
    const char* what;
    std::function<void(std::string&)> change;
    const char* message_part;  // empty: the file passes
  };
  const Case cases[] = {
      {"as written", [](std::string&) {}, ""},
      {"blank lines and bare line feeds",
       [](std::string& b) {
         // Removes every CR and surrounds the content with blank lines, one of them only spaces.
         // Lines with nothing above a space are skipped, so the file must still pass.
         std::string out = "\r\n   \n";
         for (const char c : b) {
           if (c != '\r') out += c;
         }
         b = out + "\n\n";
       },
       ""},
      {"an amount digit of the third detail", [&](std::string& b) { flip(b, 606 + 27); },
       "第 3 筆明細金額"},
      {"a transaction number and a later amount",
       [&](std::string& b) {
         // Two differences in different details: only the first is reported, so the message names
         // detail 1's transaction number and not detail 3's amount.
         b[202 + 16] = 'Z';
         flip(b, 606 + 27);
       },
       "第 1 筆明細序號"},
      {"a detail lost and another changed",
       [&](std::string& b) {
         // The count is compared before any detail, so the lost detail is reported even though
         // another detail was also changed.
         b.erase(404, 202);
         b[202 + 16] = 'Z';
       },
       "明細筆數 2，應為 3"},
      {"a detail more", [](std::string& b) { b.insert(404, b.substr(202, 202)); },
       "明細筆數 4，應為 3"},
      {"the trailer's count", [](std::string& b) { b[b.size() - 202 + 65] = '9'; }, "尾筆總筆數"},
      {"the trailer's total", [&](std::string& b) { flip(b, b.size() - 202 + 55); }, "尾筆總金額"},
      {"a detail cut short", [](std::string& b) { b.erase(300, 1); }, "檔案讀回檢查失敗"},
      {"the trailer cut short", [](std::string& b) { b.erase(b.size() - 10); }, "檔案讀回檢查失敗"},
      {"the header alone", [](std::string& b) { b.erase(202); }, "缺少首筆或尾筆資料"},
      {"nothing", [](std::string& b) { b.clear(); }, "缺少首筆或尾筆資料"},
  };
  for (const Case& c : cases) {
    std::string bytes = written;
    c.change(bytes);
    duvo::testing::WriteFile(dir_ / "changed.txt", bytes);
    const std::optional<std::string> streamed = CheckUploadReadBack(dir_ / "changed.txt", meant);
    // The whole file at once, through the plain comparison.
    std::optional<std::string> whole;
    std::string whole_why;
    if (const auto found = ReadUploadBack(dir_ / "changed.txt", &whole_why)) {
      // CompareReadBack takes cents on both sides, so it is given the read-back itself as the
      // expected content, while CheckUploadReadBack takes whole dollars.
      whole = CompareReadBack(meant_cents, *found);
    } else {
      whole = ReadBackUnreadable(whole_why);
    }
    // The streamed verdict must equal the whole-file verdict exactly, including the message text,
    // in every case.
    EXPECT_EQ(streamed, whole) << c.what;
    if (*c.message_part == '\0') {
      // The dereference in the failure message runs only when the expectation fails, which is
      // exactly when streamed holds a message.
      EXPECT_FALSE(streamed) << c.what << ": " << *streamed;
    } else {
      ASSERT_TRUE(streamed) << c.what;
      EXPECT_NE(streamed->find(c.message_part), std::string::npos) << c.what << ": " << *streamed;
      EXPECT_NE(streamed->find("檔案未拷貝"), std::string::npos) << c.what;
    }
  }
  // A file that cannot be opened yields "無法讀取 " followed by its path, passed through
  // ReadBackUnreadable.
  EXPECT_EQ(*CheckUploadReadBack(dir_ / "missing.txt", meant),
            ReadBackUnreadable("無法讀取 " + (dir_ / "missing.txt").string()));
}

TEST(ReadBackCompare, NamesTheFirstDifference) {
  // Two details of 10 and 20 with a count of 2 and a total of 30. The first case changes only the
  // total, the second only the second amount.
  const ReadBackContent meant{{{"A1", 10}, {"A2", 20}}, 2, 30};
  EXPECT_FALSE(CompareReadBack(meant, meant));
  ReadBackContent found = meant;
  found.total = 31;
  EXPECT_EQ(*CompareReadBack(meant, found),
            "檔案讀回檢查不符：尾筆總金額 31，應為 30，檔案未拷貝。");
  found = meant;
  found.items[1].amount = 21;
  EXPECT_EQ(*CompareReadBack(meant, found),
            "檔案讀回檢查不符：第 2 筆明細金額 21，應為 20，檔案未拷貝。");
}

}  // namespace
}  // namespace duvo::debit
