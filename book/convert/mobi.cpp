// A combined MOBI/KF8 file holds two books: the MOBI 6 part from record 0
// and, after a "BOUNDARY" record, the KF8 part with a header of its own.
// The KF8 part is read when its index gives chapters; otherwise the MOBI 6
// part, with its own header, records and rules. The images of both lie
// before the boundary and are numbered from record 0's header. The contents
// come from the part's NCX index when it has one: a KF8 row leads to an
// anchor in its part, a MOBI 6 row to the chapter that starts where it leads.
#include "book/convert/mobi.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "book/book.h"
#include "book/convert/mobi_compression.h"
#include "book/convert/mobi_html.h"
#include "book/convert/mobi_index.h"
#include "book/convert/mobi_toc.h"
#include "book/convert/text_encoding.h"
#include "book/convert/txt.h"
#include "platform/paths.h"

namespace {

constexpr size_t kMobiHeaderRecordMin = 120;
constexpr size_t kExtraFlagsRecordMin = 244;
constexpr uint32_t kExtraFlagsHeaderMin = 228;
constexpr size_t kKf8FieldsRecordMin = 256;
constexpr size_t kNcxFieldRecordMin = 248;
constexpr size_t kExthFlagAt = 131;  // past the 120 bytes a MOBI header record must have
constexpr uint64_t kInsertBudget = 256u << 20;  // bytes moved by fragment inserts before they are appended
constexpr size_t kMobiRawPieceMax = 2u << 20;   // bytes of a part brought to UTF-8 and cleaned at once
constexpr uint8_t kEndOfFile[] = {0xE9, 0x8E, 0x0D, 0x0A};
constexpr size_t kMobiTocGuideSearch = 65536;  // bytes searched for the guide when there is no body tag
constexpr size_t kMobiTocPageMax = 1u << 20;   // a contents page's bytes looked at
constexpr size_t kMobiTocLinkGap = 400;        // bytes between two links of one contents page at most
constexpr size_t kMobiTocMinRun = 3;           // links a contents page found without the guide has at least

constexpr char kDrm[] = "This book is copy-protected (DRM). Velloran Vuv opens only books without DRM.";
constexpr char kDamaged[] = "This book file is damaged";
constexpr char kNoText[] = "This book has no text Velloran Vuv can read";

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

int code_page_of(uint32_t encoding) { return encoding == kCodePageUtf8 ? kCodePageUtf8 : kCodePage1252; }

// Bytes of the book's text encoding as UTF-8 into a field of cap bytes, cut
// at a character boundary to at most max bytes.
void copy_field(char* out, size_t cap, const uint8_t* bytes, size_t n, uint32_t encoding, size_t max) {
  ConvertText text{};
  convert_text_to_utf8(&text, bytes, n, code_page_of(encoding));
  size_t limit = max + 1 < cap ? max + 1 : cap;
  book_copy_text(out, limit, text.data ? text.data : "", text.length);
  convert_text_free(&text);
}

bool fail(const char* text) {
  convert_set_error(text);
  return false;
}

bool starts(const uint8_t* p, size_t n, const char* magic, size_t k) { return n >= k && memcmp(p, magic, k) == 0; }

// The text records of a part, decompressed and joined; false with the error
// text set when the compression cannot be read.
bool read_text(const PalmDb& db, const MobiHeader& h, ConvertedBook* book, ConvertText* out) {
  if (h.compression != kMobiUncompressed && h.compression != kMobiPalmDoc && h.compression != kMobiHuffCdic)
    return fail("This book uses a compression Velloran Vuv does not know");
  HuffCdic huff;
  if (h.compression == kMobiHuffCdic) {
    std::vector<const uint8_t*> records;
    std::vector<size_t> sizes;
    for (uint64_t i = 0; i < h.huff_count && i < db.count; i++) {
      const uint8_t* r;
      size_t n;
      if (!palmdb_record(db, uint64_t(h.record) + h.huff_record + i, &r, &n)) break;
      records.push_back(r);
      sizes.push_back(n);
    }
    if (h.huff_count == 0 || records.size() != h.huff_count ||
        !mobi_huffcdic_setup(&huff, records.data(), sizes.data(), uint32_t(records.size())))
      return fail("This book's compression table could not be read");
  }
  std::vector<uint8_t> expanded;
  for (uint64_t i = 1; i <= h.text_records && out->length <= kMobiTextMax; i++) {
    const uint8_t* r;
    size_t n;
    if (!palmdb_record(db, uint64_t(h.record) + i, &r, &n)) break;
    n = mobi_trailing_strip(r, n, h.extra_flags);
    if (h.compression == kMobiUncompressed) {
      convert_text_append(out, reinterpret_cast<const char*>(r), n);
    } else if (h.compression == kMobiPalmDoc) {
      mobi_palmdoc_decompress(out, r, n);
    } else {
      expanded.clear();
      mobi_huffcdic_expand(&huff, &expanded, r, n, 0);
      convert_text_append(out, reinterpret_cast<const char*>(expanded.data()), expanded.size());
    }
  }
  if (out->length > kMobiTextMax) out->length = kMobiTextMax;
  if (out->failed) book->failed = true;
  return true;
}

// The image records from first on: a record that is an image becomes image
// k (the first record is 1); one that is not still takes its number.
void read_images(const PalmDb& db, uint32_t first, ConvertedBook* book) {
  if (first == kMobiNone) return;
  for (uint32_t k = 1; k <= kMobiMaxImages; k++) {
    const uint8_t* r;
    size_t n;
    if (!palmdb_record(db, uint64_t(first) + k - 1, &r, &n) || starts(r, n, "BOUNDARY", 8) ||
        (n >= 4 && memcmp(r, kEndOfFile, 4) == 0))
      break;
    convert_book_add_image(book, k, r, n, nullptr);
  }
}

// One part of the text. A long one goes in pieces cut at paragraph ends,
// so a book of one huge part is never held three times over. title, when
// given, names its first chapter.
void add_part(ConvertedBook* book, const char* bytes, size_t n, uint32_t encoding, bool kf8,
              const char* title = nullptr) {
  std::string_view rest(bytes, n);
  ConvertText html{};
  while (!rest.empty() && !book->failed) {
    size_t piece = rest.size() > kMobiRawPieceMax ? mobi_cut_point(rest, kMobiRawPieceMax) : rest.size();
    html.length = 0;
    convert_text_to_utf8(&html, reinterpret_cast<const uint8_t*>(rest.data()), piece, code_page_of(encoding));
    if (html.failed) book->failed = true;
    else mobi_html_to_xhtml(book, html.data, html.length, kf8, title);
    title = nullptr;
    rest.remove_prefix(piece);
  }
  convert_text_free(&html);
}

bool starts_ci(std::string_view s, size_t at, std::string_view lower_prefix) {
  if (at > s.size() || s.size() - at < lower_prefix.size()) return false;
  for (size_t i = 0; i < lower_prefix.size(); i++)
    if (ascii_lower(s[at + i]) != lower_prefix[i]) return false;
  return true;
}

// The value of an attribute (lower-case name) in a raw tag, quoted or not;
// false when the tag has none.
bool tag_attribute(std::string_view tag, std::string_view name, std::string* value) {
  for (size_t at = 1; at + name.size() < tag.size(); at++) {
    char before = tag[at - 1];
    if (!(before == ' ' || before == '\t' || before == '\n' || before == '\r') || !starts_ci(tag, at, name)) continue;
    size_t q = at + name.size();
    while (q < tag.size() && tag[q] == ' ') q++;
    if (q >= tag.size() || tag[q] != '=') continue;
    q++;
    while (q < tag.size() && tag[q] == ' ') q++;
    char quote = q < tag.size() && (tag[q] == '"' || tag[q] == '\'') ? tag[q] : 0;
    if (quote) q++;
    size_t v = q;
    while (q < tag.size() && (quote ? tag[q] != quote : !strchr(" \t\r\n/>", tag[q]))) q++;
    value->assign(tag.substr(v, q - v));
    return true;
  }
  return false;
}

bool parse_position(const std::string& digits, size_t* out) {
  if (digits.empty() || digits.size() > 12) return false;
  size_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + size_t(c - '0');
  }
  *out = v;
  return true;
}

