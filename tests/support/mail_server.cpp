/*
 * Runs an SMTP server for mail tests on a loopback port, with TLS from the first byte under
 * kImplicitTls or after STARTTLS under kStartTls. Run accepts one client at a time and hands it to
 * Serve, which drives the dialogue through Peer, a socket wrapper that can switch to TLS
 * mid-connection. Each message received goes into messages_, and recipients named through
 * RejectRecipient get a 550; both containers are shared with the test thread under mutex_. An
 * empty user turns authentication off.
 */
#include "support/mail_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <stdexcept>

namespace duvo::testing {
namespace {

const std::string kFixtures = DUVO_MAIL_FIXTURES;

// Same binding as ListenOnLoopback: the zeroed port lets the system choose, and getsockname reads
// it back.
int Listen(int* port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
    throw std::runtime_error("test mail server cannot listen");
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  *port = ntohs(addr.sin_port);
  return fd;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string Unbase64(const std::string& text) {
  // Decoded base64 is never longer than its text, so that size is enough; text that does not
  // decode gives an empty result, which then fails the login.
  std::string out(text.size(), '\0');
  std::size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.c_str(),
                        text.size(), nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return {};
  }
  out.resize(len);
  return out;
}

// The angle-bracketed address of "MAIL FROM:<a>" / "RCPT TO:<a>".
std::string Bracketed(const std::string& line) {
  const std::size_t open = line.find('<');
  // Searching for '>' from npos finds nothing, so a line with no '<' also yields an empty address.
  const std::size_t close = line.find('>', open);
  if (open == std::string::npos || close == std::string::npos) return {};
  return line.substr(open + 1, close - open - 1);
}

// One client connection: lines in, answers out, over TLS once it started.
class Peer {
 public:
  Peer(int fd, const std::atomic<bool>& stop) : fd_(fd), stop_(stop) {}
  ~Peer() {
    // Only a connection that began TLS needs the shutdown notice and the SSL object freed.
    if (ssl_) {
      SSL_shutdown(ssl_);
      SSL_free(ssl_);
    }
    ::close(fd_);
  }

  bool StartTls(SSL_CTX* context) {
    ssl_ = SSL_new(context);
    SSL_set_fd(ssl_, fd_);
    return SSL_accept(ssl_) == 1;
  }
  bool tls() const { return ssl_ != nullptr; }

