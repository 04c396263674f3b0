// A small HTTPS server on 127.0.0.1 for download tests: fixed answers per path, one connection at
// a time on its own thread. Its certificate (for localhost and 127.0.0.1) is signed by the test
// authority of tests/fixtures/mail, so a client that trusts that authority accepts it and one
// that does not refuses it.
#ifndef DUVO_TESTS_SUPPORT_HTTPS_SERVER_H_
#define DUVO_TESTS_SUPPORT_HTTPS_SERVER_H_

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace duvo::testing {

class HttpsServer {
 public:
  HttpsServer();
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  // Answers GET path with the body (status 200); other paths get 404.
  void Serve(const std::string& path, std::string body);
  // "https://127.0.0.1:PORT" + path.
  std::string Url(const std::string& path) const;
  int requests() const { return requests_; }

  // The authority that signed the server's certificate, and one that did not.
  static std::string CaFile();
  static std::string OtherCaFile();

 private:
  void Run();

  void* context_ = nullptr;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::mutex mutex_;
  std::map<std::string, std::string> routes_;
  std::thread thread_;
};

}  // namespace duvo::testing

#endif  // DUVO_TESTS_SUPPORT_HTTPS_SERVER_H_
