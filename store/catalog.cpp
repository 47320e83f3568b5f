// The free-title catalogue. See catalog.h.
//
// One pass over the text; a row is six slices and a size, so a full
// catalogue of 3000 rows parses without a single allocation.
#include "store/catalog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_set>

#include "platform/file_handle.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "store/download.h"

namespace {

// The publisher's free titles on its media host, by the mirror's layout:
// EPUBs under "cache/epub/N/", other files under folders of N's leading
// digits ("2/0/6/8/20687/").
constexpr char kBuiltin[] =
    "# Free titles: source, kind, title, author, format, size in bytes and address, separated by TAB.\n"
    "# source\tkind (book|audio)\ttitle\tauthor\tformat\tbytes\taddress\n"
    "# Sizes are approximate: the publisher's files change from time to time.\n"
    "# Every file below comes from the publisher's media host.\n"
    "gutenberg\tbook\tFrankenstein; Or, The Modern Prometheus\tMary Wollstonecraft Shelley\tepub\t480000\t"
    "https://aleph.gutenberg.org/cache/epub/84/pg84-images.epub\n"
    "gutenberg\tbook\tMoby Dick; Or, The Whale\tHerman Melville\tepub\t800000\t"
    "https://aleph.gutenberg.org/cache/epub/2701/pg2701-images.epub\n"
    "gutenberg\tbook\tThe Adventures of Sherlock Holmes\tArthur Conan Doyle\tepub\t600000\t"
    "https://aleph.gutenberg.org/cache/epub/1661/pg1661-images.epub\n"
    "gutenberg\tbook\tCalculus Made Easy\tSilvanus P. Thompson\tpdf\t2400000\t"
    "https://aleph.gutenberg.org/3/3/2/8/33283/33283-pdf.pdf\n"
    "gutenberg\taudio\tFrankenstein\tMary Wollstonecraft Shelley\tzip\t250000000\t"
    "https://aleph.gutenberg.org/2/0/0/3/20038/20038-mp3.zip\n"
    "gutenberg\taudio\tPride and Prejudice\tJane Austen\tzip\t330000000\t"
    "https://aleph.gutenberg.org/2/0/6/8/20687/20687-mp3.zip\n"
    "gutenberg\taudio\tMoby Dick; Or, The Whale\tHerman Melville\tzip\t700000000\t"
    "https://aleph.gutenberg.org/2/8/7/9/28794/28794-mp3.zip\n"
    "gutenberg\taudio\tThe Adventures of Sherlock Holmes\tArthur Conan Doyle\tzip\t300000000\t"
    "https://aleph.gutenberg.org/2/8/7/3/28733/28733-mp3.zip\n"
    "gutenberg\taudio\tPride and Prejudice, Chapter 1\tJane Austen\tmp3\t5000000\t"
    "https://aleph.gutenberg.org/2/0/6/8/20687/mp3/20687-01.mp3\n";

struct CatalogState {
  CatalogRow rows[kCatalogMaxRows];
  uint64_t count;
  std::unique_ptr<char[]> text;  // the loaded file; null while the built-in list is parsed
};
CatalogState g_catalog;

// The next field of line from *at up to the next TAB; false when there is
// no TAB (the line ends inside this field).
bool take_field(std::string_view line, size_t* at, std::string_view* field) {
  size_t tab = line.find('\t', *at);
  if (tab == std::string_view::npos) return false;
  *field = line.substr(*at, tab - *at);
  *at = tab + 1;
  return true;
}

bool parse_line(std::string_view line, CatalogRow* row) {
  size_t at = 0;
  std::string_view size_text;
  if (!take_field(line, &at, &row->source) || !take_field(line, &at, &row->kind) ||
      !take_field(line, &at, &row->title) || !take_field(line, &at, &row->author) ||
      !take_field(line, &at, &row->format) || !take_field(line, &at, &size_text)) {
    return false;
  }
  if (!catalog_parse_size(size_text, &row->bytes)) return false;
  row->url = line.substr(at, line.find('\t', at) - at);
  if (row->title.empty() || row->title.size() > kCatalogTitleMax || row->url.size() > kCatalogUrlMax) {
    return false;
  }
  char url[kCatalogUrlMax + 1];
  row->url.copy(url, row->url.size());
  url[row->url.size()] = 0;
  return download_url_allowed(url);
}

}  // namespace

