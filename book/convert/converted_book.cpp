// The model is plain malloc'd arrays so that an allocation failure is a
// flag, not an exception: a converter keeps appending, and the driver
// reports "Out of memory" once at the end.
#include "book/convert/converted_book.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "book/book.h"
#include "book/xml.h"

namespace {

char g_error[kConvertErrorSize];

// What the escaping does with each byte.
enum EscapeClass : uint8_t { kCopy, kDrop, kQuote, kAmp, kLess, kGreater, kNewline };

struct EscapeTable {
  uint8_t cls[256];
  constexpr EscapeTable() : cls() {
    for (int c = 0; c < 32; c++) cls[c] = kDrop;
    cls[int('\t')] = kCopy;
    cls[int('\n')] = kNewline;
    cls[int('"')] = kQuote;
    cls[int('&')] = kAmp;
    cls[int('<')] = kLess;
    cls[int('>')] = kGreater;
  }
};
constexpr EscapeTable kEscape;
constexpr uint8_t kEscapedLength[] = {1, 0, 6, 5, 4, 4, 1};

// Grow a malloc'd array of count elements of size bytes to hold one more.
bool grow_array(void** array, size_t* capacity, size_t count, size_t size) {
  if (count < *capacity) return true;
  size_t cap = *capacity ? *capacity * 2 : kConvertFirstCapacity;
  void* grown = realloc(*array, cap * size);
  if (!grown) return false;
  *array = grown;
  *capacity = cap;
  return true;
}

}  // namespace

ConvertedBook::ConvertedBook()
    : chapters(nullptr),
      chapter_count(0),
      chapter_capacity(0),
      images(nullptr),
      image_count(0),
      image_capacity(0),
      title(),
      author(),
      language(),
      cover(-1),
      source_size(0),
      failed(false) {}

ConvertedBook::~ConvertedBook() {
  for (size_t i = 0; i < chapter_count; i++) convert_text_free(&chapters[i].text);
  free(chapters);
  for (size_t i = 0; i < image_count; i++) free(images[i].owned);
  free(images);
}

bool convert_text_reserve(ConvertText* text, size_t n) {
  if (text->failed) return false;
  if (n <= text->capacity - text->length) return true;
  size_t need = text->length + n;
  if (need < text->length || need > (SIZE_MAX - kConvertTextSlack) / 2) {
    text->failed = true;
    return false;
  }
  size_t cap = need * 2 + kConvertTextSlack;
  char* grown = static_cast<char*>(realloc(text->data, cap));
  if (!grown) {
    text->failed = true;
    return false;
  }
  text->data = grown;
  text->capacity = cap;
  return true;
}

void convert_text_append(ConvertText* text, const char* bytes, size_t n) {
  if (n == 0 || !convert_text_reserve(text, n)) return;
  memcpy(text->data + text->length, bytes, n);
  text->length += n;
}

void convert_text_append(ConvertText* text, const char* text_z) { convert_text_append(text, text_z, strlen(text_z)); }

void convert_text_free(ConvertText* text) {
  free(text->data);
  *text = ConvertText{};
}

size_t convert_escaped_length(const char* bytes, size_t n) {
  size_t total = 0;
  for (size_t i = 0; i < n; i++) total += kEscapedLength[kEscape.cls[static_cast<unsigned char>(bytes[i])]];
  return total;
}

void convert_text_append_escaped(ConvertText* text, const char* bytes, size_t n, bool newline_space) {
  // Room for the plain case at once; escapes ask for more as they come.
  if (!convert_text_reserve(text, n)) return;
  size_t i = 0;
  while (i < n) {
    size_t run = i;
    while (run < n && kEscape.cls[static_cast<unsigned char>(bytes[run])] == kCopy) run++;
    if (run > i) {
      if (!convert_text_reserve(text, run - i)) return;
      memcpy(text->data + text->length, bytes + i, run - i);
      text->length += run - i;
      i = run;
      if (i == n) break;
    }
    const char* entity = nullptr;
    switch (kEscape.cls[static_cast<unsigned char>(bytes[i])]) {
      case kQuote: entity = "&quot;"; break;
      case kAmp: entity = "&amp;"; break;
      case kLess: entity = "&lt;"; break;
      case kGreater: entity = "&gt;"; break;
      case kNewline: entity = newline_space ? " " : "\n"; break;
      default: break;  // dropped
    }
    i++;
    if (entity) convert_text_append(text, entity);
  }
}

