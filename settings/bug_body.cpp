#include "settings/bug_body.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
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
constexpr const char kDeviceState[] = "/mnt/us/fv/state/";
constexpr const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD
constexpr size_t kEscapeSlack = 8;
constexpr size_t kSmallFieldCap = 200;  // app_version, platform, device

bool is_trailing_blank(char c) { return c == ' ' || c == '\r' || c == '\n'; }

std::string_view trim_end(std::string_view s) {
  while (!s.empty() && is_trailing_blank(s.back())) s.remove_suffix(1);
  return s;
}

// --- Redaction -----------------------------------------------------------------
//
// A log line is free text: paths stand in it unquoted and may hold spaces
// ("opened /media/ann/USB/Private Letters.epub in 12 ms"). A path starts at
// a "/" or "~" that opens a word (after a space, a quote, a bracket, "=",
// ":", "," ...), at "file:", or at one of the user's folders wherever it
// stands. Where it ends is guessed from what follows, and every guess errs
// towards cutting more: the rest of the line is kept only when it cannot be
// part of the name.

constexpr size_t kNone = std::string_view::npos;
constexpr size_t kExtensionMax = 5;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }
bool in_set(char c, const char* set) { return c != 0 && std::strchr(set, c) != nullptr; }
// After these a path may start.
bool opens_path(char c) { return is_blank(c) || in_set(c, "\"'`([{<=:,;|.>@"); }
// After a name these end it: a space or punctuation that a name rarely ends with.
bool ends_word(char c) { return is_blank(c) || in_set(c, ",;:)]}>\"'"); }
bool ascii_alpha(unsigned char c) { return (c | 32) >= 'a' && (c | 32) <= 'z'; }
bool ascii_alnum(unsigned char c) { return ascii_alpha(c) || (c >= '0' && c <= '9'); }
// A byte of a word: ASCII letters and digits, and every byte of a UTF-8 sequence.
bool word_byte(char c) { return ascii_alnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80; }

char closer_of(char c) {
  switch (c) {
    case '"': return '"';
    case '\'': return '\'';
    case '`': return '`';
    case '(': return ')';
    case '[': return ']';
    case '{': return '}';
    case '<': return '>';
    default: return 0;
  }
}

bool equal_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x != y && !(ascii_alpha(x) && (x | 32) == (y | 32))) return false;
  }
  return true;
}

std::string_view without_slash(std::string_view folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  return folder;
}

// One of the user's folders at i ("/home/ann" in "/home/ann/x", not in "/home/anna").
bool folder_at(std::string_view line, size_t i, std::string_view folder) {
  folder = without_slash(folder);
  if (folder.size() < 2 || folder[0] != '/' || line.compare(i, folder.size(), folder) != 0) return false;
  size_t after = i + folder.size();
  return after == line.size() || !(word_byte(line[after]) || in_set(line[after], "._-"));
}

// The start of a path found at position i (a "file:" link starts at its
// scheme, before i), or kNone.
size_t path_at(std::string_view line, size_t i, const BugRedaction& r) {
  if (folder_at(line, i, kDeviceDocuments)) return i;
  for (std::string_view folder : r.folders)
    if (folder_at(line, i, folder)) return i;
  char c = line[i];
  bool opens = i == 0 || opens_path(line[i - 1]);
  size_t next = i + 1 < line.size() ? static_cast<unsigned char>(line[i + 1]) : 0;
  if (c == '/') {
    if (next == 0 || is_blank(static_cast<char>(next))) return kNone;  // a lone slash
    if (i > 0 && line[i - 1] == ':' && next == '/') {
      // "scheme://": a web address is no file; a "file:" link is.
      size_t s = i - 1;
      while (s > 0 && (ascii_alnum(static_cast<unsigned char>(line[s - 1])) || in_set(line[s - 1], "+-."))) s--;
      return equal_folded(line.substr(s, i - 1 - s), "file") ? s : kNone;
    }
    return opens ? i : kNone;
  }
  if (c == '~' && opens) {
    // "~", "~/...", "~ann/...": not "~5 ms".
    if (next == 0 || next == '/' || ascii_alpha(static_cast<unsigned char>(next)) ||
        ends_word(static_cast<char>(next)) || next == '.')
      return i;
  }
  return kNone;
}

// A name's extension ends just before p ("Diary.epub" in "Diary.epub in 3 ms"):
// one to five letters and digits, at least one a letter, after a dot that
// follows a name, and then the end of the words or what ends a word.
bool extension_ends_at(std::string_view line, size_t start, size_t p, size_t bound) {
  if (p < bound) {
    char next = line[p];
    bool sentence_end = next == '.' && (p + 1 == bound || is_blank(line[p + 1]));
    if (!ends_word(next) && !sentence_end) return false;
  }
  size_t k = 0;
  bool letter = false;
  while (k <= kExtensionMax && p > start + k && ascii_alnum(static_cast<unsigned char>(line[p - k - 1]))) {
    letter = letter || ascii_alpha(static_cast<unsigned char>(line[p - k - 1]));
    k++;
  }
  // The dot and a name before it, both after start (a run of letters from
  // start itself has no name before its dot).
  if (k == 0 || k > kExtensionMax || !letter || p < start + k + 2) return false;
  size_t dot = p - k - 1;
  char before = line[dot - 1];
  return line[dot] == '.' && before != '/' && before != '.' && !is_blank(before);
}

