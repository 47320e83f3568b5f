#include "book/convert/palmdb.h"

#include <cstring>

namespace {

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

}  // namespace

PalmDbResult palmdb_open(PalmDb* db, const uint8_t* data, size_t size) {
  *db = PalmDb{data, size, 0, false};
  if (size < kPalmDbMinSize) return kPalmDbNotKindle;
  bool mobi = memcmp(data + 60, "BOOKMOBI", 8) == 0;
  db->text_read = memcmp(data + 60, "TEXtREAd", 8) == 0;
  if (!mobi && !db->text_read) return kPalmDbNotKindle;
  db->count = uint32_t(data[76] << 8 | data[77]);
  if (db->count == 0 || kPalmDbHeaderSize + 8 * uint64_t(db->count) > size) return kPalmDbDamaged;
  return kPalmDbOk;
}

bool palmdb_record(const PalmDb& db, uint64_t index, const uint8_t** bytes, size_t* size) {
  if (index >= db.count) return false;
  uint64_t start = be32(db.data + kPalmDbHeaderSize + 8 * index);
  uint64_t end = index + 1 < db.count ? be32(db.data + kPalmDbHeaderSize + 8 * (index + 1)) : db.size;
  if (end < start || end > db.size) return false;
  *bytes = db.data + start;
  *size = size_t(end - start);
  return true;
}
