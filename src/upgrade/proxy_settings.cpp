/*
 * Keeps the upgrade tool's proxy settings as keys in a SettingsStore and turns them into the
 * NetworkSettings a download uses. The password is saved through EncodePassword and read back
 * through DecodePassword. An empty stored value means no password.
 */
#include "upgrade/proxy_settings.h"

#include <cctype>

#include "shared/password_codec.h"
#include "shared/strings.h"

namespace duvo::upgrade {
namespace {

constexpr char kBasic[] = "Purge.BA";
constexpr char kServer[] = "Purge.ProxyServer";
constexpr char kPort[] = "Purge.ProxyPort";
constexpr char kUser[] = "Purge.ProxyUsername";
constexpr char kPassword[] = "Purge.ProxyPassword";

}  // namespace

ProxySettings LoadProxySettings(const SettingsStore& store) {
  ProxySettings s;
  // Only the exact text "1" counts as true; any other stored value, or none, reads as false.
  s.basic = store.Read(kBasic) == "1";
  s.server = store.Read(kServer);
  s.port = store.Read(kPort);
  s.user = store.Read(kUser);
  const std::string stored = store.Read(kPassword);
  // An empty stored value skips decoding, leaving the password empty.
  if (!stored.empty()) s.password = DecodePassword(stored);
  return s;
}

bool HasStoredProxyPassword(const SettingsStore& store) { return !store.Read(kPassword).empty(); }

bool SaveProxySettings(SettingsStore& store, const ProxySettings& s, bool keep_password,
                       std::string* error) {
  // The && chain stops at the first failed write. Keys written before it stay written, and `error`
  // holds that write's reason.
  bool ok = store.Write(kBasic, s.basic ? "1" : "0", error) &&
            store.Write(kServer, Trim(s.server), error) && store.Write(kPort, Trim(s.port), error) &&
            store.Write(kUser, Trim(s.user), error);
  // With keep_password, the password key is not touched. Otherwise a password that is blank after
  // trimming writes an empty value, which clears the stored one.
  if (ok && !keep_password) {
    const std::string plain = Trim(s.password);
    std::string stored;
    if (!plain.empty()) {
      const std::optional<std::string> encoded = EncodePassword(plain);
      // When EncodePassword gives no value, nothing is written for the password and the call
      // fails.
      if (!encoded) {
        if (error) *error = "密碼含無法保存的字元";
        return false;
      }
      stored = *encoded;
    }
    ok = store.Write(kPassword, stored, error);
  }
  return ok;
}

int ProxyPortNumber(const std::string& port) {
  const std::string p = Trim(port);
  // At most five characters, all digits, so std::stoi cannot throw. For example, "31a" gives 0 and
  // "3128" gives 3128.
  if (p.empty() || p.size() > 5) return 0;
  for (char c : p) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return 0;
  }
  return std::stoi(p);
}

NetworkSettings ToNetworkSettings(const ProxySettings& s) {
  NetworkSettings n;
  const std::string server = Trim(s.server);
  // No server leaves every field empty, so no proxy, user or password is set.
  if (!server.empty()) {
    const int port = ProxyPortNumber(s.port);
    n.proxy = (server.find("://") == std::string::npos ? "http://" : "") + server +
              (port > 0 ? ":" + std::to_string(port) : "");
    n.proxy_user = Trim(s.user);
    n.proxy_password = Trim(s.password);
  }
  return n;
}

}  // namespace duvo::upgrade