ConvertChapter* convert_book_add_chapter(ConvertedBook* book, const char* title, size_t title_length) {
  if (!grow_array(reinterpret_cast<void**>(&book->chapters), &book->chapter_capacity, book->chapter_count,
                  sizeof(ConvertChapter))) {
    book->failed = true;
    return nullptr;
  }
  ConvertChapter* chapter = &book->chapters[book->chapter_count++];
  chapter->text = ConvertText{};
  chapter->title[0] = 0;
  if (title) convert_chapter_set_title(chapter, title, title_length);
  return chapter;
}

ConvertChapter* convert_book_current_chapter(ConvertedBook* book) {
  return book->chapter_count ? &book->chapters[book->chapter_count - 1] : nullptr;
}

void convert_chapter_set_title(ConvertChapter* chapter, const char* title, size_t length) {
  book_copy_text(chapter->title, kConvertChapterTitleMax + 1, title, length);
}

const char* convert_image_kind(const uint8_t* d, size_t n) {
  if (n >= 2 && d[0] == 0xFF && d[1] == 0xD8) return "jpg";
  if (n >= 9 && d[0] == 0x89 && d[1] == 'P' && d[2] == 'N' && d[3] == 'G') return "png";
  if (n >= 7 && memcmp(d, "GIF8", 4) == 0) return "gif";
  if (n >= 2 && d[0] == 'B' && d[1] == 'M') return "bmp";
  return nullptr;
}

int32_t convert_book_add_image(ConvertedBook* book, uint32_t number, const uint8_t* data, size_t size,
                               uint8_t* owned) {
  const char* kind = convert_image_kind(data, size);
  if (!kind || number > 99999 ||
      !grow_array(reinterpret_cast<void**>(&book->images), &book->image_capacity, book->image_count,
                  sizeof(ConvertImage))) {
    if (kind && number <= 99999) book->failed = true;
    free(owned);
    return -1;
  }
  ConvertImage* image = &book->images[book->image_count];
  snprintf(image->name, sizeof image->name, "img%05u.%s", number, kind);
  image->data = data;
  image->size = size;
  image->owned = owned;
  return static_cast<int32_t>(book->image_count++);
}

int32_t convert_book_find_image(const ConvertedBook* book, uint32_t number) {
  char prefix[16];
  snprintf(prefix, sizeof prefix, "img%05u.", number);
  // Converters add images in rising number order, and the zero-padded
  // prefixes order as the numbers do.
  size_t low = 0, high = book->image_count;
  while (low < high) {
    size_t mid = low + (high - low) / 2;
    int c = memcmp(book->images[mid].name, prefix, 9);
    if (c == 0) return static_cast<int32_t>(mid);
    if (c < 0) low = mid + 1;
    else high = mid;
  }
  return -1;
}

std::string convert_clean_text(const char* p, size_t n) {
  std::string plain;
  plain.reserve(n);
  const char* end = p + n;
  while (p < end) {
    const char* lt = static_cast<const char*>(memchr(p, '<', size_t(end - p)));
    plain.append(p, size_t((lt ? lt : end) - p));
    if (!lt) break;
    const char* gt = static_cast<const char*>(memchr(lt, '>', size_t(end - lt)));
    if (!gt) break;
    p = gt + 1;
  }
  return xml_fold_spaces(xml_decode_entities(plain.data(), plain.size()));
}

bool convert_book_has_text(const ConvertedBook* book) {
  for (size_t i = 0; i < book->chapter_count; i++)
    if (book->chapters[i].text.length > 0) return true;
  return false;
}

bool convert_book_out_of_memory(const ConvertedBook* book) {
  if (book->failed) return true;
  for (size_t i = 0; i < book->chapter_count; i++)
    if (book->chapters[i].text.failed) return true;
  return false;
}

void convert_set_error(const char* text) { book_copy_text(g_error, sizeof g_error, text, strlen(text)); }

void convert_clear_error() { g_error[0] = 0; }

const char* convert_error_text() { return g_error; }
