#include "reader/dictionary.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "book/dict.h"
#include "display/framebuffer.h"
#include "display/text.h"
#include "platform/file_handle.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "reader/open.h"
#include "ui/appearance.h"
#include "ui/header.h"
#include "ui/text_fit.h"
#include "ui/wait.h"

namespace {

// Article screen geometry.
constexpr int kFirstBaseline = 298;
constexpr int kBottomMargin = 90;  // no line starts below the height minus this
constexpr int kTextX = 48;
constexpr int kSideMargins = 96;
constexpr int kTextSize = 40;
constexpr int kLineHeight = 56;
constexpr int kLabelDrop = 10;  // a part-of-speech label sits this much lower
constexpr int kAlsoSize = 42;
constexpr int kAlsoLineHeight = 50;
constexpr int kParagraphGap = 6;
constexpr int kRegularStyle = 0;   // ui_draw_wrapped_text's regular UI face
constexpr int kSemiboldStyle = 2;  // and its semibold one
constexpr int kPageMarkSize = 42;
constexpr int kPageMarkDrop = 40;  // the page mark's baseline above the bottom
constexpr int kNextPageBand = 300; // a tap this close to the bottom shows the next page
constexpr int kSwipePx = 150;      // a tap that moved this far sideways is a swipe

constexpr uint32_t kRightSingleQuote = 0x2019;

struct TextChar {
  uint32_t code;
  size_t length;
};

// The character at text[i]; a byte that starts no valid sequence stands alone.
TextChar char_at(const char* text, size_t length, size_t i) {
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  size_t n = static_cast<size_t>(text_utf8_sequence_len(s[i]));
  if (n == 1 || n > length - i) return {s[i], 1};
  uint32_t code = s[i] & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    if ((s[i + k] & 0xC0) != 0x80) return {s[i], 1};
    code = code << 6 | (s[i + k] & 0x3F);
  }
  return {code, n};
}

bool is_ascii_letter(uint32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Quotation marks, dashes and the ellipsis end a word like ASCII punctuation.
bool is_punctuation(uint32_t c) {
  switch (c) {
    case 0x2018: case 0x201C: case 0x201D: case 0x00AB: case 0x00BB: case 0x2013: case 0x2014: case 0x2026:
      return true;
    default:
      return false;
  }
}

bool is_letter(uint32_t c) { return is_ascii_letter(c) || (c >= 0x80 && !is_punctuation(c) && c != kRightSingleQuote); }
bool is_word_char(uint32_t c) { return is_letter(c) || c == '\'' || c == '-'; }

bool is_part_of_speech(std::string_view line) {
  return line == "noun" || line == "verb" || line == "adjective" || line == "adverb";
}

std::string_view trimmed(std::string_view line) {
  constexpr std::string_view kBlank = " \t\r";
  size_t start = line.find_first_not_of(kBlank);
  if (start == std::string_view::npos) return {};
  return line.substr(start, line.find_last_not_of(kBlank) - start + 1);
}

void append_vocabulary(const char* word) {
  char line[kVocabularyLineSize];
  ReaderState& reader = reader_state();
  dictionary_vocabulary_line(line, sizeof line, word, time_now(), reader.book_open ? reader.book_path : nullptr);
  // A missing folder or a failed write loses only this line.
  if (FileHandle f{fs_fopen(kVocabularyPath, "a")}) std::fputs(line, f.get());
}

}  // namespace

size_t dictionary_lookup_word(const char* text, size_t length, char* word) {
  size_t out = 0;
  bool in_word = false;
  bool after_letter = false;
  for (size_t i = 0; text && i < length;) {
    TextChar c = char_at(text, length, i);
    bool take = is_word_char(c.code);
    // An apostrophe-like U+2019 belongs to the word only between two letters ("cat’s").
    if (c.code == kRightSingleQuote)
      take = after_letter && i + c.length < length && is_letter(char_at(text, length, i + c.length).code);
    if (!take) {
      if (in_word) break;
      i += c.length;
      continue;
    }
    if (out + c.length > kDictionaryWordMax) break;
    std::memcpy(word + out, text + i, c.length);
    out += c.length;
    in_word = true;
    after_letter = is_letter(c.code);
    i += c.length;
  }
  // Capitals of every script a dictionary folds ("Žúžú" finds "žúžú"); the
  // fold keeps the length.
  std::string folded = dict_lower(std::string_view(word, out));
  std::memcpy(word, folded.data(), out);
  word[out] = 0;
  return out;
}

