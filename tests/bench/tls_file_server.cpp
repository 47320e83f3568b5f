// The server's costs are kept below any client's: the file is mapped, not
// read, and the encrypted records gather in a 1 MiB buffer in front of the
// socket, so a 300 MB body takes a few hundred writes rather than one per
// 16 KiB record.
#include "bench/tls_file_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kSendBuffer = 1 << 20;
constexpr size_t kWriteStep = 1 << 20;
constexpr size_t kRequestMax = 16 * 1024;

// The file under www for a request path, or "" for one that leaves it.
std::string file_for(const std::string& www, std::string path) {
  path = path.substr(0, path.find_first_of("?#"));
  if (path.empty() || path[0] != '/' || path.find("..") != std::string::npos) return "";
  return www + path;
}

bool write_all(SSL* ssl, const char* data, size_t size) {
  while (size > 0) {
    int n = SSL_write(ssl, data, static_cast<int>(size < kWriteStep ? size : kWriteStep));
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Answers one request (the text up to its blank line); false ends the connection.
bool answer(SSL* ssl, BIO* out, const std::string& www, const std::string& request) {
  size_t space = request.find(' ');
  size_t end = request.find(' ', space + 1);
  if (space == std::string::npos || end == std::string::npos || request.compare(0, space, "GET") != 0) return false;
  std::string path = file_for(www, request.substr(space + 1, end - space - 1));
  int fd = path.empty() ? -1 : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) close(fd);
    const char kMissing[] = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
    return write_all(ssl, kMissing, sizeof kMissing - 1) && BIO_flush(out) == 1;
  }
  size_t size = static_cast<size_t>(st.st_size);
  char head[160];
  int head_size = std::snprintf(head, sizeof head,
                                "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                                "Content-Length: %zu\r\n\r\n",
                                size);
  void* body = size ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : nullptr;
  close(fd);
  if (body == MAP_FAILED) return false;
  if (body) madvise(body, size, MADV_SEQUENTIAL);
  bool ok = write_all(ssl, head, static_cast<size_t>(head_size)) &&
            write_all(ssl, static_cast<const char*>(body), size) && BIO_flush(out) == 1;
  if (body) munmap(body, size);
  return ok;
}

}  // namespace

TlsFileServer::TlsFileServer(const std::string& folder, int port) : www_(folder + "/www") {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  ctx_ = ctx;
  if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, (folder + "/server.pem").c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, (folder + "/server.key").c_str(), SSL_FILETYPE_PEM) != 1) {
    error_ = "cannot load the certificate in " + folder;
    return;
  }
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 8) != 0) {
    error_ = std::string("cannot listen: ") + std::strerror(errno);
    if (fd >= 0) close(fd);
    return;
  }
  listen_fd_ = fd;
  thread_ = std::thread([this] { serve(); });
}

TlsFileServer::~TlsFileServer() {
  stop_ = true;
  if (listen_fd_ >= 0) shutdown(listen_fd_, SHUT_RDWR);  // wakes the accept
  int connection = connection_fd_.load();
  if (connection >= 0) shutdown(connection, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  if (listen_fd_ >= 0) close(listen_fd_);
  SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

void TlsFileServer::serve() {
  while (!stop_) {
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    connection_fd_ = fd;
    if (stop_) shutdown(fd, SHUT_RDWR);
    serve_connection(fd);
    connection_fd_ = -1;
    close(fd);
  }
}

void TlsFileServer::serve_connection(int fd) {
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer);
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
  if (!ssl) return;
  BIO* socket_bio = BIO_new_socket(fd, BIO_NOCLOSE);
  BIO* out = BIO_new(BIO_f_buffer());
  BIO_set_write_buffer_size(out, kWriteStep);
  BIO_push(out, socket_bio);
  SSL_set_bio(ssl, out, out);
  if (SSL_accept(ssl) == 1) {
    std::string pending;
    char buffer[4096];
    for (;;) {
      size_t blank = pending.find("\r\n\r\n");
      if (blank != std::string::npos) {
        std::string request = pending.substr(0, blank);
        pending.erase(0, blank + 4);
        if (!answer(ssl, out, www_, request)) break;
        continue;
      }
      if (pending.size() > kRequestMax) break;
      int n = SSL_read(ssl, buffer, sizeof buffer);
      if (n <= 0) break;
      pending.append(buffer, static_cast<size_t>(n));
    }
  }
  SSL_free(ssl);  // frees the BIO chain with it
}
