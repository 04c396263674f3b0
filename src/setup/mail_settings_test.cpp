#include "setup/mail_settings.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace duvo {
namespace {

using duvo::testing::ReadFile;
using duvo::testing::TempDir;
using duvo::testing::WriteFile;

class MailSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A configuration of an installation made before mail was sent.
    WriteFile(dir_ / kConfigFileName, "[DBUSERPWD] = \r\n[PROXY] = \r\n");
  }
  MailSettings Complete() const {
    MailSettings s;
    s.server.host = "mail.example.com";
    s.server.port = 465;
    s.server.security = MailSecurity::kImplicitTls;
    s.server.user = "clerk";
    s.server.ca_file = "/etc/ssl/company-ca.pem";
    s.sender_address = "billing@example.com";
    s.sender_name = "測試公司";
    s.bank_name = "北方銀行";
    s.pause_seconds = 3;
    return s;
  }
  TempDir dir_;
  ConfigFile config_{dir_ / kConfigFileName};
  LocalDateTime now_{2026, 12, 11, 10, 30, 0};
};

TEST_F(MailSettingsTest, DefaultsOfAnOlderConfiguration) {
  const MailSettings s = ReadMailSettings(config_);
  EXPECT_EQ(s.server.host, "");
  EXPECT_EQ(s.server.port, 587);
  EXPECT_EQ(s.server.security, MailSecurity::kStartTls);
  EXPECT_EQ(s.bank_name, "澄川銀行");
  EXPECT_EQ(s.pause_seconds, 1);
  EXPECT_EQ(CheckMailSettings(s).message, "未設定郵件伺服器。");
  EXPECT_FALSE(MailPasswordStored(config_));
}

TEST_F(MailSettingsTest, WrittenSettingsReadBackAndThePasswordIsNotInTheFile) {
  ASSERT_FALSE(WriteMailSettings(config_, Complete(), std::string("s3cret密碼"), now_));
  const MailSettings s = ReadMailSettings(config_);
  EXPECT_EQ(s.server.host, "mail.example.com");
  EXPECT_EQ(s.server.port, 465);
  EXPECT_EQ(s.server.security, MailSecurity::kImplicitTls);
  EXPECT_EQ(s.server.user, "clerk");
  EXPECT_EQ(s.server.password, "s3cret密碼");
  EXPECT_EQ(s.server.ca_file, "/etc/ssl/company-ca.pem");
  EXPECT_EQ(s.sender_address, "billing@example.com");
  EXPECT_EQ(s.sender_name, "測試公司");
  EXPECT_EQ(s.bank_name, "北方銀行");
  EXPECT_EQ(s.pause_seconds, 3);
  EXPECT_FALSE(CheckMailSettings(s));
  EXPECT_TRUE(MailPasswordStored(config_));
  EXPECT_EQ(ReadFile(dir_ / kConfigFileName).find("s3cret"), std::string::npos);

  // Saving without a new password keeps the stored one; an empty one removes it.
  MailSettings changed = s;
  changed.pause_seconds = 7;
  ASSERT_FALSE(WriteMailSettings(config_, changed, std::nullopt, now_));
  EXPECT_EQ(ReadMailSettings(config_).server.password, "s3cret密碼");
  EXPECT_EQ(ReadMailSettings(config_).pause_seconds, 7);
  ASSERT_FALSE(WriteMailSettings(config_, changed, std::string(), now_));
  EXPECT_FALSE(MailPasswordStored(config_));
  EXPECT_EQ(CheckMailSettings(ReadMailSettings(config_)).field, MailField::kPassword);
}