// A row of the book's own table of contents: where it leads, and its text.
struct TocLink {
  size_t position;
  size_t tag;  // where the link's tag starts
  size_t end;  // just past its "</a>"
  std::string title;
  uint32_t level = 0;
};

// A KF8 link to a place ("kindle:pos:fid:0007:off:0000000223", base 32) as
// one number, the fragment above the offset; false for any other value.
bool kindle_pos_key(const std::string& value, size_t* key) {
  static const char kPrefix[] = "kindle:pos:fid:";
  if (!starts_ci(value, 0, kPrefix)) return false;
  uint64_t parts[2] = {0, 0};
  size_t at = sizeof kPrefix - 1;
  for (int k = 0; k < 2; k++) {
    if (k == 1) {
      if (!starts_ci(value, at, ":off:")) return false;
      at += 5;
    }
    size_t first = at;
    for (; at < value.size() && at - first < 10; at++) {
      char d = value[at];
      int v = d >= '0' && d <= '9' ? d - '0' : d >= 'A' && d <= 'V' ? d - 'A' + 10 : -1;
      if (v < 0) break;
      parts[k] = parts[k] * 32 + uint64_t(v);
    }
    if (at == first || parts[k] > UINT32_MAX) return false;
  }
  *key = size_t(parts[0] << 32 | parts[1]);
  return true;
}

// The key of a KF8 contents row as its links write it.
size_t kindle_row_key(const MobiTocRow& row) {
  return row.fragment <= UINT32_MAX && row.offset <= UINT32_MAX ? size_t(row.fragment << 32 | row.offset) : SIZE_MAX;
}

