// In-memory ZIP reader for EPUB books: the whole file is loaded once (up to
// 1 GiB) and its central directory indexed by entry name, so every entry is
// a hash look-up and a pointer away. Stored and raw-DEFLATE entries only;
// encrypted entries and entries over 16 MiB are refused. No ZIP64, no
// multi-disk archives.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <zlib.h>

constexpr uint64_t kZipMinFileSize = 22;
constexpr uint64_t kZipMaxFileSize = 1073741824;  // 1 GiB
constexpr uint64_t kZipMaxEntrySize = 16777216;   // 16 MiB uncompressed
constexpr uint32_t kZipMaxCommentSearch = 65557;  // end record + largest comment
constexpr size_t kZipHeadBufferSize = 65536;      // book_zip_inflate_head's buffer
// A ZIP cut short with nothing left to read, or a book in it that cannot be
// read for what is missing.
constexpr char kZipDamagedText[] = "This file is incomplete or damaged";

struct BookZip {
  std::unique_ptr<uint8_t[]> data;  // the whole file
  uint64_t size = 0;
  uint32_t directory_offset = 0;
  uint32_t entry_count = 0;
  // Entry name (pointing into data) -> offset of its central directory
  // record; the first record of a name wins.
  std::unordered_map<std::string_view, uint32_t> index;
  // The directory was lost (a download cut short) and was rebuilt from the
  // local headers: its records lie in data after the size file bytes.
  bool recovered = false;
};

// One central directory record, checked to lie inside the file.
struct ZipEntryInfo {
  uint16_t flags;
  uint16_t method;
  uint32_t compressed_size;
  uint32_t uncompressed_size;
  uint32_t local_offset;
};

// An extracted entry: size bytes followed by one NUL. Empty (null bytes)
// when the entry could not be extracted.
struct ZipBytes {
  std::unique_ptr<char[]> bytes;
  size_t size = 0;
  explicit operator bool() const { return bytes != nullptr; }
  const char* c_str() const { return bytes.get(); }
};

// The little-endian fields of ZIP records.
inline uint16_t zip_le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t zip_le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// The end-of-central-directory record among an archive's last tail_size
// bytes (tail): its offset in tail. A record whose comment reaches exactly to
// the end wins (the one nearest the end when several do). Loose also takes,
// when none does, a record right at the end, else the first signature found
// searching backwards (archives with bytes appended after the record).
bool zip_find_end_record(const uint8_t* tail, uint64_t tail_size, bool loose, uint64_t* at);

// A central directory read from an open archive file without loading the
// rest: only the tail (at most kZipMaxCommentSearch bytes) and the directory.
struct ZipDirectory {
  std::vector<uint8_t> bytes;  // the whole central directory
  uint32_t entries = 0;        // the count the end record states
};
// Read the directory of a file of size bytes (loose end-record search);
// false when there is no end record, the archive is ZIP64 or spans disks,
// the directory is larger than max_size or lies outside the file, or a read
// fails.
bool zip_read_directory(FILE* file, uint64_t size, uint32_t max_size, ZipDirectory* dir);

// Reads size bytes at offset of a source (a file, bytes in memory); false
// when they are not all there.
using ZipReadAt = bool (*)(void* source, uint64_t offset, void* buffer, size_t size);

// A member found by walking the local headers.
struct ZipLocalEntry {
  std::string name;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint32_t compressed_size = 0;
  uint32_t uncompressed_size = 0;
  uint32_t local_offset = 0;
};
// The members of an archive of size bytes whose central directory is lost,
// walked from its first local header; at most max_entries. A member whose
// sizes follow its data (a streamed archive) is measured by inflating it,
// up to max_size bytes out (1 GiB for all of them). The walk ends at the
// first header that is not there; the last member found may run past the
// end of the file (cut short), so its data must still be checked before it
// is read.
std::vector<ZipLocalEntry> zip_scan_local_headers(ZipReadAt read, void* source, uint64_t size,
                                                  uint32_t max_entries, uint32_t max_size);

// Load and check an archive; 1 on success. An archive that starts with a
// local header but has no end record (cut short) is read from its local
// headers instead; "This file is incomplete or damaged" when none is there. On failure zip is empty and the
// reason is the book core's error text ("Cannot open book", "File too large
// or too small", "Cannot read book", "Unsupported ZIP directory / ZIP64").
int book_zip_open(BookZip* zip, const char* path);
// The same checks over bytes already in memory (copied); for tests and fuzzing.
int book_zip_open_memory(BookZip* zip, const uint8_t* bytes, size_t size);
void book_zip_close(BookZip* zip);

// Find an entry by its exact name; false when absent.
bool book_zip_find(const BookZip& zip, std::string_view name, ZipEntryInfo* info);
// The whole entry, NUL-terminated; empty when absent, encrypted, too large,
// of another method than 0 or 8, damaged or of the wrong size. Sets no error text.
ZipBytes book_zip_extract(const BookZip& zip, std::string_view name);
// A raw-DEFLATE (no zlib or gzip wrapper) inflation stream, ended when the
// holder goes.
struct InflateStream {
  z_stream s{};
  bool live = false;
  bool init() {
    live = inflateInit2(&s, -15) == Z_OK;
    return live;
  }
  ~InflateStream() {
    if (live) inflateEnd(&s);
  }
};

// Inflate the raw DEFLATE data src (src_size bytes) into out: true only when
// the stream ends having produced exactly out_size bytes. For the comic
// reader too, which reads its entries from the file.
bool zip_inflate_whole(const uint8_t* src, uint32_t src_size, uint8_t* out, uint32_t out_size);
// Up to cap bytes (cap <= 65536) from the start of an entry into buffer;
// the bytes produced, 0 when the entry cannot be read. Reads image headers
// without inflating whole images.
size_t zip_inflate_head(const BookZip& zip, std::string_view name, uint8_t* buffer, size_t cap);
// zip_inflate_head over the open book's archive.
size_t book_zip_inflate_head(const char* name, uint8_t* buffer, size_t cap);
