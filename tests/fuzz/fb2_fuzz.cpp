// The whole FB2 conversion from memory: encoding, binaries, the tag walk and
// the metadata. Whatever the input: valid UTF-8, balanced markup, chapters
// under the limit, at most 400 images and a cover among them.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "../support/markup_check.h"
#include "book/book.h"
#include "book/convert/converted_book.h"
#include "book/convert/fb2.h"
#include "book/convert/text_encoding.h"

namespace {

void check_text(const char* text, size_t n) {
  if (!convert_utf8_valid(reinterpret_cast<const uint8_t*>(text), n)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  book_set_error_echo(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ConvertedBook book;
  if (!fb2_convert_bytes(&book, data, size)) return 0;
  for (size_t i = 0; i < book.chapter_count; i++) {
    const ConvertText& c = book.chapters[i].text;
    std::string_view markup(c.data ? c.data : "", c.length);
    if (c.length >= kConvertChapterMax || !markup_balanced(markup)) __builtin_trap();
    check_text(markup.data(), markup.size());
    check_text(book.chapters[i].title, strlen(book.chapters[i].title));
  }
  if (book.image_count > kFb2MaxBinaries || book.cover >= int32_t(book.image_count) || book.cover < -1)
    __builtin_trap();
  check_text(book.title, strlen(book.title));
  check_text(book.author, strlen(book.author));
  check_text(book.language, strlen(book.language));
  return 0;
}
