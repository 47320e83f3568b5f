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
constexpr uint32_t kDescriptorSignature = 0x08074b50;
constexpr uint32_t kZipMaxRecoveredEntries = 65535;  // as many as a directory can count
constexpr size_t kScanInputStep = 16384;
// Bytes inflated at most to measure the streamed members of one archive: a
// hostile one of many small streams that each inflate to the entry limit
// stops here instead of inflating for hours.
constexpr uint64_t kScanInflateBudget = 1ull << 30;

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

bool read_memory(void* source, uint64_t offset, void* buffer, size_t size) {
  const BookZip* zip = static_cast<const BookZip*>(source);
  if (offset > zip->size || size > zip->size - offset) return false;
  memcpy(buffer, zip->data.get() + offset, size);
  return true;
}

// An archive cut short keeps its members but loses the directory at its
// end: walk the local headers and write a directory of our own after the
// file's bytes, so that every look-up works as on a whole archive. The
// extraction checks each member's data against the file's size as always,
// so a member cut off reads as damaged.
int recover_directory(BookZip* zip) {
  std::vector<ZipLocalEntry> found =
      zip_scan_local_headers(read_memory, zip, zip->size, kZipMaxRecoveredEntries, uint32_t(kZipMaxEntrySize));
  uint64_t dir_size = 0;
  for (const ZipLocalEntry& e : found) dir_size += kCentralRecordSize + e.name.size();
  if (found.empty() || zip->size + dir_size > UINT32_MAX) {
    book_zip_close(zip);
    book_set_error(kZipDamagedText);
    return 0;
  }
  std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[zip->size + dir_size]);
  if (!data) {
    book_zip_close(zip);
    book_set_error("Cannot read book");
    return 0;
  }
  memcpy(data.get(), zip->data.get(), zip->size);
  uint8_t* r = data.get() + zip->size;
  auto put16 = [](uint8_t* p, uint16_t v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8); };
  auto put32 = [](uint8_t* p, uint32_t v) { for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i)); };
  for (const ZipLocalEntry& e : found) {
    memset(r, 0, kCentralRecordSize);
    put32(r, kCentralSignature);
    put16(r + 8, e.flags);
    put16(r + 10, e.method);
    put32(r + 20, e.compressed_size);
    put32(r + 24, e.uncompressed_size);
    put16(r + 28, uint16_t(e.name.size()));
    put32(r + 42, e.local_offset);
    memcpy(r + kCentralRecordSize, e.name.data(), e.name.size());
    r += kCentralRecordSize + e.name.size();
  }
  zip->data = std::move(data);
  zip->directory_offset = uint32_t(zip->size);
  zip->entry_count = uint32_t(found.size());
  zip->recovered = true;
  // The records lie past size: index them over the whole buffer, then keep
  // size at the file's own length for the data checks.
  uint64_t file_size = zip->size;
  zip->size = file_size + dir_size;
  build_index(zip);
  zip->size = file_size;
  return 1;
}

