// What other programs on the desktop hand the running copy: the file
// chooser's URIs over the session bus, and the lines written into the
// open-request pipe, arriving in chunks of any size. The first byte picks
// which, the second the chunk size. No crash; a decoded path is absolute
// and holds no NUL; every queued request is a non-empty line within the path
// limit, and no more wait than the queue holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/linux/host.h"
#include "platform/linux/portal.h"
#include "platform/platform.h"

namespace {

void check_uri(const uint8_t* data, size_t size) {
  std::string uri(reinterpret_cast<const char*>(data), size);
  std::string path = portal_path_from_uri(uri.c_str());
  if (!path.empty() && (path[0] != '/' || path.find('\0') != std::string::npos)) std::abort();
}

void check_pipe(const uint8_t* data, size_t size) {
  if (size == 0) return;
  size_t chunk = data[0] % 64 + 1;
  data++;
  size--;
  char taken[kOpenRequestPathMax + 2];
  std::string pending;
  int queued = 0;
  for (size_t at = 0; at < size; at += chunk) {
    size_t n = size - at < chunk ? size - at : chunk;
    queued += host_open_requests_feed(&pending, reinterpret_cast<const char*>(data) + at, n);
    if (pending.size() > kOpenRequestPathMax + chunk) std::abort();
  }
  int got = 0;
  while (platform_take_open_request(taken, sizeof taken)) {
    size_t length = strnlen(taken, sizeof taken);
    if (length == 0 || length > kOpenRequestPathMax || std::strchr(taken, '\n')) std::abort();
    got++;
  }
  if (got > kOpenRequestsMax || got > queued) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  platform_test_begin();  // an empty queue and event ring for each input
  if (data[0] % 2 == 0) {
    check_uri(data + 1, size - 1);
  } else {
    check_pipe(data + 1, size - 1);
  }
  platform_test_end();
  return 0;
}
