// OPDS feed parsing. See opds.h.
//
// Every search is bounded to its entry, so a damaged entry cannot borrow a
// title or a link from the next one. Titles and hrefs are entity-decoded; a
// title's TAB, CR and LF become spaces (they would split the list's lines),
// and an href that is too long or holds control bytes drops its entry
// rather than being cut into another address.
#include "store/opds.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "book/position.h"
#include "book/xml.h"
#include "platform/atomic_file.h"
#include "platform/file_handle.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "store/hosts.h"

namespace {

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool has_control_bytes(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) return true;
  }
  return false;
}

// The href="..." value of the first <link> tag of entry that holds one of
// the marks. Found with an empty value when the tag's value is empty;
// *too_long when the value passes kOpdsHrefMax.
bool find_link(std::string_view entry, std::initializer_list<std::string_view> marks, std::string_view* href,
               bool* too_long) {
  static const std::string_view kHref = "href=\"";
  size_t at = 0;
  for (;;) {
    size_t open = entry.find("<link", at);
    if (open == std::string_view::npos) return false;
    size_t close = entry.find('>', open);
    if (close == std::string_view::npos) return false;
    std::string_view tag = entry.substr(open, std::min(close - open, kOpdsTagLook));
    at = close + 1;
    bool marked = false;
    for (std::string_view mark : marks) marked = marked || tag.find(mark) != std::string_view::npos;
    if (!marked) continue;
    size_t value = tag.find(kHref);
    if (value == std::string_view::npos) continue;
    value += kHref.size();
    size_t quote = tag.find('"', value);
    if (quote == std::string_view::npos) continue;
    *href = tag.substr(value, quote - value);
    *too_long = href->size() > kOpdsHrefMax;
    return true;
  }
}

// Fold "." and ".." segments of an absolute path ("/a/./b/../c" is "/a/c").
std::string fold_dots(std::string_view path) {
  std::vector<std::string_view> segments;
  size_t start = 1;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(start, end - start);
    bool last = end == path.size();
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
      if (last) segments.emplace_back();
    } else if (segment == ".") {
      if (last) segments.emplace_back();
    } else {
      segments.push_back(segment);
    }
    start = end + 1;
  }
  std::string out;
  for (std::string_view s : segments) {
    out += '/';
    out += s;
  }
  return out.empty() ? "/" : out;
}

}  // namespace

std::string opds_base_address(std::string_view feed) {
  const char* env = std::getenv("FV_OPDS_FEED");
  if (env && std::string_view(env).find("://") != std::string_view::npos) return env;
  size_t id = feed.find("<id>");
  if (id != std::string_view::npos) {
    std::string_view text = feed.substr(id + 4);
    text = text.substr(0, std::min(text.find('<'), kOpdsOriginMax));
    size_t scheme = text.find("://");
    if (starts_with(text, "http") && scheme != std::string_view::npos) {
      std::string_view host = text.substr(scheme + 3);
      return "https://" + std::string(host.substr(0, host.find('/')));
    }
  }
  return kPublisherSiteOrigin;
}

std::string opds_resolve(std::string_view base, std::string_view href) {
  if (starts_with(href, "http")) return std::string(href);
  size_t scheme = base.find("://");
  if (scheme == std::string_view::npos) return "";
  if (starts_with(href, "//")) return std::string(base.substr(0, scheme + 1)) + std::string(href);
  size_t path_start = base.find_first_of("/?#", scheme + 3);
  std::string_view origin = base.substr(0, path_start);
  std::string_view base_path = path_start == std::string_view::npos ? "/" : base.substr(path_start);
  base_path = base_path.substr(0, base_path.find_first_of("?#"));
  if (base_path.empty() || base_path[0] != '/') base_path = "/";
  size_t tail = href.find_first_of("?#");
  std::string_view href_path = href.substr(0, tail);
  std::string_view rest = tail == std::string_view::npos ? std::string_view() : href.substr(tail);
  std::string path;
  if (starts_with(href, "/")) {
    path = href_path;
  } else {
    path = std::string(base_path.substr(0, base_path.rfind('/') + 1)) + std::string(href_path);
  }
  return std::string(origin) + fold_dots(path) + std::string(rest);
}

uint64_t opds_parse_text(std::string_view feed, std::string* list) {
  list->clear();
  std::string base = opds_base_address(feed);
  uint64_t count = 0;
  size_t at = 0;
  for (;;) {
    size_t start = feed.find("<entry", at);
    if (start == std::string_view::npos) break;
    size_t end = feed.find("</entry>", start);
    if (end == std::string_view::npos) break;  // an entry without its end loses the rest
    std::string_view entry = feed.substr(start, end - start);
    at = end + 8;

    std::string title;
    size_t t = entry.find("<title");
    if (t != std::string_view::npos) {
      size_t gt = entry.find('>', t);
      size_t lt = gt == std::string_view::npos ? gt : entry.find('<', gt);
      if (lt != std::string_view::npos) title = xml_decode_entities(entry.data() + gt + 1, lt - gt - 1);
    }
    for (char& c : title) {
      if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    }
    title.resize(text_utf8_cut(title.data(), title.size(), kOpdsTitleMax));
    if (title.empty() || title == "Authors" || title == "Subjects") continue;

    std::string_view href;
    bool too_long = false;
    char kind = 'E';
    if (!find_link(entry, {"application/epub", "epub+zip"}, &href, &too_long) || (href.empty() && !too_long)) {
      kind = 'C';
      href = {};
      if (!find_link(entry, {"opds-catalog", "rel=\"subsection\"", ".opds"}, &href, &too_long)) continue;
    }
    if (href.empty() || too_long) continue;
    std::string decoded = xml_decode_entities(href.data(), href.size());
    if (decoded.empty() || has_control_bytes(decoded)) continue;
    std::string url = opds_resolve(base, decoded);
    if (url.empty() || url.size() > kOpdsUrlMax || has_control_bytes(url)) continue;
    *list += kind;
    *list += '\t';
    *list += title;
    *list += '\t';
    *list += url;
    *list += '\n';
    count++;
  }
  return count;
}

uint64_t opds_parse(const char* feed_path) {
  FILE* f = fs_fopen(feed_path, "rb");
  if (!f) return 0;
  FileHandle holder(f);
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || st.st_size <= 0 || static_cast<uint64_t>(st.st_size) > kOpdsFeedMax) return 0;
  size_t size = static_cast<size_t>(st.st_size);
  std::unique_ptr<char[]> bytes(new (std::nothrow) char[size]);
  if (!bytes || std::fread(bytes.get(), 1, size, f) != size) return 0;
  holder.reset();
  std::string list;
  uint64_t count = opds_parse_text(std::string_view(bytes.get(), size), &list);
  char path[kMappedPathMax];
  int n = std::snprintf(path, sizeof path, "%s/%s", book_state_folder(), kOpdsListName);
  if (n < 0 || static_cast<size_t>(n) >= sizeof path) return 0;
  if (!file_write_atomic(path, list.data(), list.size())) return 0;
  return count;
}
