// The mail settings of an installation, kept in its configuration file: the SMTP server and how
// it is reached, the sender, the bank named in the notices' subject and the pause between
// messages. The password is kept with the same codec as the database password and is never
// handed back for showing.
#ifndef DUVO_SETUP_MAIL_SETTINGS_H_
#define DUVO_SETUP_MAIL_SETTINGS_H_

#include <optional>
#include <string>

#include "core/clock.h"
#include "core/refusal.h"
#include "core/smtp.h"
#include "shared/config_file.h"

namespace duvo {

// The bank of the notices' subject when the installation names none.
inline constexpr char kDefaultMailBankName[] = "澄川銀行";
inline constexpr int kDefaultMailPauseSeconds = 1;

struct MailSettings {
  SmtpServer server;  // its password decoded
  std::string sender_address;
  std::string sender_name;
  std::string bank_name = kDefaultMailBankName;
  int pause_seconds = kDefaultMailPauseSeconds;
};

// Reads the settings; missing ones keep their defaults (port 587, STARTTLS, the default bank,
// one second). A security mode the program does not know reads as STARTTLS: never as cleartext.
MailSettings ReadMailSettings(const ConfigFile& config);

enum class MailField { kNone, kHost, kPort, kSecurity, kSenderAddress, kUser, kPassword, kPause };
using MailRefusal = Refusal<MailField>;

// What keeps the settings from sending, naming the first missing or wrong one; none when the
// server can be tried.
MailRefusal CheckMailSettings(const MailSettings& settings);

// Said when a save dropped the stored password because the server or the account changed.
inline constexpr char kMailPasswordDropped[] =
    "郵件伺服器、連接埠、登入帳號或憑證檔已變更，已刪除原儲存的登入密碼，請重新輸入。";

// Whether a password stored for `stored` may still log in with `changed`: only when the server,
// its port, the account and the trusted authorities are the same.
bool MailPasswordFollows(const SmtpServer& stored, const SmtpServer& changed);

// Writes every setting at once (all or none). The password is written only when `new_password`
// is given (an empty one removes it); otherwise the stored one stays unless it no longer follows
// (see MailPasswordFollows): then it is removed.
MailRefusal WriteMailSettings(const ConfigFile& config, const MailSettings& settings,
                              const std::optional<std::string>& new_password,
                              const LocalDateTime& now);

// Whether a password is stored (the settings window and `mail show` say only that).
bool MailPasswordStored(const ConfigFile& config);

}  // namespace duvo

#endif  // DUVO_SETUP_MAIL_SETTINGS_H_