// The "<a filepos=...>text</a>" links of text[from, to), in order; in KF8
// text the "<a href="kindle:pos:...">" links, their position the key above.
std::vector<TocLink> filepos_links(std::string_view all, size_t from, size_t to, uint32_t encoding, bool kf8 = false) {
  std::vector<TocLink> links;
  std::string value;
  for (size_t at = all.find('<', from); at != std::string_view::npos && at < to; at = all.find('<', at + 1)) {
    if (!starts_ci(all, at, "<a") || at + 2 >= all.size() || !strchr(" \t\r\n", all[at + 2])) continue;
    size_t gt = all.find('>', at);
    if (gt == std::string_view::npos || gt >= to) break;
    size_t position;
    if (!tag_attribute(all.substr(at, gt - at), kf8 ? "href" : "filepos", &value) ||
        !(kf8 ? kindle_pos_key(value, &position) : parse_position(value, &position)))
      continue;
    size_t close = gt;
    while ((close = all.find('<', close + 1)) != std::string_view::npos && close < to && !starts_ci(all, close, "</a"))
      ;
    if (close == std::string_view::npos || close >= to) break;
    ConvertText utf8{};
    convert_text_to_utf8(&utf8, reinterpret_cast<const uint8_t*>(all.data() + gt + 1), close - gt - 1,
                         code_page_of(encoding));
    std::string title = convert_clean_text(utf8.data ? utf8.data : "", utf8.length);
    convert_text_free(&utf8);
    size_t end = all.find('>', close);
    end = end == std::string_view::npos ? all.size() : end + 1;
    links.push_back({position, at, end, title});
    at = end - 1;
  }
  return links;
}

// The book's own table of contents: the links of the page its guide names
// ("<reference type="toc" filepos=...>", up to the next page break), else the
// longest run of filepos links standing close together, as a contents page
// has them. Rows without text or leading outside the text are left out.
std::vector<TocLink> mobi6_toc(std::string_view all, uint32_t encoding) {
  std::vector<TocLink> rows;
  size_t body = all.find("<body");
  if (body == std::string_view::npos) body = std::min(all.size(), kMobiTocGuideSearch);
  std::string value;
  for (size_t at = all.find('<'); at != std::string_view::npos && at < body; at = all.find('<', at + 1)) {
    if (!starts_ci(all, at, "<reference")) continue;
    size_t gt = all.find('>', at);
    if (gt == std::string_view::npos) break;
    std::string_view tag = all.substr(at, gt - at);
    size_t start;
    if (!tag_attribute(tag, "type", &value)) continue;
    for (char& c : value) c = ascii_lower(c);
    if (value != "toc" || !tag_attribute(tag, "filepos", &value) || !parse_position(value, &start) ||
        start >= all.size())
      continue;
    size_t end = start;
    while ((end = all.find('<', end + 1)) != std::string_view::npos && !starts_ci(all, end, "<mbp:pagebreak"))
      ;
    if (end == std::string_view::npos || end - start > kMobiTocPageMax) end = std::min(all.size(), start + kMobiTocPageMax);
    rows = filepos_links(all, start, end, encoding);
    break;
  }
  if (rows.empty()) {
    std::vector<TocLink> links = filepos_links(all, 0, all.size(), encoding);
    size_t best = 0, best_count = 0;
    for (size_t i = 0; i < links.size();) {
      size_t j = i + 1;
      while (j < links.size() && links[j].tag - links[j - 1].end <= kMobiTocLinkGap) j++;
      if (j - i > best_count) best = i, best_count = j - i;
      i = j;
    }
    if (best_count >= kMobiTocMinRun) rows.assign(links.begin() + long(best), links.begin() + long(best + best_count));
  }
  std::vector<TocLink> kept;
  for (TocLink& row : rows)
    if (!row.title.empty() && row.position < all.size()) kept.push_back(std::move(row));
  return kept;
}

// A label that lost the words of its inline tags takes the whole text of
// the book's own link to the same place (the first link there that holds
// all its words).
void mend_label(std::string* label, size_t key, const std::multimap<size_t, std::string>& links) {
  auto [first, last] = links.equal_range(key);
  for (auto it = first; it != last; ++it)
    if (mobi_toc_label_within(*label, it->second)) {
      *label = it->second;
      return;
    }
}

std::multimap<size_t, std::string> links_by_place(const std::vector<TocLink>& links) {
  std::multimap<size_t, std::string> out;
  for (const TocLink& link : links) out.emplace(link.position, link.title);
  return out;
}

// The nesting depth of each tag in text[from, to] that starts a link of
// links: lists and quotations (a contents page nests its rows in lists, or
// in quotations where it was made from margins) opened since from, less
// those closed; it may go below 0.
std::vector<int64_t> nesting_depths(std::string_view all, const std::vector<size_t>& tags) {
  std::vector<int64_t> depths;
  if (tags.empty()) return depths;
  auto named = [&](size_t at, std::string_view name) {
    char next = at + name.size() < all.size() ? ascii_lower(all[at + name.size()]) : ' ';
    return starts_ci(all, at, name) && !(next >= 'a' && next <= 'z');
  };
  int64_t depth = 0;
  size_t k = 0;
  for (size_t at = tags[0]; at != std::string_view::npos && k < tags.size(); at = all.find('<', at + 1)) {
    if (at == tags[k]) depths.push_back(depth), k++;
    if (named(at, "<ul") || named(at, "<ol") || named(at, "<blockquote")) depth++;
    else if (named(at, "</ul") || named(at, "</ol") || named(at, "</blockquote")) depth--;
  }
  return depths;
}