// Where the path that starts at start ends.
size_t path_end(std::string_view line, size_t start, const BugRedaction& r) {
  size_t n = line.size();
  // The next path bounds this one.
  size_t bound = n;
  for (size_t j = start + 1; j < n; j++) {
    if (!opens_path(line[j - 1])) continue;  // a folder glued to this path is part of it ("/media/root")
    size_t at = path_at(line, j, r);
    if (at != kNone && at > start) {
      bound = at;
      break;
    }
  }
  auto slash_free = [&](size_t from) { return line.substr(from, bound - from).find('/') == kNone; };
  size_t end = bound;
  // Quoted: at the last closing quote before the next path that ends a word
  // (a name may hold one: "Don't Panic.epub").
  if (char closer = start > 0 ? closer_of(line[start - 1]) : 0) {
    for (size_t j = bound; j-- > start + 1;) {
      if (line[j] == closer && (j + 1 == n || !word_byte(line[j + 1]))) return j;
    }
  }
  size_t own = 0;
  for (std::string_view state : r.state)
    if (state.size() > 1 && line.compare(start, state.size(), state) == 0) own = std::max(own, state.size());
  if (own) {
    // The program names its own files without spaces (the folder above
    // them may hold one).
    end = std::min(start + own, bound);
    while (end < bound && !is_blank(line[end])) end++;
    while (end > start + 1 && in_set(line[end - 1], ".,;:")) end--;
    return end;
  }
  size_t extension = kNone;
  for (size_t p = start + 2; p <= bound; p++)
    if (extension_ends_at(line, start, p, bound)) extension = p;
  if (extension != kNone) {
    end = slash_free(extension) ? extension : bound;
  } else {
    size_t colon = line.find(": ", start);
    if (colon < bound && slash_free(colon)) end = colon;
  }
  while (end > start + 1 && is_blank(line[end - 1])) end--;
  return end;
}

struct Piece {
  std::string text;
  bool mark;
};

// text (no paths in it) with the user's names cut out, whole words only.
void cut_names(std::string_view text, const BugRedaction& r, std::vector<Piece>* out) {
  size_t from = 0;
  for (size_t i = 0; i < text.size();) {
    size_t hit = 0;
    if (i == 0 || !word_byte(text[i - 1])) {
      for (std::string_view name : r.names) {
        if (name.size() > text.size() - i || name.size() <= hit) continue;
        if (std::none_of(name.begin(), name.end(), word_byte)) continue;  // no name: empty or blank
        size_t after = i + name.size();
        if (equal_folded(text.substr(i, name.size()), name) && (after == text.size() || !word_byte(text[after])))
          hit = name.size();
      }
    }
    if (!hit) {
      i++;
      continue;
    }
    if (i > from) out->push_back({std::string(text.substr(from, i - from)), false});
    out->push_back({kBugUserMark, true});
    from = i = i + hit;
  }
  if (text.size() > from) out->push_back({std::string(text.substr(from)), false});
}

std::vector<Piece> redact(std::string_view line, const BugRedaction& r) {
  std::vector<Piece> out;
  size_t from = 0;
  for (size_t i = 0; i < line.size();) {
    size_t start = path_at(line, i, r);
    if (start == kNone || start < from) {
      i++;
      continue;
    }
    size_t end = std::max(path_end(line, start, r), i + 1);  // always onwards
    cut_names(line.substr(from, start - from), r, &out);
    out.push_back({kBugBookMark, true});
    from = i = end;
  }
  cut_names(line.substr(from), r, &out);
  return out;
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
    // The excerpt is also shown as text: a NUL in the log would end it early.
    std::string line(*it);
    std::erase(line, '\0');
    // At most 110 bytes of the line's own text; the marks come on top.
    std::string kept;
    size_t own = 0;
    for (const Piece& piece : redact(line, redaction)) {
      if (piece.mark) {
        kept += piece.text;
        continue;
      }
      size_t cut = text_utf8_cut(piece.text.data(), piece.text.size(), kBugExcerptLineBytes - own);
      kept.append(piece.text, 0, cut);
      own += cut;
      if (cut < piece.text.size()) break;
    }
    if (n + kept.size() > kBugExcerptLimit) break;
    std::memcpy(out + n, kept.data(), kept.size());
    n += kept.size();
    out[n++] = '\n';
  }
  out[n] = 0;
  return n;
}

std::string bug_log_redact(std::string_view line, const BugRedaction& redaction) {
  std::string out;
  for (const Piece& piece : redact(line, redaction)) out += piece.text;
  return out;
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

  // This host's folders and the account's names.
  char mapped[kMappedPathMax], documents[kMappedPathMax], state[kMappedPathMax];
  const char* data = fs_map_path("/mnt/us", mapped, sizeof mapped);
  const char* host_documents = fs_map_path(kDeviceDocuments, documents, sizeof documents);
  const char* host_state = fs_map_path(kDeviceState, state, sizeof state);
  const char* docs = std::getenv("FOLIVEX_DOCS");
  const char* home = std::getenv("HOME");
  const passwd* account = getpwuid(getuid());
  std::string real_name = account && account->pw_gecos ? account->pw_gecos : "";
  real_name.resize(std::min(real_name.size(), real_name.find(',')));
  const char* login = std::getenv("LOGNAME");
  const char* user = std::getenv("USER");
  BugRedaction redaction{
      {host_documents ? host_documents : "", docs ? docs : "", data ? data : "", home ? home : ""},
      {kDeviceState, host_state ? host_state : ""},
      {account ? account->pw_name : "", real_name, login ? login : "", user ? user : ""}};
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
