// The package, the NCX and the chapter frame are composed in small buffers of
// their own; chapters and images are copied once, into the archive. Entries are stored:
// the book is read back once per open from the cache, and inflating it there
// would cost more than the disk space it saves.
#include "book/convert/epub_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "book/zip.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"

namespace {

constexpr uint32_t kLocalHeaderSize = 30;
constexpr uint32_t kCentralHeaderSize = 46;
constexpr uint32_t kEndRecordSize = 22;
constexpr uint16_t kVersion = 20;
constexpr uint16_t kFlagUtf8Names = 0x0800;
constexpr uint16_t kDate1980 = 0x0021;  // 1 January 1980
constexpr char kIdentifier[] = "velloran-ink-converted";

void put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  put16(p, v & 0xFFFF);
  put16(p + 2, v >> 16);
}

// The fields local and central headers share, from "version needed" on.
void put_common(uint8_t* p, uint32_t crc, uint32_t size, uint16_t name_length) {
  put16(p, kVersion);
  put16(p + 2, kFlagUtf8Names);
  put16(p + 4, 0);  // stored
  put16(p + 6, 0);  // time
  put16(p + 8, kDate1980);
  put32(p + 10, crc);
  put32(p + 14, size);
  put32(p + 18, size);
  put16(p + 22, name_length);
  put16(p + 24, 0);  // extra
}

void put(ConvertText* t, const char* s) { convert_text_append(t, s); }
void put_escaped(ConvertText* t, const char* s) { convert_text_append_escaped(t, s, strlen(s)); }
void put_number(ConvertText* t, const char* format, size_t n) {
  char buffer[128];
  snprintf(buffer, sizeof buffer, format, n);
  put(t, buffer);
}

const char* image_extension(const ConvertImage& image) { return strrchr(image.name, '.') + 1; }

void write_package(ConvertText* t, const ConvertedBook& book, size_t count) {
  put(t,
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\" unique-identifier=\"id\">\n"
      "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:opf=\"http://www.idpf.org/2007/opf\">\n"
      "<dc:identifier id=\"id\">");
  put(t, kIdentifier);
  put(t, "</dc:identifier>\n<dc:title>");
  put_escaped(t, book.title);
  put(t, "</dc:title>\n");
  if (book.author[0]) {
    put(t, "<dc:creator>");
    put_escaped(t, book.author);
    put(t, "</dc:creator>\n");
  }
  put(t, "<dc:language>");
  if (book.language[0]) put_escaped(t, book.language);
  else put(t, "en");
  put(t, "</dc:language>\n");
  if (book.cover >= 0) put(t, "<meta name=\"cover\" content=\"cover-image\"/>\n");
  put(t, "</metadata>\n<manifest>\n<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>\n");
  for (size_t i = 0; i < count; i++) {
    put_number(t, "<item id=\"c%zu\"", i);
    put_number(t, " href=\"c%05zu.xhtml\" media-type=\"application/xhtml+xml\"/>\n", i);
  }
  for (size_t i = 0; i < book.image_count; i++) {
    const ConvertImage& image = book.images[i];
    const char* extension = image_extension(image);
    put(t, "<item id=\"");
    put(t, int32_t(i) == book.cover ? "cover-image" : image.name);
    put(t, "\" href=\"");
    put(t, image.name);
    put(t, "\" media-type=\"image/");
    put(t, strcmp(extension, "jpg") == 0 ? "jpeg" : extension);
    put(t, "\"/>\n");
  }
  put(t, "</manifest>\n<spine toc=\"ncx\">\n");
  for (size_t i = 0; i < count; i++) put_number(t, "<itemref idref=\"c%zu\"/>\n", i);
  put(t, "</spine>\n</package>\n");
}

// A navPoint left open: the rows nested in it follow before its end tag.
void open_nav_point(ConvertText* t, size_t order, const char* label, size_t file, const std::string& fragment) {
  put_number(t, "<navPoint id=\"n%zu\"", order);
  put_number(t, " playOrder=\"%zu\"><navLabel><text>", order);
  put_escaped(t, label);
  put_number(t, "</text></navLabel><content src=\"c%05zu.xhtml", file);
  if (!fragment.empty()) {
    put(t, "#");
    put_escaped(t, fragment.c_str());
  }
  put(t, "\"/>");
}

