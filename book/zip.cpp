// Whole-file ZIP reading. Structures are read in place, little-endian, with
// every offset checked against the file size before use: a damaged or
// hostile archive yields "not found", never a read outside the file.
#include "book/zip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "book/book.h"
#include "platform/paths.h"

namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint64_t kEndRecordSize = 22;
constexpr uint64_t kCentralRecordSize = 46;
constexpr uint64_t kLocalHeaderSize = 30;
constexpr size_t kHeadInputStep = 1024;

constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr uint64_t kZip64LocatorSize = 20;

uint16_t rd16(const uint8_t* p) { return zip_le16(p); }
uint32_t rd32(const uint8_t* p) { return zip_le32(p); }

// Walk the central directory once and index the records by name. The walk
// stops at the first record that does not fit or lacks its signature, as a
// linear search from the start would.
void build_index(BookZip* zip) {
  const uint8_t* data = zip->data.get();
  uint64_t p = zip->directory_offset;
  zip->index.reserve(zip->entry_count);
  for (uint32_t i = 0; i < zip->entry_count; i++) {
    if (p + kCentralRecordSize > zip->size) break;
    const uint8_t* r = data + p;
    if (rd32(r) != kCentralSignature) break;
    uint64_t name_len = rd16(r + 28);
    uint64_t next = p + kCentralRecordSize + name_len + rd16(r + 30) + rd16(r + 32);
    if (next > zip->size) break;
    zip->index.emplace(std::string_view(reinterpret_cast<const char*>(r + kCentralRecordSize), name_len),
                       uint32_t(p));
    p = next;
  }
}

// Check the archive held in zip->data; sets the error text on failure.
int zip_check(BookZip* zip) {
  uint64_t end = 0;
  const uint8_t* data = zip->data.get();
  uint64_t tail = std::min<uint64_t>(zip->size, kZipMaxCommentSearch);
  bool found = zip_find_end_record(data + zip->size - tail, tail, false, &end);
  end += zip->size - tail;
  if (!found || rd16(data + end + 4) != 0 || rd16(data + end + 6) != 0 ||
      rd32(data + end + 16) > end) {
    book_zip_close(zip);
    book_set_error("Unsupported ZIP directory / ZIP64");
    return 0;
  }
  zip->entry_count = rd16(data + end + 10);
  zip->directory_offset = rd32(data + end + 16);
  build_index(zip);
  return 1;
}

// The entry's compressed bytes, after checking its local header.
const uint8_t* entry_data(const BookZip& zip, const ZipEntryInfo& info) {
  uint64_t lo = info.local_offset;
  if (lo + kLocalHeaderSize > zip.size) return nullptr;
  const uint8_t* h = zip.data.get() + lo;
  if (rd32(h) != kLocalSignature) return nullptr;
  uint64_t start = lo + kLocalHeaderSize + rd16(h + 26) + rd16(h + 28);
  if (start > zip.size || info.compressed_size > zip.size - start) return nullptr;
  return zip.data.get() + start;
}

}  // namespace

bool zip_find_end_record(const uint8_t* tail, uint64_t tail_size, bool loose, uint64_t* at) {
  if (tail_size < kEndRecordSize) return false;
  uint64_t last = tail_size - kEndRecordSize;
  for (uint64_t p = last + 1; p-- > 0;) {
    if (rd32(tail + p) == kEndSignature && rd16(tail + p + 20) == last - p) {
      *at = p;
      return true;
    }
  }
  if (!loose) return false;
  for (uint64_t p = last + 1; p-- > 0;) {
    if (rd32(tail + p) == kEndSignature) {
      *at = p;
      return true;
    }
  }
  return false;
}

bool zip_read_directory(FILE* file, uint64_t size, uint32_t max_size, ZipDirectory* dir) {
  dir->bytes.clear();
  dir->entries = 0;
  if (!file || size < kEndRecordSize) return false;
  uint64_t tail_size = std::min<uint64_t>(size, kZipMaxCommentSearch);
  std::vector<uint8_t> tail(tail_size);
  uint64_t end = 0;
  if (!file_read_at(file, size - tail_size, tail.data(), tail_size) ||
      !zip_find_end_record(tail.data(), tail_size, true, &end)) {
    return false;
  }
  const uint8_t* e = tail.data() + end;
  // A ZIP64 locator right before the record: the real values are elsewhere.
  if (end >= kZip64LocatorSize && rd32(e - kZip64LocatorSize) == kZip64LocatorSignature) return false;
  uint32_t entries = rd16(e + 10);
  uint32_t dir_size = rd32(e + 12);
  uint32_t dir_offset = rd32(e + 16);
  if (rd16(e + 4) != 0 || rd16(e + 6) != 0 || entries == 0xffff || dir_offset == 0xffffffffu) return false;
  if (dir_size > max_size || uint64_t(dir_offset) + dir_size > size) return false;
  dir->bytes.resize(dir_size);
  if (dir_size && !file_read_at(file, dir_offset, dir->bytes.data(), dir_size)) {
    dir->bytes.clear();
    return false;
  }
  dir->entries = entries;
  return true;
}

int book_zip_open_memory(BookZip* zip, const uint8_t* bytes, size_t size) {
  book_zip_close(zip);
  if (size < kZipMinFileSize || size > kZipMaxFileSize) {
    book_set_error("File too large or too small");
    return 0;
  }
  zip->data.reset(new (std::nothrow) uint8_t[size]);
  if (!zip->data) {
    book_set_error("Cannot read book");
    return 0;
  }
  memcpy(zip->data.get(), bytes, size);
  zip->size = size;
  return zip_check(zip);
}

