/*
 * Checks that proxy settings round-trip through a file-backed SettingsStore: trimming, a password
 * kept out of the file in plain form, keep_password leaving it alone, and the conversion to
 * NetworkSettings.
 */
#include "upgrade/proxy_settings.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace duvo::upgrade {
namespace {

TEST(UpgradeProxy, SettingsAreTrimmedAndThePasswordIsStoredEncoded) {
  testing::TempDir dir;
  SettingsStore store(dir / "duvo.conf");
  // Fields in order: basic, server, port, user, password, each with blanks to be trimmed.
  ASSERT_TRUE(SaveProxySettings(store, {true, " proxy.example ", "8080 ", " clerk", " s3cret "},
                                false));
  const std::string file = testing::ReadFile(dir / "duvo.conf");
  // The plain password must not appear anywhere in the file.
  EXPECT_EQ(file.find("s3cret"), std::string::npos);
  EXPECT_TRUE(HasStoredProxyPassword(SettingsStore(dir / "duvo.conf")));

  const ProxySettings loaded = LoadProxySettings(SettingsStore(dir / "duvo.conf"));
  EXPECT_TRUE(loaded.basic);
  EXPECT_EQ(loaded.server, "proxy.example");
  EXPECT_EQ(loaded.user, "clerk");
  EXPECT_EQ(loaded.password, "s3cret");

  // An empty field in the window keeps the stored password.
  ProxySettings changed = loaded;
  changed.password.clear();
  changed.basic = false;
  // keep_password with an emptied field leaves the stored password in place, while basic is still
  // saved as false.
  ASSERT_TRUE(SaveProxySettings(store, changed, true));
  const ProxySettings again = LoadProxySettings(SettingsStore(dir / "duvo.conf"));
  EXPECT_FALSE(again.basic);
  EXPECT_EQ(again.password, "s3cret");

  const NetworkSettings n = ToNetworkSettings(again);
  // "8080 " was trimmed on save, so it becomes the port number here.
  EXPECT_EQ(n.proxy, "http://proxy.example:8080");
  EXPECT_EQ(n.proxy_user, "clerk");
  EXPECT_EQ(n.proxy_password, "s3cret");
}

TEST(UpgradeProxy, APortThatIsNoNumberCountsAsNone) {
  EXPECT_EQ(ProxyPortNumber("3128"), 3128);
  EXPECT_EQ(ProxyPortNumber("31a"), 0);
  EXPECT_EQ(ProxyPortNumber(""), 0);
  EXPECT_EQ(ToNetworkSettings({false, "p", "x", "", ""}).proxy, "http://p");
  // A port without a server gives no proxy at all.
  EXPECT_EQ(ToNetworkSettings({false, "", "8080", "u", "p"}).proxy, "");
}

}  // namespace
}  // namespace duvo::upgrade
