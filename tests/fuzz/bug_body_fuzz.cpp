// The bug report's excerpt and body from any bytes: the body is well-formed
// UTF-8 JSON of at most 9500 bytes holding exactly the seven string keys in
// their order. The input is split at NUL bytes into description, steps,
// contact and log; the first byte also picks whether the log is a tail read.
// The body is checked by a reader of its own here, written from the JSON and
// UTF-8 rules, not by the code under test; the queue takes it as a report;
// the excerpt never holds the home folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "settings/bug_body.h"
#include "settings/bug_queue.h"

namespace {

// Length of the well-formed UTF-8 character at s (RFC 3629 table), 0 if none.
size_t utf8_char(const unsigned char* s, size_t n) {
  if (s[0] < 0x80) return 1;
  struct Row {
    unsigned char lead_lo, lead_hi, second_lo, second_hi;
    size_t len;
  };
  static const Row rows[] = {
      {0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3}, {0xE1, 0xEC, 0x80, 0xBF, 3},
      {0xED, 0xED, 0x80, 0x9F, 3}, {0xEE, 0xEF, 0x80, 0xBF, 3}, {0xF0, 0xF0, 0x90, 0xBF, 4},
      {0xF1, 0xF3, 0x80, 0xBF, 4}, {0xF4, 0xF4, 0x80, 0x8F, 4},
  };
  for (const Row& r : rows) {
    if (s[0] < r.lead_lo || s[0] > r.lead_hi) continue;
    if (n < r.len || s[1] < r.second_lo || s[1] > r.second_hi) return 0;
    for (size_t i = 2; i < r.len; i++)
      if (s[i] < 0x80 || s[i] > 0xBF) return 0;
    return r.len;
  }
  return 0;
}

// A JSON string at s[*at] (the opening quote); its raw text into *text.
bool json_string(std::string_view s, size_t* at, std::string_view* text) {
  if (*at >= s.size() || s[*at] != '"') return false;
  size_t start = ++*at;
  while (*at < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[*at]);
    if (c == '"') {
      *text = s.substr(start, *at - start);
      ++*at;
      return true;
    }
    if (c < 0x20) return false;
    if (c == '\\') {
      if (*at + 1 >= s.size() || !std::strchr("\"\\/bfnrt", s[*at + 1])) return false;
      *at += 2;
      continue;
    }
    size_t k = utf8_char(reinterpret_cast<const unsigned char*>(s.data()) + *at, s.size() - *at);
    if (k == 0) return false;
    *at += k;
  }
  return false;
}

bool body_ok(std::string_view body) {
  static const char* kKeys[] = {"app_version", "platform", "device", "description", "steps", "log", "contact"};
  size_t at = 0;
  if (body.empty() || body[at++] != '{') return false;
  for (int i = 0; i < 7; i++) {
    std::string_view key, value;
    if (i > 0 && (at >= body.size() || body[at++] != ',')) return false;
    if (!json_string(body, &at, &key) || key != kKeys[i]) return false;
    if (at >= body.size() || body[at++] != ':') return false;
    if (!json_string(body, &at, &value)) return false;
  }
  return at + 1 == body.size() && body[at] == '}';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::string_view parts[4];
  for (int i = 0; i < 3; i++) {
    size_t nul = rest.find('\0');
    parts[i] = rest.substr(0, nul);
    rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
  }
  parts[3] = rest;
  bool from_start = size > 0 && (data[0] & 1);
  BugRedaction redaction{{"/home/u/Books/", "/home/u/.local/share/Velloran Vuv", "/home/u"},
                         {"/mnt/us/fv/state/", "/home/u/.local/share/Velloran Vuv/fv/state/"},
                         {"u", "Ann Example"}};
  static char excerpt[kBugExcerptSize];
  size_t n = bug_log_excerpt(parts[3].data(), parts[3].size(), from_start, redaction, excerpt);
  if (n > kBugExcerptSize - 1 || std::strlen(excerpt) != n) std::abort();
  // The home folder never leaves, wherever it stood.
  if (std::string_view(excerpt, n).find("/home/u/") != std::string_view::npos) std::abort();

  static char body[kBugBodyMax + 1];
  size_t length = bug_body_build({parts[0], parts[1], parts[2], std::string_view(excerpt, n)}, "1.0.0 (fuzz)", body);
  if (length == 0 || length > kBugBodyMax || std::strlen(body) != length) std::abort();
  if (!body_ok(std::string_view(body, length))) std::abort();
  // Every body the form makes is one the queue will send, never one it sets aside.
  if (!bug_report_valid(body, length)) std::abort();
  return 0;
}
