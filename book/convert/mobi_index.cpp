// The published layout: a header record "INDX" whose TAGX table (at the
// header's end) lists the tags an entry may carry, each with its values per
// entry, a bit mask into the entry's control bytes and an end-of-control-
// byte flag; then data records "INDX" whose IDXT table gives each entry's
// offset. An entry is a length-prefixed label, its control bytes, then its
// tag values as forward-encoded numbers (seven bits a byte, the last byte
// marked by its high bit).
#include "book/convert/mobi_index.h"

#include <cstring>

namespace {

struct TagX {
  uint8_t tag;
  uint8_t values;  // per entry
  uint8_t mask;
  uint8_t end_flag;
};

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// A forward-encoded number at *p (before end); false when it runs past end.
bool read_number(const uint8_t** p, const uint8_t* end, uint64_t* value) {
  uint64_t v = 0;
  for (int i = 0; *p < end && i < 9; i++) {
    uint8_t b = *(*p)++;
    v = v << 7 | (b & 0x7F);
    if (b & 0x80) {
      *value = v;
      return true;
    }
  }
  return false;
}

// One entry [p, end): its label, then the tags the control bytes announce.
bool read_entry(const uint8_t* p, const uint8_t* end, const TagX* tags, uint32_t tag_count, uint32_t control_count,
                MobiIndexEntry* e) {
  *e = MobiIndexEntry{};
  if (p >= end) return false;
  size_t label_length = *p++;
  if (label_length > size_t(end - p)) return false;
  for (size_t i = 0; i < label_length; i++)
    if (p[i] >= '0' && p[i] <= '9' && e->label < UINT64_MAX / 10 - 9) e->label = e->label * 10 + (p[i] - '0');
  p += label_length;
  if (control_count > size_t(end - p)) return false;
  const uint8_t* control = p;
  p += control_count;

  // Which tags are present, and how many values (or bytes of values) each has.
  struct Present {
    uint8_t tag;
    uint32_t count;  // values, or bytes when by_bytes
    bool by_bytes;
    uint8_t values;
  } present[kMobiTagxTagsMax];
  uint32_t n = 0, control_at = 0;
  for (uint32_t t = 0; t < tag_count; t++) {
    const TagX& x = tags[t];
    if (x.end_flag & 1) {
      control_at++;
      continue;
    }
    if (control_at >= control_count || x.mask == 0) break;
    uint32_t value = control[control_at] & x.mask;
    if (value == 0) continue;
    Present& pr = present[n++];
    pr = {x.tag, 1, false, x.values};
    if (value == x.mask && __builtin_popcount(x.mask) > 1) {
      uint64_t bytes;
      if (!read_number(&p, end, &bytes) || bytes > uint64_t(end - p)) return false;
      pr.count = uint32_t(bytes);
      pr.by_bytes = true;
    } else {
      uint32_t mask = x.mask;
      while (!(mask & 1)) mask >>= 1, value >>= 1;
      pr.count = value;
    }
  }
  for (uint32_t t = 0; t < n; t++) {
    const Present& pr = present[t];
    uint64_t values[2] = {0, 0};
    uint32_t got = 0;
    if (pr.by_bytes) {
      const uint8_t* stop = p + pr.count;
      while (p < stop) {
        uint64_t v;
        if (!read_number(&p, stop, &v)) return false;
        if (got < 2) values[got] = v;
        got++;
      }
    } else {
      for (uint32_t k = 0; k < pr.count * pr.values; k++) {
        uint64_t v;
        if (!read_number(&p, end, &v)) return false;
        if (got < 2) values[got] = v;
        got++;
      }
    }
    if (pr.tag == 6 && got >= 2) {
      e->start = values[0];
      e->length = values[1];
      e->has_start = true;
    } else if (pr.tag == 1 && got >= 1) {
      e->count = values[0];
    } else if (pr.tag == 3 && got >= 1) {
      e->text = values[0];
    } else if (pr.tag == 4 && got >= 1) {
      e->depth = values[0];
    } else if (pr.tag == 21 && got >= 1) {
      e->parent = values[0];
    }
  }
  return true;
}

}  // namespace

bool mobi_parse_index(const PalmDb& db, uint64_t index, std::vector<MobiIndexEntry>* entries) {
  entries->clear();
  const uint8_t* head;
  size_t head_size;
  if (!palmdb_record(db, index, &head, &head_size) || head_size < kMobiIndexHeaderMin ||
      memcmp(head, "INDX", 4) != 0)
    return false;
  uint64_t header_length = be32(head + 4);
  uint32_t data_records = be32(head + 24);
  if (header_length + 12 > head_size || memcmp(head + header_length, "TAGX", 4) != 0) return false;
  const uint8_t* tagx = head + header_length;
  uint64_t tagx_length = be32(tagx + 4);
  uint32_t control_count = be32(tagx + 8);
  if (tagx_length < 12 || tagx_length > head_size - header_length || control_count > kMobiTagxControlMax ||
      (tagx_length - 12) / 4 > kMobiTagxTagsMax)
    return false;
  TagX tags[kMobiTagxTagsMax];
  uint32_t tag_count = uint32_t((tagx_length - 12) / 4);
  for (uint32_t t = 0; t < tag_count; t++) {
    const uint8_t* x = tagx + 12 + 4 * t;
    tags[t] = {x[0], x[1], x[2], x[3]};
  }

  entries->reserve(kMobiIndexFirstCapacity);
  for (uint64_t d = 1; d <= data_records; d++) {
    const uint8_t* rec;
    size_t size;
    if (!palmdb_record(db, index + d, &rec, &size) || size < kMobiIndexDataMin || memcmp(rec, "INDX", 4) != 0)
      return false;
    uint64_t idxt = be32(rec + 20);
    uint64_t count = be32(rec + 24);
    if (idxt + 4 > size || count > (size - idxt - 4) / 2 || count > kMobiIndexMaxEntries - entries->size())
      return false;
    for (uint64_t j = 0; j < count; j++) {
      const uint8_t* offsets = rec + idxt + 4;
      uint64_t start = uint64_t(offsets[2 * j] << 8 | offsets[2 * j + 1]);
      uint64_t end = j + 1 < count ? uint64_t(offsets[2 * j + 2] << 8 | offsets[2 * j + 3]) : idxt;
      if (start > end || end > size) return false;
      MobiIndexEntry e;
      if (!read_entry(rec + start, rec + end, tags, tag_count, control_count, &e)) return false;
      entries->push_back(e);
    }
  }
  return true;
}

bool mobi_index_text(const PalmDb& db, uint64_t index, uint64_t offset, std::string* out) {
  out->clear();
  const uint8_t* head;
  size_t head_size;
  if (offset == kMobiIndexNoText || !palmdb_record(db, index, &head, &head_size) || head_size < kMobiIndexHeaderMin ||
      memcmp(head, "INDX", 4) != 0)
    return false;
  uint64_t data_records = be32(head + 24), cncx_records = be32(head + 52);
  uint64_t k = offset >> 16, at = offset & 0xFFFF;
  if (k >= cncx_records) return false;
  const uint8_t* rec;
  size_t size;
  if (!palmdb_record(db, index + data_records + 1 + k, &rec, &size) || at >= size) return false;
  const uint8_t* p = rec + at;
  uint64_t length;
  if (!read_number(&p, rec + size, &length) || length > uint64_t(rec + size - p)) return false;
  out->assign(reinterpret_cast<const char*>(p), size_t(length));
  return true;
}
