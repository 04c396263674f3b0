// Fetching a file over HTTP(S): certificates verified, time-outs set, a proxy from the settings
// or the environment, and the file written under a temporary name that becomes the target only
// when the whole file arrived.
#ifndef DUVO_CORE_DOWNLOAD_H_
#define DUVO_CORE_DOWNLOAD_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "shared/config_file.h"

namespace duvo {

struct NetworkSettings {
  std::string proxy;            // "http://host:port"; empty: the environment's proxy, if any
  long connect_timeout_s = 10;  // to reach the server
  long stall_timeout_s = 30;    // no data for this long ends the transfer
  long total_timeout_s = 900;   // a whole transfer
  // Proxy login; the kind of authentication (basic, digest, NTLM) is what the proxy asks for.
  std::string proxy_user;
  std::string proxy_password;  // never logged
  std::string ca_file;         // the authorities to trust; empty: the system's
};

// [PROXY] of the configuration file.
NetworkSettings ReadNetworkSettings(const ConfigFile& config);

struct DownloadResult {
  bool ok = false;
  bool web_page = false;  // the server sent a web page in place of the file
  std::string message;    // for the standard error dialog
};

// Downloads url into target. A response that begins with "<!DOCTYPE" is a web page, not the
// file: "找不到這個檔案：" + url + two line breaks + missing_hint. Other failures:
// "無法開啟URL！請確認是否與網際網路相連！" with the reason.
DownloadResult DownloadFile(const std::string& url, const std::filesystem::path& target,
                            const NetworkSettings& settings, const std::string& missing_hint,
                            const std::function<void(std::size_t bytes)>& progress = {});

// As DownloadFile, handing progress the bytes received so far and the size the server announced
// (-1 when it did not).
DownloadResult DownloadFileWithSize(
    const std::string& url, const std::filesystem::path& target, const NetworkSettings& settings,
    const std::string& missing_hint,
    const std::function<void(std::uint64_t received, std::int64_t total)>& progress);

// True when the server of the address cannot be reached within a few seconds (or the address is
// not an http(s) address).
bool IsOffline(const std::string& url, const NetworkSettings& settings);

// The address with "\" turned to "/" and trimmed.
std::string CleanAddress(const std::string& address);
// An address names a file: its last "." lies at least two characters after its last "/"; with
// require_txt it also ends in ".txt" (any case).
bool NamesAFile(const std::string& address, bool require_txt);
// Folder address + "/" + file name, with characters that URLs do not carry as they are escaped.
std::string JoinAddress(const std::string& folder, const std::string& file);

}  // namespace duvo

#endif  // DUVO_CORE_DOWNLOAD_H_
