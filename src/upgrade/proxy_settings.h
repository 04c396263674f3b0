// The upgrade tool's proxy settings: per user, kept in the user's settings file. The password
// is stored in the configuration's encoded form and never handed back to a window.
#ifndef DUVO_UPGRADE_PROXY_SETTINGS_H_
#define DUVO_UPGRADE_PROXY_SETTINGS_H_

#include <string>

#include "core/download.h"
#include "core/settings_store.h"

namespace duvo::upgrade {

struct ProxySettings {
  bool basic = false;  // "BA": the proxy is known to ask for basic authentication
  std::string server;
  std::string port;
  std::string user;
  std::string password;  // plain, in memory only
};

ProxySettings LoadProxySettings(const SettingsStore& store);
// True when a password is stored (a window shows that one is, never what it is).
bool HasStoredProxyPassword(const SettingsStore& store);
// Writes the settings, trimmed. `keep_password`: leave the stored password as it is (the window
// field was left empty).
bool SaveProxySettings(SettingsStore& store, const ProxySettings& settings, bool keep_password,
                       std::string* error = nullptr);

// The port as a number; 0 when it is not one.
int ProxyPortNumber(const std::string& port);
// What the download needs: no server means the environment's proxy, if any; libcurl answers
// whichever of basic, digest or NTLM the proxy asks for.
NetworkSettings ToNetworkSettings(const ProxySettings& settings);

}  // namespace duvo::upgrade

#endif  // DUVO_UPGRADE_PROXY_SETTINGS_H_
