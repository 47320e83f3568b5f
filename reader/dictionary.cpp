#include "reader/dictionary.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "app/appearance.h"
#include "app/event_code.h"
#include "book/dict.h"
#include "display/framebuffer.h"
#include "display/text.h"
#include "platform/file_handle.h"
#include "platform/paths.h"
#include "reader/open.h"
#include "ui/header.h"
#include "ui/text.h"
#include "ui/text_fit.h"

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
    for (size_t k = 0; k < c.length; ++k) {
      char b = text[i + k];
      word[out++] = b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : b;
    }
    in_word = true;
    after_letter = is_letter(c.code);
    i += c.length;
  }
  word[out] = 0;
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

void dictionary_article_draw(const char* title, const char* article, size_t length) {
  std::string_view t(title ? title : "");
  std::string shown_title(t.substr(0, text_utf8_cut(t.data(), t.size(), kDictionaryTitleMax)));
  ui_draw_screen_header(shown_title.c_str());
  int width = screen_width() - kSideMargins;
  int last = screen_height() - kBottomMargin;
  int y = kFirstBaseline;
  std::string_view rest(article ? article : "", article ? length : 0);
  while (!rest.empty() && y <= last) {
    size_t end = rest.find('\n');
    std::string_view line = trimmed(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (line.empty()) continue;
    if (is_part_of_speech(line)) {
      y = ui_draw_wrapped_text_within(line.data(), line.size(), kSemiboldStyle, kTextSize, kTextX, y + kLabelDrop,
                                     width, kLineHeight, last);
    } else if (line.substr(0, 5) == "also:") {
      y = ui_draw_wrapped_text_within(line.data(), line.size(), kRegularStyle, kAlsoSize, kTextX, y, width,
                                     kAlsoLineHeight, last);
    } else {
      y = ui_draw_wrapped_text_within(line.data(), line.size(), kRegularStyle, kTextSize, kTextX, y, width,
                                     kLineHeight, last);
    }
    y += kParagraphGap;
  }
}

void reader_dictionary_show(const char* word) {
  // Removed first, so a lookup that cannot write it shows nothing rather
  // than the previous word's articles.
  fs_remove(kDictionaryArticlePath);
  dict_lookup(word ? word : "", kDictionaryArticlePath);
  FileHandle file{fs_fopen(kDictionaryArticlePath, "rb")};
  if (!file) return;
  std::string article(kDictionaryArticleMax, '\0');
  article.resize(std::fread(article.data(), 1, article.size(), file.get()));
  if (std::ferror(file.get())) return;
  file.reset();
  dictionary_article_draw(word, article.data(), article.size());
  appearance_apply(false);
  WaitResult result;
  event_code_handle(&result);
}

void reader_dictionary_popup(const char* text, size_t length) {
  char word[kDictionaryWordMax + 1];
  if (dictionary_lookup_word(text, length, word) > 0) append_vocabulary(word);
  reader_dictionary_show(word);
}
