// The built-in time-zone table offered by the settings: display name, POSIX
// TZ rule (what the device's scripts put into TZ), offset east of UTC in
// minutes and the daylight-saving rule family. Index order is stored in
// "ui.txt", so rows are only ever appended.
#pragma once
#include <cstdint>

enum TimeZoneDst : uint32_t {
  kDstNone = 0,
  kDstEu = 1,
  kDstUs = 2,
};

struct TimeZoneEntry {
  const char* name;
  const char* rule;
  int32_t offset_min;
  uint32_t dst;
  const char* zoneinfo;  // the IANA zone the rule was taken from
};

constexpr int kTimeZoneCount = 7;

// The table (kTimeZoneCount rows).
const TimeZoneEntry* tz_table();