// Levels for the rows of an index that has none (MOBI 6 books are made
// so) from the book's contents page: the longest run of links standing one
// after another that lead, in order, to the rows and are named as they are
// (a row the page leaves out, such as the page itself, is passed over). The
// distinct depths of its links, shallowest first, are the levels; a row
// passed over takes the level of the next one. Nothing changes unless the
// run holds three quarters of the rows (at least two) and its levels go in
// one at a time.
void levels_from_contents_page(std::string_view all, const std::vector<TocLink>& links,
                               const std::vector<std::string>& index_labels, std::vector<TocLink>* rows) {
  size_t n = rows->size();
  std::vector<size_t> best;  // the link of each row, SIZE_MAX when passed over
  size_t best_matched = 0;
  std::vector<size_t> places;
  for (const TocLink& row : *rows) places.push_back(row.position);
  std::sort(places.begin(), places.end());
  // A run starts at a link to a row, and not inside the run before it.
  for (size_t j = 0, after_run = 0; j < links.size(); j++) {
    if (j < after_run || !std::binary_search(places.begin(), places.end(), links[j].position)) continue;
    std::vector<size_t> of(n, SIZE_MAX);
    size_t matched = 0, k = j;
    for (size_t r = 0; r < n && k < links.size(); r++) {
      const TocLink& link = links[k];
      if (link.position == (*rows)[r].position && (link.title == (*rows)[r].title || link.title == index_labels[r]))
        of[r] = k++, matched++;
    }
    if (matched > 0) after_run = k;
    if (matched > best_matched) best = std::move(of), best_matched = matched;
    if (best_matched == n) break;
  }
  if (best_matched < 2 || best_matched * 4 < n * 3) return;
  std::vector<size_t> tags;
  for (size_t r = 0; r < n; r++)
    if (best[r] != SIZE_MAX) tags.push_back(links[best[r]].tag);
  std::vector<int64_t> depths = nesting_depths(all, tags);
  if (depths.size() != tags.size()) return;
  std::vector<int64_t> distinct = depths;
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  std::vector<uint32_t> levels(n, 0);
  uint32_t previous = 0;
  for (size_t r = 0, m = 0; r < n; r++) {
    if (best[r] == SIZE_MAX) continue;
    uint32_t level = uint32_t(std::lower_bound(distinct.begin(), distinct.end(), depths[m++]) - distinct.begin());
    if (level > kConvertTocLevelMax || level > previous + 1 || (m == 1 && level != 0)) return;
    levels[r] = previous = level;
  }
  for (size_t r = n; r-- > 0;)
    if (best[r] == SIZE_MAX) levels[r] = r + 1 < n ? levels[r + 1] : 0;
  for (size_t r = 0; r < n; r++) (*rows)[r].level = levels[r];
}

// The book's NCX index: each entry's place in the text and its text, in
// reading order with its level.
std::vector<TocLink> mobi6_ncx(const PalmDb& db, const MobiHeader& h, std::string_view all) {
  std::vector<TocLink> rows;
  if (h.ncx_index == kMobiNone) return rows;
  std::vector<MobiTocRow> ncx = mobi_toc_read(db, uint64_t(h.record) + h.ncx_index, h.encoding);
  if (ncx.empty()) return rows;
  std::vector<TocLink> found = filepos_links(all, 0, all.size(), h.encoding);
  auto links = links_by_place(found);
  std::vector<std::string> index_labels;
  bool flat = true;
  for (MobiTocRow& row : ncx) {
    if (row.position >= all.size() || row.label.empty()) continue;
    index_labels.push_back(row.label);
    mend_label(&row.label, size_t(row.position), links);
    flat = flat && row.level == 0;
    rows.push_back({size_t(row.position), 0, 0, std::move(row.label), row.level});
  }
  if (flat) levels_from_contents_page(all, found, index_labels, &rows);
  return rows;
}