void write_nav_point(ConvertText* t, size_t order, const char* label, size_t file) {
  open_nav_point(t, order, label, file, std::string());
  put(t, "</navPoint>\n");
}

// The book's own contents, nested: a row one level deeper than the one
// before it goes inside that one (a deeper jump is taken as one level), a
// shallower one closes what is open down to its level. chapters[i] is the
// chapter written as file i; a chapter without text has no file, and its
// rows lead to the next file. The number of rows written.
size_t write_toc_rows(ConvertText* t, const ConvertedBook& book, const size_t* chapters, size_t count) {
  size_t order = 0, open = 0;
  for (const ConvertTocEntry& row : book.toc) {
    if (row.label.empty()) continue;
    size_t target = size_t(std::lower_bound(chapters, chapters + count, row.chapter) - chapters);
    if (target == count) continue;  // past the last file with text
    size_t level = row.level < open ? row.level : open;
    for (; open > level; open--) put(t, "</navPoint>\n");
    open_nav_point(t, ++order, row.label.c_str(), target, chapters[target] == row.chapter ? row.fragment : "");
    put(t, "\n");
    open++;
  }
  for (; open > 0; open--) put(t, "</navPoint>\n");
  return order;
}

void write_ncx(ConvertText* t, const ConvertedBook& book, const size_t* chapters, size_t count) {
  put(t,
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\">\n"
      "<head><meta name=\"dtb:uid\" content=\"");
  put(t, kIdentifier);
  put(t, "\"/></head>\n<docTitle><text>");
  put_escaped(t, book.title);
  put(t, "</text></docTitle>\n<navMap>\n");
  size_t order = write_toc_rows(t, book, chapters, count);
  for (size_t i = 0; i < count && book.toc.empty(); i++) {
    const char* title = book.chapters[chapters[i]].title;
    if (title[0]) write_nav_point(t, ++order, title, i);
  }
  // A navMap needs one navPoint: a book without headings gets one for its start.
  if (order == 0 && count > 0) write_nav_point(t, 1, book.title, 0);
  put(t, "</navMap>\n</ncx>\n");
}

bool fail(ConvertZip* zip) {
  zip->failed = true;
  return false;
}

struct Piece {
  const char* bytes;
  size_t n;
};

// One stored entry whose bytes are the pieces one after another, so a
// chapter is framed without being copied twice.
void zip_add(ConvertZip* zip, const char* name, const Piece* pieces, size_t count) {
  size_t n = 0;
  for (size_t i = 0; i < count; i++) n += pieces[i].n;
  size_t name_length = strlen(name);
  if (zip->failed || n >= kConvertZipEntryLimit || zip->entries >= kConvertZipMaxEntries || name_length > 0xFFFF) {
    fail(zip);
    return;
  }
  uint64_t offset = zip->archive.length;
  uint64_t grown = offset + kLocalHeaderSize + name_length + n;
  uint64_t directory = zip->directory.length + kCentralHeaderSize + name_length;
  if (grown + directory + kEndRecordSize > kZipMaxFileSize) {
    fail(zip);
    return;
  }
  uLong crc = crc32_z(0, nullptr, 0);
  for (size_t i = 0; i < count; i++) crc = crc32_z(crc, reinterpret_cast<const Bytef*>(pieces[i].bytes), pieces[i].n);
  uint8_t local[kLocalHeaderSize];
  put32(local, 0x04034b50);
  put_common(local + 4, uint32_t(crc), uint32_t(n), uint16_t(name_length));
  uint8_t central[kCentralHeaderSize];
  put32(central, 0x02014b50);
  put16(central + 4, kVersion);  // made by
  put_common(central + 6, uint32_t(crc), uint32_t(n), uint16_t(name_length));
  memset(central + 32, 0, 10);  // comment length, disk, attributes
  put32(central + 42, uint32_t(offset));
  convert_text_append(&zip->archive, reinterpret_cast<const char*>(local), sizeof local);
  convert_text_append(&zip->archive, name, name_length);
  for (size_t i = 0; i < count; i++) convert_text_append(&zip->archive, pieces[i].bytes, pieces[i].n);
  convert_text_append(&zip->directory, reinterpret_cast<const char*>(central), sizeof central);
  convert_text_append(&zip->directory, name, name_length);
  if (zip->archive.failed || zip->directory.failed) fail(zip);
  zip->entries++;
}

}  // namespace

