/*
 * Tests that the read-back check guards the writing of authorization batches. A tamper hook
 * changes the bytes the check reads, while the fixture sends two demo customers as a new batch
 * into a temporary folder. A mismatch must leave no file, no registered entry and no batch, and a
 * clean retry must then start at the first serial. A remake read back wrong must write nothing,
 * while a correct remake is registered with the same hash as the original.
 */
#include "authorization/auth_readback.h"

#include <gtest/gtest.h>

#include "authorization/auth_file.h"
#include "authorization/auth_send.h"
#include "core/file_register.h"
#include "support/demo_install.h"
#include "support/temp_dir.h"

namespace duvo::authorization {
namespace {

// The demo's two business customers as a new authorization batch for 2026-12-14.
class AuthReadBackTest : public ::testing::Test {
 protected:
  // Clearing the hook here means a test that stops halfway cannot leave tampering active for later
  // tests.
  void TearDown() override { SetReadBackTamperForTest({}); }
  AuthBatchResult Send() {
    MemberCriteria criteria;
    criteria.code_kind = MemberCriteria::CodeKind::kCustomer;
    criteria.code_from = "B010000001";
    criteria.code_to = "B010000002";
    return WriteNewAuthBatch(*install.data, company, "1151214",
                             SelectMembers(*install.data, criteria), outside / "FSCDF.TXT",
                             install.clock, "CLERK");
  }
  // An empty filter counts registered files of every kind.
  std::size_t Registered() { return ListRegisteredFiles(*install.data, {}).size(); }

  testing::DemoInstall install{"Admin123"};
  testing::TempDir outside;
  AuthCompany company{"1A000001", "0012"};
};

// Bytes of the second request's serial as a disk might return them: the batch is not sent.
TEST_F(AuthReadBackTest, AMismatchLeavesNoBatchAndNoFile) {
  const RecordLayout& detail = AuthDetailLayout();
  // Each record is assumed to be followed by a two-byte line end, so 2 * (length + 2) skips the
  // header and the first detail. Adding the serial's offset plus 6 then lands on the seventh
  // character of the second detail's serial.
  const std::size_t at = 2 * (kAuthRecordLength + 2) + detail.Offset(detail.Index("serial")) + 6;
  // Swapping '9' and '8' guarantees the byte differs from what was written, whatever digit it
  // held.
  SetReadBackTamperForTest([at](std::string& b) { b[at] = b[at] == '9' ? '8' : '9'; });
  const AuthBatchResult refused = Send();
  EXPECT_FALSE(refused.ok);
  EXPECT_FALSE(refused.committed);
  EXPECT_NE(refused.message.find("第 2 筆明細序號"), std::string::npos) << refused.message;
  EXPECT_FALSE(std::filesystem::exists(outside / "FSCDF.TXT"));
  EXPECT_EQ(Registered(), 0u);
  EXPECT_TRUE(BatchesMadeOn(*install.data, "1151211").empty());

  SetReadBackTamperForTest({});
  const AuthBatchResult sent = Send();
  ASSERT_TRUE(sent.ok) << sent.message;
  // A first serial of "0000001" shows that the refused run consumed no serials.
  EXPECT_EQ(sent.first_serial, "0000001");  // the refused run gave out no serials
  const std::vector<FileEntry> rows = ListRegisteredFiles(*install.data, {});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].kind, kFileAuthFile);
  EXPECT_EQ(rows[0].records, 2);
  EXPECT_EQ(rows[0].batch, sent.batch);
  EXPECT_EQ(rows[0].user, "CLERK");
  EXPECT_TRUE(RegisteredFileUnchanged(rows[0]));

  // A re-make read back wrong writes nothing; read back right, it is registered.
  SetReadBackTamperForTest([](std::string& b) { b.erase(b.size() - 10); });
  // The tamper cuts the last ten bytes, so the trailer no longer reads and the refusal comes from
  // the unreadable path rather than a comparison.
  const AuthBatchResult bad_remake =
      RemakeAuthBatch(*install.data, company, sent.batch, outside / "AGAIN.TXT");
  EXPECT_FALSE(bad_remake.ok);
  EXPECT_NE(bad_remake.message.find("檔案讀回檢查"), std::string::npos) << bad_remake.message;
  EXPECT_FALSE(std::filesystem::exists(outside / "AGAIN.TXT"));
  SetReadBackTamperForTest({});
  const AuthBatchResult remade = RemakeAuthBatch(*install.data, company, sent.batch,
                                                 outside / "AGAIN.TXT", {"SUPER", &install.clock});
  ASSERT_TRUE(remade.ok) << remade.message;
  const std::vector<FileEntry> after = ListRegisteredFiles(*install.data, {kFileAuthRemake});
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].user, "SUPER");
  // An equal hash shows the remake reproduced the original file byte for byte.
  EXPECT_EQ(after[0].sha256, rows[0].sha256);
}

}  // namespace
}  // namespace duvo::authorization
