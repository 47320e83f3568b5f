// The package is walked twice with the tag scanner (manifest, then spine);
// the manifest is indexed by id and the spine by path, and anchors get a
// hash on (document, id) when the first link is resolved, so neither the
// spine pass nor link resolution searches linearly.
#include "book/epub.h"

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "book/book.h"
#include "book/convert/fb2.h"
#include "book/convert/text_encoding.h"
#include "book/xhtml.h"
#include "book/xml.h"

namespace {

struct AnchorKey {
  uint32_t spine_index;
  std::string_view id;
  bool operator==(const AnchorKey& o) const { return spine_index == o.spine_index && id == o.id; }
};
struct AnchorKeyHash {
  size_t operator()(const AnchorKey& k) const {
    return std::hash<std::string_view>()(k.id) ^ (size_t(k.spine_index) * 0x9E3779B97F4A7C15ull);
  }
};

struct EpubState {
  std::vector<SpineEntry> spine;
  std::unordered_map<std::string, uint32_t> spine_by_path;  // each document is read once
  // File name (after the last '/') -> spine index, or -1 when several
  // documents share it; made on first use.
  std::unordered_map<std::string_view, int64_t> spine_by_name;
  std::vector<Anchor> anchors;
  // Anchor ids live in their own strings so the index's views stay valid
  // while the table grows.
  std::vector<std::unique_ptr<char[]>> anchor_ids;
  std::unordered_map<AnchorKey, uint32_t, AnchorKeyHash> anchor_index;
  uint32_t anchors_indexed = 0;
  std::vector<Link> links;
  ZipBytes contents;
  uint32_t contents_nav = 0;
  std::string contents_folder;
};
EpubState g_epub;

struct ManifestItem {
  std::string href;  // resolved against the package folder
};

std::string folder_of(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string_view file_name_of(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool has_token(const char* list, const char* token) {
  size_t n = strlen(token);
  const char* p = list;
  while (*p) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') p++;
    const char* s = p;
    while (*p && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') p++;
    if (size_t(p - s) == n && memcmp(s, token, n) == 0) return true;
  }
  return false;
}

// The text after the scanner's last tag up to the next '<', with white space
// runs folded to one space and the ends trimmed.
std::string element_text(const XmlScanner& sc, bool decode) {
  const char* p = sc.pos;
  const char* lt = static_cast<const char*>(memchr(p, '<', size_t(sc.end - p)));
  size_t n = size_t((lt ? lt : sc.end) - p);
  return decode ? xml_fold_spaces(xml_decode_entities(p, n)) : xml_fold_spaces(std::string_view(p, n));
}

// EPUB files are UTF-8 or UTF-16 by rule, yet some makers wrote them in the
// code page their XML declaration names (windows-1252, ISO-8859-1,
// windows-1251): bring those and UTF-16 to UTF-8, so that curly quotes and
// dashes are not shown as unknown characters. A file that is valid UTF-8 is
// read as it is, whatever it declares.
ZipBytes to_utf8(ZipBytes doc) {
  if (!doc || doc.size < 2) return doc;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(doc.c_str());
  bool utf16 = (bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF);
  int code_page = fb2_declared_code_page(bytes, doc.size < kFb2EncodingSniff ? doc.size : kFb2EncodingSniff);
  bool single_byte = code_page == kCodePage1252 || code_page == kCodePage1251;
  if (!utf16 && (!single_byte || convert_utf8_valid(bytes, doc.size))) return doc;
  ConvertText text{};
  convert_text_to_utf8(&text, bytes, doc.size, code_page);  // a byte order mark decides over the code page
  ZipBytes out;
  if (!text.failed) out.bytes.reset(new (std::nothrow) char[text.length + 1]);
  if (out.bytes) {
    std::memcpy(out.bytes.get(), text.data, text.length);
    out.bytes[text.length] = 0;
    out.size = text.length;
  }
  convert_text_free(&text);
  return out ? std::move(out) : std::move(doc);
}

void take_contents(const BookZip& zip, const char* resolved, uint32_t nav) {
  ZipBytes doc = to_utf8(book_zip_extract(zip, resolved));
  if (!doc) return;
  g_epub.contents = std::move(doc);
  g_epub.contents_nav = nav;
  g_epub.contents_folder = folder_of(resolved);
}

int64_t link_target_raw(uint32_t link);

void index_anchors() {
  auto& st = g_epub;
  for (; st.anchors_indexed < st.anchors.size(); st.anchors_indexed++) {
    const Anchor& a = st.anchors[st.anchors_indexed];
    st.anchor_index.emplace(AnchorKey{a.spine_index, st.anchor_ids[st.anchors_indexed].get()}, st.anchors_indexed);
  }
}

}  // namespace

void epub_reset() {
  g_epub.spine.clear();
  g_epub.spine_by_path.clear();
  g_epub.spine_by_name.clear();
  g_epub.anchors.clear();
  g_epub.anchor_ids.clear();
  g_epub.anchor_index.clear();
  g_epub.anchors_indexed = 0;
  g_epub.links.clear();
  g_epub.contents = ZipBytes();
  g_epub.contents_nav = 0;
  g_epub.contents_folder.clear();
}

ZipBytes epub_find_opf(const BookZip& zip, char* out) {
  out[0] = 0;
  ZipBytes container = book_zip_extract(zip, "META-INF/container.xml");
  if (!container) {
    book_set_error("No EPUB container.xml");
    return ZipBytes();
  }
  XmlScanner sc;
  xml_scanner_start(&sc, container.c_str(), container.size);
  bool found = false;
  while (xml_next_tag(&sc)) {
    if (sc.closing || strcmp(sc.name, "rootfile") != 0) continue;
    found = xml_attr_get(&sc, "full-path", out, kEpubPathSize) && out[0];
    break;
  }
  if (!found) {
    out[0] = 0;
    book_set_error("No OPF rootfile");
    return ZipBytes();
  }
  ZipBytes package = to_utf8(book_zip_extract(zip, out));
  if (!package) book_set_error("Missing OPF");
  return package;
}

void opf_read_metadata(const char* text) { opf_read_metadata_into(text, book_meta()); }

void opf_read_metadata_into(const char* text, BookMeta* meta) {
  meta->title[0] = 0;
  meta->author[0] = 0;
  meta->language[0] = 0;
  bool title = false, author = false, language = false;
  XmlScanner sc;
  xml_scanner_start(&sc, text);
  while (xml_next_tag(&sc) && !(title && author && language)) {
    if (sc.closing || sc.self_closing) continue;
    if (!language && strcmp(sc.name, "language") == 0) {
      language = true;
      std::string s = element_text(sc, false);
      book_copy_text(meta->language, sizeof meta->language, s.data(), s.size());
    } else if (!title && strcmp(sc.name, "title") == 0) {
      title = true;
      std::string s = element_text(sc, true);
      book_copy_text(meta->title, sizeof meta->title, s.data(), s.size());
    } else if (!author && strcmp(sc.name, "creator") == 0) {
      author = true;
      std::string s = element_text(sc, true);
      book_copy_text(meta->author, sizeof meta->author, s.data(), s.size());
    }
  }
}

int epub_read_spine(const BookZip& zip, const char* package_text, const char* package_path) {
  std::string folder = folder_of(package_path);
  std::unordered_map<std::string, ManifestItem> manifest;  // by id; the first item of an id wins
  XmlScanner sc;
  xml_scanner_start(&sc, package_text);
  static thread_local char href[kManifestHrefSize];
  static thread_local char resolved[kEpubPathSize];
  char id[kManifestIdSize], media[kManifestMediaTypeSize], properties[kManifestHrefSize];
  bool nav_taken = false;
  while (xml_next_tag(&sc)) {
    if (sc.closing || strcmp(sc.name, "item") != 0) continue;
    bool has_href = xml_attr_get(&sc, "href", href, sizeof href);
    bool has_media = xml_attr_get(&sc, "media-type", media, sizeof media);
    if (!has_href || !has_media) continue;
    bool nav = xml_attr_get(&sc, "properties", properties, sizeof properties) && has_token(properties, "nav");
    bool ncx = strcmp(media, "application/x-dtbncx+xml") == 0;
    if ((nav && !nav_taken) || (ncx && !g_epub.contents)) {
      epub_path_resolve(folder.c_str(), href, resolved);
      take_contents(zip, resolved, nav && !nav_taken ? 1 : 0);
      if (nav && g_epub.contents && g_epub.contents_nav) nav_taken = true;
    }
    if (!xml_attr_get(&sc, "id", id, sizeof id)) continue;
    if (strcmp(media, "application/xhtml+xml") != 0 && strcmp(media, "text/html") != 0) continue;
    epub_path_resolve(folder.c_str(), href, resolved);
    manifest.emplace(id, ManifestItem{resolved});
  }

  xml_scanner_start(&sc, package_text);
  bool in_spine = false;
  uint64_t text_read = 0;
  uint32_t readable = 0;
  const char* failure = nullptr;
  char idref[kManifestIdSize], linear[8];
  while (xml_next_tag(&sc)) {
    if (strcmp(sc.name, "spine") == 0) {
      if (!sc.self_closing) in_spine = !sc.closing;
      continue;
    }
    if (!in_spine || sc.closing || strcmp(sc.name, "itemref") != 0) continue;
    if (xml_attr_get(&sc, "linear", linear, sizeof linear) && strcmp(linear, "no") == 0) continue;
    if (!xml_attr_get(&sc, "idref", idref, sizeof idref)) return 0;
    auto it = manifest.find(idref);
    if (it == manifest.end()) {
      book_set_error("Unresolved or unsupported spine item");
      return 0;
    }
    const std::string& path = it->second.href;
    // Some books list one file once per section ("ch.xhtml#s1", "#s2", ...):
    // the first itemref places it, and links to its sections still land on
    // their anchors in that one copy.
    if (g_epub.spine_by_path.count(path)) continue;
    // A chapter that cannot be read (its member damaged, missing or past the
    // text budget) stands as one line, so that the rest of the book opens.
    ZipEntryInfo info;
    bool within_budget = true;
    if (book_zip_find(zip, path, &info)) {
      within_budget = info.uncompressed_size <= kSpineTextBudget - text_read;
      if (within_budget) text_read += info.uncompressed_size;
    }
    ZipBytes doc = within_budget ? to_utf8(book_zip_extract(zip, path)) : ZipBytes();
    if (!doc) failure = within_budget ? "Missing or unsupported spine item" : "Book text exceeds the reading budget";
    uint32_t index = uint32_t(g_epub.spine.size());
    g_epub.spine.push_back(SpineEntry{path, book_word_count()});
    g_epub.spine_by_path.emplace(path, index);
    g_epub.spine_by_name.clear();  // its views point into the spine, which may have moved
    std::string doc_folder = folder_of(path);
    if (doc) {
      if (!xhtml_read_document(doc.c_str(), doc.size, index, doc_folder.c_str())) return 0;
      readable++;
    } else {
      std::string line = std::string("<html><body><p>") + kEpubUnreadablePart + "</p></body></html>";
      if (!xhtml_read_document(line.c_str(), line.size(), index, doc_folder.c_str())) return 0;
    }
  }
  // Nothing but unreadable parts: the book is refused with the last reason.
  if (readable == 0 && failure) {
    book_set_error(failure);
    return 0;
  }
  return 1;
}

void epub_add_anchor(uint32_t spine_index, const char* id, uint64_t word) {
  auto& st = g_epub;
  if (st.anchors.size() >= kAnchorsMax) return;
  if (st.anchors.capacity() == 0) {
    st.anchors.reserve(kAnchorsFirstCapacity);
    st.anchor_ids.reserve(kAnchorsFirstCapacity);
  }
  size_t n = strnlen(id, kAnchorIdMax);
  std::unique_ptr<char[]> copy(new (std::nothrow) char[n + 1]);
  if (!copy) return;
  memcpy(copy.get(), id, n);
  copy[n] = 0;
  st.anchors.push_back(Anchor{spine_index, copy.get(), word});
  st.anchor_ids.push_back(std::move(copy));
}

uint32_t epub_add_link(const char* href, uint32_t spine_index) {
  auto& st = g_epub;
  if (st.links.size() >= kLinksMax) return 0;
  if (st.links.capacity() == 0) st.links.reserve(kLinksFirstCapacity);
  st.links.push_back(Link{std::string(href, strnlen(href, kLinkHrefMax)), spine_index});
  return uint32_t(st.links.size());
}

int64_t epub_spine_find(const char* path) {
  auto it = g_epub.spine_by_path.find(path);
  return it == g_epub.spine_by_path.end() ? -1 : int64_t(it->second);
}

int64_t epub_spine_find_by_name(const char* path) {
  auto& st = g_epub;
  if (st.spine_by_name.empty()) {
    for (size_t k = 0; k < st.spine.size(); k++) {
      std::string_view name = file_name_of(st.spine[k].path);
      auto [it, fresh] = st.spine_by_name.emplace(name, int64_t(k));
      if (!fresh) it->second = -1;
    }
  }
  auto it = st.spine_by_name.find(file_name_of(path));
  return it == st.spine_by_name.end() ? -1 : it->second;
}

int64_t epub_anchor_word(uint32_t spine_index, const char* id) {
  index_anchors();
  auto it = g_epub.anchor_index.find(AnchorKey{spine_index, id});
  return it == g_epub.anchor_index.end() ? -1 : int64_t(g_epub.anchors[it->second].word);
}

// An id after a document's last word (or an empty last document) names the
// position just past the end; such a target is taken as the last word, so
// callers always get a word they can index.
int64_t book_link_target(uint32_t link) {
  int64_t word = link_target_raw(link);
  int64_t count = int64_t(book_word_count());
  return word >= count ? count - 1 : word;
}

namespace {

int64_t link_target_raw(uint32_t link) {
  const auto& st = g_epub;
  if (link < 1 || link > st.links.size()) return -1;
  const Link& l = st.links[link - 1];
  if (l.spine_index >= st.spine.size()) return -1;
  int64_t target = l.spine_index;
  if (l.href[0] != '#') {
    char resolved[kEpubPathSize];
    epub_path_resolve(folder_of(st.spine[l.spine_index].path).c_str(), l.href.c_str(), resolved);
    target = epub_spine_find(resolved);
    if (target < 0) return -1;
  }
  size_t hash = l.href.find('#');
  if (hash != std::string::npos && hash + 1 < l.href.size()) {
    int64_t word = epub_anchor_word(uint32_t(target), l.href.c_str() + hash + 1);
    if (word >= 0) return word;
  }
  return int64_t(st.spine[size_t(target)].first_word);
}

}  // namespace

uint32_t epub_spine_count() { return uint32_t(g_epub.spine.size()); }
const SpineEntry* epub_spine() { return g_epub.spine.data(); }
uint32_t epub_anchor_count() { return uint32_t(g_epub.anchors.size()); }
const Anchor* epub_anchors() { return g_epub.anchors.data(); }
uint32_t epub_link_count() { return uint32_t(g_epub.links.size()); }
const Link* epub_links() { return g_epub.links.data(); }
const char* epub_contents_text() { return g_epub.contents ? g_epub.contents.c_str() : nullptr; }
uint32_t epub_contents_is_nav() { return g_epub.contents_nav; }
const char* epub_contents_folder() { return g_epub.contents_folder.c_str(); }
