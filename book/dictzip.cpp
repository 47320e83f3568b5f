// The gzip header is walked field by field with bounds checked against the
// file size, never trusting a length before it is known to fit. A dictzip
// chunk ends with a full flush, so each one inflates on a reset stream.
#include "book/dictzip.h"

#include <algorithm>
#include <cstring>

#include "book/zip.h"
#include "platform/paths.h"

namespace {

constexpr uint8_t kGzipId1 = 0x1f;
constexpr uint8_t kGzipId2 = 0x8b;
constexpr uint8_t kGzipDeflate = 8;
constexpr uint8_t kFlagHeaderCrc = 0x02;
constexpr uint8_t kFlagExtra = 0x04;
constexpr uint8_t kFlagName = 0x08;
constexpr uint8_t kFlagComment = 0x10;
constexpr size_t kGzipFixedHeader = 10;
constexpr size_t kSubfieldHeader = 4;    // SI1, SI2, LEN
constexpr size_t kRandomAccessHead = 6;  // VER, CHLEN, CHCNT
constexpr uint16_t kRandomAccessVersion = 1;
constexpr size_t kStreamWindow = 65536;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Skip a NUL-terminated field from *position on; it must end inside the file.
bool skip_zero_terminated(FILE* file, uint64_t file_size, uint64_t* position) {
  for (;;) {
    if (*position >= file_size) return false;
    int c = std::getc(file);
    if (c == EOF) return false;
    ++*position;
    if (c == 0) return true;
  }
}

// The random-access table from the extra field, when it is one we can use.
void read_chunk_table(const uint8_t* extra, size_t length, uint64_t data_start, uint64_t file_size,
                      DictzipHeader* header) {
  size_t at = 0;
  while (length - at >= kSubfieldHeader) {
    const uint8_t* sub = extra + at;
    size_t sub_length = le16(sub + 2);
    if (sub_length > length - at - kSubfieldHeader) return;
    const uint8_t* body = sub + kSubfieldHeader;
    if (sub[0] == 'R' && sub[1] == 'A' && sub_length >= kRandomAccessHead) {
      uint16_t version = le16(body);
      uint32_t chunk_length = le16(body + 2);
      size_t count = le16(body + 4);
      if (version != kRandomAccessVersion || chunk_length == 0 || count == 0 ||
          sub_length < kRandomAccessHead + 2 * count)
        return;
      std::vector<uint64_t> at_offsets(count + 1);
      uint64_t position = data_start;
      for (size_t i = 0; i < count; ++i) {
        at_offsets[i] = position;
        position += le16(body + kRandomAccessHead + 2 * i);
      }
      at_offsets[count] = position;
      if (position > file_size) return;
      header->chunk_length = chunk_length;
      header->chunk_at = std::move(at_offsets);
      return;
    }
    at += kSubfieldHeader + sub_length;
  }
}

// Copy the part of produced (which holds output bytes from out_start on)
// that lies in [offset, end) into article.
void keep_overlap(const uint8_t* produced, uint64_t out_start, uint64_t length, uint64_t offset, uint64_t end,
                  std::string* article) {
  uint64_t from = std::max(out_start, offset);
  uint64_t to = std::min(out_start + length, end);
  if (from < to) article->replace(from - offset, to - from, reinterpret_cast<const char*>(produced) + (from - out_start), to - from);
}

bool read_chunks(FILE* file, const DictzipHeader& header, uint64_t offset, uint64_t end, std::string* article) {
  uint64_t chunk_length = header.chunk_length;
  uint64_t count = header.chunk_at.size() - 1;
  if (end > chunk_length * count) return false;
  uint64_t first = offset / chunk_length;
  uint64_t last = (end - 1) / chunk_length;
  InflateStream z;
  if (!z.init()) return false;
  std::vector<uint8_t> packed;
  std::vector<uint8_t> plain(chunk_length);
  for (uint64_t c = first; c <= last; ++c) {
    uint64_t packed_size = header.chunk_at[c + 1] - header.chunk_at[c];
    packed.resize(packed_size);
    if (!file_read_at(file, header.chunk_at[c], packed.data(), packed_size)) return false;
    if (inflateReset(&z.s) != Z_OK) return false;
    z.s.next_in = packed.data();
    z.s.avail_in = static_cast<uInt>(packed_size);
    z.s.next_out = plain.data();
    z.s.avail_out = static_cast<uInt>(chunk_length);
    int r = inflate(&z.s, Z_SYNC_FLUSH);
    if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR) return false;
    uint64_t produced = chunk_length - z.s.avail_out;
    uint64_t chunk_start = c * chunk_length;
    // Every byte of the range that falls in this chunk must have come out.
    if (chunk_start + produced < std::min(end, chunk_start + chunk_length)) return false;
    keep_overlap(plain.data(), chunk_start, produced, offset, end, article);
  }
  return true;
}

