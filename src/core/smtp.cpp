/*
 * Sends plain-text mail through an SMTP server with libcurl. FormatMessage builds the headers and
 * a base64 body, using encoded words for non-ASCII text. SmtpClient keeps one easy handle that
 * Impl::Options sets up once; Check and Send each change a few options, run Impl::Perform and then
 * restore them. Perform turns libcurl's code and the reply lines caught by OnDebug into an
 * SmtpResult, and OnProgress lets a flag the caller sets stop a transfer.
 */
#include "core/smtp.h"

#include <curl/curl.h>
#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <random>

#include "shared/strings.h"

namespace duvo {
namespace {

void GlobalInit() {
  static std::once_flag once;
  // libcurl's global setup runs once per process, however many clients are made.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string Base64(std::string_view bytes) {
  // The encoded length counts the terminating NUL, so the string is trimmed to its text
  // afterwards.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    // Only printable ASCII counts; a control byte or any UTF-8 byte forces encoded words.
    return u >= 0x20 && u < 0x7F;
  });
}

// A header text as encoded words of at most 45 bytes each (so every word stays under the 75
// characters a word may have), cut between characters, never inside one.
std::string EncodedWords(std::string_view text) {
  if (IsAscii(text)) return std::string(text);
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    // 45 bytes encode to 60 base64 characters, and "=?UTF-8?B?" and "?=" add 12, which makes 72.
    std::size_t end = std::min(start + 45, text.size());
    // Stepping back over continuation bytes (10xxxxxx) moves the cut onto a character's first
    // byte. With "a" followed by 3-byte Chinese characters, byte 45 falls inside the 15th
    // character, which spans bytes 43 to 45, so the word ends after 43 bytes.
    while (end < text.size() && end > start &&
           (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
      --end;
    }
    // Each later word goes on a folded line that starts with CR LF and a space.
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + Base64(text.substr(start, end - start)) + "?=";
    start = end;
  }
  return out;
}

std::string AddressHeader(const MailAddress& a) {
  if (a.name.empty()) return "<" + a.address + ">";
  std::string name = EncodedWords(a.name);
  // An unchanged name is printable ASCII and is quoted instead. Backslashes are escaped before
  // quotes so the quote escapes are not doubled: a"b becomes "a\"b".
  if (name == a.name)
    name = "\"" + ReplaceAll(ReplaceAll(a.name, "\\", "\\\\"), "\"", "\\\"") + "\"";
  return name + " <" + a.address + ">";
}

// The Date header in the mail's own English form, whatever the locale of the process.
std::string MailDate() {
  static const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_gmtoff is in seconds east of UTC, so 28800 becomes 480 minutes, printed as +0800, and
  // -12600 becomes -210, printed as -0330.
  const long offset = local.tm_gmtoff / 60;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld",
                kDays[local.tm_wday], local.tm_mday, kMonths[local.tm_mon], local.tm_year + 1900,
                local.tm_hour, local.tm_min, local.tm_sec, offset < 0 ? '-' : '+',
                std::labs(offset) / 60, std::labs(offset) % 60);
  return buf;
}

std::string RandomId() {
  std::random_device device;
  char buf[40];
  // Three 32-bit values make 24 hex digits.
  std::snprintf(buf, sizeof buf, "%08x%08x%08x", device(), device(), device());
  return buf;
}

struct Upload {
  std::string data;
  std::size_t offset = 0;
};

std::size_t ReadUpload(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* upload = static_cast<Upload*>(user);
  // size * count is the room in libcurl's buffer. Once offset reaches the end this returns 0,
  // which ends the upload.
  const std::size_t n = std::min(size * count, upload->data.size() - upload->offset);
  std::memcpy(buffer, upload->data.data() + upload->offset, n);
  upload->offset += n;
  return n;
}

// The server's output is dropped, but the full count must be returned or libcurl treats the write
// as failed.
std::size_t Discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// The server's answers of one transfer: libcurl tells only the code, the clerk needs the text.
struct Answers {
  std::string last;
  std::string first_refusal;  // the first 4xx/5xx line: after it libcurl says goodbye
};