size_t dictionary_lookup_phrase(const char* text, size_t length, char* phrase) {
  size_t out = 0;
  size_t whole = 0;  // bytes of the words taken whole
  bool in_word = false;
  bool gap = false;
  for (size_t i = 0; text && i < length;) {
    TextChar c = char_at(text, length, i);
    bool space = c.code == ' ' || c.code == '\t' || c.code == '\n' || c.code == '\r' || c.code == 0xA0;
    bool take = is_word_char(c.code) ||
                (c.code == kRightSingleQuote && in_word && i + c.length < length &&
                 is_letter(char_at(text, length, i + c.length).code));
    if (space) {
      if (out > 0) gap = true;
      whole = out;
      in_word = false;
      i += c.length;
      continue;
    }
    if (!take) {
      if (out > 0) break;
      i += c.length;
      continue;
    }
    size_t need = c.length + (gap ? 1 : 0);
    if (out + need > kDictionaryWordMax) {
      out = whole;  // a word cut short is left out
      break;
    }
    if (gap) phrase[out++] = ' ';
    gap = false;
    std::memcpy(phrase + out, text + i, c.length);
    out += c.length;
    in_word = true;
    i += c.length;
  }
  std::string folded = dict_lower(std::string_view(phrase, out));
  std::memcpy(phrase, folded.data(), out);
  phrase[out] = 0;
  return out;
}

void dictionary_vocabulary_line(char* line, size_t capacity, const char* word, int64_t seconds,
                                const char* book_path) {
  if (capacity == 0) return;
  std::string_view w(word ? word : "");
  w = w.substr(0, text_utf8_cut(w.data(), w.size(), kVocabularyWordMax));
  std::string book = book_path && book_path[0] ? path_file_name(book_path) : "";
  book.resize(text_utf8_cut(book.data(), book.size(), kVocabularyBookMax));
  // One line per lookup: a TAB or a line break in the name would split it.
  for (char& c : book)
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  int n = std::snprintf(line, capacity, "%.*s\t%" PRId64 "\t%s\n", static_cast<int>(w.size()), w.data(), seconds,
                        book.c_str());
  if (n < 0 || static_cast<size_t>(n) >= capacity) line[0] = 0;
}

namespace {

// One line of the article as the screen draws it.
struct ArticleBlock {
  std::string_view text;
  int style;
  int size;
  int line_height;
  int drop;   // the first baseline lies this far below the running y
  int lines;  // wrapped lines
};

// Where a page starts: a block and its first wrapped line there.
struct PageStart {
  size_t block;
  int line;
};

int text_width_room() { return screen_width() - kSideMargins; }
int last_baseline() { return screen_height() - kBottomMargin; }

std::vector<ArticleBlock> article_blocks(std::string_view rest) {
  std::vector<ArticleBlock> blocks;
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view line = trimmed(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (line.empty()) continue;
    ArticleBlock b{line, kRegularStyle, kTextSize, kLineHeight, 0, 0};
    if (is_part_of_speech(line)) {
      b.style = kSemiboldStyle;
      b.drop = kLabelDrop;
    } else if (line.substr(0, 5) == "also:") {
      b.size = kAlsoSize;
      b.line_height = kAlsoLineHeight;
    }
    b.lines = ui_wrapped_line_count(line.data(), line.size(), b.style, b.size, text_width_room());
    blocks.push_back(b);
  }
  return blocks;
}

// Lines whose baseline from first lies at or above last, line_height apart.
int lines_that_fit(int first, int last, int line_height) { return first > last ? 0 : (last - first) / line_height + 1; }

// The pages of the blocks: each page takes the lines that fit under the
// header; a block that does not fit goes on on the next page.
std::vector<PageStart> article_pages(const std::vector<ArticleBlock>& blocks) {
  std::vector<PageStart> pages{{0, 0}};
  int y = kFirstBaseline;
  int last = last_baseline();
  for (size_t b = 0; b < blocks.size();) {
    const ArticleBlock& block = blocks[b];
    int from = pages.back().block == b ? pages.back().line : 0;
    int fit = lines_that_fit(y + block.drop, last, block.line_height);
    if (from + fit >= block.lines) {
      y += block.drop + (block.lines - from) * block.line_height + kParagraphGap;
      b++;
      continue;
    }
    // A fresh page always takes at least a line, so this ends.
    pages.push_back({b, from + fit});
    y = kFirstBaseline;
  }
  return pages;
}

// The byte where wrapped line k of the block's text starts: the first word
// whose text so far wraps to more than k lines (wrapping is greedy, so the
// text from there wraps as the rest of the block does).
size_t line_start(const ArticleBlock& block, int k) {
  if (k <= 0) return 0;
  std::vector<size_t> word_ends;
  std::string_view t = block.text;
  for (size_t i = 0; i < t.size();) {
    size_t start = t.find_first_not_of(' ', i);
    if (start == std::string_view::npos) break;
    size_t end = std::min(t.find(' ', start), t.size());
    word_ends.push_back(end);
    i = end;
  }
  size_t lo = 0, hi = word_ends.size();
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (ui_wrapped_line_count(t.data(), word_ends[mid], block.style, block.size, text_width_room()) > k)
      hi = mid;
    else
      lo = mid + 1;
  }
  if (lo >= word_ends.size()) return t.size();
  size_t end = word_ends[lo];
  size_t start = t.rfind(' ', end - 1);
  return start == std::string_view::npos ? 0 : start + 1;
}

}  // namespace

