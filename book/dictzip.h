// One article's bytes out of a StarDict ".dict.dz": a gzip member whose
// DEFLATE data is the whole ".dict". A dictzip file carries a random-access
// table ("RA" in the gzip extra field) of independently inflatable chunks, so
// only the chunks under the article are read and inflated. Any other gzip
// member is inflated from its start, keeping only the article's bytes and
// stopping at its end, and never past kDictzipInflateCap bytes of output.
// Memory: the article plus one chunk (or one 64 KiB window).
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

constexpr uint64_t kDictArticleLimit = 4194304;     // an article must be smaller
constexpr uint64_t kDictzipInflateCap = 268435456;  // output of a plain gzip member
constexpr uint64_t kDictzipMinFileSize = 18;        // header and trailer

struct DictzipHeader {
  uint64_t data_start = 0;        // first byte of the DEFLATE data
  uint32_t chunk_length = 0;      // uncompressed bytes per chunk; 0: no usable table
  std::vector<uint64_t> chunk_at;  // file offset of chunk i; one more entry for the end
};

// Parse the gzip header of file (file_size bytes): the extra field, name,
// comment and header CRC must each fit in the file. A random-access table
// is kept only when its version is 1 and its chunks add up inside the file.
bool dictzip_read_header(FILE* file, uint64_t file_size, DictzipHeader* header);
// Bytes offset .. offset + size of the inflated data into *article; false
// (article emptied) when they cannot all be had or size is over the limit.
bool dictzip_read(FILE* file, const DictzipHeader& header, uint64_t offset, uint64_t size, std::string* article);