// Each placeholder link ("filepos:N") becomes the chapter file holding place
// N; starts holds each part's first place and its first chapter.
void resolve_filepos_links(ConvertedBook* book, const std::vector<std::pair<size_t, size_t>>& starts) {
  // Chapter files are numbered over the chapters that have text.
  std::vector<size_t> file_of(book->chapter_count + 1, 0);
  size_t files = 0;
  for (size_t i = 0; i < book->chapter_count; i++) {
    file_of[i] = files;
    if (book->chapters[i].text.length > 0) files++;
  }
  file_of[book->chapter_count] = files ? files - 1 : 0;
  const std::string prefix = std::string("href=\"") + kMobiFileposLink;
  for (size_t c = 0; c < book->chapter_count; c++) {
    ConvertText& text = book->chapters[c].text;
    std::string_view view(text.data ? text.data : "", text.length);
    if (view.find(prefix) == std::string_view::npos) continue;
    std::string out;
    out.reserve(view.size());
    size_t p = 0;
    for (size_t at = view.find(prefix); at != std::string_view::npos; at = view.find(prefix, p)) {
      out.append(view.substr(p, at - p));
      size_t v = at + prefix.size();
      size_t q = view.find('"', v);
      if (q == std::string_view::npos) {  // not one of ours: left as it is
        p = at;
        break;
      }
      size_t position;
      std::string target = "#";
      if (parse_position(std::string(view.substr(v, q - v)), &position)) {
        // A part without text made no chapter: its places lead to the next one.
        size_t chapter = book->chapter_count;
        for (const auto& [start, first] : starts)
          if (start <= position) chapter = first < book->chapter_count ? first : book->chapter_count - 1;
        if (chapter < book->chapter_count) {
          char name[32];
          snprintf(name, sizeof name, "c%05zu.xhtml", file_of[chapter]);
          target = name;
        }
      }
      out += "href=\"" + target;
      p = q;
    }
    out.append(view.substr(p));
    text.length = 0;
    convert_text_append(&text, out.data(), out.size());
    if (text.failed) book->failed = true;
  }
}

// MOBI 6: chapters where the book's own table of contents leads (its NCX
// index, else its contents page), named by its rows; a book without one is
// cut at page breaks, each part at least 3000 bytes but the last, and named
// by its first heading or line.
void read_mobi6(const PalmDb& db, const MobiHeader& h, const ConvertText& text, ConvertedBook* book) {
  uint32_t encoding = h.encoding;
  std::string_view all(text.data ? text.data : "", text.length);
  std::vector<std::pair<size_t, size_t>> starts;  // a part's first place, its first chapter
  auto part = [&](size_t from, size_t to, const char* title) {
    starts.emplace_back(from, book->chapter_count);
    add_part(book, all.data() + from, to - from, encoding, false, title);
  };
  std::vector<TocLink> toc = mobi6_ncx(db, h, all);
  if (toc.empty()) {
    // The contents page alone: its lists give the levels.
    toc = mobi6_toc(all, encoding);
    std::vector<std::string> labels;
    for (const TocLink& row : toc) labels.push_back(row.title);
    levels_from_contents_page(all, std::vector<TocLink>(toc), labels, &toc);
  }
  if (!toc.empty()) {
    // A place inside a tag moves back to the tag's start.
    for (TocLink& row : toc) {
      size_t lt = all.rfind('<', row.position);
      size_t gt = row.position > 0 ? all.rfind('>', row.position - 1) : std::string_view::npos;
      if (lt != std::string_view::npos && (gt == std::string_view::npos || gt < lt)) row.position = lt;
    }
    // The text is cut where rows lead; the rows stay in their own order.
    std::vector<TocLink> cuts = toc;
    std::stable_sort(cuts.begin(), cuts.end(), [](const TocLink& a, const TocLink& b) { return a.position < b.position; });
    size_t start = 0;
    const char* title = nullptr;
    for (const TocLink& row : cuts) {
      if (row.position > start) part(start, row.position, title);
      if (row.position > start || !title) title = row.title.c_str();
      start = row.position;
    }
    part(start, all.size(), title);
    // Each row leads to the start of the chapter its place begins.
    for (const TocLink& row : toc) {
      if (book->toc.size() >= kConvertTocMax) break;
      auto after = std::upper_bound(starts.begin(), starts.end(), row.position,
                                    [](size_t p, const std::pair<size_t, size_t>& s) { return p < s.first; });
      size_t chapter = after == starts.begin() ? 0 : std::prev(after)->second;
      book->toc.push_back({row.title, chapter, "", row.level});
    }
  } else {
    size_t start = 0;
    while (start < all.size()) {
      size_t cut = all.size();
      static const char kBreak[] = "<mbp:pagebreak";
      for (size_t at = all.find('<', start + kMobiPartMin); at != std::string_view::npos; at = all.find('<', at + 1)) {
        if (all.size() - at < sizeof kBreak - 1) break;
        size_t i = 0;
        while (i < sizeof kBreak - 1 && ascii_lower(all[at + i]) == kBreak[i]) i++;
        if (i == sizeof kBreak - 1) {
          cut = at;
          break;
        }
      }
      part(start, cut, nullptr);
      start = cut;
    }
  }
  resolve_filepos_links(book, starts);
}

