// A small HTTP server on 127.0.0.1 for download tests: fixed answers per path, one thread.
#ifndef DUVO_TESTS_SUPPORT_HTTP_SERVER_H_
#define DUVO_TESTS_SUPPORT_HTTP_SERVER_H_

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace duvo::testing {

// A listening TCP socket on 127.0.0.1 at a port the system picks; throws when it cannot listen.
int ListenOnLoopback(int* port, const char* who);

class HttpServer {
 public:
  HttpServer();
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Answers GET path with the body (status 200), or with the given status.
  void Serve(const std::string& path, std::string body, int status = 200);
  // "http://127.0.0.1:PORT" + path.
  std::string Url(const std::string& path) const;
  int requests() const { return requests_; }

 private:
  void Run();

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::mutex mutex_;
  std::map<std::string, std::pair<int, std::string>> routes_;
  std::thread thread_;
};

}  // namespace duvo::testing

#endif  // DUVO_TESTS_SUPPORT_HTTP_SERVER_H_
