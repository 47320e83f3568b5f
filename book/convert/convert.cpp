// The driver: key, cache look-up, clean-up of stale files, the converter of
// the source's kind, then the EPUB writer. A cached book is only ever
// replaced by a complete one (the writer renames a finished ".part" over it).
#include "book/convert/convert.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "book/book.h"
#include "book/convert/converted_book.h"
#include "book/convert/epub_writer.h"
#include "book/convert/fb2.h"
#include "book/convert/mobi.h"
#include "book/convert/txt.h"
#include "platform/file_handle.h"
#include "platform/paths.h"

namespace {

// The mark of the converted books' format: a book converted before the
// converters last changed what they write is made again rather than kept
// ("-4" books lack most of a KF8 book's contents and every level).
constexpr char kFormatMark[] = "-5.epub";

bool ends_with(const char* s, const char* tail) {
  size_t n = strlen(s), t = strlen(tail);
  return n >= t && memcmp(s + n - t, tail, t) == 0;
}

// Remove what earlier runs left: ".part" files and books of other format
// marks. Names beginning with '.' are not ours to touch.
void remove_stale_files() {
  DirHandle dir(fs_opendir(kConvertFolder));
  if (!dir) return;
  while (dirent* d = readdir(dir.get())) {
    if (d->d_name[0] == '.' || ends_with(d->d_name, kFormatMark)) continue;
    char path[kMappedPathMax];
    if (snprintf(path, sizeof path, "%s/%s", kConvertFolder, d->d_name) < int(sizeof path)) fs_remove(path);
  }
}

// The file name without its extension ("book" for ".../book.fb2").
void title_from_file_name(ConvertedBook* book, const char* source) {
  const char* name = path_file_name(source);
  const char* dot = strrchr(name, '.');
  if (dot && fb2_is_zipped(name)) dot -= 4;  // "name.fb2.zip" is titled "name"
  size_t n = dot && dot != name ? size_t(dot - name) : strlen(name);
  book_copy_text(book->title, sizeof book->title, name, n);
}

int fail(const char* text) {
  convert_set_error(text);
  return -1;
}

}  // namespace

uint64_t convert_key(const char* path, uint64_t size, int64_t mtime) {
  uint64_t key = kConvertKeyBasis;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(path); *p; p++) {
    key ^= *p;
    key *= kConvertKeyPrime;
  }
  key ^= size;
  key *= kConvertKeyPrime;
  key ^= static_cast<uint64_t>(mtime);
  key *= kConvertKeyPrime;
  return key;
}

int convert_is_convertible(const char* path) {
  const char* dot = path ? strrchr(path, '.') : nullptr;
  if (!dot) return kConvertNone;
  if (fb2_is_zipped(path)) return kConvertFb2;
  static const struct {
    const char* extension;
    int kind;
  } kKinds[] = {{"txt", kConvertTxt},   {"fb2", kConvertFb2},  {"mobi", kConvertMobi},
                {"azw3", kConvertMobi}, {"azw", kConvertMobi}, {"prc", kConvertMobi}};
  for (const auto& k : kKinds)
    if (str_casecmp_ascii(dot + 1, k.extension) == 0) return k.kind;
  return kConvertNone;
}

int convert_to_epub(const char* source, char* out, size_t cap) {
  int kind = convert_is_convertible(source);
  if (kind == kConvertNone) return 0;
  convert_clear_error();
  struct stat st;
  if (fs_stat(source, &st) != 0) return fail("The file is not there");

  uint64_t key = convert_key(source, static_cast<uint64_t>(st.st_size), static_cast<int64_t>(st.st_mtime));
  fs_mkdir("/mnt/us/fv", 0755);
  fs_mkdir("/mnt/us/fv/state", 0755);
  fs_mkdir(kConvertFolder, 0755);
  int n = snprintf(out, cap, "%s/%016llx%s", kConvertFolder, static_cast<unsigned long long>(key), kFormatMark);
  if (n < 0 || size_t(n) >= cap) {
    if (cap) out[0] = 0;
    return fail("The converted book could not be written");
  }
  struct stat cached;
  if (fs_stat(out, &cached) == 0 && cached.st_size >= kConvertCachedMinSize) return 1;
  remove_stale_files();

  ConvertedBook book;
  bool ok = kind == kConvertTxt ? txt_convert(source, &book)
            : kind == kConvertFb2 ? fb2_convert(source, &book)
                                  : mobi_convert(source, &book);
  if (!ok) return -1;
  if (convert_book_out_of_memory(&book)) return fail("Out of memory");
  if (!book.title[0]) title_from_file_name(&book, source);
  if (!convert_epub_write(&book, out)) return fail("The converted book could not be written");
  return 1;
}

int convert_read_title_author(const char* path, char* title, size_t title_cap, char* author, size_t author_cap) {
  if (title_cap) title[0] = 0;
  if (author_cap) author[0] = 0;
  switch (convert_is_convertible(path)) {
    case kConvertFb2: return fb2_read_title_author(path, title, title_cap, author, author_cap);
    case kConvertMobi: return mobi_read_title_author(path, title, title_cap, author, author_cap);
    default: return 0;  // a text file carries no metadata
  }
}
