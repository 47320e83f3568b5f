// The whole conversion of a Kindle book from memory: the Palm database,
// the headers and EXTH, the three compressions, the images, the KF8 index
// and reassembly, and the HTML into chapters; then the chapters into the
// in-memory archive. Whatever the input: no chapter at the limit, balanced
// markup, valid UTF-8 titles and contents rows that lead to chapters, a
// cover among the images, and the failure messages only.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "../support/markup_check.h"
#include "book/book.h"
#include "book/convert/convert.h"
#include "book/convert/converted_book.h"
#include "book/convert/epub_writer.h"
#include "book/convert/mobi.h"
#include "book/convert/text_encoding.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  book_set_error_echo(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ConvertedBook book;
  convert_clear_error();
  if (!mobi_convert_bytes(&book, data, size)) {
    if (!convert_error_text()[0]) __builtin_trap();
    return 0;
  }
  for (const char* field : {book.title, book.author})
    if (!convert_utf8_valid(reinterpret_cast<const uint8_t*>(field), strlen(field))) __builtin_trap();
  if (book.cover < -1 || book.cover >= int32_t(book.image_count) || book.image_count > kMobiMaxImages)
    __builtin_trap();
  // The contents: bounded, valid text, leading to a chapter or just past the last.
  if (book.toc.size() > kConvertTocMax) __builtin_trap();
  for (const ConvertTocEntry& row : book.toc)
    if (row.chapter > book.chapter_count || row.level > kConvertTocLevelMax || row.label.empty() ||
        !convert_utf8_valid(reinterpret_cast<const uint8_t*>(row.label.data()), row.label.size()))
      __builtin_trap();
  ConvertZip zip{};
  for (size_t i = 0; i < book.chapter_count; i++) {
    const ConvertText& c = book.chapters[i].text;
    if (c.length >= kConvertChapterMax) __builtin_trap();
    if (!markup_balanced(std::string_view(c.data ? c.data : "", c.length))) __builtin_trap();
    const char* title = book.chapters[i].title;
    if (!convert_utf8_valid(reinterpret_cast<const uint8_t*>(title), strlen(title))) __builtin_trap();
    convert_zip_write(&zip, "c", c.data, c.length);
  }
  for (size_t i = 0; i < book.image_count; i++) convert_zip_write(&zip, book.images[i].name, book.images[i].data,
                                                                  book.images[i].size);
  convert_zip_finish(&zip);
  convert_zip_free(&zip);
  return 0;
}
