// CBZ page table and page reads. The whole-file ZIP reader of EPUB books is
// not used here (only its inflation of a whole entry): comics run to hundreds
// of megabytes, so only the directory is held and each image is read from
// the file when its page is drawn.
#include "book/cbz.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "book/book.h"
#include "book/zip.h"
#include "platform/file_handle.h"
#include "platform/paths.h"

namespace {

constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr size_t kCentralRecordSize = 46;
constexpr size_t kLocalHeaderSize = 30;



uint8_t lower(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c; }

bool ends_with_nocase(const char* s, size_t n, const char* suffix) {
  size_t m = std::strlen(suffix);
  if (n < m) return false;
  for (size_t i = 0; i < m; ++i)
    if (lower(static_cast<uint8_t>(s[n - m + i])) != static_cast<uint8_t>(suffix[i])) return false;
  return true;
}

}  // namespace

int cbz_name_compare(const char* a, const char* b) {
  // "page2" comes before "page10", as the person who numbered the pages
  // meant; letters without ASCII case.
  return str_natural_compare(a, b, true);
}

bool cbz_is_page_entry(const char* path, size_t n, uint16_t method, uint32_t uncompressed_size) {
  static const char* const kImageKinds[] = {".jpg", ".jpeg", ".png", ".gif", ".bmp", ".webp"};
  bool image = false;
  for (const char* kind : kImageKinds) image = image || ends_with_nocase(path, n, kind);
  if (!image) return false;
  size_t base = n;
  while (base > 0 && path[base - 1] != '/') base--;
  if (base < n && path[base] == '.') return false;
  static const char kResourceForks[] = "__MACOSX";
  const size_t fork_len = sizeof kResourceForks - 1;
  for (size_t i = 0; i + fork_len <= n; ++i)
    if (std::memcmp(path + i, kResourceForks, fork_len) == 0) return false;
  if (method != 0 && method != 8) return false;
  return uncompressed_size < kCbzMaxImageSize;
}

namespace {

bool read_file(void* source, uint64_t offset, void* buffer, size_t size) {
  return file_read_at(static_cast<FILE*>(source), offset, buffer, size);
}

void sort_pages(std::vector<CbzPage>* pages) {
  std::sort(pages->begin(), pages->end(), [](const CbzPage& a, const CbzPage& b) {
    int c = cbz_name_compare(a.name, b.name);
    return c != 0 ? c < 0 : std::strcmp(a.name, b.name) < 0;
  });
}

void add_page(std::vector<CbzPage>* pages, uint64_t size, const char* name, size_t name_len, uint16_t flags,
              uint16_t method, uint32_t csize, uint32_t usize, uint32_t local) {
  // The entry's data must lie inside the file: a size that claims more
  // than the file holds would make the page read allocate for nothing.
  bool inside = static_cast<uint64_t>(local) + kLocalHeaderSize + csize <= size;
  bool encrypted = (flags & 1) != 0;
  if (!inside || encrypted || !cbz_is_page_entry(name, name_len, method, usize)) return;
  CbzPage page{};
  book_copy_text(page.name, sizeof page.name, name, name_len);
  page.local_offset = local;
  page.compressed_size = csize;
  page.uncompressed_size = usize;
  page.method = method;
  pages->push_back(page);
}

}  // namespace

bool cbz_read_pages(FILE* file, uint64_t size, std::vector<CbzPage>* pages, bool* damaged) {
  pages->clear();
  if (damaged) *damaged = false;
  ZipDirectory directory;
  if (!zip_read_directory(file, size, kCbzMaxDirectorySize, &directory)) {
    // No directory: a comic cut short still has the pages before the cut.
    uint8_t head[4];
    if (!file_read_at(file, 0, head, sizeof head) || zip_le32(head) != kLocalSignature) return false;
    for (const ZipLocalEntry& e : zip_scan_local_headers(read_file, file, size, UINT16_MAX, kCbzMaxImageSize))
      add_page(pages, size, e.name.data(), e.name.size(), e.flags, e.method, e.compressed_size, e.uncompressed_size,
               e.local_offset);
    sort_pages(pages);
    if (damaged) *damaged = pages->empty();
    return !pages->empty();
  }
  const std::vector<uint8_t>& dir = directory.bytes;
  const size_t dir_size = dir.size();
  const uint32_t entries = directory.entries;
  size_t p = 0;
  for (uint32_t i = 0; i < entries; ++i) {
    if (p + kCentralRecordSize > dir_size || zip_le32(&dir[p]) != kCentralSignature) break;
    const uint8_t* r = &dir[p];
    uint16_t flags = zip_le16(r + 8), method = zip_le16(r + 10);
    uint32_t csize = zip_le32(r + 20), usize = zip_le32(r + 24);
    size_t name_len = zip_le16(r + 28), extra_len = zip_le16(r + 30), comment_len = zip_le16(r + 32);
    uint32_t local = zip_le32(r + 42);
    size_t record = kCentralRecordSize + name_len + extra_len + comment_len;
    if (p + record > dir_size) break;
    const char* name = reinterpret_cast<const char*>(r + kCentralRecordSize);
    add_page(pages, size, name, name_len, flags, method, csize, usize, local);
    p += record;
  }
  sort_pages(pages);
  return !pages->empty();
}

uint8_t* cbz_read_image(FILE* file, uint64_t size, const CbzPage& page, size_t* length) {
  *length = 0;
  uint8_t header[kLocalHeaderSize];
  if (!file_read_at(file, page.local_offset, header, sizeof header) || zip_le32(header) != kLocalSignature) return nullptr;
  uint64_t data = static_cast<uint64_t>(page.local_offset) + kLocalHeaderSize + zip_le16(header + 26) + zip_le16(header + 28);
  if (data > size || page.compressed_size > size - data) return nullptr;
  if (page.uncompressed_size >= kCbzMaxImageSize || page.uncompressed_size == 0) return nullptr;
  if (page.method == 0) {
    if (page.compressed_size != page.uncompressed_size) return nullptr;
    uint8_t* bytes = static_cast<uint8_t*>(std::malloc(page.uncompressed_size));
    if (!bytes) return nullptr;
    if (!file_read_at(file, data, bytes, page.uncompressed_size)) {
      std::free(bytes);
      return nullptr;
    }
    *length = page.uncompressed_size;
    return bytes;
  }
  if (page.method != 8) return nullptr;
  // Sized in 64 bits: a compressed size of 4 GiB - 1 must not wrap to nothing.
  size_t packed_size = static_cast<size_t>(page.compressed_size) + 1;
  std::unique_ptr<uint8_t, FreeDeleter> packed(static_cast<uint8_t*>(std::malloc(packed_size)));
  std::unique_ptr<uint8_t, FreeDeleter> out(static_cast<uint8_t*>(std::malloc(page.uncompressed_size)));
  if (!packed || !out) return nullptr;
  if (page.compressed_size && !file_read_at(file, data, packed.get(), page.compressed_size)) return nullptr;
  if (!zip_inflate_whole(packed.get(), page.compressed_size, out.get(), page.uncompressed_size)) return nullptr;
  *length = page.uncompressed_size;
  return out.release();
}