int OnDebug(CURL*, curl_infotype type, char* data, std::size_t size, void* user) {
  if (type != CURLINFO_HEADER_IN) return 0;
  std::string text(data, size);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  const std::size_t last = text.rfind('\n');
  // After trailing CR and LF are removed, only the last line of the data is kept.
  if (last != std::string::npos) text.erase(0, last + 1);
  if (text.empty()) return 0;
  auto* answers = static_cast<Answers*>(user);
  answers->last = text;
  // Later lines do not replace the first refusal, because that is the line that names what the
  // server refused.
  if ((text[0] == '4' || text[0] == '5') && answers->first_refusal.empty()) {
    answers->first_refusal = text;
  }
  return 0;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // user points at Impl::stop itself, so a flag given to SetStop after Options is still seen. A
  // non-zero return aborts the transfer.
  const auto* stop = *static_cast<const std::atomic<bool>* const*>(user);
  return stop && *stop ? 1 : 0;
}

}  // namespace

bool IsPlainMailAddress(std::string_view a) {
  const std::size_t at = a.find('@');
  const bool controls = std::any_of(a.begin(), a.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
  });
  // The address needs exactly one '@', neither first nor last, and no control byte, space or
  // special character: "a@b" passes, while "@b", "a@b@c" and "a b@c" fail.
  return !controls && at != std::string_view::npos && at > 0 && at + 1 < a.size() &&
         a.find('@', at + 1) == std::string_view::npos &&
         a.find_first_of(" <>\",;()[]\\") == std::string_view::npos;
}

bool ParseMailAddresses(std::string_view list, std::vector<std::string>* addresses) {
  addresses->clear();
  for (const std::string& item : Split(std::string(list), ',')) {
    const std::string address = Trim(item);
    // Empty items, as in "a@b,,c@d" or after a trailing comma, are skipped. An empty list gives
    // true with no addresses, and one bad address empties the whole result.
    if (address.empty()) continue;
    if (!IsPlainMailAddress(address)) {
      addresses->clear();
      return false;
    }
    addresses->push_back(address);
  }
  return true;
}

const char* MailSecurityName(MailSecurity security) {
  return security == MailSecurity::kImplicitTls ? "TLS" : "STARTTLS";
}

bool ParseMailSecurity(std::string_view text, MailSecurity* security) {
  const std::string upper = ToUpperAscii(Trim(std::string(text)));
  // Case and surrounding spaces are ignored; for an unknown name, *security keeps its value.
  if (upper == "STARTTLS") {
    *security = MailSecurity::kStartTls;
  } else if (upper == "TLS" || upper == "SSL" || upper == "SMTPS") {
    *security = MailSecurity::kImplicitTls;
  } else {
    return false;
  }
  return true;
}

std::string FormatMessage(const MailMessage& m, const std::string& date,
                          const std::string& message_id) {
  // The Message-ID domain is the text after the sender's last '@', or this fallback when there is
  // none.
  std::string domain = "duvo.invalid";
  const std::size_t at = m.from.address.rfind('@');
  if (at != std::string::npos && at + 1 < m.from.address.size()) {
    domain = m.from.address.substr(at + 1);
  }
  std::string out;
  out += "Date: " + date + "\r\n";
  out += "From: " + AddressHeader(m.from) + "\r\n";
  std::string to;
  for (const std::string& address : m.to) to += (to.empty() ? "<" : ", <") + address + ">";
  out += "To: " + to + "\r\n";
  out += "Message-ID: <" + message_id + "@" + domain + ">\r\n";
  out += "Subject: " + EncodedWords(m.subject) + "\r\n";
  out += "MIME-Version: 1.0\r\n";
  out += "Content-Type: text/plain; charset=UTF-8\r\n";
  out += "Content-Transfer-Encoding: base64\r\n";
  out += "\r\n";
  const std::string body = Base64(m.body);
  // The base64 body is cut into lines of 76 characters, each ended by CR LF.
  for (std::size_t i = 0; i < body.size(); i += 76) out += body.substr(i, 76) + "\r\n";
  return out;
}

struct SmtpClient::Impl {
  SmtpServer server;
  CURL* curl = nullptr;
  Answers answers;
  char error[CURL_ERROR_SIZE] = {0};
  const std::atomic<bool>* stop = nullptr;

  // With a 10 s connect timeout and a 30 s stall timeout, a whole send may take up to 130 s.
  long SendTimeout() const { return server.connect_timeout_s + 4 * server.stall_timeout_s; }

