// The word array is a plain malloc'd block of 32-byte entries that doubles
// from 4096, so appending stays amortised constant time up to the 2,000,000
// limit; a reset keeps the block for the next book. Word texts are carved
// from 1 MiB blocks instead of one allocation each: a book of 125,000 words
// would otherwise spend a third of its opening time in malloc and free. The
// first block is kept across books.
#include "book/book.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "book/convert/convert.h"
#include "book/epub.h"
#include "book/fixed.h"
#include "book/images.h"
#include "book/xml.h"
#include "book/zip.h"
#include "platform/paths.h"

namespace {

constexpr size_t kTextBlockSize = 1 << 20;

// Word texts: bump allocation from blocks; a text larger than a quarter
// block gets a block of its own so little space is wasted. Every block ends
// in kBookTextReadable spare bytes, so that many can be read from the start
// of any text.
struct TextArena {
  std::vector<char*> blocks;  // of kTextBlockSize bytes; blocks[0] is kept
  std::vector<char*> large;   // texts of their own
  char* cursor = nullptr;
  size_t left = 0;

  char* take(size_t n) {
    if (n > kTextBlockSize / 4) {
      char* own = static_cast<char*>(malloc(n + kBookTextReadable));
      if (own) large.push_back(own);
      return own;
    }
    if (n > left && !new_block()) return nullptr;
    char* p = cursor;
    cursor += n;
    left -= n;
    return p;
  }
  // A fresh block to take from; false when memory ran out.
  bool new_block() {
    char* block = static_cast<char*>(malloc(kTextBlockSize + kBookTextReadable));
    if (!block) return false;
    blocks.push_back(block);
    cursor = block;
    left = kTextBlockSize;
    return true;
  }
  // The first block, allocated and written once.
  void prepare() {
    if (blocks.empty() && new_block()) std::memset(blocks[0], 0, kTextBlockSize + kBookTextReadable);
  }
  void reset() {
    for (char* p : large) free(p);
    large.clear();
    for (size_t i = 1; i < blocks.size(); i++) free(blocks[i]);
    if (blocks.size() > 1) blocks.erase(blocks.begin() + 1, blocks.end());
    cursor = blocks.empty() ? nullptr : blocks[0];
    left = blocks.empty() ? 0 : kTextBlockSize;
  }
};

struct BookState {
  Word* words = nullptr;
  uint64_t count = 0;
  uint64_t capacity = 0;
  TextArena texts;
  BookMeta meta{};
  BookParseState parse{};
  uint32_t fixed_layout = 0;
  bool echo_errors = true;
  BookZip archive;
  uint64_t generation = 0;  // one more every time the word stream is dropped
};
BookState g_book;

constexpr size_t kConvertedPathSize = 4200;
constexpr uint64_t kLanguageSampleWords = 4000;
constexpr size_t kLanguageRunMax = 40;
constexpr uint64_t kLanguageMinWords = 200;

// The next size of the word array: 4096 entries, then twice as many.
bool grow_words() {
  uint64_t cap = g_book.capacity ? g_book.capacity * 2 : kBookFirstWordCapacity;
  Word* grown = static_cast<Word*>(realloc(g_book.words, cap * sizeof(Word)));
  if (!grown) return false;
  g_book.words = grown;
  g_book.capacity = cap;
  return true;
}

void free_words() {
  g_book.texts.reset();
  g_book.count = 0;
  g_book.generation++;
}

// memcpy for the few bytes of most words: two overlapping fixed-size
// moves instead of a call.
inline void copy_bytes(char* out, const char* in, size_t n) {
  if (n > 16) {
    memcpy(out, in, n);
  } else if (n >= 8) {
    memcpy(out, in, 8);
    memcpy(out + n - 8, in + n - 8, 8);
  } else if (n >= 4) {
    memcpy(out, in, 4);
    memcpy(out + n - 4, in + n - 4, 4);
  } else if (n > 0) {
    out[0] = in[0];
    out[n / 2] = in[n / 2];
    out[n - 1] = in[n - 1];
  }
}

bool ascii_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool equals_folded(std::string_view run, std::string_view word) {
  if (run.size() != word.size()) return false;
  for (size_t i = 0; i < run.size(); i++) {
    unsigned char c = static_cast<unsigned char>(run[i]);
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 32);
    if (c != static_cast<unsigned char>(word[i])) return false;
  }
  return true;
}

bool in_list(std::string_view run, const std::string_view* list, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (equals_folded(run, list[i])) return true;
  return false;
}

