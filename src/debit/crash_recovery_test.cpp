// A child process is killed at each step of writing a bank file and of reading the bank's
// answer; afterwards the recovery of the next start runs, and the files and the database must
// still agree: every record marked sent is in a finished file and every file's records are
// marked, no batch or transaction number is handed out twice, and nothing temporary is left.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <set>

#include "core/db/migrations.h"
#include "core/fail_point.h"
#include "core/pending_files.h"
#include "debit/records.h"
#include "debit/result_import.h"
#include "debit/upload.h"
#include "shared/atomic_file.h"
#include "shared/strings.h"
#include "support/temp_dir.h"

namespace duvo::debit {
namespace {

using duvo::testing::ReadFile;
using duvo::testing::TempDir;

// The pay date of every seeded record, and part of every batch file name and batch key.
constexpr char kPayDate[] = "20261214";

class CrashRecoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!FailPointsCompiledIn()) GTEST_SKIP() << "fail points are not compiled in";
    Open();
    data_->Execute("INSERT INTO GRPKEYSET (GRPCODE, SETID) VALUES ('G1', 'K1')");
    // Three waiting records of 100, 200 and 300 in group G1. SetUp runs again for each crash case,
    // after the folder has been wiped.
    for (int i = 1; i <= 3; ++i) Add(i);
    pub_ = db::OpenDatabase(db::DbKind::kPublic, dir_ / "Public.db", "",
                            db::MigrationContext{"20261211"}, true);
  }
  void Open() {
    data_ = db::OpenDatabase(db::DbKind::kData, dir_ / "Data01.db", "",
                             db::MigrationContext{"20261211"}, true);
  }
  // A waiting record of customer C<i>, verified, at the home bank.
  void Add(int i) {
    // The customer is also marked verified in its group, so ListUploadRows reports no problems and
    // Waiting includes the record.
    const std::string customer = "C" + std::to_string(i);
    data_->Execute(
        "INSERT INTO ACMPAY (APDSEQ, APDCOMNO, APDKEYDATE, APDPAYDATE, APDCTID, APDOTHERNAME, "
        "APDBKBROUT, APDBKACTOUT, APDBKACTNAMEOUT, APDOTHERSNID, APDCASH, APDCROSSNO, APDDUEDATE, "
        "APDCANDUE, APDREMARK, APDGRPCODE, APDTYPE, APDPAYTYPE, APDPAYCODE, APDBKBRIN, APDBKACTIN, "
        "APDCOMEFROM, APDSTAT) VALUES (?, '1A000001', '20261211', ?, ?, ?, '0990012', "
        "'00110000010', ?, 'A123456789', ?, ?, '20261221', 0, '', 'G1', '520', '10001', '0001', "
        "'0990012', '00110000036', '人工登錄', '99')",
        {Seq(i), kPayDate, customer, "客戶" + customer, customer, 100 * i, "X" + customer});
    data_->Execute("INSERT INTO CTGRPDETAIL (GRPCODE, CTID, VerifyFg) VALUES ('G1', ?, 1)",
                   {customer});
  }
  // Seq(3) gives "202612110003".
  static std::string Seq(int i) { return "20261211000" + std::to_string(i); }

  std::vector<std::string> Waiting() {
    std::vector<std::string> seqs;
    // Only rows without problems are kept, so these are the records the upload would accept.
    ListUploadRows(*data_, {kPayDate, "", "", "", ""}, "20261211", [&seqs](const UploadRow& r) {
      if (r.problems.empty()) seqs.push_back(r.seq);
      return true;
    });
    return seqs;
  }
  std::filesystem::path BatchFile(const std::string& batch) {
    return UploadFileName(dir_.path(), kPayDate, batch);
  }
  UploadResult Upload() {
    // The first call gets batch "01", so its file is BatchFile("01").
    const std::string batch = NextBatch(*data_, kPayDate);
    return WriteNewUpload(*data_, company_, kPayDate, "520", Waiting(), false, BatchFile(batch),
                          "CLERK", clock_);
  }
  UploadResult Remake(const std::string& batch) {
    // The batch key is the pay date plus the batch, e.g. "2026121401".
    return WriteRemake(*data_, company_, "20261211", kPayDate + batch, BatchFile(batch));
  }
  // The bank's answer to batch 01: every record debited.
  std::filesystem::path Answer() {
    // Builds the bank's answer from batch 01's own file by overwriting fixed offsets in the
    // header, the trailer and each detail line. Each detail line gets a ten-character number
    // unique to it (1234567811 for the first).
    std::vector<std::string> lines = SplitLines(ReadFile(BatchFile("01")));
    lines.front()[43] = '2';
    lines.back()[121] = '2';
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
      lines[i].replace(129, 2, "00");
      lines[i].replace(131, 10, "12345678" + std::to_string(10 + i));
      lines[i].replace(141, 4, "0000");
      lines[i].replace(145, 8, kPayDate);
    }
    std::string text;
    for (const std::string& l : lines) text += l + "\r\n";
    duvo::testing::WriteFile(dir_ / "answer.txt", text);
    return dir_ / "answer.txt";
  }

  // Runs `step` in a child process that dies at the fail point; the parent's connection is
  // closed meanwhile, as a second program would find the files.
  void CrashAt(const std::string& point, const std::function<void()>& step) {
    // Both connections are closed before the fork, so the child opens its own and no open database
    // handle is shared across the fork.
    data_.reset();
    pub_.reset();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::setenv("DUVO_FAIL_POINT", point.c_str(), 1);
      Open();
      pub_ = db::OpenDatabase(db::DbKind::kPublic, dir_ / "Public.db", "",
                              db::MigrationContext{"20261211"});
      step();
      ::_exit(0);  // the point was never reached
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), kFailPointExitCode) << point << " was not reached";
    // Reopens the databases as the next start of the program would.
    Open();
    pub_ = db::OpenDatabase(db::DbKind::kPublic, dir_ / "Public.db", "",
                            db::MigrationContext{"20261211"});
  }
  // What the next start does for this company database.
  std::vector<std::string> Recover() {
    PendingFileRecovery recovery;
    FinishPendingFiles(*data_, &recovery);
    // A zero age makes any temporary file that recovery no longer needs count as stale.
    RemoveStaleTemporaryFiles(dir_.path(), recovery.still_needed, std::chrono::seconds(0));
    return recovery.notices;
  }

  std::string Text(const std::string& sql, const db::Params& params = {}) {
    return Trim(data_->Scalar(sql, params).AsText());
  }
  std::int64_t Count(const std::string& sql, const db::Params& params = {}) {
    return data_->Scalar(sql, params).AsInt();
  }
  // Finished bank files by batch, and anything else (hidden temporary files) in the folder.
  std::map<std::string, std::string> BankFiles(std::vector<std::string>* others) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      const std::string name = entry.path().filename().string();
      // Finished files start with "ACMPAY", and the two characters at offset 14 of the name are
      // the batch. Names starting with "." are counted as temporaries.
      if (name.rfind("ACMPAY", 0) == 0) {
        files[name.substr(14, 2)] = ReadFile(entry.path());
        struct stat st {};
        ::stat(entry.path().c_str(), &st);
        EXPECT_EQ(st.st_mode & 0777, kBankFileMode) << name;
      } else if (name[0] == '.') {
        others->push_back(name);
      }
    }
    return files;
  }

  void ExpectFilesAndRecordsAgree() {
    EXPECT_EQ(Text("PRAGMA integrity_check"), "ok");
    std::vector<std::string> others;
    const std::map<std::string, std::string> files = BankFiles(&others);
    // The message, and with it others.front(), is only built when the expectation fails, so it is
    // never read from an empty vector.
    EXPECT_TRUE(others.empty()) << others.front();
    // Each file holds exactly the records of its batch, and every record that left the waiting
    // state is in the file of its batch.
    for (const auto& [batch, bytes] : files) {
      const std::vector<std::string> lines = SplitLines(bytes);
      std::size_t details = 0;
      // Detail lines start with '2'; these are compared with the non-waiting records of the same
      // batch.
      for (const std::string& l : lines) details += !l.empty() && l[0] == '2';
      EXPECT_EQ(
          static_cast<std::int64_t>(details),
          Count("SELECT COUNT(*) FROM ACMPAY WHERE APDPATCHNO = ? AND APDSTAT <> '99'", {batch}))
          << "batch " << batch;
    }
    // The reverse check: every record out of the waiting state must find its transaction number in
    // the file of its batch.
    data_->QueryEach("SELECT APDPATCHNO, APDTRNNO FROM ACMPAY WHERE APDSTAT <> '99'", {},
                     [&](const db::Row& r) {
                       const auto file = files.find(Trim(r.Text("APDPATCHNO")));
                       EXPECT_TRUE(file != files.end() &&
                                   file->second.find(Trim(r.Text("APDTRNNO"))) != std::string::npos)
                           << "record " << r.Text("APDTRNNO") << " marked without its file";
                       return true;
                     });
    // The next upload takes a batch and transaction numbers nobody has.
    Add(4);
    const std::string next = NextBatch(*data_, kPayDate);
    EXPECT_EQ(files.count(next), 0u) << "batch " << next << " used twice";
    const UploadResult r = Upload();
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.batch, next);
    // Equal counts mean no transaction number was handed out twice.
    EXPECT_EQ(Count("SELECT COUNT(DISTINCT APDTRNNO) FROM ACMPAY WHERE APDTRNNO <> ''"),
              Count("SELECT COUNT(*) FROM ACMPAY WHERE APDTRNNO <> ''"));
  }

  TempDir dir_;
  FixedClock clock_{Date{2026, 12, 11}, 10, 0};
  UploadCompany company_{"83120451", "1A000001"};
  std::unique_ptr<db::Connection> data_, pub_;
};

