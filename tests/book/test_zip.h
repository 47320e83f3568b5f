// A small ZIP writer for tests: entries stored or deflated, and hooks that
// damage one entry's central record or local header afterwards.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

// Builds a ZIP archive in memory for tests. add stores an entry or raw-deflates it and records it.
// The damage hooks and set_streamed only set flags. bytes writes each local header with its data,
// then the central directory and the end record. Because bytes reads those flags on every call,
// hooks can be set at any point after add, and each hook's index must name an entry already added.
class TestZip {
 public:
  // Only method 8 is deflated. Any other method keeps the data as it is, but that method number is
  // still written into both headers.
  void add(const std::string& name, const std::string& data, uint16_t method) {
    // packed starts as the plain data. central_compressed starts at 0, which means "use the real
    // size". compressed_size is set again once packed is final.
    Entry e{name, data, method, data, 0, static_cast<uint32_t>(data.size())};
    if (method == 8) {
      z_stream s{};
      // Window bits of -15 give raw deflate with no zlib header or trailer, which is the form a
      // ZIP entry holds.
      deflateInit2(&s, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
      // The deflateBound estimate plus 16 spare bytes lets one Z_FINISH call complete the stream,
      // which is then trimmed to total_out.
      std::string out(deflateBound(&s, data.size()) + 16, '\0');
      s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
      s.avail_in = static_cast<uInt>(data.size());
      s.next_out = reinterpret_cast<Bytef*>(out.data());
      s.avail_out = static_cast<uInt>(out.size());
      deflate(&s, Z_FINISH);
      out.resize(s.total_out);
      deflateEnd(&s);
      e.packed = out;
    }
    e.compressed_size = static_cast<uint32_t>(e.packed.size());
    entries_.push_back(e);
  }
  // A size of 0 leaves the real size in the central record, because bytes treats 0 as unset. The
  // local header always keeps the real size.
  void set_compressed_size(size_t index, uint32_t size) { entries_[index].central_compressed = size; }
  void corrupt_local_header(size_t index) { entries_[index].bad_local = true; }
  // Written as a stream is: flag bit 3, no sizes in the local headers, a data
  // descriptor (with its signature) after each entry's data.
  void set_streamed() { streamed_ = true; }

  std::string bytes() const {
    std::string out, dir;
    for (const Entry& e : entries_) {
      // The offset is taken before the local header is written, so the central record points at
      // the header's first byte.
      uint32_t offset = static_cast<uint32_t>(out.size());
      put32(&out, e.bad_local ? 0x12345678u : 0x04034b50u);
      put16(&out, 20);
      put16(&out, streamed_ ? 8 : 0);
      put16(&out, e.method);
      put32(&out, 0);
      put32(&out, streamed_ ? 0 : crc(e.data));
      put32(&out, streamed_ ? 0 : e.compressed_size);
      put32(&out, streamed_ ? 0 : static_cast<uint32_t>(e.data.size()));
      put16(&out, static_cast<uint16_t>(e.name.size()));
      put16(&out, 0);
      out += e.name;
      out += e.packed;
      // In a streamed archive the CRC and sizes appear only here and in the central record, never
      // in the local header.
      if (streamed_) {
        put32(&out, 0x08074b50u);
        put32(&out, crc(e.data));
        put32(&out, e.compressed_size);
        put32(&out, static_cast<uint32_t>(e.data.size()));
      }
      put32(&dir, 0x02014b50u);
      put16(&dir, 20);
      put16(&dir, 20);
      put16(&dir, streamed_ ? 8 : 0);
      put16(&dir, e.method);
      put32(&dir, 0);
      put32(&dir, crc(e.data));
      put32(&dir, e.central_compressed ? e.central_compressed : e.compressed_size);
      put32(&dir, static_cast<uint32_t>(e.data.size()));
      put16(&dir, static_cast<uint16_t>(e.name.size()));
      put16(&dir, 0);
      put16(&dir, 0);
      put16(&dir, 0);
      put16(&dir, 0);
      put32(&dir, 0);
      put32(&dir, offset);
      dir += e.name;
    }
    // All local data is written before the directory, so the directory's offset is simply the
    // length reached at this point.
    uint32_t dir_offset = static_cast<uint32_t>(out.size());
    out += dir;
    put32(&out, 0x06054b50u);
    put16(&out, 0);
    put16(&out, 0);
    put16(&out, static_cast<uint16_t>(entries_.size()));
    put16(&out, static_cast<uint16_t>(entries_.size()));
    put32(&out, static_cast<uint32_t>(dir.size()));
    put32(&out, dir_offset);
    put16(&out, 0);
    return out;
  }

 private:
  struct Entry {
    std::string name, data;
    uint16_t method;
    std::string packed;
    uint32_t central_compressed;
    uint32_t compressed_size;
    bool bad_local = false;
  };
  // Writes little-endian: 0x1234 becomes the bytes 0x34 then 0x12. put32 writes its low half first
  // in the same way.
  static void put16(std::string* s, uint16_t v) {
    s->push_back(static_cast<char>(v & 0xFF));
    s->push_back(static_cast<char>(v >> 8));
  }
  static void put32(std::string* s, uint32_t v) {
    put16(s, static_cast<uint16_t>(v & 0xFFFF));
    put16(s, static_cast<uint16_t>(v >> 16));
  }
  static uint32_t crc(const std::string& d) {
    return static_cast<uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(d.data()), static_cast<uInt>(d.size())));
  }
  std::vector<Entry> entries_;
  bool streamed_ = false;
};