bool begins_en_or_fi(const char* lang) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; };
  char a = lower(lang[0]);
  char b = a ? lower(lang[1]) : 0;
  return (a == 'e' && b == 'n') || (a == 'f' && b == 'i');
}

bool extension_is(const char* path, const char* ext) {
  const char* dot = strrchr(path, '.');
  return dot && strcasecmp(dot, ext) == 0;
}

void reset_book() {
  fixed_close();
  g_book.fixed_layout = 0;
  g_book.parse = BookParseState{};
  epub_reset();
  book_zip_close(&g_book.archive);
  book_image_cache_free();
  free_words();
  g_book.meta.last_error[0] = 0;
  g_book.meta.title[0] = 0;
  g_book.meta.author[0] = 0;
  g_book.meta.language[0] = 0;
}

// A failed open leaves no words behind, whatever stopped the reading.
int fail_open() {
  free_words();
  g_book.meta.title[0] = 0;
  g_book.meta.author[0] = 0;
  g_book.meta.language[0] = 0;
  book_zip_close(&g_book.archive);
  epub_reset();
  return 0;
}

int open_epub(const char* path) {
  if (!book_zip_open(&g_book.archive, path)) return fail_open();
  // An archive read from its local headers lost its end: whatever it lacks
  // was cut off, and that is the one thing to say (said once).
  bool recovered = g_book.archive.recovered;
  bool echo = g_book.echo_errors;
  if (recovered) g_book.echo_errors = false;
  auto fail_cut = [&]() {
    g_book.echo_errors = echo;
    bool limit = strcmp(g_book.meta.last_error, kBookWordLimitText) == 0;
    if (recovered && !limit) book_set_error(kZipDamagedText);
    return fail_open();
  };
  char package_path[kEpubPathSize];
  ZipBytes package = epub_find_opf(g_book.archive, package_path);
  if (!package) return fail_cut();
  opf_read_metadata(package.c_str());
  if (g_book.meta.title[0] == 0) {
    const char* name = path_file_name(path);
    book_copy_text(g_book.meta.title, sizeof g_book.meta.title, name, strlen(name));
  }
  int ok = epub_read_spine(g_book.archive, package.c_str(), package_path);
  if (!ok || g_book.count == 0) {
    if (!recovered && g_book.meta.last_error[0] == 0)
      book_set_error("No readable XHTML text (DRM, malformed or unsupported EPUB)");
    return fail_cut();
  }
  g_book.echo_errors = echo;
  book_detect_language();
  return 1;
}

}  // namespace

size_t book_utf8_cut(const char* text, size_t length, size_t max_bytes) {
  if (length <= max_bytes) return length;
  // Step back over continuation bytes so no UTF-8 sequence is split.
  size_t k = max_bytes;
  while (k > 0 && (static_cast<unsigned char>(text[k]) & 0xC0) == 0x80) k--;
  return k;
}

size_t book_copy_text(char* out, size_t cap, const char* src, size_t length) {
  if (cap == 0) return 0;
  size_t n = book_utf8_cut(src, length, cap - 1);
  memcpy(out, src, n);
  out[n] = 0;
  return n;
}

void book_set_error(const char* text) {
  book_copy_text(g_book.meta.last_error, sizeof g_book.meta.last_error, text, strlen(text));
  if (g_book.echo_errors) fprintf(stderr, "folivex: %s\n", g_book.meta.last_error);
}

void book_set_error_echo(bool on) { g_book.echo_errors = on; }

int book_add_word(const char* text, size_t length, uint32_t style, uint32_t break_before) {
  if (g_book.count >= kBookMaxWords) {
    book_set_error(kBookWordLimitText);
    return 0;
  }
  if (g_book.count == g_book.capacity && !grow_words()) return 0;
  char* copy = g_book.texts.take(length + 1);
  if (!copy) return 0;
  copy_bytes(copy, text, length);
  copy[length] = 0;
  BookParseState& ps = g_book.parse;
  Word& w = g_book.words[g_book.count++];
  w.text = copy;
  w.style = style;
  w.break_before = break_before;
  w.no_space_before = break_before == kBreakNone ? ps.glue : 0;
  w.link = ps.current_link;
  w.superscript = static_cast<uint8_t>(ps.superscript);
  w.table_cell = !ps.table_row ? kTableNone : ps.pending_cell_start ? kTableCellStart : kTableRow;
  w.preformatted = static_cast<uint8_t>(ps.preformatted);
  w.indent = static_cast<uint8_t>(ps.pending_indent < kWordIndentMax ? ps.pending_indent : kWordIndentMax);
  w.list_number = ps.pending_list_number;
  ps.pending_list_number = 0;
  ps.pending_cell_start = 0;
  ps.pending_indent = 0;
  return 1;
}

