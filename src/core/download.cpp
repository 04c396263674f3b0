/*
 * Downloads an HTTP or HTTPS address into a file through libcurl. Download sets the shared
 * options, streams each received chunk through OnData into an AtomicFile, and commits the file
 * only when no web page was seen, every write succeeded and curl reported success. Transfer
 * carries the state OnData and Download share during one transfer. IsOffline reuses the same
 * options with short time-outs and a connect-only request. The address helpers turn backslashes
 * into slashes, test whether an address names a file and join a folder with an escaped file name.
 */
#include "core/download.h"

#include <curl/curl.h>

#include <cctype>
#include <cstdio>
#include <mutex>

#include "shared/atomic_file.h"
#include "shared/strings.h"

namespace duvo {
namespace {

// libcurl needs its global setup once before any handle; call_once gives that even when several
// threads start downloading at the same time.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Shared between Download and OnData through the WRITEDATA pointer; its pointers refer to
// Download's locals and arguments and live only for one transfer.
struct Transfer {
  AtomicFile* file;
  std::string head;  // the first bytes, to recognise a web page
  bool web_page = false;
  bool write_failed = false;
  std::size_t bytes = 0;
  const std::function<void(std::size_t)>* progress;
  const std::function<void(std::uint64_t, std::int64_t)>* sized_progress = nullptr;
  CURL* curl = nullptr;
};

// Returning anything other than n makes curl end the transfer with a write error. head gathers the
// first nine bytes across chunks: chunks of 4 and 10 bytes add 4 and then 5, and only then is the
// upper-cased head compared, so "<!doctype html>" also counts. A response shorter than nine bytes
// is never compared.
std::size_t OnData(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (t->head.size() < 9) {
    t->head.append(data, std::min(n, 9 - t->head.size()));
    if (t->head.size() >= 9 && ToUpperAscii(t->head) == "<!DOCTYPE") {
      t->web_page = true;
      return 0;  // stops the transfer
    }
  }
  // The head bytes are written as well: the check can stop the transfer but never holds bytes
  // back.
  if (!t->file->Write(std::string_view(data, n))) {
    t->write_failed = true;
    return 0;
  }
  t->bytes += n;
  // Download always sets both pointers; the callback left empty by its wrapper is skipped by the
  // bool test.
  if (t->progress && *t->progress) (*t->progress)(t->bytes);
  if (t->sized_progress && *t->sized_progress) {
    // -1 stands for an unknown size, whether curl reports none or the query itself fails.
    curl_off_t total = -1;
    if (curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total) != CURLE_OK) {
      total = -1;
    }
    (*t->sized_progress)(t->bytes, static_cast<std::int64_t>(total));
  }
  return n;
}

// Used by Download and IsOffline alike: only http and https, also after each of at most five
// redirects, with the peer certificate and host name verified.
void CommonOptions(CURL* curl, const std::string& url, const NetworkSettings& s) {
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, s.connect_timeout_s);
  // With a limit of 1 byte per second, a transfer that receives nothing for stall_timeout_s
  // seconds is ended.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, s.stall_timeout_s);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, s.total_timeout_s);
  // Keeps curl from using signals for its time-outs, which matters when a transfer runs outside
  // the main thread.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "DUVO");
  // Always the server's current file, never a cached copy.
  static curl_slist* no_cache = curl_slist_append(nullptr, "Cache-Control: no-cache");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, no_cache);
  // An empty proxy sets nothing, leaving curl to use the proxy environment variables.
  if (!s.proxy.empty()) curl_easy_setopt(curl, CURLOPT_PROXY, s.proxy.c_str());
  if (!s.proxy_user.empty()) {
    curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, s.proxy_user.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, s.proxy_password.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXYAUTH, CURLAUTH_BASIC | CURLAUTH_DIGEST | CURLAUTH_NTLM);
  }
  if (!s.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, s.ca_file.c_str());
}

}  // namespace

// Only the proxy comes from the configuration, trimmed; time-outs, login and certificate file keep
// their defaults.
NetworkSettings ReadNetworkSettings(const ConfigFile& config) {
  NetworkSettings s;
  s.proxy = Trim(config.Read("PROXY").value);
  return s;
}

