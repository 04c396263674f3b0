// A small SMTP server on 127.0.0.1 for the mail tests: STARTTLS, TLS from the first byte, or (to
// show that the client refuses it) cleartext only. Its certificate is signed by the test
// authority of tests/fixtures/mail; one connection at a time, on its own thread.
#ifndef DUVO_TESTS_SUPPORT_MAIL_SERVER_H_
#define DUVO_TESTS_SUPPORT_MAIL_SERVER_H_

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace duvo::testing {

class MailServer {
 public:
  enum class Mode { kStartTls, kImplicitTls, kCleartext };

  // With a user, the server asks for that login (AUTH PLAIN) before it takes mail.
  explicit MailServer(Mode mode, std::string user = {}, std::string password = {});
  ~MailServer();
  MailServer(const MailServer&) = delete;
  MailServer& operator=(const MailServer&) = delete;

  int port() const { return port_; }
  // RCPT TO of this address is answered "550 5.1.1 <address>: Recipient address rejected".
  void RejectRecipient(const std::string& address);

  struct Received {
    std::string from, to;                 // `to`: the first recipient
    std::vector<std::string> recipients;  // every RCPT TO taken, in order
    std::string data;                     // headers and body as sent, without the final "."
  };
  std::vector<Received> messages() const;
  int connections() const { return connections_; }

  // The test authority that signed the server's certificate, and one that did not.
  static std::string CaFile();
  static std::string OtherCaFile();
  // A loopback port on which nothing listens.
  static int ClosedPort();

 private:
  void Run();
  void Serve(int client);

  Mode mode_;
  std::string user_, password_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::set<std::string> rejected_;
  std::vector<Received> messages_;
  void* ssl_context_ = nullptr;
  std::thread thread_;
};

}  // namespace duvo::testing

#endif  // DUVO_TESTS_SUPPORT_MAIL_SERVER_H_
