// CBZ comic archives: a ZIP file of page images. Only the central directory
// is read when the archive opens (its tail, at most 65,557 bytes, and the
// directory itself, at most 16 MiB); the page table keeps names and offsets,
// and each image is read and inflated when its page is drawn. Pages are the
// JPEG, PNG, GIF and BMP entries, hidden files and "__MACOSX" copies left
// out, sorted by name without regard to ASCII case. No ZIP64.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

constexpr size_t kCbzNameSize = 300;                // entry name, cut to 299 bytes
constexpr uint32_t kCbzMaxImageSize = 83886080;     // uncompressed bytes, exclusive
constexpr uint32_t kCbzMaxDirectorySize = 16777216;  // central directory bytes, inclusive

struct CbzPage {
  char name[kCbzNameSize];
  uint32_t local_offset;  // of the entry's local header
  uint32_t compressed_size;
  uint32_t uncompressed_size;
  uint16_t method;  // 0 stored, 8 deflated
};

// The sorted page table of the ZIP file (size bytes); empty when the file is
// not a readable ZIP or holds no usable image. A ZIP cut short (no directory)
// gives the pages read from its local headers; *damaged (when given) is set
// when such a file has none left.
bool cbz_read_pages(FILE* file, uint64_t size, std::vector<CbzPage>* pages, bool* damaged = nullptr);
// The image bytes of a page (owned, std::free), *length set; null when the
// local header, the sizes or the compressed data do not check out.
uint8_t* cbz_read_image(FILE* file, uint64_t size, const CbzPage& page, size_t* length);
// strcmp-like order of page names: numbers by value, letters without regard
// to ASCII case.
int cbz_name_compare(const char* a, const char* b);
// Whether an entry (path, method, uncompressed size) is a page image.
bool cbz_is_page_entry(const char* path, size_t length, uint16_t method, uint32_t uncompressed_size);