  bool ReadLine(std::string* line) {
    for (;;) {
      const std::size_t end = buffer_.find("\r\n");
      if (end != std::string::npos) {
        *line = buffer_.substr(0, end);
        buffer_.erase(0, end + 2);
        return true;
      }
      // Bytes OpenSSL already decrypted and holds do not show on the socket, so poll is skipped
      // when SSL_pending reports some.
      if (!(ssl_ && SSL_pending(ssl_) > 0)) {
        pollfd p{fd_, POLLIN, 0};
        int ready = 0;
        // Waits at most 100 polls of 50 ms, about five seconds, and gives up early when the server
        // is stopping.
        for (int waited = 0; ready == 0 && waited < 100; ++waited) {
          if (stop_) return false;
          ready = ::poll(&p, 1, 50);
        }
        if (ready <= 0) return false;
      }
      char chunk[4096];
      const int n = ssl_ ? SSL_read(ssl_, chunk, sizeof chunk)
                         : static_cast<int>(::recv(fd_, chunk, sizeof chunk, 0));
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  void Say(const std::string& text) {
    const std::string out = text + "\r\n";
    if (ssl_) {
      SSL_write(ssl_, out.data(), static_cast<int>(out.size()));
    } else {
      ::send(fd_, out.data(), out.size(), MSG_NOSIGNAL);
    }
  }

 private:
  int fd_;
  const std::atomic<bool>& stop_;
  SSL* ssl_ = nullptr;
  std::string buffer_;
};

}  // namespace

MailServer::MailServer(Mode mode, std::string user, std::string password)
    : mode_(mode), user_(std::move(user)), password_(std::move(password)) {
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (!context ||
      SSL_CTX_use_certificate_chain_file(context, (kFixtures + "/server.pem").c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context, (kFixtures + "/server.key").c_str(), SSL_FILETYPE_PEM) !=
          1) {
    throw std::runtime_error("test mail server: certificate not loaded");
  }
  ssl_context_ = context;
  listener_ = Listen(&port_);
  thread_ = std::thread([this] { Run(); });
}

MailServer::~MailServer() {
  stop_ = true;
  thread_.join();
  ::close(listener_);
  SSL_CTX_free(static_cast<SSL_CTX*>(ssl_context_));
}

void MailServer::RejectRecipient(const std::string& address) {
  std::lock_guard<std::mutex> lock(mutex_);
  rejected_.insert(address);
}

std::vector<MailServer::Received> MailServer::messages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}

std::string MailServer::CaFile() { return kFixtures + "/ca.pem"; }
std::string MailServer::OtherCaFile() { return kFixtures + "/other-ca.pem"; }

// Gives a loopback port that had a listener a moment ago and has none now, for tests of a refused
// connection.
int MailServer::ClosedPort() {
  int port = 0;
  const int fd = Listen(&port);
  ::close(fd);
  return port;
}

void MailServer::Run() {
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const int client = ::accept(listener_, nullptr, nullptr);
    if (client < 0) continue;
    ++connections_;
    // Serve returns only when the client quits, fails or times out, so a second client waits in
    // the listen backlog.
    Serve(client);
  }
}

void MailServer::Serve(int client) {
  timeval timeout{5, 0};
  ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  Peer peer(client, stop_);
  auto* context = static_cast<SSL_CTX*>(ssl_context_);
  // In implicit TLS mode the handshake comes before the greeting; a failed handshake ends the
  // connection.
  if (mode_ == Mode::kImplicitTls && !peer.StartTls(context)) return;
  peer.Say("220 localhost ESMTP test server");
  // With no user configured every client counts as logged in, so MAIL is accepted at once.
  bool authed = user_.empty();
  Received current;
  std::string line;
  auto check_login = [&](const std::string& encoded) {
    // PLAIN carries authzid, user and password separated by NUL bytes: "\0bob\0pw" checks user bob
    // with password pw; the authzid is ignored.
    const std::string plain = Unbase64(encoded);  // authzid \0 user \0 password
    const std::size_t first = plain.find('\0');
    const std::size_t second = plain.find('\0', first + 1);
    authed = first != std::string::npos && second != std::string::npos &&
             plain.substr(first + 1, second - first - 1) == user_ &&
             plain.substr(second + 1) == password_;
    peer.Say(authed ? "235 2.7.0 Authentication successful" : "535 5.7.8 Authentication failed");
  };
  while (peer.ReadLine(&line)) {
    const std::string verb = Upper(line.substr(0, line.find(' ')));
    if (verb == "EHLO") {
      peer.Say("250-localhost");
      // STARTTLS is offered only before the handshake, AUTH PLAIN only when a user is set; the
      // final "250 " line ends the list.
      if (mode_ == Mode::kStartTls && !peer.tls()) peer.Say("250-STARTTLS");
      if (!user_.empty()) peer.Say("250-AUTH PLAIN");
      peer.Say("250 8BITMIME");
    } else if (verb == "HELO") {
      peer.Say("250 localhost");
    } else if (verb == "STARTTLS" && mode_ == Mode::kStartTls && !peer.tls()) {
      peer.Say("220 2.0.0 Ready to start TLS");
      // The 220 reply goes out in plain text first; after the handshake every read and write of
      // peer goes through TLS.
      if (!peer.StartTls(context)) return;
    } else if (verb == "AUTH" && !user_.empty()) {
      // An initial response follows "AUTH PLAIN " at index 11; without one the server prompts with
      // 334 and reads the next line.
      const std::string rest = line.size() > 10 ? line.substr(11) : std::string();
      if (Upper(line.substr(0, 10)) != "AUTH PLAIN") {
        peer.Say("504 5.5.4 Unrecognized authentication type");
      } else if (!rest.empty()) {
        check_login(rest);
      } else {
        peer.Say("334 ");
        if (!peer.ReadLine(&line)) return;
        check_login(line);
      }
    } else if (verb == "MAIL") {
      if (!authed) {
        peer.Say("530 5.7.0 Authentication required");
        continue;
      }
      // A new MAIL replaces the envelope, dropping the recipients and data of any earlier one.
      current = Received{Bracketed(line), {}, {}};
      peer.Say("250 2.1.0 Ok");
    } else if (verb == "RCPT") {
      const std::string to = Bracketed(line);
      bool rejected = false;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        rejected = rejected_.count(to) > 0;
      }
      if (rejected) {
        peer.Say("550 5.1.1 <" + to + ">: Recipient address rejected");
      } else {
        // The first accepted recipient becomes `to`; every accepted one is kept in recipients.
        if (current.to.empty()) current.to = to;
        current.recipients.push_back(to);
        peer.Say("250 2.1.5 Ok");
      }
    } else if (verb == "DATA") {
      peer.Say("354 End data with <CR><LF>.<CR><LF>");
      while (peer.ReadLine(&line) && line != ".") {
        // Undoes dot-stuffing: a line starting with ".." loses its first dot, and each line is
        // stored with CRLF restored.
        current.data += (line.rfind("..", 0) == 0 ? line.substr(1) : line) + "\r\n";
      }
      std::size_t count = 0;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.push_back(current);
        count = messages_.size();
      }
      // The queue id counts every stored message, so the third gives "queued as TEST3".
      peer.Say("250 2.0.0 Ok: queued as TEST" + std::to_string(count));
    } else if (verb == "RSET") {
      current = Received{};
      peer.Say("250 2.0.0 Ok");
    } else if (verb == "NOOP") {
      peer.Say("250 2.0.0 Ok");
    } else if (verb == "HELP") {
      peer.Say("214 2.0.0 test server");
    } else if (verb == "QUIT") {
      peer.Say("221 2.0.0 Bye");
      return;
    } else {
      peer.Say("502 5.5.2 Error: command not recognized");
    }
  }
}

}  // namespace duvo::testing