bool read_stream(FILE* file, const DictzipHeader& header, uint64_t offset, uint64_t end, std::string* article) {
  if (end > kDictzipInflateCap) return false;
  if (fseeko(file, static_cast<off_t>(header.data_start), SEEK_SET) != 0) return false;
  InflateStream z;
  if (!z.init()) return false;
  std::vector<uint8_t> in(kStreamWindow);
  std::vector<uint8_t> out(kStreamWindow);
  uint64_t produced = 0;
  bool input_done = false;
  while (produced < end) {
    if (z.s.avail_in == 0 && !input_done) {
      size_t got = std::fread(in.data(), 1, in.size(), file);
      if (got < in.size()) input_done = true;
      z.s.next_in = in.data();
      z.s.avail_in = static_cast<uInt>(got);
    }
    // Never produce past the end of the range.
    uint64_t want = std::min<uint64_t>(kStreamWindow, end - produced);
    z.s.next_out = out.data();
    z.s.avail_out = static_cast<uInt>(want);
    int r = inflate(&z.s, Z_NO_FLUSH);
    uint64_t got = want - z.s.avail_out;
    keep_overlap(out.data(), produced, got, offset, end, article);
    produced += got;
    if (r == Z_STREAM_END) break;
    if (r == Z_BUF_ERROR && z.s.avail_in == 0 && input_done) break;  // the data ends early
    if (r != Z_OK && r != Z_BUF_ERROR) return false;
  }
  return produced >= end;
}

}  // namespace

bool dictzip_read_header(FILE* file, uint64_t file_size, DictzipHeader* header) {
  *header = DictzipHeader{};
  if (!file || file_size < kDictzipMinFileSize) return false;
  uint8_t fixed[kGzipFixedHeader];
  if (!file_read_at(file, 0, fixed, sizeof fixed)) return false;
  if (fixed[0] != kGzipId1 || fixed[1] != kGzipId2 || fixed[2] != kGzipDeflate) return false;
  uint8_t flags = fixed[3];
  uint64_t position = kGzipFixedHeader;
  std::vector<uint8_t> extra;
  if (flags & kFlagExtra) {
    uint8_t length_bytes[2];
    if (std::fread(length_bytes, 1, 2, file) != 2) return false;
    size_t length = le16(length_bytes);
    if (length > file_size - position - 2) return false;
    extra.resize(length);
    if (length > 0 && std::fread(extra.data(), 1, length, file) != length) return false;
    position += 2 + length;
  }
  if ((flags & kFlagName) && !skip_zero_terminated(file, file_size, &position)) return false;
  if ((flags & kFlagComment) && !skip_zero_terminated(file, file_size, &position)) return false;
  if (flags & kFlagHeaderCrc) {
    if (file_size - position < 2) return false;
    position += 2;
  }
  if (position >= file_size) return false;
  header->data_start = position;
  if (!extra.empty()) read_chunk_table(extra.data(), extra.size(), position, file_size, header);
  return true;
}

bool dictzip_read(FILE* file, const DictzipHeader& header, uint64_t offset, uint64_t size, std::string* article) {
  article->clear();
  if (!file || size >= kDictArticleLimit || offset > UINT64_MAX - size) return false;
  if (size == 0) return true;
  uint64_t end = offset + size;
  article->assign(size, '\0');
  bool ok = header.chunk_length ? read_chunks(file, header, offset, end, article)
                                : read_stream(file, header, offset, end, article);
  if (!ok) article->clear();
  return ok;
}
