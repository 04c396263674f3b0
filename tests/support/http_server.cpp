/*
 * Serves fixed HTTP answers from a background thread. ListenOnLoopback binds a system-chosen
 * loopback port, and the constructor starts Run. Run accepts one connection at a time, reads the
 * request head, looks the path up in routes_ and answers with Connection: close. Serve may change
 * routes_ from the test thread while Run reads it, so both hold mutex_.
 */
#include "support/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace duvo::testing {

int ListenOnLoopback(int* port, const char* who) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port, which getsockname then reads back.
  addr.sin_port = 0;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener, 16) != 0) {
    ::close(listener);
    throw std::runtime_error(std::string(who) + " cannot listen");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  *port = ntohs(addr.sin_port);
  return listener;
}

HttpServer::HttpServer() {
  listener_ = ListenOnLoopback(&port_, "test HTTP server");
  thread_ = std::thread([this] { Run(); });
}

HttpServer::~HttpServer() {
  // Run notices stop_ within one 50 ms poll; the listener closes only after the thread ended, so
  // Run never polls a closed descriptor.
  stop_ = true;
  thread_.join();
  ::close(listener_);
}

void HttpServer::Serve(const std::string& path, std::string body, int status) {
  std::lock_guard<std::mutex> lock(mutex_);
  routes_[path] = {status, std::move(body)};
}

std::string HttpServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void HttpServer::Run() {
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    int client = ::accept(listener_, nullptr, nullptr);
    if (client < 0) continue;
    std::string request;
    char buffer[4096];
    // Reads until the blank line ending the headers or until the client stops sending; any body is
    // ignored.
    while (request.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    ++requests_;
    std::string path = "/";
    const std::size_t sp1 = request.find(' ');
    const std::size_t sp2 = request.find(' ', sp1 + 1);
    // The path is the text between the first two spaces: "GET /a.zip HTTP/1.1" gives "/a.zip"; a
    // request without two spaces is looked up as "/".
    if (sp1 != std::string::npos && sp2 != std::string::npos) path = request.substr(sp1 + 1, sp2 - sp1 - 1);
    int status = 404;
    std::string body = "not here";
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = routes_.find(path);
      if (it != routes_.end()) {
        status = it->second.first;
        body = it->second.second;
      }
    }
    std::string response = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Error") +
                           "\r\nContent-Length: " + std::to_string(body.size()) +
                           "\r\nConnection: close\r\n\r\n" + body;
    std::size_t sent = 0;
    while (sent < response.size()) {
      // MSG_NOSIGNAL keeps a vanished client from raising SIGPIPE; a failed send drops the rest of
      // the answer.
      ssize_t n = ::send(client, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    ::close(client);
  }
}

}  // namespace duvo::testing
