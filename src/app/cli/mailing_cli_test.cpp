// "customers labels" and "customers registered-mail" in-process on the demo installation: the
// reply, the PDF written, and the refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli/cli.h"
#include "support/cli_run.h"
#include "support/demo_install.h"
#include "support/temp_dir.h"

namespace duvo::cli {
namespace {

namespace fs = std::filesystem;

using Reply = testing::CliReply;

// The demo company has twelve customers: A010000001-A010000010 and B010000001-B010000002.
class MailingCliTest : public ::testing::Test {
 protected:
  // Only the login password is needed; these commands send no mail.
  void SetUp() override { ::setenv("DUVO_PASSWORD", "Admin123", 1); }

  Reply Run(std::vector<std::string> args) {
    return testing::RunCompanyCli(install, std::move(args));
  }

  testing::DemoInstall install{"Admin123"};
  // Output goes outside the installation, because writing a PDF inside it is refused.
  testing::TempDir outside;
};

TEST_F(MailingCliTest, RegisteredMailNumbersTheRangeFromTheStart) {
  const std::string pdf = (outside / "mail.pdf").string();
  // The range A010000003 to A010000007 holds 5 customers. Starting at 12, they are numbered 000012
  // to 000016, six digits with leading zeros.
  const Reply r = Run({"customers", "registered-mail", "--pdf", pdf, "--start", "12", "--customers",
                       "A010000003:A010000007"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "{\"file\":\"" + pdf +
                       "\",\"letters\":5,\"pages\":1,\"first_number\":\"000012\","
                       "\"last_number\":\"000016\"}\n");
  // More than 1000 bytes is taken as a sign that the PDF has content.
  EXPECT_GT(fs::file_size(pdf), 1000u);
}

TEST_F(MailingCliTest, LabelsOfEveryCustomer) {
  const std::string pdf = (outside / "labels.pdf").string();
  const Reply r = Run({"customers", "labels", "--pdf", pdf});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "{\"file\":\"" + pdf + "\",\"labels\":12,\"pages\":1}\n");
  EXPECT_TRUE(fs::exists(pdf));
}

// Each refusal exits with 1, prints nothing on standard output, gives its exact message and
// creates no file.
TEST_F(MailingCliTest, RefusalsWriteNothing) {
  const std::string pdf = (outside / "x.pdf").string();
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"customers", "registered-mail", "--pdf", pdf, "--start", "12a"},
       "掛號起始號碼必須為 6 位以內之數字!\n"},
      {{"customers", "registered-mail", "--pdf", pdf, "--start", "999995"},
       "掛號號碼將超過 999999，有 7 筆無法編號，請修正掛號起始號碼!\n"},
      {{"customers", "labels", "--pdf", pdf, "--customers", "X:Y"}, "無符合條件之資料!!\n"},
      {{"customers", "labels", "--pdf", (install.dir / "labels.pdf").string()},
       "輸出檔不可放在安裝資料夾內：" + (install.dir / "labels.pdf").string() + "\n"},
  };
  for (const auto& c : cases) {
    const Reply r = Run(c.args);
    EXPECT_EQ(r.code, 1) << c.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(fs::exists(pdf));
  }
  EXPECT_FALSE(fs::exists(install.dir / "labels.pdf"));
}

}  // namespace
}  // namespace duvo::cli