TEST_F(MailSettingsTest, TheStoredPasswordIsDroppedWhenTheServerOrAccountChanges) {
  struct Case {
    const char* what;
    void (*change)(MailSettings&);
    bool kept;
  };
  const Case cases[] = {
      {"sender, bank, pause and security",
       [](MailSettings& s) {
         s.sender_address = "other@example.com";
         s.sender_name = "別的公司";
         s.bank_name = "南方銀行";
         s.pause_seconds = 9;
         s.server.security = MailSecurity::kStartTls;
       },
       true},
      {"host", [](MailSettings& s) { s.server.host = "other.example.com"; }, false},
      {"port", [](MailSettings& s) { s.server.port = 2525; }, false},
      {"user", [](MailSettings& s) { s.server.user = "someone"; }, false},
      {"authorities", [](MailSettings& s) { s.server.ca_file = "/tmp/other.pem"; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(WriteMailSettings(config_, Complete(), std::string("s3cret"), now_));
    MailSettings changed = ReadMailSettings(config_);  // as the callers read it
    c.change(changed);
    EXPECT_EQ(MailPasswordFollows(ReadMailSettings(config_).server, changed.server), c.kept);
    ASSERT_FALSE(WriteMailSettings(config_, changed, std::nullopt, now_));
    EXPECT_EQ(MailPasswordStored(config_), c.kept);
    EXPECT_EQ(ReadMailSettings(config_).server.password, c.kept ? "s3cret" : "");
    // A new password given in the same save is the one kept.
    ASSERT_FALSE(WriteMailSettings(config_, Complete(), std::string("s3cret"), now_));
    ASSERT_FALSE(WriteMailSettings(config_, changed, std::string("new one"), now_));
    EXPECT_EQ(ReadMailSettings(config_).server.password, "new one");
  }
}

TEST_F(MailSettingsTest, AFailedWriteLeavesTheOldSettingsWhole) {
  ASSERT_FALSE(WriteMailSettings(config_, Complete(), std::string("s3cret"), now_));
  const std::string before = ReadFile(dir_ / kConfigFileName);
  MailSettings changed = Complete();
  changed.server.host = "other.example.com";
  changed.server.port = 2525;
  changed.bank_name = "銀行\xF0\x9F\x98\x80";  // no Big5 for it: the file cannot take it
  const MailRefusal r = WriteMailSettings(config_, changed, std::nullopt, now_);
  EXPECT_TRUE(r);
  EXPECT_FALSE(r.message.empty());
  EXPECT_EQ(ReadFile(dir_ / kConfigFileName), before);
  EXPECT_EQ(ReadMailSettings(config_).server.host, "mail.example.com");
  EXPECT_EQ(ReadMailSettings(config_).server.password, "s3cret");
}

TEST_F(MailSettingsTest, AnUnknownSecurityModeNeverReadsAsCleartext) {
  WriteFile(dir_ / kConfigFileName, "[SMTPSECURITY] = NONE\r\n");
  EXPECT_EQ(ReadMailSettings(config_).server.security, MailSecurity::kStartTls);
}

TEST_F(MailSettingsTest, ChecksNameTheFirstWrongSetting) {
  struct Case {
    std::function<void(MailSettings&)> change;
    MailField field;
    const char* message;
  };
  const Case cases[] = {
      {[](MailSettings& s) { s.server.host = ""; }, MailField::kHost, "未設定郵件伺服器。"},
      {[](MailSettings& s) { s.server.host = "smtp://x"; }, MailField::kHost, "郵件伺服器不合法。"},
      {[](MailSettings& s) { s.server.port = 0; }, MailField::kPort, "連接埠不合法。"},
      {[](MailSettings& s) { s.server.port = 65536; }, MailField::kPort, "連接埠不合法。"},
      {[](MailSettings& s) { s.sender_address = ""; }, MailField::kSenderAddress,
       "未設定寄件者地址。"},
      {[](MailSettings& s) { s.sender_address = "a@b>\r\nRCPT TO:<c@d"; },
       MailField::kSenderAddress, "寄件者地址不合法。"},
      {[](MailSettings& s) { s.sender_address = "billing"; }, MailField::kSenderAddress,
       "寄件者地址不合法。"},
      {[](MailSettings& s) { s.server.password = ""; }, MailField::kPassword, "未設定登入密碼。"},
      {[](MailSettings& s) { s.pause_seconds = -1; }, MailField::kPause, "寄送間隔不合法。"},
  };
  for (const Case& c : cases) {
    MailSettings s = Complete();
    s.server.password = "x";
    c.change(s);
    const MailRefusal r = CheckMailSettings(s);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.field, c.field) << c.message;
  }
  MailSettings no_login = Complete();
  no_login.server.user = "";
  EXPECT_FALSE(CheckMailSettings(no_login));
}

}  // namespace
}  // namespace duvo
