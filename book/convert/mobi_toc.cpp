// A KF8 index lists its contents level by level (every outermost row,
// then every row one level in, ...), each row naming its parent and its
// first and last child; read in index order that is not the book's order.
// The rows are put back in reading order by a walk from each outermost row
// through its children. A MOBI 6 index made by the same tools is flat and
// already in order.
#include "book/convert/mobi_toc.h"

#include <cstring>

#include "book/convert/mobi_index.h"
#include "book/convert/text_encoding.h"

namespace {

constexpr uint32_t kNone = UINT32_MAX;

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }
bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The index order of the rows in reading order, with their levels.
void reading_order(const std::vector<MobiIndexEntry>& entries, std::vector<uint32_t>* order,
                   std::vector<uint32_t>* levels) {
  uint32_t n = uint32_t(entries.size());
  bool nested = false;
  for (const MobiIndexEntry& e : entries) nested = nested || e.parent != kMobiIndexNoParent;
  if (!nested) {
    for (uint32_t i = 0; i < n && order->size() < kConvertTocMax; i++) {
      order->push_back(i);
      levels->push_back(entries[i].depth < kConvertTocLevelMax ? uint32_t(entries[i].depth) : kConvertTocLevelMax);
    }
    return;
  }
  // Children in index order; a parent that names no row (or the row
  // itself) makes an outermost row. A row in a loop of parents is never
  // reached and is left out.
  std::vector<uint32_t> first_child(n, kNone), last_child(n, kNone), next_sibling(n, kNone), roots;
  for (uint32_t i = 0; i < n; i++) {
    uint64_t p = entries[i].parent;
    if (p >= n || p == i) {
      roots.push_back(i);
      continue;
    }
    if (last_child[p] == kNone) first_child[p] = i;
    else next_sibling[last_child[p]] = i;
    last_child[p] = i;
  }
  // Each row is pushed once (by its one parent, or as an outermost row).
  std::vector<std::pair<uint32_t, uint32_t>> stack;  // row, level
  for (size_t r = roots.size(); r-- > 0;) stack.push_back({roots[r], 0});
  std::vector<uint32_t> children;
  while (!stack.empty() && order->size() < kConvertTocMax) {
    auto [row, level] = stack.back();
    stack.pop_back();
    order->push_back(row);
    levels->push_back(level);
    children.clear();
    for (uint32_t c = first_child[row]; c != kNone; c = next_sibling[c]) children.push_back(c);
    uint32_t inner = level < kConvertTocLevelMax ? level + 1 : level;
    for (size_t c = children.size(); c-- > 0;) stack.push_back({children[c], inner});
  }
}

// The words of folded text, one after another.
std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  size_t at = 0;
  while (at < s.size()) {
    size_t end = s.find(' ', at);
    if (end == std::string_view::npos) end = s.size();
    if (end > at) out.push_back(s.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// The value of the id attribute of a raw tag; false when it has none.
bool tag_id(std::string_view tag, std::string_view* value) {
  for (size_t at = 1; at + 2 < tag.size(); at++) {
    if (!space(tag[at - 1]) || ascii_lower(tag[at]) != 'i' || ascii_lower(tag[at + 1]) != 'd') continue;
    size_t q = at + 2;
    while (q < tag.size() && space(tag[q])) q++;
    if (q >= tag.size() || tag[q] != '=') continue;
    q++;
    while (q < tag.size() && space(tag[q])) q++;
    char quote = q < tag.size() && (tag[q] == '"' || tag[q] == '\'') ? tag[q] : 0;
    if (quote) q++;
    size_t v = q;
    while (q < tag.size() && (quote ? tag[q] != quote : !space(tag[q]) && tag[q] != '/' && tag[q] != '>')) q++;
    *value = tag.substr(v, q - v);
    return true;
  }
  return false;
}

// An id that reads the same in the chapter written from the tag and in a
// link to it (no escaping, no encoding).
bool plain_id(std::string_view id) {
  if (id.empty() || id.size() > 199) return false;
  for (char c : id)
    if (!(ascii_letter(c) || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.')) return false;
  return true;
}

}  // namespace

std::vector<MobiTocRow> mobi_toc_read(const PalmDb& db, uint64_t index, uint32_t encoding) {
  std::vector<MobiTocRow> rows;
  std::vector<MobiIndexEntry> entries;
  if (!mobi_parse_index(db, index, &entries)) return rows;
  std::vector<uint32_t> order, levels;
  reading_order(entries, &order, &levels);
  std::string raw;
  for (size_t k = 0; k < order.size(); k++) {
    const MobiIndexEntry& e = entries[order[k]];
    MobiTocRow row{"", e.count, e.start, e.length, e.has_start, levels[k]};
    if (mobi_index_text(db, index, e.text, &raw)) {
      ConvertText utf8{};
      convert_text_to_utf8(&utf8, reinterpret_cast<const uint8_t*>(raw.data()), raw.size(),
                           encoding == kCodePageUtf8 ? kCodePageUtf8 : kCodePage1252);
      row.label = convert_clean_text(utf8.data ? utf8.data : "", utf8.length);
      convert_text_free(&utf8);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

bool mobi_toc_label_within(std::string_view label, std::string_view text) {
  std::vector<std::string_view> want = words(label), have = words(text);
  if (want.empty() || have.size() <= want.size()) return false;
  size_t w = 0;
  for (size_t h = 0; h < have.size() && w < want.size(); h++)
    if (have[h] == want[w]) w++;
  return w == want.size();
}

std::string mobi_toc_anchor(std::string* html, size_t offset, const std::string& id) {
  std::string& s = *html;
  if (offset > s.size()) offset = s.size();
  if (offset > 0) {
    size_t lt = s.rfind('<', offset - 1), gt = s.rfind('>', offset - 1);
    if (lt != std::string::npos && (gt == std::string::npos || gt < lt)) offset = lt;
  }
  if (offset == 0) return "";
  if (offset + 1 < s.size() && s[offset] == '<' && ascii_letter(s[offset + 1])) {
    size_t p = offset + 1;
    while (p < s.size() && (ascii_letter(s[p]) || (s[p] >= '0' && s[p] <= '9') || s[p] == ':' || s[p] == '-')) p++;
    std::string name = s.substr(offset + 1, p - offset - 1);
    for (char& c : name) c = ascii_lower(c);
    if (name == "html" || name == "head" || name == "body" || name.find(':') != std::string::npos) return "";
    size_t gt = s.find('>', p);
    if (gt == std::string::npos) return "";
    std::string_view existing;
    if (!tag_id(std::string_view(s).substr(offset, gt - offset), &existing)) {
      s.insert(p, " id=\"" + id + "\"");
      return id;
    }
    if (plain_id(existing)) return std::string(existing);
  }
  s.insert(offset, "<a id=\"" + id + "\"></a>");
  return id;
}
