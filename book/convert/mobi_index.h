// The INDX/TAGX index structures of MOBI and KF8 books, read as far as the
// reassembly of the text and the contents need: for each entry its label as
// a number, the two values of tag 6 (start, length), the first value of tag
// 1 (a skeleton's fragment count) and of the contents tags 3, 4 and 21.
// Every table is bounded by its record, and an index by its entry count.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "book/convert/palmdb.h"

constexpr size_t kMobiIndexHeaderMin = 56;
constexpr size_t kMobiIndexDataMin = 28;
constexpr uint32_t kMobiTagxControlMax = 8;
constexpr uint32_t kMobiTagxTagsMax = 64;
constexpr size_t kMobiIndexFirstCapacity = 256;
// More entries than any book has (a fragment is a few hundred bytes at the
// least); an index past this is refused rather than held in memory.
constexpr size_t kMobiIndexMaxEntries = 1u << 20;

constexpr uint64_t kMobiIndexNoText = UINT64_MAX;
constexpr uint64_t kMobiIndexNoParent = UINT64_MAX;

struct MobiIndexEntry {
  uint64_t label;   // the entry's name read as decimal digits
  uint64_t start;   // tag 6, first value (a KF8 contents entry's fragment)
  uint64_t length;  // tag 6, second value (a KF8 contents entry's offset in its fragment)
  uint64_t count;   // tag 1, first value (a skeleton's fragments; an NCX entry's place in the text)
  uint64_t text = kMobiIndexNoText;  // tag 3, first value: the entry's text in the CNCX records
  uint64_t depth;   // tag 4, first value (an NCX entry's level)
  uint64_t parent = kMobiIndexNoParent;  // tag 21, first value: the NCX entry it nests in
  bool has_start;   // tag 6 was there
};

// Read the index whose header is record `index` and its data records that
// follow; false when a structure is missing or does not fit its record.
bool mobi_parse_index(const PalmDb& db, uint64_t index, std::vector<MobiIndexEntry>* entries);
// The text at offset in the CNCX records that follow the index whose header
// is record `index` (raw bytes in the book's encoding); false when it is not
// there.
bool mobi_index_text(const PalmDb& db, uint64_t index, uint64_t offset, std::string* out);
