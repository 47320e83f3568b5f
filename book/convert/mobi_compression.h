// The text compressions of Palm database books: PalmDOC's LZ77 and the
// HUFF/CDIC Huffman dictionary scheme, and the trailing entries that MOBI
// text records carry after their compressed bytes. Every read is bounded by
// its record; a record's output is capped at 64 KiB (records hold 4 KiB of
// text), so a dictionary that doubles at each level cannot explode.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "book/convert/converted_book.h"

constexpr size_t kMobiRecordOutputMax = 65536;
constexpr int kMobiHuffDepthMax = 32;
constexpr size_t kMobiTextMax = 419430400;  // the text of one book stops here

// Append the PalmDOC decompression of bytes[0..n) to out. Back-references
// reach only into what this record produced; a distance of 0 or one further
// back is skipped.
void mobi_palmdoc_decompress(ConvertText* out, const uint8_t* bytes, size_t n);

// A HUFF/CDIC dictionary: the HUFF record's code tables and every CDIC
// entry, each expanded at most once and then kept (in blocks owned here
// that never move, so an entry points at its expansion).
struct HuffCdic {
  uint32_t cache[256];  // code length, terminal flag, top code per leading byte
  uint64_t min_code[33];
  uint64_t max_code[33];
  struct Entry {
    const uint8_t* bytes;  // inside a CDIC record, or the expansion
    uint32_t length;
    uint8_t state;         // 0 to expand, 1 expanding, 2 literal or expanded
  };
  std::vector<Entry> entries;
  std::vector<std::unique_ptr<uint8_t[]>> blocks;
  uint8_t* cursor = nullptr;
  size_t left = 0;
  uint64_t produced = 0;  // bytes of all expansions, bounded by kMobiTextMax
};

// Read the HUFF record and the CDIC records that follow it; false when any
// table is unusable ("This book's compression table could not be read").
// records/sizes: the HUFF record first, then count - 1 CDIC records.
bool mobi_huffcdic_setup(HuffCdic* hc, const uint8_t* const* records, const size_t* sizes, uint32_t count);
// Append the expansion of one record's compressed bytes to out (at most
// 64 KiB); depth counts the dictionary levels above this call.
void mobi_huffcdic_expand(HuffCdic* hc, std::vector<uint8_t>* out, const uint8_t* bytes, size_t n, int depth);

// The length of a text record without its trailing entries (extra data
// flags from the MOBI header): each set bit above bit 0 ends the record with
// an entry whose size is a backward-encoded number; bit 0 with (last & 3) + 1
// bytes. An impossible size leaves nothing.
size_t mobi_trailing_strip(const uint8_t* record, size_t n, uint32_t extra_flags);