// The ids that chapters [first, last) hold, and the chapter of each (the
// chapters are our own markup: an attribute is always written ' id="...').
std::map<std::string, size_t> chapter_ids(const ConvertedBook* book, size_t first, size_t last) {
  std::map<std::string, size_t> ids;
  for (size_t c = first; c < last; c++) {
    std::string_view text(book->chapters[c].text.data ? book->chapters[c].text.data : "", book->chapters[c].text.length);
    for (size_t at = text.find(" id=\""); at != std::string_view::npos; at = text.find(" id=\"", at + 5)) {
      size_t end = text.find('"', at + 5);
      if (end == std::string_view::npos) break;
      ids.emplace(std::string(text.substr(at + 5, end - at - 5)), c);
    }
  }
  return ids;
}

// KF8: each skeleton's text with its fragments put in place, and the rows
// of the book's contents (its NCX index) with anchors where they lead.
// False when the index cannot be read.
bool read_kf8(const PalmDb& db, const MobiHeader& h, const ConvertText& text, ConvertedBook* book) {
  size_t flow_end = text.length;
  const uint8_t* r;
  size_t n;
  if (h.fdst != kMobiNone && palmdb_record(db, uint64_t(h.record) + h.fdst, &r, &n) && n >= 20 &&
      starts(r, n, "FDST", 4) && be32(r + 8) > 0 && be32(r + 16) < flow_end)
    flow_end = be32(r + 16);
  std::vector<MobiIndexEntry> skeletons, fragments;
  if (h.skeleton_index == kMobiNone || h.fragment_index == kMobiNone ||
      !mobi_parse_index(db, uint64_t(h.record) + h.skeleton_index, &skeletons) ||
      !mobi_parse_index(db, uint64_t(h.record) + h.fragment_index, &fragments))
    return false;

  // A row leads to a place in the text put together: its fragment's insert
  // position plus its offset there, else its tag 1 place. The rows by place.
  std::vector<MobiTocRow> rows;
  if (h.ncx_index != kMobiNone) rows = mobi_toc_read(db, uint64_t(h.record) + h.ncx_index, h.encoding);
  std::vector<uint64_t> place(rows.size());
  std::vector<uint32_t> by_place(rows.size());
  for (uint32_t i = 0; i < rows.size(); i++) {
    const MobiTocRow& row = rows[i];
    place[i] = row.position;
    if (row.has_fragment && row.fragment < fragments.size())
      place[i] = fragments[row.fragment].label + std::min<uint64_t>(row.offset, UINT32_MAX);
    by_place[i] = i;
  }
  std::stable_sort(by_place.begin(), by_place.end(), [&](uint32_t a, uint32_t b) { return place[a] < place[b]; });
  std::vector<size_t> row_chapter(rows.size(), SIZE_MAX);
  std::vector<std::string> row_anchor(rows.size());
  std::vector<TocLink> part_links;
  std::multimap<size_t, std::string> links;

  const char* flow = text.data;
  size_t next_fragment = 0;
  uint64_t moved = 0;
  std::string part;
  for (const MobiIndexEntry& s : skeletons) {
    size_t first_fragment = next_fragment;
    next_fragment = s.count < fragments.size() - next_fragment ? next_fragment + s.count : fragments.size();
    if (s.start > flow_end || s.length > flow_end - s.start) continue;
    part.assign(flow + s.start, s.length);
    uint64_t base = s.start + s.length;
    for (size_t f = first_fragment; f < next_fragment; f++) {
      const MobiIndexEntry& frag = fragments[f];
      if (base > flow_end || frag.length > flow_end - base) break;
      uint64_t at = frag.label > s.start ? frag.label - s.start : 0;
      if (at > part.size()) at = part.size();
      // Past the budget (only a hostile index gets there) pieces are appended.
      if (moved > kInsertBudget) at = part.size();
      moved += part.size() - at;
      part.insert(size_t(at), flow + base, frag.length);
      base += frag.length;
    }
    // The rows that lead into this part get their anchors, the last first so
    // that the places before it stay where they were.
    auto in_part = [&](uint64_t p) {
      return std::lower_bound(by_place.begin(), by_place.end(), p, [&](uint32_t i, uint64_t v) { return place[i] < v; });
    };
    auto lo = in_part(s.start), hi = in_part(base);
    if (lo != hi) {
      part_links = filepos_links(part, 0, part.size(), h.encoding, true);
      for (TocLink& link : part_links) links.emplace(link.position, std::move(link.title));
      for (auto it = hi; it != lo;) {
        uint32_t i = *--it;
        row_anchor[i] = mobi_toc_anchor(&part, size_t(place[i] - s.start), "fv-toc-" + std::to_string(i));
      }
    }
    size_t first = book->chapter_count;
    add_part(book, part.data(), part.size(), h.encoding, true);
    if (lo == hi) continue;
    // An anchor the chapter did not keep (one in a section it drops) leaves
    // the row at the part's start.
    std::map<std::string, size_t> ids = chapter_ids(book, first, book->chapter_count);
    for (auto it = lo; it != hi; ++it) {
      auto found = row_anchor[*it].empty() ? ids.end() : ids.find(row_anchor[*it]);
      if (found == ids.end()) row_anchor[*it].clear();
      row_chapter[*it] = found == ids.end() ? first : found->second;
    }
  }

  // Rows in their own order; one that leads outside the text is left out.
  for (size_t i = 0; i < rows.size() && book->toc.size() < kConvertTocMax; i++) {
    if (row_chapter[i] == SIZE_MAX) continue;
    mend_label(&rows[i].label, kindle_row_key(rows[i]), links);
    if (!rows[i].label.empty())
      book->toc.push_back({std::move(rows[i].label), row_chapter[i], std::move(row_anchor[i]), rows[i].level});
  }
  return true;
}

