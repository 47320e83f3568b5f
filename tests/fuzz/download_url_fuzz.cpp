// The download allow-list against libcurl's own URL parser: whatever the
// check accepts, curl must read as one of the five hosts, with no user or
// password, and on port 443 or none. A URL curl cannot parse is harmless
// (the transfer refuses it).
#include <curl/curl.h>
#include <strings.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "store/download.h"
#include "store/hosts.h"

namespace {

struct Url {
  CURLU* handle = curl_url();
  ~Url() { curl_url_cleanup(handle); }
};

std::string part(CURLU* u, CURLUPart which) {
  char* text = nullptr;
  if (curl_url_get(u, which, &text, 0) != CURLUE_OK || !text) return "";
  std::string s = text;
  curl_free(text);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string url(reinterpret_cast<const char*>(data), size);
  if (url.find('\0') != std::string::npos) return 0;
  if (!download_url_allowed(url.c_str())) return 0;
  Url u;
  if (curl_url_set(u.handle, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return 0;
  std::string host = part(u.handle, CURLUPART_HOST);
  bool known = false;
  for (const char* allowed : kDownloadHosts) known = known || strcasecmp(host.c_str(), allowed) == 0;
  if (!known) __builtin_trap();
  if (!part(u.handle, CURLUPART_USER).empty() || !part(u.handle, CURLUPART_PASSWORD).empty()) __builtin_trap();
  std::string port = part(u.handle, CURLUPART_PORT);
  if (!port.empty() && port != "443") __builtin_trap();
  if (part(u.handle, CURLUPART_SCHEME) != "https") __builtin_trap();
  return 0;
}
