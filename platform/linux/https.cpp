// HTTPS through libcurl, one easy handle per call, run to completion on the
// calling thread. Only "https://" URLs on port 443 are accepted, also for
// every redirect, which is followed here hop by hop rather than by curl so
// the same rule (and the caller's own) applies to each. The body is written
// only once the status is known to be 200. libcurl itself is loaded at the
// first request (platform/linux/dynamic_library): a start that never goes
// online never pays for it and its TLS libraries.
#include <curl/curl.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "platform/linux/dynamic_library.h"
#include "platform/services.h"

namespace {

constexpr int kHostMax = 255;
constexpr int kRedirectsMax = 5;
// Name resolution, connection and handshake share one limit here.
constexpr long kGetConnectTimeoutS = 40;
constexpr long kGetReceiveTimeoutS = 60;
constexpr long kPostConnectTimeoutS = 20;
constexpr long kPostReceiveTimeoutS = 20;
constexpr long kPostTotalTimeoutS = 60;
// The body comes in pieces of one TLS record (16 KiB) or less, whatever
// libcurl's buffer size; the file takes them gathered, one write for
// sixteen, and never holds back what came more than a quarter second ago
// (a slow or stalled server's bytes still show in the file's size, which
// is the download's progress).
constexpr size_t kFileBufferSize = 256 * 1024;
constexpr auto kFileHoldMax = std::chrono::milliseconds(250);
// Written bytes are handed to the disk in runs of this size while the body
// still arrives, so the sync at its end waits only for the last run.
constexpr uint64_t kFileWritebackRun = 8u << 20;
const char kUserAgent[] = "VelloranInk";

// The libcurl calls this module makes, bound at the first request.
struct CurlApi {
  CURLcode (*global_init)(long flags);
  CURL* (*easy_init)();
  void (*easy_cleanup)(CURL*);
  CURLcode (*easy_perform)(CURL*);
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  const char* (*easy_strerror)(CURLcode);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
};
CurlApi g_curl;

// Load and initialise libcurl once, at the first request rather than at
// start-up, which then never waits for it or the TLS library; false when it
// cannot be loaded (every request then fails).
bool load_curl() {
  void* lib = dynamic_library_open("libcurl.so.4");
  CurlApi& c = g_curl;
  bool ready = dynamic_library_bind(lib, "curl_global_init", &c.global_init) &&
               dynamic_library_bind(lib, "curl_easy_init", &c.easy_init) &&
               dynamic_library_bind(lib, "curl_easy_cleanup", &c.easy_cleanup) &&
               dynamic_library_bind(lib, "curl_easy_perform", &c.easy_perform) &&
               dynamic_library_bind(lib, "curl_easy_setopt", &c.easy_setopt) &&
               dynamic_library_bind(lib, "curl_easy_getinfo", &c.easy_getinfo) &&
               dynamic_library_bind(lib, "curl_easy_strerror", &c.easy_strerror) &&
               dynamic_library_bind(lib, "curl_slist_append", &c.slist_append) &&
               dynamic_library_bind(lib, "curl_slist_free_all", &c.slist_free_all);
  if (ready) c.global_init(CURL_GLOBAL_DEFAULT);
  return ready;
}

bool curl_ready() {
  static DynamicLibraryOnce library;
  return dynamic_library_ready(&library, load_curl);
}

// "https://host[:443]/path": the host (up to 255 bytes, no user part, no
// other port) and a path. False for anything else.
bool url_acceptable(const char* url) {
  if (!url) return false;
  const char scheme[] = "https://";
  if (std::strncmp(url, scheme, sizeof scheme - 1) != 0) return false;
  const char* host = url + sizeof scheme - 1;
  size_t host_len = std::strcspn(host, "/?#");
  if (host_len == 0 || host_len > (size_t)kHostMax) return false;
  std::string authority(host, host_len);
  if (authority.find('@') != std::string::npos) return false;
  for (char c : authority) {
    if ((unsigned char)c <= ' ' || c == '\\') return false;
  }
  std::string port;
  if (authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string::npos) return false;
    port = authority.substr(close + 1);
  } else {
    size_t colon = authority.find(':');
    if (colon != std::string::npos) port = authority.substr(colon);
  }
  if (!port.empty() && port != ":443") return false;
  for (const char* p = host + host_len; *p; p++) {
    if ((unsigned char)*p <= ' ') return false;
  }
  return true;
}

// An easy handle and its header list; no handle when libcurl is missing.
struct Easy {
  CURL* handle = nullptr;
  curl_slist* headers = nullptr;
  Easy() {
    if (curl_ready()) handle = g_curl.easy_init();
  }
  ~Easy() {
    if (!handle) return;
    g_curl.slist_free_all(headers);
    g_curl.easy_cleanup(handle);
  }
  void add_header(const char* line) { headers = g_curl.slist_append(headers, line); }
};