enum class Step { kUpload, kRemake, kImport };

struct CrashCase {
  const char* point;
  Step step;
  std::int64_t sent;      // records of batch 01 marked sent or answered afterwards
  std::int64_t answered;  // of those, answered
  bool finished_notice;   // the start tells the clerk it finished the file
};

TEST_F(CrashRecoveryTest, EveryStepLeavesFilesAndRecordsInAgreement) {
  // A crash after the temporary write leaves nothing marked, and recovery removes the file. After
  // the commit or before the rename, the records are marked, and recovery finishes the file and
  // tells the clerk. After the rename, nothing is left to do. Remake crashes keep the three sent
  // records. An import crash before its commit leaves no answer, and one after it leaves three.
  const CrashCase cases[] = {
      {"upload.after_temp_write", Step::kUpload, 0, 0, false},
      {"upload.after_commit", Step::kUpload, 3, 0, true},
      {"upload.before_rename", Step::kUpload, 3, 0, true},
      {"upload.after_rename", Step::kUpload, 3, 0, false},
      {"remake.after_temp_write", Step::kRemake, 3, 0, false},
      {"remake.before_rename", Step::kRemake, 3, 0, false},
      {"remake.after_rename", Step::kRemake, 3, 0, false},
      {"import_result.before_commit", Step::kImport, 3, 0, false},
      {"import_result.after_commit", Step::kImport, 3, 3, false},
  };
  for (const CrashCase& c : cases) {
    SCOPED_TRACE(c.point);
    data_.reset();
    pub_.reset();
    // Each case starts from an empty folder, so files from the previous case cannot satisfy this
    // one.
    std::filesystem::remove_all(dir_.path());
    std::filesystem::create_directories(dir_.path());
    SetUp();
    if (c.step != Step::kUpload) {
      // Remake and import need batch 01 written first.
      ASSERT_TRUE(Upload().ok);
    }
    // The answer is built before the crash, from the finished file of batch 01.
    const std::filesystem::path answer = c.step == Step::kImport ? Answer() : "";
    CrashAt(c.point, [&] {
      switch (c.step) {
        case Step::kUpload:
          (void)Upload();
          break;
        case Step::kRemake:
          (void)Remake("01");
          break;
        case Step::kImport:
          (void)ImportBankResult(*pub_, *data_, answer, nullptr);
          break;
      }
    });
    const std::vector<std::string> notices = Recover();
    if (c.finished_notice) {
      ASSERT_EQ(notices.size(), 1u);
      EXPECT_EQ(notices[0],
                "批號 2026121401 的扣款檔上次未完成，已完成：" + BatchFile("01").string());
    } else {
      EXPECT_TRUE(notices.empty()) << notices.front();
    }
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ACMPAY WHERE APDPATCHNO = '01' AND APDSTAT <> '99'"),
              c.sent);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ACMPAY WHERE APDSTAT = '00'"), c.answered);
    // After recovery no file is still recorded as pending.
    EXPECT_TRUE(ListPendingFiles(*data_).empty());
    ExpectFilesAndRecordsAgree();
  }
}