int book_zip_open(BookZip* zip, const char* path) {
  book_zip_close(zip);
  // Non-blocking, so that a FIFO given as a book cannot hang the open.
  int fd = fs_open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
  if (fd < 0) {
    book_set_error("Cannot open book");
    return 0;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    book_set_error("Cannot open book");
    return 0;
  }
  if (uint64_t(st.st_size) < kZipMinFileSize ||
      uint64_t(st.st_size) > kZipMaxFileSize) {
    close(fd);
    book_set_error("File too large or too small");
    return 0;
  }
  uint64_t size = uint64_t(st.st_size);
  zip->data.reset(new (std::nothrow) uint8_t[size]);
  uint64_t got = 0;
  while (zip->data && got < size) {
    ssize_t n = read(fd, zip->data.get() + got, size - got);
    if (n <= 0) break;
    got += uint64_t(n);
  }
  close(fd);
  if (got != size) {
    book_zip_close(zip);
    book_set_error("Cannot read book");
    return 0;
  }
  zip->size = size;
  return zip_check(zip);
}

void book_zip_close(BookZip* zip) {
  zip->data.reset();
  zip->size = 0;
  zip->directory_offset = 0;
  zip->entry_count = 0;
  zip->index.clear();
}

bool book_zip_find(const BookZip& zip, std::string_view name, ZipEntryInfo* info) {
  auto it = zip.index.find(name);
  if (it == zip.index.end()) return false;
  const uint8_t* r = zip.data.get() + it->second;
  info->flags = rd16(r + 8);
  info->method = rd16(r + 10);
  info->compressed_size = rd32(r + 20);
  info->uncompressed_size = rd32(r + 24);
  info->local_offset = rd32(r + 42);
  return true;
}

ZipBytes book_zip_extract(const BookZip& zip, std::string_view name) {
  ZipBytes out;
  ZipEntryInfo info;
  if (!book_zip_find(zip, name, &info)) return out;
  if (info.uncompressed_size > kZipMaxEntrySize || (info.flags & 1)) return out;
  const uint8_t* src = entry_data(zip, info);
  if (!src) return out;
  if (info.method == 0) {
    if (info.compressed_size != info.uncompressed_size) return out;
  } else if (info.method != 8) {
    return out;
  }
  std::unique_ptr<char[]> buf(new (std::nothrow) char[size_t(info.uncompressed_size) + 1]);
  if (!buf) return out;
  if (info.method == 0) {
    memcpy(buf.get(), src, info.uncompressed_size);
  } else if (!zip_inflate_whole(src, info.compressed_size, reinterpret_cast<uint8_t*>(buf.get()),
                                info.uncompressed_size)) {
    return out;
  }
  buf[info.uncompressed_size] = 0;
  out.bytes = std::move(buf);
  out.size = info.uncompressed_size;
  return out;
}

bool zip_inflate_whole(const uint8_t* src, uint32_t src_size, uint8_t* out, uint32_t out_size) {
  // libdeflate inflates a whole buffer two to three times as fast as zlib's
  // streaming inflate; one decompressor per thread, kept for its life.
  struct Decompressor {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    ~Decompressor() { libdeflate_free_decompressor(d); }
  };
  thread_local Decompressor holder;
  if (!holder.d) return false;
  // Without an output count it succeeds only when the stream ends having
  // produced exactly out_size bytes.
  return libdeflate_deflate_decompress(holder.d, src, src_size, out, out_size, nullptr) == LIBDEFLATE_SUCCESS;
}

size_t zip_inflate_head(const BookZip& zip, std::string_view name, uint8_t* buffer, size_t cap) {
  cap = std::min(cap, kZipHeadBufferSize);
  ZipEntryInfo info;
  if (cap == 0 || !book_zip_find(zip, name, &info) || (info.flags & 1)) return 0;
  const uint8_t* src = entry_data(zip, info);
  if (!src) return 0;
  if (info.method == 0) {
    size_t n = std::min<size_t>({cap, info.uncompressed_size, info.compressed_size});
    memcpy(buffer, src, n);
    return n;
  }
  if (info.method != 8) return 0;
  InflateStream z;
  if (!z.init()) return 0;
  z.s.next_out = buffer;
  z.s.avail_out = uInt(cap);
  size_t fed = 0;
  while (z.s.total_out < cap) {
    if (z.s.avail_in == 0) {
      if (fed >= info.compressed_size) break;
      size_t step = std::min(kHeadInputStep, size_t(info.compressed_size) - fed);
      z.s.next_in = const_cast<Bytef*>(src + fed);
      z.s.avail_in = uInt(step);
      fed += step;
    }
    int r = inflate(&z.s, Z_NO_FLUSH);
    if (r == Z_STREAM_END) break;
    if (r == Z_BUF_ERROR) continue;  // needs more input: the next step gives it
    if (r != Z_OK) return 0;
  }
  return z.s.total_out;
}

size_t book_zip_inflate_head(const char* name, uint8_t* buffer, size_t cap) {
  const BookZip* zip = book_archive();
  if (!zip || !name) return 0;
  return zip_inflate_head(*zip, name, buffer, cap);
}
