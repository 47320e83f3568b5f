// MOBI, AZW, AZW3 and PRC books into chapters: the Palm database read whole
// (600 MiB at most), record 0's MOBI header and EXTH metadata, the KF8 part
// of a combined file, the text decompressed record by record, the image
// records, and the text split into parts (at page breaks in MOBI 6, by the
// skeleton index in KF8). Nothing is decrypted: a book with DRM is refused.
#pragma once
#include <cstddef>
#include <cstdint>

#include "book/convert/converted_book.h"
#include "book/convert/palmdb.h"

constexpr size_t kMobiMaxFileSize = 629145600;
constexpr size_t kMobiMetadataRead = 262136;
constexpr uint32_t kMobiNone = 0xFFFFFFFF;
constexpr size_t kMobiNameMax = 279;        // a longer full name or EXTH title is not used
constexpr size_t kMobiAuthorMax = 180;
constexpr uint32_t kMobiMaxImages = 19999;
constexpr size_t kMobiPartMin = 3000;       // a MOBI 6 part holds at least this much before a page break
constexpr size_t kMobiHtmlSniff = 4096;     // a PRC text without "<html" or "<body" here is plain text

enum MobiCompression : uint32_t {
  kMobiUncompressed = 1,
  kMobiPalmDoc = 2,
  kMobiHuffCdic = 17480,
};

// Record 0 of a book (or of its KF8 part). Record numbers in it count from
// the record it came from.
struct MobiHeader {
  uint32_t record;
  uint32_t text_records;
  uint32_t compression;
  uint32_t first_image;  // kMobiNone: none
  uint32_t huff_record;
  uint32_t huff_count;
  uint32_t extra_flags;
  uint32_t version;
  uint32_t encoding;  // 65001 UTF-8, anything else read as 1252
  uint32_t fdst;
  uint32_t fragment_index;
  uint32_t skeleton_index;
  uint32_t ncx_index;  // the contents (NCX) index, kMobiNone when there is none
};

// Read the header in record `record`: 1, 0 when the record cannot be a
// header, -1 when the book is encrypted. The title comes from the full name
// when none is set yet, and from EXTH 503; the author from the first EXTH
// 100 when none is set yet (cut to 180 bytes); cover_offset (EXTH 201) and
// boundary (EXTH 121) are written only when present, and may be null.
int mobi_parse_header(const PalmDb& db, uint64_t record, MobiHeader* h, char* title, size_t title_cap, char* author,
                      size_t author_cap, uint32_t* cover_offset, uint32_t* boundary);

// The MOBI branch of the conversion; false with the error text set.
bool mobi_convert(const char* path, ConvertedBook* book);
// The same over a file already in memory (for tests and fuzzing); the
// book's images point into bytes, which must outlive it.
bool mobi_convert_bytes(ConvertedBook* book, const uint8_t* bytes, size_t n);
// Title and author from the head of a "BOOKMOBI" file for the library scan; 1 when read.
int mobi_read_title_author(const char* path, char* title, size_t title_cap, char* author, size_t author_cap);