int dictionary_article_draw(const char* title, const char* article, size_t length, int page) {
  std::string_view t(title ? title : "");
  std::string shown_title(t.substr(0, text_utf8_cut(t.data(), t.size(), kDictionaryTitleMax)));
  ui_draw_screen_header(shown_title.c_str());
  std::vector<ArticleBlock> blocks = article_blocks(std::string_view(article ? article : "", article ? length : 0));
  std::vector<PageStart> pages = article_pages(blocks);
  int count = static_cast<int>(pages.size());
  if (page < 0) page = 0;
  if (page >= count) page = count - 1;
  PageStart start = pages[static_cast<size_t>(page)];
  size_t end_block = page + 1 < count ? pages[static_cast<size_t>(page) + 1].block : blocks.size();
  int width = text_width_room();
  int last = last_baseline();
  int y = kFirstBaseline;
  for (size_t b = start.block; b < blocks.size() && b <= end_block; ++b) {
    const ArticleBlock& block = blocks[b];
    std::string_view text = block.text;
    if (b == start.block) text.remove_prefix(line_start(block, start.line));
    y = ui_draw_wrapped_text_within(text.data(), text.size(), block.style, block.size, kTextX, y + block.drop, width,
                                    block.line_height, last);
    y += kParagraphGap;
  }
  if (count >= 2) {
    char mark[64];
    std::snprintf(mark, sizeof mark, "\xE2\x80\xB9   %d of %d   \xE2\x80\xBA", page + 1, count);
    float w = text_width(mark, kStyleUi, kPageMarkSize);
    text_draw(mark, kStyleUi, kPageMarkSize, (static_cast<float>(screen_width()) - w) / 2,
              static_cast<float>(screen_height() - kPageMarkDrop));
  }
  return count;
}

namespace {

// What a gesture on the article does: turn a page (+1 / -1), close it (0),
// or nothing (2).
int article_step(EventCode code, const WaitResult& r, int page, int count) {
  if (int step = input_page_step(r)) {
    // Past the last page the key closes the article; before the first it waits.
    if (step > 0) return page + 1 < count ? 1 : 0;
    return page > 0 ? -1 : 2;
  }
  if (code == kEventEdgePress) {
    // The page-turn zones of the reader page keep their sides here. The
    // finger is still down, so a press never closes the article: its
    // release would reach the screen below.
    bool forward = static_cast<int>(r.x) >= screen_width() / 2;
    if (forward) return page + 1 < count ? 1 : 2;
    return page > 0 ? -1 : 2;
  }
  if (code != kEventTap) return code == kEventKey || code == kEventChar || code == kEventEdgeRelease ? 2 : 0;
  int dx = static_cast<int>(r.end_x) - static_cast<int>(r.x);
  int dy = static_cast<int>(r.end_y) - static_cast<int>(r.y);
  if (std::abs(dx) >= kSwipePx && std::abs(dx) >= std::abs(dy)) {
    if (dx < 0) return page + 1 < count ? 1 : 0;
    return page > 0 ? -1 : 0;
  }
  if (-dy >= kSwipePx && page + 1 < count) return 1;
  if (dy >= kSwipePx && page > 0) return -1;
  if (static_cast<int>(r.y) >= screen_height() - kNextPageBand && page + 1 < count) return 1;
  return 0;
}

}  // namespace

void reader_dictionary_show(const char* word) {
  // Removed first, so a lookup that cannot write it shows nothing rather
  // than the previous word's articles.
  fs_remove(kDictionaryArticlePath);
  dict_lookup(word ? word : "", kDictionaryArticlePath);
  dictionary_article_show(word);
}

void dictionary_article_show(const char* title) {
  FileHandle file{fs_fopen(kDictionaryArticlePath, "rb")};
  if (!file) return;
  std::string article(kDictionaryArticleMax, '\0');
  article.resize(std::fread(article.data(), 1, article.size(), file.get()));
  if (std::ferror(file.get())) return;
  file.reset();
  int page = 0;
  for (;;) {
    int count = dictionary_article_draw(title, article.data(), article.size(), page);
    appearance_apply(false);
    WaitResult result;
    for (;;) {
      EventCode code = event_code_handle(&result);
      if (code == kEventQuit) return;
      if (code == kEventHandled) break;  // redraw
      int step = article_step(code, result, page, count);
      if (step == 2) continue;
      if (step == 0) return;
      page += step;
      break;
    }
  }
}

void reader_dictionary_popup(const char* text, size_t length) {
  char word[kDictionaryWordMax + 1];
  char phrase[kDictionaryWordMax + 1];
  size_t n = dictionary_lookup_word(text, length, word);
  size_t phrase_length = dictionary_lookup_phrase(text, length, phrase);
  // A selection of several words is looked up whole first ("a capella"),
  // then by its first word.
  const char* shown = word;
  fs_remove(kDictionaryArticlePath);
  if (phrase_length > n && dict_lookup_whole(phrase, kDictionaryArticlePath) > 0) {
    shown = phrase;
  } else {
    fs_remove(kDictionaryArticlePath);
    dict_lookup(word, kDictionaryArticlePath);
  }
  if (n > 0) append_vocabulary(shown);
  dictionary_article_show(shown);
}
