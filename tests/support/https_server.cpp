/*
 * Serves fixed answers over TLS from a background thread, with the same accept loop as the plain
 * HTTP server. The constructor loads the certificate chain and key from the fixture folder before
 * it listens. Run handles one connection at a time, and routes_ is shared with Serve under mutex_.
 * Unknown paths get 404 with an empty body.
 */
#include "support/https_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "support/http_server.h"

namespace duvo::testing {
namespace {

const std::string kFixtures = DUVO_MAIL_FIXTURES;

}  // namespace

HttpsServer::HttpsServer() {
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  // A missing or mismatched certificate or key throws before any socket or thread exists.
  if (!context ||
      SSL_CTX_use_certificate_chain_file(context, (kFixtures + "/server.pem").c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context, (kFixtures + "/server.key").c_str(), SSL_FILETYPE_PEM) !=
          1) {
    throw std::runtime_error("test HTTPS server: certificate not loaded");
  }
  context_ = context;
  listener_ = ListenOnLoopback(&port_, "test HTTPS server");
  thread_ = std::thread([this] { Run(); });
}

HttpsServer::~HttpsServer() {
  stop_ = true;
  // The thread is joined before the context is freed, since Run's handshakes use it.
  thread_.join();
  ::close(listener_);
  SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

void HttpsServer::Serve(const std::string& path, std::string body) {
  std::lock_guard<std::mutex> lock(mutex_);
  routes_[path] = std::move(body);
}

std::string HttpsServer::Url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::string HttpsServer::CaFile() { return kFixtures + "/ca.pem"; }
std::string HttpsServer::OtherCaFile() { return kFixtures + "/other-ca.pem"; }

void HttpsServer::Run() {
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const int client = ::accept(listener_, nullptr, nullptr);
    if (client < 0) continue;
    // A five-second receive timeout keeps a client that never finishes its handshake or request
    // from holding the only thread.
    timeval timeout{5, 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(context_));
    SSL_set_fd(ssl, client);
    // A failed handshake skips straight to freeing the connection and counts no request.
    if (SSL_accept(ssl) == 1) {
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      ++requests_;
      std::string path = "/";
      const std::size_t start = request.find(' ');
      if (start != std::string::npos) {
        // Without a second space, substr takes the rest of the request.
        path = request.substr(start + 1, request.find(' ', start + 1) - start - 1);
      }
      std::string status = "404 Not Found";
      std::string body;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = routes_.find(path);
        if (it != routes_.end()) {
          status = "200 OK";
          body = it->second;
        }
      }
      const std::string answer = "HTTP/1.1 " + status + "\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
                                 body;
      std::size_t sent = 0;
      while (sent < answer.size()) {
        const int n = SSL_write(ssl, answer.data() + sent, static_cast<int>(answer.size() - sent));
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      // Sends the TLS close notice before the socket closes.
      SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    ::close(client);
  }
}

}  // namespace duvo::testing