namespace {

DownloadResult Download(const std::string& url, const std::filesystem::path& target,
                        const NetworkSettings& settings, const std::string& missing_hint,
                        const std::function<void(std::size_t)>& progress,
                        const std::function<void(std::uint64_t, std::int64_t)>& sized_progress) {
  DownloadResult result;
  GlobalInit();
  CURL* curl = curl_easy_init();
  if (!curl) {
    result.message = "無法開啟Internet Session！請確認是否與網際網路相連！";
    return result;
  }
  AtomicFile file(target);
  Transfer transfer{&file, {}, false, false, 0, &progress, &sized_progress, curl};
  CommonOptions(curl, url, settings);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnData);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  // An HTTP status of 400 or above becomes a curl error, so an error response is not saved as the
  // file.
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  // Zeroed so that an empty buffer after the transfer means curl left no detail, and its generic
  // text for rc is used instead.
  char error[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  const CURLcode rc = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  // Checked before rc: OnData's stop also makes rc an error, and without this order a missing file
  // would be reported as a lost connection.
  if (transfer.web_page) {
    result.web_page = true;
    result.message = "找不到這個檔案：" + url + "\r\n\r\n" + missing_hint;
    return result;
  }
  if (transfer.write_failed || !file.ok()) {
    result.message = "檔案無法寫入：" + target.string() + " " + file.error();
    return result;
  }
  if (rc != CURLE_OK) {
    result.message = "無法開啟URL！請確認是否與網際網路相連！\n" +
                     std::string(*error ? error : curl_easy_strerror(rc));
    return result;
  }
  // Reached only with no web page, no write failure and a good rc; every earlier return leaves the
  // file uncommitted.
  if (!file.Commit()) {
    result.message = "檔案無法寫入：" + file.error();
    return result;
  }
  result.ok = true;
  return result;
}

}  // namespace

DownloadResult DownloadFile(const std::string& url, const std::filesystem::path& target,
                            const NetworkSettings& settings, const std::string& missing_hint,
                            const std::function<void(std::size_t)>& progress) {
  return Download(url, target, settings, missing_hint, progress, {});
}

DownloadResult DownloadFileWithSize(
    const std::string& url, const std::filesystem::path& target, const NetworkSettings& settings,
    const std::string& missing_hint,
    const std::function<void(std::uint64_t, std::int64_t)>& progress) {
  return Download(url, target, settings, missing_hint, {}, progress);
}

bool IsOffline(const std::string& url, const NetworkSettings& settings) {
  const std::string lower = ToLowerAscii(Trim(url));
  if (!StartsWith(lower, "http://") && !StartsWith(lower, "https://")) return true;
  GlobalInit();
  CURL* curl = curl_easy_init();
  if (!curl) return true;
  NetworkSettings quick = settings;
  quick.connect_timeout_s = 5;
  quick.total_timeout_s = 8;
  CommonOptions(curl, url, quick);
  // Stops once the connection, including any TLS handshake, is made, within the 5 and 8 second
  // limits set above; no request is sent.
  curl_easy_setopt(curl, CURLOPT_CONNECT_ONLY, 1L);
  const CURLcode rc = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  return rc != CURLE_OK;
}

std::string CleanAddress(const std::string& address) {
  return ReplaceAll(Trim(address), "\\", "/");
}

// Examples: "a/b.txt" has slash 1 and dot 3, and 3 >= 1 + 2, so it names a file; "a/.txt" has dot
// 2 < 3, so not; "a.b/c" has its last dot before the slash, so not. Without any slash, any dot is
// enough.
bool NamesAFile(const std::string& raw, bool require_txt) {
  const std::string a = CleanAddress(raw);
  const std::size_t slash = a.rfind('/');
  const std::size_t dot = a.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash + 2)) return false;
  return !require_txt || EndsWithNoCase(a, ".txt");
}

std::string JoinAddress(const std::string& folder, const std::string& file) {
  std::string base = CleanAddress(folder);
  while (!base.empty() && base.back() == '/') base.pop_back();
  std::string out = base + "/";
  for (unsigned char c : file) {
    // Letters, digits and . - _ ~ pass; every other byte, including each byte of a UTF-8
    // character, becomes %XX in upper-case hex, so a space becomes %20.
    if (std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      // Room for '%', two hex digits and the terminating zero.
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

}  // namespace duvo