bool catalog_parse_size(std::string_view text, int64_t* value) {
  bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  uint64_t n = 0;
  if (!text_parse_decimal(text, negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX), &n)) return false;
  *value = negative ? int64_t(0 - n) : int64_t(n);
  return true;
}

uint64_t catalog_parse(const char* text, size_t length) {
  CatalogState& c = g_catalog;
  c.count = 0;
  size_t at = 0;
  while (at < length && c.count < kCatalogMaxRows) {
    if (text[at] == '\r' || text[at] == '\n') {
      at++;
      continue;
    }
    size_t end = at;
    while (end < length && text[end] != '\r' && text[end] != '\n') end++;
    std::string_view line(text + at, end - at);
    at = end;
    if (line[0] == '#') continue;
    CatalogRow row;
    if (parse_line(line, &row)) c.rows[c.count++] = row;
  }
  return c.count;
}

void catalog_load() {
  CatalogState& c = g_catalog;
  c.text.reset();
  c.count = 0;
  if (FILE* f = fs_fopen(kCatalogPath, "rb")) {
    FileHandle holder(f);
    std::unique_ptr<char[]> text(new (std::nothrow) char[kCatalogFileMax]);
    size_t n = text ? std::fread(text.get(), 1, kCatalogFileMax, f) : 0;
    if (n > 0 && !std::ferror(f) && catalog_parse(text.get(), n) > 0) {
      c.text = std::move(text);
      return;
    }
  }
  catalog_parse(kBuiltin, sizeof kBuiltin - 1);
}

uint64_t catalog_row_count() { return g_catalog.count; }

const CatalogRow& catalog_row(uint64_t index) { return g_catalog.rows[index]; }

std::string_view catalog_builtin_text() { return std::string_view(kBuiltin, sizeof kBuiltin - 1); }

uint64_t catalog_count_titles(std::string_view source, std::string_view kind) {
  std::unordered_set<std::string_view> titles;
  for (uint64_t i = 0; i < g_catalog.count; i++) {
    const CatalogRow& r = g_catalog.rows[i];
    if (r.source == source && r.kind == kind) titles.insert(r.title);
  }
  return titles.size();
}

void catalog_menu_pick(OptionalIndex* out, std::string_view title, const ListMenuItem* items, uint64_t count,
                       const uint64_t* hidden, uint64_t hidden_count, ListRowStyle style) {
  *out = OptionalIndex{};
  ListMenuItem shown[kCatalogMenuMax] = {};
  uint64_t own_index[kCatalogMenuMax];
  size_t n = 0;
  for (uint64_t i = 0; i < count && n < kCatalogMenuMax; i++) {
    bool is_hidden = false;
    for (uint64_t h = 0; h < hidden_count && !is_hidden; h++) is_hidden = hidden[h] == i;
    if (is_hidden) continue;
    shown[n] = items[i];
    own_index[n++] = i;
  }
  char menu_title[kListTitleMax + 1];
  size_t title_length = std::min(title.size(), kListTitleMax);
  title.copy(menu_title, title_length);
  menu_title[title_length] = 0;
  OptionalIndex chosen = ui_list_menu(menu_title, shown, n, nullptr, style);
  if (chosen.present && chosen.index < n) *out = OptionalIndex{own_index[chosen.index], 1};
}

char* catalog_size_text(int64_t bytes, char* out) {
  out[0] = 0;
  if (bytes < 0) return out;
  uint64_t b = static_cast<uint64_t>(bytes);
  int n;
  if (b >= 100000000) {
    n = std::snprintf(out, kCatalogSizeTextSize, "%llu MB", (unsigned long long)((b + 500000) / 1000000));
  } else if (b >= 1000000) {
    uint64_t tenths = (b + 50000) / 100000;
    n = std::snprintf(out, kCatalogSizeTextSize, "%llu.%llu MB", (unsigned long long)(tenths / 10),
                      (unsigned long long)(tenths % 10));
  } else {
    n = std::snprintf(out, kCatalogSizeTextSize, "%llu KB", (unsigned long long)((b + 500) / 1000));
  }
  if (n < 0 || size_t(n) >= kCatalogSizeTextSize) out[0] = 0;
  return out;
}
