// A small HTTPS file server for benchmarks inside the loopback network
// (tests/platform/https_loopback.sh started with FOLIVEX_HTTPS_SERVER=none):
// GET of FOLDER/www/PATH on 127.0.0.1:443, HTTP/1.1 with Content-Length and
// keep-alive, the certificate and key made by that script. Native code, so
// that a download's speed measures the client: the tests' own server is
// Python and tops out near the speed of the clients it serves.
// One connection at a time; nothing but files and 404.
#pragma once
#include <atomic>
#include <string>
#include <thread>

class TlsFileServer {
 public:
  // Serves folder/www with folder/server.pem and folder/server.key on
  // 127.0.0.1:port; listening() tells whether it could.
  TlsFileServer(const std::string& folder, int port);
  ~TlsFileServer();
  TlsFileServer(const TlsFileServer&) = delete;
  TlsFileServer& operator=(const TlsFileServer&) = delete;

  bool listening() const { return listen_fd_ >= 0; }
  // Why it is not listening, when it is not.
  const std::string& error() const { return error_; }

 private:
  void serve();
  void serve_connection(int fd);

  std::string www_;
  std::string error_;
  void* ctx_ = nullptr;  // SSL_CTX
  int listen_fd_ = -1;
  std::atomic<int> connection_fd_{-1};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};