void set_common_options(CURL* h, const char* url, curl_slist* headers) {
  g_curl.easy_setopt(h, CURLOPT_URL, url);
  g_curl.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  g_curl.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  g_curl.easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
  g_curl.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  g_curl.easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  g_curl.easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  g_curl.easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  g_curl.easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
}

// The file the body goes to, with the bytes gathered for its next write.
struct BodyFile {
  int fd = -1;
  std::unique_ptr<char[]> buffer;  // none when it could not be had: every piece is written at once
  size_t held = 0;
  std::chrono::steady_clock::time_point held_since;
  uint64_t written = 0;     // bytes written to the file
  uint64_t handed_over = 0; // of them, bytes whose writeback has been started
};

// Start the writeback of the last full run without waiting for it.
void body_hand_over(BodyFile* f) {
  if (f->written - f->handed_over < kFileWritebackRun) return;
  sync_file_range(f->fd, static_cast<off_t>(f->handed_over), static_cast<off_t>(f->written - f->handed_over),
                  SYNC_FILE_RANGE_WRITE);
  f->handed_over = f->written;
}

bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool body_write(BodyFile* f, const char* data, size_t size) {
  if (!write_all(f->fd, data, size)) return false;
  f->written += size;
  body_hand_over(f);
  return true;
}

bool body_flush(BodyFile* f) {
  size_t held = f->held;
  f->held = 0;
  return body_write(f, f->buffer.get(), held);
}

bool body_flush_if_due(BodyFile* f) {
  if (f->held == 0 || std::chrono::steady_clock::now() - f->held_since < kFileHoldMax) return true;
  return body_flush(f);
}

bool body_append(BodyFile* f, const char* data, size_t size) {
  if (!f->buffer) return body_write(f, data, size);
  if (f->held + size > kFileBufferSize && !body_flush(f)) return false;
  if (size >= kFileBufferSize) return body_write(f, data, size);
  if (f->held == 0) f->held_since = std::chrono::steady_clock::now();
  std::memcpy(f->buffer.get() + f->held, data, size);
  f->held += size;
  return body_flush_if_due(f);
}

struct GetTransfer {
  BodyFile* file = nullptr;
  CURL* handle = nullptr;
  const std::atomic<int>* cancel = nullptr;
  long status = 0;  // the response's, asked once: it holds for the whole body
  bool write_failed = false;
};

bool cancelled(const std::atomic<int>* cancel) { return cancel && cancel->load() != 0; }

size_t write_body(char* data, size_t size, size_t count, void* user) {
  GetTransfer* t = static_cast<GetTransfer*>(user);
  if (cancelled(t->cancel)) return 0;
  if (t->status == 0) g_curl.easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &t->status);
  long status = t->status;
  if (status >= 300 && status < 400) return size * count;  // a redirect's note: read past it
  if (status != 200) return 0;  // an error page is not written; stop here
  size_t bytes = size * count;
  if (!body_append(t->file, data, bytes)) {
    t->write_failed = true;
    return 0;
  }
  return bytes;
}

int progress_check(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // Called at least once a second, also while the server stalls.
  GetTransfer* t = static_cast<GetTransfer*>(user);
  if (!t->write_failed && !body_flush_if_due(t->file)) {
    t->write_failed = true;
    return 1;
  }
  return cancelled(t->cancel) ? 1 : 0;
}

size_t discard_body(char*, size_t size, size_t count, void*) { return size * count; }

// libcurl's failures as the kinds a user is told.
HttpsFailure failure_of(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return kHttpsFailureNoHost;
    case CURLE_COULDNT_CONNECT:
      return kHttpsFailureNoAnswer;
    case CURLE_OPERATION_TIMEDOUT:
      return kHttpsFailureTimedOut;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return kHttpsFailureUntrusted;
    case CURLE_WRITE_ERROR:
      return kHttpsFailureWrite;
    default:
      return kHttpsFailureBroken;
  }
}

}  // namespace

int https_get_to_file_checked(const char* url, const char* host_path, const std::atomic<int>* cancel,
                              bool (*allow)(const char* url)) {
  return https_get_to_file_report(url, host_path, cancel, allow, nullptr);
}