// A PalmDOC text's title: its database name, underscores as spaces (as
// tools that make the file write it), folded white space; empty when the
// name is.
void palmdoc_title(const PalmDb& db, char* out, size_t cap) {
  size_t n = 0;
  while (n < kPalmDbNameSize && db.data[n]) n++;
  std::string name(reinterpret_cast<const char*>(db.data), n);
  for (char& c : name)
    if (c == '_') c = ' ';
  ConvertText utf8{};
  convert_text_to_utf8(&utf8, reinterpret_cast<const uint8_t*>(name.data()), name.size(), kCodePage1252);
  std::string title = convert_clean_text(utf8.data ? utf8.data : "", utf8.length);
  convert_text_free(&utf8);
  book_copy_text(out, cap, title.data(), title.size());
}

bool has_markup(const ConvertText& text) {
  std::string_view head(text.data ? text.data : "", text.length < kMobiHtmlSniff ? text.length : kMobiHtmlSniff);
  for (size_t at = head.find('<'); at != std::string_view::npos; at = head.find('<', at + 1)) {
    std::string lower(head.substr(at + 1, 4));
    for (char& c : lower) c = ascii_lower(c);
    if (lower == "html" || lower == "body") return true;
  }
  return false;
}

}  // namespace

int mobi_parse_header(const PalmDb& db, uint64_t record, MobiHeader* h, char* title, size_t title_cap, char* author,
                      size_t author_cap, uint32_t* cover_offset, uint32_t* boundary) {
  *h = MobiHeader{uint32_t(record), 0,         0, kMobiNone, 0, 0, 0, 0, kCodePage1252, kMobiNone, kMobiNone,
                  kMobiNone,        kMobiNone};
  const uint8_t* r;
  size_t n;
  if (!palmdb_record(db, record, &r, &n) || n < 16) return 0;
  bool mobi = n >= kMobiHeaderRecordMin && memcmp(r + 16, "MOBI", 4) == 0;
  // A PalmDOC record keeps its reading position where MOBI keeps the encryption.
  if ((mobi || !db.text_read) && be16(r + 12) != 0) return -1;
  h->compression = be16(r);
  h->text_records = be16(r + 8);
  if (!mobi) return 1;
  uint64_t header_length = be32(r + 20);
  h->encoding = be32(r + 28);
  h->version = be32(r + 36);
  h->first_image = be32(r + 108);
  h->huff_record = be32(r + 112);
  h->huff_count = be32(r + 116);
  if (header_length >= kExtraFlagsHeaderMin && n >= kExtraFlagsRecordMin) h->extra_flags = be16(r + 242);
  if (header_length >= kExtraFlagsHeaderMin && n >= kNcxFieldRecordMin) h->ncx_index = be32(r + 244);
  if (h->version == 8 && n >= kKf8FieldsRecordMin) {
    h->fdst = be32(r + 192);
    h->fragment_index = be32(r + 248);
    h->skeleton_index = be32(r + 252);
  }
  uint64_t name_at = be32(r + 84), name_length = be32(r + 88);
  if (title_cap && !title[0] && name_at < n && name_length <= kMobiNameMax && name_length <= n - name_at)
    copy_field(title, title_cap, r + name_at, name_length, h->encoding, kMobiNameMax);

  uint64_t exth = 16 + header_length;
  if (n <= kExthFlagAt || !(r[kExthFlagAt] & 0x40) || exth > n || n - exth < 12 || memcmp(r + exth, "EXTH", 4) != 0)
    return 1;
  uint32_t count = be32(r + exth + 8);
  uint64_t at = exth + 12;
  bool author_seen = false;
  for (uint32_t i = 0; i < count && n - at >= 8; i++) {
    uint32_t type = be32(r + at);
    uint64_t length = be32(r + at + 4);
    if (length < 8 || length > n - at) break;
    const uint8_t* data = r + at + 8;
    size_t size = size_t(length - 8);
    if (type == 100 && !author_seen) {
      author_seen = true;
      if (author_cap && !author[0]) copy_field(author, author_cap, data, size, h->encoding, kMobiAuthorMax);
    } else if (type == 503 && size > 0 && size <= kMobiNameMax && title_cap) {
      title[0] = 0;
      copy_field(title, title_cap, data, size, h->encoding, kMobiNameMax);
    } else if (type == 201 && size >= 4 && cover_offset) {
      *cover_offset = be32(data);
    } else if (type == 121 && size >= 4 && boundary) {
      *boundary = be32(data);
    }
    at += length;
  }
  return 1;
}

