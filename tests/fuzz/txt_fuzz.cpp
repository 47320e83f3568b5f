// Text to UTF-8 in each code page, then the text rules into chapters and the
// chapters into the in-memory archive. The first byte picks the code page.
// Whatever the input: valid UTF-8 out, balanced markup, chapters under the limit.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "../support/markup_check.h"
#include "book/book.h"
#include "book/convert/converted_book.h"
#include "book/convert/epub_writer.h"
#include "book/convert/text_encoding.h"
#include "book/convert/txt.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  book_set_error_echo(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const int kCodePages[] = {kCodePageAuto, kCodePageUtf8, kCodePage1251, kCodePage1252};
  int code_page = kCodePages[data[0] % 4];
  ConvertText text{};
  convert_text_to_utf8(&text, data + 1, size - 1, code_page);
  if (!convert_utf8_valid(reinterpret_cast<const uint8_t*>(text.data), text.length)) __builtin_trap();
  ConvertedBook book;
  txt_convert_utf8(&book, text.data, text.length);
  convert_text_free(&text);
  ConvertZip zip{};
  for (size_t i = 0; i < book.chapter_count; i++) {
    const ConvertText& c = book.chapters[i].text;
    std::string_view markup(c.data ? c.data : "", c.length);
    if (c.length >= kConvertChapterMax || !markup_balanced(markup)) __builtin_trap();
    if (!convert_utf8_valid(reinterpret_cast<const uint8_t*>(markup.data()), markup.size())) __builtin_trap();
    const char* title = book.chapters[i].title;
    if (!convert_utf8_valid(reinterpret_cast<const uint8_t*>(title), strlen(title))) __builtin_trap();
    convert_zip_write(&zip, "c", c.data, c.length);
  }
  convert_zip_finish(&zip);
  convert_zip_free(&zip);
  return 0;
}