TEST_F(CrashRecoveryTest, ALostFileNamesItsBatchUntilTheBatchIsMadeAgain) {
  CrashAt("upload.after_commit", [&] { (void)Upload(); });
  const std::vector<PendingFile> pending = ListPendingFiles(*data_);
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].target, BatchFile("01"));
  // Removing the temporary file leaves recovery with nothing to finish.
  std::filesystem::remove(pending[0].temp);

  const std::string lost =
      "批號 2026121401 的扣款檔已遺失（資料已標示為已拷貝），請以「重新產生」重製此批號的扣款檔。";
  EXPECT_EQ(Recover(), std::vector<std::string>{lost});
  // The lost-file notice returns on every start, and the three records stay marked sent, until
  // Remake writes the batch again.
  EXPECT_EQ(Recover(), std::vector<std::string>{lost});  // every start, until it is done
  EXPECT_EQ(Count("SELECT COUNT(*) FROM ACMPAY WHERE APDSTAT = '11'"), 3);

  ASSERT_TRUE(Remake("01").ok);
  EXPECT_TRUE(Recover().empty());
  ExpectFilesAndRecordsAgree();
}

TEST_F(CrashRecoveryTest, ATemporaryFileWithOtherBytesIsNotTakenForTheBatch) {
  CrashAt("upload.before_rename", [&] { (void)Upload(); });
  const std::vector<PendingFile> pending = ListPendingFiles(*data_);
  ASSERT_EQ(pending.size(), 1u);
  std::string bytes = ReadFile(pending[0].temp);
  // Changing one byte makes the temporary file differ from what was recorded for the batch.
  bytes[300] = bytes[300] == '1' ? '2' : '1';
  duvo::testing::WriteFile(pending[0].temp, bytes);

  // Recovery reports the batch but does not rename the changed file into place; it removes it as
  // stale instead.
  ASSERT_EQ(Recover().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(BatchFile("01")));
  EXPECT_FALSE(std::filesystem::exists(pending[0].temp));  // removed as stale
}

TEST_F(CrashRecoveryTest, AFailedUploadLeavesNoTemporaryFile) {
  // A folder where the file should go: refused before anything is marked.
  std::filesystem::create_directory(BatchFile("01"));
  const UploadResult r = Upload();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM ACMPAY WHERE APDSTAT = '11'"), 0);
  std::vector<std::string> others;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    const std::string name = entry.path().filename().string();
    if (name[0] == '.') others.push_back(name);
  }
  EXPECT_TRUE(others.empty()) << others.front();
  // The failed upload used up no batch number, so "01" is still the next.
  EXPECT_EQ(NextBatch(*data_, kPayDate), "01");
}

}  // namespace
}  // namespace duvo::debit