bool mobi_convert_bytes(ConvertedBook* book, const uint8_t* bytes, size_t size) {
  PalmDb db;
  PalmDbResult opened = palmdb_open(&db, bytes, size);
  if (opened == kPalmDbNotKindle) return fail("This is not a Kindle book file");
  if (opened == kPalmDbDamaged) return fail(kDamaged);
  MobiHeader h0;
  uint32_t cover = kMobiNone, boundary = kMobiNone;
  int parsed = mobi_parse_header(db, 0, &h0, book->title, sizeof book->title, book->author, sizeof book->author,
                                 &cover, &boundary);
  if (parsed == 0) return fail(kDamaged);
  if (parsed < 0) return fail(kDrm);
  if (db.text_read && !book->title[0]) palmdoc_title(db, book->title, sizeof book->title);

  // The KF8 part of a combined file.
  MobiHeader h = h0;
  const uint8_t* r;
  size_t n;
  if (h0.version != 8 && boundary != kMobiNone && boundary >= 1 && boundary < db.count &&
      palmdb_record(db, boundary - 1, &r, &n) && starts(r, n, "BOUNDARY", 8)) {
    MobiHeader h8;
    uint32_t cover8 = kMobiNone;
    int kf8 = mobi_parse_header(db, boundary, &h8, book->title, sizeof book->title, book->author, sizeof book->author,
                                &cover8, nullptr);
    if (kf8 < 0) return fail(kDrm);
    if (kf8 > 0 && h8.version == 8) {
      h = h8;
      if (cover8 != kMobiNone) cover = cover8;
    }
  }
  read_images(db, h0.first_image, book);
  if (cover != kMobiNone && cover < kMobiMaxImages) book->cover = convert_book_find_image(book, cover + 1);

  ConvertText text{};
  bool ok = read_text(db, h, book, &text);
  if (ok && !book->failed) {
    if (db.text_read && !has_markup(text)) {
      // Plain PalmDOC text: paragraphs and headings by the text rules.
      ConvertText utf8{};
      convert_text_to_utf8(&utf8, reinterpret_cast<const uint8_t*>(text.data), text.length,
                           h.version ? code_page_of(h.encoding) : kCodePageAuto);
      txt_convert_utf8(book, utf8.data, utf8.length);
      convert_text_free(&utf8);
    } else if (h.version == 8 && read_kf8(db, h, text, book) && convert_book_has_text(book)) {
      // Read from the KF8 part.
    } else if (h.record > 0) {
      // The KF8 part gave nothing: the MOBI 6 part with its own header.
      book->toc.clear();
      text.length = 0;
      ok = read_text(db, h0, book, &text);
      if (ok) read_mobi6(db, h0, text, book);
    } else if (h.version != 8) {
      read_mobi6(db, h, text, book);
    }
  }
  convert_text_free(&text);
  if (!ok) return false;
  if (!convert_book_has_text(book) && !convert_book_out_of_memory(book)) return fail(kNoText);
  return true;
}

bool mobi_convert(const char* path, ConvertedBook* book) {
  if (file_read_whole(path, kMobiMaxFileSize, &book->source, &book->source_size) != kFileReadOk)
    return fail("This book could not be read");
  return mobi_convert_bytes(book, book->source.get(), book->source_size);
}

int mobi_read_title_author(const char* path, char* title, size_t title_cap, char* author, size_t author_cap) {
  std::unique_ptr<uint8_t[]> bytes;
  size_t n = 0;
  if (file_read_head(path, kMobiMetadataRead, &bytes, &n) != kFileReadOk || n < kPalmDbMinSize) return 0;
  if (memcmp(bytes.get() + 60, "TEXtREAd", 8) == 0) {
    PalmDb text{bytes.get(), n, 0, true};
    char t[kConvertTitleSize] = "";
    palmdoc_title(text, t, sizeof t);
    if (!t[0]) return 0;
    if (title_cap) book_copy_text(title, title_cap, t, strlen(t));
    if (author_cap) author[0] = 0;
    return 1;
  }
  if (memcmp(bytes.get() + 60, "BOOKMOBI", 8) != 0) return 0;
  PalmDb db{bytes.get(), n, uint32_t(bytes[76] << 8 | bytes[77]), false};
  uint64_t fits = (n - kPalmDbHeaderSize) / 8;
  if (db.count > fits) db.count = uint32_t(fits);
  if (db.count < 2) return 0;
  const uint8_t* r;
  size_t size;
  if (!palmdb_record(db, 0, &r, &size)) return 0;
  MobiHeader h;
  char t[kConvertTitleSize] = "", a[kConvertAuthorSize] = "";
  if (mobi_parse_header(db, 0, &h, t, sizeof t, a, sizeof a, nullptr, nullptr) != 1) return 0;
  if (title_cap) book_copy_text(title, title_cap, t, strlen(t));
  if (author_cap) book_copy_text(author, author_cap, a, strlen(a));
  return 1;
}