// Check the archive held in zip->data; sets the error text on failure.
int zip_check(BookZip* zip) {
  uint64_t end = 0;
  const uint8_t* data = zip->data.get();
  uint64_t tail = std::min<uint64_t>(zip->size, kZipMaxCommentSearch);
  bool found = zip_find_end_record(data + zip->size - tail, tail, false, &end);
  end += zip->size - tail;
  if (!found && rd32(data) == kLocalSignature) return recover_directory(zip);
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

namespace {

// The compressed and uncompressed sizes of a DEFLATE stream starting at
// offset, found by inflating it into a scratch window; false when it is
// damaged, cut off or inflates to more than max_size bytes.
bool measure_deflate(ZipReadAt read, void* source, uint64_t offset, uint64_t size, uint32_t max_size,
                     uint32_t* compressed, uint32_t* uncompressed) {
  InflateStream z;
  if (!z.init()) return false;
  std::vector<uint8_t> in(kScanInputStep), window(65536);
  uint64_t fed = 0;
  for (;;) {
    if (z.s.avail_in == 0) {
      if (offset + fed >= size) return false;
      size_t step = size_t(std::min<uint64_t>(kScanInputStep, size - offset - fed));
      if (!read(source, offset + fed, in.data(), step)) return false;
      z.s.next_in = in.data();
      z.s.avail_in = uInt(step);
      fed += step;
    }
    z.s.next_out = window.data();
    z.s.avail_out = uInt(window.size());
    int r = inflate(&z.s, Z_NO_FLUSH);
    if (z.s.total_out > max_size) return false;
    if (r == Z_STREAM_END) break;
    if (r != Z_OK && r != Z_BUF_ERROR) return false;
  }
  uint64_t used = fed - z.s.avail_in;
  if (used > UINT32_MAX) return false;
  *compressed = uint32_t(used);
  *uncompressed = uint32_t(z.s.total_out);
  return true;
}

// The size of stored data of unknown length starting at offset: up to the
// first data descriptor whose sizes both equal its distance from the start.
bool measure_stored(ZipReadAt read, void* source, uint64_t offset, uint64_t size, uint32_t max_size,
                    uint32_t* length) {
  constexpr size_t kDescriptor = 16;
  std::vector<uint8_t> buf(kScanInputStep + kDescriptor);
  for (uint64_t at = offset; at < size && at - offset <= max_size; at += kScanInputStep) {
    size_t n = size_t(std::min<uint64_t>(buf.size(), size - at));
    if (n < kDescriptor || !read(source, at, buf.data(), n)) return false;
    for (size_t i = 0; i + kDescriptor <= n && i < kScanInputStep; i++) {
      if (rd32(&buf[i]) != kDescriptorSignature) continue;
      uint64_t distance = at + i - offset;
      if (rd32(&buf[i + 8]) == distance && rd32(&buf[i + 12]) == distance && distance <= max_size) {
        *length = uint32_t(distance);
        return true;
      }
    }
  }
  return false;
}

}  // namespace

std::vector<ZipLocalEntry> zip_scan_local_headers(ZipReadAt read, void* source, uint64_t size,
                                                  uint32_t max_entries, uint32_t max_size) {
  std::vector<ZipLocalEntry> out;
  uint64_t p = 0, inflated = 0;
  uint8_t h[kLocalHeaderSize];
  while (out.size() < max_entries && p + kLocalHeaderSize <= size && p <= UINT32_MAX) {
    if (!read(source, p, h, sizeof h) || rd32(h) != kLocalSignature) break;
    ZipLocalEntry e;
    e.flags = rd16(h + 6);
    e.method = rd16(h + 8);
    e.compressed_size = rd32(h + 18);
    e.uncompressed_size = rd32(h + 22);
    e.local_offset = uint32_t(p);
    uint16_t name_len = rd16(h + 26);
    uint64_t data = p + kLocalHeaderSize + name_len + rd16(h + 28);
    if (data > size || e.compressed_size == 0xffffffffu || e.uncompressed_size == 0xffffffffu) break;
    e.name.resize(name_len);
    if (name_len && !read(source, p + kLocalHeaderSize, e.name.data(), name_len)) break;
    bool streamed = (e.flags & 8) != 0;
    if (streamed && e.compressed_size == 0) {
      // The sizes follow the data: a DEFLATE stream tells where it ends,
      // stored data only by the descriptor that follows it.
      bool measured = false;
      if (e.flags & 1) {
        // encrypted: its length is not ours to find
      } else if (e.method == 8) {
        uint32_t cap = uint32_t(std::min<uint64_t>(max_size, kScanInflateBudget - inflated));
        measured = measure_deflate(read, source, data, size, cap, &e.compressed_size, &e.uncompressed_size);
        inflated += e.uncompressed_size;
      } else if (e.method == 0) {
        measured = measure_stored(read, source, data, size, max_size, &e.compressed_size);
        e.uncompressed_size = e.compressed_size;
      }
      if (!measured) break;
    }
    out.push_back(std::move(e));
    uint64_t next = data + out.back().compressed_size;
    uint8_t sig[4];
    if (next + 4 <= size && read(source, next, sig, 4) && rd32(sig) == kDescriptorSignature) {
      next += 16;
    } else if (streamed) {
      next += 12;
    }
    p = next;
  }
  return out;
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
  zip->recovered = false;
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