  void Options() {
    const std::string scheme =
        server.security == MailSecurity::kImplicitTls ? "smtps://" : "smtp://";
    std::string host = server.host;
    // A host containing ':' is taken as an IPv6 literal and put in brackets, so "::1" becomes
    // "[::1]" and the port can follow.
    if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
    const std::string url = scheme + host + ":" + std::to_string(server.port);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // STARTTLS is required, never hoped for: a server that does not offer it gets no mail.
    curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!server.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, server.ca_file.c_str());
    if (!server.user.empty()) {
      curl_easy_setopt(curl, CURLOPT_USERNAME, server.user.c_str());
      curl_easy_setopt(curl, CURLOPT_PASSWORD, server.password.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, server.connect_timeout_s);
    // If the rate stays under 1 byte per second for stall_timeout_s seconds, the transfer is
    // aborted.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, server.stall_timeout_s);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, SendTimeout());
    // Progress reporting must be on, or OnProgress is never called.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &stop);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);  // feeds OnDebug; nothing is printed
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, OnDebug);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &answers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
  }

  SmtpResult Perform() {
    error[0] = '\0';
    // Both are cleared so that a reply or message from the last transfer is not reported again.
    answers = Answers{};
    const CURLcode rc = curl_easy_perform(curl);
    SmtpResult result;
    if (rc == CURLE_ABORTED_BY_CALLBACK) {
      result.answer = kStoppedAnswer;
      return result;
    }
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    if (rc == CURLE_OK) {
      result.ok = true;
      result.answer = answers.last;
      return result;
    }
    // A refusal of the envelope or of the message: the server said no with a code of its own.
    result.refused = code >= 400 && (rc == CURLE_SEND_ERROR || rc == CURLE_WEIRD_SERVER_REPLY ||
                                     rc == CURLE_RECV_ERROR);
    // A refusal is reported with the server's own line. Other failures use libcurl's message, with
    // any refusal line added in full-width parentheses.
    if (result.refused && !answers.first_refusal.empty()) {
      result.answer = answers.first_refusal;
    } else {
      result.answer = *error ? error : curl_easy_strerror(rc);
      if (!answers.first_refusal.empty()) result.answer += "（" + answers.first_refusal + "）";
    }
    return result;
  }
};

SmtpClient::SmtpClient(SmtpServer server) : impl_(std::make_unique<Impl>()) {
  GlobalInit();
  impl_->server = std::move(server);
  impl_->curl = curl_easy_init();
  // If curl_easy_init fails, the handle stays null, and Check and Send then return a failure
  // without connecting.
  if (impl_->curl) impl_->Options();
}

SmtpClient::~SmtpClient() {
  if (impl_->curl) curl_easy_cleanup(impl_->curl);
}

void SmtpClient::SetStop(const std::atomic<bool>* stop) { impl_->stop = stop; }

SmtpResult SmtpClient::Check() {
  if (!impl_->curl) return {false, false, "無法建立連線。"};
  CURL* curl = impl_->curl;
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 0L);
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, nullptr);
  // A NOOP with no upload and no recipients only opens the session and gets a reply, under the
  // shorter check timeout.
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "NOOP");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, impl_->server.check_timeout_s);
  SmtpResult result = impl_->Perform();
  // Restoring the send timeout and the default request keeps the next Send from being a NOOP bound
  // by the check timeout.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, impl_->SendTimeout());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, nullptr);
  return result;
}

SmtpResult SmtpClient::Send(const MailMessage& message) {
  if (!impl_->curl) return {false, false, "無法建立連線。"};
  CURL* curl = impl_->curl;
  // Nothing that could end a command or a header goes on the wire.
  const bool plain = IsPlainMailAddress(message.from.address) && !message.to.empty() &&
                     std::all_of(message.to.begin(), message.to.end(),
                                 [](const std::string& a) { return IsPlainMailAddress(a); });
  if (!plain) return {false, true, "電子郵件地址不合法"};
  Upload upload{FormatMessage(message, MailDate(), RandomId()), 0};
  const std::string from = "<" + message.from.address + ">";
  curl_slist* recipients = nullptr;
  for (const std::string& address : message.to) {
    recipients = curl_slist_append(recipients, ("<" + address + ">").c_str());
  }
  curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadUpload);
  // upload lives in this stack frame, so READDATA is cleared once the transfer ends.
  curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
  SmtpResult result = impl_->Perform();
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, nullptr);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 0L);
  curl_easy_setopt(curl, CURLOPT_READDATA, nullptr);
  // The list is freed only after MAIL_RCPT no longer points at it.
  curl_slist_free_all(recipients);
  return result;
}

}  // namespace duvo
