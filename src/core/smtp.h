// Sending mail through an SMTP server with libcurl. The connection is always encrypted: either
// the server is asked for STARTTLS and refusing it ends the attempt, or TLS starts with the
// connection. The server's certificate is verified (peer and host name); there is no way to turn
// either off. Connect and transfer time-outs are always set.
#ifndef DUVO_CORE_SMTP_H_
#define DUVO_CORE_SMTP_H_

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace duvo {

// How the connection is protected. Cleartext is not among the choices on purpose.
enum class MailSecurity { kStartTls, kImplicitTls };

// The text kept in the configuration ("STARTTLS", "TLS") and back; false for anything else.
const char* MailSecurityName(MailSecurity security);
bool ParseMailSecurity(std::string_view text, MailSecurity* security);

struct SmtpServer {
  std::string host;
  int port = 587;
  MailSecurity security = MailSecurity::kStartTls;
  std::string user;      // empty: the server takes mail without a login
  std::string password;  // plain; never logged or shown
  std::string ca_file;   // the authorities to trust; empty: the system's
  long connect_timeout_s = 15;
  long stall_timeout_s = 30;  // no progress for this long ends a message
  long check_timeout_s = 20;  // the whole of Check: the clerk waits for it
};

// An address the envelope and the headers can carry as it is: one "@" between non-empty parts,
// no blanks, no control characters and nothing that would end the angle brackets or start a
// second address.
bool IsPlainMailAddress(std::string_view address);

// The addresses of a comma-separated list, each trimmed (empty items are dropped). False, with
// the list left empty, when any of them is not plain: such a list gets no mail at all.
bool ParseMailAddresses(std::string_view list, std::vector<std::string>* addresses);

struct MailAddress {
  std::string address;
  std::string name;  // may be empty
};

struct MailMessage {
  MailAddress from;
  std::vector<std::string> to;  // plain addresses (IsPlainMailAddress), at least one
  std::string subject;
  std::string body;  // lines ended by CR LF
};

// The message as it goes over the wire: headers with the non-ASCII text encoded, the body as
// UTF-8 in base64 (so no line is too long and a "." at a line start needs no care). `date` is
// the Date header's value; `message_id` the part before "@" of the Message-ID.
std::string FormatMessage(const MailMessage& message, const std::string& date,
                          const std::string& message_id);

inline constexpr char kStoppedAnswer[] = "已停止";

struct SmtpResult {
  bool ok = false;
  // The server answered the message with a refusal (the recipient or the message itself), as
  // against not being reachable or not speaking TLS: the connection is still good.
  bool refused = false;
  std::string answer;  // the server's last answer, or what went wrong on the way to it
};

// One connection to the server, kept open between messages. Not for use by two threads at once.
class SmtpClient {
 public:
  explicit SmtpClient(SmtpServer server);
  ~SmtpClient();
  SmtpClient(const SmtpClient&) = delete;
  SmtpClient& operator=(const SmtpClient&) = delete;

  // Once `*stop` is set (by another thread), the exchange under way ends at once with
  // kStoppedAnswer. Null: nothing stops it but its time-outs.
  void SetStop(const std::atomic<bool>* stop);

  // Connects (TLS, login) and asks the server for a NOOP: the server answers and takes us.
  // Ends after the server's check_timeout_s whatever the server does.
  SmtpResult Check();
  SmtpResult Send(const MailMessage& message);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace duvo

#endif  // DUVO_CORE_SMTP_H_