int https_get_to_file_report(const char* url, const char* host_path, const std::atomic<int>* cancel,
                             bool (*allow)(const char* url), HttpsGetReport* report) {
  auto say = [&](const char* format, auto... values) {
    if (report) std::snprintf(report->why, sizeof report->why, format, values...);
  };
  auto failed = [&](HttpsFailure kind) {
    if (report) report->failure = kind;
  };
  if (report) {
    report->length_given = false;
    report->status = 0;
  }
  failed(kHttpsFailureNone);
  say("%s", "");
  if (!url_acceptable(url) || !host_path) {
    say("%s", "address refused");
    failed(kHttpsFailureRefused);
    return 0;
  }
  BodyFile file;
  // Close-on-exec: kept from programs the host starts.
  file.fd = open(host_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (file.fd < 0) {
    say("cannot create the file: %s", std::strerror(errno));
    failed(kHttpsFailureWrite);
    return 0;
  }
  file.buffer.reset(new (std::nothrow) char[kFileBufferSize]);
  std::string current = url;
  int result = 0;
  bool file_ok = true;
  say("%s", "too many redirects");
  failed(kHttpsFailureRefused);
  for (int hop = 0; hop <= kRedirectsMax; hop++) {
    if (cancelled(cancel)) {
      say("%s", "stopped");
      failed(kHttpsFailureStopped);
      break;
    }
    Easy easy;
    if (!easy.handle) {
      say("%s", "libcurl is not available");
      failed(kHttpsFailureBroken);
      break;
    }
    easy.add_header("Cache-Control: no-cache");
    easy.add_header("Pragma: no-cache");
    GetTransfer t;
    t.file = &file;
    t.handle = easy.handle;
    t.cancel = cancel;
    CURL* h = easy.handle;
    set_common_options(h, current.c_str(), easy.headers);
    g_curl.easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kGetConnectTimeoutS);
    g_curl.easy_setopt(h, CURLOPT_LOW_SPEED_TIME, kGetReceiveTimeoutS);
    g_curl.easy_setopt(h, CURLOPT_WRITEFUNCTION, write_body);
    g_curl.easy_setopt(h, CURLOPT_WRITEDATA, &t);
    g_curl.easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    g_curl.easy_setopt(h, CURLOPT_XFERINFOFUNCTION, progress_check);
    g_curl.easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    CURLcode code = g_curl.easy_perform(h);
    long status = 0;
    g_curl.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (report) report->status = status;
    if (code == CURLE_OK && status == 200 && !t.write_failed && !cancelled(cancel)) {
      curl_off_t length = -1;
      g_curl.easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      if (report) report->length_given = length >= 0;
      result = 200;
      break;
    }
    if (status >= 300 && status < 400 && !cancelled(cancel)) {
      char* next = nullptr;
      g_curl.easy_getinfo(h, CURLINFO_REDIRECT_URL, &next);
      if (next && url_acceptable(next) && (!allow || allow(next))) {
        current = next;
        continue;
      }
      say("redirect refused (HTTP %ld)", status);
      failed(kHttpsFailureRefused);
    } else if (cancelled(cancel)) {
      say("%s", "stopped");
      failed(kHttpsFailureStopped);
    } else if (t.write_failed) {
      say("%s", "cannot write the file");
      failed(kHttpsFailureWrite);
    } else if (code != CURLE_OK && !(status != 200 && code == CURLE_WRITE_ERROR)) {
      say("%s", g_curl.easy_strerror(code));
      failed(failure_of(code));
    } else {
      say("HTTP %ld", status);
      failed(kHttpsFailureStatus);
    }
    if (t.write_failed) file_ok = false;
    break;
  }
  if (!body_flush(&file)) file_ok = false;
  // The caller renames a whole body into place: it must be on the disk first,
  // or a power cut could leave a bought book empty under its final name.
  if (result == 200 && file_ok && fdatasync(file.fd) != 0) file_ok = false;
  if (close(file.fd) != 0) file_ok = false;
  if (result == 200 && !file_ok) {
    say("%s", "cannot write the file");
    failed(kHttpsFailureWrite);
  } else if (result == 200) {
    failed(kHttpsFailureNone);
  }
  return result == 200 && file_ok ? 200 : 0;
}

int https_get_to_file(const char* url, const char* host_path, const std::atomic<int>* cancel) {
  return https_get_to_file_checked(url, host_path, cancel, nullptr);
}

int https_post_json(const char* url, const char* body, size_t length) {
  if (!url_acceptable(url) || (!body && length)) return 0;
  Easy easy;
  if (!easy.handle) return 0;
  easy.add_header("Content-Type: application/json");
  easy.add_header("Cache-Control: no-cache");
  CURL* h = easy.handle;
  set_common_options(h, url, easy.headers);
  g_curl.easy_setopt(h, CURLOPT_POST, 1L);
  g_curl.easy_setopt(h, CURLOPT_POSTFIELDS, body ? body : "");
  g_curl.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t)length);
  g_curl.easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kPostConnectTimeoutS);
  g_curl.easy_setopt(h, CURLOPT_LOW_SPEED_TIME, kPostReceiveTimeoutS);
  g_curl.easy_setopt(h, CURLOPT_TIMEOUT, kPostTotalTimeoutS);
  g_curl.easy_setopt(h, CURLOPT_WRITEFUNCTION, discard_body);
  g_curl.easy_perform(h);
  long status = 0;
  g_curl.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  return (int)status;
}