void convert_zip_write(ConvertZip* zip, const char* name, const void* bytes, size_t n) {
  Piece piece{static_cast<const char*>(bytes), n};
  zip_add(zip, name, &piece, 1);
}

bool convert_zip_finish(ConvertZip* zip) {
  if (zip->failed) return false;
  uint32_t directory_offset = uint32_t(zip->archive.length);
  uint32_t directory_size = uint32_t(zip->directory.length);
  convert_text_append(&zip->archive, zip->directory.data, zip->directory.length);
  uint8_t end[kEndRecordSize];
  put32(end, 0x06054b50);
  put16(end + 4, 0);
  put16(end + 6, 0);
  put16(end + 8, zip->entries);
  put16(end + 10, zip->entries);
  put32(end + 12, directory_size);
  put32(end + 16, directory_offset);
  put16(end + 20, 0);
  convert_text_append(&zip->archive, reinterpret_cast<const char*>(end), sizeof end);
  return !zip->archive.failed || fail(zip);
}

void convert_zip_free(ConvertZip* zip) {
  convert_text_free(&zip->archive);
  convert_text_free(&zip->directory);
  *zip = ConvertZip{};
}

bool convert_epub_write(const ConvertedBook* book, const char* out) {
  char part[kMappedPathMax];
  if (snprintf(part, sizeof part, "%s.part", out) >= int(sizeof part)) return false;

  // Chapters with no content are left out: an XHTML body needs a block.
  std::vector<size_t> chapters;
  uint64_t total = 4096;
  for (size_t i = 0; i < book->chapter_count; i++) {
    const ConvertText& text = book->chapters[i].text;
    if (text.length == 0) continue;
    chapters.push_back(i);
    total += text.length + 512;
  }
  for (size_t i = 0; i < book->image_count; i++) total += book->images[i].size + 128;
  size_t count = chapters.size();

  ConvertText package{}, ncx{}, head{};
  write_package(&package, *book, count);
  write_ncx(&ncx, *book, chapters.data(), count);
  put(&head,
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<html xmlns=\"http://www.w3.org/1999/xhtml\">\n<head><title>");
  put_escaped(&head, book->title);
  put(&head, "</title></head>\n<body>\n");
  static const char kTail[] = "</body>\n</html>\n";

  ConvertZip zip{};
  zip.failed = package.failed || ncx.failed || head.failed;
  if (total + package.length + ncx.length < kZipMaxFileSize) convert_text_reserve(&zip.archive, total);
  static const char kContainer[] =
      "<?xml version=\"1.0\"?>\n"
      "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
      "<rootfiles><rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>"
      "</rootfiles>\n</container>\n";
  convert_zip_write(&zip, "mimetype", "application/epub+zip", 20);
  convert_zip_write(&zip, "META-INF/container.xml", kContainer, sizeof kContainer - 1);
  convert_zip_write(&zip, "OEBPS/content.opf", package.data, package.length);
  convert_zip_write(&zip, "OEBPS/toc.ncx", ncx.data, ncx.length);
  for (size_t i = 0; i < count; i++) {
    const ConvertText& text = book->chapters[chapters[i]].text;
    const Piece pieces[] = {{head.data, head.length}, {text.data, text.length}, {kTail, sizeof kTail - 1}};
    char name[48];
    snprintf(name, sizeof name, "OEBPS/c%05zu.xhtml", i);
    zip_add(&zip, name, pieces, 3);
  }
  for (size_t i = 0; i < book->image_count; i++) {
    char name[64];
    snprintf(name, sizeof name, "OEBPS/%s", book->images[i].name);
    convert_zip_write(&zip, name, book->images[i].data, book->images[i].size);
  }
  bool ok = convert_zip_finish(&zip) && file_write_atomic_via(out, part, zip.archive.data, zip.archive.length);
  if (!ok) fs_remove(part);  // a failed rename leaves it
  for (ConvertText* t : {&package, &ncx, &head}) convert_text_free(t);
  convert_zip_free(&zip);
  return ok;
}
