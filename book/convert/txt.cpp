// A text file has no markup, so its shape is guessed from its lines: when
// more than one line in twelve is blank the text separates paragraphs with
// blank lines (and its other line breaks are only wrapping); otherwise every
// line is a paragraph.
#include "book/convert/txt.h"

#include <cstring>

#include "book/book.h"
#include "book/convert/text_encoding.h"
#include "platform/paths.h"

namespace {

constexpr size_t kParagraphFrame = 16;  // "<p>" + "</p>\n", with room to spare
constexpr size_t kEscapeWorstCase = 6;  // '"' becomes "&quot;"

bool space_or_tab(char c) { return c == ' ' || c == '\t'; }

// A paragraph that names a chapter: short, one line, and beginning with one
// of the usual words.
bool is_heading(const char* p, size_t n) {
  static const char* const kPrefixes[] = {"chapter ", "part ",    "book ",     "luku ",        "osa ",   "kapitel ",
                                          "chapitre ", "prologue", "epilogue", "introduction", "preface"};
  if (n < kTxtHeadingMin || n > kTxtHeadingMax || memchr(p, '\n', n)) return false;
  for (const char* prefix : kPrefixes) {
    size_t k = strlen(prefix);
    if (k > n) continue;
    size_t i = 0;
    while (i < k && (p[i] | 0x20) == prefix[i]) i++;  // the prefixes are lower-case letters and spaces
    if (i == k) return true;
  }
  return false;
}

// The longest prefix of p[0..n) whose escaped form fits room bytes, ending
// at a space when it cannot take the whole (at a character boundary when
// there is no space).
size_t fitting_prefix(const char* p, size_t n, size_t room) {
  size_t used = 0, last_space = 0;
  for (size_t i = 0; i < n; i++) {
    size_t add = convert_escaped_length(p + i, 1);
    if (used + add > room) return last_space ? last_space : book_utf8_cut(p, n, i);
    used += add;
    if (p[i] == ' ') last_space = i;
  }
  return n;
}

struct TxtWriter {
  ConvertedBook* book;
  ConvertChapter* chapter;

  void new_chapter(const char* title, size_t n) {
    ConvertChapter* c = convert_book_add_chapter(book, title, n);
    if (c) chapter = c;
  }

  void heading(const char* p, size_t n) {
    if (chapter->text.length < kTxtHeadingJoinBelow) {
      if (!chapter->title[0]) convert_chapter_set_title(chapter, p, n);
    } else {
      new_chapter(p, n);
    }
    convert_text_append(&chapter->text, "<h2>", 4);
    convert_text_append_escaped(&chapter->text, p, n);
    convert_text_append(&chapter->text, "</h2>\n", 6);
  }

  // A paragraph too large for what is left of the chapter is cut at a
  // space and goes on in a new one, so no chapter reaches the limit.
  void paragraph(const char* p, size_t n) {
    if (chapter->text.length > kTxtChapterSoftMax) new_chapter(nullptr, 0);
    constexpr size_t kRoom = kConvertChapterMax - kParagraphFrame;
    while (n > 0) {
      size_t room = chapter->text.length < kRoom ? kRoom - chapter->text.length : 0;
      size_t take = n <= room / kEscapeWorstCase ? n : fitting_prefix(p, n, room);
      if (take == 0) {
        if (chapter->text.length == 0) break;  // cannot happen: an empty chapter holds a megabyte
        new_chapter(nullptr, 0);
        continue;
      }
      convert_text_append(&chapter->text, "<p>", 3);
      convert_text_append_escaped(&chapter->text, p, take, true);
      convert_text_append(&chapter->text, "</p>\n", 5);
      p += take;
      n -= take;
      while (n > 0 && space_or_tab(*p)) p++, n--;
      if (n > 0) new_chapter(nullptr, 0);
      if (chapter->text.failed) return;
    }
  }
};

}  // namespace

void txt_convert_utf8(ConvertedBook* book, char* text, size_t n) {
  if (n == 0) return;
  // CR LF becomes a space and the LF; a lone CR an LF.
  for (char* cr = static_cast<char*>(memchr(text, '\r', n)); cr;
       cr = static_cast<char*>(memchr(cr + 1, '\r', size_t(text + n - cr - 1)))) {
    *cr = cr + 1 < text + n && cr[1] == '\n' ? ' ' : '\n';
  }
  size_t lines = 1, blank = 0;
  for (const char* lf = static_cast<const char*>(memchr(text, '\n', n)); lf;
       lf = static_cast<const char*>(memchr(lf + 1, '\n', size_t(text + n - lf - 1)))) {
    lines++;
    const char* q = lf + 1;
    while (q < text + n && space_or_tab(*q)) q++;
    if (q < text + n && *q == '\n') blank++;
  }
  bool by_blank_lines = blank * 12 > lines;

  TxtWriter w{book, convert_book_add_chapter(book, nullptr, 0)};
  if (!w.chapter) return;
  const char* end = text + n;
  const char* p = text;
  for (;;) {
    while (p < end && (space_or_tab(*p) || *p == '\n')) p++;
    if (p == end) break;
    const char* stop = p;
    for (;;) {
      stop = static_cast<const char*>(memchr(stop, '\n', size_t(end - stop)));
      if (!stop) {
        stop = end;
        break;
      }
      if (!by_blank_lines) break;
      const char* q = stop + 1;
      while (q < end && space_or_tab(*q)) q++;
      if (q == end || *q == '\n') break;
      stop = q;
    }
    const char* last = stop;
    while (last > p && (space_or_tab(last[-1]) || last[-1] == '\n')) last--;
    size_t length = size_t(last - p);
    if (is_heading(p, length)) w.heading(p, length);
    else w.paragraph(p, length);
    if (w.chapter->text.failed) return;
    p = stop;
  }
}

bool txt_convert(const char* path, ConvertedBook* book) {
  if (file_read_whole(path, kTxtMaxFileSize, &book->source, &book->source_size) != kFileReadOk ||
      book->source_size == 0) {
    convert_set_error("This text file could not be read");
    return false;
  }
  ConvertText utf8{};
  convert_text_to_utf8(&utf8, book->source.get(), book->source_size, kCodePageAuto);
  book->source.reset();
  if (utf8.failed) book->failed = true;
  else txt_convert_utf8(book, utf8.data, utf8.length);
  convert_text_free(&utf8);
  if (!convert_book_has_text(book) && !convert_book_out_of_memory(book)) {
    convert_set_error("This text file could not be read");  // nothing but white space
    return false;
  }
  return true;
}
