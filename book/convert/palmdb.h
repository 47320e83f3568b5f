// Palm database files, the container of MOBI, AZW, AZW3 and PRC books: a
// 78-byte header naming the type and creator, then a list of record
// offsets. Record i runs from its offset to the next record's (the last to
// the end of the file); one whose end precedes its start or lies past the
// file is invalid.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t kPalmDbHeaderSize = 78;
constexpr size_t kPalmDbMinSize = 86;
constexpr size_t kPalmDbNameSize = 32;  // the database name, NUL-padded

struct PalmDb {
  const uint8_t* data;
  size_t size;
  uint32_t count;  // records listed
  bool text_read;  // "TEXtREAd" (PalmDOC), else "BOOKMOBI"
};

enum PalmDbResult : int {
  kPalmDbOk = 0,
  kPalmDbNotKindle,  // too short, or neither "BOOKMOBI" nor "TEXtREAd"
  kPalmDbDamaged,    // no records, or a record list that does not fit
};

PalmDbResult palmdb_open(PalmDb* db, const uint8_t* data, size_t size);
// Record index's bytes; false when there is no such record or it is invalid.
bool palmdb_record(const PalmDb& db, uint64_t index, const uint8_t** bytes, size_t* size);
