#include "settings/bug_body.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/file_handle.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace {

constexpr const char kLogPath[] = "/mnt/us/fv/folivex.log";
constexpr const char kDeviceDocuments[] = "/mnt/us/documents/";
constexpr const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD
constexpr size_t kEscapeSlack = 8;
constexpr size_t kSmallFieldCap = 200;  // app_version, platform, device

bool is_trailing_blank(char c) { return c == ' ' || c == '\r' || c == '\n'; }

std::string_view trim_end(std::string_view s) {
  while (!s.empty() && is_trailing_blank(s.back())) s.remove_suffix(1);
  return s;
}

// text with every occurrence of from written as to.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(text);
  std::string out;
  size_t start = 0;
  for (size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, start)) {
    out.append(text.substr(start, at - start)).append(to);
    start = at + from.size();
  }
  return out.append(text.substr(start));
}

}  // namespace

size_t bug_escape(const char* text, size_t length, char* out, size_t cap) {
  if (cap < kEscapeSlack + 1) {
    if (cap) out[0] = 0;
    return 0;
  }
  size_t n = 0;
  size_t limit = cap - kEscapeSlack;
  auto put = [&](const char* bytes, size_t count) {
    std::memcpy(out + n, bytes, count);
    n += count;
  };
  for (size_t i = 0; i < length && n <= limit; i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\t') put(" ", 1);
    else if (c == '\n') put("\\n", 2);
    else if (c == '"') put("\\\"", 2);
    else if (c == '\\') put("\\\\", 2);
    else if (c < 0x20) continue;  // CR and the other control bytes
    else if (c < 0x80) put(text + i, 1);
    else if (size_t k = text_utf8_valid_len(text + i, length - i)) {
      put(text + i, k);
      i += k - 1;
    } else {
      put(kReplacement, 3);
    }
  }
  out[n] = 0;
  return n;
}

size_t bug_log_excerpt(const char* log, size_t length, bool from_start, const BugRedaction& redaction, char* out) {
  std::string_view text(log ? log : "", log ? length : 0);
  // A tail read starts inside a line: that line is not the log's.
  if (!from_start) {
    size_t lf = text.find('\n');
    text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
  }
  text = trim_end(text);
  if (text.size() > kBugLogKeep) {
    text = text.substr(text.size() - kBugLogKeep);
    size_t lf = text.find('\n');
    text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
  }
  // The newest non-blank lines, walking back from the end.
  std::vector<std::string_view> lines;
  size_t end = text.size();
  while (lines.size() < kBugExcerptLines && end > 0) {
    size_t lf = text.rfind('\n', end - 1);
    size_t start = lf == std::string_view::npos ? 0 : lf + 1;
    std::string_view line = trim_end(text.substr(start, end - start));
    if (line.find_first_not_of(' ') != std::string_view::npos) lines.push_back(line);
    if (lf == std::string_view::npos) break;
    end = lf;
  }
  size_t n = 0;
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    std::string_view line = *it;
    size_t book_at = line.find(kDeviceDocuments);
    for (std::string_view folder : redaction.documents) {
      if (folder.empty()) continue;
      size_t at = line.find(folder);
      if (at < book_at) book_at = at;
    }
    bool book = book_at != std::string_view::npos;
    std::string kept = replace_all(book ? line.substr(0, book_at) : line, redaction.data, "[data]");
    // Anything else under the home folder may name a private file ("~/Letters/To Anna.epub"):
    // it goes the way of a book.
    if (redaction.home.size() > 1) {
      size_t home_at = kept.find(std::string(redaction.home) + "/");
      if (home_at != std::string::npos) {
        kept.resize(home_at);
        book = true;
      }
    }
    // The excerpt is also shown as text: a NUL in the log would end it early.
    std::erase(kept, '\0');
    kept.resize(text_utf8_cut(kept.data(), kept.size(), kBugExcerptLineBytes));
    if (n + kept.size() > kBugExcerptLimit) break;
    std::memcpy(out + n, kept.data(), kept.size());
    n += kept.size();
    if (book) {
      std::memcpy(out + n, kBugBookMark, sizeof kBugBookMark - 1);
      n += sizeof kBugBookMark - 1;
    }
    out[n++] = '\n';
  }
  out[n] = 0;
  return n;
}

size_t bug_log_excerpt_read(char* out) {
  out[0] = 0;
  int64_t size = file_size(kLogPath);
  if (size <= 0) return 0;
  FileHandle f(fs_fopen(kLogPath, "rb"));
  if (!f) return 0;
  uint64_t start = static_cast<uint64_t>(size) > kBugLogReadMax ? static_cast<uint64_t>(size) - kBugLogReadMax : 0;
  std::string bytes(static_cast<size_t>(static_cast<uint64_t>(size) - start), '\0');
  if (std::fseek(f.get(), static_cast<long>(start), SEEK_SET) != 0) return 0;
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f.get()));

  char mapped[kMappedPathMax], documents[kMappedPathMax];
  const char* data = fs_map_path("/mnt/us", mapped, sizeof mapped);
  const char* host_documents = fs_map_path(kDeviceDocuments, documents, sizeof documents);
  std::string extra_documents;
  if (const char* docs = std::getenv("FOLIVEX_DOCS"); docs && docs[0]) {
    extra_documents = docs;
    if (extra_documents.back() != '/') extra_documents += '/';
  }
  std::string_view home = std::getenv("HOME") ? std::getenv("HOME") : "";
  while (!home.empty() && home.back() == '/') home.remove_suffix(1);
  BugRedaction redaction{{host_documents ? host_documents : "", extra_documents},
                         data ? data : "",
                         home};
  return bug_log_excerpt(bytes.data(), bytes.size(), start == 0, redaction, out);
}

size_t bug_body_build(const BugFields& fields, std::string_view app_version, char* out) {
  auto escape = [](std::string_view text, size_t cap) {
    std::string buffer(cap, '\0');
    buffer.resize(bug_escape(text.data(), text.size(), buffer.data(), cap));
    return buffer;
  };
  std::string body = "{\"app_version\":\"" + escape(app_version, kSmallFieldCap) + "\",\"platform\":\"" +
                     escape(kBugPlatform, kSmallFieldCap) + "\",\"device\":\"" + escape(kBugDevice, kSmallFieldCap) +
                     "\",\"description\":\"" + escape(fields.description, kBugTextCap) + "\",\"steps\":\"" +
                     escape(fields.steps, kBugTextCap) + "\",\"log\":\"" + escape(fields.log, kBugLogCap) +
                     "\",\"contact\":\"" + escape(fields.contact, kBugContactCap) + "\"}";
  if (body.size() > kBugBodyMax) {
    out[0] = 0;
    return 0;
  }
  std::memcpy(out, body.data(), body.size() + 1);
  return body.size();
}