void book_close() { reset_book(); }

void book_prepare(uint64_t words) {
  if (g_book.count != 0) return;
  words = std::min(words, kBookMaxWords);
  while (g_book.capacity < words) {
    if (!grow_words()) return;
  }
  std::memset(static_cast<void*>(g_book.words), 0, g_book.capacity * sizeof(Word));
  g_book.texts.prepare();
}

int book_open(const char* path) {
  reset_book();
  char converted[kConvertedPathSize];
  int c = convert_to_epub(path, converted, sizeof converted);
  if (c < 0) {
    book_set_error(convert_error_text());
    return 0;
  }
  const char* target = c > 0 ? converted : path;
  static const char* const kFixedKinds[] = {".pdf", ".cbz", ".xps"};
  for (const char* ext : kFixedKinds)
    if (extension_is(target, ext)) return book_open_fixed(target);
  return open_epub(target);
}

void book_detect_language() {
  // Views, so that a word of another length is passed over by its size.
  static constexpr std::string_view kEnglish[] = {"the", "and", "of",  "to",   "that", "is",  "was", "for",
                                                  "with", "it", "this", "are", "not",  "have", "from"};
  static constexpr std::string_view kFinnish[] = {"ja",  "ei",   "että", "se",  "oli", "kun",  "niin", "mutta", "myös",
                                                  "tai", "joka", "hän",  "ovat", "sen", "kuin", "ole",  "tämä"};
  uint64_t n = 0, e = 0, f = 0, a = 0;
  uint64_t limit = g_book.count < kLanguageSampleWords ? g_book.count : kLanguageSampleWords;
  for (uint64_t i = 0; i < limit; i++) {
    const Word& w = g_book.words[i];
    if (w.style == kWordImage) continue;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(w.text);
    while (*p && *p < 0x80 && !ascii_letter(*p)) p++;
    const unsigned char* start = p;
    bool high = false;  // the run has a byte of 0x80 and above
    while (*p && (ascii_letter(*p) || *p >= 0x80) && size_t(p - start) < kLanguageRunMax) high |= *p++ >= 0x80;
    if (p == start) continue;
    std::string_view run(reinterpret_cast<const char*>(start), size_t(p - start));
    n++;
    if (in_list(run, kEnglish, std::size(kEnglish))) e++;
    if (in_list(run, kFinnish, std::size(kFinnish))) f++;
    if (high && (run.find("\xC3\xA4") != run.npos || run.find("\xC3\xB6") != run.npos ||
                 run.find("\xC3\x84") != run.npos || run.find("\xC3\x96") != run.npos))
      a++;
  }
  if (n < kLanguageMinWords) return;
  bool english = e * 100 >= 4 * n && e > 2 * f && a * 100 < 2 * n;
  const char* decided = nullptr;
  if (f * 100 < 2 * n) {
    if (english) decided = "en";
  } else if (f > e && a * 100 >= 5 * n) {
    decided = "fi";
  } else if (english) {
    decided = "en";
  }
  char* lang = g_book.meta.language;
  if (decided) {
    book_copy_text(lang, sizeof g_book.meta.language, decided, 2);
  } else if (begins_en_or_fi(lang)) {
    lang[0] = 0;
  }
}

const char* book_language() { return g_book.meta.language; }
const char* book_last_error() { return g_book.meta.last_error; }
const char* book_title() { return g_book.meta.title; }
const char* book_author() { return g_book.meta.author; }
uint64_t book_word_count() { return g_book.count; }
uint64_t book_generation() { return g_book.generation; }
const Word* book_words() { return g_book.words; }
uint32_t book_is_fixed_layout() { return g_book.fixed_layout; }
int32_t book_fixed_page_count() { return fixed_page_count(); }
const BookZip* book_archive() { return g_book.archive.data ? &g_book.archive : nullptr; }
BookZip* book_archive_slot() { return &g_book.archive; }
BookMeta* book_meta() { return &g_book.meta; }
BookParseState* book_parse_state() { return &g_book.parse; }
void book_set_fixed_layout(uint32_t flag) { g_book.fixed_layout = flag; }
