/*
 * Reads, checks and writes the mail settings as keyed lines of the installation's configuration
 * file. Reading trims every value and keeps the defaults for anything missing or unparsable, and
 * decodes the stored password. Checking reports only the first problem. Writing replaces all keys
 * in a single ConfigFile::Write and decides separately whether the password line is set, cleared
 * or left alone.
 */
#include "setup/mail_settings.h"

#include <charconv>
#include <utility>
#include <vector>

#include "shared/password_codec.h"
#include "shared/strings.h"

namespace duvo {
namespace {

// The keys are chosen so that none is part of another: the configuration finds a key in the
// first line that contains it.
constexpr char kHostKey[] = "SMTPHOST";
constexpr char kPortKey[] = "SMTPPORT";
constexpr char kSecurityKey[] = "SMTPSECURITY";
constexpr char kUserKey[] = "SMTPUSER";
// Holds the encoded password, never the plain one.
constexpr char kPasswordKey[] = "SMTPPASS";
constexpr char kAddressKey[] = "SMTPFROMADDR";
constexpr char kNameKey[] = "SMTPFROMNAME";
constexpr char kBankKey[] = "SMTPBANKNAME";
constexpr char kPauseKey[] = "SMTPPAUSE";
constexpr char kCaFileKey[] = "SMTPCAFILE";

// Trimmed, so spaces around a value in the file do not count.
std::string Value(const ConfigFile& config, const char* key) {
  return Trim(config.Read(key).value);
}

// The whole text must be a decimal int. "587" passes, while "587x", "+587", an empty text or an
// out-of-range number fail, and the value's default then stays.
bool ParseInt(const std::string& text, int* value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, *value);
  return !text.empty() && ec == std::errc() && ptr == end;
}

bool HasAny(const std::string& text, const char* characters) {
  return text.find_first_of(characters) != std::string::npos;
}

}  // namespace

MailSettings ReadMailSettings(const ConfigFile& config) {
  MailSettings s;
  s.server.host = Value(config, kHostKey);
  int port = 0;
  if (ParseInt(Value(config, kPortKey), &port)) s.server.port = port;
  MailSecurity security = MailSecurity::kStartTls;
  // A mode ParseMailSecurity rejects leaves the server's own default in place.
  if (ParseMailSecurity(Value(config, kSecurityKey), &security)) s.server.security = security;
  s.server.user = Value(config, kUserKey);
  const std::string stored = Value(config, kPasswordKey);
  if (!stored.empty()) s.server.password = DecodePassword(stored);
  s.server.ca_file = Value(config, kCaFileKey);
  s.sender_address = Value(config, kAddressKey);
  s.sender_name = Value(config, kNameKey);
  const std::string bank = Value(config, kBankKey);
  if (!bank.empty()) s.bank_name = bank;
  int pause = 0;
  // A negative pause is ignored here, while one above 3600 is read as it stands and refused later
  // by CheckMailSettings.
  if (ParseInt(Value(config, kPauseKey), &pause) && pause >= 0) s.pause_seconds = pause;
  return s;
}

// The checks run in this order and stop at the first failure. For example, an empty host together
// with a bad port reports only the host.
MailRefusal CheckMailSettings(const MailSettings& s) {
  if (s.server.host.empty()) return MailRefusal::Of("未設定郵件伺服器。", MailField::kHost);
  // A space, tab, slash, backslash or @ in the host is refused.
  if (HasAny(s.server.host, " \t/\\@")) {
    return MailRefusal::Of("郵件伺服器不合法。", MailField::kHost);
  }
  if (s.server.port < 1 || s.server.port > 65535) {
    return MailRefusal::Of("連接埠不合法。", MailField::kPort);
  }
  if (s.sender_address.empty()) {
    return MailRefusal::Of("未設定寄件者地址。", MailField::kSenderAddress);
  }
  if (!IsPlainMailAddress(s.sender_address)) {
    return MailRefusal::Of("寄件者地址不合法。", MailField::kSenderAddress);
  }
  // An account without a password is refused; a password without an account passes.
  if (!s.server.user.empty() && s.server.password.empty()) {
    return MailRefusal::Of("未設定登入密碼。", MailField::kPassword);
  }
  if (s.pause_seconds < 0 || s.pause_seconds > 3600) {
    return MailRefusal::Of("寄送間隔不合法。", MailField::kPause);
  }
  return MailRefusal::None();
}

// Security mode is not compared, so switching only between TLS modes keeps the stored password.
bool MailPasswordFollows(const SmtpServer& stored, const SmtpServer& changed) {
  return stored.host == changed.host && stored.port == changed.port &&
         stored.user == changed.user && stored.ca_file == changed.ca_file;
}

MailRefusal WriteMailSettings(const ConfigFile& config, const MailSettings& s,
                              const std::optional<std::string>& new_password,
                              const LocalDateTime& now) {
  std::optional<std::string> stored_password;
  // A non-empty new password is encoded with the current time and replaces the old one.
  if (new_password && !new_password->empty()) {
    std::optional<std::string> encoded = EncodePassword(*new_password, now);
    if (!encoded) return MailRefusal::Of("密碼含有無法儲存的字元。", MailField::kPassword);
    stored_password = *encoded;
  } else if (new_password || !MailPasswordFollows(ReadMailSettings(config).server, s.server)) {
    // The stored password was given for the server and account it was stored with: it is never
    // handed to another one.
    stored_password = std::string();
  }
  std::vector<std::pair<std::string, std::string>> values = {
      {kHostKey, s.server.host},
      {kPortKey, std::to_string(s.server.port)},
      {kSecurityKey, MailSecurityName(s.server.security)},
      {kUserKey, s.server.user},
      {kAddressKey, s.sender_address},
      {kNameKey, s.sender_name},
      {kBankKey, s.bank_name},
      {kPauseKey, std::to_string(s.pause_seconds)},
      {kCaFileKey, s.server.ca_file},
  };
  // When no password decision was made, the key is left out of the write, so the existing line in
  // the file stays as it was. For example, saving with no new password and an unchanged host,
  // port, account and CA file keeps it, while changing port 587 to 465 clears it.
  if (stored_password) values.emplace_back(kPasswordKey, *stored_password);
  // One replacement of the file, so a failure leaves the old settings whole. Configurations made
  // before mail was sent have none of these lines yet: they are added.
  const IniWrite w = config.Write(values, true);
  if (!w.ok) return MailRefusal::Of(w.message, MailField::kNone, BoxKind::kWarning);
  return MailRefusal::None();
}

// Reports only whether a stored value exists; the password itself is never returned.
bool MailPasswordStored(const ConfigFile& config) { return !Value(config, kPasswordKey).empty(); }

}  // namespace duvo
